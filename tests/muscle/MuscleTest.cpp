// A muscle on the headless engine: construction, update, display toggles and
// the cases the registry must refuse.
#include "muscle/Muscle.h"
#include "mesh/MeshVertexAccess.h"
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleManager.h"
#include "tests/muscle/MuscleTestScene.h"

#include <OgreTechnique.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
using V = Ogre::Vector3;

bool isFinite(const V& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class MuscleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sceneManager = headless::sceneManager();
        prefix = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_";
        character = musclescene::createCharacter(prefix + "character");
        registry.initialise(sceneManager);
    }

    Muscle& create(const std::string& name, std::uint32_t sections = 4, std::uint32_t points = 6)
    {
        return registry.createMuscle(
            musclescene::describeMuscle(prefix + name, character, sections, points));
    }

    Ogre::Vector3 nodePosition(const std::string& name)
    {
        return sceneManager->getSceneNode(name)->_getDerivedPosition();
    }

    Ogre::SceneManager* sceneManager = nullptr;
    std::string prefix;
    Ogre::Entity* character = nullptr;
    MuscleManager registry;
};

TEST_F(MuscleTest, ConstructionCreatesTheNamedSceneObjectsAndMaterial)
{
    Muscle& muscle = create("m");
    const std::string name = prefix + "m";
    EXPECT_EQ(muscle.getName(), name);
    for (const char* suffix : {"_originEntity", "_insertionEntity", "middlelocatorEntity",
                               "dynamiclocatorEntity", "_muscleEntity", "_orientLocEntity"})
        EXPECT_TRUE(sceneManager->hasEntity(name + suffix)) << suffix;
    for (const char* suffix :
         {"middlelocatorNode", "dynamiclocatorNode", "_muscleNode", "manual1_node"})
        EXPECT_TRUE(sceneManager->hasSceneNode(name + suffix)) << suffix;
    EXPECT_TRUE(sceneManager->hasManualObject(name + "manual1"));
    EXPECT_EQ(sceneManager->getEntity(name + "_muscleEntity")->getMesh()->getName(),
              name + ".mesh");

    EXPECT_EQ(muscle.getSectionCount(), 4u);
    EXPECT_EQ(muscle.getPointsPerSection(), 6u);
    ASSERT_EQ(muscle.getVertexTransforms().size(), 24u);
    EXPECT_EQ(muscle.getVertexTransforms()[23], Ogre::Matrix4::IDENTITY);
    EXPECT_EQ(muscle.getStepLength(), 0.01f);
    EXPECT_EQ(muscle.getVertexAccess().getLogicalVertexCount(), 24u);
    EXPECT_EQ(muscle.getVertexAccess().getCoincidentVertices(0),
              (std::vector<std::uint32_t>{0, 24, 25}));

    Ogre::MaterialPtr material =
        Ogre::MaterialManager::getSingleton().getByName(name + "lineMaterial", name + "debugger");
    ASSERT_TRUE(material);
    EXPECT_FALSE(material->getReceiveShadows());
    const Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    EXPECT_TRUE(pass->getLightingEnabled());
    EXPECT_EQ(pass->getDiffuse(), Ogre::ColourValue(0, 1, 1, 0));
    EXPECT_EQ(pass->getAmbient(), Ogre::ColourValue(0, 1, 1));
    EXPECT_EQ(pass->getSelfIllumination(), Ogre::ColourValue(0, 1, 1));
}

TEST_F(MuscleTest, MusclesOnOneBoneOfACharacterShareTheFirstOnesOrientationLocator)
{
    MuscleDescription first = musclescene::describeMuscle(prefix + "first", character);
    first.orientationAngles = V(90, 0, 0);
    registry.createMuscle(std::move(first));
    MuscleDescription second = musclescene::describeMuscle(prefix + "second", character);
    second.orientationAngles = V(0, 0, 90);
    registry.createMuscle(std::move(second));

    ASSERT_EQ(registry.getOrientationLocatorEntities().size(), 1u);
    EXPECT_EQ(registry.getOrientationLocatorEntities()[0]->getName(),
              prefix + "first_orientLocEntity");
    EXPECT_FALSE(sceneManager->hasEntity(prefix + "second_orientLocEntity"));
    // Rotation about X by 90 degrees turns the locator's y axis onto z.
    const auto* locator =
        static_cast<Ogre::TagPoint*>(registry.getOrientationLocatorEntities()[0]->getParentNode());
    EXPECT_TRUE(locator->_getDerivedOrientation().yAxis().positionEquals(V(0, 0, 1), 1e-6f));

    // The same bone of another character has a locator of its own, on that
    // character's skeleton.
    Ogre::Entity* other = musclescene::createCharacter(prefix + "otherCharacter");
    registry.createMuscle(musclescene::describeMuscle(prefix + "third", other));
    ASSERT_EQ(registry.getOrientationLocatorEntities().size(), 2u);
    const auto* otherLocator =
        static_cast<Ogre::TagPoint*>(registry.getOrientationLocatorEntities()[1]->getParentNode());
    EXPECT_EQ(otherLocator->getParentEntity(), other);
    EXPECT_EQ(locator->getParentEntity(), character);
}

