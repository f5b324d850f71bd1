/*
 * Builds tube meshes in memory and checks the normals, positions and bounds that TubeNormals
 * stores for them against those of the general FaceNormals recomputation. makeTubes turns plans
 * into a TubeMesh with the index tables that TubeNormals::find needs; generalNormals and
 * tubeNormals each fill a Stored from it, and expectAgreement compares the two. The scalar tube
 * result is held against the general one within a tolerance for normals, and the wider SIMD paths
 * against the scalar one bit for bit. The last test changes a valid mesh in one respect at a time
 * and expects find to refuse it.
 */
#include "mesh/TubeNormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Twisted, bulging tubes laid out as a swept muscle's mesh or a skin of
// tubes is: the ring points of every tube first, then for each tube a seam
// copy of each ring's point 0 and the copies of each end ring that a flat cap
// fans over.
struct TubePlan
{
    // The builder needs at least 2 rings for side faces and at least 3 points for a cap to have a
    // face: a cap fan gives points - 2 triangles.
    std::uint32_t rings;
    std::uint32_t points;
    // Without seams the last cell of a ring closes on point 0 itself, and the tube adds no
    // smoothing group.
    bool seams;
    bool caps;
    // Faces wound the other way: none, every one (1) or every n-th.
    int flipEvery;
};

// Vertex numbers for one tube of 6 rings of 12 with seams and caps: 0 to 71 ring points, 72 to 77
// seam copies, 78 to 89 the first cap's copies, 90 to 101 the last cap's. The tests below index by
// this order.
struct TubeMesh
{
    // Spans cover the ring points alone; seam and cap copies lie beyond the last span.
    std::vector<TubeNormals::Span> spans;
    std::vector<Ogre::Vector3> positions;
    // One normal per vertex, copies included, for vertices whose faces sum to nothing.
    std::vector<Ogre::Vector3> fallback;
    std::vector<std::uint32_t> triangles;
    // The copies of ring point v are furtherVertices from furtherOffsets[v] up to, not including,
    // furtherOffsets[v + 1]. In a tube of 6 rings of 12 with both kinds of copy, point 0 lists 72
    // and 78, point 12 lists only 73, and point 13 lists none.
    std::vector<std::uint32_t> furtherOffsets, furtherVertices;
    // Groups of vertices that share one smoothed normal, in the same offset form: here each group
    // is a ring's point 0 and its seam copy. Cap copies are in no group, so the cap's edge stays
    // hard.
    std::vector<std::uint32_t> smoothOffsets, smoothVertices;

    // The result points into this object's vectors and takes the vertex count now, so the TubeMesh
    // must outlive it and a changed mesh needs a new call.
    TubeNormals::Mesh mesh() const
    {
        TubeNormals::Mesh m;
        m.vertexCount = static_cast<std::uint32_t>(positions.size());
        m.triangles = &triangles;
        m.furtherOffsets = &furtherOffsets;
        m.furtherVertices = &furtherVertices;
        m.smoothOffsets = &smoothOffsets;
        m.smoothVertices = &smoothVertices;
        return m;
    }
};

