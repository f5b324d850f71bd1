#include "mesh/FaceNormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
// A random triangle soup, vertex 0 in no face; with `farVertex` a vertex in
// the middle is infinitely far, so the faces that use it are left out. Every
// other face has a partner that walks one of its edges backwards, so that
// pairFaces() finds quads.
struct Soup
{
    std::vector<Ogre::Vector3> positions;
    std::vector<std::uint32_t> triangles;

    explicit Soup(bool farVertex)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
        for (int v = 0; v < 203; ++v)
            positions.emplace_back(coordinate(random), coordinate(random), coordinate(random));
        if (farVertex)
            positions[positions.size() / 2].y = std::numeric_limits<float>::infinity();
        const auto anyVertex = [&] { return std::uint32_t(1 + random() % (positions.size() - 1)); };
        for (int face = 0; face < 300; ++face)
        {
            const std::uint32_t a = anyVertex(), b = anyVertex(), c = anyVertex();
            triangles.insert(triangles.end(), {a, b, c});
            if (face % 2 == 0)
                triangles.insert(triangles.end(), {c, b, anyVertex()});
        }
    }
};

struct Stored
{
    std::vector<FaceNormals::Vertex> vertices;
    // Eight floats per vertex: position, one float of padding, normal, one
    // more; the padding must stay untouched.
    std::vector<float> buffer;
    FaceNormals::Bounds bounds;
};

// The faces of a soup as one of the sums reads them.
struct Faces
{
    std::vector<std::uint32_t> triangles;
    std::vector<std::uint16_t> shortTriangles;
    // With pairFaces()'s quads, 16-bit and multiplied by the factor.
    std::vector<std::uint16_t> scaledQuads;
    std::vector<std::uint16_t> scaledTriangles;

    enum Kind
    {
        plain,
        short16,
        pairedScaled
    } kind;

    Faces(const Soup& soup, Kind kind) : kind(kind)
    {
        const auto scale = [](const std::vector<std::uint32_t>& from)
        {
            std::vector<std::uint16_t> to;
            for (std::uint32_t index : from)
                to.push_back(static_cast<std::uint16_t>(index * FaceNormals::scaledCornerFactor));
            return to;
        };
        triangles = soup.triangles;
        shortTriangles.assign(triangles.begin(), triangles.end());
        std::vector<std::uint32_t> rest = soup.triangles, quads;
        FaceNormals::pairFaces(rest, quads);
        scaledQuads = scale(quads);
        scaledTriangles = scale(rest);
    }

    void sum(SimdPath path, FaceNormals::Vertex* vertices) const
    {
        if (kind == plain)
            FaceNormals::sum(path, vertices, triangles.data(), triangles.size());
        else if (kind == short16)
            FaceNormals::sum(path, vertices, shortTriangles.data(), shortTriangles.size());
        else
            FaceNormals::sumScaled(path, vertices, scaledQuads.data(), scaledQuads.size(),
                                   scaledTriangles.data(), scaledTriangles.size());
    }
};

Stored normalsOf(SimdPath path, const Soup& soup, const Faces& faces)
{
    const auto count = static_cast<std::uint32_t>(soup.positions.size());
    Stored stored;
    stored.vertices.assign(count, FaceNormals::Vertex{{9, 9, 9, 9}, {9, 9, 9, 9}});
    FaceNormals::prepare(path, soup.positions.data(), count, stored.vertices.data());
    faces.sum(path, stored.vertices.data());
    stored.buffer.assign(8 * count, -1.0f);
    const std::vector<Ogre::Vector3> fallback(count, Ogre::Vector3(0, 0, 7));
    FaceNormals::Layout layout;
    layout.target = reinterpret_cast<unsigned char*>(stored.buffer.data());
    layout.stride = 8 * sizeof(float);
    layout.normalOffset = 4 * sizeof(float);
    FaceNormals::store(path, stored.vertices.data(), count, fallback.data(), layout, stored.bounds);
    return stored;
}

