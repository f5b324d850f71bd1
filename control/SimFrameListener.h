#pragma once

#include <OgreFrameListener.h>

namespace Ogre
{
class AnimationState;
class Camera;
class Entity;
class Overlay;
class RenderWindow;
class SceneManager;
} // namespace Ogre

// The application's one frame listener: drives simulation and animation at
// the start of every frame and refreshes the statistics at its end.
class SimFrameListener : public Ogre::FrameListener
{
public:
    // Simulation seconds per real second; applies to muscles, skins and both
    // animations.
    static constexpr double simulationTimeScale = 1.2;
    // Share of the fight animation at the start of each cycle in which every
    // frame asks the muscles to come to rest.
    static constexpr double resetWindow = 0.05;

    SimFrameListener(Ogre::RenderWindow* window, Ogre::Camera* camera,
                     Ogre::SceneManager* sceneManager);
    ~SimFrameListener() override;

    void showDebugOverlay(bool show);

    bool frameStarted(const Ogre::FrameEvent& event) override;
    bool frameEnded(const Ogre::FrameEvent& event) override;

private:
    void updateStatistics();

    Ogre::Overlay* debugOverlay;
    Ogre::RenderWindow* window;
    Ogre::Camera* camera;
    Ogre::SceneManager* sceneManager;
    Ogre::Entity* proxyEntity;
    Ogre::AnimationState* fightAnimation;
    Ogre::Entity* staffEntity;
    Ogre::AnimationState* moveAnimation;
    bool animating;
    bool statsVisible;
    bool staffVisible;
};
