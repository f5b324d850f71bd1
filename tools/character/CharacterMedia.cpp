/*
 * Builds Ogre skeletons, animations and meshes from a character model: the character's skeleton, a
 * proxy mesh that shows its bones, a staff with its own one-bone skeleton, and the skins. The
 * constructor checks the authored parts, then fixes the staff's grip and the box the motion
 * sweeps; the create methods read these and leave them unchanged. Model poses are in world space,
 * so createSkeleton turns them into parent-relative ones before writing keys. The bone's index in
 * the model serves as its handle in the skeleton, the proxy and the skin weights, so the bone
 * order must stay the same throughout.
 */
#include "tools/character/CharacterMedia.h"

#include "mesh/CoincidentVertices.h"
#include "tools/character/CharacterPlacement.h"
#include "tools/character/CharacterRig.h"
#include "tools/character/CharacterSkeleton.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/StaffMedia.h"

#include <Ogre.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace
{
using Ogre::Quaternion;
using Ogre::Vector3;

// Distance from the wrist to the staff's axis, as in the demo's grip.
const float gripReach = 7.0f;

// Expresses a world pose in its parent's frame; compose() undoes it. With the parent at (0, 10, 0)
// turned 90 degrees about Z and the child at (0, 15, 0), the offset (0, 5, 0) becomes (5, 0, 0) in
// the parent's frame.
BonePose relative(const BonePose& parent, const BonePose& child)
{
    const Quaternion inverse = parent.orientation.Inverse();
    return {inverse * (child.position - parent.position), inverse * child.orientation};
}

BonePose compose(const BonePose& parent, const BonePose& local)
{
    return {parent.position + parent.orientation * local.position,
            parent.orientation * local.orientation};
}

// Exact on purpose of the seam test: a last pose that is merely close to the first keeps its own
// key.
bool samePose(const BonePose& a, const BonePose& b)
{
    return a.position == b.position && a.orientation == b.orientation;
}

// Neighbouring keys on the same side of the quaternion sphere; a last key
// that repeats the first pose (the seam of a loop) repeats the first key
// exactly, sign included.
Quaternion keyRotation(Ogre::NodeAnimationTrack& track, Quaternion rotation,
                       const Quaternion& previous, bool repeatsFirst)
{
    // Needs key 0 to exist already, so callers set repeatsFirst only for k > 0.
    if (repeatsFirst)
        return track.getNodeKeyFrame(0)->getRotation();
    // q and -q are the same rotation, so the flip changes only the sign seen between neighbouring
    // keys. Both callers start with the identity as previous, which makes the first key's w zero
    // or positive.
    return rotation.Dot(previous) < 0.0f ? -rotation : rotation;
}

// Different names can give the same word, as "a-b" and "a_b" do, so createSkins() still has to
// check for names already taken.
std::string meshWord(const std::string& name)
{
    std::string word;
    for (char c : name)
        word.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return word;
}
} // namespace

ProxySolid ProxySolid::capsule(int bone, const Vector3& from, const Vector3& to, float radius)
{
    ProxySolid solid{Capsule, bone, from, to};
    solid.radius = radius;
    return solid;
}

ProxySolid ProxySolid::box(int bone, const Vector3& centre, const Quaternion& orientation,
                           const Vector3& halfSize)
{
    // A box keeps its centre in `from`, which is where createProxy() reads it; `to` merely repeats
    // it.
    ProxySolid solid{Box, bone, centre, centre};
    solid.orientation = orientation;
    solid.halfSize = halfSize;
    return solid;
}

