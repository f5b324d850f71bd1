/*
 * Answers two questions about a triangle mesh: whether a point is inside it and how far it is from
 * the nearest triangle. The constructor computes the bounds and, for each of three nearly
 * axis-parallel rays, a flat grid of the triangles that ray could meet. The inside test reads one
 * cell per ray and lets the parities of the hit counts vote, while the distance scans every
 * triangle and needs no grid. The queries only read what the constructor built.
 */
#include "tools/character/ClosedSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Ogre::Vector3;

// Nearest point of triangle abc to p (Ericson, Real-Time Collision Detection 5.1.5).
Vector3 closestOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // The plane around the triangle splits into regions nearest to a corner, an edge or the
    // interior. Each test returns as soon as its region matches, so the final interior case is
    // reached only when no corner or edge claimed the point.
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab.dotProduct(ap), d2 = ac.dotProduct(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const Vector3 bp = p - b;
    const float d3 = ab.dotProduct(bp), d4 = ac.dotProduct(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc acts as the unscaled weight of c, so zero or less puts p beyond edge ab. With a (0,0,0),
    // b (4,0,0), c (0,4,0) and p (1,-1,0), d1 is 4, d3 is -12 and vc is -64, so the answer lies
    // 4/16 along ab, at (1,0,0).
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const Vector3 cp = p - c;
    const float d5 = ab.dotProduct(cp), d6 = ac.dotProduct(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denominator = 1.0f / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// Directions slightly off the axes, so that rays rarely run along an edge
// of a mesh modelled on axis-aligned loops.
const Vector3 rayDirections[3] = {Vector3(1.0f, 0.0123f, 0.0371f).normalisedCopy(),
                                  Vector3(0.0213f, 1.0f, 0.0157f).normalisedCopy(),
                                  Vector3(0.0311f, -0.0179f, 1.0f).normalisedCopy()};
} // namespace

ClosedSurface::ClosedSurface(std::vector<Vector3> surfaceVertices,
                             std::vector<std::uint32_t> surfaceTriangles)
    : vertices(std::move(surfaceVertices)), triangles(std::move(surfaceTriangles))
{
    // Without vertices the grids stay without cells; crossings() returns early on the same
    // condition and never indexes them.
    if (vertices.empty())
        return;
    low = vertices.front();
    high = vertices.front();
    for (const Vector3& v : vertices)
    {
        low.makeFloor(v);
        high.makeCeil(v);
    }
    const std::size_t triangleCount = triangles.size() / 3;
    for (int axis = 0; axis < 3; ++axis)
    {
        RayGrid& grid = grids[axis];
        grid.u = (axis + 1) % 3;
        grid.v = (axis + 2) % 3;
        const Vector3& direction = rayDirections[axis];
        // Across the whole surface the ray drifts this far off its start.
        const float run = (high[axis] - low[axis]) / std::fabs(direction[axis]);
        // Over 100 units along x the first ray drifts 1.23 in y; the small constant keeps a margin
        // even when the bounds are flat.
        const float driftU = std::fabs(direction[grid.u]) * run + 1e-3f;
        const float driftV = std::fabs(direction[grid.v]) * run + 1e-3f;
        const float extentU = high[grid.u] - low[grid.u], extentV = high[grid.v] - low[grid.v];
        // About as many cells as there are triangles along each side.
        const float cells = std::max(1.0f, std::sqrt(static_cast<float>(triangleCount)) / 2.0f);
        // With 400 triangles and extents of 100 by 50, cells is 10 and the cell size 10, giving 11
        // columns and 6 rows. The lower limit on the extent prevents division by zero.
        grid.cell = std::max({extentU, extentV, 1e-6f}) / cells;
        grid.minimumU = low[grid.u];
        grid.minimumV = low[grid.v];
        grid.columns = static_cast<int>(extentU / grid.cell) + 1;
        grid.rows = static_cast<int>(extentV / grid.cell) + 1;
        grid.cells.assign(std::size_t(grid.columns) * grid.rows, {});
        // Triangle bounds grown by the drift can stick out of the grid, so they are clamped to its
        // border cells.
        const auto column = [&](float u) {
            return std::clamp(static_cast<int>((u - grid.minimumU) / grid.cell), 0,
                              grid.columns - 1);
        };
        const auto row = [&](float v)
        { return std::clamp(static_cast<int>((v - grid.minimumV) / grid.cell), 0, grid.rows - 1); };
        for (std::size_t t = 0; t < triangleCount; ++t)
        {
            const Vector3& a = vertices[triangles[3 * t]];
            const Vector3& b = vertices[triangles[3 * t + 1]];
            const Vector3& c = vertices[triangles[3 * t + 2]];
            const float lowU = std::min({a[grid.u], b[grid.u], c[grid.u]}) - driftU;
            const float highU = std::max({a[grid.u], b[grid.u], c[grid.u]}) + driftU;
            const float lowV = std::min({a[grid.v], b[grid.v], c[grid.v]}) - driftV;
            const float highV = std::max({a[grid.v], b[grid.v], c[grid.v]}) + driftV;
            for (int i = column(lowU); i <= column(highU); ++i)
                for (int j = row(lowV); j <= row(highV); ++j)
                    grid.cells[std::size_t(j) * grid.columns + i].push_back(
                        static_cast<std::uint32_t>(3 * t));
        }
    }
}

int ClosedSurface::crossings(const Vector3& origin, int axis) const
{
    // Moeller-Trumbore, counting hits in front of the origin.
    const Vector3& direction = rayDirections[axis];
    // Outside the bounds is outside the surface.
    for (int k = 0; k < 3; ++k)
        if (vertices.empty() || origin[k] < low[k] || origin[k] > high[k])
            return 0;
    // One cell is enough: from an origin within the bounds, the ray drifts no further than the
    // margin by which the triangles were grown.
    const RayGrid& grid = grids[axis];
    const float u = (origin[grid.u] - grid.minimumU) / grid.cell;
    const float v = (origin[grid.v] - grid.minimumV) / grid.cell;
    const int i = std::clamp(static_cast<int>(std::floor(u)), 0, grid.columns - 1);
    const int j = std::clamp(static_cast<int>(std::floor(v)), 0, grid.rows - 1);
    int count = 0;
    for (std::uint32_t t : grid.cells[std::size_t(j) * grid.columns + i])
    {
        const Vector3& a = vertices[triangles[t]];
        const Vector3 e1 = vertices[triangles[t + 1]] - a;
        const Vector3 e2 = vertices[triangles[t + 2]] - a;
        const Vector3 p = direction.crossProduct(e2);
        const float determinant = e1.dotProduct(p);
        // The ray is almost parallel to the triangle, or the triangle has almost no area; dividing
        // would blow up.
        if (std::fabs(determinant) < 1e-12f)
            continue;
        const float inverse = 1.0f / determinant;
        const Vector3 s = origin - a;
        const float u = s.dotProduct(p) * inverse;
        if (u < 0.0f || u > 1.0f)
            continue;
        const Vector3 q = s.crossProduct(e1);
        const float v = direction.dotProduct(q) * inverse;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        // Hits behind the origin, or exactly at it, do not count.
        if (e2.dotProduct(q) * inverse > 0.0f)
            ++count;
    }
    return count;
}

bool ClosedSurface::contains(const Vector3& point) const
{
    // An odd count votes for inside: counts of 1, 3 and 2 give two votes, so the point is inside.
    int inside = 0;
    for (int axis = 0; axis < 3; ++axis)
        inside += crossings(point, axis) % 2;
    return inside >= 2;
}

float ClosedSurface::distance(const Vector3& point) const
{
    // Squared distances are compared so that one root suffices. Without triangles the result is
    // the root of the largest float, a huge distance rather than an error.
    float nearest = std::numeric_limits<float>::max();
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const Vector3 closest = closestOnTriangle(
            point, vertices[triangles[t]], vertices[triangles[t + 1]], vertices[triangles[t + 2]]);
        nearest = std::min(nearest, closest.squaredDistance(point));
    }
    return std::sqrt(nearest);
}