// Origin (0,0,0), insertion (10,0,0), up y: the muscle frame is the identity
// and the rest position is the midpoint plus restOffset (0,1,0).
TEST_F(MuscleTest, FirstUpdatePlacesTheLocatorsAndWritesTheSweptMesh)
{
    Muscle& muscle = create("m");
    const std::string name = prefix + "m";
    muscle.update(0.004f);

    EXPECT_EQ(nodePosition(name + "middlelocatorNode"), V(5, 1, 0));
    EXPECT_EQ(nodePosition(name + "dynamiclocatorNode"), V(5, 1, 0));
    EXPECT_FLOAT_EQ(muscle.getControlPoint().timeAccumulator, 0.004f);

    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName(name + ".mesh", "General");
    const auto& transforms = muscle.getVertexTransforms();
    for (std::uint32_t k = 0; k < 24; ++k)
    {
        const V written = transforms[k] * V::ZERO;
        EXPECT_EQ(muscle.getVertexAccess().getPosition(k), written) << k;
        EXPECT_EQ(testmesh::bufferVector(mesh, k), written) << k;
    }
    // The seam copies of vertex 0 moved with it; the stray vertex did not.
    EXPECT_EQ(testmesh::bufferVector(mesh, 24), transforms[0] * V::ZERO);
    EXPECT_EQ(testmesh::bufferVector(mesh, 25), transforms[0] * V::ZERO);
    EXPECT_EQ(testmesh::bufferVector(mesh, 26), V(-50, -50, -50));
    // Section 0 sits on the origin, the last on the insertion; at rest length
    // the outlines keep their size (radius 1 around the centre).
    EXPECT_NEAR((transforms[1] * V::ZERO).length(), 1.0f, 1e-5f);
    EXPECT_NEAR(((transforms[23] * V::ZERO) - V(10, 0, 0)).length(), 1.0f, 1e-5f);

    // The centre line has one vertex per section, in every frame.
    Ogre::ManualObject* line = sceneManager->getManualObject(name + "manual1");
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_EQ(line->getSections().size(), 1u);
        const Ogre::RenderOperation* operation = line->getSections()[0]->getRenderOperation();
        EXPECT_EQ(operation->vertexData->vertexCount, 4u);
        EXPECT_EQ(operation->operationType, Ogre::RenderOperation::OT_LINE_STRIP);
        V first;
        operation->vertexData->vertexBufferBinding->getBuffer(0)->readData(0, sizeof(V), &first);
        EXPECT_EQ(first, V(0, 0, 0));
        muscle.update(0.004f);
    }
}

TEST_F(MuscleTest, StretchingTheMuscleThinsItsSections)
{
    Muscle& muscle = create("m", 3, 6);
    musclescene::placeBone(character, "boneB", V(20, 0, 0));
    muscle.update(0.004f);
    // Section 2 lies on the insertion; its outline points (radius 1, one of
    // them 0.5 along the tangent) shrink by S = (1 - sin 45°) √0.5 ≈ 0.207.
    const float s = static_cast<float>((1 - std::sqrt(0.5)) * std::sqrt(0.5));
    const V centre(20, 0, 0);
    for (std::uint32_t j = 1; j < 6; ++j)
        EXPECT_NEAR(((muscle.getVertexTransforms()[12 + j] * V::ZERO) - centre).length(), s, 1e-5f)
            << j;
    EXPECT_EQ(nodePosition(prefix + "mmiddlelocatorNode"), V(10, 1, 0));
}

