#include "tools/character/FightChoreography.h"

#include "tools/character/PoseMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
using Ogre::Quaternion;
using Ogre::Vector3;
using poseMath::yawPitchRoll;

const std::array<float, 15> keyTimes = {0.0f,  0.5f, 0.95f, 1.35f, 1.7f, 2.1f, 2.5f, 2.85f,
                                        3.25f, 3.7f, 4.1f,  4.55f, 5.1f, 5.6f, 6.0f};

// Body, in the stage turned by baseYaw: pelvis joint position, then turns in
// degrees (yaw, pitch, roll) of pelvis, spine and chest relative to their
// parents, and where the head looks relative to the base.
enum Body
{
    BaseYaw,
    PelvisX,
    PelvisY,
    PelvisZ,
    PelvisYaw,
    PelvisPitch,
    PelvisRoll,
    SpineYaw,
    SpinePitch,
    ChestYaw,
    ChestPitch,
    ChestRoll,
    HeadYaw,
    HeadPitch,
    BodyChannels
};

const float bodyKeys[keyTimes.size()][BodyChannels] = {
    // base  pelvis position  pelvis turn   spine    chest turn  head
    {0, 0, 86.4, 0, -15, 0, 0, 0, 5, 8, 3, 0, 10, 5},              // guard
    {0, 0.9, 85.4, 0.9, -13, 0, 1, 0, 6, 8, 4, 0, 10, 5},          // guard, breathing
    {0, -2.8, 88.2, -3.8, -25, -3, 2, -8, -5, -15, -3, -3, 15, 0}, // overhead wind-up
    {0, 0.9, 77.9, 13.2, -5, 8, 0, 3, 10, 5, 8, 0, 5, 10},         // overhead strike, lunge
    {0, 1.9, 77, 7.5, 5, 10, -2, 8, 12, 12, 8, 2, 0, 15},          // follow-through low
    {0, -2.8, 81.7, 1.9, -25, 4, 0, -12, 4, -20, 3, 0, 10, 5},     // backhand to the right
    {0, -1.9, 83.5, -3.8, -25, 2, 0, -8, 2, -12, 0, 0, 10, 5},     // chamber the thrust
    {0, 0.9, 76, 11.3, -10, 10, 0, -5, 8, -15, 6, 0, 5, 5},        // thrust, lunge
    {0, 0, 85.4, 0, -10, 0, 0, 0, 3, 0, 0, 0, 10, 0},              // recover
    {180, 0, 89.2, 0, 0, 0, 0, 0, 0, 0, -3, 0, 0, 0},              // half way round the spin
    {360, 0, 79.8, 0, -10, 5, 0, -5, 5, -10, 5, 0, 0, 10},         // spin done, dropping
    {360, 0, 61, -1.9, 5, 20, 0, 8, 15, 12, 10, 0, 0, 15},         // low sweep, crouching
    {360, 0, 77.9, -0.9, -10, 8, 0, 0, 6, 5, 4, 0, 5, 10},         // rising
    {360, 0, 85.4, 0, -14, 0, 0, 0, 5, 8, 3, 0, 10, 5},            // guard again
    {360, 0, 86.4, 0, -15, 0, 0, 0, 5, 8, 3, 0, 10, 5},            // loop point
};

// Staff, in the stage turned by baseYaw: centre, axis angles (azimuth from
// forward towards the left, elevation), and the grips as distances from the
// centre along the axis.
enum Staff
{
    CentreX,
    CentreY,
    CentreZ,
    Azimuth,
    Elevation,
    LeftGrip,
    RightGrip,
    StaffChannels
};

