/*
 * Brings a character from its file's axes and units into the demo's world, then shifts its motion
 * onto the stage. The placement step measures the turned outline, derives one scale and one shift
 * from it, and applies them alike to bind pose, motion and skins so that these stay aligned.
 * Anchoring compares motion with bind pose along the world's up, so it belongs after placement.
 */
#include "tools/character/CharacterPlacement.h"

#include "tools/character/CharacterRig.h"
#include "tools/character/PoseMath.h"

#include <OgreAxisAlignedBox.h>

#include <algorithm>
#include <limits>

namespace
{
using Ogre::Vector3;

// Every point that gives the character's size: the skins, or the joints.
std::vector<Vector3> outline(const CharacterModel& model)
{
    std::vector<Vector3> points;
    for (const ModelSkin& skin : model.skins)
        points.insert(points.end(), skin.positions.begin(), skin.positions.end());
    // Joints count only when no skin has a vertex; mixing both could let a stray bone alter the
    // height.
    if (points.empty())
        for (const ModelBone& bone : model.bones)
            points.push_back(bone.bind.position);
    return points;
}
} // namespace

float CharacterPlacement::demoHeight()
{
    float top = 0;
    for (int id = 0; id < BoneCount; ++id)
        top = std::max({top, CharacterRig::bone(id).joint.y, CharacterRig::bone(id).tip.y});
    return top;
}

CharacterPlacementResult CharacterPlacement::stand(CharacterModel& model, HumanoidSkeleton& body)
{
    CharacterPlacementResult result;
    result.turn = poseMath::alignFrames(body.up, body.forward, Vector3::UNIT_Y, Vector3::UNIT_Z);

    Ogre::AxisAlignedBox bounds;
    for (const Vector3& point : outline(model))
        bounds.merge(result.turn * point);
    const Vector3 size = bounds.isNull() ? Vector3::ZERO : bounds.getSize();
    // With the rig's top at 166, a recognised body 2 units tall gets scale 83.
    result.sourceHeight = body.recognised ? size.y : std::max({size.x, size.y, size.z});
    result.scale = result.sourceHeight > 0 ? demoHeight() / result.sourceHeight : 1.0f;

    // Feet on the floor; a humanoid's hips over the stage's centre, anything
    // else its middle.
    Vector3 centre = bounds.isNull() ? Vector3::ZERO : bounds.getCenter();
    if (body.recognised)
        centre = result.turn * model.bones[body.bones[Pelvis]].bind.position;
    // Measured in turned file units, so it must be added before scaling. A lowest point at y = 0.1
    // gives a shift of -0.1 and lands on stage height 0.
    const Vector3 shift(-centre.x, bounds.isNull() ? 0.0f : -bounds.getMinimum().y, -centre.z);

    auto place = [&](BonePose& pose)
    {
        pose.position =
            CharacterRig::worldPosition((result.turn * pose.position + shift) * result.scale);
        pose.orientation = CharacterRig::worldOrientation(result.turn * pose.orientation);
    };
    for (ModelBone& bone : model.bones)
        place(bone.bind);
    for (std::vector<BonePose>& poses : model.motion.poses)
        for (BonePose& pose : poses)
            place(pose);
    for (ModelSkin& skin : model.skins)
    {
        for (Vector3& position : skin.positions)
            position = CharacterRig::worldPosition((result.turn * position + shift) * result.scale);
        // Normals take rotations only: shifting would bend them, and a uniform scale leaves their
        // directions unchanged.
        for (Vector3& normal : skin.normals)
            normal = CharacterRig::worldDirection(result.turn * normal);
    }
    // The turn has already brought the body's axes onto stage +y and +z, so these follow without
    // using the old values.
    body.up = CharacterRig::worldDirection(Vector3::UNIT_Y);
    body.forward = CharacterRig::worldDirection(Vector3::UNIT_Z);
    return result;
}

// One constant shift for all samples keeps the movement between them intact. The root must be a
// valid index into the bones and into each pose.
float CharacterPlacement::anchorMotion(CharacterModel& model, int root)
{
    std::vector<std::vector<BonePose>>& poses = model.motion.poses;
    if (poses.empty() || model.bones.empty())
        return 0.0f;
    const Vector3 up = CharacterRig::worldDirection(Vector3::UNIT_Y);
    float bindLowest = std::numeric_limits<float>::max();
    for (const ModelBone& bone : model.bones)
        bindLowest = std::min(bindLowest, bone.bind.position.dotProduct(up));
    float lowest = std::numeric_limits<float>::max();
    Vector3 rootSum = Vector3::ZERO;
    for (const std::vector<BonePose>& pose : poses)
    {
        for (const BonePose& bone : pose)
            lowest = std::min(lowest, bone.position.dotProduct(up));
        rootSum += pose[root].position;
    }
    Vector3 drift = rootSum / static_cast<float>(poses.size()) - model.bones[root].bind.position;
    // Drops the vertical part, since height is settled by the lowest joint instead: a motion
    // lowest at 25 over a bind lowest of 21 moves down 4.
    drift -= up * drift.dotProduct(up);
    const Vector3 shift = -drift - up * (lowest - bindLowest);
    for (std::vector<BonePose>& pose : poses)
        for (BonePose& bone : pose)
            bone.position += shift;
    return shift.length();
}
