#pragma once

// Small markers the viewer hangs on the muscles: three coloured spheres for
// a muscle's points and a three-axis cross for its orientation.

#include <OgreMesh.h>

#include <vector>

class LocatorMeshes
{
public:
    static std::vector<Ogre::MeshPtr> create();
};