const float staffKeys[keyTimes.size()][StaffChannels] = {
    {-8, 106.2, 31.2, 30, 32, 23.1, -21.4},       // guard
    {-7.1, 110, 40, 30, 40, 23.1, -21.4},         // guard, breathing
    {-7.1, 145.3, 28, 15, 150, 19.6, -23.1},      // overhead wind-up
    {-8.5, 107.1, 80.1, 20, 12, -21.9, -57.5},    // overhead strike
    {14.2, 74.3, 105.8, 25, -15, -44.2, -75.3},   // follow-through low
    {-61.5, 110.7, 97.3, -50, 8, -44.2, -75.3},   // backhand to the right
    {-28, 100.8, 38, 20, 4, 0, -40},              // chamber the thrust
    {-12.5, 106.2, 56.1, 22, 15, 4.5, -35.6},     // thrust
    {-45, 117.8, 25, 200, 70, 22.2, -22.2},       // recover, staff upright
    {0, 165, 35, 90, 0, 22.2, -22.2},             // spin, staff overhead
    {-32.9, 79.6, 100.4, -25, -15, -44.2, -75.3}, // spin done
    {41.4, 44.8, 84.5, 50, -20, -44.2, -75.3},    // low sweep
    {-5.3, 97.3, 34.4, 30, 20, 22.2, -22.2},      // rising
    {-8, 106.2, 31.2, 30, 32, 23.1, -21.4},       // guard again
    {-8, 106.2, 31.2, 30, 32, 23.1, -21.4},       // loop point
};

// Feet, in the stage turned by baseYaw: ankle position on the ground (x, z)
// and the foot's turn, left then right.
enum Feet
{
    LeftFootX,
    LeftFootZ,
    LeftFootYaw,
    RightFootX,
    RightFootZ,
    RightFootYaw,
    FeetChannels
};

const float feetKeys[keyTimes.size()][FeetChannels] = {
    {12, 14, 10, -12, -16, 40}, // guard
    {12, 14, 10, -12, -16, 40}, // guard, breathing
    {12, 14, 10, -12, -16, 40}, // overhead wind-up
    {14, 32, 5, -12, -16, 40},  // step into the strike
    {14, 32, 5, -12, -16, 40},  // follow-through low
    {12, 14, 10, -12, -16, 40}, // step back for the backhand
    {12, 14, 10, -12, -16, 40}, // chamber the thrust
    {14, 34, 5, -12, -18, 40},  // lunge into the thrust
    {12, 14, 10, -12, -16, 40}, // recover
    {12, 10, 10, -12, -12, 30}, // pivot, feet closer
    {16, 14, 10, -16, -14, 35}, // spin done
    {20, 14, 20, -20, -14, 40}, // wide crouch for the sweep
    {14, 14, 10, -14, -16, 40}, // rising
    {12, 14, 10, -12, -16, 40}, // guard again
    {12, 14, 10, -12, -16, 40}, // loop point
};

const int channelCount = BodyChannels + StaffChannels + FeetChannels;

// Length of a limb segment: from its joint to the next bone's.
float segmentLength(int bone)
{
    return CharacterRig::offsetFromParent(bone + 1).length();
}

std::vector<float> column(const float* table, int stride, int index)
{
    std::vector<float> values;
    for (size_t k = 0; k < keyTimes.size(); ++k)
        values.push_back(table[k * stride + index]);
    return values;
}
} // namespace

struct FightChoreography::Channels
{
    float value[channelCount];
    float body(int c) const { return value[c]; }
    float staff(int c) const { return value[BodyChannels + c]; }
    float feet(int c) const { return value[BodyChannels + StaffChannels + c]; }
};

FightChoreography::FightChoreography()
{
    const std::vector<float> times(keyTimes.begin(), keyTimes.end());
    for (int c = 0; c < BodyChannels; ++c)
    {
        // The base turns once round per loop, in the spin.
        const float wrap = c == BaseYaw ? 360.0f : 0.0f;
        tracks.emplace_back(times, column(&bodyKeys[0][0], BodyChannels, c),
                            KeyTrack::Shape::Spline, wrap);
    }
    for (int c = 0; c < StaffChannels; ++c)
        tracks.emplace_back(times, column(&staffKeys[0][0], StaffChannels, c),
                            KeyTrack::Shape::Spline);
    // Planted feet must not drift, so feet ease from key to key.
    for (int c = 0; c < FeetChannels; ++c)
        tracks.emplace_back(times, column(&feetKeys[0][0], FeetChannels, c), KeyTrack::Shape::Ease);
}

