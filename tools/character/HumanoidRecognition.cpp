#include "tools/character/HumanoidRecognition.h"

#include "tools/character/BoneNameTokens.h"

#include <algorithm>
#include <cmath>

namespace
{
using Ogre::Vector3;

// Chains shorter than this cannot be an arm or a leg (upper limb, lower limb
// and the joint that ends them).
const std::size_t shortestLimb = 3;
// How much two chains of a pair may differ: lengths by a quarter, the
// distances of their starts from the branching joint by a quarter and a bit.
const float pairLengthRatio = 1.25f;

struct Branch
{
    std::vector<int> chain; // from the branch's first bone along its longest way down
    float length = 0;       // of that way, from the branching joint
};

struct Limb
{
    int before = -1; // clavicle (arm) or hip bone (leg), if any
    int upper = -1;
    int lower = -1;
    int end = -1; // hand or foot
};

class SkeletonShape
{
public:
    explicit SkeletonShape(const CharacterModel& model)
        : model(model), children(model.bones.size()), reach(model.bones.size(), 0.0f)
    {
        for (std::size_t b = 0; b < model.bones.size(); ++b)
            if (model.bones[b].parent >= 0)
                children[model.bones[b].parent].push_back(static_cast<int>(b));
        // Parents come first, so children are done before their parents here.
        for (std::size_t i = model.bones.size(); i-- > 0;)
            for (int c : children[i])
                reach[i] = std::max(reach[i], distance(static_cast<int>(i), c) + reach[c]);
    }

    Vector3 position(int bone) const { return model.bones[bone].bind.position; }
    float distance(int a, int b) const { return position(a).distance(position(b)); }
    const std::vector<int>& childrenOf(int bone) const { return children[bone]; }

    std::vector<Branch> branches(int bone) const
    {
        std::vector<Branch> result;
        for (int c : children[bone])
        {
            Branch branch;
            branch.length = distance(bone, c) + reach[c];
            for (int b = c;;)
            {
                branch.chain.push_back(b);
                if (children[b].empty())
                    break;
                b = *std::max_element(
                    children[b].begin(), children[b].end(),
                    [&](int x, int y)
                    { return distance(b, x) + reach[x] < distance(b, y) + reach[y]; });
            }
            result.push_back(std::move(branch));
        }
        return result;
    }

    bool matching(int joint, const Branch& a, const Branch& b) const
    {
        if (a.chain.size() < shortestLimb || b.chain.size() < shortestLimb)
            return false;
        const std::size_t depthA = a.chain.size(), depthB = b.chain.size();
        if ((depthA > depthB ? depthA - depthB : depthB - depthA) > 1)
            return false;
        const float shorter = std::min(a.length, b.length);
        if (shorter <= 0 || std::max(a.length, b.length) > pairLengthRatio * shorter)
            return false;
        const float startA = distance(joint, a.chain.front());
        const float startB = distance(joint, b.chain.front());
        return std::fabs(startA - startB) <=
               (pairLengthRatio - 1.0f) * std::max(startA, startB) + 0.05f * shorter;
    }

    // Upper and lower limb: neighbours with the greatest combined length
    // whose first joint stands out to the side. A clavicle or hip bone starts
    // at the body's middle: its joint and its twin's (same place in `twin`,
    // the other side's chain) lie close together, however long it is.
    Limb limb(const std::vector<int>& chain, const std::vector<int>& twin) const
    {
        Limb best;
        float longest = 0;
        for (std::size_t i = 0; i + 2 < chain.size(); ++i)
        {
            const float upper = distance(chain[i], chain[i + 1]);
            const float lower = distance(chain[i + 1], chain[i + 2]);
            if (upper <= 0 || lower <= 0 || std::max(upper, lower) > 2.5f * std::min(upper, lower))
                continue;
            if (i < twin.size() && 0.5f * distance(chain[i], twin[i]) < 0.03f * (upper + lower))
                continue;
            if (upper + lower > longest)
            {
                longest = upper + lower;
                best = {i > 0 ? chain[i - 1] : -1, chain[i], chain[i + 1], chain[i + 2]};
            }
        }
        return best;
    }