TubeMesh makeTubes(const std::vector<TubePlan>& plans)
{
    TubeMesh tube;
    for (std::size_t t = 0; t < plans.size(); ++t)
    {
        const TubePlan& plan = plans[t];
        tube.spans.push_back(
            {static_cast<std::uint32_t>(tube.positions.size()), plan.rings, plan.points});
        // Ring points of all tubes come before any copy, so a tube's span is contiguous and the
        // next span starts right where it ends.
        for (std::uint32_t r = 0; r < plan.rings; ++r)
            for (std::uint32_t j = 0; j < plan.points; ++j)
            {
                // Each ring is turned 0.3 radians against the one before, and radius and height
                // vary too, so the side cells are not flat and the choice of diagonal matters to
                // the normals.
                const float angle = 6.2831853f * float(j) / float(plan.points) + 0.3f * float(r);
                const float radius = 1.0f + 0.3f * std::sin(float(r)) + 0.05f * float(j % 3);
                tube.positions.emplace_back(radius * std::cos(angle) + 5.0f * float(t),
                                            radius * std::sin(angle),
                                            0.7f * float(r) + 0.05f * std::cos(float(j)));
            }
    }
    // Sized before any copy is appended, so it holds one list for each ring point and none for the
    // copies.
    std::vector<std::vector<std::uint32_t>> further(tube.positions.size());
    for (std::size_t t = 0; t < plans.size(); ++t)
    {
        const TubePlan& plan = plans[t];
        const std::uint32_t first = tube.spans[t].first;
        const auto point = [&](std::uint32_t r, std::uint32_t j)
        { return first + r * plan.points + j; };
        std::vector<std::uint32_t> seam(plan.rings);
        for (std::uint32_t r = 0; r < plan.rings; ++r)
        {
            // Without a seam copy the wrapping cell falls back on the ring's own point 0.
            seam[r] = point(r, 0);
            if (!plan.seams)
                continue;
            seam[r] = static_cast<std::uint32_t>(tube.positions.size());
            tube.positions.push_back(tube.positions[point(r, 0)]);
            further[point(r, 0)].push_back(seam[r]);
            // The group's start is noted before its two vertices go in; the end of the last group
            // follows once all tubes are done.
            tube.smoothOffsets.push_back(static_cast<std::uint32_t>(tube.smoothVertices.size()));
            tube.smoothVertices.insert(tube.smoothVertices.end(), {point(r, 0), seam[r]});
        }
        const auto face = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c)
        {
            // Counts the faces of the whole mesh, not of this tube, so in a later tube the flips
            // go on from where the earlier one stopped. With flipEvery 3, faces 0, 3, 6 and so on
            // are flipped.
            const std::size_t count = tube.triangles.size() / 3;
            if (plan.flipEvery > 0 && count % std::size_t(plan.flipEvery) == 0)
                tube.triangles.insert(tube.triangles.end(), {a, c, b});
            else
                tube.triangles.insert(tube.triangles.end(), {a, b, c});
        };
        for (std::uint32_t r = 0; r + 1 < plan.rings; ++r)
            for (std::uint32_t j = 0; j < plan.points; ++j)
            {
                // The last cell of a ring takes its far corners from the seam copies. With 12
                // points, cell (0, 11) has a = 11, d = 23, and b and c are the copies of points 0
                // and 12.
                const bool wraps = j + 1 == plan.points;
                const std::uint32_t a = point(r, j), d = point(r + 1, j);
                const std::uint32_t b = wraps ? seam[r] : point(r, j + 1);
                const std::uint32_t c = wraps ? seam[r + 1] : point(r + 1, j + 1);
                // Both faces share the diagonal from a to c; the refusal test below relies on this
                // split and on the order of the corners.
                face(a, b, c);
                face(a, c, d);
            }
        if (plan.caps)
            for (std::uint32_t ring : {0u, plan.rings - 1})
            {
                // A cap has vertices of its own, so its flat normal does not mix with the side's.
                // For ring point 0 the seam copy is already listed, and the cap copy comes after
                // it.
                std::vector<std::uint32_t> copies;
                for (std::uint32_t j = 0; j < plan.points; ++j)
                {
                    copies.push_back(static_cast<std::uint32_t>(tube.positions.size()));
                    tube.positions.push_back(tube.positions[point(ring, j)]);
                    further[point(ring, j)].push_back(copies.back());
                }
                // The fan starts at copy 0: 12 points give the 10 faces (0, 1, 2) to (0, 10, 11).
                for (std::uint32_t j = 1; j + 1 < plan.points; ++j)
                    face(copies[0], copies[j], copies[j + 1]);
            }
    }
    // Closes the last group. With no seams at all both vectors stay empty, which generalNormals
    // tests for.
    if (!tube.smoothVertices.empty())
        tube.smoothOffsets.push_back(static_cast<std::uint32_t>(tube.smoothVertices.size()));
    // The end of the last span is the number of ring points, which is also the size of `further`.
    const std::uint32_t logical =
        tube.spans.back().first + plans.back().rings * plans.back().points;
    for (std::uint32_t v = 0; v < logical; ++v)
    {
        tube.furtherOffsets.push_back(static_cast<std::uint32_t>(tube.furtherVertices.size()));
        tube.furtherVertices.insert(tube.furtherVertices.end(), further[v].begin(),
                                    further[v].end());
    }
    // The closing offset makes the table one longer than the number of ring points; logicalCount
    // subtracts it again.
    tube.furtherOffsets.push_back(static_cast<std::uint32_t>(tube.furtherVertices.size()));
    // The directions differ from vertex to vertex, so a fallback taken from the wrong index shows
    // up in a comparison.
    for (std::size_t v = 0; v < tube.positions.size(); ++v)
        tube.fallback.push_back(Ogre::Vector3(0.1f * float(v), 1.0f, -0.5f).normalisedCopy());
    return tube;
}

