#pragma once

#include <memory>

namespace Ogre
{
class Camera;
class OverlaySystem;
class RenderWindow;
class Root;
class SceneManager;
} // namespace Ogre

class SimFrameListener;

// The application shell: owns the engine root and the frame listener and runs
// start-up as a fixed sequence of overridable steps.
class MuscleApp
{
public:
    MuscleApp();
    virtual ~MuscleApp();

    virtual void run();

protected:
    virtual bool startUp();
    virtual bool openRenderWindow();
    virtual void setUpSceneManager();
    virtual void setUpCamera();
    virtual void setUpFrameListener();
    virtual void buildScene();
    virtual void tearDownScene();
    virtual void setUpViewport();
    // Before any texture is loaded.
    void setUpTextureDefaults();
    virtual void registerResourceLocations();
    virtual void setUpResourceListener();
    virtual void prepareResources();

    std::unique_ptr<Ogre::Root> root;
    Ogre::Camera* camera;
    Ogre::SceneManager* sceneManager;
    Ogre::RenderWindow* window;
    std::unique_ptr<SimFrameListener> frameListener;

private:
    // Ogre 1.12 keeps overlays in a component of their own; it must exist before
    // the resource groups are initialised and go before the root.
    std::unique_ptr<Ogre::OverlaySystem> overlaySystem;
};
