#pragma once

// The demo character's skeleton with its fight animation, and a way to pose
// it at any time of the animation to read where its bones are.

#include "tools/character/FightChoreography.h"

#include <OgreAxisAlignedBox.h>
#include <OgreSkeleton.h>

#include <string>
#include <vector>

class CharacterSkeleton
{
public:
    static constexpr const char* skeletonName = "skeletonProxy.skeleton";
    static constexpr const char* animationName = "staffFight";
    // The engine keeps no interpolation mode in a skeleton file and plays
    // keys linearly, so the spline motion is baked into dense keys.
    static constexpr int keysPerSecond = 30;

    // Times of the animation's keys, from 0 to the loop length inclusive.
    static std::vector<float> keyTimes();

    static Ogre::SkeletonPtr create(const FightChoreography& fight);
};

// Poses a skeleton by one of its animations; positions are in the space of
// the entity, which is the world for the demo character.
class SkeletonSampler
{
public:
    SkeletonSampler(Ogre::SkeletonPtr skeleton, const std::string& animation);

    void poseAt(float time);
    Ogre::Vector3 position(int bone, const Ogre::Vector3& offsetInBone = Ogre::Vector3::ZERO) const;
    Ogre::Quaternion orientation(int bone) const;

private:
    Ogre::SkeletonPtr skeleton;
    Ogre::Animation* animation;
};

// Every place the character's bones (joints and tips) reach during the fight.
Ogre::AxisAlignedBox boneReach(SkeletonSampler& character);
