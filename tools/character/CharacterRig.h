#pragma once

// The demo character's skeleton: bone names, hierarchy and bind pose, fitted
// to the human body the skin is made of (see HumanBodyImport), in its A-pose.
//
// Everything is authored in a "stage" frame: centimetres, feet on y = 0,
// facing +z, the character's left hand on +x, which is the body file's own
// frame scaled from metres. One fixed placement (a turn
// about y and a translation) takes the stage into the world, where the viewer
// expects the character. In the bind pose every bone has the stage axes as
// its local axes, so an offset in bone space equals the offset in the stage.

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <array>

enum BoneId : int
{
    Pelvis,
    Spine,
    Chest,
    Neck,
    Head,
    // End bones carry no motion of their own: they follow their parent and
    // give the skin binding the extent of the head, the fingers and the toes.
    HeadEnd,
    LeftClavicle,
    LeftUpperArm,
    LeftForearm,
    LeftHand,
    LeftFingers,
    RightClavicle,
    RightUpperArm,
    RightForearm,
    RightHand,
    RightFingers,
    LeftThigh,
    LeftShin,
    LeftFoot,
    LeftToes,
    RightThigh,
    RightShin,
    RightFoot,
    RightToes,
    BoneCount
};

struct BoneLayout
{
    const char* name;
    int parent; // -1 for the root
    // Bind position of the bone's joint and of the far end of its proxy solid.
    Ogre::Vector3 joint;
    Ogre::Vector3 tip;
};

// A pose in the stage frame: every bone's orientation and the root position.
struct StagePose
{
    std::array<Ogre::Quaternion, BoneCount> orientation;
    Ogre::Vector3 pelvisPosition;
};

using JointPositions = std::array<Ogre::Vector3, BoneCount>;

class CharacterRig
{
public:
    static const BoneLayout& bone(int id);
    static int boneByName(const char* name);
    // Bind offset of a bone's joint from its parent's joint.
    static Ogre::Vector3 offsetFromParent(int id);
    // Bind direction from a bone's joint towards its tip.
    static Ogre::Vector3 bindAxis(int id);

    // Bones that only follow their parent (HeadEnd, fingers, toes).
    static bool isEndBone(int id);

    static StagePose bindPose();
    static JointPositions jointPositions(const StagePose& pose);

    // Placement of the stage in the world.
    static Ogre::Vector3 worldPosition(const Ogre::Vector3& stagePoint);
    static Ogre::Vector3 worldDirection(const Ogre::Vector3& stageDirection);
    static Ogre::Quaternion worldOrientation(const Ogre::Quaternion& stageOrientation);
    static const Ogre::Quaternion& stageFacing();
};
