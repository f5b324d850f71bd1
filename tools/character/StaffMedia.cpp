#include "tools/character/StaffMedia.h"

#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/PoseMath.h"

#include <Ogre.h>

namespace
{
using Ogre::Vector3;

Vector3 gripPoint(const SkeletonSampler& character, int hand)
{
    return character.position(hand, CharacterRig::bindAxis(hand) * FightChoreography::gripReach);
}
} // namespace

Ogre::SkeletonPtr StaffMedia::createSkeleton(SkeletonSampler& character,
                                             const FightChoreography& fight)
{
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(
        skeletonName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, true);
    Ogre::Bone* bone = skeleton->createBone(boneName, 0);
    skeleton->setBindingPose();

    Ogre::Animation* animation =
        skeleton->createAnimation(animationName, FightChoreography::length);
    animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
    Ogre::NodeAnimationTrack* track = animation->createNodeTrack(0, bone);

    const std::vector<float> times = CharacterSkeleton::keyTimes();
    Ogre::Quaternion previous = Ogre::Quaternion::IDENTITY;
    for (size_t k = 0; k < times.size(); ++k)
    {
        Ogre::TransformKeyFrame* key = track->createNodeKeyFrame(times[k]);
        if (k + 1 == times.size())
        {
            const Ogre::TransformKeyFrame* first = track->getNodeKeyFrame(0);
            key->setTranslate(first->getTranslate());
            key->setRotation(first->getRotation());
            break;
        }
        character.poseAt(times[k]);
        const Vector3 left = gripPoint(character, LeftHand);
        const Vector3 right = gripPoint(character, RightHand);
        // The axis runs through both grips, so both hands stay on the staff
        // even where an arm could not quite reach its planned grip.
        const Vector3 axis = (left - right).normalisedCopy();
        const Vector3 centre = right - axis * fight.rightGripAt(times[k]);
        // The staff's roll follows the left hand, which turns smoothly.
        const Vector3 hand = character.orientation(LeftHand) * CharacterRig::bindAxis(LeftHand);
        Ogre::Quaternion rotation =
            poseMath::alignFrames(Vector3::UNIT_Y, Vector3::UNIT_X, axis, hand);
        if (rotation.Dot(previous) < 0.0f)
            rotation = -rotation;
        previous = rotation;
        key->setTranslate(centre);
        key->setRotation(rotation);
    }
    return skeleton;
}

Ogre::MeshPtr StaffMedia::createMesh(const Ogre::AxisAlignedBox& reach)
{
    MeshBuilder builder;
    builder.beginSubMesh(MaterialLibrary::staff);
    builder.addCapsule(Vector3(0, -halfLength, 0), Vector3(0, halfLength, 0), radius, 0, 12, 2);
    return builder.build(meshName, skeletonName, &reach);
}
