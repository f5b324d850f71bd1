/*
 * Recognises whether a mesh consists wholly of tubes and, if so, prepares the tables from which
 * their normals are computed every frame. guessSpans proposes where tubes could lie from the face
 * indices alone; find then has one matcher claim faces and vertices span by span and accepts only
 * if nothing is left over. Each resulting Shape goes into a TubeNormals, whose constructor lays
 * out fallback normals and winding signs in padded rows. After that, store only fills a frame of
 * pointers and hands it to the loop for the chosen instruction set. The matcher's claims build up
 * across spans, so one failed match ends the whole search.
 */
#include "mesh/TubeNormals.h"

#include "mesh/HeapBytes.h"
#include "mesh/Prefetch.h"
#include "mesh/TubeKernel.h"

#include <algorithm>
#include <array>

namespace
{
using Face = std::array<std::uint32_t, 3>;

// A face turned so that its smallest vertex comes first, its winding kept.
Face canonical(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // Only rotations are used, so opposite windings keep different keys: (7, 3, 5) becomes (3, 5,
    // 7), but (7, 5, 3) becomes (3, 7, 5).
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// The mesh's faces, each of which can be claimed once.
class FaceSet
{
public:
    explicit FaceSet(const std::vector<std::uint32_t>& triangles)
    {
        // Testing i + 2 copes with an empty list and ignores an incomplete triple at the end.
        for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
            faces.push_back(canonical(triangles[i], triangles[i + 1], triangles[i + 2]));
        // The order serves the binary searches and puts equal faces side by side, as claim()
        // needs. `claimed` is parallel to it, so `faces` must not be reordered afterwards.
        std::sort(faces.begin(), faces.end());
        claimed.assign(faces.size(), false);
    }

    // Tells only that the face exists: one already claimed still counts. The seam search relies on
    // this to try candidates without using them up; claimEither decides later.
    bool has(std::uint32_t a, std::uint32_t b, std::uint32_t c) const
    {
        return std::binary_search(faces.begin(), faces.end(), canonical(a, b, c));
    }
    bool hasEither(const Face& face) const
    {
        return has(face[0], face[1], face[2]) || has(face[0], face[2], face[1]);
    }
    // Claims the face wound either way; `flipped` tells which.
    bool claimEither(const Face& face, std::uint8_t& flipped)
    {
        // The winding as given is tried first, so where the mesh holds both, the other stays free
        // for a later claim. On failure `flipped` is left at 1 and means nothing.
        flipped = 0;
        if (claim(face[0], face[1], face[2]))
            return true;
        flipped = 1;
        return claim(face[0], face[2], face[1]);
    }

    bool claim(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        const Face face = canonical(a, b, c);
        // A face listed twice can be claimed twice: the walk starts at the first equal entry and
        // takes the first one still free.
        for (auto it = std::lower_bound(faces.begin(), faces.end(), face);
             it != faces.end() && *it == face; ++it)
        {
            const std::size_t i = static_cast<std::size_t>(it - faces.begin());
            if (!claimed[i])
            {
                claimed[i] = true;
                ++claimedCount;
                return true;
            }
        }
        return false;
    }

    bool allClaimed() const { return claimedCount == faces.size(); }

private:
    std::vector<Face> faces;
    std::vector<bool> claimed;
    std::size_t claimedCount = 0;
};

// The two faces of the quad a, b, c, d split along a–c.
std::array<Face, 2> sideFaces(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return {Face{a, b, c}, Face{a, c, d}};
}
} // namespace

namespace
{
// Matches tubes against a mesh one after the other, each claiming its faces
// and vertices, so that what is left at the end is what no tube explains.
class TubeMatcher
{
public:
    // Dereferences the mesh's pointers and keeps a reference to the mesh, so find() checks them
    // for null first and the mesh must outlive the matcher.
    explicit TubeMatcher(const TubeNormals::Mesh& mesh)
        : mesh(mesh), faces(*mesh.triangles), copiesOf(mesh.vertexCount, 0),
          used(mesh.vertexCount, false)
    {
        // Counts how many lists name each vertex. claimCopy() accepts only a count of 1, since a
        // copy in two lists could belong to either ring point.
        for (std::uint32_t vertex : *mesh.furtherVertices)
            if (vertex < mesh.vertexCount)
                ++copiesOf[vertex];
    }