TEST_F(MuscleTest, DegenerateGeometryKeepsTheLastGoodShapeAndRecovers)
{
    Muscle& muscle = create("m");
    const std::string name = prefix + "m";
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName(name + ".mesh", "General");
    muscle.update(0.02f);

    // Insertion on the origin, then straight along up, then back.
    for (const V& insertion : {V(0, 0, 0), V(0, 10, 0), V(0, 1e-30f, 0), V(10, 0, 0)})
    {
        musclescene::placeBone(character, "boneB", insertion);
        for (int frame = 0; frame < 10; ++frame)
        {
            muscle.update(0.02f);
            for (std::uint32_t k = 0; k < 26; ++k)
                ASSERT_TRUE(isFinite(testmesh::bufferVector(mesh, k))) << insertion << " " << k;
            for (const Ogre::Matrix4& transform : muscle.getVertexTransforms())
                for (int i = 0; i < 16; ++i)
                    ASSERT_TRUE(std::isfinite(transform[i / 4][i % 4])) << insertion;
            ASSERT_TRUE(isFinite(nodePosition(name + "dynamiclocatorNode"))) << insertion;
        }
    }
    // Back in a good pose the muscle frame is the identity again.
    EXPECT_EQ(nodePosition(name + "middlelocatorNode"), V(5, 1, 0));
    EXPECT_NEAR(((muscle.getVertexTransforms()[23] * V::ZERO) - V(10, 0, 0)).length(), 1.0f, 1e-4f);
}

TEST_F(MuscleTest, DisplayTogglesApplyTheirNextVisibilityThenInvertIt)
{
    Muscle& a = create("a");
    create("b");
    const auto visible = [&](const std::string& entity)
    { return sceneManager->getEntity(prefix + entity)->getVisible(); };
    const auto lineVisible = [&](const std::string& muscle)
    { return sceneManager->getManualObject(prefix + muscle + "manual1")->getVisible(); };

    // The scene assembly's two calls hide the orientation locators, the
    // locator spheres and the centre lines.
    registry.toggleOrientationLocators();
    registry.toggleLocators();
    EXPECT_FALSE(visible("a_orientLocEntity"));
    for (const char* entity : {"a_originEntity", "a_insertionEntity", "amiddlelocatorEntity",
                               "adynamiclocatorEntity", "b_originEntity"})
        EXPECT_FALSE(visible(entity)) << entity;
    EXPECT_FALSE(lineVisible("a"));
    EXPECT_TRUE(visible("a_muscleEntity"));

    // F4: the first press leaves the meshes visible, the second hides them.
    const bool meshes[] = {true, false, true};
    for (bool expected : meshes)
    {
        registry.toggleMuscleMeshes();
        EXPECT_EQ(visible("a_muscleEntity"), expected);
        EXPECT_EQ(visible("b_muscleEntity"), expected);
    }
    // F3 shows, then hides, the orientation locators; F2 the locators.
    registry.toggleOrientationLocators();
    EXPECT_TRUE(visible("a_orientLocEntity"));
    registry.toggleOrientationLocators();
    EXPECT_FALSE(visible("a_orientLocEntity"));
    a.toggleLocators();
    EXPECT_TRUE(visible("a_originEntity"));
    EXPECT_TRUE(visible("adynamiclocatorEntity"));
    EXPECT_TRUE(lineVisible("a"));
    EXPECT_FALSE(visible("b_originEntity"));
    EXPECT_TRUE(visible("a_muscleEntity"));
}

// Hidden locators and centre line are not moved; shown again, they stand as
// of the last update, the same as those of a muscle that kept them visible.
TEST_F(MuscleTest, HiddenLocatorsShowTheLastUpdatesPlaces)
{
    Muscle& hidden = create("hidden");
    create("shown");
    const auto line = [&](const std::string& muscle)
    { return sceneManager->getManualObject(prefix + muscle + "manual1"); };
    const auto points = [&](const std::string& muscle)
    {
        const Ogre::RenderOperation* operation =
            line(muscle)->getSections()[0]->getRenderOperation();
        std::vector<V> read(operation->vertexData->vertexCount);
        operation->vertexData->vertexBufferBinding->getBuffer(0)->readData(
            0, read.size() * sizeof(V), read.data());
        return read;
    };

    hidden.toggleLocators();
    ASSERT_FALSE(line("hidden")->getVisible());
    for (int frame = 0; frame < 5; ++frame)
        registry.updateMuscles(0.02f);
    EXPECT_TRUE(line("hidden")->getSections().empty());

    hidden.toggleLocators();
    ASSERT_EQ(line("hidden")->getSections().size(), 1u);
    EXPECT_EQ(points("hidden"), points("shown"));
    EXPECT_EQ(line("hidden")->getBoundingBox(), line("shown")->getBoundingBox());
    for (const char* node : {"middlelocatorNode", "dynamiclocatorNode"})
        EXPECT_EQ(nodePosition(prefix + "hidden" + node), nodePosition(prefix + "shown" + node))
            << node;

    // Hidden again after it was drawn, it keeps the old curve until shown.
    hidden.toggleLocators();
    registry.updateMuscles(0.02f);
    registry.updateMuscles(0.02f);
    hidden.toggleLocators();
    EXPECT_EQ(points("hidden"), points("shown"));
    EXPECT_EQ(nodePosition(prefix + "hiddendynamiclocatorNode"),
              nodePosition(prefix + "showndynamiclocatorNode"));
}

