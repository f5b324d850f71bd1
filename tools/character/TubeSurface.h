#pragma once

// Closed tubes (muscles, skin parts) as meshes whose first vertices are the
// tubes' ring points in order, which is how the viewer addresses and moves
// them. Extra vertices follow: a copy of each ring's first point for the
// texture seam, and copies of the end rings for flat end caps. Every extra
// vertex sits exactly on a ring point, so it moves along with it.

#include "tools/character/MeshBuilder.h"

#include <OgreVector.h>

#include <vector>

class TubeSurface
{
public:
    using Ring = std::vector<Ogre::Vector3>;

    // Rings from one end to the other, all with the same number of points,
    // going round the same way.
    void addTube(std::vector<Ring> rings);

    // Adds every vertex and triangle to builder, after its current vertices
    // (builder should be empty so that vertex numbers match).
    void build(MeshBuilder& builder, const std::string& material) const;

private:
    // Number of point `point` of ring `ring` of tube `tube` among the ring
    // points of all tubes.
    uint32_t vertexNumber(size_t tube, size_t ring, size_t point) const;

    std::vector<std::vector<Ring>> tubes;
};