CharacterMedia::CharacterMedia(const CharacterModel& model, int rightHand, AuthoredMedia parts)
    : model(model), rightHand(rightHand), authored(std::move(parts))
{
    // staffAt() indexes the staff's poses by motion sample without a check of its own, so an
    // authored staff motion needs exactly one pose per sample. An empty one means the staff is
    // placed by staffAt() instead.
    if (!authored.staffMotion.empty() && authored.staffMotion.size() != model.motion.poses.size())
        throw std::invalid_argument("the staff has " + std::to_string(authored.staffMotion.size()) +
                                    " poses for a motion of " +
                                    std::to_string(model.motion.poses.size()) + " samples");
    for (const ProxySolid& solid : authored.proxy)
        if (solid.bone < 0 || static_cast<std::size_t>(solid.bone) >= model.bones.size())
            throw std::invalid_argument("a proxy solid hangs on bone " +
                                        std::to_string(solid.bone) + ", and the model has " +
                                        std::to_string(model.bones.size()));
    // A negative rightHand means the model has no hand to hold the staff.
    if (rightHand >= 0)
    {
        const BonePose& hand = model.bones[rightHand].bind;
        const int parent = model.bones[rightHand].parent;
        // The direction from the parent joint through the wrist, which puts the grip beyond the
        // wrist. A hand without a parent has no such direction, and the staff then passes through
        // the hand joint itself.
        const Vector3 along =
            parent >= 0 ? (hand.position - model.bones[parent].bind.position).normalisedCopy()
                        : Vector3::ZERO;
        // Upright through the grip in the bind pose; from then on it turns
        // with the hand.
        const BonePose staff{hand.position + along * gripReach, Quaternion::IDENTITY};
        // Stored relative to the hand, and set before the loop below, because staffAt() composes
        // it with the hand's pose in each sample.
        staffGrip = relative(hand, staff);
    }
    // Gathers the joints and both ends of the staff over the whole motion.
    for (std::size_t k = 0; k < model.motion.poses.size(); ++k)
    {
        for (const BonePose& pose : model.motion.poses[k])
            motionReach.merge(pose.position);
        const BonePose staff = staffAt(k);
        for (float end : {-StaffMedia::halfLength, StaffMedia::halfLength})
            motionReach.merge(staff.position + staff.orientation * Vector3(0, end, 0));
    }
    // The box so far holds joint centres and the staff's axis, not surfaces, so it is widened on
    // each side.
    const float margin = 20.0f;
    motionReach =
        Ogre::AxisAlignedBox(motionReach.getMinimum() - margin, motionReach.getMaximum() + margin);
}

// The staff's world pose at a motion sample. An authored motion comes first, even when there is a
// right hand; without either, the staff stands still; otherwise it follows the hand through the
// fixed grip.
BonePose CharacterMedia::staffAt(std::size_t sample) const
{
    if (!authored.staffMotion.empty())
        return authored.staffMotion[sample];
    if (rightHand < 0)
        // Standing on the floor at the character's right.
        return {CharacterRig::worldPosition(Vector3(-45.0f, StaffMedia::halfLength, 0.0f)),
                CharacterRig::worldOrientation(Quaternion::IDENTITY)};
    return compose(model.motion.poses[sample][rightHand], staffGrip);
}

// Larger bounds for skins, whose surface lies further from the joints than the proxy's. The 40
// comes on top of the margin already in motionReach: if the highest point is at 180, motionReach
// ends at 200 and this box at 240.
Ogre::AxisAlignedBox CharacterMedia::deformableReach() const
{
    const float swelling = 40.0f;
    return Ogre::AxisAlignedBox(motionReach.getMinimum() - swelling,
                                motionReach.getMaximum() + swelling);
}

Ogre::SkeletonPtr CharacterMedia::createSkeleton() const
{
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(
        CharacterSkeleton::skeletonName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME,
        true);
    std::vector<BonePose> bindLocal;
    // Parents must come before their children in the model, since getBone() can only find a bone
    // that has already been created.
    for (std::size_t b = 0; b < model.bones.size(); ++b)
    {
        const ModelBone& source = model.bones[b];
        Ogre::Bone* bone = skeleton->createBone(source.name, static_cast<unsigned short>(b));
        const BonePose local = source.parent < 0
                                   ? source.bind
                                   : relative(model.bones[source.parent].bind, source.bind);
        if (source.parent >= 0)
            skeleton->getBone(static_cast<unsigned short>(source.parent))->addChild(bone);
        bone->setPosition(local.position);
        bone->setOrientation(local.orientation);
        bindLocal.push_back(local);
    }
    // Must follow the placing of the bones: it records their current transforms as the pose that
    // the animation keys are offsets from.
    skeleton->setBindingPose();

    Ogre::Animation* animation =
        skeleton->createAnimation(CharacterSkeleton::animationName, model.motion.length);
    animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
    for (std::size_t b = 0; b < model.bones.size(); ++b)
    {
        const unsigned short handle = static_cast<unsigned short>(b);
        Ogre::NodeAnimationTrack* track =
            animation->createNodeTrack(handle, skeleton->getBone(handle));
        const int parent = model.bones[b].parent;
        Quaternion previous = Quaternion::IDENTITY;
        // Walks the key times and takes the pose of the same index, so the motion needs at least
        // one pose per time.
        for (std::size_t k = 0; k < model.motion.times.size(); ++k)
        {
            const std::vector<BonePose>& pose = model.motion.poses[k];
            const BonePose local = parent < 0 ? pose[b] : relative(pose[parent], pose[b]);
            // Keys are relative to the bind pose: translate adds in the
            // parent's space, rotate turns in the bone's own.
            Quaternion rotation = bindLocal[b].orientation.Inverse() * local.orientation;
            // Products of rounded quaternions drift from unit length, so the key is brought back
            // to it.
            rotation.normalise();
            const std::vector<BonePose>& first = model.motion.poses[0];
            // The key is local to the parent, so both the bone and its parent must be back in
            // their first pose before key 0's rotation can stand in for this one.
            const bool repeatsFirst = k > 0 && k + 1 == model.motion.times.size() &&
                                      samePose(pose[b], first[b]) &&
                                      (parent < 0 || samePose(pose[parent], first[parent]));
            rotation = keyRotation(*track, rotation, previous, repeatsFirst);
            previous = rotation;
            Ogre::TransformKeyFrame* key = track->createNodeKeyFrame(model.motion.times[k]);
            key->setRotation(rotation);
            key->setTranslate(local.position - bindLocal[b].position);
        }
    }
    return skeleton;
}