std::uint32_t logicalCount(const TubeMesh& tube)
{
    return static_cast<std::uint32_t>(tube.furtherOffsets.size() - 1);
}

// Bounds grow over successive store calls, so one Stored can collect several tubes.
struct Stored
{
    std::vector<float> buffer; // six floats a vertex: position, normal
    FaceNormals::Bounds bounds;
};

// The general recomputation of the same mesh, the reference.
Stored generalNormals(const TubeMesh& tube)
{
    const auto count = static_cast<std::uint32_t>(tube.positions.size());
    std::vector<FaceNormals::Vertex> work(count);
    FaceNormals::prepare(SimdPath::scalar, tube.positions.data(), count, work.data());
    FaceNormals::sum(SimdPath::scalar, work.data(), tube.triangles.data(), tube.triangles.size());
    // An empty table has no groups, and its size less one would wrap round to a huge count.
    // Merging comes after the sums and before the store, so that both vertices of a seam get the
    // sum of all their faces.
    if (!tube.smoothOffsets.empty())
        FaceNormals::mergeGroups(SimdPath::scalar, work.data(), tube.smoothOffsets.data(),
                                 tube.smoothOffsets.size() - 1, tube.smoothVertices.data());
    Stored stored;
    // A normal left unwritten keeps -7, which no component of a unit normal can be.
    stored.buffer.assign(6 * count, -7.0f);
    FaceNormals::Layout layout;
    layout.target = reinterpret_cast<unsigned char*>(stored.buffer.data());
    // Six floats of 4 bytes a vertex, with the normal after the three of the position.
    layout.stride = 24;
    layout.normalOffset = 12;
    FaceNormals::store(SimdPath::scalar, work.data(), count, tube.fallback.data(), layout,
                       stored.bounds);
    return stored;
}

// The tubes' loop, on the spans guessed from the faces.
Stored tubeNormals(const TubeMesh& tube, SimdPath path)
{
    // Only the number of ring points and the faces go in; the spans the builder recorded are not
    // used, so a wrong guess fails here as well.
    const std::vector<TubeNormals::Span> spans =
        TubeNormals::guessSpans(logicalCount(tube), tube.triangles);
    const std::optional<std::vector<TubeNormals::Shape>> shapes =
        TubeNormals::find(spans, tube.mesh());
    // A refusal is recorded without ending the test; the buffer then goes back filled with -7 and
    // the comparisons fail too.
    EXPECT_TRUE(shapes.has_value());
    Stored stored;
    stored.buffer.assign(6 * tube.positions.size(), -7.0f);
    if (!shapes)
        return stored;
    // All shapes write into one buffer and widen the same bounds, as the general pass does for the
    // whole mesh at once.
    for (const TubeNormals::Shape& shape : *shapes)
        TubeNormals(shape, tube.fallback.data())
            .store(path, tube.positions.data(),
                   reinterpret_cast<unsigned char*>(stored.buffer.data()), stored.bounds);
    return stored;
}

