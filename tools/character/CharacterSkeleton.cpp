#include "tools/character/CharacterSkeleton.h"

#include <Ogre.h>

#include <cmath>

std::vector<float> CharacterSkeleton::keyTimes()
{
    const int count = static_cast<int>(std::lround(FightChoreography::length * keysPerSecond));
    std::vector<float> times;
    for (int k = 0; k <= count; ++k)
        times.push_back(static_cast<float>(k) / keysPerSecond);
    return times;
}

Ogre::SkeletonPtr CharacterSkeleton::create(const FightChoreography& fight)
{
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(
        skeletonName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, true);

    // Bone handles equal the rig's bone ids; parents come first in the rig.
    for (int id = 0; id < BoneCount; ++id)
    {
        const BoneLayout& layout = CharacterRig::bone(id);
        Ogre::Bone* bone = skeleton->createBone(layout.name, static_cast<unsigned short>(id));
        if (layout.parent < 0)
        {
            bone->setPosition(CharacterRig::worldPosition(layout.joint));
            bone->setOrientation(CharacterRig::stageFacing());
        }
        else
        {
            skeleton->getBone(static_cast<unsigned short>(layout.parent))->addChild(bone);
            bone->setPosition(CharacterRig::offsetFromParent(id));
        }
    }
    skeleton->setBindingPose();

    Ogre::Animation* animation =
        skeleton->createAnimation(animationName, FightChoreography::length);
    animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
    std::vector<Ogre::NodeAnimationTrack*> tracks;
    for (int id = 0; id < BoneCount; ++id)
        tracks.push_back(animation->createNodeTrack(
            static_cast<unsigned short>(id), skeleton->getBone(static_cast<unsigned short>(id))));

    const std::vector<float> times = keyTimes();
    const Ogre::Vector3 bindPelvis = CharacterRig::bone(Pelvis).joint;
    std::vector<Ogre::Quaternion> previous(BoneCount, Ogre::Quaternion::IDENTITY);
    for (size_t k = 0; k < times.size(); ++k)
    {
        // The loop's last key repeats the first exactly, so the loop is seamless.
        const bool last = k + 1 == times.size();
        const StagePose pose = fight.poseAt(last ? 0.0f : times[k]);
        for (int id = 0; id < BoneCount; ++id)
        {
            Ogre::TransformKeyFrame* key = tracks[id]->createNodeKeyFrame(times[k]);
            const int parent = CharacterRig::bone(id).parent;
            Ogre::Quaternion rotation =
                parent < 0 ? pose.orientation[id]
                           : pose.orientation[parent].Inverse() * pose.orientation[id];
            rotation.normalise();
            // Neighbouring keys on the same side of the quaternion sphere.
            if (rotation.Dot(previous[id]) < 0.0f)
                rotation = -rotation;
            if (last)
                rotation = tracks[id]->getNodeKeyFrame(0)->getRotation();
            previous[id] = rotation;
            key->setRotation(rotation);
            if (parent < 0)
                key->setTranslate(CharacterRig::worldDirection(pose.pelvisPosition - bindPelvis));
        }
    }
    return skeleton;
}

SkeletonSampler::SkeletonSampler(Ogre::SkeletonPtr sampled, const std::string& animationName)
    : skeleton(std::move(sampled)), animation(skeleton->getAnimation(animationName))
{
}

void SkeletonSampler::poseAt(float time)
{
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

Ogre::AxisAlignedBox boneReach(SkeletonSampler& character)
{
    Ogre::AxisAlignedBox reach;
    for (float time : CharacterSkeleton::keyTimes())
    {
        character.poseAt(time);
        for (int id = 0; id < BoneCount; ++id)
        {
            const BoneLayout& layout = CharacterRig::bone(id);
            reach.merge(character.position(id));
            reach.merge(character.position(id, layout.tip - layout.joint));
        }
    }
    return reach;
}
