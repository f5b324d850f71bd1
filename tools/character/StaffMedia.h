#pragma once

// The fighting staff: a long wooden cylinder on a one-bone skeleton whose
// animation (CharacterMedia writes it) keeps it in the character's hands.

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>

class StaffMedia
{
public:
    static constexpr const char* meshName = "staff.mesh";
    static constexpr const char* skeletonName = "staff.skeleton";
    static constexpr const char* animationName = "staffMove";
    static constexpr const char* boneName = "staff";
    static constexpr float halfLength = 85.0f;
    static constexpr float radius = 1.6f;

    static Ogre::MeshPtr createMesh(const Ogre::AxisAlignedBox& reach);
};
