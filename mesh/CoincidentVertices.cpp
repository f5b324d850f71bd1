#include "mesh/CoincidentVertices.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace
{
// Half-width of the box a further vertex searches, in double. Twice the
// tolerance, so that a match (at most the tolerance apart, plus one rounding of
// the single-precision difference) lies strictly inside it.
constexpr double searchRadius = 2.0 * CoincidentVertices::tolerance;

// Cells are at least twice the search box, so a search touches at most two
// cells per axis; and at most this many per axis, so that cell numbers pack
// into one 64-bit key.
constexpr double minimumCellSize = 2.0 * 2.0 * searchRadius;
constexpr double cellsPerAxis = 1024.0;
constexpr int keyBitsPerAxis = 21;

bool isFinite(const Ogre::Vector3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

class LogicalVertexGrid
{
public:
    LogicalVertexGrid(const Ogre::Vector3* positions, std::uint32_t logicalVertexCount)
    {
        // A point with an infinite or NaN coordinate coincides with nothing:
        // every difference involving it fails the tolerance test.
        bool any = false;
        double low[3] = {0, 0, 0};
        double high[3] = {0, 0, 0};
        for (std::uint32_t k = 0; k < logicalVertexCount; ++k)
        {
            if (!isFinite(positions[k]))
                continue;
            for (int axis = 0; axis < 3; ++axis)
            {
                const double value = positions[k][axis];
                low[axis] = any ? std::min(low[axis], value) : value;
                high[axis] = any ? std::max(high[axis], value) : value;
            }
            any = true;
        }
        if (!any)
            return;

        double extent = 0;
        for (int axis = 0; axis < 3; ++axis)
        {
            origin[axis] = low[axis];
            extent = std::max(extent, high[axis] - low[axis]);
        }
        cellSize = std::max(minimumCellSize, extent / cellsPerAxis);
        for (int axis = 0; axis < 3; ++axis)
            lastCell[axis] = cellOf(high[axis], axis);

        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
        keyed.reserve(logicalVertexCount);
        for (std::uint32_t k = 0; k < logicalVertexCount; ++k)
        {
            if (!isFinite(positions[k]))
                continue;
            const Ogre::Vector3& p = positions[k];
            keyed.emplace_back(key(cellOf(p.x, 0), cellOf(p.y, 1), cellOf(p.z, 2)), k);
        }
        std::sort(keyed.begin(), keyed.end());

        members.reserve(keyed.size());
        cells.reserve(keyed.size());
        for (std::size_t i = 0; i < keyed.size(); ++i)
        {
            if (i == 0 || keyed[i].first != keyed[i - 1].first)
                cells[keyed[i].first] = {static_cast<std::uint32_t>(i), 0};
            members.push_back(keyed[i].second);
            ++cells[keyed[i].first].second;
        }
    }

    // Calls visit(k) for every logical vertex k whose cell the search box
    // around p touches; a superset of the vertices that coincide with p.
    template <typename Visit> void forEachCandidate(const Ogre::Vector3& p, Visit visit) const
    {
        if (cells.empty() || !isFinite(p))
            return;
        std::int64_t first[3];
        std::int64_t last[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            first[axis] = std::max<std::int64_t>(0, cellOf(p[axis] - searchRadius, axis));
            last[axis] = std::min(lastCell[axis], cellOf(p[axis] + searchRadius, axis));
            if (first[axis] > last[axis])
                return;
        }
        for (std::int64_t x = first[0]; x <= last[0]; ++x)
            for (std::int64_t y = first[1]; y <= last[1]; ++y)
                for (std::int64_t z = first[2]; z <= last[2]; ++z)
                {
                    const auto cell = cells.find(key(x, y, z));
                    if (cell == cells.end())
                        continue;
                    const auto [begin, count] = cell->second;
                    for (std::uint32_t i = begin; i < begin + count; ++i)
                        visit(members[i]);
                }
    }

private:
    // Monotonic in the coordinate, which is what makes the search exact: a
    // coordinate inside the search box never gets a cell outside its range.
    // Clamped so that far-away query points cannot overflow.
    std::int64_t cellOf(double coordinate, int axis) const
    {
        const double cell = std::floor((coordinate - origin[axis]) / cellSize);
        return static_cast<std::int64_t>(std::clamp(cell, -1.0, cellsPerAxis + 1.0));
    }

    static std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z)
    {
        return static_cast<std::uint64_t>(x) | static_cast<std::uint64_t>(y) << keyBitsPerAxis |
               static_cast<std::uint64_t>(z) << (2 * keyBitsPerAxis);
    }

    double origin[3] = {0, 0, 0};
    double cellSize = minimumCellSize;
    std::int64_t lastCell[3] = {0, 0, 0};
    // Logical vertex numbers grouped by cell; a cell maps to its first member
    // and member count.
    std::vector<std::uint32_t> members;
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> cells;
};
} // namespace

std::vector<std::vector<std::uint32_t>> CoincidentVertices::find(const Ogre::Vector3* positions,
                                                                 std::uint32_t vertexCount,
                                                                 std::uint32_t logicalVertexCount)
{
    std::vector<std::vector<std::uint32_t>> lists(logicalVertexCount);
    for (std::uint32_t r = 0; r < logicalVertexCount; ++r)
        lists[r].push_back(r);

    const LogicalVertexGrid grid(positions, logicalVertexCount);
    // Further vertices in increasing order, so every list stays sorted
    // whatever order the candidates come in.
    for (std::uint32_t j = logicalVertexCount; j < vertexCount; ++j)
    {
        const Ogre::Vector3& further = positions[j];
        grid.forEachCandidate(further,
                              [&](std::uint32_t k)
                              {
                                  if (coincide(positions[k], further))
                                      lists[k].push_back(j);
                              });
    }
    return lists;
}