// Authored solids replace the automatic shapes entirely: the capsule loop runs only when there are
// none.
Ogre::MeshPtr CharacterMedia::createProxy() const
{
    MeshBuilder builder;
    builder.beginSubMesh(MaterialLibrary::skeletonProxy);
    for (const ProxySolid& solid : authored.proxy)
        if (solid.shape == ProxySolid::Capsule)
            builder.addCapsule(solid.from, solid.to, solid.radius, solid.bone, solid.segments,
                               solid.rings);
        else
            builder.addBox(solid.from, solid.orientation, solid.halfSize, solid.bone);
    const float height = CharacterPlacement::demoHeight();
    for (std::size_t b = 0; b < model.bones.size() && authored.proxy.empty(); ++b)
    {
        Vector3 end;
        const Vector3 joint = model.bones[b].bind.position;
        // Bones without an end, or shorter than a hundredth of the demo height, get no capsule.
        if (!model.boneEnd(static_cast<int>(b), end) || joint.distance(end) < 0.01f * height)
            continue;
        // Thickness follows length within limits. For a height of 180 the limits are 1.08 and 7.2:
        // a bone 40 long gets 5.6, one 60 long would get 8.4 and is held at 7.2, and one 5 long is
        // raised from 0.7 to 1.08.
        const float radius =
            std::clamp(0.14f * joint.distance(end), 0.006f * height, 0.04f * height);
        builder.addCapsule(joint, end, radius, static_cast<int>(b), 10, 3);
    }
    // Keeps the mesh from being empty when no bone gave a shape. It takes bone 0, so the model
    // must have at least one bone.
    if (builder.vertexCount() == 0)
        builder.addSphere(model.bones[0].bind.position, 0.03f * height, 0);
    return builder.build(proxyMeshName, CharacterSkeleton::skeletonName, &motionReach);
}

Ogre::SkeletonPtr CharacterMedia::createStaffSkeleton() const
{
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(
        StaffMedia::skeletonName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, true);
    Ogre::Bone* bone = skeleton->createBone(StaffMedia::boneName, 0);
    // The only bone is bound at the origin without rotation, so the keys below can hold the
    // staff's world pose directly, with no bind pose to take out as in createSkeleton().
    skeleton->setBindingPose();
    Ogre::Animation* animation =
        skeleton->createAnimation(StaffMedia::animationName, model.motion.length);
    animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
    Ogre::NodeAnimationTrack* track = animation->createNodeTrack(0, bone);
    Quaternion previous = Quaternion::IDENTITY;
    for (std::size_t k = 0; k < model.motion.times.size(); ++k)
    {
        const BonePose staff = staffAt(k);
        // A staff that ends exactly where it began reuses the first key's rotation, so the loop
        // closes without a change of sign.
        const bool repeatsFirst =
            k > 0 && k + 1 == model.motion.times.size() && samePose(staff, staffAt(0));
        const Quaternion rotation = keyRotation(*track, staff.orientation, previous, repeatsFirst);
        previous = rotation;
        Ogre::TransformKeyFrame* key = track->createNodeKeyFrame(model.motion.times[k]);
        key->setTranslate(staff.position);
        key->setRotation(rotation);
    }
    return skeleton;
}

