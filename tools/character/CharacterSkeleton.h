#pragma once

// Names and key times of the character's skeleton file (CharacterMedia writes
// it), and a way to pose it at any time of its animation to read where its
// bones are.

#include "tools/character/FightChoreography.h"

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

    // Times of the fight's keys, from 0 to the loop length inclusive.
    static std::vector<float> keyTimes();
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
