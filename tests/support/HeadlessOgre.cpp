/*
 * Keeps one Ogre engine without a window for the whole test process. The functions that need it go
 * through engine(), which builds it on first use and registers a GoogleTest environment that
 * destroys it after the last test. A separate global flag, raised and lowered by
 * RenderSystemBuffers, decides what kind of vertex buffer the engine's buffer manager hands out.
 * The scratch folder is independent of the engine and lasts until static destruction.
 */
#include "tests/support/HeadlessOgre.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <unistd.h>

#ifndef TEST_RUN_DIR
#define TEST_RUN_DIR "build/run"
#endif

namespace
{
// Read at each buffer creation; buffers made earlier keep their kind.
bool renderSystemBuffers = false;

// A plain-memory vertex buffer that says it is not in system memory, as a
// render system's buffer would.
class RenderSystemLikeVertexBuffer : public Ogre::DefaultHardwareVertexBuffer
{
public:
    RenderSystemLikeVertexBuffer(size_t vertexSize, size_t vertexCount, Usage usage)
        : DefaultHardwareVertexBuffer(vertexSize, vertexCount, usage)
    {
        // Set in the body because the base constructor marks the buffer as system memory.
        mSystemMemory = false;
    }
};

class TestBufferManager : public Ogre::DefaultHardwareBufferManager
{
public:
    Ogre::HardwareVertexBufferSharedPtr createVertexBuffer(size_t vertexSize, size_t vertexCount,
                                                           Ogre::HardwareBuffer::Usage usage,
                                                           bool useShadowBuffer) override
    {
        if (renderSystemBuffers && !useShadowBuffer)
            return std::make_shared<RenderSystemLikeVertexBuffer>(vertexSize, vertexCount, usage);
        return DefaultHardwareBufferManager::createVertexBuffer(vertexSize, vertexCount, usage,
                                                                useShadowBuffer);
    }
};

class TestRoot : public Ogre::Root
{
public:
    TestRoot() : Ogre::Root("", "", "") {}
    void advanceFrame() { ++mNextFrame; }
};

struct Engine
{
    std::unique_ptr<Ogre::LogManager> logManager;
    std::unique_ptr<TestBufferManager> bufferManager;
    std::unique_ptr<TestRoot> root;
    Ogre::DefaultTextureManager* textureManager = nullptr;
    Ogre::SceneManager* sceneManager = nullptr;
    std::set<std::string> folders;
    bool demoMediaLoaded = false;

    Engine()
    {
        // Made before the root, which would otherwise create a log manager of its own.
        logManager = std::make_unique<Ogre::LogManager>();
        // A quiet log that still records everything, so tests can inspect it
        // through a LogListener.
        logManager->createLog("headless.log", true, false, true);
        root = std::make_unique<TestRoot>();
        // A render system would normally bring the buffer manager; with none loaded, this one has
        // to exist before the first mesh is built.
        bufferManager = std::make_unique<TestBufferManager>();
        textureManager = new Ogre::DefaultTextureManager();
        Ogre::MaterialManager::getSingleton().initialise();
        sceneManager = root->createSceneManager();
    }

    // Goes from users to what they use: scene objects, then resources, then managers. The texture
    // manager is deleted while the root's resource group manager still exists, as it unregisters
    // itself there, and the log goes last because the others write to it as they shut down.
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

// GoogleTest owns and deletes the registered object. Resetting an empty slot does nothing.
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
    // The insert fails for a folder already registered, which keeps the location from being added
    // twice. Paths are compared as text.
    if (!e.folders.insert(folder).second)
        return;
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // The last argument keeps subfolders from being searched.
    groups.addResourceLocation(folder, "FileSystem", "General", false);
    groups.initialiseResourceGroup("General");
}

void loadDemoMedia() { addMediaFolder(std::string(TEST_RUN_DIR) + "/media/generated"); }

void nextFrame() { engine().root->advanceFrame(); }

RenderSystemBuffers::RenderSystemBuffers() { renderSystemBuffers = true; }

RenderSystemBuffers::~RenderSystemBuffers() { renderSystemBuffers = false; }

std::string scratchFolder()
{
    // Made fresh: a folder named after the process number alone could be one
    // an earlier run with the same number left behind, files and all.
    struct Folder
    {
        std::string path;
        Folder()
        {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "musclesim-test-XXXXXX").string();
            // mkdtemp replaces the six X's in place, so `pattern` holds the real path afterwards.
            if (::mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("cannot make a scratch folder from " + pattern + ": " +
                                         std::strerror(errno));
            path = pattern;
        }
        ~Folder()
        {
            // With an error code, remove_all reports a failed removal there instead of throwing
            // out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // If the constructor throws, the static stays uninitialised and the next call tries again.
    static const Folder folder;
    return folder.path;
}
} // namespace headless