TEST_F(MuscleTest, RegistryFlagsFindAndDynamics)
{
    MuscleManager empty;
    empty.initialise(sceneManager);
    empty.toggleOrientationLocators();
    empty.toggleMuscleMeshes();
    empty.updateMuscles(0.1f);
    EXPECT_TRUE(empty.getOrientationLocatorsVisibleNext());
    EXPECT_FALSE(empty.getMuscleMeshesVisibleNext());
    EXPECT_EQ(empty.sizeMultiplier.maximum, 4.0f);
    EXPECT_EQ(empty.stiffnessMultiplier.maximum, 5.0f);
    EXPECT_EQ(empty.dampingMultiplier.maximum, 10.0f);
    EXPECT_EQ(empty.dampingMultiplier.minimum, 0.1f);
    EXPECT_EQ(empty.dampingMultiplier.step, 0.1f);
    EXPECT_EQ(empty.dampingMultiplier.value, 1.0f);

    Muscle& a = create("Flexor");
    Muscle& b = create("flexor");
    EXPECT_EQ(registry.findMuscle(prefix + "Flexor"), &a);
    EXPECT_EQ(registry.findMuscle(prefix + "flexor"), &b);
    EXPECT_EQ(registry.findMuscle(prefix + "FLEXOR"), nullptr);

    b.setDynamicsEnabled(false);
    registry.toggleDynamics();
    EXPECT_FALSE(a.isDynamicsEnabled());
    EXPECT_TRUE(b.isDynamicsEnabled());
    registry.resetMuscles();
    EXPECT_TRUE(a.getControlPoint().resetRequested);
    EXPECT_TRUE(b.getControlPoint().resetRequested);
}

class CapturedLog : public Ogre::LogListener
{
public:
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool,
                       const Ogre::String&, bool&) override
    {
        messages.emplace_back(level, message);
    }
    std::vector<std::string> containing(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const auto& message : messages)
            if (message.second.find(text) != std::string::npos)
                found.push_back(message.second);
        return found;
    }
    std::vector<std::pair<Ogre::LogMessageLevel, std::string>> messages;
};

TEST_F(MuscleTest, UnusableMusclesAreRefusedBeforeAnySceneObjectExists)
{
    // A mesh with fewer vertices than sections × points.
    musclescene::createMuscleMesh(prefix + "small", 10);
    create("twin");
    struct Case
    {
        const char* what;
        void (*spoil)(MuscleDescription&, const std::string& prefix);
        std::string reason;
    };
    const Case cases[] = {
        {"a mesh too small",
         [](MuscleDescription& d, const std::string& prefix) { d.name = prefix + "small"; },
         "mesh '" + prefix + "small.mesh' has 11 vertices, fewer than the 24"},
        {"no sections", [](MuscleDescription& d, const std::string&) { d.sectionCount = 0; },
         "sectionCount 0 is outside 1 to 100"},
        {"an outline too short",
         [](MuscleDescription& d, const std::string&) { d.sectionPoints.pop_back(); },
         "23 outline points given for 4 sections of 6"},
        {"a missing mesh",
         [](MuscleDescription& d, const std::string& prefix) { d.name = prefix + "unknownMesh"; },
         "mesh '" + prefix + "unknownMesh.mesh' is in no resource location"},
        {"a bone the skeleton lacks",
         [](MuscleDescription& d, const std::string&) { d.insertionBone = "tail"; },
         "insertion bone 'tail' is not in the character's skeleton"},
        {"the name of a mesh the viewer uses itself",
         [](MuscleDescription& d, const std::string&) { d.name = "axis"; },
         "its name is that of the viewer's own mesh 'axis.mesh'"},
        {"a name taken",
         [](MuscleDescription& d, const std::string& prefix) { d.name = prefix + "twin"; },
         "a muscle of that name exists already"},
    };
    const MuscleDescription usable = musclescene::describeMuscle(prefix + "spoilt", character);
    CapturedLog log;
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MuscleDescription description = usable;
        description.origin = "test record";
        c.spoil(description, prefix);
        MuscleDescription copy = description;
        try
        {
            registry.createMuscle(std::move(copy));
            ADD_FAILURE() << "accepted";
        }
        catch (const Ogre::InvalidParametersException& e)
        {
            EXPECT_NE(e.getDescription().find("muscle '" + description.name + "': " + c.reason),
                      std::string::npos)
                << e.getDescription();
        }
        EXPECT_EQ(registry.addMuscle(std::move(description)), nullptr);
        const std::vector<std::string> lines = log.containing(c.reason);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("test record: the viewer cannot build this muscle, ", 0), 0u)
            << lines[0];
        EXPECT_NE(lines[0].find("; muscle skipped"), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(sceneManager->hasEntity(prefix + "small_originEntity"));
    EXPECT_FALSE(sceneManager->hasEntity(prefix + "spoilt_originEntity"));
    ASSERT_EQ(registry.getMuscles().size(), 1u);
    EXPECT_EQ(registry.getMuscles()[0]->getName(), prefix + "twin");
    EXPECT_EQ(registry.getOrientationLocatorEntities().size(), 1u);
    Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
}

