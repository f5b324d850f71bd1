#pragma once

#include "control/FrameCostLog.h"
#include "control/FramePacer.h"

#include <OgreFrameListener.h>

#include <memory>

namespace Ogre
{
class AnimationState;
class Camera;
class Entity;
class RenderWindow;
class SceneManager;
} // namespace Ogre

class EventProcessor;
class GuiInputBridge;
class InputController;
class KeyboardToggles;
class WindowFollower;

// The application's one frame listener: drives simulation and animation at
// the start of every frame and refreshes the statistics at its end. It builds
// the input machinery: the multiplier keys (InputController), the buffered
// event processor, the GUI bridge with the camera rig, and the keyboard
// toggles. What a frame does is decided by decideFrame (FrameDecision.h);
// while the window is minimised or covered the listener idles instead, and
// visible frames are paced as the engine's configuration asks (FramePacer).
class SimFrameListener : public Ogre::FrameListener
{
public:
    SimFrameListener(Ogre::RenderWindow* window, Ogre::Camera* camera,
                     Ogre::SceneManager* sceneManager);
    // Releases the GUI and the input devices; must run before the engine root
    // goes.
    ~SimFrameListener() override;

    // Shows or hides the statistics overlay "Core/DebugOverlay" (nothing when
    // the overlay scripts lack it).
    void showDebugOverlay(bool show);

    bool frameStarted(const Ogre::FrameEvent& event) override;
    bool frameEnded(const Ogre::FrameEvent& event) override;

private:
    void updateStatistics();

    Ogre::RenderWindow* window;
    std::unique_ptr<InputController> inputController;
    Ogre::Entity* proxyEntity;
    Ogre::AnimationState* fightAnimation;
    Ogre::Entity* staffEntity;
    Ogre::AnimationState* moveAnimation;
    // Tab, Enter, Space, F1 to F6; holds the animating, statistics-shown and
    // staff-shown switches.
    std::unique_ptr<KeyboardToggles> keyboardToggles;
    std::unique_ptr<GuiInputBridge> guiBridge;
    std::unique_ptr<WindowFollower> windowFollower;
    FramePacer framePacer;
    // Simulation share of the frame, logged when MUSCLESIM_FRAME_COST is set.
    FrameCostLog frameCost;
    // Declared last so it goes first: no event reaches the bridge or the
    // toggles while they are being released.
    std::unique_ptr<EventProcessor> eventProcessor;
};
