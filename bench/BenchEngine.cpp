/*
 * Brings the engine up in code for the benchmarks and takes it down again. Both factories create
 * the log first, then the root, then a scene manager; they differ in whether buffers and textures
 * come from plain-memory managers made here or from the OpenGL render system. The destructor
 * serves either kind, including one left half built by an exception.
 */
#include "bench/BenchEngine.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>

void BenchEngine::createLog(const std::string& logFile)
{
    // Root makes its own log manager only if none exists, so this has to run before the root is
    // constructed.
    logManager = std::make_unique<Ogre::LogManager>();
    logManager->createLog(logFile, true, false, false);
}

std::unique_ptr<BenchEngine> BenchEngine::headless(const std::string& logFile)
{
    std::unique_ptr<BenchEngine> engine(new BenchEngine());
    engine->createLog(logFile);
    engine->frameRoot = std::make_unique<FrameRoot>("", "", "");
    // A render system would normally supply the buffer and texture managers and trigger the
    // material manager's initialisation; with none, all three are done by hand.
    engine->bufferManager = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    engine->textureManager = new Ogre::DefaultTextureManager();
    Ogre::MaterialManager::getSingleton().initialise();
    engine->scene = engine->frameRoot->createSceneManager();
    return engine;
}

std::unique_ptr<BenchEngine> BenchEngine::openGl(const std::string& pluginsFile,
                                                 const std::string& logFile, unsigned width,
                                                 unsigned height)
{
    std::unique_ptr<BenchEngine> engine(new BenchEngine());
    engine->createLog(logFile);
    // No ogre.cfg: every option is set here, so the run does not depend on
    // what a dialog last saved.
    engine->frameRoot = std::make_unique<FrameRoot>(pluginsFile, "", "");
    Ogre::RenderSystem* renderSystem =
        engine->frameRoot->getRenderSystemByName("OpenGL Rendering Subsystem");
    if (!renderSystem)
        OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND,
                    "no OpenGL render system; does " + pluginsFile + " load RenderSystem_GL?",
                    "BenchEngine::openGl");
    renderSystem->setConfigOption("Full Screen", "No");
    // Gives, for example, "800 x 600"; initialise(true, ...) below builds the window from these
    // options, so they must be set before it.
    renderSystem->setConfigOption("Video Mode",
                                  std::to_string(width) + " x " + std::to_string(height));
    // Frames must not wait for the display, or they measure its refresh rate.
    renderSystem->setConfigOption("VSync", "No");
    engine->frameRoot->setRenderSystem(renderSystem);
    engine->renderWindow = engine->frameRoot->initialise(true, "bench");
    engine->scene = engine->frameRoot->createSceneManager();
    return engine;
}

BenchEngine::~BenchEngine()
{
    // Null if openGl threw before creating the scene manager.
    if (scene)
        scene->clearScene();
    if (Ogre::ResourceGroupManager::getSingletonPtr())
        Ogre::ResourceGroupManager::getSingleton().shutdownAll();
    // Null, hence a no-op, after openGl; otherwise it must precede the root, whose resource group
    // manager it unregisters from.
    delete textureManager;
    frameRoot.reset();
    bufferManager.reset();
    logManager.reset();
}

void BenchEngine::addMediaFolders(const std::vector<std::string>& folders)
{
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // Locations come first because initialising the group parses the scripts found in them.
    for (const std::string& folder : folders)
        groups.addResourceLocation(folder, "FileSystem", "General");
    groups.initialiseResourceGroup("General");
}
