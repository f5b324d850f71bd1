#include "tools/character/DemoCharacter.h"

#include "tools/character/CharacterSkeleton.h"
#include "tools/character/PoseMath.h"

namespace
{
using Ogre::Quaternion;
using Ogre::Vector3;

// A place in a posed bone, as the engine derives it.
Vector3 inPosedBone(const BonePose& bone, const Vector3& offset)
{
    return bone.position + bone.orientation * offset;
}

Vector3 gripPoint(const std::vector<BonePose>& pose, int hand)
{
    return inPosedBone(pose[hand], CharacterRig::bindAxis(hand) * FightChoreography::gripReach);
}

// Solids are authored in the stage and moved into the world with the
// skeleton's placement, which is where the bones stand in the bind pose.
class ProxySolids
{
public:
    void capsule(int bone, const Vector3& from, const Vector3& to, float radius)
    {
        solids.push_back(ProxySolid::capsule(bone, CharacterRig::worldPosition(from),
                                             CharacterRig::worldPosition(to), radius));
    }
    void limb(int bone, float radius)
    {
        const BoneLayout& layout = CharacterRig::bone(bone);
        capsule(bone, layout.joint, layout.tip, radius);
    }
    void box(int bone, const Vector3& centre, const Quaternion& turn, const Vector3& halfSize)
    {
        solids.push_back(ProxySolid::box(bone, CharacterRig::worldPosition(centre),
                                         CharacterRig::worldOrientation(turn), halfSize));
    }
    // The palm as a slim rod: the body's hands are too thin and too turned
    // for a box to stay inside them, and its fingers too curled for a rod.
    void hand(int hand)
    {
        const BoneLayout& layout = CharacterRig::bone(hand);
        capsule(hand, layout.joint, (layout.joint + layout.tip) * 0.5f, 0.8f);
    }
    // A box from the heel to the toes, under the ankle.
    void foot(int foot)
    {
        const Vector3 ankle = CharacterRig::bone(foot).joint;
        box(foot, Vector3(ankle.x, 2.6f, ankle.z + 5.0f), Quaternion::IDENTITY,
            Vector3(1.6f, 1.4f, 5.5f));
    }

    std::vector<ProxySolid> solids;
};
} // namespace

CharacterModel DemoCharacter::model(const FightChoreography& fight)
{
    CharacterModel model;
    for (int id = 0; id < BoneCount; ++id)
    {
        const BoneLayout& layout = CharacterRig::bone(id);
        // In the bind pose every bone is turned like the stage.
        model.bones.push_back(
            {layout.name,
             layout.parent,
             {CharacterRig::worldPosition(layout.joint), CharacterRig::stageFacing()}});
    }
    model.motion.name = CharacterSkeleton::animationName;
    model.motion.length = FightChoreography::length;
    const std::vector<float> times = CharacterSkeleton::keyTimes();
    for (std::size_t k = 0; k < times.size(); ++k)
    {
        const StagePose pose = fight.poseAt(k + 1 == times.size() ? 0.0f : times[k]);
        const JointPositions joints = CharacterRig::jointPositions(pose);
        std::vector<BonePose> bones;
        for (int id = 0; id < BoneCount; ++id)
            bones.push_back({CharacterRig::worldPosition(joints[id]),
                             CharacterRig::worldOrientation(pose.orientation[id])});
        model.motion.times.push_back(times[k]);
        model.motion.poses.push_back(std::move(bones));
    }
    return model;
}

std::vector<BonePose> DemoCharacter::staffMotion(const CharacterModel& model,
                                                 const FightChoreography& fight)
{
    std::vector<BonePose> staff;
    for (std::size_t k = 0; k < model.motion.poses.size(); ++k)
    {
        if (k > 0 && k + 1 == model.motion.poses.size())
        {
            staff.push_back(staff.front());
            break;
        }
        const std::vector<BonePose>& pose = model.motion.poses[k];
        const Vector3 left = gripPoint(pose, LeftHand);
        const Vector3 right = gripPoint(pose, RightHand);
        const Vector3 axis = (left - right).normalisedCopy();
        const Vector3 centre = right - axis * fight.rightGripAt(model.motion.times[k]);
        // The staff's roll follows the left hand, which turns smoothly.
        const Vector3 hand = pose[LeftHand].orientation * CharacterRig::bindAxis(LeftHand);
        staff.push_back(
            {centre, poseMath::alignFrames(Vector3::UNIT_Y, Vector3::UNIT_X, axis, hand)});
    }
    return staff;
}

std::vector<ProxySolid> DemoCharacter::proxySolids()
{
    ProxySolids proxy;
    // The trunk's solids keep a margin under the skin, which a bending
    // trunk or a raised thigh folds in over them (MEDIAGEN_PROXY_REACH=1
    // makes mediagen measure it over the fight).
    proxy.box(Pelvis, Vector3(0, 94, 2), Quaternion::IDENTITY, Vector3(7.6f, 3.6f, 4.3f));
    proxy.capsule(Spine, Vector3(0, 105, 3.5f), Vector3(0, 119, 2.5f), 5.0f);
    proxy.box(Chest, Vector3(0, 128, 1.5f), Quaternion::IDENTITY, Vector3(8.2f, 6.0f, 4.6f));
    proxy.capsule(Neck, Vector3(0, 142, 1), Vector3(0, 146, 1.5f), 2.5f);
    proxy.capsule(Head, Vector3(0, 157, 4), Vector3(0, 160, 4.5f), 5.6f);
    for (int side : {LeftClavicle, RightClavicle})
    {
        proxy.limb(side, 2.0f);
        proxy.limb(side + 1, 2.8f);
        proxy.limb(side + 2, 1.8f);
        proxy.hand(side + 3);
    }
    for (int side : {LeftThigh, RightThigh})
    {
        proxy.limb(side, 4.4f);
        // The shin's rod stops short of the slim ankle.
        const BoneLayout& shin = CharacterRig::bone(side + 1);
        proxy.capsule(side + 1, shin.joint - Vector3(0, 3, 0), shin.tip + Vector3(0, 5, 0), 2.4f);
        proxy.foot(side + 2);
    }
    return proxy.solids;
}

AuthoredMedia DemoCharacter::authoredMedia(const CharacterModel& model,
                                           const FightChoreography& fight)
{
    return {proxySolids(), staffMotion(model, fight)};
}

Ogre::AxisAlignedBox DemoCharacter::boneReach(const CharacterModel& model)
{
    Ogre::AxisAlignedBox reach;
    for (const std::vector<BonePose>& pose : model.motion.poses)
        for (int id = 0; id < BoneCount; ++id)
        {
            const BoneLayout& layout = CharacterRig::bone(id);
            reach.merge(pose[id].position);
            reach.merge(inPosedBone(pose[id], layout.tip - layout.joint));
        }
    return reach;
}

std::vector<MuscleDesign> DemoCharacter::muscles(const std::vector<MuscleDesign>& designs)
{
    std::vector<MuscleDesign> world;
    for (const MuscleDesign& design : designs)
    {
        MuscleDesign moved = design;
        moved.origin = CharacterRig::worldPosition(design.origin);
        moved.insertion = CharacterRig::worldPosition(design.insertion);
        moved.bulge = CharacterRig::worldDirection(design.bulge);
        moved.thicknessDirection = CharacterRig::worldDirection(design.thicknessDirection);
        world.push_back(moved);
    }
    return world;
}
