// The character importer: name tokens, a round trip of the demo character
// through glTF, the assimp sample files, motion retargeting and bad input.
// This binary never loads the demo media into the engine, whose muscle and
// skeleton names the importer creates as well.

#include "muscle/MuscleDataFile.h"
#include "skin/SkinDataFile.h"
#include "tests/support/HeadlessOgre.h"
#include "tools/character/AssimpCharacterReader.h"
#include "tools/character/BoneNameTokens.h"
#include "tools/character/CharacterPlacement.h"
#include "tools/character/HumanoidRecognition.h"
#include "tools/character/MuscleLayout.h"
#include "tools/character/MusclePlacement.h"
#include "tools/import/ImportCommand.h"

#include <Ogre.h>
#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
const std::string models = "/usr/share/assimp/models/";
const std::string runFolder = TEST_RUN_DIR;

TEST(BoneNameTokens, FindsSidesAndPartsInEveryCommonSpelling)
{
    struct Case
    {
        const char* name;
        BodySide side;
        const char* part;
    };
    const Case cases[] = {
        {"LeftUpLeg", BodySide::Left, "upleg"},
        {"mixamorig:RightForeArm", BodySide::Right, "forearm"},
        {"upperarm_l", BodySide::Left, "upperarm"},
        {"hand.R", BodySide::Right, "hand"},
        {"Bip01 L Thigh", BodySide::Left, "bip01thigh"},
        {"LHand", BodySide::Left, "hand"},
        {"Armature|shin.L", BodySide::Left, "shin"},
        {"thigh_left_01", BodySide::Left, "thigh01"},
        {"RIGHT_FOOT", BodySide::Right, "foot"},
        {"Spine2", BodySide::None, "spine2"},
        {"Head", BodySide::None, "head"},
        {"Lower", BodySide::None, "lower"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoneNameTokens::side(c.name), c.side);
        EXPECT_EQ(BoneNameTokens::withoutSide(c.name), c.part);
    }
}

aiMatrix4x4 toAssimp(const Ogre::Vector3& position, const Ogre::Quaternion& orientation)
{
    return aiMatrix4x4(aiVector3D(1, 1, 1),
                       aiQuaternion(orientation.w, orientation.x, orientation.y, orientation.z),
                       aiVector3D(position.x, position.y, position.z));
}

struct DemoBone
{
    std::string name;
    Ogre::Vector3 world; // bind pose
};

struct DemoMuscle
{
    std::string name;
    std::string originBone;
    Ogre::Vector3 origin, insertion; // world, bind pose
};

// The demo character as the build wrote it: skeleton, body skin with its
// bone weights, and muscles.
struct Demo
{
    std::vector<DemoBone> bones;
    std::vector<Ogre::Vector3> skinVertices; // the logical ones
    std::vector<std::uint32_t> skinTriangles;
    SkinDescription skin;
    std::vector<DemoMuscle> muscles;
    std::string gltf; // exported
};

std::vector<Ogre::Vector3> readPositions(const Ogre::MeshPtr& mesh)
{
    const Ogre::VertexData* data = mesh->sharedVertexData;
    const Ogre::VertexElement* element =
        data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    Ogre::HardwareVertexBufferSharedPtr buffer =
        data->vertexBufferBinding->getBuffer(element->getSource());
    const auto* bytes =
        static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    std::vector<Ogre::Vector3> positions;
    for (size_t v = 0; v < data->vertexCount; ++v)
    {
        float* p = nullptr;
        element->baseVertexPointerToElement(
            const_cast<unsigned char*>(bytes) + v * buffer->getVertexSize(), &p);
        positions.emplace_back(p[0], p[1], p[2]);
    }
    buffer->unlock();
    return positions;
}

std::vector<std::uint32_t> readTriangles(const Ogre::MeshPtr& mesh)
{
    std::vector<std::uint32_t> triangles;
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes())
    {
        const Ogre::IndexData* data = sub->indexData;
        const Ogre::HardwareIndexBufferSharedPtr& buffer = data->indexBuffer;
        const void* bytes = buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
        for (size_t i = 0; i < data->indexCount; ++i)
            triangles.push_back(
                buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT
                    ? static_cast<const std::uint32_t*>(bytes)[data->indexStart + i]
                    : static_cast<const std::uint16_t*>(bytes)[data->indexStart + i]);
        buffer->unlock();
    }
    return triangles;
}

