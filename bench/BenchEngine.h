#pragma once

#include <OgreRoot.h>

#include <memory>
#include <string>

namespace Ogre
{
class DefaultHardwareBufferManager;
class DefaultTextureManager;
class LogManager;
class RenderWindow;
class SceneManager;
} // namespace Ogre

// The engine as the benchmarks need it: either without a render system
// (hardware buffers are plain memory, nothing is drawn) or with the OpenGL
// render system and one window, chosen in code so no dialog appears.
class BenchEngine
{
public:
    // Entities apply an animation at most once per frame number, and without
    // rendering the number never advances on its own.
    class FrameRoot : public Ogre::Root
    {
    public:
        using Ogre::Root::Root;
        void advanceFrame() { ++mNextFrame; }
    };

    // `logFile`: the engine log, written quietly (nothing on the console).
    static std::unique_ptr<BenchEngine> headless(const std::string& logFile);
    // `pluginsFile`: a plugins.cfg that loads RenderSystem_GL.
    static std::unique_ptr<BenchEngine> openGl(const std::string& pluginsFile,
                                               const std::string& logFile, unsigned width,
                                               unsigned height);
    ~BenchEngine();

    BenchEngine(const BenchEngine&) = delete;
    BenchEngine& operator=(const BenchEngine&) = delete;

    FrameRoot& root() { return *frameRoot; }
    Ogre::SceneManager* sceneManager() const { return scene; }
    // Null without a render system.
    Ogre::RenderWindow* window() const { return renderWindow; }

    // Registers the folders in the resource group "General" and initialises it.
    void addMediaFolders(const std::vector<std::string>& folders);

private:
    BenchEngine() = default;
    void createLog(const std::string& logFile);

    // Released in reverse order of creation: the root before the buffers and
    // textures it used, the log last.
    std::unique_ptr<Ogre::LogManager> logManager;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> bufferManager;
    std::unique_ptr<FrameRoot> frameRoot;
    Ogre::DefaultTextureManager* textureManager = nullptr;
    Ogre::SceneManager* scene = nullptr;
    Ogre::RenderWindow* renderWindow = nullptr;
};
