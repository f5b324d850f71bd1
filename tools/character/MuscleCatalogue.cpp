#include "tools/character/MuscleCatalogue.h"

#include <algorithm>

namespace
{
using Ogre::Vector3;

struct Spring
{
    float stiffness;
    float damping;
    float mass;
};
// Heavier, softer springs for the big muscles: they sway slower and longer.
// Stiff and damped enough that a limb swung through the fight drags no belly
// out of the skin (softer ones let a forearm's belly trail 13 units behind
// it), while the point still visibly lags, overshoots once and settles.
const Spring springs[] = {{1400.0f, 0.2f, 1.0f}, {1200.0f, 0.17f, 1.2f}, {1100.0f, 0.14f, 1.8f}};

constexpr MuscleEntry::Size S = MuscleEntry::Small;
constexpr MuscleEntry::Size M = MuscleEntry::Medium;
constexpr MuscleEntry::Size L = MuscleEntry::Large;

// Fitted to the demo body at its bind pose so that every muscle lies inside
// the skin; the superficial ones (deltoid, pectoral, biceps, ...) close
// under it. Shoulder muscles start on the clavicle, whose `lateral` points up.
// clang-format off
const std::vector<MuscleEntry> catalogue = {
    // name, origin {bone, along, lateral, front}, insertion, thickness, width, bow, bulge factor, size
    {"Deltoid", {LeftClavicle, 0.78f, 0.06f, 0.0f}, {LeftUpperArm, 0.45f, 0.09f, 0.02f}, 0.12f, 0.17f, 0.05f, 0.5f, M},
    {"Biceps", {LeftUpperArm, 0.18f, -0.02f, 0.055f}, {LeftForearm, 0.1f, 0.0f, 0.045f}, 0.09f, 0.09f, 0.03f, 1.0f, S},
    {"Triceps", {LeftUpperArm, 0.12f, 0.0f, -0.065f}, {LeftForearm, -0.04f, 0.0f, -0.075f}, 0.085f, 0.11f, 0.03f, 0.8f, S},
    {"ForearmFlexor", {LeftForearm, 0.05f, -0.05f, 0.0f}, {LeftHand, 0.15f, -0.05f, 0.1f}, 0.055f, 0.06f, 0.02f, 0.7f, S},
    {"ForearmExtensor", {LeftForearm, 0.05f, 0.065f, 0.0f}, {LeftHand, 0.15f, 0.05f, -0.05f}, 0.07f, 0.09f, 0.03f, 0.7f, S},
    {"Pectoral", {Chest, 0.38f, 0.08f, 0.17f}, {LeftUpperArm, 0.15f, -0.02f, 0.06f}, 0.09f, 0.2f, 0.03f, 0.4f, M},
    {"Latissimus", {Spine, 0.45f, 0.14f, -0.05f}, {LeftUpperArm, 0.1f, -0.08f, -0.05f}, 0.06f, 0.08f, 0.02f, 0.6f, M},
    {"Trapezius", {Neck, 0.45f, 0.0f, -0.02f}, {LeftClavicle, 0.85f, 0.03f, -0.1f}, 0.05f, 0.1f, 0.015f, 0.6f, M},
    {"Abdominal", {Pelvis, 0.1f, 0.07f, 0.18f}, {Chest, 0.3f, 0.1f, 0.18f}, 0.04f, 0.09f, 0.02f, 0.5f, M},
    {"Oblique", {Pelvis, 0.4f, 0.2f, 0.04f}, {Chest, 0.2f, 0.2f, 0.1f}, 0.05f, 0.1f, 0.02f, 0.5f, M},
    {"Sternocleidomastoid", {Chest, 0.95f, 0.03f, 0.1f}, {Head, 0.2f, 0.1f, -0.02f}, 0.06f, 0.08f, 0.02f, 0.6f, S},
    {"Gluteus", {Pelvis, 0.5f, 0.1f, -0.08f}, {LeftThigh, 0.2f, 0.07f, -0.07f}, 0.15f, 0.2f, 0.05f, 0.7f, L},
    {"Adductor", {Pelvis, -0.35f, 0.05f, 0.06f}, {LeftThigh, 0.55f, -0.07f, 0.0f}, 0.08f, 0.11f, 0.03f, 0.7f, L},
    {"Quadriceps", {LeftThigh, 0.15f, 0.0f, 0.07f}, {LeftShin, -0.02f, 0.0f, 0.11f}, 0.1f, 0.11f, 0.04f, 0.8f, L},
    {"Hamstrings", {LeftThigh, 0.1f, 0.0f, -0.04f}, {LeftShin, 0.08f, 0.0f, -0.04f}, 0.06f, 0.09f, 0.02f, 0.8f, L},
    {"Calf", {LeftThigh, 0.95f, 0.0f, -0.05f}, {LeftFoot, -0.3f, 0.0f, 0.18f}, 0.065f, 0.07f, 0.02f, 0.9f, M},
    {"TibialisAnterior", {LeftShin, 0.12f, 0.04f, 0.045f}, {LeftFoot, 0.15f, -0.07f, -0.03f}, 0.04f, 0.05f, 0.01f, 0.6f, S},
};
// clang-format on

bool isTrunkBone(int bone)
{
    return bone == Pelvis || bone == Spine || bone == Chest || bone == Neck || bone == Head ||
           bone == HeadEnd;
}

// A bone's axes in the bind pose: along it, across it away from the
// mid-plane on `side` (+1 left, -1 right), and towards the body's front.
struct BoneFrame
{
    Vector3 joint;
    Vector3 axis;
    Vector3 lateral;
    Vector3 front;
    float length;
    float scale; // unit of the lateral and front offsets

