#pragma once

namespace Ogre
{
class Camera;
class RenderTarget;
} // namespace Ogre

// The two keys that act on the view as a whole, both on release: F7 steps the
// camera through wireframe, points and solid; Print Screen saves the window
// as "screenshot1.jpg", "screenshot2.jpg", ... in the working directory
// (numbered afresh in every run, overwriting older files) and says so in the
// window's debug text line.
class ViewKeys
{
public:
    // Puts the camera in wireframe, where the cycle starts.
    ViewKeys(Ogre::Camera* camera, Ogre::RenderTarget* window);

    // False for keys other than F7 and Print Screen.
    bool keyReleased(int key);

    void nextRenderMode();
    // An engine exception from writing the file passes on; the count has
    // grown by then.
    void takeScreenshot();

private:
    Ogre::Camera* camera;
    Ogre::RenderTarget* window;
    int screenshotCount;
    // 0 solid, 1 wireframe, 2 points.
    int polygonModeIndex;
};
