#include "tools/character/MusclePlacement.h"

#include "tools/character/CharacterPlacement.h"
#include "tools/character/CharacterRig.h"
#include "tools/character/MuscleLayout.h"
#include "tools/character/PoseMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace
{
using Ogre::Quaternion;
using Ogre::Vector3;

// A part as a line from its joint to its far end, and the bone that carries
// what is placed on it (another part's bone where the skeleton lacks one).
struct Segment
{
    // A part the model lacks keeps -1 and a length of zero; place() takes either as a reason to
    // leave the muscle out.
    int bone = -1;
    Vector3 joint = Vector3::ZERO;
    Vector3 tip = Vector3::ZERO;
    float length() const { return joint.distance(tip); }
    Vector3 axis() const { return (tip - joint).normalisedCopy(); }
};

using Segments = std::array<Segment, BoneCount>;

enum class Region
{
    Trunk,
    Arm,
    Leg,
};

Region regionOf(int part)
{
    // Regions are ranges of part ids, so the enumeration must keep both arms together from the
    // left clavicle to the right hand, and both legs from the left thigh to the right foot.
    if (part >= LeftClavicle && part <= RightHand)
        return Region::Arm;
    if (part >= LeftThigh && part <= RightFoot)
        return Region::Leg;
    return Region::Trunk;
}

Vector3 worldUp()
{
    return CharacterRig::worldDirection(Vector3::UNIT_Y);
}

Vector3 worldForward()
{
    return CharacterRig::worldDirection(Vector3::UNIT_Z);
}

// The second direction that fixes a bone's turn: forward, or up for bones
// that point forward themselves (feet).
Vector3 reference(const Vector3& axis)
{
    // A reference nearly parallel to the axis would leave the turn about the bone undefined. An
    // upright bone has a cosine of 0 with forward and takes forward; a foot at 0.89 is past 0.7,
    // about 45 degrees, and takes up.
    return std::fabs(axis.dotProduct(worldForward())) < 0.7f ? worldForward() : worldUp();
}

Segments demoSegments()
{
    Segments segments;
    for (int part = 0; part < BoneCount; ++part)
        segments[part] = {part, CharacterRig::worldPosition(CharacterRig::bone(part).joint),
                          CharacterRig::worldPosition(CharacterRig::bone(part).tip)};
    return segments;
}

// The joint farthest from `bone`'s among its descendants, if any.
bool farthestDescendant(const CharacterModel& model, int bone, Vector3& found)
{
    const Vector3 from = model.bones[bone].bind.position;
    float farthest = 0;
    std::function<void(int)> visit = [&](int b)
    {
        for (int child : model.children(b))
        {
            const float distance = from.distance(model.bones[child].bind.position);
            if (distance > farthest)
            {
                farthest = distance;
                found = model.bones[child].bind.position;
            }
            visit(child);
        }
    };
    visit(bone);
    // Descendants that sit practically on the bone give no usable direction, so a reach within a
    // hundredth of the demo's height counts as none. `found` may have been written even then, so
    // it is valid only when this returns true.
    return farthest > 0.01f * CharacterPlacement::demoHeight();
}

Segments modelSegments(const CharacterModel& model, const HumanoidSkeleton& body)
{
    // Maps a part to its bone number in the model, negative when absent. Pelvis and chest are read
    // below without asking has(), so a recognised body must have both.
    const auto& bones = body.bones;
    auto has = [&](int part) { return bones[part] >= 0; };
    auto at = [&](int part) { return model.bones[bones[part]].bind.position; };
    const float height = CharacterPlacement::demoHeight();
    Segments s;
    const Vector3 up = worldUp();

    // Trunk: the first bone above the hips on the way to the chest ends the pelvis.
    // (bones at the pelvis's own joint do not count).
    std::vector<int> path;
    // Walks up from the chest, stopping at the pelvis or the root, and inserts at the front, so
    // the path reads from the hips upwards and the loop below meets the lowest bone first.
    for (int b = model.bones[bones[Chest]].parent; b >= 0 && b != bones[Pelvis];
         b = model.bones[b].parent)
        path.insert(path.begin(), b);
    const Vector3 lowBack = at(Pelvis) + (at(Chest) - at(Pelvis)) * 0.33f;
    Vector3 pelvisTip = lowBack;
    for (int b : path)
        if (model.bones[b].bind.position.distance(at(Pelvis)) > 0.02f * height)
        {
            pelvisTip = model.bones[b].bind.position;
            break;
        }
    s[Pelvis] = {bones[Pelvis], at(Pelvis), pelvisTip};
    // Without a spine bone the pelvis carries the spine's muscles, along a line that starts a
    // third of the way from pelvis to chest.
    s[Spine] = has(Spine) ? Segment{bones[Spine], at(Spine), at(Chest)}
                          : Segment{bones[Pelvis], lowBack, at(Chest)};
    // The chest ends at the first joint on the way to the head that stands
    // apart from its own (a neck bone may start right at the chest's joint).
    Vector3 chestTip = at(Chest) + up * 0.13f * height;
    if (has(Head))
    {
        std::vector<int> way;
        for (int b = bones[Head]; b >= 0 && b != bones[Chest]; b = model.bones[b].parent)
            way.insert(way.begin(), b);
        for (int b : way)
            if (model.bones[b].bind.position.distance(at(Chest)) > 0.02f * height)
            {
                chestTip = model.bones[b].bind.position;
                break;
            }
    }
    s[Chest] = {bones[Chest], at(Chest), chestTip};
    if (has(Neck))
        s[Neck] = {bones[Neck], at(Neck), has(Head) ? at(Head) : at(Neck) + up * 0.05f * height};
    if (has(Head))
    {
        Vector3 top;
        s[Head] = {bones[Head], at(Head),
                   farthestDescendant(model, bones[Head], top) ? top
                                                               : at(Head) + up * 0.08f * height};
    }

    for (int side : {0, 1})
    {
        const int clavicle = side == 0 ? LeftClavicle : RightClavicle;
        // Arm parts are found by counting on from the clavicle and leg parts from the thigh, so
        // their ids must stay consecutive on both sides.
        const int upper = clavicle + 1, fore = clavicle + 2, hand = clavicle + 3;
        if (has(upper) && has(fore))
        {
            // Without a clavicle the chest carries its muscles, from the chest's upper end to the
            // shoulder. An arm lacking its upper or fore bone is skipped whole and its parts stay
            // absent.
            s[clavicle] = has(clavicle) ? Segment{bones[clavicle], at(clavicle), at(upper)}
                                        : Segment{bones[Chest], chestTip, at(upper)};
            s[upper] = {bones[upper], at(upper), at(fore)};
            // A missing hand still leaves the forearm a length: the upper arm's line runs on for
            // 0.9 of its length, so an upper arm of 30 gives a forearm of 27. The hand itself
            // stays absent.
            const Vector3 wrist = has(hand) ? at(hand) : at(fore) + (at(fore) - at(upper)) * 0.9f;
            s[fore] = {bones[fore], at(fore), wrist};
            if (has(hand))
            {
                Vector3 fingers;
                s[hand] = {bones[hand], at(hand),
                           farthestDescendant(model, bones[hand], fingers)
                               ? fingers
                               : at(hand) + (at(hand) - at(fore)) * 0.68f};
            }
        }
        const int thigh = side == 0 ? LeftThigh : RightThigh;
        const int shin = thigh + 1, foot = thigh + 2;
        if (has(thigh) && has(shin))
        {
            s[thigh] = {bones[thigh], at(thigh), at(shin)};
            const Vector3 ankle = has(foot) ? at(foot) : at(shin) + (at(shin) - at(thigh));
            s[shin] = {bones[shin], at(shin), ankle};
            if (has(foot))
            {
                Vector3 toes;
                const float shinLength = at(shin).distance(ankle);
                // With no toe joints the foot's end is guessed from the shin: a shin of 50 puts it
                // 18 forward of the ankle and 9 below.
                s[foot] = {bones[foot], at(foot),
                           farthestDescendant(model, bones[foot], toes)
                               ? toes
                               : at(foot) + (worldForward() * 0.36f - up * 0.18f) * shinLength};
            }
        }
    }
    return s;
}

// Limb and trunk sizes of the model against the demo's, for offsets away
// from the bones and for the muscles' girth.
float girth(const Segments& model, const Segments& demo, int part)
{
    auto ratio = [&](std::initializer_list<int> parts)
    {
        float own = 0, demoLength = 0;
        for (int p : parts)
        {
            own += model[p].length();
            demoLength += demo[p].length();
        }
        // Lengths are summed before dividing, so a long upper arm and a short forearm even out. An
        // arm of 60 against the demo's 40 gives 1.5; one of 100 would give 2.5 and is held at 2,
        // which keeps odd proportions from producing extreme muscles.
        return std::clamp(demoLength > 0 ? own / demoLength : 1.0f, 0.5f, 2.0f);
    };
    // Means something for limbs alone; for trunk parts the value is not used.
    const bool left = part < RightClavicle || (part >= LeftThigh && part < RightThigh);
    switch (regionOf(part))
    {
    case Region::Arm:
        return left ? ratio({LeftUpperArm, LeftForearm}) : ratio({RightUpperArm, RightForearm});
    case Region::Leg:
        return left ? ratio({LeftThigh, LeftShin}) : ratio({RightThigh, RightShin});
    case Region::Trunk:
        break;
    }
    return ratio({Pelvis, Spine, Chest});
}

class PartMapping
{
public:
    // The two segments are kept by reference, so they must outlive the mapping; place() holds both
    // arrays for its whole run. The turn takes the demo's axis and reference direction to the
    // model's.
    PartMapping(const Segment& demo, const Segment& model, float girth)
        : demo(demo), model(model), girth(girth),
          turn(poseMath::alignFrames(demo.axis(), reference(demo.axis()), model.axis(),
                                     reference(model.axis())))
    {
    }

    Vector3 point(const Vector3& demoPoint) const
    {
        // Splits the offset into a share along the bone and a rest at right angles to it, because
        // the two scale differently. With a demo bone of 40, a model bone of 50 and a girth of
        // 1.5, a point 10 along and 2 out lands 12.5 along and 3 out. Points beyond either end of
        // the bone scale the same way. The demo bone must not have zero length.
        const Vector3 offset = demoPoint - demo.joint;
        const float along = offset.dotProduct(demo.axis());
        const Vector3 out = offset - demo.axis() * along;
        return model.joint + model.axis() * (along * model.length() / demo.length()) +
               turn * out * girth;
    }
    // Turns without scaling, so place() has to multiply the belly's offset by the girth itself.
    Vector3 direction(const Vector3& demoDirection) const { return turn * demoDirection; }

    const Segment& demo;
    const Segment& model;
    float girth;
    Quaternion turn;
};
// Distance from `centre` out to the skin in `direction`, looking no farther
// than `range`: the outermost skin vertex within a narrow cone around that
// ray (skins made of overlapping parts have inner layers), or 0 when none
// lies there.
float skinDistance(const CharacterModel& model, const Vector3& centre, const Vector3& direction,
                   float range)
{
    const float cone = 0.95f; // cosine: about 18 degrees
    float outermost = 0;
    for (const ModelSkin& skin : model.skins)
        for (const Vector3& vertex : skin.positions)
        {
            // `direction` must have unit length: comparing the dot product with cone times
            // distance then tests the angle without normalising the vertex offset. Vertices alone
            // are tested, not the triangles between them.
            const Vector3 out = vertex - centre;
            const float distance = out.length();
            if (distance > 0 && distance <= range && out.dotProduct(direction) > cone * distance)
                outermost = std::max(outermost, distance);
        }
    return outermost;
}

// Nearest point to `point` on any bone (joint to the middle of its
// children's joints).
Vector3 nearestOnBones(const CharacterModel& model, const Vector3& point)
{
    // Starting from the first bone's joint gives an answer even when no bone has an end, but the
    // model must have at least one bone.
    Vector3 best = model.bones.front().bind.position;
    for (std::size_t b = 0; b < model.bones.size(); ++b)
    {
        Vector3 end;
        if (!model.boneEnd(static_cast<int>(b), end))
            continue;
        const Vector3 start = model.bones[b].bind.position;
        const Vector3 along = end - start;
        // The share along the bone, clamped so the nearest point stays on it: on a bone of 10, a
        // point level with 13 gives 1.3 and is held at the end. A bone of no length counts as its
        // joint.
        const float t =
            along.squaredLength() > 0
                ? std::clamp((point - start).dotProduct(along) / along.squaredLength(), 0.0f, 1.0f)
                : 0.0f;
        const Vector3 candidate = start + along * t;
        if (candidate.squaredDistance(point) < best.squaredDistance(point))
            best = candidate;
    }
    return best;
}
} // namespace