    // Claims are not undone on failure, so after an empty result the matcher can't be used for
    // another attempt.
    std::optional<TubeNormals::Shape> match(const TubeNormals::Span& span);
    // Every face and vertex claimed, and the smooth groups exactly the seams.
    bool complete(const std::vector<TubeNormals::Shape>& shapes) const;

private:
    std::pair<const std::uint32_t*, const std::uint32_t*> further(std::uint32_t vertex) const
    {
        // Reads the offset after the vertex's own, which is why match() demands one more offset
        // than the span's last vertex.
        const std::uint32_t* data = mesh.furtherVertices->data();
        return {data + (*mesh.furtherOffsets)[vertex], data + (*mesh.furtherOffsets)[vertex + 1]};
    }
    bool hasBoth(const std::array<Face, 2>& pair) const
    {
        return faces.hasEither(pair[0]) && faces.hasEither(pair[1]);
    }
    // A copy not yet claimed, at the place of one ring point only.
    bool claimCopy(std::uint32_t copy)
    {
        if (used[copy] || copiesOf[copy] != 1)
            return false;
        used[copy] = true;
        return true;
    }

    const TubeNormals::Mesh& mesh;
    FaceSet faces;
    std::vector<std::uint32_t> copiesOf;
    // Vertices taken so far by any tube, whether as ring point, seam copy or cap copy.
    std::vector<bool> used;
};

std::optional<TubeNormals::Shape> TubeMatcher::match(const TubeNormals::Span& span)
{
    const std::uint32_t rings = span.rings, points = span.points;
    // Side faces need two rings and a closed ring needs three points. Later code also relies on
    // this, as in rings - 1 and seamCandidates(1).
    if (rings < 2 || points < 3 || points > tubeMaxPoints)
        return std::nullopt;
    // Computed in 64 bits, since rings × points may overflow 32. Once `end` is known to fit the
    // vertex count, the 32-bit arithmetic in point() can't wrap.
    const std::uint64_t end = std::uint64_t(span.first) + std::uint64_t(rings) * points;
    if (end + 1 > mesh.furtherOffsets->size() || end > mesh.vertexCount)
        return std::nullopt;
    const auto point = [&](std::uint32_t r, std::uint32_t j)
    { return span.first + r * points + j; };
    for (std::uint32_t v = span.first; v < end; ++v)
    {
        // Refuses spans that overlap, and a ring point that an earlier tube took as a copy.
        if (used[v])
            return std::nullopt;
        used[v] = true;
    }
    // The candidates for the vertex a ring's last faces take for its point 0.
    const auto seamCandidates = [&](std::uint32_t r)
    {
        // The ring point itself comes first, so a ring closed without a copy is recognised before
        // any copy is tried.
        std::vector<std::uint32_t> candidates = {point(r, 0)};
        const auto [begin, finish] = further(point(r, 0));
        candidates.insert(candidates.end(), begin, finish);
        return candidates;
    };

    TubeNormals::Shape shape;
    shape.first = span.first;
    shape.rings = rings;
    shape.points = points;
    // Each ring's seam, from the last faces between it and the ring before.
    const std::uint32_t last = points - 1;
    shape.seams.assign(rings, 0);
    bool seamsFound = false;
    // For the first two rings neither seam is known, so every pair is tried. With first = 0, 4
    // points and no copies, the faces sought are (3, 0, 4) and (3, 4, 7).
    for (std::uint32_t first : seamCandidates(0))
    {
        for (std::uint32_t second : seamCandidates(1))
            if (hasBoth(sideFaces(point(0, last), first, second, point(1, last))))
            {
                shape.seams[0] = first;
                shape.seams[1] = second;
                seamsFound = true;
                break;
            }
        if (seamsFound)
            break;
    }
    if (!seamsFound)
        return std::nullopt;
    // From here one seam of each pair is known, so only the next ring's candidates are searched.
    // The first that fits is kept, with no going back; with two rings there is nothing left to do.
    for (std::uint32_t r = 1; r + 1 < rings; ++r)
    {
        const std::vector<std::uint32_t> candidates = seamCandidates(r + 1);
        const auto found = std::find_if(
            candidates.begin(), candidates.end(),
            [&](std::uint32_t next) {
                return hasBoth(sideFaces(point(r, last), shape.seams[r], next, point(r + 1, last)));
            });
        if (found == candidates.end())
            return std::nullopt;
        shape.seams[r + 1] = *found;
    }
    // Seam copies must be claimed before the caps are examined: a free seam copy at point 0 would
    // look like a second cap copy there. Claiming also stops two rings from sharing one.
    for (std::uint32_t r = 0; r < rings; ++r)
        if (shape.seams[r] != point(r, 0) && !claimCopy(shape.seams[r]))
            return std::nullopt;

    // Two entries per ring point, for every ring but the last. With 4 points, the second face at
    // ring 1, point 2 is entry (1 × 4 + 2) × 2 + 1 = 13.
    shape.sideFlips.assign(std::size_t(rings - 1) * points * 2, 0);
    for (std::uint32_t r = 0; r + 1 < rings; ++r)
        for (std::uint32_t j = 0; j < points; ++j)
        {
            // The last point's neighbour is the ring's start, reached through the seam vertex
            // found above instead of j + 1, which would be the next ring's point 0.
            const bool wraps = j == last;
            const auto pair =
                sideFaces(point(r, j), wraps ? shape.seams[r] : point(r, j + 1),
                          wraps ? shape.seams[r + 1] : point(r + 1, j + 1), point(r + 1, j));
            // This is where the side faces are really used up, so a face needed twice fails here
            // unless the mesh lists it twice.
            for (int k = 0; k < 2; ++k)
                if (!faces.claimEither(pair[k],
                                       shape.sideFlips[(std::size_t(r) * points + j) * 2 + k]))
                    return std::nullopt;
        }

    // Whatever copies are still free at an end ring must form its cap. Either no point has one (an
    // open end) or each has exactly one.
    for (int capEnd = 0; capEnd < 2; ++capEnd)
    {
        const std::uint32_t ring = capEnd == 0 ? 0 : rings - 1;
        std::vector<std::uint32_t> copies;
        for (std::uint32_t j = 0; j < points; ++j)
        {
            const auto [begin, finish] = further(point(ring, j));
            const auto unused =
                std::count_if(begin, finish, [&](std::uint32_t v) { return !used[v]; });
            if (unused > 1)
                return std::nullopt;
            if (unused == 1)
                copies.push_back(
                    *std::find_if(begin, finish, [&](std::uint32_t v) { return !used[v]; }));
        }
        if (copies.empty())
            continue;
        // A cap covering only part of the ring is no tube's.
        if (copies.size() != points)
            return std::nullopt;
        for (std::uint32_t copy : copies)
            if (!claimCopy(copy))
                return std::nullopt;
        // Indexed by j like the ring points, so entries 0 and points − 1 have no face and stay 0.
        shape.capFlips[capEnd].assign(points, 0);
        // The fan around the first copy: 5 points give (c0, c1, c2), (c0, c2, c3) and (c0, c3,
        // c4).
        for (std::uint32_t j = 1; j + 1 < points; ++j)
            if (!faces.claimEither(Face{copies[0], copies[j], copies[j + 1]},
                                   shape.capFlips[capEnd][j]))
                return std::nullopt;
        shape.caps[capEnd] = std::move(copies);
    }
    return shape;
}

bool TubeMatcher::complete(const std::vector<TubeNormals::Shape>& shapes) const
{
    if (!faces.allClaimed() || std::count(used.begin(), used.end(), false) != 0)
        return false;
    // The seam each ring point 0 has, if any.
    std::vector<std::uint32_t> seamOf(mesh.vertexCount, 0);
    // Counts the rings closed by a separate copy. A ring closed by its own point needs no smooth
    // group and keeps 0 in seamOf.
    std::size_t seamCopies = 0;
    for (const TubeNormals::Shape& shape : shapes)
        for (std::uint32_t r = 0; r < shape.rings; ++r)
        {
            const std::uint32_t point = shape.first + r * shape.points;
            if (shape.seams[r] == point)
                continue;
            seamOf[point] = shape.seams[r];
            ++seamCopies;
        }
    const std::vector<std::uint32_t>& offsets = *mesh.smoothOffsets;
    const std::vector<std::uint32_t>& members = *mesh.smoothVertices;
    std::size_t seamGroups = 0;
    for (std::size_t g = 0; g + 1 < offsets.size(); ++g)
    {
        // A group must be exactly a ring point followed by its seam copy, in that order.
        if (offsets[g + 1] - offsets[g] != 2)
            return false;
        const std::uint32_t point = members[offsets[g]];
        const std::uint32_t seam = members[offsets[g] + 1];
        // Since 0 in seamOf stands for no seam, a group naming vertex 0 second would match a point
        // without one; hence the extra test.
        if (point >= mesh.vertexCount || seamOf[point] != seam || seam == 0)
            return false;
        ++seamGroups;
    }
    // Each group has matched a seam, so a lower count means some seam copy shares no normal with
    // its point: a hard edge, which the tube loop doesn't handle.
    return seamGroups == seamCopies;
}
} // namespace

std::vector<TubeNormals::Span> TubeNormals::guessSpans(std::uint32_t logicalVertexCount,
                                                       const std::vector<std::uint32_t>& triangles)
{
    // The third corner of the face on edge (v, v + 1) whose third corner comes
    // after both: the point after v on the next ring, in a tube.
    std::vector<std::uint32_t> onward(logicalVertexCount, 0);
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
        for (int k = 0; k < 3; ++k)
        {
            std::uint32_t a = triangles[i + k], b = triangles[i + (k + 1) % 3];
            const std::uint32_t c = triangles[i + (k + 2) % 3];
            // Sorting the edge makes the result independent of how the face is wound.
            if (a > b)
                std::swap(a, b);
            // Cap faces drop out here if their copies lie past the logical vertices. The recorded
            // corner is greater than b, so it is never 0 and 0 can mean none; the smallest wins
            // where several faces qualify.
            if (b == a + 1 && b < logicalVertexCount && c > b && c < logicalVertexCount)
                onward[a] = onward[a] == 0 ? c : std::min(onward[a], c);
        }
    std::vector<Span> spans;
    std::uint32_t first = 0;
    while (first < logicalVertexCount)
    {
        // One gap discards all spans, since find() needs tubes that cover the whole mesh.
        if (onward[first] == 0)
            return {};
        Span span;
        span.first = first;
        // The recorded corner is point 1 of the next ring, at first + points + 1.
        span.points = onward[first] - first - 1;
        // For 12 vertices in rings of 4, onward[0] = 5 gives 4 points; onward[0] = 5 and onward[4]
        // = 9 then add a ring each, and a fourth ring would need 16 vertices, so the span has 3.
        span.rings = 1;
        if (span.points == 0)
            return {};
        // A ring more while its point 0 has a face on to the ring after it.
        while (std::uint64_t(first) + std::uint64_t(span.rings + 1) * span.points <=
                   logicalVertexCount &&
               onward[first + (span.rings - 1) * span.points] ==
                   first + span.rings * span.points + 1)
            ++span.rings;
        spans.push_back(span);
        first += span.rings * span.points;
    }
    return spans;
}

std::optional<std::vector<TubeNormals::Shape>> TubeNormals::find(const std::vector<Span>& spans,
                                                                 const Mesh& mesh)
{
    // An empty span list, as guessSpans returns when it finds no tube, is no match.
    if (spans.empty() || !mesh.triangles || !mesh.furtherOffsets || !mesh.furtherVertices ||
        !mesh.smoothOffsets || !mesh.smoothVertices)
        return std::nullopt;
    TubeMatcher matcher(mesh);
    std::vector<Shape> shapes;
    for (const Span& span : spans)
    {
        std::optional<Shape> shape = matcher.match(span);
        if (!shape)
            return std::nullopt;
        shapes.push_back(std::move(*shape));
    }
    if (!matcher.complete(shapes))
        return std::nullopt;
    return shapes;
}

// The parameter is moved from in the initialiser list, so the body must use this->shape. The
// strides are computed from the member, which works because it is declared before them.
TubeNormals::TubeNormals(Shape shape, const Ogre::Vector3* fallbackNormals)
    : shape(std::move(shape)), rowStride(tubeRowStride(this->shape.points)),
      tableStride(tubeTableStride(this->shape.points))
{
    const std::uint32_t rings = this->shape.rings;
    const std::uint32_t points = this->shape.points;
    // One row triple per ring, then one per cap. With 3 rings, the last cap's y row starts at (4 ×
    // 3 + 1) × tableStride. Padding and the rows of open ends stay zero.
    fallback.assign(std::size_t(rings + 2) * 3 * tableStride, 0.0f);
    const auto setRow = [&](std::uint32_t row, std::uint32_t j, std::uint32_t vertex)
    {
        for (std::uint32_t axis = 0; axis < 3; ++axis)
            fallback[(std::size_t(row) * 3 + axis) * tableStride + j] =
                fallbackNormals[vertex][axis];
    };
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t j = 0; j < points; ++j)
            setRow(r, j, this->shape.first + r * points + j);
    for (std::uint32_t end = 0; end < 2; ++end)
        for (std::uint32_t j = 0; j < this->shape.caps[end].size(); ++j)
            setRow(rings + end, j, this->shape.caps[end][j]);

