#pragma once

// A closed triangle surface (a body's skin) as a solid: whether a point lies
// inside it, and how far a point is from it. Brute force over every triangle:
// meant for checks at build time and in tests (a few thousand points against
// tens of thousands of triangles, about a second).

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

    std::vector<Ogre::Vector3> vertices;
    std::vector<std::uint32_t> triangles;
};