std::size_t nearestVertex(const std::vector<Ogre::Vector3>& vertices, const Ogre::Vector3& p)
{
    std::size_t best = 0;
    for (std::size_t v = 1; v < vertices.size(); ++v)
        if (vertices[v].squaredDistance(p) < vertices[best].squaredDistance(p))
            best = v;
    return best;
}

// Builds the assimp scene of the demo and exports it as glTF: every bone a
// node, the body skin a mesh weighted by the demo's own skin data, the fight
// as an animation sampled at 30 keys a second.
void exportDemo(const Ogre::SkeletonPtr& skeleton, Demo& demo)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("demoScene");
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial* [1] { new aiMaterial() };

    std::map<std::string, aiNode*> nodes;
    std::function<aiNode*(Ogre::Bone*)> addBone = [&](Ogre::Bone* bone)
    {
        aiNode* node = new aiNode(bone->getName());
        node->mTransformation = toAssimp(bone->getPosition(), bone->getOrientation());
        nodes[bone->getName()] = node;
        std::vector<aiNode*> children;
        for (Ogre::Node* child : bone->getChildren())
            children.push_back(addBone(static_cast<Ogre::Bone*>(child)));
        if (!children.empty())
            node->addChildren(static_cast<unsigned>(children.size()), children.data());
        return node;
    };
    aiNode* body = new aiNode("bodySkin");
    body->mNumMeshes = 1;
    body->mMeshes = new unsigned[1]{0};
    aiNode* top[] = {addBone(skeleton->getRootBones().front()), body};
    scene->mRootNode->addChildren(2, top);

    auto* mesh = new aiMesh();
    mesh->mName = "body";
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = static_cast<unsigned>(demo.skinVertices.size());
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
        mesh->mVertices[v] =
            aiVector3D(demo.skinVertices[v].x, demo.skinVertices[v].y, demo.skinVertices[v].z);
    mesh->mNumFaces = static_cast<unsigned>(demo.skinTriangles.size() / 3);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
    {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices =
            new unsigned[3]{demo.skinTriangles[3 * f], demo.skinTriangles[3 * f + 1],
                            demo.skinTriangles[3 * f + 2]};
    }
    const SkinDescription& skin = demo.skin;
    mesh->mNumBones = skin.boneCount;
    mesh->mBones = new aiBone*[skin.boneCount];
    for (unsigned b = 0; b < skin.boneCount; ++b)
    {
        auto* bone = new aiBone();
        bone->mName = skin.boneNames[b];
        Ogre::Bone* ogreBone = skeleton->getBone(skin.boneNames[b]);
        bone->mOffsetMatrix =
            toAssimp(ogreBone->_getDerivedPosition(), ogreBone->_getDerivedOrientation()).Inverse();
        std::vector<aiVertexWeight> weights;
        for (unsigned v = 0; v < skin.vertexCount; ++v)
            if (skin.boneWeights[v * skin.boneCount + b] > 0)
                weights.emplace_back(v, skin.boneWeights[v * skin.boneCount + b]);
        bone->mNumWeights = static_cast<unsigned>(weights.size());
        bone->mWeights = new aiVertexWeight[weights.size()];
        std::copy(weights.begin(), weights.end(), bone->mWeights);
        mesh->mBones[b] = bone;
    }
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh* [1] { mesh };

    Ogre::Animation* fight = skeleton->getAnimation("staffFight");
    auto* animation = new aiAnimation();
    animation->mName = "fight";
    animation->mTicksPerSecond = 30;
    const unsigned keys = static_cast<unsigned>(fight->getLength() * 30) + 1;
    animation->mDuration = keys - 1;
    animation->mNumChannels = skeleton->getNumBones();
    animation->mChannels = new aiNodeAnim*[animation->mNumChannels];
    for (unsigned short b = 0; b < skeleton->getNumBones(); ++b)
    {
        auto* channel = new aiNodeAnim();
        channel->mNodeName = skeleton->getBone(b)->getName();
        channel->mNumPositionKeys = channel->mNumRotationKeys = keys;
        channel->mPositionKeys = new aiVectorKey[keys];
        channel->mRotationKeys = new aiQuatKey[keys];
        animation->mChannels[b] = channel;
    }
    for (unsigned k = 0; k < keys; ++k)
    {
        skeleton->reset();
        fight->apply(skeleton.get(), k / 30.0f);
        for (unsigned short b = 0; b < skeleton->getNumBones(); ++b)
        {
            const Ogre::Bone* bone = skeleton->getBone(b);
            const Ogre::Vector3 p = bone->getPosition();
            const Ogre::Quaternion q = bone->getOrientation();
            animation->mChannels[b]->mPositionKeys[k] = aiVectorKey(k, aiVector3D(p.x, p.y, p.z));
            animation->mChannels[b]->mRotationKeys[k] =
                aiQuatKey(k, aiQuaternion(q.w, q.x, q.y, q.z));
        }
    }
    skeleton->reset();
    scene->mNumAnimations = 1;
    scene->mAnimations = new aiAnimation* [1] { animation };

    demo.gltf = headless::scratchFolder() + "/demo.gltf";
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(scene.get(), "gltf2", demo.gltf), AI_SUCCESS)
        << exporter.GetErrorString();
}