std::string describe(const std::vector<TubePlan>& plans)
{
    std::string text;
    for (const TubePlan& plan : plans)
        text += std::to_string(plan.rings) + " rings of " + std::to_string(plan.points) +
                (plan.seams ? ", seams" : "") + (plan.caps ? ", caps" : "") +
                (plan.flipEvery ? ", flipped every " + std::to_string(plan.flipEvery) : "") + "; ";
    return text;
}

// Each mesh against the general recomputation: the same positions and bounds,
// normals within rounding (the same sums added in another order), and every
// path the scalar path's bits.
void expectAgreement(const TubeMesh& tube, const std::string& what)
{
    SCOPED_TRACE(what);
    // The widest path first, while the scratch still holds another mesh's
    // rings: a lane it fails to write then shows.
    std::vector<std::pair<SimdPath, Stored>> wides;
    // Paths this processor lacks are skipped, so what is covered depends on the machine.
    for (SimdPath path : {SimdPath::avx512, SimdPath::avx2, SimdPath::sse2})
        if (simdSupported(path))
            wides.emplace_back(path, tubeNormals(tube, path));
    const Stored general = generalNormals(tube);
    const Stored scalar = tubeNormals(tube, SimdPath::scalar);
    for (std::size_t v = 0; v < tube.positions.size(); ++v)
        for (int k = 0; k < 6; ++k)
        {
            const float expected = general.buffer[6 * v + k];
            const float actual = scalar.buffer[6 * v + k];
            // Positions are compared as bits because a NaN, which one test puts in, is unequal to
            // itself.
            if (k < 3)
                EXPECT_EQ(std::memcmp(&expected, &actual, sizeof(float)), 0)
                    << "vertex " << v << " position " << k;
            else
                EXPECT_NEAR(actual, expected, 2e-6f) << "vertex " << v << " normal " << k - 3;
        }
    EXPECT_EQ(scalar.bounds.empty, general.bounds.empty);
    EXPECT_EQ(scalar.bounds.minimum, general.bounds.minimum);
    EXPECT_EQ(scalar.bounds.maximum, general.bounds.maximum);
    EXPECT_EQ(scalar.bounds.largestSquaredLength, general.bounds.largestSquaredLength);

    for (const auto& [path, wide] : wides)
    {
        SCOPED_TRACE(simdName(path));
        // Bits again: a wide path may not add in an order that rounds differently from the scalar
        // one.
        EXPECT_EQ(std::memcmp(wide.buffer.data(), scalar.buffer.data(),
                              scalar.buffer.size() * sizeof(float)),
                  0);
        EXPECT_EQ(wide.bounds.minimum, scalar.bounds.minimum);
        EXPECT_EQ(wide.bounds.maximum, scalar.bounds.maximum);
        EXPECT_EQ(wide.bounds.largestSquaredLength, scalar.bounds.largestSquaredLength);
    }
}

TEST(TubeNormals, EveryTubeGetsTheGeneralNormalsOnEveryPath)
{
    // Ring sizes on and off the multiples of 4, 8 and 16 floats: 16 fills such vectors exactly, 17
    // leaves one point over, and 3 fills none. The last entry puts tubes of different ring sizes
    // in one mesh.
    const std::vector<TubePlan> meshes[] = {
        {{6, 12, true, true, 0}},
        {{6, 12, true, true, 1}},
        {{2, 3, true, true, 0}},
        {{5, 5, false, false, 3}},
        {{3, 16, true, true, 2}},
        {{3, 17, true, false, 1}},
        {{4, 24, false, true, 7}},
        {{3, 30, true, true, 0}},
        {{7, 112, true, true, 5}},
        {{4, 14, true, true, 0}, {3, 9, true, true, 1}, {5, 14, false, true, 4}},
    };
    for (const std::vector<TubePlan>& plans : meshes)
    {
        const TubeMesh tube = makeTubes(plans);
        std::vector<TubeNormals::Span> expected;
        for (const TubeNormals::Span& span : tube.spans)
            expected.push_back(span);
        const std::vector<TubeNormals::Span> guessed =
            TubeNormals::guessSpans(logicalCount(tube), tube.triangles);
        // Stops the test on a wrong count, since the loop below indexes both vectors by the
        // guessed size.
        ASSERT_EQ(guessed.size(), expected.size()) << describe(plans);
        for (std::size_t t = 0; t < guessed.size(); ++t)
            EXPECT_TRUE(guessed[t].first == expected[t].first &&
                        guessed[t].rings == expected[t].rings &&
                        guessed[t].points == expected[t].points)
                << describe(plans) << "tube " << t;
        expectAgreement(tube, describe(plans));
    }
}