    Vector3 at(const BoneAnchor& anchor) const
    {
        return joint + axis * (anchor.along * length) +
               (lateral * anchor.lateral + front * anchor.front) * scale;
    }
};

BoneFrame frameOf(const BonePlacement& bones, int bone, float side)
{
    BoneFrame frame;
    frame.joint = bones.joint[bone];
    const Vector3 along = bones.tip[bone] - frame.joint;
    frame.length = along.length();
    frame.axis = along / frame.length;
    // A bone pointing forward (a foot) takes "up" as its front.
    Vector3 front = Vector3::UNIT_Z - frame.axis * frame.axis.z;
    if (front.length() < 0.3f)
        front = Vector3::UNIT_Y - frame.axis * frame.axis.y;
    frame.front = front.normalisedCopy();
    frame.lateral = frame.axis.crossProduct(frame.front);
    if (frame.lateral.x * side < 0.0f)
        frame.lateral = -frame.lateral;
    frame.scale =
        isTrunkBone(bone) ? bones.joint[Neck].distance(bones.joint[Pelvis]) : frame.length;
    return frame;
}

Vector3 nearestOnBone(const BonePlacement& bones, int bone, const Vector3& point)
{
    const Vector3 along = bones.tip[bone] - bones.joint[bone];
    const float t = std::clamp(
        (point - bones.joint[bone]).dotProduct(along) / along.squaredLength(), 0.0f, 1.0f);
    return bones.joint[bone] + along * t;
}

MuscleDesign placeOnSide(const MuscleEntry& entry, const BonePlacement& bones, float side)
{
    const auto sided = [side](int bone)
    { return side > 0 ? bone : MuscleCatalogue::mirrorBone(bone); };
    const int originBone = sided(entry.origin.bone);
    const int insertionBone = sided(entry.insertion.bone);
    const Vector3 origin = frameOf(bones, originBone, side).at(entry.origin);
    const Vector3 insertion = frameOf(bones, insertionBone, side).at(entry.insertion);

    // The belly bows and the muscle is thin away from the nearer of its bones.
    const Vector3 line = insertion - origin;
    const float length = line.length();
    const Vector3 middle = (origin + insertion) * 0.5f;
    const Vector3 nearOrigin = nearestOnBone(bones, originBone, middle);
    const Vector3 nearInsertion = nearestOnBone(bones, insertionBone, middle);
    Vector3 out =
        middle -
        (middle.distance(nearOrigin) < middle.distance(nearInsertion) ? nearOrigin : nearInsertion);
    out -= line * (out.dotProduct(line) / line.squaredLength());
    if (out.length() < 1e-3f * length)
        out = frameOf(bones, originBone, side).front;
    out.normalise();

    const Spring& spring = springs[entry.size];
    return {std::string(side > 0 ? "left" : "right") + entry.name,
            originBone,
            insertionBone,
            origin,
            insertion,
            out * (entry.bow * length),
            out,
            entry.thickness * length,
            entry.width * length,
            entry.bulgeFactor,
            2.5f,
            spring.stiffness,
            spring.damping,
            spring.mass};
}
} // namespace

BonePlacement BonePlacement::ofCharacterRig()
{
    BonePlacement bones;
    for (int id = 0; id < BoneCount; ++id)
    {
        bones.joint[id] = CharacterRig::bone(id).joint;
        bones.tip[id] = CharacterRig::bone(id).tip;
    }
    return bones;
}

const std::vector<MuscleEntry>& MuscleCatalogue::entries()
{
    return catalogue;
}

std::vector<MuscleDesign> MuscleCatalogue::place(const BonePlacement& bones)
{
    std::vector<MuscleDesign> muscles;
    for (const MuscleEntry& entry : catalogue)
    {
        muscles.push_back(placeOnSide(entry, bones, 1.0f));
        muscles.push_back(placeOnSide(entry, bones, -1.0f));
    }
    return muscles;
}

std::vector<MuscleDesign> MuscleCatalogue::all()
{
    return place(BonePlacement::ofCharacterRig());
}

int MuscleCatalogue::mirrorBone(int bone)
{
    const int armBones = RightClavicle - LeftClavicle;
    const int legBones = RightThigh - LeftThigh;
    if (bone >= LeftClavicle && bone < RightClavicle)
        return bone + armBones;
    if (bone >= RightClavicle && bone < LeftThigh)
        return bone - armBones;
    if (bone >= LeftThigh && bone < RightThigh)
        return bone + legBones;
    if (bone >= RightThigh && bone < BoneCount)
        return bone - legBones;
    return bone;
}