// The vectorised path does the scalar path's arithmetic in the same order,
// so both give the same bits; and the scalar path is the plain formula, to
// the bit for faces, within rounding for quads (their faces' normals are taken
// from another corner and added in another order). With a far vertex, the
// vectorised sum finds a face that is not finite only at the end, and starts
// again; a quad with one such face keeps its other one.
TEST(FaceNormals, EveryPathGivesTheScalarPathsBitsAndTheFormulasNormals)
{
    for (bool farVertex : {false, true})
    {
        SCOPED_TRACE(farVertex ? "with a far vertex" : "all finite");
        const Soup soup(farVertex);
        const Faces plain(soup, Faces::plain), paired(soup, Faces::pairedScaled);
        ASSERT_GE(paired.scaledQuads.size(), 4u * 140);
        const Stored scalar = normalsOf(SimdPath::scalar, soup, plain);
        const Stored scalarPaired = normalsOf(SimdPath::scalar, soup, paired);

        std::vector<Ogre::Vector3> expected(soup.positions.size(), Ogre::Vector3::ZERO);
        for (std::size_t i = 0; i < soup.triangles.size(); i += 3)
        {
            const Ogre::Vector3& a = soup.positions[soup.triangles[i]];
            const Ogre::Vector3 n = (soup.positions[soup.triangles[i + 1]] - a)
                                        .crossProduct(soup.positions[soup.triangles[i + 2]] - a);
            if (n.isNaN() || !std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
                continue;
            for (int corner = 0; corner < 3; ++corner)
                expected[soup.triangles[i + corner]] += n;
        }
        for (std::size_t v = 0; v < expected.size(); ++v)
        {
            const float* stored = &scalar.buffer[8 * v];
            EXPECT_EQ(Ogre::Vector3(scalar.vertices[v].sum), expected[v]) << "vertex " << v;
            EXPECT_TRUE(Ogre::Vector3(scalarPaired.vertices[v].sum)
                            .positionEquals(expected[v], 1e-4f * (1 + expected[v].length())))
                << "vertex " << v;
            EXPECT_EQ(Ogre::Vector3(stored), soup.positions[v]) << "vertex " << v;
            const Ogre::Vector3 normal = expected[v] == Ogre::Vector3::ZERO
                                             ? Ogre::Vector3(0, 0, 7)
                                             : expected[v].normalisedCopy();
            EXPECT_TRUE(Ogre::Vector3(stored + 4).positionEquals(normal, 1e-6f)) << "vertex " << v;
            EXPECT_EQ(stored[3], -1.0f);
            EXPECT_EQ(stored[7], -1.0f);
        }
        EXPECT_FALSE(scalar.bounds.empty);

        for (SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2})
        {
            if (!simdSupported(path))
                continue;
            for (Faces::Kind kind : {Faces::plain, Faces::short16, Faces::pairedScaled})
            {
                const Stored& reference = kind == Faces::pairedScaled ? scalarPaired : scalar;
                const Stored stored = normalsOf(path, soup, Faces(soup, kind));
                EXPECT_EQ(std::memcmp(stored.vertices.data(), reference.vertices.data(),
                                      stored.vertices.size() * sizeof(FaceNormals::Vertex)),
                          0)
                    << simdName(path) << " faces " << kind;
                EXPECT_EQ(stored.buffer, reference.buffer) << simdName(path);
                EXPECT_EQ(stored.bounds.minimum, reference.bounds.minimum) << simdName(path);
                EXPECT_EQ(stored.bounds.maximum, reference.bounds.maximum) << simdName(path);
                EXPECT_EQ(stored.bounds.largestSquaredLength, reference.bounds.largestSquaredLength)
                    << simdName(path);
            }
        }
    }
}

