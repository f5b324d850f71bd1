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

const std::array<float, 16> keyTimes = {0.0f,  0.5f, 0.95f, 1.35f, 1.7f,  2.1f, 2.5f, 2.85f,
                                        3.25f, 3.7f, 3.9f,  4.1f,  4.55f, 5.1f, 5.6f, 6.0f};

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
    {280, 0, 86, 0, -5, 2, 0, -3, 2, -6, 0, 0, 0, 5},              // spinning on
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
    {-7.9, 102.7, 30, 30.7, 35, 23.7, -23.8},       // guard
    {-11, 109.7, 34.9, 32.8, 35.8, 20.4, -22.3},    // guard, breathing
    {-21.3, 147.7, 12.1, 29.1, 149.9, 17.9, -12.9}, // overhead wind-up
    {-14.8, 98.5, 60.4, 14.6, 7.3, -22.6, -60.5},   // overhead strike
    {10.8, 73.1, 79.5, 25.9, -7.1, -52, -72},       // follow-through low
    {-56.9, 98.9, 82.9, -26, 5.8, -52, -72},        // backhand to the right
    {-7.5, 94, 30.2, 28.3, 9.9, -10.7, -36.5},      // chamber the thrust
    {-24.6, 87.1, 49.6, 32.3, -1.5, 5.5, -18},      // thrust
    {-20, 129.5, 35.3, 42.5, 137.4, 13.1, -9.6},    // recover, staff upright
    {4, 156.6, 21.3, 133.1, 8.1, 8.4, -21.3},       // spin, staff overhead
    {-11.5, 103.1, 38.1, 44.7, -4.4, -25.8, -45.8}, // staff comes down in front
    {-7, 77.6, 89.6, 7, -7, -52.5, -72.2},          // spin done
    {39.5, 40.8, 84.8, 34.9, -17.7, -52.4, -72.2},  // low sweep
    {-26.7, 101.9, 8.2, 19.2, 13.8, 10, -25.3},     // rising
    {-7.9, 102.7, 30, 30.7, 35, 23.7, -23.8},       // guard again
    {-7.9, 102.7, 30, 30.7, 35, 23.7, -23.8},       // loop point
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
    {12, 10, 10, -12, -12, 30}, // spinning on the pivot
    {16, 14, 10, -16, -14, 35}, // spin done
    {20, 14, 20, -20, -14, 40}, // wide crouch for the sweep
    {14, 14, 10, -14, -16, 40}, // rising
    {12, 14, 10, -12, -16, 40}, // guard again
    {12, 14, 10, -12, -16, 40}, // loop point
};

const int channelCount = BodyChannels + StaffChannels + FeetChannels;

// How far (units) the hand's side leans towards its elbow's side.
constexpr float elbowLean = 15.0f;

// Share of an arm's length it reaches without help from the shoulder, and
// how far (degrees) the clavicle swings the shoulder towards a longer reach.
constexpr float comfortableReach = 0.9f;
constexpr float maxShoulderSwing = 25.0f;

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

    // Elbows point down, out and back, and more outwards as the hand rises
    // above the shoulder: one direction for all reaches would lie along the
    // arm for some of them (a raised hand, reaching inwards), where the
    // elbow's side is undecided and whips round.
    const Vector3 reach = chest.Inverse() * (grip - joints[upperArm]).normalisedCopy();
    const float raised = std::clamp((reach.y + 0.2f) / 0.8f, 0.0f, 1.0f);
    Vector3 outwards =
        Vector3(0.6f, -0.6f, -0.5f) * (1.0f - raised) + Vector3(0.9f, -0.2f, -0.4f) * raised;
    outwards.x *= side;
    const Vector3 pole = chest * outwards.normalisedCopy();
    // The hand reaches the staff from the shoulder's side, and from the
    // elbow's: where the staff runs along the arm, towards the shoulder, the
    // shoulder alone would leave the hand's side undecided and flip it.
    auto handAxisFor = [&](const Vector3& shoulder)
    { return poseMath::perpendicularPart(grip - shoulder - pole * elbowLean, staffAxis); };
    auto wristFor = [&](const Vector3& shoulder)
    { return grip - handAxisFor(shoulder) * gripReach; };

    // A long reach swings the shoulder towards the hand, as far as the
    // clavicle gives (the arc's length is the reach beyond a comfortable
    // one), so the arm itself need not lock straight.
    const float armLength = segmentLength(upperArm) + segmentLength(forearm);
    const Vector3 clavicleJoint = joints[clavicle];
    const Vector3 towardsShoulder = joints[upperArm] - clavicleJoint;
    const float beyond =
        (wristFor(joints[upperArm]) - joints[upperArm]).length() - comfortableReach * armLength;
    if (beyond > 0.0f)
    {
        const Vector3 towardsWrist = wristFor(joints[upperArm]) - clavicleJoint;
        const float apart = Ogre::Math::ACos(towardsShoulder.normalisedCopy().dotProduct(
                                                 towardsWrist.normalisedCopy()))
                                .valueRadians();
        const float swing = std::min({beyond / towardsShoulder.length(), apart,
                                      Ogre::Degree(maxShoulderSwing).valueRadians()});
        if (apart > 1e-4f)
        {
            const Quaternion toward = towardsShoulder.getRotationTo(towardsWrist);
            pose.orientation[clavicle] =
                Quaternion::Slerp(swing / apart, Quaternion::IDENTITY, toward, true) *
                pose.orientation[clavicle];
            joints = CharacterRig::jointPositions(pose);
        }
    }

    const Vector3 shoulder = joints[upperArm];
    const Vector3 handAxis = handAxisFor(shoulder);
    const Vector3 wrist = grip - handAxis * gripReach;
    const poseMath::LimbSolution arm =
        poseMath::solveLimb(shoulder, wrist, segmentLength(upperArm), segmentLength(forearm), pole);
    if (!arm.reached)
        ++unreached;
    const Vector3& elbow = arm.middle;

    // In the bind pose the elbow points backwards (-z). It points where the
    // solver bent it, off the shoulder-wrist line; the pole itself would flip
    // the upper arm about its axis when the upper arm swings past the pole.
    const Vector3 upperAxis = (elbow - shoulder).normalisedCopy();
    const Vector3 elbowSide =
        poseMath::perpendicularPart(pole, (arm.end - shoulder).normalisedCopy());
    const Quaternion upper = poseMath::alignFrames(CharacterRig::bindAxis(upperArm),
                                                   Vector3::NEGATIVE_UNIT_Z, upperAxis, elbowSide);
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

    const Vector3 kneeSide = poseMath::perpendicularPart(pole, (leg.end - hip).normalisedCopy());
    const Quaternion upper = poseMath::alignFrames(CharacterRig::bindAxis(thigh), Vector3::UNIT_Z,
                                                   (knee - hip).normalisedCopy(), kneeSide);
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