    for (int end = 0; end < 2; ++end)
    {
        const std::vector<std::uint32_t>& caps = this->shape.caps[end];
        std::uint32_t run = 0;
        // Copies 40, 41, 42 give a run starting at 40; with 40, 42, 41 the count stops at 1 and
        // the cap keeps ~0u.
        while (run < caps.size() && caps[run] == caps[0] + run)
            ++run;
        if (!caps.empty() && run == caps.size())
            capRuns[end] = caps[0];
    }

    // Per face −0 where it is wound the other way, so that turning its normal
    // is a sign flip: the rows of each cap's faces, then of each ring's first
    // and second faces. Where every ring's faces are wound alike (a swept
    // muscle), the rings share one pair of rows.
    const std::vector<std::uint8_t>& sides = this->shape.sideFlips;
    const std::size_t ringFaces = std::size_t(points) * 2;
    bool alike = true;
    // Each ring is compared with the first, entry by entry. With two rings there is one row of
    // faces, so the loop is skipped and they count as alike.
    for (std::size_t i = ringFaces; i < sides.size() && alike; ++i)
        alike = sides[i] == sides[i % ringFaces];
    sideSignRings = alike ? 1 : rings - 1;
    sidesFlipped = std::find(sides.begin(), sides.end(), std::uint8_t(1)) != sides.end();
    // Rows 0 and 1 belong to the caps; the side rows of ring r are 2 + 2r and 3 + 2r.
    signs.assign((2 + std::size_t(sideSignRings) * 2) * tableStride, 0.0f);
    const auto sign = [&](std::uint32_t row, std::uint32_t j, std::uint8_t flipped)
    { signs[std::size_t(row) * tableStride + j] = flipped ? -0.0f : 0.0f; };
    for (std::uint32_t end = 0; end < 2; ++end)
        for (std::uint32_t j = 0; j < this->shape.capFlips[end].size(); ++j)
            sign(end, j, this->shape.capFlips[end][j]);
    for (std::uint32_t r = 0; r < sideSignRings; ++r)
        for (std::uint32_t j = 0; j < points; ++j)
            for (std::uint32_t k = 0; k < 2; ++k)
                sign(2 + r * 2 + k, j, sides[(std::size_t(r) * points + j) * 2 + k]);
}

