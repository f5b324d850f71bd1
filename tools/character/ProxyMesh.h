#pragma once

// The skeleton proxy: simple solids around the bones of the character, each
// carried rigidly by its bone.

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>

class ProxyMesh
{
public:
    static constexpr const char* meshName = "skeletonProxy.mesh";

    static Ogre::MeshPtr create(const Ogre::AxisAlignedBox& reach);
};
