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
#include "tools/character/MotionRetarget.h"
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
// Sample models are read in place, so the tests that name one need them installed under this path.
const std::string models = "/usr/share/assimp/models/";
// The build's run directory: demo() reads its data from here, and runImport hands it to the
// importer.
const std::string runFolder = TEST_RUN_DIR;

// Each name is split by two separate calls, one for the side and one for the rest in lower case
// without separators. "Bip01 L Thigh" must give left and "bip01thigh", while a prefix ending in a
// colon or a bar is dropped altogether. "Lower" guards the opposite mistake: its L is part of the
// word, whereas the L of "LHand" marks a side.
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

// Builds a transform of unit scale. Both libraries' quaternion constructors take w first, so the
// components pass over in the same order. exportDemo uses it for local node poses and for world
// bind poses alike.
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

// Only the origin bone is kept by name; the insertion is compared as a point.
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
    // The first skin.vertexCount positions of the mesh. skinTriangles indexes into this list, not
    // into the longer one in the mesh.
    std::vector<Ogre::Vector3> skinVertices; // the logical ones
    std::vector<std::uint32_t> skinTriangles;
    // Its boneWeights table runs vertex by vertex: the weight of bone b on vertex v is at v *
    // boneCount + b.
    SkinDescription skin;
    std::vector<DemoMuscle> muscles;
    // Path of the exported file. It is filled in last, so demo() takes a non-empty path as the
    // sign that loading was done.
    std::string gltf; // exported
};

// Copies the positions out of the mesh's shared vertex data, which must therefore exist and hold
// each position as three floats. Seam copies are still included, so the result can be longer than
// the skin record's vertex count.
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
        // Vertices lie getVertexSize() bytes apart, with the position at the element's own offset
        // inside each. Ogre's call wants a non-const pointer, hence the cast; the buffer is only
        // read.
        element->baseVertexPointerToElement(
            const_cast<unsigned char*>(bytes) + v * buffer->getVertexSize(), &p);
        positions.emplace_back(p[0], p[1], p[2]);
    }
    buffer->unlock();
    return positions;
}

// Joins the triangles of the submeshes into one list, three indices to a triangle. No offset is
// added per submesh, so the indices are right only for submeshes that use the shared vertices
// readPositions returns.
std::vector<std::uint32_t> readTriangles(const Ogre::MeshPtr& mesh)
{
    std::vector<std::uint32_t> triangles;
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes())
    {
        const Ogre::IndexData* data = sub->indexData;
        const Ogre::HardwareIndexBufferSharedPtr& buffer = data->indexBuffer;
        const void* bytes = buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
        // A submesh may begin part of the way into its buffer, hence indexStart. Indices of 16
        // bits are widened, so callers see one type.
        for (size_t i = 0; i < data->indexCount; ++i)
            triangles.push_back(
                buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT
                    ? static_cast<const std::uint32_t*>(bytes)[data->indexStart + i]
                    : static_cast<const std::uint16_t*>(bytes)[data->indexStart + i]);
        buffer->unlock();
    }
    return triangles;
}