MusclePlacementResult MusclePlacement::place(const CharacterModel& model,
                                             const HumanoidSkeleton& body)
{
    MusclePlacementResult result;
    if (!body.recognised)
        return result;
    const Segments demo = demoSegments();
    const Segments own = modelSegments(model, body);
    for (const MuscleDesign& design : MuscleCatalogue::all())
    {
        std::string lacking;
        for (int part : {design.originBone, design.insertionBone})
            if (own[part].bone < 0 || own[part].length() <= 0)
                lacking +=
                    (lacking.empty() ? "" : ", ") + std::string(CharacterRig::bone(part).name);
        if (!lacking.empty())
        {
            result.unplaced.push_back(design.name + ": no " + lacking);
            continue;
        }
        const PartMapping origin(demo[design.originBone], own[design.originBone],
                                 girth(own, demo, design.originBone));
        const PartMapping insertion(demo[design.insertionBone], own[design.insertionBone],
                                    girth(own, demo, design.insertionBone));
        MuscleDesign placed = design;
        // This can be another part's bone, such as the pelvis for a missing spine, while the
        // mapping above still used the part's own line.
        placed.originBone = own[design.originBone].bone;
        placed.insertionBone = own[design.insertionBone].bone;
        placed.origin = origin.point(CharacterRig::worldPosition(design.origin));
        placed.insertion = insertion.point(CharacterRig::worldPosition(design.insertion));
        placed.bulge = origin.direction(CharacterRig::worldDirection(design.bulge)) * origin.girth;
        placed.thicknessDirection =
            origin.direction(CharacterRig::worldDirection(design.thicknessDirection));
        // The radii belong to the whole muscle, so they take the mean of both ends: girths of 1.2
        // and 0.8 leave them unchanged.
        const float size = 0.5f * (origin.girth + insertion.girth);
        placed.thicknessRadius *= size;
        placed.widthRadius *= size;
        result.placed.push_back(placed);
    }
    return result;
}

