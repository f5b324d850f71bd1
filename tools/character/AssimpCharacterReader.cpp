/*
 * Turns a character or motion file read by Assimp into a CharacterModel: bones with their poses, a
 * motion sampled at even times, and skins moved into the pose the file stands in.
 * AssimpCharacterReader::read loads the scene and hands it to a SceneReader, which indexes the
 * nodes, picks an animation, derives the skeleton from mesh bones and animated nodes, then samples
 * the motion and reads the skins. Each step uses what the earlier ones stored, so their order is
 * fixed. A .bvh file supplies only bones and motion.
 */
#include "tools/character/AssimpCharacterReader.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace
{
std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

float seconds(const aiAnimation& animation)
{
    // A rate of 0 means the file gives none; 25 ticks a second stands in, so 50 ticks last 2
    // seconds. sampleMotion turns time back into ticks with the same fallback, and the two must
    // agree or the samples would miss the animation's end.
    const double ticksPerSecond = animation.mTicksPerSecond > 0 ? animation.mTicksPerSecond : 25.0;
    return static_cast<float>(animation.mDuration / ticksPerSecond);
}

template <typename Key> std::size_t keyBefore(const Key* keys, unsigned count, double tick)
{
    // Finds the last key at or before the tick, or key 0 when the tick is earlier than all. With
    // keys at 0, 10 and 20, tick 12 gives 1 and tick 25 gives 2. The keys must be in time order,
    // and callers check that there is at least one.
    std::size_t k = 0;
    while (k + 1 < count && keys[k + 1].mTime <= tick)
        ++k;
    return k;
}

template <typename Key> float fraction(const Key* keys, unsigned count, std::size_t k, double tick)
{
    // At the last key the result is 0, which holds its value. Between keys at 10 and 20, tick 12
    // gives 0.2. The clamp holds the first key for earlier ticks, and two keys at one time give 0
    // instead of a division by zero.
    if (k + 1 >= count)
        return 0.0f;
    const double span = keys[k + 1].mTime - keys[k].mTime;
    return span > 0 ? static_cast<float>(std::clamp((tick - keys[k].mTime) / span, 0.0, 1.0))
                    : 0.0f;
}

aiVector3D vectorAt(const aiVectorKey* keys, unsigned count, double tick)
{
    const std::size_t k = keyBefore(keys, count, tick);
    const float f = fraction(keys, count, k, tick);
    // A fraction above 0 also proves that key k + 1 exists, so the test keeps the read inside the
    // array. The rotation keys below rely on the same rule.
    return f > 0 ? keys[k].mValue + (keys[k + 1].mValue - keys[k].mValue) * f : keys[k].mValue;
}

// The node's transform at `tick` from its channel; channels without keys of
// a kind keep the node's own value of it.
aiMatrix4x4 animatedTransform(const aiNodeAnim& channel, const aiMatrix4x4& still, double tick)
{
    aiVector3D scaling, position;
    aiQuaternion rotation;
    still.Decompose(scaling, rotation, position);
    if (channel.mNumPositionKeys > 0)
        position = vectorAt(channel.mPositionKeys, channel.mNumPositionKeys, tick);
    if (channel.mNumRotationKeys > 0)
    {
        const auto* keys = channel.mRotationKeys;
        const std::size_t k = keyBefore(keys, channel.mNumRotationKeys, tick);
        const float f = fraction(keys, channel.mNumRotationKeys, k, tick);
        if (f > 0)
            aiQuaternion::Interpolate(rotation, keys[k].mValue, keys[k + 1].mValue, f);
        else
            rotation = keys[k].mValue;
    }
    if (channel.mNumScalingKeys > 0)
        scaling = vectorAt(channel.mScalingKeys, channel.mNumScalingKeys, tick);
    return aiMatrix4x4(scaling, rotation.Normalize(), position);
}

Ogre::Vector3 toOgre(const aiVector3D& v)
{
    return Ogre::Vector3(v.x, v.y, v.z);
}

// The joint and the axes of a transform; scale only stretches the axes.
BonePose poseOf(const aiMatrix4x4& transform)
{
    // The transforms passed in are global, so a scale higher up has already moved the joint and
    // its effect on the position is kept. Ogre's constructor takes w first.
    aiVector3D scaling, position;
    aiQuaternion rotation;
    transform.Decompose(scaling, rotation, position);
    rotation.Normalize();
    return {toOgre(position), Ogre::Quaternion(rotation.w, rotation.x, rotation.y, rotation.z)};
}

// Reads one scene into one model. It refers to the scene, which the importer owns, so it must not
// outlive the importer. Call read once per reader: collectInOrder appends to boneNodes, and
// nothing clears it.
class SceneReader
{
public:
    SceneReader(const aiScene& scene, const std::string& path, bool motionOnly)
        : scene(scene), path(path), motionOnly(motionOnly)
    {
        index(scene.mRootNode, nullptr);
    }

    CharacterModel read(const std::string& animationName, CharacterReadReport& report)
    {
        // The animation comes first because its channels help to choose the skeleton; boneNodes
        // and boneOf must be filled before motion and skins are read. Bones are pushed in the
        // order of boneNodes, so an index in boneOf is also one in model.bones. Only the top bone
        // has a parent outside the skeleton and gets -1.
        const aiAnimation* animation = chooseAnimation(animationName, report);
        chooseSkeleton(animation);
        CharacterModel model;
        std::set<std::string> taken;
        for (const aiNode* node : boneNodes)
            model.bones.push_back(
                {boneName(node->mName.C_Str(), taken),
                 node->mParent && boneOf.count(node->mParent) ? boneOf.at(node->mParent) : -1,
                 poseOf(globals.at(node))});
        sampleMotion(animation, model.motion);
        if (!motionOnly)
            readSkins(model, report);
        return model;
    }

private:
    // Names are words in the data files and keys in the skeleton: blanks
    // become underscores, and repeats and empty names get a number.
    static std::string boneName(std::string name, std::set<std::string>& taken)
    {
        for (char& c : name)
            if (std::isspace(static_cast<unsigned char>(c)))
                c = '_';
        if (name.empty())
            name = "bone";
        // Numbers are tried until the name is free: after "left arm" has become left_arm, another
        // left_arm becomes left_arm_2, or left_arm_3 if that is taken too.
        std::string unique = name;
        for (int n = 2; taken.count(unique); ++n)
            unique = name + "_" + std::to_string(n);
        taken.insert(unique);
        return unique;
    }

    void index(const aiNode* node, const aiNode* parent)
    {
        // The parent's global transform must be stored before its children are visited. emplace
        // keeps the first node of a name in depth-first order, and lookups by name find that one.
        globals[node] = parent ? globals[parent] * node->mTransformation : node->mTransformation;
        nodeByName.emplace(node->mName.C_Str(), node);
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            index(node->mChildren[c], node);
    }

    const aiAnimation* chooseAnimation(const std::string& name, CharacterReadReport& report) const
    {
        // Without a name the longest animation wins, compared in seconds because tick rates may
        // differ; of equally long ones the first stays. An unnamed animation is listed by its
        // position, such as animation3, and can be asked for by that name. With no name asked and
        // no animations in the file the result is null, which sampleMotion turns into a still
        // pose.
        const aiAnimation* chosen = nullptr;
        for (unsigned a = 0; a < scene.mNumAnimations; ++a)
        {
            const aiAnimation* animation = scene.mAnimations[a];
            std::string animationName = animation->mName.C_Str();
            if (animationName.empty())
                animationName = "animation" + std::to_string(a + 1);
            report.animations.push_back(animationName);
            if (name.empty() ? !chosen || seconds(*animation) > seconds(*chosen)
                             : animationName == name)
            {
                chosen = animation;
                report.chosenAnimation = animationName;
            }
        }
        if (!name.empty() && !chosen)
        {
            std::string known;
            for (const std::string& animationName : report.animations)
                known += (known.empty() ? "" : ", ") + quoted(animationName);
            throw CharacterImportError(
                path + ": no animation named " + quoted(name) +
                (known.empty() ? " (it has none)" : " (it has " + known + ")"));
        }
        return chosen;
    }

    void chooseSkeleton(const aiAnimation* animation)
    {
        std::set<const aiNode*> candidates;
        // Names without a node are passed over here; for a mesh bone, readSkin raises the error.
        auto addNamed = [&](const aiString& name)
        {
            const auto found = nodeByName.find(name.C_Str());
            if (found != nodeByName.end())
                candidates.insert(found->second);
        };
        if (motionOnly)
        {
            // Every node of a motion file is a joint, the end sites included.
            for (const auto& [name, node] : nodeByName)
                candidates.insert(node);
        }
        else
            for (unsigned m = 0; m < scene.mNumMeshes; ++m)
                for (unsigned b = 0; b < scene.mMeshes[m]->mNumBones; ++b)
                    addNamed(scene.mMeshes[m]->mBones[b]->mName);
        // Animated nodes count too, so a joint that moves but carries no vertices is kept.
        if (animation)
            for (unsigned c = 0; c < animation->mNumChannels; ++c)
                addNamed(animation->mChannels[c]->mNodeName);
        if (candidates.empty())
            throw CharacterImportError(path + ": no skeleton (no mesh has bones and nothing is "
                                              "animated)");

        // Ancestors up to the nearest node above all candidates.
        const aiNode* common = *candidates.begin();
        // common climbs until it lies above the node at hand, at the latest at the scene root; a
        // step up keeps the earlier candidates below it. For two thighs under one pelvis it ends
        // at the pelvis.
        for (const aiNode* node : candidates)
            while (!isAncestorOrSelf(common, node))
                common = common->mParent;
        // The nodes between each candidate and common are filled in, so the hierarchy has no gaps:
        // a joint that no mesh or channel names still becomes a bone if a chosen one hangs below
        // it.
        std::set<const aiNode*> skeleton;
        for (const aiNode* node : candidates)
            for (const aiNode* n = node; n; n = n == common ? nullptr : n->mParent)
                skeleton.insert(n);
        // The scene's root often holds nothing but the file's unit and axes.
        if (common == scene.mRootNode && !candidates.count(common) && common->mNumChildren == 1)
            skeleton.erase(common);
        collectInOrder(scene.mRootNode, skeleton);
    }

    static bool isAncestorOrSelf(const aiNode* ancestor, const aiNode* node)
    {
        for (const aiNode* n = node; n; n = n->mParent)
            if (n == ancestor)
                return true;
        return false;
    }

    void collectInOrder(const aiNode* node, const std::set<const aiNode*>& skeleton)
    {
        // A node is numbered before its children, so parents have lower indices and bone 0 is the
        // top. The walk passes through nodes outside the skeleton too, because the top bone may
        // sit deep in the scene.
        if (skeleton.count(node))
        {
            boneOf[node] = static_cast<int>(boneNodes.size());
            boneNodes.push_back(node);
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            collectInOrder(node->mChildren[c], skeleton);
    }

    void sampleMotion(const aiAnimation* animation, ModelMotion& motion) const
    {
        if (!animation)
        {
            // The viewer plays a motion in any case: a still one.
            motion.name = "";
            motion.length = 1.0f;
            motion.times = {0.0f, 1.0f};
            std::vector<BonePose> still;
            for (const aiNode* node : boneNodes)
                still.push_back(poseOf(globals.at(node)));
            motion.poses = {still, still};
            return;
        }
        std::map<const aiNode*, const aiNodeAnim*> channels;
        for (unsigned c = 0; c < animation->mNumChannels; ++c)
        {
            const auto found = nodeByName.find(animation->mChannels[c]->mNodeName.C_Str());
            if (found != nodeByName.end())
                channels[found->second] = animation->mChannels[c];
        }
        motion.name = animation->mName.C_Str();
        // An animation of length 0 is stretched to one sample step. count is the number of steps,
        // not of samples: were the rate 30 a second, 1.01 seconds would round to 30 steps, giving
        // 31 samples spread evenly from start to end.
        motion.length =
            std::max(seconds(*animation), 1.0f / AssimpCharacterReader::samplesPerSecond);
        const int count = std::max(
            1,
            static_cast<int>(std::lround(motion.length * AssimpCharacterReader::samplesPerSecond)));
        const double ticksPerSecond =
            animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
        for (int k = 0; k <= count; ++k)
        {
            const float time = motion.length * k / count;
            std::map<const aiNode*, aiMatrix4x4> posed;
            // std::function lets the lambda call itself. The walk starts at the scene root and
            // includes nodes that are not bones, since their transforms carry the bones below
            // them.
            std::function<void(const aiNode*, const aiMatrix4x4&)> walk =
                [&](const aiNode* node, const aiMatrix4x4& parent)
            {
                const auto channel = channels.find(node);
                const aiMatrix4x4 local =
                    channel == channels.end()
                        ? node->mTransformation
                        : animatedTransform(*channel->second, node->mTransformation,
                                            time * ticksPerSecond);
                posed[node] = parent * local;
                // The reference into posed stays valid while the recursion adds entries, because
                // std::map does not move its elements; a std::vector would.
                for (unsigned c = 0; c < node->mNumChildren; ++c)
                    walk(node->mChildren[c], posed[node]);
            };
            walk(scene.mRootNode, aiMatrix4x4());
            std::vector<BonePose> poses;
            // Poses follow the order of boneNodes, so pose i belongs to bone i of the model.
            for (const aiNode* node : boneNodes)
                poses.push_back(poseOf(posed.at(node)));
            motion.times.push_back(time);
            motion.poses.push_back(std::move(poses));
        }
    }

    // The bone that carries a node rigidly: its own, or the nearest above it.
    int carryingBone(const aiNode* node) const
    {
        // A mesh on a helper node below a hand bone follows the hand. With no bone above the node,
        // bone 0 takes it.
        for (const aiNode* n = node; n; n = n->mParent)
            if (boneOf.count(n))
                return boneOf.at(n);
        return 0;
    }

    void readSkins(CharacterModel& model, CharacterReadReport& report) const
    {
        std::function<void(const aiNode*)> visit = [&](const aiNode* node)
        {
            for (unsigned i = 0; i < node->mNumMeshes; ++i)
                model.skins.push_back(readSkin(*scene.mMeshes[node->mMeshes[i]], node, report));
            for (unsigned c = 0; c < node->mNumChildren; ++c)
                visit(node->mChildren[c]);
        };
        visit(scene.mRootNode);
        // SortByPType puts points and lines into meshes of their own, which come back without
        // triangles. They must go before the check that a skin is left.
        model.skins.erase(std::remove_if(model.skins.begin(), model.skins.end(),
                                         [](const ModelSkin& skin)
                                         { return skin.triangles.empty(); }),
                          model.skins.end());
        if (model.skins.empty())
            throw CharacterImportError(path + ": no mesh with triangles to use as a skin");
    }

    ModelSkin readSkin(const aiMesh& mesh, const aiNode* node, CharacterReadReport& report) const
    {
        ModelSkin skin;
        skin.name = mesh.mName.length > 0 ? mesh.mName.C_Str() : node->mName.C_Str();
        const unsigned vertexCount = mesh.mNumVertices;
        // For each vertex, pairs of weight and bone number within this mesh. That number also
        // indexes boneSkinning and becomes a model bone only when the influence is stored.
        std::vector<std::vector<std::pair<float, std::uint32_t>>> weights(vertexCount);
        std::vector<aiMatrix4x4> boneSkinning;
        for (unsigned b = 0; b < mesh.mNumBones; ++b)
        {
            const aiBone& bone = *mesh.mBones[b];
            const auto found = nodeByName.find(bone.mName.C_Str());
            if (found == nodeByName.end())
                throw CharacterImportError(path + ": mesh " + quoted(skin.name) + " names bone " +
                                           quoted(bone.mName.C_Str()) + ", which no node has");
            // The offset matrix takes a mesh point into the bone's space, and the bone's global
            // transform takes it on to where the file poses it. One entry is pushed for each mesh
            // bone, so b fits both arrays.
            boneSkinning.push_back(globals.at(found->second) * bone.mOffsetMatrix);
            for (unsigned w = 0; w < bone.mNumWeights; ++w)
            {
                const aiVertexWeight& weight = bone.mWeights[w];
                if (weight.mVertexId < vertexCount && weight.mWeight > 0)
                    weights[weight.mVertexId].emplace_back(weight.mWeight, b);
            }
        }
        const aiMatrix4x4& meshGlobal = globals.at(node);
        const std::uint32_t rigidBone = static_cast<std::uint32_t>(carryingBone(node));
        if (mesh.mNumBones == 0)
            ++report.rigidMeshes;

        for (unsigned v = 0; v < vertexCount; ++v)
        {
            auto& vertexWeights = weights[v];
            // Largest first, so that the cut drops the smallest weights. The sum is taken after
            // the cut, and dividing by it brings the rest back to 1: were the limit 2, weights
            // 0.5, 0.3 and 0.2 would become 0.625 and 0.375.
            std::sort(vertexWeights.begin(), vertexWeights.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            if (vertexWeights.size() > AssimpCharacterReader::maxBonesPerVertex)
            {
                vertexWeights.resize(AssimpCharacterReader::maxBonesPerVertex);
                ++report.cutVertices;
            }
            float sum = 0;
            for (const auto& weight : vertexWeights)
                sum += weight.first;

            aiVector3D position, normal;
            std::vector<BoneInfluence> influences;
            const aiVector3D source = mesh.mVertices[v];
            const aiVector3D sourceNormal = mesh.HasNormals() ? mesh.mNormals[v] : aiVector3D();
            // Weighted vertices move with the blend of their bones, which puts the skin in the
            // same pose as the model's bones. A vertex without weights is placed by its node and
            // hangs wholly on the carrying bone, so both branches store weights that add up to 1.
            if (sum > 0)
                for (const auto& [weight, b] : vertexWeights)
                {
                    const aiMatrix4x4& skinning = boneSkinning[b];
                    position += (skinning * source) * (weight / sum);
                    // Only the 3x3 part acts on normals, as a direction must not be shifted.
                    // Blending and scale change their length, which is why they are normalised
                    // when stored.
                    normal += (aiMatrix3x3(skinning) * sourceNormal) * (weight / sum);
                    const aiNode* boneNode = nodeByName.at(mesh.mBones[b]->mName.C_Str());
                    influences.push_back(
                        {static_cast<std::uint32_t>(boneOf.at(boneNode)), weight / sum});
                }
            else
            {
                position = meshGlobal * source;
                normal = aiMatrix3x3(meshGlobal) * sourceNormal;
                influences.push_back({rigidBone, 1.0f});
            }
            skin.positions.push_back(toOgre(position));
            skin.normals.push_back(toOgre(normal).normalisedCopy());
            skin.influences.push_back(std::move(influences));
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        {
            const aiFace& face = mesh.mFaces[f];
            // Points and lines are left out. Indices are copied unchanged because the skin has one
            // position for each mesh vertex, in the same order.
            if (face.mNumIndices == 3)
                skin.triangles.insert(skin.triangles.end(),
                                      {face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
        return skin;
    }

    const aiScene& scene;
    std::string path;
    bool motionOnly;
    std::map<const aiNode*, aiMatrix4x4> globals; // as the file stands
    std::map<std::string, const aiNode*> nodeByName;
    std::vector<const aiNode*> boneNodes; // parents first
    std::map<const aiNode*, int> boneOf;
};
} // namespace

bool AssimpCharacterReader::isMotionFile(const std::string& path)
{
    const std::string lower = lowercase(path);
    // The ending is compared in lower case, so walk.BVH counts; the length test keeps the
    // subtraction from going below zero.
    return lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".bvh") == 0;
}

CharacterModel AssimpCharacterReader::read(const std::string& path, const std::string& animation,
                                           CharacterReadReport& report)
{
    report = CharacterReadReport();
    report.motionOnly = isMotionFile(path);
    // The importer frees the scene on return; the model holds copies of names and values, so it
    // can outlive the scene.
    Assimp::Importer importer;
    // Pivot helper nodes would split bones into chains of unnamed nodes.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    const unsigned steps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                           aiProcess_GenSmoothNormals | aiProcess_SortByPType;
    // A motion file gets no mesh steps, since its skins are not read. For others, polygons are
    // split first because readSkin keeps only triangles.
    const aiScene* scene = importer.ReadFile(path, report.motionOnly ? 0u : steps);
    if (!scene || !scene->mRootNode)
        throw CharacterImportError(path + ": cannot be read: " + importer.GetErrorString());
    SceneReader reader(*scene, path, report.motionOnly);
    return reader.read(animation, report);
}
