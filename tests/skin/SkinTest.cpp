/*
 * Tests a single skin from its description to its deformed vertices, and the refusal of
 * descriptions that cannot work. The first test reads positions back from the mesh's own vertex
 * buffer, which is where the skin's deformation shows. The second spoils a good description in a
 * different way per case and looks for the reason in the captured log, since a failed create
 * returns only an empty pointer.
 */
#include "skin/Skin.h"

#include "muscle/MuscleManager.h"
#include "tests/muscle/MuscleTestScene.h"
#include "tests/skin/SkinTestRig.h"

#include <gtest/gtest.h>

namespace
{
// The quarter turn goes through float quaternions, so results are compared within 1e-5 rather than
// exactly.
void expectVector(const Ogre::Vector3& actual, const Ogre::Vector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

TEST(Skin, FirstUpdateBindsWithoutMovingThenTheSkinFollowsItsBones)
{
    Ogre::Entity* character = skinrig::buildCharacter("followRig");
    Ogre::MeshPtr mesh = skinrig::buildSkinMesh("followSkin");
    skinrig::CapturedLog log;
    std::unique_ptr<Skin> skin =
        Skin::create(skinrig::describeSkin("followSkin", character), headless::sceneManager());
    ASSERT_TRUE(skin);
    // An unknown muscle name is only reported; the skin is still made and follows its bones.
    EXPECT_EQ(log.containing("muscle 'noSuchMuscle' names no muscle").size(), 1u);
    EXPECT_TRUE(skin->getSkinEntity()->isVisible());
    EXPECT_EQ(skin->getSkinEntity()->getParentSceneNode()->getName(), "followSkin_skinNode");

    // The elbow bends a quarter turn about z before the first frame.
    Ogre::Bone* lower = character->getSkeleton()->getBone("lower");
    // Ogre puts bones that are not manually controlled back in their binding pose when it applies
    // animation, which would undo the roll.
    lower->setManuallyControlled(true);
    lower->roll(Ogre::Degree(90));

    const std::vector<Ogre::Vector3> loaded = {
        {1, 2, 0}, {1, 12, 0}, {1, 10, 0}, {1, 12, 0}, {5, 5, 5}};
    skin->update(0.016f);
    EXPECT_FALSE(skin->isBindPending());
    for (std::size_t v = 0; v < loaded.size(); ++v)
        EXPECT_EQ(testmesh::bufferVector(mesh, v), loaded[v]) << "vertex " << v;

    // The bend made before the first update shows up here, so the skin is bound to the skeleton's
    // binding pose; bound to the bent one, it would not move.
    skin->update(0.016f);
    expectVector(testmesh::bufferVector(mesh, 0), {1, 2, 0}, "vertex on the upper bone");
    // Relative to the elbow at (0, 10, 0) the vertex is at (1, 2, 0); a quarter turn makes that
    // (-2, 1, 0), so it lands at (-2, 11, 0).
    expectVector(testmesh::bufferVector(mesh, 1), {-2, 11, 0}, "vertex on the lower bone");
    // The lower bone alone would give (0, 11, 0) and the upper (1, 10, 0); half of each is (0.5,
    // 10.5, 0).
    expectVector(testmesh::bufferVector(mesh, 2), {0.5f, 10.5f, 0}, "vertex on both");
    expectVector(testmesh::bufferVector(mesh, 3), {-2, 11, 0}, "vertex at the place of vertex 1");
    expectVector(testmesh::bufferVector(mesh, 4), {5, 5, 5}, "vertex at no logical vertex");
}

TEST(Skin, RecordsThatCannotWorkAreRejectedWithTheirReason)
{
    Ogre::Entity* character = skinrig::buildCharacter("rejectRig");
    skinrig::buildSkinMesh("rejectSkin");
    // A skin named like a muscle would deform the muscle's mesh.
    MuscleManager::getSingleton().initialise(headless::sceneManager());
    MuscleManager::getSingleton().createMuscle(musclescene::describeMuscle(
        "rejectMuscle", musclescene::createCharacter("rejectMuscleRig")));
    struct Case
    {
        const char* what;
        void (*spoil)(SkinDescription&);
        const char* reason;
    };
    const Case cases[] = {
        {"more vertices than the mesh",
         [](SkinDescription& d)
         {
             // The arrays grow with the count, to 6 x 2 bone weights and 6 x 1 muscle weights, so
             // that only the mesh's five vertices are left as the reason.
             d.vertexCount = 6;
             d.boneWeights.resize(12, 0.0f);
             d.muscleWeights.resize(6, 0.0f);
             d.influenceCounts.resize(6, 0);
         },
         "has 5 vertices, fewer than the 6"},
        {"arrays that do not fit the counts", [](SkinDescription& d) { d.boneWeights.pop_back(); },
         "5 bone weights for 3 x 2"},
        {"bones without a skeleton", [](SkinDescription& d) { d.character = nullptr; },
         "it names bones but the character has no skeleton"},
        {"bones the skeleton lacks",
         [](SkinDescription& d) {
             // Still two names, so the counts fit and the lookup is what fails; the message names
             // the first and counts the rest.
             d.boneNames = {"tail", "wing"};
         },
         "bone 'tail' is not in the character's skeleton (nor are 1 more of its bone names)"},
        {"a missing mesh", [](SkinDescription& d) { d.name = "noSuchSkin"; },
         "mesh 'noSuchSkin.mesh' is in no resource location"},
        {"the name of a mesh the viewer uses itself",
         [](SkinDescription& d) { d.name = "sphereLocator"; },
         "its name is that of the viewer's own mesh 'sphereLocator.mesh'"},
        {"the name of a muscle", [](SkinDescription& d) { d.name = "rejectMuscle"; },
         "a muscle has the same name and mesh 'rejectMuscle.mesh'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SkinDescription description = skinrig::describeSkin("rejectSkin", character);
        c.spoil(description);
        // Copied before the description is moved from; some cases change it.
        const std::string name = description.name;
        skinrig::CapturedLog log;
        EXPECT_FALSE(Skin::create(std::move(description), headless::sceneManager()));
        const auto messages = log.containing(c.reason);
        ASSERT_EQ(messages.size(), 1u);
        // The origin keeps saying 'rejectSkin' even where a case changed the name, so the message
        // has to carry both.
        EXPECT_NE(messages[0].find("test record 'rejectSkin': skin '" + name + "' rejected"),
                  std::string::npos)
            << messages[0];
    }
    EXPECT_FALSE(headless::sceneManager()->hasEntity("rejectSkin_skinEntity"));

    // A second skin of the same name would share the first one's mesh.
    std::unique_ptr<Skin> first =
        Skin::create(skinrig::describeSkin("rejectSkin", character), headless::sceneManager());
    ASSERT_TRUE(first);
    skinrig::CapturedLog log;
    EXPECT_FALSE(
        Skin::create(skinrig::describeSkin("rejectSkin", character), headless::sceneManager()));
    EXPECT_EQ(
        log.containing("skin 'rejectSkin' rejected: a skin of that name exists already").size(),
        1u);
}

} // namespace