// Makes one mesh per model skin and reorders its vertices so that distinct places come first. The
// logical vertices and bone weights returned beside the mesh follow that same order.
std::vector<SkinMesh> CharacterMedia::createSkins() const
{
    std::vector<SkinMesh> meshes;
    std::set<std::string> taken;
    const Ogre::AxisAlignedBox bounds = deformableReach();
    for (const ModelSkin& skin : model.skins)
    {
        SkinMesh result;
        result.name = meshWord(skin.name.empty() ? "skin" : skin.name) + "Skin";
        // Skins named "a-b" and "a_b" both become "a_bSkin"; the second is then named "a_bSkin2".
        for (int n = 2; taken.count(result.name); ++n)
            result.name = meshWord(skin.name) + "Skin" + std::to_string(n);
        taken.insert(result.name);

        // Own places first, in their order, then the vertices that repeat one.
        const float cellSize = 1000.0f * CoincidentVertices::tolerance;
        using Cell = std::tuple<long, long, long>;
        // A grid of the distinct places found so far, so that each vertex is compared with near
        // ones instead of with the whole skin.
        std::map<Cell, std::vector<std::uint32_t>> cells;
        std::vector<std::uint32_t> own, repeats;
        for (std::uint32_t v = 0; v < skin.positions.size(); ++v)
        {
            const Vector3& p = skin.positions[v];
            // Rounding down keeps the cells equally wide across zero: -0.2 of a cell falls into
            // cell -1, not 0.
            const long x = std::lround(std::floor(p.x / cellSize));
            const long y = std::lround(std::floor(p.y / cellSize));
            const long z = std::lround(std::floor(p.z / cellSize));
            bool repeat = false;
            // Neighbouring cells are searched too, because two coinciding vertices can lie on
            // either side of a cell border.
            for (long dx = -1; dx <= 1 && !repeat; ++dx)
                for (long dy = -1; dy <= 1 && !repeat; ++dy)
                    for (long dz = -1; dz <= 1 && !repeat; ++dz)
                    {
                        const auto found = cells.find(Cell(x + dx, y + dy, z + dz));
                        if (found != cells.end())
                            for (std::uint32_t earlier : found->second)
                                repeat = repeat ||
                                         CoincidentVertices::coincide(skin.positions[earlier], p);
                    }
            (repeat ? repeats : own).push_back(v);
            // Only distinct places enter the grid. If B repeats A, and C is close to B but not to
            // A, C becomes a place of its own, so a chain of near vertices cannot collapse into
            // one.
            if (!repeat)
                cells[Cell(x, y, z)].push_back(v);
        }
        // Maps the skin's vertex numbers to the mesh's. If the third of four vertices repeats the
        // first, own is 0, 1, 3 and repeats is 2; with addVertex() counting from 0, the new
        // numbers are 0, 1, 3, 2.
        std::vector<std::uint32_t> newNumber(skin.positions.size());
        MeshBuilder builder;
        for (const std::vector<std::uint32_t>* group : {&own, &repeats})
            for (std::uint32_t v : *group)
                newNumber[v] = builder.addVertex(skin.positions[v], skin.normals[v]);
        std::size_t part = 0;
        // Triangles ahead of the first part, or in a skin without parts, still need a submesh and
        // wear the skin material.
        if (skin.parts.empty() || skin.parts.front().firstIndex > 0)
            builder.beginSubMesh(MaterialLibrary::skin);
        // Leftover indices that do not make up a full triangle are ignored.
        for (std::size_t t = 0; t + 2 < skin.triangles.size(); t += 3)
        {
            // Opens a submesh once its first index is reached, so parts must be sorted by
            // firstIndex. Parts at 0 and 300 put triangles 0 to 99 in the first submesh and the
            // rest in the second.
            for (; part < skin.parts.size() && skin.parts[part].firstIndex <= t; ++part)
                builder.beginSubMesh(skin.parts[part].material);
            builder.addTriangle(newNumber[skin.triangles[t]], newNumber[skin.triangles[t + 1]],
                                newNumber[skin.triangles[t + 2]]);
        }
        result.mesh = builder.build(result.name + ".mesh", "", &bounds);
        for (std::uint32_t v : own)
        {
            result.logicalVertices.push_back(skin.positions[v]);
            // A skin without influences leaves boneWeights empty; otherwise it has one entry per
            // logical vertex, at the same index. Influences are looked up by the skin's own vertex
            // number, so the skin needs one list per position.
            if (skin.influences.empty())
                continue;
            std::vector<SkinBinder::BoneWeight> weights;
            for (const BoneInfluence& influence : skin.influences[v])
                weights.push_back({influence.bone, influence.weight});
            result.boneWeights.push_back(std::move(weights));
        }
        meshes.push_back(std::move(result));
    }
    return meshes;
}

// Keeps the model's bone order, so the parent indices and the bone numbers in the skins' weights
// stay valid. Only the joint's bind position is passed on, not its orientation.
std::vector<SkinBinder::Bone> CharacterMedia::binderBones() const
{
    std::vector<SkinBinder::Bone> bones;
    for (const ModelBone& bone : model.bones)
        bones.push_back({bone.name, bone.parent, bone.bind.position});
    return bones;
}

void CharacterMedia::save(const Ogre::SkeletonPtr& skeleton, const std::string& folder)
{
    // Puts the bones back into their binding pose first, so that a pose left over from playing the
    // animation is not what gets exported.
    skeleton->reset();
    Ogre::SkeletonSerializer serializer;
    serializer.exportSkeleton(skeleton.get(), folder + "/" + skeleton->getName());
}
