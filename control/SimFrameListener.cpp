#include "control/SimFrameListener.h"

#include "overlay/DebugText.h"
#include "control/InputController.h"
#include "control/KeyboardToggles.h"
#include "overlay/StatisticsOverlay.h"
#include "gui/GuiInputBridge.h"
#include "input/EventProcessor.h"
#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"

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
    : window(window), camera(camera), sceneManager(sceneManager), proxyEntity(nullptr),
      fightAnimation(nullptr), staffEntity(nullptr), moveAnimation(nullptr)
{
    // One reader of the window's devices serves both the buffered events and
    // the polled multiplier keys.
    eventProcessor = std::make_unique<EventProcessor>();
    eventProcessor->initialise(window);
    inputController = std::make_unique<InputController>(eventProcessor.get());

    Ogre::Overlay* debugOverlay =
        Ogre::OverlayManager::getSingleton().getByName("Core/DebugOverlay");
    if (debugOverlay)
        debugOverlay->show();

    proxyEntity = sceneManager->getEntity("skeletonProxyEntity");
    fightAnimation = startLoopedAnimation(proxyEntity, "staffFight");
    staffEntity = sceneManager->getEntity("staffEntity");
    moveAnimation = startLoopedAnimation(staffEntity, "staffMove");
    keyboardToggles = std::make_unique<KeyboardToggles>(debugOverlay, staffEntity);

    eventProcessor->startProcessingEvents(true);

    guiBridge = std::make_unique<GuiInputBridge>(camera, sceneManager, window, Ogre::Vector3::ZERO);

    // The bridge feeds the GUI first; the toggles act on keys it leaves alone.
    eventProcessor->addMouseListener(guiBridge.get());
    eventProcessor->addMouseMotionListener(guiBridge.get());
    eventProcessor->addKeyListener(guiBridge.get());
    eventProcessor->addKeyListener(keyboardToggles.get());
}

SimFrameListener::~SimFrameListener() = default;

void SimFrameListener::showDebugOverlay(bool show)
{
    keyboardToggles->showDebugOverlay(show);
}

bool SimFrameListener::frameStarted(const Ogre::FrameEvent& event)
{
    frameCost.frameStarted();
    OgreBites::WindowEventUtilities::messagePump();
    if (window->isClosed())
        return false;
    if (!inputController->update(event))
        return false;

    const float t = static_cast<float>(event.timeSinceLastFrame * simulationTimeScale);

    frameCost.simulationStarted();
    MuscleManager::getSingleton().updateMuscles(t);
    SkinManager::getSingleton().updateSkins(t);
    frameCost.simulationEnded();

    if (keyboardToggles->isAnimating())
    {
        fightAnimation->addTime(t);
        moveAnimation->addTime(t);
        // At the start of each fight cycle the muscles come to rest, so the
        // jump from the last pose to the first does not fling them.
        if (static_cast<double>(fightAnimation->getLength()) * resetWindow >=
            static_cast<double>(fightAnimation->getTimePosition()))
            MuscleManager::getSingleton().resetMuscles();
    }
    // Bones and tag points follow the animation only when the entity applies
    // it, which normally happens while it is rendered, so a culled character
    // would leave the next frame reading a stale pose. Applying it here, after
    // the simulation, keeps what the next frame reads equal to what this frame
    // renders, and leaves the very first update in the binding pose that the
    // skins were bound in.
    proxyEntity->_updateAnimation();
    staffEntity->_updateAnimation();
    return guiBridge->keepRunning;
}

bool SimFrameListener::frameEnded(const Ogre::FrameEvent&)
{
    updateStatistics();
    guiBridge->restoreRenderState();
    return true;
}

void SimFrameListener::updateStatistics()
{
    updateStatisticsOverlay(window->getStatistics(), DebugText::get(window));
}