FightChoreography::Channels FightChoreography::sample(float time) const
{
    Channels channels;
    for (int c = 0; c < channelCount; ++c)
        channels.value[c] = tracks[c].valueAt(time);
    return channels;
}

float FightChoreography::leftGripAt(float time) const
{
    return tracks[BodyChannels + LeftGrip].valueAt(time);
}

float FightChoreography::rightGripAt(float time) const
{
    return tracks[BodyChannels + RightGrip].valueAt(time);
}

// A stepping foot leaves the ground between two different keys.
Vector3 FightChoreography::footLift(float time, const KeyTrack& x, const KeyTrack& z) const
{
    int key = 0;
    const float fraction = x.easedFraction(time, &key);
    const float dx = x.keyValue(key + 1) - x.keyValue(key);
    const float dz = z.keyValue(key + 1) - z.keyValue(key);
    const float height = std::min(6.0f, 0.35f * std::sqrt(dx * dx + dz * dz));
    return Vector3(0.0f, height * std::sin(fraction * Ogre::Math::PI), 0.0f);
}

void FightChoreography::solveArm(int clavicle, const Vector3& grip, const Vector3& staffAxis,
                                 StagePose& pose) const
{
    const int upperArm = clavicle + 1;
    const int forearm = clavicle + 2;
    const int hand = clavicle + 3;
    const float side = clavicle == LeftClavicle ? 1.0f : -1.0f;
    const Quaternion& chest = pose.orientation[Chest];

    // The shoulder rises with the hands.
    JointPositions joints = CharacterRig::jointPositions(pose);
    const float elevation = std::clamp((grip.y - joints[upperArm].y) * 0.4f, -6.0f, 20.0f);
    pose.orientation[clavicle] =
        chest * Quaternion(Ogre::Radian(Ogre::Degree(side * elevation)), Vector3::UNIT_Z);
    joints = CharacterRig::jointPositions(pose);

    const Vector3 shoulder = joints[upperArm];
    const Vector3 handAxis = poseMath::perpendicularPart(grip - shoulder, staffAxis);
    const Vector3 wrist = grip - handAxis * gripReach;
    // Elbows point down, out and back.
    const Vector3 pole = chest * Vector3(side * 0.6f, -0.6f, -0.5f);
    const poseMath::LimbSolution arm =
        poseMath::solveLimb(shoulder, wrist, segmentLength(upperArm), segmentLength(forearm), pole);
    if (!arm.reached)
        ++unreached;
    const Vector3& elbow = arm.middle;

    // In the bind pose the elbow points backwards (-z).
    const Vector3 upperAxis = (elbow - shoulder).normalisedCopy();
    const Quaternion upper = poseMath::alignFrames(CharacterRig::bindAxis(upperArm),
                                                   Vector3::NEGATIVE_UNIT_Z, upperAxis, pole);
    const Vector3 foreAxis = (arm.end - elbow).normalisedCopy();
    const Quaternion fore =
        (upper * CharacterRig::bindAxis(forearm)).getRotationTo(foreAxis) * upper;
    const Quaternion hold = (fore * CharacterRig::bindAxis(hand)).getRotationTo(handAxis) * fore;
    pose.orientation[upperArm] = upper;
    pose.orientation[forearm] = fore;
    pose.orientation[hand] = hold;
}