// Plain search over the whole list. The strict comparison keeps the lowest index when several
// vertices are equally near. The list must not be empty, since the result would then be 0 and
// point at nothing.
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
    // The scene's destructor frees the nodes, meshes, materials and animations hung into it, with
    // delete and delete[]. That is why everything below is made with plain new and never freed
    // here.
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("demoScene");
    // A new mesh refers to material 0, so the scene has to hold at least one.
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial* [1] { new aiMaterial() };

    std::map<std::string, aiNode*> nodes;
    // Turns a bone and everything beneath it into nodes, children before the call returns. Node
    // transforms are relative to the parent, so the bone's local pose is used and not the derived
    // one. A std::function is needed because a lambda cannot call itself by name.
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
    // Only the first root is walked, so the skeleton must hang from a single root bone for each
    // bone to get a node. The body node stands beside it with an identity transform, which leaves
    // the mesh vertices in world space.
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
        // An offset matrix takes a vertex from mesh space into the bone's own space, so it is the
        // inverse of the bone's world bind pose. For an unturned bone at height 2, a vertex at
        // height 2.5 becomes 0.5. The skeleton must stand in its bind pose here; demo() has reset
        // it before.
        bone->mOffsetMatrix =
            toAssimp(ogreBone->_getDerivedPosition(), ogreBone->_getDerivedOrientation()).Inverse();
        // The dense weight table becomes one short list per bone. Zero weights are left out, which
        // the round trip test relies on when it compares the number of influences of a vertex.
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
    // One tick is one key, so the key number k serves as its time further down.
    animation->mTicksPerSecond = 30;
    // There is one key more than there are intervals, so that the end is sampled as well: 6 s give
    // 180 intervals, 181 keys and a duration of 180 ticks. A part of an interval at the end would
    // be cut off.
    const unsigned keys = static_cast<unsigned>(fight->getLength() * 30) + 1;
    animation->mDuration = keys - 1;
    animation->mNumChannels = skeleton->getNumBones();
    animation->mChannels = new aiNodeAnim*[animation->mNumChannels];
    // The channels are allocated before any key is filled in, because applying the animation poses
    // the whole skeleton at once: the sampling loop below goes key by key and touches each channel
    // in turn.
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
        // Ogre applies an animation on top of the current pose. Without a reset to the bind pose
        // before each sample, the movements of earlier keys would add up.
        skeleton->reset();
        fight->apply(skeleton.get(), k / 30.0f);
        for (unsigned short b = 0; b < skeleton->getNumBones(); ++b)
        {
            // Keys hold the full local pose, bind pose included, because they replace the node's
            // transform and are not added to it.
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
    // A fatal assertion needs a function that returns void, and it leaves this function only: on a
    // failed export the test is marked as failed while demo() carries on.
    ASSERT_EQ(exporter.Export(scene.get(), "gltf2", demo.gltf), AI_SUCCESS)
        << exporter.GetErrorString();
}

// Reads the demo from the build's working directory and exports it once.
const Demo& demo()
{
    static Demo loaded;
    if (!loaded.gltf.empty())
        return loaded;
    // Called for its effect alone: the Ogre singletons used below need a running engine.
    headless::sceneManager();
    const std::string media = runFolder + "/media/generated";
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // A group of its own lets the demo's files be found now and the whole lot be dropped at the
    // end.
    groups.createResourceGroup("importTestDemo");
    groups.addResourceLocation(media, "FileSystem", "importTestDemo");
    groups.initialiseResourceGroup("importTestDemo");
    {
        Ogre::SkeletonPtr skeleton = Ogre::static_pointer_cast<Ogre::Skeleton>(
            Ogre::SkeletonManager::getSingleton().load("skeletonProxy.skeleton", "importTestDemo"));
        // Everything read from the bones below, positions as well as muscle points, is meant in
        // the bind pose.
        skeleton->reset();
        for (unsigned short b = 0; b < skeleton->getNumBones(); ++b)
            loaded.bones.push_back(
                {skeleton->getBone(b)->getName(), skeleton->getBone(b)->_getDerivedPosition()});

        std::ifstream skinFile(runFolder + "/vorlanSkinData.txt");
        // The record has to be read before the mesh, because its vertex count tells logical
        // vertices from seam copies. Each record replaces the one before, so the last skin in the
        // file is the one kept. Messages from the parser are dropped.
        SkinDataFile::parse(
            skinFile, "vorlanSkinData.txt", nullptr,
            [&](SkinDescription&& record) { loaded.skin = std::move(record); },
            [](Ogre::LogMessageLevel, const std::string&) {});
        Ogre::MeshPtr body =
            Ogre::MeshManager::getSingleton().load("bodySkin.mesh", "importTestDemo");
        const std::vector<Ogre::Vector3> positions = readPositions(body);
        // The mesh lists the logical vertices first and the seam copies after them, so it must
        // have at least vertexCount positions.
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
                // The file gives each attachment in the frame of its bone. The bone's full
                // transform turns it into a world point, which the round trip test can compare
                // without knowing the importer's bone frames.
                const Ogre::Affine3 origin = skeleton->getBone(m.originBone)->_getFullTransform();
                const Ogre::Affine3 insertion =
                    skeleton->getBone(m.insertionBone)->_getFullTransform();
                loaded.muscles.push_back(
                    {m.name, m.originBone, origin * m.originOffset, insertion * m.insertionOffset});
            },
            [](Ogre::LogMessageLevel, const std::string&) {});
        exportDemo(skeleton, loaded);
        // Demo holds plain copies by now. The engine's own mesh and skeleton must go, or their
        // names would still be taken when the importer creates its resources.
        Ogre::MeshManager::getSingleton().remove(body);
        Ogre::SkeletonManager::getSingleton().remove(skeleton);
    }
    groups.destroyResourceGroup("importTestDemo");
    return loaded;
}