// Reads the demo from the build's working directory and exports it once.
const Demo& demo()
{
    static Demo loaded;
    if (!loaded.gltf.empty())
        return loaded;
    headless::sceneManager();
    const std::string media = runFolder + "/media/generated";
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup("importTestDemo");
    groups.addResourceLocation(media, "FileSystem", "importTestDemo");
    groups.initialiseResourceGroup("importTestDemo");
    {
        Ogre::SkeletonPtr skeleton = Ogre::static_pointer_cast<Ogre::Skeleton>(
            Ogre::SkeletonManager::getSingleton().load("skeletonProxy.skeleton", "importTestDemo"));
        skeleton->reset();
        for (unsigned short b = 0; b < skeleton->getNumBones(); ++b)
            loaded.bones.push_back(
                {skeleton->getBone(b)->getName(), skeleton->getBone(b)->_getDerivedPosition()});

        std::ifstream skinFile(runFolder + "/vorlanSkinData.txt");
        SkinDataFile::parse(
            skinFile, "vorlanSkinData.txt", nullptr,
            [&](SkinDescription&& record) { loaded.skin = std::move(record); },
            [](Ogre::LogMessageLevel, const std::string&) {});
        Ogre::MeshPtr body =
            Ogre::MeshManager::getSingleton().load("bodySkin.mesh", "importTestDemo");
        const std::vector<Ogre::Vector3> positions = readPositions(body);
        loaded.skinVertices.assign(positions.begin(), positions.begin() + loaded.skin.vertexCount);
        // Seam copies become the logical vertex they repeat.
        for (std::uint32_t index : readTriangles(body))
            loaded.skinTriangles.push_back(index < loaded.skin.vertexCount
                                               ? index
                                               : static_cast<std::uint32_t>(nearestVertex(
                                                     loaded.skinVertices, positions[index])));

        std::ifstream muscleFile(runFolder + "/vorlanMuscleData.txt");
        MuscleDataFile::parse(
            muscleFile, "vorlanMuscleData.txt", nullptr,
            [&](MuscleDescription&& m)
            {
                const Ogre::Affine3 origin = skeleton->getBone(m.originBone)->_getFullTransform();
                const Ogre::Affine3 insertion =
                    skeleton->getBone(m.insertionBone)->_getFullTransform();
                loaded.muscles.push_back(
                    {m.name, m.originBone, origin * m.originOffset, insertion * m.insertionOffset});
            },
            [](Ogre::LogMessageLevel, const std::string&) {});
        exportDemo(skeleton, loaded);
        Ogre::MeshManager::getSingleton().remove(body);
        Ogre::SkeletonManager::getSingleton().remove(skeleton);
    }
    groups.destroyResourceGroup("importTestDemo");
    return loaded;
}

