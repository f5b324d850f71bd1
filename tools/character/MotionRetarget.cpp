/*
 * Turns a recorded motion into poses for another skeleton. One correcting turn per matched bone
 * comes from the two bind poses, then a pair of roots is chosen, then each recorded pose is
 * converted bone by bone. Orientations and positions are in the model's space, not relative to the
 * parent, and a bone reads its parent's finished pose, so parents must precede their children in
 * the character's bone list.
 */
#include "tools/character/MotionRetarget.h"

namespace
{
using Ogre::Quaternion;
using Ogre::Vector3;

// Direction from a bone's joint to the mean of its children's joints.
Vector3 pointing(const CharacterModel& model, int bone)
{
    Vector3 sum = Vector3::ZERO;
    int count = 0;
    for (int child : model.children(bone))
    {
        sum += model.bones[child].bind.position;
        ++count;
    }
    // A bone without children has no direction. The zero vector tells apply to leave that bone's
    // aim at identity.
    if (count == 0)
        return Vector3::ZERO;
    return (sum / static_cast<float>(count) - model.bones[bone].bind.position).normalisedCopy();
}
} // namespace

void MotionRetarget::apply(const CharacterModel& motion, const std::map<int, int>& matches,
                           CharacterModel& character)
{
    const std::size_t boneCount = character.bones.size();
    // The turn that makes a character bone point like its match at bind.
    std::vector<Quaternion> aim(boneCount, Quaternion::IDENTITY);
    for (const auto& [bone, source] : matches)
    {
        const Vector3 from = pointing(character, bone);
        const Vector3 to = pointing(motion, source);
        // If the character's arm hangs 45 degrees below the capture's level arm, this turn raises
        // it by those 45 degrees.
        if (from != Vector3::ZERO && to != Vector3::ZERO)
            aim[bone] = from.getRotationTo(to);
    }
    int root = -1;
    for (std::size_t b = 0; b < boneCount && root < 0; ++b)
        if (character.bones[b].parent < 0)
            root = static_cast<int>(b);
    // The root's own match is preferred; without one, the motion's first parentless bone supplies
    // the travel.
    int sourceRoot = -1;
    if (matches.count(root))
        sourceRoot = matches.at(root);
    for (std::size_t b = 0; b < motion.bones.size() && sourceRoot < 0; ++b)
        if (motion.bones[b].parent < 0)
            sourceRoot = static_cast<int>(b);

    ModelMotion result;
    result.name = motion.motion.name;
    result.length = motion.motion.length;
    result.times = motion.motion.times;
    for (const std::vector<BonePose>& sourcePose : motion.motion.poses)
    {
        std::vector<BonePose> pose(boneCount);
        for (std::size_t b = 0; b < boneCount; ++b)
        {
            const ModelBone& bone = character.bones[b];
            const auto match = matches.find(static_cast<int>(b));
            const BonePose* parent = bone.parent >= 0 ? &pose[bone.parent] : nullptr;
            const BonePose* parentBind =
                bone.parent >= 0 ? &character.bones[bone.parent].bind : nullptr;
            if (match != matches.end())
            {
                // Read the product from right to left: the character's bind orientation, the aim,
                // then the capture's turn since its bind pose. When now equals then, only the aim
                // remains.
                const BonePose& now = sourcePose[match->second];
                const BonePose& then = motion.bones[match->second].bind;
                pose[b].orientation =
                    now.orientation * then.orientation.Inverse() * aim[b] * bone.bind.orientation;
            }
            else
                pose[b].orientation = parent ? parent->orientation *
                                                   parentBind->orientation.Inverse() *
                                                   bone.bind.orientation
                                             : bone.bind.orientation;
            pose[b].orientation.normalise();
            // The joint keeps its bind offset in the parent's frame, so the character's own bone
            // lengths survive whatever the capture's proportions.
            if (parent)
                pose[b].position =
                    parent->position + parent->orientation * parentBind->orientation.Inverse() *
                                           (bone.bind.position - parentBind->position);
            else
                pose[b].position = bone.bind.position + sourcePose[sourceRoot].position -
                                   motion.bones[sourceRoot].bind.position;
        }
        result.poses.push_back(std::move(pose));
    }
    character.motion = std::move(result);
}
