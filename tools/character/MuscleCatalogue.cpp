#include "tools/character/MuscleCatalogue.h"

#include "tools/character/CharacterRig.h"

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
const Spring small{700.0f, 0.14f, 1.0f};
const Spring medium{600.0f, 0.11f, 1.2f};
const Spring large{550.0f, 0.09f, 1.8f};

MuscleDesign muscle(const char* name, int originBone, int insertionBone, const Vector3& origin,
                    const Vector3& insertion, const Vector3& bulge, const Vector3& thickness,
                    float thicknessRadius, float widthRadius, float bulgeFactor,
                    const Spring& spring)
{
    return {name,
            originBone,
            insertionBone,
            origin,
            insertion,
            bulge,
            thickness.normalisedCopy(),
            thicknessRadius,
            widthRadius,
            bulgeFactor,
            2.5f,
            spring.stiffness,
            spring.damping,
            spring.mass};
}

std::vector<MuscleDesign> leftSide()
{
    // Landmarks of the bind pose; along the arm, towards its front (the palm
    // faces forward) and away from the body.
    const Vector3 shoulder = CharacterRig::bone(LeftUpperArm).joint;
    const Vector3 elbow = CharacterRig::bone(LeftForearm).joint;
    const Vector3 wrist = CharacterRig::bone(LeftHand).joint;
    const Vector3 hip = CharacterRig::bone(LeftThigh).joint;
    const Vector3 knee = CharacterRig::bone(LeftShin).joint;
    const Vector3 ankle = CharacterRig::bone(LeftFoot).joint;
    const Vector3 down = CharacterRig::bindAxis(LeftUpperArm);
    const Vector3 front = Vector3::UNIT_Z;
    const Vector3 out = front.crossProduct(down);

    return {
        muscle("Deltoid", LeftClavicle, LeftUpperArm, Vector3(14.5f, 143.5f, -1.0f),
               shoulder + down * 12.0f + out * 3.0f, out * 3.0f + Vector3(0, 1.0f, 0), out, 3.0f,
               4.5f, 0.8f, medium),
        muscle("Biceps", LeftUpperArm, LeftForearm, shoulder + down * 4.0f + front * 3.5f,
               elbow + down * 4.0f + front * 2.0f, front * 2.5f, front, 3.4f, 3.0f, 1.0f, small),
        muscle("Triceps", LeftUpperArm, LeftForearm, shoulder + down * 4.0f - front * 4.0f,
               elbow + down * 1.5f - front * 4.0f, front * -2.5f, -front, 3.2f, 3.6f, 0.8f, small),
        muscle("ForearmFlexor", LeftUpperArm, LeftHand, elbow - out * 2.5f + front * 0.5f,
               wrist + down * 2.0f + front * 1.2f, front * 1.5f - out * 0.5f, front - out * 0.5f,
               2.2f, 2.8f, 0.7f, small),
        muscle("ForearmExtensor", LeftUpperArm, LeftHand, elbow + out * 2.5f,
               wrist + down * 2.0f - front * 1.2f, out * 1.5f - front * 0.5f, out - front * 0.5f,
               2.1f, 2.6f, 0.7f, small),
        muscle("Pectoral", Chest, LeftUpperArm, Vector3(5.0f, 131.0f, 8.0f),
               shoulder + down * 8.0f + front * 2.5f, Vector3(0, -1.0f, 2.0f), front, 2.2f, 4.5f,
               0.4f, medium),
        muscle("Latissimus", Spine, LeftUpperArm, Vector3(6.0f, 108.0f, -9.0f),
               shoulder + down * 7.0f + front * 1.0f - out * 1.5f, Vector3(2.5f, 0, -3.0f),
               Vector3(0.6f, 0, -0.8f), 2.2f, 5.0f, 0.6f, medium),
        muscle("Trapezius", Neck, LeftClavicle, Vector3(2.0f, 146.0f, -5.0f),
               Vector3(14.0f, 143.0f, -3.5f), Vector3(0, 1.5f, -1.5f), Vector3(0, 0.6f, -0.8f),
               1.8f, 3.5f, 0.6f, medium),
        muscle("Abdominal", Pelvis, Chest, Vector3(4.0f, 92.0f, 8.5f), Vector3(6.0f, 126.0f, 8.0f),
               Vector3(0, 0, 1.5f), front, 1.5f, 3.8f, 0.5f, medium),
        muscle("Gluteus", Pelvis, LeftThigh, Vector3(6.0f, 99.0f, -9.0f),
               hip + Vector3(4.0f, -8.0f, -3.0f), Vector3(1.0f, 0, -3.0f), Vector3(0.3f, 0, -1.0f),
               4.0f, 5.5f, 0.7f, large),
        muscle("Quadriceps", LeftThigh, LeftShin, hip + Vector3(0, -12.0f, 5.5f),
               knee + Vector3(0, -2.0f, 6.0f), front * 3.0f, front, 4.6f, 5.0f, 0.8f, large),
        muscle("Hamstrings", LeftThigh, LeftShin, hip + Vector3(0, -12.0f, -5.5f),
               knee + Vector3(0, -6.0f, -3.5f), front * -3.0f, -front, 4.0f, 4.4f, 0.8f, large),
        muscle("Calf", LeftThigh, LeftFoot, knee + Vector3(0, 4.0f, -4.0f),
               ankle + Vector3(0, -3.0f, -5.0f), Vector3(0, 3.0f, -3.0f), -front, 3.6f, 3.8f, 0.9f,
               medium),
    };
}

int mirrorBone(int bone)
{
    const int armBones = RightClavicle - LeftClavicle;
    const int legBones = RightThigh - LeftThigh;
    if (bone >= LeftClavicle && bone < RightClavicle)
        return bone + armBones;
    if (bone >= LeftThigh && bone < RightThigh)
        return bone + legBones;
    return bone;
}

Vector3 mirror(const Vector3& v)
{
    return Vector3(-v.x, v.y, v.z);
}
} // namespace

std::vector<MuscleDesign> MuscleCatalogue::all()
{
    std::vector<MuscleDesign> muscles;
    for (const MuscleDesign& left : leftSide())
    {
        MuscleDesign named = left;
        named.name = "left" + left.name;
        muscles.push_back(named);

        MuscleDesign right = left;
        right.name = "right" + left.name;
        right.originBone = mirrorBone(left.originBone);
        right.insertionBone = mirrorBone(left.insertionBone);
        right.origin = mirror(left.origin);
        right.insertion = mirror(left.insertion);
        right.bulge = mirror(left.bulge);
        right.thicknessDirection = mirror(left.thicknessDirection);
        muscles.push_back(right);
    }
    return muscles;
}