    const CharacterModel& model;

private:
    std::vector<std::vector<int>> children;
    std::vector<float> reach; // longest way from the bone's joint down to a leaf
};

struct Candidate
{
    int hips = -1;
    int chest = -1;
    Branch legs[2];
    Branch arms[2];
    int headBranchStart = -1;
    float size = 0;
};

bool inSubtree(const CharacterModel& model, int bone, int root)
{
    for (int b = bone; b >= 0; b = model.bones[b].parent)
        if (b == root)
            return true;
    return false;
}

// Every way the skeleton can be read as legs, spine and arms; the biggest wins.
// The spine leaves from the joint the legs meet at, or from one of the two
// joints above it (rigs that hang the legs on a lower pelvis bone); that
// joint is the pelvis.
Candidate findBody(const SkeletonShape& shape, std::string& reason)
{
    const CharacterModel& model = shape.model;
    Candidate best;
    bool legsSeen = false;
    auto tryBody = [&](int hips, int spineStart, const Branch& leftLeg, const Branch& rightLeg)
    {
        legsSeen = true;
        const Vector3 legDirection = shape.position(leftLeg.chain.back()) +
                                     shape.position(rightLeg.chain.back()) -
                                     2.0f * shape.position(hips);
        for (std::size_t c = 0; c < model.bones.size(); ++c)
        {
            const int chest = static_cast<int>(c);
            // Legs hang away from where the spine goes.
            if (!inSubtree(model, chest, spineStart) ||
                legDirection.dotProduct(shape.position(chest) - shape.position(hips)) >= 0)
                continue;
            const std::vector<Branch> chestBranches = shape.branches(chest);
            for (std::size_t p = 0; p < chestBranches.size(); ++p)
                for (std::size_t q = p + 1; q < chestBranches.size(); ++q)
                {
                    if (!shape.matching(chest, chestBranches[p], chestBranches[q]))
                        continue;
                    const float legLength = leftLeg.length;
                    const float armLength = chestBranches[p].length;
                    const float size = legLength + armLength;
                    if (armLength < 0.4f * legLength || armLength > 1.6f * legLength ||
                        size <= best.size)
                        continue;
                    best = Candidate{
                        hips, chest, {leftLeg, rightLeg}, {chestBranches[p], chestBranches[q]},
                        -1,   size};
                    float headLength = 0;
                    for (std::size_t o = 0; o < chestBranches.size(); ++o)
                        if (o != p && o != q && chestBranches[o].length > headLength)
                        {
                            headLength = chestBranches[o].length;
                            best.headBranchStart = chestBranches[o].chain.front();
                        }
                }
        }
    };
    for (std::size_t h = 0; h < model.bones.size(); ++h)
    {
        const int legJoint = static_cast<int>(h);
        const std::vector<Branch> legBranches = shape.branches(legJoint);
        for (std::size_t i = 0; i < legBranches.size(); ++i)
            for (std::size_t j = i + 1; j < legBranches.size(); ++j)
            {
                if (!shape.matching(legJoint, legBranches[i], legBranches[j]))
                    continue;
                for (std::size_t k = 0; k < legBranches.size(); ++k)
                    if (k != i && k != j)
                        tryBody(legJoint, legBranches[k].chain.front(), legBranches[i],
                                legBranches[j]);
                int below = legJoint;
                for (int up = 0; up < 2 && model.bones[below].parent >= 0; ++up)
                {
                    const int hips = model.bones[below].parent;
                    for (int spineStart : shape.childrenOf(hips))
                        if (spineStart != below)
                            tryBody(hips, spineStart, legBranches[i], legBranches[j]);
                    below = hips;
                }
            }
    }
    if (best.hips < 0)
        reason = legsSeen ? "two matching chains (legs) meet a third, but no joint up that chain "
                            "branches into two matching arms"
                          : "no joint where two matching chains (legs) and a third (the spine) "
                            "meet";
    return best;
}

BodySide sideOf(const CharacterModel& model, const std::vector<int>& chain)
{
    int left = 0, right = 0;
    for (int bone : chain)
    {
        const BodySide side = BoneNameTokens::side(model.bones[bone].name);
        left += side == BodySide::Left ? 1 : 0;
        right += side == BodySide::Right ? 1 : 0;
    }
    if (left == right)
        return BodySide::None;
    return left > right ? BodySide::Left : BodySide::Right;
}

void assignLimb(const SkeletonShape& shape, const Branch& branch, const Branch& twin, bool leftSide,
                bool arm, HumanoidSkeleton& body)
{
    const Limb limb = shape.limb(branch.chain, twin.chain);
    const int first =
        arm ? (leftSide ? LeftClavicle : RightClavicle) : (leftSide ? LeftThigh : RightThigh);
    if (arm)
    {
        body.bones[first] = limb.before;
        body.bones[first + 1] = limb.upper;
        body.bones[first + 2] = limb.lower;
        body.bones[first + 3] = limb.end;
    }
    else
    {
        body.bones[first] = limb.upper;
        body.bones[first + 1] = limb.lower;
        body.bones[first + 2] = limb.end;
    }
}

void assignTrunk(const SkeletonShape& shape, const Candidate& body, HumanoidSkeleton& result)
{
    const CharacterModel& model = shape.model;
    result.bones[Pelvis] = body.hips;
    result.bones[Chest] = body.chest;
    std::vector<int> path; // strictly between hips and chest
    for (int b = model.bones[body.chest].parent; b >= 0 && b != body.hips;
         b = model.bones[b].parent)
        path.insert(path.begin(), b);
    if (!path.empty())
        result.bones[Spine] = path[path.size() / 2];
    if (body.headBranchStart < 0)
        return;
    std::vector<int> chain;
    for (const Branch& branch : shape.branches(body.chest))
        if (branch.chain.front() == body.headBranchStart)
            chain = branch.chain;
    // The head is the bone that carries a face (three or more bones branch
    // off it), else the last bone that has a bone after it (an end joint
    // follows it), or the last one of a short chain.
    int head = chain.back();
    if (chain.size() >= 3 && shape.childrenOf(chain.back()).empty())
        head = chain[chain.size() - 2];
    for (int bone : chain)
        if (shape.childrenOf(bone).size() >= 3)
        {
            head = bone;
            break;
        }
    result.bones[Head] = head;
    if (chain.front() != head)
        result.bones[Neck] = chain.front();
}

// Up, left and forward from the parts found, and which side is which.
bool orientBody(const SkeletonShape& shape, HumanoidSkeleton& body)
{
    auto at = [&](int part) { return shape.position(body.bones[part]); };
    for (int part : {LeftUpperArm, RightUpperArm, LeftThigh, RightThigh, Pelvis})
        if (body.bones[part] < 0)
            return false;
    Vector3 feet = (at(LeftThigh) + at(RightThigh)) * 0.5f;
    if (body.bones[LeftFoot] >= 0 && body.bones[RightFoot] >= 0)
        feet = (at(LeftFoot) + at(RightFoot)) * 0.5f;
    else if (body.bones[LeftShin] >= 0 && body.bones[RightShin] >= 0)
        feet = (at(LeftShin) + at(RightShin)) * 0.5f;
    const Vector3 top = body.bones[Head] >= 0    ? at(Head)
                        : body.bones[Chest] >= 0 ? at(Chest)
                                                 : (at(LeftUpperArm) + at(RightUpperArm)) * 0.5f;
    Vector3 up = (top - feet).normalisedCopy();
    Vector3 lateral = (at(LeftUpperArm) - at(RightUpperArm)) + (at(LeftThigh) - at(RightThigh));
    lateral -= up * lateral.dotProduct(up);
    if (lateral.squaredLength() <= 0 || up.squaredLength() <= 0)
        return false;
    lateral.normalise();
    body.up = up;
    body.forward = lateral.crossProduct(up);
    return true;
}
} // namespace