std::vector<std::string> MusclePlacement::fitUnderSkin(const CharacterModel& model,
                                                       const MuscleLayout& layout,
                                                       std::vector<MuscleDesign>& designs)
{
    std::vector<std::string> thinned;
    if (model.skins.empty())
        return thinned;
    for (std::size_t m = 0; m < designs.size(); ++m)
    {
        // Matched by index, so the layout must come from these designs in this order.
        const LaidMuscle& muscle = layout.muscles()[m];
        // The share of its depth under the skin the muscle may keep: its
        // outer surface, seen from the nearest bone, clearance under the skin.
        float fit = 1.0f;
        for (std::uint32_t k = 0; k < muscle.bindVertices.size(); ++k)
        {
            const Vector3& point = muscle.bindVertices[k];
            const Vector3 axis = nearestOnBones(model, point);
            const Vector3 out = point - axis;
            const float depth = out.length();
            if (depth <= 0)
                continue;
            // A neighbouring limb starts well beyond twice the depth.
            const float skin =
                skinDistance(model, axis, out / depth, 2.0f * depth + 2.0f * skinClearance);
            // The worst point decides for the whole muscle. A point 4 from the bone under skin at
            // 3.5 may keep 3, so the fit falls to 0.75. Skin nearer than the clearance gives 0,
            // which is raised to the minimum later; a result of 0 from skinDistance() means no
            // skin was found, and the point sets no limit.
            if (skin > 0 && depth > skin - skinClearance)
                fit = std::min(fit, std::max(skin - skinClearance, 0.0f) / depth);
        }
        if (fit < 1.0f)
        {
            // Drawn in towards the bones as a whole: ends, belly and girth.
            fit = std::max(fit, minimumFit);
            MuscleDesign& design = designs[m];
            for (Vector3* end : {&design.origin, &design.insertion})
            {
                // Measured from the nearest bone of the whole model, which need not be the one the
                // end hangs on. An end on that bone's line does not move.
                const Vector3 axis = nearestOnBones(model, *end);
                *end = axis + (*end - axis) * fit;
            }
            design.bulge *= fit;
            design.thicknessRadius *= fit;
            design.widthRadius *= fit;
            thinned.push_back(design.name);
        }
    }
    return thinned;
}