// Each member of a group takes the group's total, summed in the group's
// order; vertices in no group keep their sums. Every path gives those bits.
TEST(FaceNormals, MergedGroupsShareTheirTotalOnEveryPath)
{
    const Soup soup(false);
    const Stored summed = normalsOf(SimdPath::scalar, soup, Faces(soup, Faces::plain));
    const std::vector<std::uint32_t> offsets = {0, 2, 5, 6};
    const std::vector<std::uint32_t> members = {7, 3, 10, 40, 11, 100};
    for (SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2})
    {
        if (!simdSupported(path))
            continue;
        std::vector<FaceNormals::Vertex> vertices = summed.vertices;
        FaceNormals::mergeGroups(path, vertices.data(), offsets.data(), offsets.size() - 1,
                                 members.data());
        for (std::size_t g = 0; g + 1 < offsets.size(); ++g)
        {
            Ogre::Vector3 total(summed.vertices[members[offsets[g]]].sum);
            for (std::uint32_t i = offsets[g] + 1; i < offsets[g + 1]; ++i)
                total += Ogre::Vector3(summed.vertices[members[i]].sum);
            for (std::uint32_t i = offsets[g]; i < offsets[g + 1]; ++i)
            {
                EXPECT_EQ(Ogre::Vector3(vertices[members[i]].sum), total)
                    << simdName(path) << " vertex " << members[i];
                EXPECT_EQ(vertices[members[i]].sum[3], 0.0f);
            }
        }
        EXPECT_EQ(std::memcmp(vertices[5].sum, summed.vertices[5].sum, sizeof(float[4])), 0);
    }
}

// The length of a sum comes from its squares: a sum whose squares vanish
// (collapsed faces), one whose squares overflow, or a NaN gives the fallback;
// every other sum gives a unit normal. Seventeen vertices take every path
// through its blocks and its tail.
TEST(FaceNormals, SumsAtTheEdgesOfTheFloatRangeGiveUnitNormalsOrTheFallback)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Ogre::Vector3 fallback(0, 0, 7);
    const struct
    {
        Ogre::Vector3 sum;
        Ogre::Vector3 normal;
    } rows[] = {{{1e-18f, 0, 0}, {1, 0, 0}}, {{1e-23f, 0, 0}, fallback}, {{0, 0, 0}, fallback},
                {{0, 1e19f, 0}, {0, 1, 0}},  {{2e19f, 0, 0}, fallback},  {{nan, 1, 0}, fallback},
                {{3, 0, 4}, {0.6f, 0, 0.8f}}};
    std::vector<FaceNormals::Vertex> vertices(17);
    for (std::size_t v = 0; v < vertices.size(); ++v)
    {
        const Ogre::Vector3& sum = rows[v % std::size(rows)].sum;
        vertices[v] = FaceNormals::Vertex{{1, 2, 3, 0}, {sum.x, sum.y, sum.z, 0}};
    }
    const std::vector<Ogre::Vector3> fallbacks(vertices.size(), fallback);
    const auto stored = [&](SimdPath path)
    {
        std::vector<float> buffer(6 * vertices.size(), -1.0f);
        FaceNormals::Layout layout;
        layout.target = reinterpret_cast<unsigned char*>(buffer.data());
        layout.stride = 6 * sizeof(float);
        layout.normalOffset = 3 * sizeof(float);
        FaceNormals::Bounds bounds;
        FaceNormals::store(path, vertices.data(), static_cast<std::uint32_t>(vertices.size()),
                           fallbacks.data(), layout, bounds);
        return buffer;
    };
    const std::vector<float> scalar = stored(SimdPath::scalar);
    for (std::size_t v = 0; v < vertices.size(); ++v)
        EXPECT_TRUE(Ogre::Vector3(&scalar[6 * v + 3])
                        .positionEquals(rows[v % std::size(rows)].normal, 1e-6f))
            << "vertex " << v << ": " << Ogre::Vector3(&scalar[6 * v + 3]);
    for (SimdPath path : {SimdPath::sse2, SimdPath::avx2})
    {
        if (simdSupported(path))
        {
            EXPECT_EQ(std::memcmp(stored(path).data(), scalar.data(), scalar.size() * 4), 0)
                << simdName(path);
        }
    }
}