HumanoidSkeleton HumanoidRecognition::recognise(const CharacterModel& model,
                                                const std::map<std::string, std::string>& manual)
{
    HumanoidSkeleton result;
    const SkeletonShape shape(model);
    const Candidate body = findBody(shape, result.reason);
    if (body.hips >= 0)
    {
        // Sides: names first, then the feet, then the file's facing.
        const BodySide armSide = sideOf(model, body.arms[0].chain);
        const BodySide legSide = sideOf(model, body.legs[0].chain);
        const Vector3 armsApart =
            shape.position(body.arms[0].chain.front()) - shape.position(body.arms[1].chain.front());
        const Vector3 legsApart =
            shape.position(body.legs[0].chain.front()) - shape.position(body.legs[1].chain.front());
        bool firstArmLeft = true;
        // The first leg is on the first arm's side when they lie the same way
        // from the middle; a pair of hips at one point leaves it to the names.
        bool firstLegWithFirstArm = legsApart.dotProduct(armsApart) >= 0;
        if (armSide != BodySide::None)
        {
            firstArmLeft = armSide == BodySide::Left;
            if (legSide != BodySide::None)
                firstLegWithFirstArm = (legSide == BodySide::Left) == firstArmLeft;
            result.sidesFrom = "the bone names";
        }
        else
        {
            HumanoidSkeleton trial;
            assignTrunk(shape, body, trial);
            const Branch& leftLeg = body.legs[firstLegWithFirstArm ? 0 : 1];
            const Branch& rightLeg = body.legs[firstLegWithFirstArm ? 1 : 0];
            assignLimb(shape, body.arms[0], body.arms[1], true, true, trial);
            assignLimb(shape, body.arms[1], body.arms[0], false, true, trial);
            assignLimb(shape, leftLeg, rightLeg, true, false, trial);
            assignLimb(shape, rightLeg, leftLeg, false, false, trial);
            orientBody(shape, trial);
            // trial assumed the first arm is left: its forward is right when
            // the toes point along it.
            Vector3 toes = Vector3::ZERO;
            for (int leg : {0, 1})
            {
                const std::vector<int>& chain = body.legs[leg].chain;
                const Limb limb = shape.limb(chain, body.legs[1 - leg].chain);
                if (limb.end >= 0 && !shape.childrenOf(limb.end).empty())
                    toes += shape.position(chain.back()) - shape.position(limb.end);
            }
            toes -= trial.up * toes.dotProduct(trial.up);
            if (toes.length() > 1e-3f * body.size)
            {
                firstArmLeft = toes.dotProduct(trial.forward) > 0;
                result.sidesFrom = "the feet pointing forward";
            }
            else
            {
                firstArmLeft = trial.forward.z >= 0;
                result.sidesFrom = "the file facing +z (no side names, no toes)";
            }
        }
        assignTrunk(shape, body, result);
        assignLimb(shape, body.arms[0], body.arms[1], firstArmLeft, true, result);
        assignLimb(shape, body.arms[1], body.arms[0], !firstArmLeft, true, result);
        const bool firstLegLeft = firstLegWithFirstArm == firstArmLeft;
        assignLimb(shape, body.legs[0], body.legs[1], firstLegLeft, false, result);
        assignLimb(shape, body.legs[1], body.legs[0], !firstLegLeft, false, result);
        result.recognised = true;
    }

    for (const auto& [part, bone] : manual)
        result.bones[CharacterRig::boneByName(part.c_str())] = model.findBone(bone);
    if (!manual.empty() && !result.recognised)
    {
        result.recognised = true;
        for (int part : {Pelvis, Chest, LeftUpperArm, LeftForearm, RightUpperArm, RightForearm,
                         LeftThigh, LeftShin, RightThigh, RightShin})
            if (result.bones[part] < 0)
                result.recognised = false;
        result.reason =
            result.recognised ? "" : result.reason + "; the bone map names too few parts";
        result.sidesFrom = "the bone map";
    }
    if (result.recognised && !orientBody(shape, result))
    {
        result.recognised = false;
        result.reason = "the parts found lie on one line";
    }
    if (!result.recognised)
    {
        result.bones.fill(-1);
        result.up = Vector3::UNIT_Y;
        result.forward = Vector3::UNIT_Z;
        return result;
    }
    for (int part = 0; part < BoneCount; ++part)
        if (result.bones[part] < 0)
            result.missingParts.push_back(CharacterRig::bone(part).name);
    return result;
}
