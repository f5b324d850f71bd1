#include "tools/character/HeadlessEngine.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>

HeadlessEngine::HeadlessEngine()
{
    logManager = std::make_unique<Ogre::LogManager>();
    // The generator reports its own errors; the engine's chatter is not kept.
    logManager->createLog("mediagen.log", true, false, true);
    root = std::make_unique<Ogre::Root>("", "", "");
    bufferManager = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    Ogre::MaterialManager::getSingleton().initialise();
}

HeadlessEngine::~HeadlessEngine()
{
    root.reset();
    bufferManager.reset();
    logManager.reset();
}