// Positions stored with their bounds: the same bytes and bounds on every
// path; a position that is not finite is stored but left out of the bounds.
TEST(FaceNormals, PositionsAreStoredWithTheBoundsOfTheFiniteOnes)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<Ogre::Vector3> finite = {{1, -2, 3}, {-4, 5, 0.5f}, {0, 0, -6}};
    std::vector<Ogre::Vector3> infinite = finite;
    infinite.insert(infinite.begin() + 1, Ogre::Vector3(infinity, 0, 0));
    const std::vector<Ogre::Vector3>& withInfinity = infinite;
    for (const std::vector<Ogre::Vector3>* positions : {&finite, &withInfinity})
    {
        const auto count = static_cast<std::uint32_t>(positions->size());
        std::vector<float> scalarBuffer(5 * count, -1.0f);
        FaceNormals::Bounds scalar;
        FaceNormals::storePositions(SimdPath::scalar, positions->data(), count,
                                    reinterpret_cast<unsigned char*>(scalarBuffer.data()),
                                    5 * sizeof(float), scalar);
        ASSERT_FALSE(scalar.empty);
        EXPECT_EQ(scalar.minimum, Ogre::Vector3(-4, -2, -6));
        EXPECT_EQ(scalar.maximum, Ogre::Vector3(1, 5, 3));
        EXPECT_EQ(scalar.largestSquaredLength, 41.25f);
        for (std::uint32_t v = 0; v < count; ++v)
        {
            EXPECT_EQ(Ogre::Vector3(&scalarBuffer[5 * v]), (*positions)[v]);
            EXPECT_EQ(scalarBuffer[5 * v + 3], -1.0f);
        }
        for (SimdPath path : {SimdPath::sse2, SimdPath::avx2})
        {
            if (!simdSupported(path))
                continue;
            std::vector<float> buffer(5 * count, -1.0f);
            FaceNormals::Bounds bounds;
            FaceNormals::storePositions(path, positions->data(), count,
                                        reinterpret_cast<unsigned char*>(buffer.data()),
                                        5 * sizeof(float), bounds);
            EXPECT_EQ(std::memcmp(buffer.data(), scalarBuffer.data(), buffer.size() * 4), 0);
            EXPECT_EQ(bounds.minimum, scalar.minimum) << simdName(path);
            EXPECT_EQ(bounds.maximum, scalar.maximum) << simdName(path);
            EXPECT_EQ(bounds.largestSquaredLength, scalar.largestSquaredLength) << simdName(path);
        }
    }
}
} // namespace

namespace
{
// A grid of quads as a muscle's swept tube has them, two faces per quad in
// strip order: consecutive faces share an edge.
std::vector<std::uint32_t> gridStrip(std::uint32_t rows, std::uint32_t columns)
{
    std::vector<std::uint32_t> triangles;
    for (std::uint32_t r = 0; r + 1 < rows; ++r)
        for (std::uint32_t c = 0; c + 1 < columns; ++c)
        {
            const std::uint32_t a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
            triangles.insert(triangles.end(), {a, b, d, d, b, e});
        }
    return triangles;
}

// Faces around vertex 0, each sharing an edge with the next.
std::vector<std::uint32_t> fanOf(std::uint32_t faceCount)
{
    std::vector<std::uint32_t> fan;
    for (std::uint32_t v = 1; v <= faceCount; ++v)
        fan.insert(fan.end(), {0, v, v + 1});
    return fan;
}

std::vector<std::array<std::uint32_t, 3>> facesOf(const std::vector<std::uint32_t>& triangles)
{
    std::vector<std::array<std::uint32_t, 3>> faces;
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
        faces.push_back({triangles[i], triangles[i + 1], triangles[i + 2]});
    std::sort(faces.begin(), faces.end());
    return faces;
}

// Faces that share a vertex with one of the spreadWindow faces before them.
std::size_t closeFaces(const std::vector<std::uint32_t>& triangles)
{
    std::size_t close = 0;
    const std::size_t faceCount = triangles.size() / 3;
    for (std::size_t f = 1; f < faceCount; ++f)
    {
        bool shares = false;
        for (std::size_t g = f - std::min(f, FaceNormals::spreadWindow); g < f && !shares; ++g)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    shares = shares || triangles[3 * f + i] == triangles[3 * g + j];
        close += shares;
    }
    return close;
}
} // namespace