// A ring collapsed to one point: its cap's faces have no area, so the cap's
// copies keep their fallback normals. A point at infinity: the faces around
// it are left out and its place is no part of the bounds, nor is a point with
// one axis undefined.
TEST(TubeNormals, CollapsedAndInfiniteFacesAreLeftOutAsInTheGeneralRecomputation)
{
    TubeMesh collapsed = makeTubes({{4, 12, true, true, 0}});
    const Ogre::Vector3 centre(0.5f, -0.25f, 0.0f);
    // Ring 0 lies within 0.05 of height 0 and ring 1 starts at about 0.65, so the threshold picks
    // ring 0 together with its seam and cap copies, which share its positions.
    for (std::size_t v = 0; v < collapsed.positions.size(); ++v)
        if (collapsed.positions[v].z < 0.1f)
            collapsed.positions[v] = centre;
    expectAgreement(collapsed, "first ring collapsed");
    const Stored stored = tubeNormals(collapsed, SimdPath::scalar);
    // 48 ring points and 4 seam copies come first, so the first cap copy is vertex 52; the + 3
    // below skips its position to reach the normal.
    const std::uint32_t firstCapCopy = 4 * 12 + 4;
    EXPECT_EQ(Ogre::Vector3(&stored.buffer[6 * firstCapCopy + 3]),
              collapsed.fallback[firstCapCopy]);

    TubeMesh infinite = makeTubes({{5, 12, true, true, 3}});
    // Ring 2, point 5: neither on the seam nor on an end ring, so it has no copy left behind at a
    // finite place.
    infinite.positions[2 * 12 + 5].x = std::numeric_limits<float>::infinity();
    expectAgreement(infinite, "a point at infinity");

    // One axis undefined: the other two are no part of the bounds either.
    TubeMesh undefined = makeTubes({{5, 12, true, true, 0}});
    undefined.positions[3 * 12 + 7].y = std::numeric_limits<float>::quiet_NaN();
    // The other points reach a height of only about 2.85, so taking this z into the bounds would
    // show at once.
    undefined.positions[3 * 12 + 7].z = 1.0e4f;
    expectAgreement(undefined, "a point with an undefined axis");
}