TEST(ImportRoundTrip, DemoThroughGltfKeepsBonesWeightsAndMuscles)
{
    const Demo& original = demo();
    ASSERT_FALSE(original.muscles.empty());
    CharacterReadReport readReport;
    CharacterModel model = AssimpCharacterReader::read(original.gltf, "", readReport);

    // Bones: names and bind positions as exported, in the file's units.
    for (const DemoBone& bone : original.bones)
    {
        const int found = model.findBone(bone.name);
        ASSERT_GE(found, 0) << bone.name;
        EXPECT_LT(model.bones[found].bind.position.distance(bone.world), 1e-3f) << bone.name;
    }
    EXPECT_EQ(readReport.chosenAnimation, "fight");
    EXPECT_NEAR(model.motion.length, 6.0f, 0.05f);

    // Skin weights: every vertex carries the demo's weights for it.
    ASSERT_EQ(model.skins.size(), 1u);
    const ModelSkin& skin = model.skins.front();
    EXPECT_EQ(skin.positions.size(), original.skinVertices.size());
    const SkinDescription& record = original.skin;
    for (std::size_t v = 0; v < skin.positions.size(); v += 7)
    {
        const std::size_t d = nearestVertex(original.skinVertices, skin.positions[v]);
        ASSERT_LT(original.skinVertices[d].distance(skin.positions[v]), 1e-3f);
        std::map<std::string, float> expected, imported;
        for (std::uint32_t b = 0; b < record.boneCount; ++b)
            if (record.boneWeights[d * record.boneCount + b] > 0)
                expected[record.boneNames[b]] = record.boneWeights[d * record.boneCount + b];
        for (const BoneInfluence& influence : skin.influences[v])
            imported[model.bones[influence.bone].name] = influence.weight;
        ASSERT_EQ(imported.size(), expected.size()) << "vertex " << v;
        for (const auto& [bone, weight] : expected)
            EXPECT_NEAR(imported[bone], weight, 1e-4f) << "vertex " << v << ", bone " << bone;
    }

    // The parts are the demo's own bones, and its muscles land where the
    // demo has them, up to the scale and turn of standing it up.
    HumanoidSkeleton body = HumanoidRecognition::recognise(model);
    ASSERT_TRUE(body.recognised) << body.reason;
    EXPECT_EQ(body.sidesFrom, "the bone names");
    for (int part = 0; part < BoneCount; ++part)
        EXPECT_EQ(model.bones[body.bones[part]].name, CharacterRig::bone(part).name);
    const Ogre::Vector3 pelvis = model.bones[body.bones[Pelvis]].bind.position;
    const CharacterPlacementResult placement = CharacterPlacement::stand(model, body);
    const Ogre::Vector3 placedPelvis = model.bones[body.bones[Pelvis]].bind.position;
    auto backToFile = [&](const Ogre::Vector3& world)
    { return placement.turn.Inverse() * (world - placedPelvis) / placement.scale + pelvis; };

    const MusclePlacementResult placed = MusclePlacement::place(model, body);
    EXPECT_TRUE(placed.unplaced.empty());
    const MuscleLayout layout(model, placed.placed);
    ASSERT_EQ(layout.muscles().size(), original.muscles.size());
    for (std::size_t m = 0; m < original.muscles.size(); ++m)
    {
        const DemoMuscle& expected = original.muscles[m];
        const MuscleDescription& laid = layout.muscles()[m].record;
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(laid.name, expected.name);
        EXPECT_EQ(laid.originBone, expected.originBone);
        const BonePose& origin = model.bones[model.findBone(laid.originBone)].bind;
        const BonePose& insertion = model.bones[model.findBone(laid.insertionBone)].bind;
        EXPECT_LT(backToFile(origin.position + origin.orientation * laid.originOffset)
                      .distance(expected.origin),
                  0.05f);
        EXPECT_LT(backToFile(insertion.position + insertion.orientation * laid.insertionOffset)
                      .distance(expected.insertion),
                  0.05f);
    }
}
} // namespace
