/*
 * Plays the fight on a given skin and reduces it to a handful of worst-case figures.
 * FightFit::measure builds a SkinByBones, which works out bone weights once at the bind pose;
 * then, at each key time, it poses both samplers, moves the skin and updates the figures for
 * stretch, staff clearance, joint bends and ankle height. A second pass needs no skin and looks
 * only at the grips, with half-way times included. The samplers hold the current pose, so poseAt
 * has to come before any position is read.
 */
#include "tools/character/FightFit.h"

#include "tools/character/FightChoreography.h"
#include "tools/character/PoseMath.h"
#include "tools/character/SkinBinder.h"

#include <OgreBone.h>

#include <algorithm>
#include <limits>
#include <set>

namespace
{
using Ogre::Vector3;

float distanceToSegment(const Vector3& point, const Vector3& start, const Vector3& end)
{
    const Vector3 along = end - start;
    // Clamping measures a point past an end to that end. For a segment from y = -50 to y = 50, a
    // point on its line at y = 60 gives t = 1.1, clamped to 1, and a distance of 10; this is how a
    // grip that slides off the staff shows in gripGap.
    const float t =
        std::clamp((point - start).dotProduct(along) / along.squaredLength(), 0.0f, 1.0f);
    return point.distance(start + along * t);
}

// Distance from the wrist joint within which the forearm's skin counts as
// the holding hand's.
constexpr float wristReach = 6.0f;

bool holdsTheStaff(int bone)
{
    return bone == LeftHand || bone == LeftFingers || bone == RightHand || bone == RightFingers;
}

// Where a hand holds the staff, as the staff's keys place it.
Vector3 gripPoint(SkeletonSampler& character, int hand)
{
    return character.position(hand, CharacterRig::bindAxis(hand) * FightChoreography::gripReach);
}

float bend(SkeletonSampler& character, int upper)
{
    // Relies on the ids of a limb's three joints being consecutive. Both directions run down the
    // limb, so a straight one gives 0, not 180.
    const Vector3 root = character.position(upper);
    const Vector3 middle = character.position(upper + 1);
    const Vector3 end = character.position(upper + 2);
    return poseMath::angleBetween(middle - root, end - middle);
}
} // namespace

SkinByBones::SkinByBones(const std::vector<Vector3>& skin,
                         const std::vector<std::uint32_t>& triangles)
    : bind(skin), strongest(skin.size())
{
    std::vector<SkinBinder::Bone> bones;
    // Bones go in by ascending id, so a bone's place in the list equals its id.
    for (int id = 0; id < BoneCount; ++id)
        bones.push_back({CharacterRig::bone(id).name, CharacterRig::bone(id).parent,
                         CharacterRig::worldPosition(CharacterRig::bone(id).joint)});
    const SkinBinder binder(bones, {}, SkinBinder::Settings());
    SkinBinder::Statistics statistics;
    SkinDescription description = binder.bind("fit", skin, triangles, statistics);
    weights = std::move(description.boneWeights);
    // The weight columns follow the description's own bone list, so each is mapped back to a bone
    // id by name instead of taking the column number as the id.
    for (std::uint32_t c = 0; c < description.boneCount; ++c)
        boneColumn.push_back(CharacterRig::boneByName(description.boneNames[c].c_str()));
    const std::size_t columns = boneColumn.size();
    for (std::size_t v = 0; v < skin.size(); ++v)
    {
        const float* row = weights.data() + v * columns;
        strongest[v] = boneColumn[std::max_element(row, row + columns) - row];
    }
}

void SkinByBones::pose(const SkeletonSampler& character, std::vector<Vector3>& posed) const
{
    const Ogre::Quaternion unbind = CharacterRig::stageFacing().Inverse();
    std::vector<Ogre::Quaternion> turn(BoneCount);
    std::vector<Vector3> bindJoint(BoneCount), joint(BoneCount);
    for (int id = 0; id < BoneCount; ++id)
    {
        // The turn since the bind pose, taking stageFacing as every bone's orientation there: a
        // bone still oriented that way gets the identity.
        turn[id] = character.orientation(id) * unbind;
        bindJoint[id] = CharacterRig::worldPosition(CharacterRig::bone(id).joint);
        joint[id] = character.position(id);
    }
    const std::size_t columns = boneColumn.size();
    posed.resize(bind.size());
    for (std::size_t v = 0; v < bind.size(); ++v)
    {
        Vector3 sum = Vector3::ZERO;
        const float* row = weights.data() + v * columns;
        for (std::size_t c = 0; c < columns; ++c)
        {
            if (row[c] == 0.0f)
                continue;
            const int b = boneColumn[c];
            // Each bone carries the vertex rigidly about its own joint, and the results are
            // blended by weight. Nothing divides by the weight total, so a row must add up to 1
            // for the vertex to stay in place at bind.
            sum += (turn[b] * (bind[v] - bindJoint[b]) + joint[b]) * row[c];
        }
        posed[v] = sum;
    }
}