// Spreading reorders whole faces, corners in their order, and moves apart the
// faces of a strip; a fan, where every face shares its centre, keeps its
// order, as does anything too small to reorder.
TEST(FaceNormals, SpreadingMovesApartFacesThatShareVerticesAndKeepsEveryFace)
{
    const struct
    {
        const char* label;
        std::vector<std::uint32_t> triangles;
        bool spread; // whether the faces can be kept apart (all but a few at the end)
    } cases[] = {{"tube", gridStrip(8, 13), true},
                 {"skin sheet", gridStrip(40, 60), true},
                 {"fan", fanOf(12), false},
                 {"one face and a remainder", {4, 5, 6, 7, 8}, false}};
    for (const auto& row : cases)
    {
        std::vector<std::uint32_t> spread = row.triangles;
        FaceNormals::spreadFaces(spread);
        EXPECT_EQ(facesOf(spread), facesOf(row.triangles)) << row.label;
        ASSERT_EQ(spread.size(), row.triangles.size()) << row.label;
        // What is not a whole face stays at the end.
        const std::size_t whole = row.triangles.size() - row.triangles.size() % 3;
        EXPECT_TRUE(std::equal(spread.begin() + whole, spread.end(), row.triangles.begin() + whole))
            << row.label;
        if (row.spread)
        {
            EXPECT_GT(closeFaces(row.triangles), row.triangles.size() / 6) << row.label;
            EXPECT_LE(closeFaces(spread), row.triangles.size() / 3 / 20) << row.label;
        }
        else
            EXPECT_EQ(spread, row.triangles) << row.label;
    }
}

namespace
{
// Faces as cycles: each turned to start at its smallest vertex, then sorted.
std::vector<std::array<std::uint32_t, 3>> cyclesOf(const std::vector<std::uint32_t>& triangles,
                                                   const std::vector<std::uint32_t>& quads = {})
{
    std::vector<std::uint32_t> all = triangles;
    for (std::size_t i = 0; i + 3 < quads.size(); i += 4)
        all.insert(all.end(),
                   {quads[i], quads[i + 1], quads[i + 2], quads[i], quads[i + 2], quads[i + 3]});
    std::vector<std::array<std::uint32_t, 3>> faces = facesOf(all);
    for (std::array<std::uint32_t, 3>& face : faces)
        std::rotate(face.begin(), std::min_element(face.begin(), face.end()), face.end());
    std::sort(faces.begin(), faces.end());
    return faces;
}
} // namespace

// Pairing keeps every face with its corners in their cyclic order, as a quad's
// two faces or among the rest; it pairs faces that walk a shared edge in
// opposite directions, never two that walk it the same way. Spreading the
// quads moves them whole.
TEST(FaceNormals, PairingSplitsIntoQuadsOfTwoFacesAndKeepsEveryFace)
{
    const struct
    {
        const char* label;
        std::vector<std::uint32_t> triangles;
        std::size_t quads;
    } cases[] = {{"tube", gridStrip(8, 13), 7 * 12},
                 {"fan", fanOf(12), 6},
                 {"faces walking their shared edge the same way", {1, 2, 3, 1, 2, 4}, 0},
                 {"a lone face and a remainder", {4, 5, 6, 7, 8}, 0}};
    for (const auto& row : cases)
    {
        std::vector<std::uint32_t> rest = row.triangles, quads;
        FaceNormals::pairFaces(rest, quads);
        ASSERT_EQ(quads.size(), 4 * row.quads) << row.label;
        EXPECT_EQ(rest.size() % 3, row.triangles.size() % 3) << row.label;
        const std::size_t whole = rest.size() - rest.size() % 3;
        EXPECT_EQ(cyclesOf({rest.begin(), rest.begin() + whole}, quads), cyclesOf(row.triangles))
            << row.label;
        EXPECT_TRUE(std::equal(rest.begin() + whole, rest.end(),
                               row.triangles.end() - (rest.size() - whole)))
            << row.label;
        // Spread as quads, each stays whole.
        std::vector<std::uint32_t> spread = quads;
        FaceNormals::spreadFaces(spread, 4);
        EXPECT_EQ(cyclesOf({}, spread), cyclesOf({}, quads)) << row.label;
    }
}
