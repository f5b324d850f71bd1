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
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab.dotProduct(ap), d2 = ac.dotProduct(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const Vector3 bp = p - b;
    const float d3 = ab.dotProduct(bp), d4 = ac.dotProduct(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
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
}

int ClosedSurface::crossings(const Vector3& origin, int axis) const
{
    // Moeller-Trumbore, counting hits in front of the origin.
    const Vector3& direction = rayDirections[axis];
    int count = 0;
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const Vector3& a = vertices[triangles[t]];
        const Vector3 e1 = vertices[triangles[t + 1]] - a;
        const Vector3 e2 = vertices[triangles[t + 2]] - a;
        const Vector3 p = direction.crossProduct(e2);
        const float determinant = e1.dotProduct(p);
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
        if (e2.dotProduct(q) * inverse > 0.0f)
            ++count;
    }
    return count;
}

bool ClosedSurface::contains(const Vector3& point) const
{
    int inside = 0;
    for (int axis = 0; axis < 3; ++axis)
        inside += crossings(point, axis) % 2;
    return inside >= 2;
}

float ClosedSurface::distance(const Vector3& point) const
{
    float nearest = std::numeric_limits<float>::max();
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const Vector3 closest = closestOnTriangle(
            point, vertices[triangles[t]], vertices[triangles[t + 1]], vertices[triangles[t + 2]]);
        nearest = std::min(nearest, closest.squaredDistance(point));
    }
    return std::sqrt(nearest);
}
