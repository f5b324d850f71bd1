#pragma once

// A closed triangle surface (a body's skin) as a solid: whether a point lies
// inside it, and how far a point is from it. The inside test looks only at
// the triangles a grid across each ray's axis puts near the ray; the
// distance is brute force over every triangle. Meant for checks at build
// time and in tests.

#include <OgreVector.h>

#include <cstdint>
#include <vector>

class ClosedSurface
{
public:
    // `triangles`: three vertex numbers each, all below vertices.size().
    ClosedSurface(std::vector<Ogre::Vector3> vertices, std::vector<std::uint32_t> triangles);

    // Parity of the crossings along three rays, the majority deciding, so
    // that a ray grazing an edge or a small gap in the surface does not
    // decide alone.
    bool contains(const Ogre::Vector3& point) const;

    // Distance to the nearest point of the surface.
    float distance(const Ogre::Vector3& point) const;

    // Positive inside, negative outside.
    float signedDistance(const Ogre::Vector3& point) const
    {
        return contains(point) ? distance(point) : -distance(point);
    }

private:
    int crossings(const Ogre::Vector3& origin, int axis) const;

    // Per ray axis: triangles (by first index) listed per cell of a grid
    // over the other two coordinates, each in every cell its bounds (grown
    // by how far the slightly tilted ray drifts across the surface) touch.
    struct RayGrid
    {
        int u = 0, v = 0; // the other two axes
        float cell = 1.0f;
        float minimumU = 0.0f, minimumV = 0.0f;
        int columns = 1, rows = 1;
        std::vector<std::vector<std::uint32_t>> cells;
    };

    std::vector<Ogre::Vector3> vertices;
    std::vector<std::uint32_t> triangles;
    Ogre::Vector3 low = Ogre::Vector3::ZERO, high = Ogre::Vector3::ZERO; // bounds
    RayGrid grids[3];
};