void TubeNormals::store(SimdPath path, const Ogre::Vector3* ringPositions, unsigned char* target,
                        FaceNormals::Bounds& bounds) const
{
    // One scratch array per thread and row length, as for the general
    // recomputation: its first slot stays zero (see TubeKernel.h), which a
    // tube of another row length would overwrite.
    thread_local std::vector<float> scratches[3];
    std::vector<float>& scratch = scratches[rowStride == 56 ? 0 : rowStride == 88 ? 1 : 2];
    const std::size_t needed = tubeScratchFloats(shape.points);
    // Only ever grows, so once a thread has met its longest tube of a row length, storing
    // allocates nothing more.
    if (scratch.size() < needed)
        scratch.resize(needed);

    // The frame borrows pointers into this object's arrays and the thread's scratch, so it is good
    // only for this call.
    TubeFrame frame;
    // Moved on to this tube's first ring point, whereas `target` stays the start of the whole
    // mesh's vertices; that is why `first` is passed too.
    frame.positions = ringPositions + shape.first;
    frame.first = shape.first;
    frame.target = target;
    frame.rings = shape.rings;
    frame.points = shape.points;
    frame.rowStride = rowStride;
    frame.tableStride = tableStride;
    frame.fallback = fallback.data();
    frame.seams = shape.seams.data();
    for (int end = 0; end < 2; ++end)
    {
        frame.caps[end] = shape.caps[end].empty() ? nullptr : shape.caps[end].data();
        frame.capRuns[end] = capRuns[end];
    }
    frame.capSigns = signs.data();
    // Null when no side face is turned; otherwise past the two cap rows.
    frame.sideSigns = sidesFlipped ? signs.data() + 2 * tableStride : nullptr;
    // A stride of 0 makes every ring read the same pair of sign rows.
    frame.sideSignStride = sideSignRings > 1 ? 2 * tableStride : 0;
    frame.scratch = scratch.data();
    frame.bounds = &bounds;
    // The path is chosen at run time, but each function falls back to the next simpler one if its
    // file was built without the instruction set.
    if (path >= SimdPath::avx512)
        runTubeAvx512(frame);
    else if (path == SimdPath::avx2)
        runTubeAvx(frame);
    else if (path == SimdPath::sse2)
        runTubeSse2(frame);
    else
        runTubeScalar(frame);
}

// The flip arrays are left out because store() uses them only in the form of `signs`.
void TubeNormals::prefetch() const
{
    prefetchBytes(this, sizeof(*this));
    prefetchArray(shape.seams);
    prefetchArray(shape.caps[0]);
    prefetchArray(shape.caps[1]);
    prefetchArray(signs);
}

// Counts the object and its own arrays, not the scratch that threads share among tubes.
std::size_t TubeNormals::memoryBytes() const
{
    return sizeof(*this) + heapBytes(shape.seams) + heapBytes(shape.caps[0]) +
           heapBytes(shape.caps[1]) + heapBytes(shape.sideFlips) + heapBytes(shape.capFlips[0]) +
           heapBytes(shape.capFlips[1]) + heapBytes(fallback) + heapBytes(signs);
}

void runTubeScalar(const TubeFrame& frame)
{
    runTube<ScalarLanes>(frame);
}

// Exists in every build, so callers need no conditions of their own; without SSE2 it runs the
// scalar loop.
void runTubeSse2(const TubeFrame& frame)
{
#if defined(__SSE2__)
    runTube<Sse2Lanes>(frame);
#else
    runTube<ScalarLanes>(frame);
#endif
}
