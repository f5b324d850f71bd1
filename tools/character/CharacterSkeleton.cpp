/*
 * Supplies evenly spaced key times and reads bone poses back from a skeleton's animation. A
 * sampler poses its skeleton in place, so position and orientation queries answer for the latest
 * poseAt call.
 */
#include "tools/character/CharacterSkeleton.h"

#include <Ogre.h>

#include <cmath>

std::vector<float> CharacterSkeleton::keyTimes()
{
    const int count = static_cast<int>(std::lround(FightChoreography::length * keysPerSecond));
    std::vector<float> times;
    // Both ends are included: a count of 60 gives 61 times.
    for (int k = 0; k <= count; ++k)
        times.push_back(static_cast<float>(k) / keysPerSecond);
    return times;
}

SkeletonSampler::SkeletonSampler(Ogre::SkeletonPtr sampled, const std::string& animationName)
    : skeleton(std::move(sampled)), animation(skeleton->getAnimation(animationName))
{
}

void SkeletonSampler::poseAt(float time)
{
    // Applying an animation adds to the bones' current transforms, so without this reset
    // successive samples would accumulate.
    skeleton->reset();
    animation->apply(skeleton.get(), time);
}

Ogre::Vector3 SkeletonSampler::position(int bone, const Ogre::Vector3& offsetInBone) const
{
    Ogre::Bone* b = skeleton->getBone(static_cast<unsigned short>(bone));
    return b->_getDerivedPosition() + b->_getDerivedOrientation() * offsetInBone;
}

Ogre::Quaternion SkeletonSampler::orientation(int bone) const
{
    return skeleton->getBone(static_cast<unsigned short>(bone))->_getDerivedOrientation();
}