// Meshes that are not the tube are refused, so that the general
// recomputation serves them as before.
TEST(TubeNormals, AnyOtherMeshIsRefused)
{
    struct Change
    {
        const char* what;
        std::function<void(TubeMesh&)> apply;
    };
    const Change changes[] = {
        {"a face missing", [](TubeMesh& t) { t.triangles.resize(t.triangles.size() - 3); }},
        {"a face more",
         [](TubeMesh& t) {
             // The tube's first face (0, 1, 13) once more, wound the other way: its corners are
             // all valid and only the number of faces is wrong.
             t.triangles.insert(t.triangles.end(), {0, 13, 1});
         }},
        {"a cell split along its other diagonal",
         [](TubeMesh& t)
         {
             // The faces (a, b, c) and (a, c, d) of cell (1, 3) become
             // (a, b, d) and (b, c, d).
             const std::uint32_t a = 15, b = 16, c = 28, d = 27;
             // The corners match in this exact order because the tube is built with no flipped
             // faces. The number of faces and the vertices used stay the same; only the diagonal
             // differs.
             for (std::size_t i = 0; i + 2 < t.triangles.size(); i += 3)
             {
                 std::uint32_t* f = &t.triangles[i];
                 if (f[0] == a && f[1] == b && f[2] == c)
                     f[2] = d;
                 else if (f[0] == a && f[1] == c && f[2] == d)
                     f[0] = b;
             }
         }},
        {"a hard seam", [](TubeMesh& t) { t.smoothOffsets.clear(), t.smoothVertices.clear(); }},
        {"a vertex in no face", [](TubeMesh& t) { t.positions.emplace_back(9, 9, 9); }},
        {"a cap fanned from another copy",
         [](TubeMesh& t)
         {
             // Thirty indices, the ten faces of the last cap, which end the triangle list.
             const std::size_t capFaces = 3 * 10;
             // Vertex 90: after 72 ring points, 6 seam copies and the first cap's 12.
             const std::uint32_t first = 6 * 12 + 6 + 12;
             t.triangles.resize(t.triangles.size() - capFaces);
             // Ten faces again, from (91, 92, 93) to (91, 101, 90), where the modulo closes the
             // circle: the same outline and count, with copy 1 as the hub.
             for (std::uint32_t j = 2; j + 1 < 12 + 1; ++j)
                 t.triangles.insert(t.triangles.end(),
                                    {first + 1, first + j, first + (j + 1) % 12});
         }},
        {"a seam copy that is also another ring's",
         [](TubeMesh& t)
         {
             // Seam copy of ring 1 listed at ring 2's point 0 as well.
             const std::uint32_t seam = 6 * 12 + 1;
             // The offset form cannot take an insertion in the middle without moving all later
             // offsets, so the lists are unpacked, changed and packed again.
             std::vector<std::vector<std::uint32_t>> lists;
             for (std::size_t r = 0; r + 1 < t.furtherOffsets.size(); ++r)
                 lists.emplace_back(t.furtherVertices.begin() + t.furtherOffsets[r],
                                    t.furtherVertices.begin() + t.furtherOffsets[r + 1]);
             lists[2 * 12].push_back(seam);
             t.furtherOffsets.clear();
             t.furtherVertices.clear();
             for (const auto& list : lists)
             {
                 t.furtherOffsets.push_back(static_cast<std::uint32_t>(t.furtherVertices.size()));
                 t.furtherVertices.insert(t.furtherVertices.end(), list.begin(), list.end());
             }
             t.furtherOffsets.push_back(static_cast<std::uint32_t>(t.furtherVertices.size()));
         }},
    };
    const TubeMesh tube = makeTubes({{6, 12, true, true, 0}});
    const auto spans = [](std::uint32_t rings, std::uint32_t points) {
        return std::vector<TubeNormals::Span>{{0, rings, points}};
    };
    // The unchanged mesh must be accepted first, or the refusals below would prove nothing.
    ASSERT_TRUE(TubeNormals::find(spans(6, 12), tube.mesh()).has_value());
    EXPECT_FALSE(TubeNormals::find(spans(6, 11), tube.mesh()).has_value()) << "another ring size";
    // 3 rings of 24 cover the same 72 points as 6 of 12, as do the two tubes of 3 by 12 below, so
    // the total alone cannot tell them apart; the faces have to.
    EXPECT_FALSE(TubeNormals::find(spans(3, 24), tube.mesh()).has_value()) << "another ring count";
    EXPECT_FALSE(TubeNormals::find({{0, 3, 12}, {36, 3, 12}}, tube.mesh()).has_value())
        << "two tubes";
    for (const Change& change : changes)
    {
        // A fresh copy for each change, so that every refusal has a single cause.
        TubeMesh changed = tube;
        change.apply(changed);
        EXPECT_FALSE(TubeNormals::find(spans(6, 12), changed.mesh()).has_value()) << change.what;
    }
}
} // namespace