FightFitFigures FightFit::measure(const std::vector<Vector3>& skin,
                                  const std::vector<std::uint32_t>& triangles,
                                  SkeletonSampler& character, SkeletonSampler& staff,
                                  float staffHalfLength, float staffRadius)
{
    const SkinByBones skinning(skin, triangles);
    std::vector<bool> inHand(skin.size(), false);
    for (std::size_t v = 0; v < skin.size(); ++v)
    {
        // The wrist of the hand that holds the staff may touch it too.
        const int bone = skinning.strongestBone(v);
        // The hand's id follows its forearm's, so bone + 1 is the wrist joint. Distances are taken
        // at the bind pose, which keeps the set of excluded vertices the same at all times.
        const bool nearWrist =
            (bone == LeftForearm || bone == RightForearm) &&
            skin[v].distance(CharacterRig::worldPosition(CharacterRig::bone(bone + 1).joint)) <
                wristReach;
        inHand[v] = holdsTheStaff(bone) || nearWrist;
    }

    std::set<std::pair<std::uint32_t, std::uint32_t>> edgeSet;
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k)
        {
            // Neighbouring triangles list a shared edge in opposite directions; putting the
            // smaller number first makes (9, 5) and (5, 9) one entry. An edge from a vertex to
            // itself is dropped, as its bind length of 0 would be a divisor below.
            const std::uint32_t a = triangles[t + k], b = triangles[t + (k + 1) % 3];
            if (a != b)
                edgeSet.emplace(std::min(a, b), std::max(a, b));
        }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> edges(edgeSet.begin(),
                                                                     edgeSet.end());

    FightFitFigures figures;
    // Starting at the extremes lets the first measured value replace them. The stretch starts at 1
    // instead, so if no edge ever lengthens, its time and bone names keep their defaults.
    figures.staffClearance = std::numeric_limits<float>::max();
    figures.bindAnkle = CharacterRig::worldPosition(CharacterRig::bone(LeftFoot).joint).y;
    figures.lowestAnkle = std::numeric_limits<float>::max();
    figures.highestAnkle = std::numeric_limits<float>::lowest();
    std::vector<Vector3> posed(skin.size());
    for (float time : CharacterSkeleton::keyTimes())
    {
        character.poseAt(time);
        staff.poseAt(time);
        skinning.pose(character, posed);

        for (const auto& [a, b] : edges)
        {
            // A ratio of 1.3 means 30% longer than at bind. Edges that shrink stay below 1 and are
            // not recorded.
            const float stretch = posed[a].distance(posed[b]) / skin[a].distance(skin[b]);
            if (stretch > figures.worstEdgeStretch)
            {
                figures.worstEdgeStretch = stretch;
                figures.worstStretchTime = time;
                figures.worstStretchBones[0] = CharacterRig::bone(skinning.strongestBone(a)).name;
                figures.worstStretchBones[1] = CharacterRig::bone(skinning.strongestBone(b)).name;
            }
        }

        // The staff is bone 0 of its own skeleton and runs along that bone's y axis, with the
        // bone's origin at its centre.
        const Vector3 staffEnd = staff.position(0, Vector3(0, staffHalfLength, 0));
        const Vector3 staffOtherEnd = staff.position(0, Vector3(0, -staffHalfLength, 0));
        for (std::size_t v = 0; v < skin.size(); ++v)
        {
            if (inHand[v])
                continue;
            // Distance to the axis less the radius: a vertex 1.5 from the axis of a staff of
            // radius 2 gives -0.5, inside it. Only vertices are tested, not the triangles between
            // them.
            const float gap = distanceToSegment(posed[v], staffEnd, staffOtherEnd) - staffRadius;
            if (gap < figures.staffClearance)
            {
                figures.staffClearance = gap;
                figures.staffClearanceTime = time;
                figures.staffClosestBone = CharacterRig::bone(skinning.strongestBone(v)).name;
            }
        }

        for (int upper : {LeftUpperArm, RightUpperArm})
            figures.elbowBend = std::max(figures.elbowBend, bend(character, upper));
        for (int upper : {LeftThigh, RightThigh})
            figures.kneeBend = std::max(figures.kneeBend, bend(character, upper));
        for (int foot : {LeftFoot, RightFoot})
        {
            const float height = character.position(foot).y;
            figures.lowestAnkle = std::min(figures.lowestAnkle, height);
            figures.highestAnkle = std::max(figures.highestAnkle, height);
        }
    }

    const std::vector<float> keys = CharacterSkeleton::keyTimes();
    // Keys at 0, 0.1 and 0.2 are tested at 0, 0.05, 0.1, 0.15 and 0.2. The last key has no
    // successor and is simply tested twice, which cannot change a maximum.
    for (std::size_t k = 0; k < keys.size(); ++k)
        for (float time : {keys[k], k + 1 < keys.size() ? 0.5f * (keys[k] + keys[k + 1]) : keys[k]})
        {
            character.poseAt(time);
            staff.poseAt(time);
            const Vector3 staffEnd = staff.position(0, Vector3(0, staffHalfLength, 0));
            const Vector3 staffOtherEnd = staff.position(0, Vector3(0, -staffHalfLength, 0));
            for (int hand : {LeftHand, RightHand})
                figures.gripGap =
                    std::max(figures.gripGap, distanceToSegment(gripPoint(character, hand),
                                                                staffEnd, staffOtherEnd));
        }
    return figures;
}