TEST_F(MuscleTest, TheDataFileInTheWorkingDirectoryCreatesItsMuscles)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string folder = headless::scratchFolder() + "/" + prefix + "data";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    CapturedLog log;
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);

    MuscleDataFile::load(character, registry);
    EXPECT_TRUE(registry.getMuscles().empty());
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(log.messages.back().first, Ogre::LML_NORMAL);
    EXPECT_EQ(log.messages.back().second, "Input file cannot be found: vorlanMuscleData.txt");

    // Three records, the second on a bone the skeleton lacks: it is skipped
    // with a message naming its place, and the third is built.
    for (const char* name : {"fileA", "fileB", "fileC"})
        musclescene::describeMuscle(prefix + name, character, 1, 3);
    std::ofstream("vorlanMuscleData.txt")
        << "3 50\n"
        << prefix << "fileA boneA boneB 0 0 0  0 0 0  0 0 0  0 1 0  1 2 1 3 10\n"
        << "  0 1 0  0 -0.5 0.8  0 -0.5 -0.8\n  10 0.5 1 4\n"
        << prefix << "fileB boneA wing 0 0 0  0 0 0  0 0 0  0 1 0  1 2 1 3 10\n"
        << "  0 1 0  0 -0.5 0.8  0 -0.5 -0.8\n  10 0.5 1 4\n"
        << prefix << "fileC boneB boneA 0 0 0  0 0 0  0 0 0  0 1 0  1 2 1 3 10\n"
        << "  0 1 0  0 -0.5 0.8  0 -0.5 -0.8\n  10 0.5 1 4\n";
    log.messages.clear();
    MuscleDataFile::load(character, registry);
    ASSERT_EQ(registry.getMuscles().size(), 2u);
    EXPECT_EQ(registry.getMuscles()[0]->getName(), prefix + "fileA");
    EXPECT_EQ(registry.getMuscles()[1]->getName(), prefix + "fileC");
    EXPECT_EQ(registry.getMuscles()[0]->getStepLength(), static_cast<float>(1.0 / 200));
    const std::vector<std::string> lines = log.containing("vorlanMuscleData.txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "vorlanMuscleData.txt, line 5, muscle record 2 of 3 ('" + prefix +
                            "fileB'): the viewer cannot build this muscle, insertion bone 'wing' "
                            "is not in the character's skeleton; muscle skipped");

    // Many muscles the viewer cannot build: a few lines and a total.
    {
        std::ofstream file("vorlanMuscleData.txt");
        file << "12 50\n";
        for (int i = 0; i < 12; ++i)
            file << prefix << "wing" << i << " boneA wing 0 0 0  0 0 0  0 0 0  0 1 0  1 2 1 3 10"
                 << "  0 1 0  0 -0.5 0.8  0 -0.5 -0.8  10 0.5 1 4\n";
    }
    log.messages.clear();
    MuscleDataFile::load(character, registry);
    EXPECT_EQ(registry.getMuscles().size(), 2u);
    const std::vector<std::string> flood = log.containing("vorlanMuscleData.txt");
    ASSERT_EQ(flood.size(), 9u);
    EXPECT_EQ(flood.back(), "4 further muscles of vorlanMuscleData.txt skipped for reasons like "
                            "those above (the viewer cannot build them)");

    Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
    std::filesystem::current_path(previous);
}
} // namespace
