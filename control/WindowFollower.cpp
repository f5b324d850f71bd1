/*
 * Listens for size changes of one window and passes them on, first to the cameras of its viewports
 * and then to the GUI.
 */
#include "control/WindowFollower.h"

#include "gui/GuiInputBridge.h"

#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreViewport.h>

WindowFollower::WindowFollower(Ogre::RenderWindow* window, GuiInputBridge* gui)
    : window(window), gui(gui)
{
    OgreBites::WindowEventUtilities::addWindowEventListener(window, this);
}

WindowFollower::~WindowFollower()
{
    // Unregistering keeps the message pump from calling a follower that no longer exists.
    OgreBites::WindowEventUtilities::removeWindowEventListener(window, this);
}

void WindowFollower::windowResized(Ogre::RenderWindow* resized)
{
    // The window has already updated its viewports' actual sizes.
    for (unsigned short i = 0; i < resized->getNumViewports(); ++i)
        fitAspectRatio(resized->getViewport(i));
    if (gui)
        gui->windowResized();
}

void WindowFollower::fitAspectRatio(const Ogre::Viewport* viewport)
{
    // A viewport may have no camera, and then there is nothing to fit.
    if (viewport->getCamera())
        fitAspectRatio(viewport->getCamera(), viewport->getActualWidth(),
                       viewport->getActualHeight());
}

void WindowFollower::fitAspectRatio(Ogre::Camera* camera, int width, int height)
{
    // Converting before dividing keeps the fraction: 1280 by 720 gives about 1.78, where integer
    // division would give 1.
    if (width > 0 && height > 0)
        camera->setAspectRatio(static_cast<float>(width) / static_cast<float>(height));
}
