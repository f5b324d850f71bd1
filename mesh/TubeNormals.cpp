#include "mesh/TubeNormals.h"

#include "mesh/HeapBytes.h"
#include "mesh/TubeKernel.h"

#include <algorithm>
#include <array>

namespace
{
using Face = std::array<std::uint32_t, 3>;

// A face turned so that its smallest vertex comes first, its winding kept.
Face canonical(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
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
        for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
            faces.push_back(canonical(triangles[i], triangles[i + 1], triangles[i + 2]));
        std::sort(faces.begin(), faces.end());
        claimed.assign(faces.size(), false);
    }

    bool has(std::uint32_t a, std::uint32_t b, std::uint32_t c) const
    {
        return std::binary_search(faces.begin(), faces.end(), canonical(a, b, c));
    }

    bool claim(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        const Face face = canonical(a, b, c);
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

// The two faces of the quad a, b, c, d split along a–c, wound as the tube's.
std::array<Face, 2> sideFaces(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                              bool flipped)
{
    if (flipped)
        return {Face{a, c, b}, Face{a, d, c}};
    return {Face{a, b, c}, Face{a, c, d}};
}
} // namespace

std::optional<TubeNormals::Shape> TubeNormals::find(std::uint32_t rings, std::uint32_t points,
                                                    const Mesh& mesh)
{
    if (rings < 2 || points < 3 || points > tubeMaxPoints || !mesh.triangles)
        return std::nullopt;
    const std::uint64_t logical = std::uint64_t(rings) * points;
    if (logical > mesh.vertexCount || mesh.furtherOffsets->size() < logical + 1)
        return std::nullopt;

    FaceSet faces(*mesh.triangles);
    const auto further = [&](std::uint32_t vertex)
    {
        const std::uint32_t* data = mesh.furtherVertices->data();
        return std::make_pair(data + (*mesh.furtherOffsets)[vertex],
                              data + (*mesh.furtherOffsets)[vertex + 1]);
    };
    const auto point = [&](std::uint32_t r, std::uint32_t j) { return r * points + j; };
    // The candidates for the vertex a ring's last faces take for its point 0.
    const auto seamCandidates = [&](std::uint32_t r)
    {
        std::vector<std::uint32_t> candidates = {point(r, 0)};
        const auto [begin, end] = further(point(r, 0));
        candidates.insert(candidates.end(), begin, end);
        return candidates;
    };
    const auto hasBoth = [&](const std::array<Face, 2>& pair)
    {
        return faces.has(pair[0][0], pair[0][1], pair[0][2]) &&
               faces.has(pair[1][0], pair[1][1], pair[1][2]);
    };

    Shape shape;
    shape.rings = rings;
    shape.points = points;
    if (hasBoth(sideFaces(point(0, 0), point(0, 1), point(1, 1), point(1, 0), true)) &&
        !hasBoth(sideFaces(point(0, 0), point(0, 1), point(1, 1), point(1, 0), false)))
        shape.sidesFlipped = true;

    // Each ring's seam, from the last faces between it and the ring before.
    const std::uint32_t last = points - 1;
    shape.seams.assign(rings, 0);
    bool seamsFound = false;
    for (std::uint32_t first : seamCandidates(0))
    {
        for (std::uint32_t second : seamCandidates(1))
            if (hasBoth(
                    sideFaces(point(0, last), first, second, point(1, last), shape.sidesFlipped)))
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
    for (std::uint32_t r = 1; r + 1 < rings; ++r)
    {
        const std::vector<std::uint32_t> candidates = seamCandidates(r + 1);
        const auto found =
            std::find_if(candidates.begin(), candidates.end(),
                         [&](std::uint32_t next)
                         {
                             return hasBoth(sideFaces(point(r, last), shape.seams[r], next,
                                                      point(r + 1, last), shape.sidesFlipped));
                         });
        if (found == candidates.end())
            return std::nullopt;
        shape.seams[r + 1] = *found;
    }

    for (std::uint32_t r = 0; r + 1 < rings; ++r)
        for (std::uint32_t j = 0; j < points; ++j)
        {
            const bool wraps = j == last;
            const auto pair = sideFaces(point(r, j), wraps ? shape.seams[r] : point(r, j + 1),
                                        wraps ? shape.seams[r + 1] : point(r + 1, j + 1),
                                        point(r + 1, j), shape.sidesFlipped);
            for (const Face& face : pair)
                if (!faces.claim(face[0], face[1], face[2]))
                    return std::nullopt;
        }

    // Every vertex is used once: a ring point, a seam copy or a cap copy,
    // and every copy is at the place of one ring point only.
    std::vector<std::uint32_t> copiesOf(mesh.vertexCount, 0);
    for (std::uint32_t vertex : *mesh.furtherVertices)
        if (vertex < mesh.vertexCount)
            ++copiesOf[vertex];
    std::vector<bool> used(mesh.vertexCount, false);
    std::fill(used.begin(), used.begin() + logical, true);
    for (std::uint32_t r = 0; r < rings; ++r)
    {
        const std::uint32_t seam = shape.seams[r];
        if (seam == point(r, 0))
            continue;
        if (used[seam] || copiesOf[seam] != 1)
            return std::nullopt;
        used[seam] = true;
    }

    for (int end = 0; end < 2; ++end)
    {
        const std::uint32_t ring = end == 0 ? 0 : rings - 1;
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
        if (copies.size() != points)
            return std::nullopt;
        for (std::uint32_t copy : copies)
        {
            if (used[copy] || copiesOf[copy] != 1)
                return std::nullopt;
            used[copy] = true;
        }
        shape.capFlipped[end] = !faces.has(copies[0], copies[1], copies[2]);
        for (std::uint32_t j = 1; j + 1 < points; ++j)
        {
            const bool claimed = shape.capFlipped[end]
                                     ? faces.claim(copies[0], copies[j + 1], copies[j])
                                     : faces.claim(copies[0], copies[j], copies[j + 1]);
            if (!claimed)
                return std::nullopt;
        }
        shape.caps[end] = std::move(copies);
    }
    if (!faces.allClaimed() || std::count(used.begin(), used.end(), false) != 0)
        return std::nullopt;

    // The only smooth groups are the seams, each with its ring point.
    const std::vector<std::uint32_t>& offsets = *mesh.smoothOffsets;
    const std::vector<std::uint32_t>& members = *mesh.smoothVertices;
    std::size_t seamGroups = 0;
    for (std::size_t g = 0; g + 1 < offsets.size(); ++g)
    {
        if (offsets[g + 1] - offsets[g] != 2)
            return std::nullopt;
        const std::uint32_t first = members[offsets[g]];
        const std::uint32_t second = members[offsets[g] + 1];
        if (first >= logical || first % points != 0 || shape.seams[first / points] != second ||
            second == first)
            return std::nullopt;
        ++seamGroups;
    }
    std::size_t seamCopies = 0;
    for (std::uint32_t r = 0; r < rings; ++r)
        seamCopies += shape.seams[r] != point(r, 0);
    if (seamGroups != seamCopies)
        return std::nullopt;
    return shape;
}

TubeNormals::TubeNormals(Shape shape, const Ogre::Vector3* fallbackNormals)
    : shape(std::move(shape)), rowStride(tubeRowStride(this->shape.points))
{
    const std::uint32_t rings = this->shape.rings;
    const std::uint32_t points = this->shape.points;
    fallback.assign(std::size_t(rings + 2) * 3 * rowStride, 0.0f);
    const auto setRow = [&](std::uint32_t row, std::uint32_t j, std::uint32_t vertex)
    {
        for (std::uint32_t axis = 0; axis < 3; ++axis)
            fallback[(std::size_t(row) * 3 + axis) * rowStride + tubePad + j] =
                fallbackNormals[vertex][axis];
    };
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t j = 0; j < points; ++j)
            setRow(r, j, r * points + j);
    for (std::uint32_t end = 0; end < 2; ++end)
        for (std::uint32_t j = 0; j < this->shape.caps[end].size(); ++j)
            setRow(rings + end, j, this->shape.caps[end][j]);
}

void TubeNormals::store(SimdPath path, const Ogre::Vector3* ringPositions, unsigned char* target,
                        FaceNormals::Bounds& bounds) const
{
    // One scratch array per thread, as for the general recomputation.
    thread_local std::vector<float> scratch;
    const std::size_t needed = tubeScratchFloats(shape.rings, shape.points);
    if (scratch.size() < needed)
        scratch.resize(needed);

    TubeFrame frame;
    frame.positions = ringPositions;
    frame.target = target;
    frame.rings = shape.rings;
    frame.points = shape.points;
    frame.rowStride = rowStride;
    frame.fallback = fallback.data();
    frame.seams = shape.seams.data();
    for (int end = 0; end < 2; ++end)
    {
        frame.caps[end] = shape.caps[end].empty() ? nullptr : shape.caps[end].data();
        frame.capFlipped[end] = shape.capFlipped[end];
    }
    frame.sidesFlipped = shape.sidesFlipped;
    frame.scratch = scratch.data();
    frame.bounds = &bounds;
    if (path >= SimdPath::avx512)
        runTubeAvx512(frame);
    else if (path == SimdPath::avx2)
        runTubeAvx(frame);
    else if (path == SimdPath::sse2)
        runTubeSse2(frame);
    else
        runTubeScalar(frame);
}

std::size_t TubeNormals::memoryBytes() const
{
    return sizeof(*this) + heapBytes(shape.seams) + heapBytes(shape.caps[0]) +
           heapBytes(shape.caps[1]) + heapBytes(fallback);
}

void runTubeScalar(const TubeFrame& frame)
{
    runTube<ScalarLanes>(frame);
}

void runTubeSse2(const TubeFrame& frame)
{
#if defined(__SSE2__)
    runTube<Sse2Lanes>(frame);
#else
    runTube<ScalarLanes>(frame);
#endif
}
