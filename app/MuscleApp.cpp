#include "app/MuscleApp.h"

#include "control/SimFrameListener.h"
#include "control/WindowFollower.h"

#include <Bites/OgreBitesConfigDialog.h>
#include <Bites/OgreWindowEventUtilities.h>
#include <Ogre.h>
#include <OgreOverlaySystem.h>

MuscleApp::MuscleApp() : root(nullptr), frameListener(nullptr) {}

MuscleApp::~MuscleApp()
{
    // The frame listener holds GUI and input objects that need a live engine,
    // so it goes first; the overlay system must go before the root as well.
    frameListener.reset();
    overlaySystem.reset();
    root.reset();
}

void MuscleApp::run()
{
    if (!startUp())
        return;
    root->startRendering();
    tearDownScene();
}

bool MuscleApp::startUp()
{
    root = std::make_unique<Ogre::Root>("plugins.cfg", "ogre.cfg", "Ogre.log");
    overlaySystem = std::make_unique<Ogre::OverlaySystem>();
    registerResourceLocations();
    if (!openRenderWindow())
        return false;
    setUpSceneManager();
    setUpCamera();
    setUpViewport();
    setUpTextureDefaults();
    setUpResourceListener();
    prepareResources();
    buildScene();
    setUpFrameListener();
    return true;
}

bool MuscleApp::openRenderWindow()
{
    if (!root->showConfigDialog(OgreBites::getNativeConfigDialog()))
        return false;
    window = root->initialise(true, "OGRE Render Window");
    // Ogre 1.12 no longer pumps window messages itself; registering the window
    // lets the frame loop notice when the user closes it.
    OgreBites::WindowEventUtilities::_addRenderWindow(window);
    return true;
}

void MuscleApp::setUpSceneManager()
{
    // The generic scene manager (type mask ST_GENERIC); the mask overload is
    // deprecated in 1.12 and yields this same factory.
    sceneManager = root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME,
                                            Ogre::BLANKSTRING);
    sceneManager->addRenderQueueListener(overlaySystem.get());
}

void MuscleApp::setUpCamera()
{
    camera = sceneManager->createCamera("myCamera");
    // Camera::setPosition/setOrientation are deprecated in 1.12 but still place
    // the camera relative to the node it is later attached to, which the
    // camera rig relies on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    camera->setPosition(Ogre::Vector3(85, 70, 170));
    camera->setOrientation(Ogre::Quaternion(0.926f, -0.054f, 0.37f, 0.061f));
#pragma GCC diagnostic pop
    camera->setNearClipDistance(0.1f);
}

void MuscleApp::setUpFrameListener()
{
    frameListener = std::make_unique<SimFrameListener>(window, camera, sceneManager);
    frameListener->showDebugOverlay(true);
    root->addFrameListener(frameListener.get());
}

void MuscleApp::tearDownScene() {}

void MuscleApp::setUpViewport()
{
    Ogre::Viewport* viewport = window->addViewport(camera, 0, 0, 0, 1, 1);
    viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 0, 1));
    // From here on the frame listener's window follower keeps it in step
    // with the window's size.
    WindowFollower::fitAspectRatio(viewport);
}

void MuscleApp::setUpTextureDefaults()
{
    Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(5);
}

void MuscleApp::registerResourceLocations()
{
    Ogre::ConfigFile config;
    config.load("resources.cfg", "\t:=", true);
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const auto& section : config.getSettingsBySection())
    {
        for (const auto& entry : section.second)
            groups.addResourceLocation(entry.second, entry.first, section.first, false);
    }
}

void MuscleApp::setUpResourceListener() {}

void MuscleApp::prepareResources()
{
    Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
}
