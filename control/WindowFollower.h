#pragma once

#include <Bites/OgreWindowEventUtilities.h>

namespace Ogre
{
class Camera;
class RenderWindow;
class Viewport;
} // namespace Ogre

class GuiInputBridge;

// Keeps the picture right when the render window changes size (the user
// drags its border, the window manager maximises it, fullscreen is switched):
// the camera's aspect ratio follows its viewport, so the figure keeps its
// proportions, and the GUI lays its widgets out for the new size. The
// engine's overlays need nothing: they are placed in pixels from the
// viewport's edges and follow it by themselves. The input layer reads the
// window's size with every mouse event.
//
// Size changes arrive through OgreBites::WindowEventUtilities::messagePump,
// which the frame listener calls at every frame start; the follower is
// registered there for its window while it lives.
class WindowFollower : public OgreBites::WindowEventListener
{
public:
    // gui may be null (nothing to lay out).
    WindowFollower(Ogre::RenderWindow* window, GuiInputBridge* gui);
    ~WindowFollower() override;

    void windowResized(Ogre::RenderWindow* window) override;

    // Sets the aspect ratio of the viewport's camera to the viewport's actual
    // width over its actual height.
    static void fitAspectRatio(const Ogre::Viewport* viewport);
    // width over height, both in pixels. A size without area (0 pixels wide
    // or high, as a window may briefly be) leaves the camera as it is rather
    // than giving it an infinite or undefined aspect.
    static void fitAspectRatio(Ogre::Camera* camera, int width, int height);

private:
    Ogre::RenderWindow* window;
    GuiInputBridge* gui;
};
