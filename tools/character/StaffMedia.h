#pragma once

// The fighting staff: a long wooden cylinder on a one-bone skeleton whose
// animation keeps it in both hands of the character throughout the fight.

#include "tools/character/CharacterSkeleton.h"

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>
#include <OgreSkeleton.h>

class StaffMedia
{
public:
    static constexpr const char* meshName = "staff.mesh";
    static constexpr const char* skeletonName = "staff.skeleton";
    static constexpr const char* animationName = "staffMove";
    static constexpr const char* boneName = "staff";
    static constexpr float halfLength = 85.0f;
    static constexpr float radius = 1.6f;

    // Keys the staff from the character's hands at every key of the fight.
    static Ogre::SkeletonPtr createSkeleton(SkeletonSampler& character,
                                            const FightChoreography& fight);
    static Ogre::MeshPtr createMesh(const Ogre::AxisAlignedBox& reach);
};
