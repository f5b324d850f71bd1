#include "tools/character/CharacterRig.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
using Ogre::Vector3;

// Arms hang 35 degrees out from the body (an A pose), so that the skin can
// wrap arms and torso separately; legs are straight and vertical.
const float armSpread = 0.6109f; // 35 degrees
const Vector3 leftArmAxis(std::sin(armSpread), -std::cos(armSpread), 0.0f);
const Vector3 rightArmAxis(-std::sin(armSpread), -std::cos(armSpread), 0.0f);
const float upperArmLength = 28.0f;
const float forearmLength = 25.0f;
const float handLength = 17.0f;

const Vector3 leftShoulder(17.0f, 141.0f, -2.0f);
const Vector3 rightShoulder(-17.0f, 141.0f, -2.0f);
const Vector3 leftElbow = leftShoulder + leftArmAxis * upperArmLength;
const Vector3 rightElbow = rightShoulder + rightArmAxis * upperArmLength;
const Vector3 leftWrist = leftElbow + leftArmAxis * forearmLength;
const Vector3 rightWrist = rightElbow + rightArmAxis * forearmLength;

const std::array<BoneLayout, BoneCount> layout = {{
    {"pelvis", -1, Vector3(0, 95, 0), Vector3(0, 104, -1)},
    {"spine", Pelvis, Vector3(0, 104, -1), Vector3(0, 122, -1)},
    {"chest", Spine, Vector3(0, 122, -1), Vector3(0, 144, -2)},
    {"neck", Chest, Vector3(0, 144, -2), Vector3(0, 152, -1)},
    {"head", Neck, Vector3(0, 152, -1), Vector3(0, 165, 0)},
    {"leftClavicle", Chest, Vector3(3, 140, 1), leftShoulder},
    {"leftUpperArm", LeftClavicle, leftShoulder, leftElbow},
    {"leftForearm", LeftUpperArm, leftElbow, leftWrist},
    {"leftHand", LeftForearm, leftWrist, leftWrist + leftArmAxis* handLength},
    {"rightClavicle", Chest, Vector3(-3, 140, 1), rightShoulder},
    {"rightUpperArm", RightClavicle, rightShoulder, rightElbow},
    {"rightForearm", RightUpperArm, rightElbow, rightWrist},
    {"rightHand", RightForearm, rightWrist, rightWrist + rightArmAxis* handLength},
    {"leftThigh", Pelvis, Vector3(9, 93, 0), Vector3(9, 51, 0)},
    {"leftShin", LeftThigh, Vector3(9, 51, 0), Vector3(9, 9, 0)},
    {"leftFoot", LeftShin, Vector3(9, 9, 0), Vector3(9, 1.5f, 15)},
    {"rightThigh", Pelvis, Vector3(-9, 93, 0), Vector3(-9, 51, 0)},
    {"rightShin", RightThigh, Vector3(-9, 51, 0), Vector3(-9, 9, 0)},
    {"rightFoot", RightShin, Vector3(-9, 9, 0), Vector3(-9, 1.5f, 15)},
}};

// The viewer's camera rig looks at the character from its front left, from
// (170, 140, 340) along (-0.678, -0.145, -0.721) with a 45 degree field of
// view. This placement (chest near (-32, 135, 112)) centres the body's whole
// fight in that view, where it fills 72 % of the height; the staff's tips
// swing past the edges at the ends of the strikes and the sweep. Facing +z,
// 40 degrees away from the camera, shows the staff's swings in three-quarter
// view rather than end-on.
const Vector3 stageOrigin(-32.0f, 13.0f, 113.0f);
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
