#include "tests/support/HeadlessOgre.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <unistd.h>

#ifndef TEST_RUN_DIR
#define TEST_RUN_DIR "build/run"
#endif

namespace
{
class TestRoot : public Ogre::Root
{
public:
    TestRoot() : Ogre::Root("", "", "") {}
    void advanceFrame() { ++mNextFrame; }
};

struct Engine
{
    std::unique_ptr<Ogre::LogManager> logManager;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> bufferManager;
    std::unique_ptr<TestRoot> root;
    Ogre::DefaultTextureManager* textureManager = nullptr;
    Ogre::SceneManager* sceneManager = nullptr;
    std::set<std::string> folders;
    bool demoMediaLoaded = false;

    Engine()
    {
        logManager = std::make_unique<Ogre::LogManager>();
        // A quiet log that still records everything, so tests can inspect it
        // through a LogListener.
        logManager->createLog("headless.log", true, false, true);
        root = std::make_unique<TestRoot>();
        bufferManager = std::make_unique<Ogre::DefaultHardwareBufferManager>();
        textureManager = new Ogre::DefaultTextureManager();
        Ogre::MaterialManager::getSingleton().initialise();
        sceneManager = root->createSceneManager();
    }

    ~Engine()
    {
        sceneManager->clearScene();
        Ogre::ResourceGroupManager::getSingleton().shutdownAll();
        delete textureManager;
        root.reset();
        bufferManager.reset();
        logManager.reset();
    }
};

std::unique_ptr<Engine>& engineSlot()
{
    static std::unique_ptr<Engine> engine;
    return engine;
}

class EngineTearDown : public ::testing::Environment
{
public:
    void TearDown() override { engineSlot().reset(); }
};

Engine& engine()
{
    auto& slot = engineSlot();
    if (!slot)
    {
        slot = std::make_unique<Engine>();
        // Tear the engine down before static destructors run.
        ::testing::AddGlobalTestEnvironment(new EngineTearDown());
    }
    return *slot;
}
} // namespace

namespace headless
{
Ogre::SceneManager* sceneManager() { return engine().sceneManager; }

void clearScene() { engine().sceneManager->clearScene(); }

void addMediaFolder(const std::string& folder)
{
    Engine& e = engine();
    if (!e.folders.insert(folder).second)
        return;
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(folder, "FileSystem", "General", false);
    groups.initialiseResourceGroup("General");
}

void loadDemoMedia() { addMediaFolder(std::string(TEST_RUN_DIR) + "/media/generated"); }

void nextFrame() { engine().root->advanceFrame(); }

std::string scratchFolder()
{
    static std::string folder;
    if (folder.empty())
    {
        folder = (std::filesystem::temp_directory_path() /
                  ("musclesim-test-" + std::to_string(::getpid())))
                     .string();
        std::filesystem::create_directories(folder);
    }
    return folder;
}
} // namespace headless