void FightChoreography::solveLeg(int thigh, const Vector3& ankle, const Quaternion& foot,
                                 StagePose& pose) const
{
    const int shin = thigh + 1;
    const int footBone = thigh + 2;
    const float side = thigh == LeftThigh ? 1.0f : -1.0f;
    const JointPositions joints = CharacterRig::jointPositions(pose);
    const Vector3 hip = joints[thigh];
    // Knees point over the toes, a little outwards.
    const Vector3 pole = foot * Vector3(side * 0.15f, 0.0f, 1.0f);
    const poseMath::LimbSolution leg =
        poseMath::solveLimb(hip, ankle, segmentLength(thigh), segmentLength(shin), pole);
    if (!leg.reached)
        ++unreached;
    const Vector3& knee = leg.middle;

    const Quaternion upper = poseMath::alignFrames(CharacterRig::bindAxis(thigh), Vector3::UNIT_Z,
                                                   (knee - hip).normalisedCopy(), pole);
    const Quaternion lower =
        (upper * CharacterRig::bindAxis(shin)).getRotationTo((leg.end - knee).normalisedCopy()) *
        upper;
    pose.orientation[thigh] = upper;
    pose.orientation[shin] = lower;
    pose.orientation[footBone] = foot;
}

StagePose FightChoreography::poseAt(float time) const
{
    const Channels c = sample(time);
    const Quaternion base = yawPitchRoll(c.body(BaseYaw), 0.0f, 0.0f);
    StagePose pose = CharacterRig::bindPose();

    pose.pelvisPosition = base * Vector3(c.body(PelvisX), c.body(PelvisY), c.body(PelvisZ));
    pose.orientation[Pelvis] =
        base * yawPitchRoll(c.body(PelvisYaw), c.body(PelvisPitch), c.body(PelvisRoll));
    pose.orientation[Spine] =
        pose.orientation[Pelvis] * yawPitchRoll(c.body(SpineYaw), c.body(SpinePitch), 0.0f);
    pose.orientation[Chest] = pose.orientation[Spine] *
                              yawPitchRoll(c.body(ChestYaw), c.body(ChestPitch), c.body(ChestRoll));

    // The neck takes half of the turn from the chest to where the head looks.
    const Quaternion look = base * yawPitchRoll(c.body(HeadYaw), c.body(HeadPitch), 0.0f);
    const Quaternion fromChest = pose.orientation[Chest].Inverse() * look;
    pose.orientation[Neck] =
        pose.orientation[Chest] * Quaternion::Slerp(0.5f, Quaternion::IDENTITY, fromChest, true);
    pose.orientation[Head] = look;

    const Vector3 staffAxis =
        base * poseMath::directionFromAngles(c.staff(Azimuth), c.staff(Elevation));
    const Vector3 staffCentre =
        base * Vector3(c.staff(CentreX), c.staff(CentreY), c.staff(CentreZ));
    solveArm(LeftClavicle, staffCentre + staffAxis * c.staff(LeftGrip), staffAxis, pose);
    solveArm(RightClavicle, staffCentre + staffAxis * c.staff(RightGrip), staffAxis, pose);

    const int feetTrack = BodyChannels + StaffChannels;
    const float ankleHeight = CharacterRig::bone(LeftFoot).joint.y;
    const Vector3 leftAnkle =
        base * Vector3(c.feet(LeftFootX), ankleHeight, c.feet(LeftFootZ)) +
        footLift(time, tracks[feetTrack + LeftFootX], tracks[feetTrack + LeftFootZ]);
    const Vector3 rightAnkle =
        base * Vector3(c.feet(RightFootX), ankleHeight, c.feet(RightFootZ)) +
        footLift(time, tracks[feetTrack + RightFootX], tracks[feetTrack + RightFootZ]);
    solveLeg(LeftThigh, leftAnkle, base * yawPitchRoll(c.feet(LeftFootYaw), 0.0f, 0.0f), pose);
    solveLeg(RightThigh, rightAnkle, base * yawPitchRoll(-c.feet(RightFootYaw), 0.0f, 0.0f), pose);
    // Parents precede their end bones in the rig.
    for (int id = 0; id < BoneCount; ++id)
        if (CharacterRig::isEndBone(id))
            pose.orientation[id] = pose.orientation[CharacterRig::bone(id).parent];
    return pose;
}
