#include "control/SimFrameListener.h"

#include "control/FrameDecision.h"
#include "control/InputController.h"
#include "control/KeyboardToggles.h"
#include "control/WindowFollower.h"
#include "gui/GuiInputBridge.h"
#include "input/EventProcessor.h"
#include "muscle/MuscleManager.h"
#include "overlay/DebugText.h"
#include "overlay/StatisticsOverlay.h"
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

double configuredFrameCap(const Ogre::RenderWindow* window)
{
    std::string displayFrequency;
    const Ogre::ConfigOptionMap& options =
        Ogre::Root::getSingleton().getRenderSystem()->getConfigOptions();
    const auto option = options.find("Display Frequency");
    if (option != options.end())
        displayFrequency = option->second.currentValue;
    return FramePacer::framesPerSecondFor(window->isVSyncEnabled(), window->getVSyncInterval(),
                                          displayFrequency);
}
} // namespace

SimFrameListener::SimFrameListener(Ogre::RenderWindow* window, Ogre::Camera* camera,
                                   Ogre::SceneManager* sceneManager)
    : window(window), proxyEntity(nullptr), fightAnimation(nullptr), staffEntity(nullptr),
      moveAnimation(nullptr), framePacer(configuredFrameCap(window))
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

    windowFollower = std::make_unique<WindowFollower>(window, guiBridge.get());
    Ogre::LogManager::getSingleton().logMessage(
        framePacer.getFramesPerSecond() > 0
            ? "Frames paced to at most " +
                  Ogre::StringConverter::toString(Ogre::Real(framePacer.getFramesPerSecond())) +
                  " per second (vertical sync)"
            : Ogre::String("Frames not paced (no vertical sync)"));
}

SimFrameListener::~SimFrameListener() = default;

void SimFrameListener::showDebugOverlay(bool show)
{
    keyboardToggles->showDebugOverlay(show);
}

bool SimFrameListener::frameStarted(const Ogre::FrameEvent& event)
{
    frameCost.frameStarted();
    // Size, visibility and close requests; the window follower hears of a
    // size change from here.
    OgreBites::WindowEventUtilities::messagePump();
    // Ogre counts a minimised or fully covered window as inactive and renders
    // nothing into it.
    const FrameDecision decision =
        decideFrame(window->isClosed(), window->isActive(), event.timeSinceLastFrame,
                    keyboardToggles->isAnimating());
    if (decision.action == FrameDecision::Stop)
        return false;
    if (decision.action == FrameDecision::Idle)
    {
        framePacer.idle();
        return guiBridge->keepRunning;
    }
    if (!inputController->update(event))
        return false;

    // The animation step poses the skeleton for the next frame. The
    // simulation has read every bone by the time it runs it, so it runs on
    // this thread while the other cores still simulate.
    const auto animate = [&]
    {
        frameCost.animationStarted();
        if (decision.advanceAnimations)
        {
            fightAnimation->addTime(decision.simulationTime);
            moveAnimation->addTime(decision.simulationTime);
        }
        // Bones and tag points follow the animation only when the entity
        // applies it, which normally happens while it is rendered, so a culled
        // character would leave the next frame reading a stale pose. Applying
        // it here, after the simulation has read the pose, keeps what the next
        // frame reads equal to what this frame renders, and leaves the very
        // first update in the binding pose that the skins were bound in.
        proxyEntity->_updateAnimation();
        staffEntity->_updateAnimation();
        frameCost.animationEnded();
    };
    frameCost.simulationStarted();
    SkinManager::getSingleton().updateMusclesAndSkins(decision.simulationTime, animate);
    frameCost.simulationEnded();

    // At the start of each fight cycle the muscles come to rest, so the jump
    // from the last pose to the first does not fling them.
    if (requestsMuscleReset(decision, fightAnimation->getTimePosition(),
                            fightAnimation->getLength()))
        MuscleManager::getSingleton().resetMuscles();
    return guiBridge->keepRunning;
}

bool SimFrameListener::frameEnded(const Ogre::FrameEvent&)
{
    updateStatistics();
    guiBridge->restoreRenderState();
    // Here rather than before the frame, so the next frame starts with the
    // freshest input and window messages.
    if (window->isActive())
        framePacer.waitForFrame();
    return true;
}

void SimFrameListener::updateStatistics()
{
    updateStatisticsOverlay(window->getStatistics(), DebugText::get(window));
}
