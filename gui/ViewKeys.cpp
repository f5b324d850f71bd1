/*
 * Turns two key releases into a polygon mode change or a numbered screenshot, reporting to the
 * caller whether the key was used.
 */
#include "gui/ViewKeys.h"

#include "overlay/DebugText.h"

#include <OISKeyboard.h>
#include <OgreCamera.h>
#include <OgreRenderTarget.h>

#include <string>

namespace
{
// Indexed by polygonModeIndex; its length must match the modulus in nextRenderMode.
const Ogre::PolygonMode renderModes[] = {Ogre::PM_SOLID, Ogre::PM_WIREFRAME, Ogre::PM_POINTS};
}

ViewKeys::ViewKeys(Ogre::Camera* camera, Ogre::RenderTarget* window)
    : camera(camera), window(window), screenshotCount(0), polygonModeIndex(1)
{
    camera->setPolygonMode(renderModes[polygonModeIndex]);
}

bool ViewKeys::keyReleased(int key)
{
    switch (key)
    {
    case OIS::KC_F7:
        nextRenderMode();
        return true;
    case OIS::KC_SYSRQ:
        takeScreenshot();
        return true;
    default:
        return false;
    }
}

void ViewKeys::nextRenderMode()
{
    // Starting from 1, the index runs 2, 0, 1, so the first step shows points.
    polygonModeIndex = (polygonModeIndex + 1) % 3;
    camera->setPolygonMode(renderModes[polygonModeIndex]);
}

void ViewKeys::takeScreenshot()
{
    ++screenshotCount;
    const std::string fileName = "screenshot" + std::to_string(screenshotCount) + ".jpg";
    // Written before the message is set, so a write that throws announces no saved file.
    window->writeContentsToFile(fileName);
    DebugText::set(window, "Screenshot saved: " + fileName);
}
