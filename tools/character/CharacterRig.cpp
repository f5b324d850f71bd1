#include "tools/character/CharacterRig.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
using Ogre::Vector3;

// Joints of the body in tools/character/HumanBodyImport's file, measured once
// from its mesh (stage frame, cm; left side, the right mirrors it): limbs by
// the centres of cross-sections cut across them, a joint where the centre
// line bends or the section is narrowest (elbow, wrist, knee, ankle), the
// shoulder on the upper arm's centre line under the deltoid's top, the hip on
// the thigh's centre line extended to the height of the crotch's top; trunk
// joints on the mid-plane, nearer the back than the front as the spine is.
// The A-pose: arms 39 degrees out from the body, forearms turned forward,
// legs slightly apart.
const Vector3 leftShoulder(16.5f, 132.0f, 0.5f);
const Vector3 leftElbow(32.0f, 114.0f, 2.0f);
const Vector3 leftWrist(44.5f, 102.5f, 17.0f);
const Vector3 leftKnuckles(48.4f, 95.0f, 23.0f);
const Vector3 leftFingertips(51.5f, 89.0f, 28.0f);
const Vector3 leftClavicleJoint(2.5f, 137.0f, 3.0f);
const Vector3 leftHip(8.9f, 87.0f, 2.5f);
const Vector3 leftKnee(15.0f, 45.0f, 2.0f);
const Vector3 leftAnkle(18.3f, 8.5f, 1.5f);
const Vector3 leftBallOfFoot(19.5f, 1.5f, 13.0f);
const Vector3 leftToeTips(19.8f, 1.0f, 20.5f);
const Vector3 pelvisJoint(0.0f, 92.0f, 1.0f);
const Vector3 waist(0.0f, 104.0f, 0.5f);
const Vector3 chestJoint(0.0f, 120.0f, -0.5f);
const Vector3 neckJoint(0.0f, 141.0f, 1.0f);
const Vector3 skullBase(0.0f, 150.0f, 2.0f);
// Near the crown, so that the head's bone runs through the middle of the head.
const Vector3 crown(0.0f, 164.0f, 7.0f);
const Vector3 headTop(0.0f, 166.0f, 7.5f);

Vector3 mirrored(const Vector3& v)
{
    return Vector3(-v.x, v.y, v.z);
}

std::array<BoneLayout, BoneCount> buildLayout()
{
    std::array<BoneLayout, BoneCount> bones{};
    bones[Pelvis] = {"pelvis", -1, pelvisJoint, waist};
    bones[Spine] = {"spine", Pelvis, waist, chestJoint};
    bones[Chest] = {"chest", Spine, chestJoint, neckJoint};
    bones[Neck] = {"neck", Chest, neckJoint, skullBase};
    bones[Head] = {"head", Neck, skullBase, crown};
    bones[HeadEnd] = {"headEnd", Head, crown, headTop};
    const struct
    {
        int first;
        const char* names[5];
        float side;
    } arms[] = {{LeftClavicle,
                 {"leftClavicle", "leftUpperArm", "leftForearm", "leftHand", "leftFingers"},
                 1.0f},
                {RightClavicle,
                 {"rightClavicle", "rightUpperArm", "rightForearm", "rightHand", "rightFingers"},
                 -1.0f}};
    for (const auto& arm : arms)
    {
        const Vector3 points[6] = {leftClavicleJoint, leftShoulder, leftElbow,
                                   leftWrist,         leftKnuckles, leftFingertips};
        for (int k = 0; k < 5; ++k)
        {
            const Vector3 joint = arm.side > 0 ? points[k] : mirrored(points[k]);
            const Vector3 tip = arm.side > 0 ? points[k + 1] : mirrored(points[k + 1]);
            bones[arm.first + k] = {arm.names[k], k == 0 ? Chest : arm.first + k - 1, joint, tip};
        }
    }
    const struct
    {
        int first;
        const char* names[4];
        float side;
    } legs[] = {{LeftThigh, {"leftThigh", "leftShin", "leftFoot", "leftToes"}, 1.0f},
                {RightThigh, {"rightThigh", "rightShin", "rightFoot", "rightToes"}, -1.0f}};
    for (const auto& leg : legs)
    {
        const Vector3 points[5] = {leftHip, leftKnee, leftAnkle, leftBallOfFoot, leftToeTips};
        for (int k = 0; k < 4; ++k)
        {
            const Vector3 joint = leg.side > 0 ? points[k] : mirrored(points[k]);
            const Vector3 tip = leg.side > 0 ? points[k + 1] : mirrored(points[k + 1]);
            bones[leg.first + k] = {leg.names[k], k == 0 ? Pelvis : leg.first + k - 1, joint, tip};
        }
    }
    return bones;
}

const std::array<BoneLayout, BoneCount> layout = buildLayout();

// The viewer's camera rig looks at the character from its front left, from
// (170, 140, 340) along (-0.678, -0.145, -0.721) with a 45 degree vertical
// field of view. This placement puts the standing body (166 units tall)
// about 250 units down that line, where it fills about 80 % of the view's
// height, feet in the lower tenth; the staff's tips swing past the edges at
// the ends of the strikes. Facing +z, 40 degrees away from the camera, shows
// the staff's swings in three-quarter view rather than end-on.
const Vector3 stageOrigin(5.5f, 21.0f, 155.0f);
const Ogre::Quaternion facing(Ogre::Radian(Ogre::Degree(0.0f)), Vector3::UNIT_Y);
} // namespace

const BoneLayout& CharacterRig::bone(int id)
{
    return layout.at(static_cast<size_t>(id));
}

int CharacterRig::boneByName(const char* name)
{
    for (int id = 0; id < BoneCount; ++id)
    {
        if (std::strcmp(layout[id].name, name) == 0)
            return id;
    }
    throw std::invalid_argument(std::string("no bone named ") + name);
}

Ogre::Vector3 CharacterRig::offsetFromParent(int id)
{
    const BoneLayout& b = bone(id);
    return b.parent < 0 ? b.joint : b.joint - layout[b.parent].joint;
}

Ogre::Vector3 CharacterRig::bindAxis(int id)
{
    const BoneLayout& b = bone(id);
    return (b.tip - b.joint).normalisedCopy();
}

bool CharacterRig::isEndBone(int id)
{
    return id == HeadEnd || id == LeftFingers || id == RightFingers || id == LeftToes ||
           id == RightToes;
}

StagePose CharacterRig::bindPose()
{
    StagePose pose;
    pose.orientation.fill(Ogre::Quaternion::IDENTITY);
    pose.pelvisPosition = layout[Pelvis].joint;
    return pose;
}

JointPositions CharacterRig::jointPositions(const StagePose& pose)
{
    JointPositions joints;
    for (int id = 0; id < BoneCount; ++id)
    {
        const int parent = layout[id].parent;
        // Parents precede their children in the layout table.
        joints[id] = parent < 0 ? pose.pelvisPosition
                                : joints[parent] + pose.orientation[parent] * offsetFromParent(id);
    }
    return joints;
}

Ogre::Vector3 CharacterRig::worldPosition(const Ogre::Vector3& stagePoint)
{
    return facing * stagePoint + stageOrigin;
}

Ogre::Vector3 CharacterRig::worldDirection(const Ogre::Vector3& stageDirection)
{
    return facing * stageDirection;
}

Ogre::Quaternion CharacterRig::worldOrientation(const Ogre::Quaternion& stageOrientation)
{
    return facing * stageOrientation;
}

const Ogre::Quaternion& CharacterRig::stageFacing()
{
    return facing;
}
