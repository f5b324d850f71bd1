/*
 * Maps each key press to one switch. Muscle, skin and settings switches are passed on to their
 * singletons, while the flags for animation, statistics and staff are flipped here and either
 * applied at once or left for the frame listener to read.
 */
#include "control/KeyboardToggles.h"

#include "overlay/SettingsOverlay.h"
#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"

#include <OISKeyboard.h>
#include <OgreEntity.h>
#include <OgreOverlay.h>

// All three flags start true, so the overlay and the staff are expected to be showing already, and
// the first press turns them off.
KeyboardToggles::KeyboardToggles(Ogre::Overlay* debugOverlay, Ogre::Entity* staffEntity)
    : debugOverlay(debugOverlay), staffEntity(staffEntity), animating(true), statsVisible(true),
      staffVisible(true)
{
}

void KeyboardToggles::keyPressed(KeyEvent* event)
{
    switch (event->getKey())
    {
    case OIS::KC_TAB:
        SettingsOverlay::getSingleton().toggleOverlays();
        statsVisible = !statsVisible;
        showDebugOverlay(statsVisible);
        break;
    case OIS::KC_RETURN:
        MuscleManager::getSingleton().toggleDynamics();
        break;
    case OIS::KC_SPACE:
        // Nothing stops here; the frame listener passes the flag to decideFrame at its next frame.
        animating = !animating;
        break;
    case OIS::KC_F1:
        SkinManager::getSingleton().toggleSkeletonProxy();
        break;
    case OIS::KC_F2:
        MuscleManager::getSingleton().toggleLocators();
        break;
    case OIS::KC_F3:
        MuscleManager::getSingleton().toggleOrientationLocators();
        break;
    case OIS::KC_F4:
        MuscleManager::getSingleton().toggleMuscleMeshes();
        break;
    case OIS::KC_F5:
        SkinManager::getSingleton().toggleSkins();
        break;
    case OIS::KC_F6:
        staffVisible = !staffVisible;
        // Unlike the overlay, the staff entity is used without a null check, so it must exist.
        staffEntity->setVisible(staffVisible);
        break;
    default:
        break;
    }
}

// Leaves statsVisible alone; Tab flips it before calling.
void KeyboardToggles::showDebugOverlay(bool show)
{
    if (!debugOverlay)
        return;
    if (show)
        debugOverlay->show();
    else
        debugOverlay->hide();
}
