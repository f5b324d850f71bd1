#include "app/MuscleApp.h"

#include "muscle/Muscle.h"
#include "muscle/MuscleManager.h"
#include "skin/Skin.h"
#include "skin/SkinManager.h"
#include "tests/support/HeadlessOverlays.h"

#include <Ogre.h>
#include <OgreOverlay.h>
#include <OgreOverlayManager.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// The application's start-up steps on the headless engine: the test hands it
// the scene manager and window that openRenderWindow and setUpSceneManager
// would have made.
class HeadlessApp : public MuscleApp
{
public:
    HeadlessApp(Ogre::SceneManager* scene, Ogre::RenderWindow* renderWindow)
    {
        sceneManager = scene;
        window = renderWindow;
        camera = nullptr;
    }
    using MuscleApp::buildScene;
    using MuscleApp::setUpCamera;
    using MuscleApp::setUpTextureDefaults;
    Ogre::Camera* getCamera() const { return camera; }
};

// Notes the order in which lights are created.
class RecordingSceneManager : public Ogre::DefaultSceneManager
{
public:
    RecordingSceneManager() : Ogre::DefaultSceneManager("sceneAssemblyTest") {}
    Ogre::Light* createLight(const Ogre::String& name) override
    {
        lightsCreated.push_back(name);
        return Ogre::DefaultSceneManager::createLight(name);
    }
    std::vector<std::string> lightsCreated;
};

// Runs `body` with the working directory switched to `folder`.
template <typename Body> void inFolder(const std::string& folder, Body body)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    body();
    std::filesystem::current_path(before);
}

std::size_t leadingCount(const std::string& file)
{
    std::ifstream in(file);
    std::size_t count = 0;
    in >> count;
    return count;
}
} // namespace

// The viewport itself (whole window, black) needs a render system; the
// end-to-end cases see it, and WindowFollowerTest its aspect ratio.
TEST(MuscleAppStartUp, CameraAndMipmapsHaveTheirStartValues)
{
    Ogre::SceneManager* sceneManager = headless::sceneManager();
    HeadlessApp app(sceneManager, nullptr);
    app.setUpCamera();
    app.setUpTextureDefaults();

    Ogre::Camera* camera = app.getCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera, sceneManager->getCamera("myCamera"));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EXPECT_EQ(camera->getPosition(), Ogre::Vector3(85, 70, 170));
    // Given as four numbers whose length is a little above 1; the camera keeps
    // the rotation they stand for.
    Ogre::Quaternion expected(0.926f, -0.054f, 0.37f, 0.061f);
    expected.normalise();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(camera->getOrientation()[i], expected[i], 1e-6f) << i;
#pragma GCC diagnostic pop
    EXPECT_FLOAT_EQ(camera->getNearClipDistance(), 0.1f);
    // Far clip, field of view and projection stay the engine's.
    Ogre::Camera defaults("defaults", nullptr);
    EXPECT_EQ(camera->getFarClipDistance(), defaults.getFarClipDistance());
    EXPECT_EQ(camera->getFOVy(), defaults.getFOVy());
    EXPECT_EQ(camera->getProjectionType(), Ogre::PT_PERSPECTIVE);

    EXPECT_EQ(Ogre::TextureManager::getSingleton().getDefaultNumMipmaps(), 5u);
    sceneManager->destroyCamera(camera);
}

TEST(MuscleAppSceneAssembly, LightsCharacterMusclesSkinsAndDisplayState)
{
    headless::loadOverlayMedia();
    headless::loadDemoMedia();
    auto scene = std::make_unique<RecordingSceneManager>();
    HeadlessApp app(scene.get(), nullptr);
    // The data files are read from the working directory.
    inFolder(TEST_RUN_DIR, [&] { app.buildScene(); });

    EXPECT_EQ(scene->getAmbientLight(), Ogre::ColourValue(0.6f, 0.6f, 0.6f, 1.0f));
    EXPECT_EQ(scene->lightsCreated,
              (std::vector<std::string>{"light_main", "light_fill", "light_rim"}));
    const struct
    {
        const char* name;
        Ogre::Vector3 position;
        float diffuse;
    } lights[] = {
        {"light_main", {115.724f, 156.431f, 333.138f}, 0.8f},
        {"light_fill", {-181.608f, 236.068f, 332.907f}, 0.3f},
        {"light_rim", {-32.16f, 403.601f, -122.123f}, 1.5f}, // above 1, passed on as it is
    };
    for (const auto& l : lights)
    {
        SCOPED_TRACE(l.name);
        Ogre::Light* light = scene->getLight(l.name);
        EXPECT_EQ(light->getType(), Ogre::Light::LT_POINT);
        EXPECT_EQ(light->getDerivedPosition(), l.position);
        EXPECT_EQ(light->getDiffuseColour(), Ogre::ColourValue(l.diffuse, l.diffuse, l.diffuse, 1));
    }

    // The two character parts, each on its own node at the origin.
    for (const auto& part : {std::make_pair("staffEntity", "staffNode"),
                             std::make_pair("skeletonProxyEntity", "skeletonProxyNode")})
    {
        SCOPED_TRACE(part.first);
        Ogre::SceneNode* node = scene->getSceneNode(part.second);
        EXPECT_EQ(node->getParentSceneNode(), scene->getRootSceneNode());
        EXPECT_EQ(node->getPosition(), Ogre::Vector3::ZERO);
        EXPECT_EQ(node->getOrientation(), Ogre::Quaternion::IDENTITY);
        EXPECT_EQ(scene->getEntity(part.first)->getParentSceneNode(), node);
    }
    EXPECT_EQ(scene->getEntity("staffEntity")->getMesh()->getName(), "staff.mesh");
    Ogre::Entity* character = scene->getEntity("skeletonProxyEntity");
    EXPECT_EQ(character->getMesh()->getName(), "skeletonProxy.mesh");

    // Every record of both data files became a muscle or a skin.
    const std::string runDir = TEST_RUN_DIR;
    const MuscleManager& muscles = MuscleManager::getSingleton();
    ASSERT_EQ(muscles.getMuscles().size(), leadingCount(runDir + "/vorlanMuscleData.txt"));
    ASSERT_GT(muscles.getMuscles().size(), 0u);
    EXPECT_EQ(SkinManager::getSingleton().getSkinCount(),
              leadingCount(runDir + "/vorlanSkinData.txt"));

    // The display the user meets: settings shown, proxy in its hidden look,
    // muscle meshes and skins visible, dynamics on, every locator hidden.
    EXPECT_TRUE(
        Ogre::OverlayManager::getSingleton().getByName("Quorvex/SettingsOverlay")->isVisible());
    EXPECT_TRUE(SkinManager::getSingleton().isSkeletonProxyHidden());
    for (const auto& muscle : muscles.getMuscles())
    {
        SCOPED_TRACE(muscle->getName());
        EXPECT_TRUE(muscle->getMeshEntity()->getVisible());
        EXPECT_TRUE(muscle->isDynamicsEnabled());
        EXPECT_FALSE(scene->getEntity(muscle->getName() + "_originEntity")->getVisible());
        EXPECT_FALSE(scene->getEntity(muscle->getName() + "middlelocatorEntity")->getVisible());
    }
    for (Ogre::Entity* locator : muscles.getOrientationLocatorEntities())
        EXPECT_FALSE(locator->getVisible());
    for (std::size_t s = 0; s < SkinManager::getSingleton().getSkinCount(); ++s)
        EXPECT_TRUE(SkinManager::getSingleton().getSkin(s)->getSkinEntity()->getVisible());

    scene.reset();
}