// Compares in two stages. Bones, motion and weights are checked first, straight after reading,
// while the model is still in the file's units. The muscles come after CharacterPlacement::stand
// has changed the model, so their points are first mapped back into those units.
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
    // The last of the exported keys lies at tick 180, which is 6 s at 30 ticks a second. The
    // tolerance is a little more than one key interval.
    EXPECT_NEAR(model.motion.length, 6.0f, 0.05f);

    // Skin weights: every vertex carries the demo's weights for it.
    ASSERT_EQ(model.skins.size(), 1u);
    const ModelSkin& skin = model.skins.front();
    EXPECT_EQ(skin.positions.size(), original.skinVertices.size());
    const SkinDescription& record = original.skin;
    // Every seventh vertex is compared. Each one costs a search through all the original vertices,
    // so the step cuts the work to about a seventh.
    for (std::size_t v = 0; v < skin.positions.size(); v += 7)
    {
        // Vertices are paired by position, so the importer is free to reorder them. The assertion
        // that follows makes sure the nearest one is really the same point.
        const std::size_t d = nearestVertex(original.skinVertices, skin.positions[v]);
        ASSERT_LT(original.skinVertices[d].distance(skin.positions[v]), 1e-3f);
        // Keyed by name, because the model and the skin record number their bones differently.
        // Equal sizes together with a match for each expected bone mean that no extra influence
        // has crept in.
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
    // body.bones maps a part to an index into model.bones, and the demo's bones carry the very
    // names CharacterRig gives the parts.
    for (int part = 0; part < BoneCount; ++part)
        EXPECT_EQ(model.bones[body.bones[part]].name, CharacterRig::bone(part).name);
    // Must be copied before stand() runs, since that moves the bones of the model in place. The
    // position after it is taken separately, and backToFile needs both.
    const Ogre::Vector3 pelvis = model.bones[body.bones[Pelvis]].bind.position;
    const CharacterPlacementResult placement = CharacterPlacement::stand(model, body);
    const Ogre::Vector3 placedPelvis = model.bones[body.bones[Pelvis]].bind.position;
    // Undoes the placement in reverse order: shift, turn, scale, shift. Without a turn, with scale
    // 2 and the pelvis moved from height 1 to 3, a world height of 5 goes back to (5 - 3) / 2 + 1
    // = 2.
    auto backToFile = [&](const Ogre::Vector3& world)
    { return placement.turn.Inverse() * (world - placedPelvis) / placement.scale + pelvis; };

    const MusclePlacementResult placed = MusclePlacement::place(model, body);
    EXPECT_TRUE(placed.unplaced.empty());
    const MuscleLayout layout(model, placed.placed);
    ASSERT_EQ(layout.muscles().size(), original.muscles.size());
    // Names are compared index by index, so the layout has to keep the muscles in the order of the
    // demo's file.
    for (std::size_t m = 0; m < original.muscles.size(); ++m)
    {
        const DemoMuscle& expected = original.muscles[m];
        const MuscleDescription& laid = layout.muscles()[m].record;
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(laid.name, expected.name);
        EXPECT_EQ(laid.originBone, expected.originBone);
        // Offsets are stored in the bone's frame, so they are turned by its bind orientation and
        // added to its position. The distance is then measured in the file's units, and so is the
        // tolerance of 0.05.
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

// A file that cannot be opened gives an empty string and no error.
std::string slurp(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fresh output path in the scratch folder, with nothing at it.
std::string outputFolder(const std::string& name)
{
    const std::string path = headless::scratchFolder() + "/" + name;
    // A path that does not exist is no error here, so first use and reuse work alike.
    fs::remove_all(path);
    return path;
}

// What was left beside `output` by a run that failed: nothing, when all went well.
std::vector<std::string> leftovers(const std::string& output)
{
    std::vector<std::string> found;
    // The dot keeps the output itself out of the result: for "failed" a neighbour "failed.x"
    // counts, but neither "failed" nor "failed2" does.
    const std::string prefix = fs::path(output).filename().string() + ".";
    // The folder above the output must exist, or the iterator throws.
    for (const auto& entry : fs::directory_iterator(fs::path(output).parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// Runs one import in the headless engine and returns the text of its report. Exceptions from the
// command pass through to the caller, which the test of bad input depends on.
std::string runImport(ImportOptions options)
{
    headless::sceneManager();
    std::ostringstream report;
    ImportCommand::run(options, runFolder, report);
    return report.str();
}

// The fields not set here keep their defaults; tests change them afterwards on the returned copy.
ImportOptions optionsFor(const std::string& character, const std::string& output)
{
    ImportOptions options;
    options.character = character;
    options.output = output;
    return options;
}

// The written folder is a working directory whose data files read back
// without a complaint and name only bones of the written skeleton.
void expectWorkingDirectory(const std::string& folder, std::size_t muscles)
{
    for (const char* file :
         {"musclesim", "plugins.cfg", "resources.cfg", "ogre.cfg", "vorlanMuscleData.txt",
          "vorlanSkinData.txt", "media/generated/skeletonProxy.mesh",
          "media/generated/skeletonProxy.skeleton", "media/generated/staff.mesh",
          "media/generated/staff.skeleton", "media/generated/demoCharacter.material",
          "media/generated/sphereLocator.mesh", "media/DebugOverlay.overlay"})
        EXPECT_TRUE(fs::exists(folder + "/" + file)) << file;
    // Existence alone would not do, since the report tells the user to start this file. At least
    // its owner must be allowed to execute it.
    EXPECT_NE(fs::status(folder + "/musclesim").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_FALSE(fs::exists(folder + "/media/generated/.stamp"));

    // Complaints from both parsers are gathered here and compared with nothing at the end, so a
    // failure prints them together.
    std::string problems;
    // The viewer's own words for a muscle file with no muscles.
    auto complain = [&](Ogre::LogMessageLevel, const std::string& message)
    {
        // The message is forgiven only when no muscles are expected. With muscles expected, the
        // same words count as a problem.
        if (muscles > 0 || message != "Input file cannot be found: vorlanMuscleData.txt")
            problems += message + "\n";
    };
    std::ifstream muscleFile(folder + "/vorlanMuscleData.txt");
    std::vector<MuscleDescription> read;
    MuscleDataFile::parse(
        muscleFile, "vorlanMuscleData.txt", nullptr,
        [&](MuscleDescription&& m) { read.push_back(std::move(m)); }, complain);
    // The file must hold exactly the expected number of muscles, and each of them needs a mesh
    // under its own name.
    EXPECT_EQ(read.size(), muscles);
    for (const MuscleDescription& m : read)
        EXPECT_TRUE(fs::exists(folder + "/media/generated/" + m.name + ".mesh")) << m.name;
    std::ifstream skinFile(folder + "/vorlanSkinData.txt");
    std::vector<SkinDescription> skins;
    SkinDataFile::parse(
        skinFile, "vorlanSkinData.txt", nullptr,
        [&](SkinDescription&& skin) { skins.push_back(std::move(skin)); }, complain);
    EXPECT_FALSE(skins.empty());
    for (const SkinDescription& skin : skins)
    {
        EXPECT_TRUE(fs::exists(folder + "/media/generated/" + skin.name + ".mesh")) << skin.name;
        for (std::uint32_t v = 0; v < skin.vertexCount; ++v)
        {
            // The weights of a vertex fill one row of boneCount entries and must add up to 1. The
            // assertion leaves the function at the first bad vertex, so a broken skin does not
            // report thousands of them.
            float sum = 0;
            for (std::uint32_t b = 0; b < skin.boneCount; ++b)
                sum += skin.boneWeights[v * skin.boneCount + b];
            ASSERT_NEAR(sum, 1.0f, 1e-4f) << skin.name << " vertex " << v;
        }
    }
    EXPECT_EQ(problems, "");
}

// Runs the whole command on files of several formats and looks for phrases in the report. The
// wording is pinned, and so are the columns: part names are padded to 14 characters, so "chest" is
// followed by nine spaces. A change to the report's layout has to be repeated here.
TEST(ImportCommand, SampleFilesImportWithAReportOfWhatWasFound)
{
    struct Case
    {
        const char* file;
        std::size_t muscles;
        std::vector<std::string> phrases;
    };
    // The first two files show why names alone do not settle a part: "LeftShoulder" is the upper
    // arm in one and the clavicle in the other, where "LeftArm" follows it. Files that are not
    // humanoid must still give a complete working directory, with 0 muscles.
    const Case cases[] = {
        {"BVH/Boxing_Toes.bvh",
         26,
         {"26 bones (a motion capture", "humanoid (left and right from the bone names)",
          "leftUpperArm  LeftShoulder", "muscles: 26 placed", "body: generated",
          "staff: held in the right hand (RightWrist)", "30.7 s, plays as \"staffFight\""}},
        {"BVH/01_01.bvh",
         26,
         {"leftClavicle  LeftShoulder", "leftUpperArm  LeftArm", "rightThigh    RightUpLeg",
          "chest         Spine1", "muscles: 26 placed"}},
        {"X/BCN_Epileptic.X",
         26,
         {"humanoid (left and right from the bone names)", "pelvis        B_Root_Pelvis_L",
          "spine         B_Spine2", "head          B_Neck", "leftForearm   B_ForeArm_Left",
          "rightThigh    B_Hip_Right", "muscles: 26 placed", "drawn in to stay under the skin",
          "staff: held in the right hand (B_Hand_Right)"}},
        {"glTF2/simple_skin/simple_skin.gltf",
         0,
         {"not humanoid:", "muscles: 0 placed (the skeleton is not humanoid)",
          "staff: no right hand found, so it rests beside the character"}},
        {"FBX/huesitos.fbx", 0, {"not humanoid:", "skin 'Cylinder': 128 vertices"}},
        {"FBX/animation_with_skeleton.fbx",
         0,
         {"not humanoid:", "1515 vertices had more than 4 bone weights: cut to the largest"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The cases share one folder. It is emptied before each run, so none of them needs the
        // force option.
        const std::string output = outputFolder("sample");
        const std::string report = runImport(optionsFor(models + c.file, output));
        for (const std::string& phrase : c.phrases)
            EXPECT_NE(report.find(phrase), std::string::npos) << phrase << "\nin:\n" << report;
        EXPECT_NE(report.find("start the viewer with:\n  " + output + "/musclesim"),
                  std::string::npos);
        expectWorkingDirectory(output, c.muscles);
        EXPECT_TRUE(leftovers(output).empty());
    }
}

// Looks at the reader's model directly, where the sample test sees only the count in the report;
// the 1515 vertices are the same ones.
TEST(ImportCommand, CutsSurplusBoneWeightsToTheLargestFour)
{
    CharacterReadReport readReport;
    const CharacterModel model =
        AssimpCharacterReader::read(models + "FBX/animation_with_skeleton.fbx", "", readReport);
    EXPECT_EQ(readReport.cutVertices, 1515u);
    for (const ModelSkin& skin : model.skins)
        for (const auto& influences : skin.influences)
        {
            ASSERT_LE(influences.size(), 4u);
            // Cutting a fifth weight of 0.05 would leave 0.95, so the sum shows that the remaining
            // weights were scaled up again. The smallest weight starts at 1, the most a weight can
            // be, and must end above 0 so that empty slots are not kept as influences.
            float sum = 0, smallestKept = 1;
            for (const BoneInfluence& influence : influences)
            {
                sum += influence.weight;
                smallestKept = std::min(smallestKept, influence.weight);
            }
            ASSERT_NEAR(sum, 1.0f, 1e-5f);
            ASSERT_GT(smallestKept, 0.0f);
        }
}

TEST(ImportCommand, MeshWithoutWeightsFollowsItsNodesBoneRigidly)
{
    CharacterReadReport readReport;
    const CharacterModel model =
        AssimpCharacterReader::read(models + "3DS/RotatingCube.3DS", "", readReport);
    EXPECT_EQ(readReport.rigidMeshes, 1u);
    ASSERT_EQ(model.skins.size(), 1u);
    // The first vertex names the bone, and the loop then demands the same one, as sole influence
    // at full weight, of each vertex.
    const std::uint32_t bone = model.skins.front().influences.front().front().bone;
    for (const auto& influences : model.skins.front().influences)
    {
        ASSERT_EQ(influences.size(), 1u);
        EXPECT_EQ(influences.front().bone, bone);
        EXPECT_EQ(influences.front().weight, 1.0f);
    }
    // The bone is the node that turns.
    float turned = 0;
    // The dot product of two unit quaternions is the cosine of half the angle between them. Its
    // absolute value is taken because q and -q are the same turn. More than 0.01 here means a
    // cosine below 0.99, so in some pose the bone has turned by at least about 16 degrees from its
    // bind orientation.
    for (const std::vector<BonePose>& pose : model.motion.poses)
        turned = std::max(turned, 1.0f - std::fabs(pose[bone].orientation.Dot(
                                             model.bones[bone].bind.orientation)));
    EXPECT_GT(turned, 0.01f);
}

// Three imports go to one folder in a row: a fresh one, one that replaces it with muscles from a
// file, and one without muscles. The later two depend on what the run before left behind.
TEST(ImportCommand, UsersMuscleFileAndForceReplaceAnOldImport)
{
    const std::string first = outputFolder("auto");
    runImport(optionsFor(models + "BVH/Boxing_Toes.bvh", first));
    const std::string written = headless::scratchFolder() + "/muscles.txt";
    // The copy lies outside the output folder, because the next run replaces that folder as a
    // whole.
    fs::copy_file(first + "/vorlanMuscleData.txt", written, fs::copy_options::overwrite_existing);

    // The same folder again, replaced, with the muscles from a file.
    ImportOptions options = optionsFor(models + "BVH/Boxing_Toes.bvh", first);
    options.muscles = written;
    options.force = true;
    // This file shows whether the old folder is really replaced: writing over it would leave the
    // stray in place.
    std::ofstream(first + "/stray.txt") << "left from before\n";
    const std::string report = runImport(options);
    EXPECT_NE(report.find("muscles: 26 from"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(first + "/stray.txt"));
    // The user's file has to arrive unchanged, character by character.
    EXPECT_EQ(slurp(first + "/vorlanMuscleData.txt"), slurp(written));
    expectWorkingDirectory(first, 26);
    EXPECT_TRUE(leftovers(first).empty());

    // Here "none" is a keyword and not a path. The force option is still set from the run before,
    // so the folder is replaced once more.
    options.muscles = "none";
    EXPECT_NE(runImport(options).find("muscles: none"), std::string::npos);
    expectWorkingDirectory(first, 0);
}

TEST(ImportCommand, BoneMapNamesPartsAndMotionJointsByHand)
{
    const std::string map = headless::scratchFolder() + "/bones.txt";
    // Left to itself the importer takes B_Spine2 as the spine of this model, as the sample test
    // shows, so finding B_Spine1 proves that the map wins. The map also tries a full comment line
    // and one after an entry. The temporary stream closes at the end of the statement, so the text
    // is on disk before the import reads it.
    std::ofstream(map) << "# my rig\nspine B_Spine1   # not the middle one\nhead B_Neck\n";
    ImportOptions options = optionsFor(models + "X/BCN_Epileptic.X", outputFolder("mapped"));
    options.boneMap = map;
    std::string report = runImport(options);
    // The line break after the name makes sure that the whole name matches and not just its
    // beginning.
    EXPECT_NE(report.find("spine         B_Spine1\n"), std::string::npos) << report;

    // A motion joint named by the map drives the bone it names.
    std::ofstream(map) << "Ab spine\n";
    // The demo's character now takes its motion from another file. The length in the report must
    // therefore be the capture's 30.7 s and not the 6 s of the demo's own fight.
    options = optionsFor(demo().gltf, outputFolder("retargeted"));
    options.motion = models + "BVH/Boxing_Toes.bvh";
    options.boneMap = map;
    report = runImport(options);
    EXPECT_NE(report.find("1 joint matched by the bone map"), std::string::npos) << report;
    EXPECT_NE(report.find("30.7 s on 19 of 19 bones"), std::string::npos) << report;
}

// A BVH of `joints` joints in one chain.
std::string longChain(int joints)
{
    const std::string path = headless::scratchFolder() + "/chain.bvh";
    std::ofstream file(path);
    file << "HIERARCHY\nROOT j0\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition "
            "Zrotation Xrotation Yrotation\n";
    // Each joint opens inside the one before and is left open, which is what makes this a chain
    // and not a row of siblings.
    for (int j = 1; j < joints; ++j)
        file << "JOINT j" << j << "\n{\nOFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n";
    file << "End Site\n{\nOFFSET 0 1 0\n}\n";
    // One closing brace for each joint, the root included; the end site has closed its own.
    for (int j = 0; j < joints; ++j)
        file << "}\n";
    file << "MOTION\nFrames: 1\nFrame Time: 0.04\n";
    // One frame needs a value for each channel: six for the root and three for each other joint.
    // For 300 joints that is 6 + 3 * 299 = 903 zeros.
    for (int c = 0; c < 6 + 3 * (joints - 1); ++c)
        file << "0 ";
    file << "\n";
    return path;
}

// Each case must fail with an exception whose text contains the given words, and must leave the
// disk as it was. The inputs written first are broken in one way each, so that the message can be
// traced to one cause.
TEST(ImportCommand, BadInputGetsOneMessageAndWritesNothing)
{
    const std::string scratch = headless::scratchFolder();
    std::ofstream(scratch + "/garbage.gltf") << "this is no model";
    std::ofstream(scratch + "/badmap.txt") << "# parts\npelvis\n";
    std::ofstream(scratch + "/misspelt.txt") << "leftUperArm LeftShoulder\n";
    std::ofstream(scratch + "/wrongbones.txt")
        << "1 25\nm nowhere Hips 0 0 0 0 0 0 0 0 0 0 0 0 0 2.5 2 3 10 0 1 0 0 0 1 0 0 -1 0 1 0 0 0 "
           "1 0 0 -1 10 0.1 1 1\n";
    const std::string busy = scratch + "/busy";
    // A folder that already holds a user's file. Its content is read again at the end to show that
    // the refused import did not touch it.
    fs::create_directories(busy);
    std::ofstream(busy + "/keep.txt") << "mine\n";

    struct Case
    {
        const char* what;
        ImportOptions options;
        const char* message;
    };
    // Sets up an import that writes to "failed" and then lets the case alter it. The change comes
    // last, so a case may even replace the output, as the busy one does.
    auto with = [&](const std::string& character, auto change)
    {
        ImportOptions options = optionsFor(character, scratch + "/failed");
        change(options);
        return options;
    };
    auto same = [](ImportOptions&) {};
    const std::string bvh = models + "BVH/Boxing_Toes.bvh";
    // The messages are fragments, found anywhere in the exception's text. The chain file is
    // written while this table is being built, before the first case runs.
    const std::vector<Case> cases = {
        {"missing file", with(scratch + "/none.fbx", same), "is not a file"},
        {"unreadable file", with(scratch + "/garbage.gltf", same), "cannot be read:"},
        {"no skeleton", with(models + "OBJ/box.obj", same), "no skeleton"},
        {"unknown animation",
         with(models + "glTF2/simple_skin/simple_skin.gltf",
              [](ImportOptions& o) { o.animation = "dance"; }),
         "no animation named 'dance' (it has 'animation1')"},
        {"busy output", with(bvh, [&](ImportOptions& o) { o.output = busy; }),
         "is not empty; choose another directory or add --force"},
        {"motion that is no BVH", with(bvh, [](ImportOptions& o) { o.motion = "walk.fbx"; }),
         "--motion takes a BVH file"},
        {"motion matching nothing",
         with(models + "glTF2/simple_skin/simple_skin.gltf",
              [&](ImportOptions& o) { o.motion = bvh; }),
         "none of its 26 joints matches a bone of the character"},
        {"muscle file on other bones",
         with(bvh, [&](ImportOptions& o) { o.muscles = scratch + "/wrongbones.txt"; }),
         "muscle 'm': origin bone 'nowhere' is not in the character's skeleton"},
        {"bad bone map", with(bvh, [&](ImportOptions& o) { o.boneMap = scratch + "/badmap.txt"; }),
         "badmap.txt, line 2: expected two words"},
        {"too many bones", with(longChain(300), same), "301 bones; the engine allows at most 256"},
        {"misspelt part in the bone map",
         with(bvh, [&](ImportOptions& o) { o.boneMap = scratch + "/misspelt.txt"; }),
         "'leftUperArm' is not a body part"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Stays empty when nothing is thrown, so an import that wrongly succeeds fails the search
        // below.
        std::string message;
        try
        {
            runImport(c.options);
        }
        catch (const std::exception& error)
        {
            message = error.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Checked after each case, because a folder left by one of them would otherwise be blamed
        // on the next. The line after it looks beside the case's own output, which for the busy
        // case is another path.
        EXPECT_FALSE(fs::exists(scratch + "/failed"));
        EXPECT_TRUE(leftovers(c.options.output).empty());
    }
    EXPECT_EQ(slurp(busy + "/keep.txt"), "mine\n");
}

// Gives the demo's character the motion of a capture with other proportions and compares
// directions, not positions. Both skeletons go through recognition and then placement before the
// motion is applied, so that their directions can be compared in one common frame.
TEST(MotionRetarget, LimbsOfTheCharacterPointWhereTheCapturesPoint)
{
    CharacterReadReport readReport;
    CharacterModel character = AssimpCharacterReader::read(demo().gltf, "", readReport);
    CharacterModel motion =
        AssimpCharacterReader::read(models + "BVH/Boxing_Toes.bvh", "", readReport);
    HumanoidSkeleton characterBody = HumanoidRecognition::recognise(character);
    HumanoidSkeleton motionBody = HumanoidRecognition::recognise(motion);
    ASSERT_TRUE(characterBody.recognised && motionBody.recognised);
    CharacterPlacement::stand(character, characterBody);
    CharacterPlacement::stand(motion, motionBody);
    // The key is a bone index of the character and the value the index of the same body part in
    // the capture.
    std::map<int, int> matches;
    for (int part = 0; part < BoneCount; ++part)
        matches[characterBody.bones[part]] = motionBody.bones[part];
    MotionRetarget::apply(motion, matches, character);

    // The character must take over the capture's sample times; only then does index k mean the
    // same moment in both lists of poses.
    ASSERT_EQ(character.motion.times, motion.motion.times);
    // Normalising removes the limb's length, which differs between the two skeletons.
    auto direction = [](const std::vector<BonePose>& pose, int from, int to)
    { return (pose[to].position - pose[from].position).normalisedCopy(); };
    // Every 97th sample is enough to cover the motion from its beginning to near its end.
    for (std::size_t k = 0; k < motion.motion.poses.size(); k += 97)
        for (const auto& [from, to] :
             {std::pair(LeftUpperArm, LeftForearm), std::pair(RightForearm, RightHand),
              std::pair(LeftThigh, LeftShin), std::pair(RightShin, RightFoot)})
        {
            const Ogre::Vector3 own = direction(character.motion.poses[k],
                                                characterBody.bones[from], characterBody.bones[to]);
            const Ogre::Vector3 captured =
                direction(motion.motion.poses[k], motionBody.bones[from], motionBody.bones[to]);
            // For unit vectors the dot product is the cosine of the angle between them, so a value
            // above cos 2°, about 0.9994, means that the limbs are less than 2 degrees apart.
            EXPECT_GT(own.dotProduct(captured), std::cos(Ogre::Degree(2).valueRadians()))
                << CharacterRig::bone(from).name << " at sample " << k;
        }
}
} // namespace
