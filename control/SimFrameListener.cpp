#include "control/SimFrameListener.h"

#include <Bites/OgreWindowEventUtilities.h>
#include <Ogre.h>
#include <OgreOverlay.h>
#include <OgreOverlayManager.h>

namespace
{
Ogre::AnimationState* startLoopedAnimation(Ogre::Entity* entity, const char* name)
{
    Ogre::AnimationState* state = entity->getAnimationState(name);
    state->setLoop(true);
    state->setEnabled(true);
    return state;
}
} // namespace

SimFrameListener::SimFrameListener(Ogre::RenderWindow* window, Ogre::Camera* camera,
                                   Ogre::SceneManager* sceneManager)
    : debugOverlay(nullptr), window(window), camera(camera), sceneManager(sceneManager),
      proxyEntity(nullptr), fightAnimation(nullptr), staffEntity(nullptr), moveAnimation(nullptr),
      animating(true), statsVisible(true), staffVisible(true)
{
    debugOverlay = Ogre::OverlayManager::getSingleton().getByName("Core/DebugOverlay");
    if (debugOverlay)
        debugOverlay->show();

    proxyEntity = sceneManager->getEntity("skeletonProxyEntity");
    fightAnimation = startLoopedAnimation(proxyEntity, "staffFight");
    staffEntity = sceneManager->getEntity("staffEntity");
    moveAnimation = startLoopedAnimation(staffEntity, "staffMove");
}

SimFrameListener::~SimFrameListener() = default;

void SimFrameListener::showDebugOverlay(bool show)
{
    if (!debugOverlay)
        return;
    if (show)
        debugOverlay->show();
    else
        debugOverlay->hide();
}

bool SimFrameListener::frameStarted(const Ogre::FrameEvent& event)
{
    OgreBites::WindowEventUtilities::messagePump();
    if (window->isClosed())
        return false;

    const float t = static_cast<float>(event.timeSinceLastFrame * simulationTimeScale);

    // Bones and tag points follow the animation only when the entity applies
    // it, which normally happens while it is rendered; a culled character would
    // leave the simulation reading a stale pose.
    proxyEntity->_updateAnimation();
    staffEntity->_updateAnimation();

    if (animating)
    {
        fightAnimation->addTime(t);
        moveAnimation->addTime(t);
    }
    return true;
}

bool SimFrameListener::frameEnded(const Ogre::FrameEvent&)
{
    updateStatistics();
    return true;
}

void SimFrameListener::updateStatistics() {}
