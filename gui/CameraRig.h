#pragma once

#include <OgreVector.h>

namespace Ogre
{
class Camera;
class SceneManager;
class SceneNode;
} // namespace Ogre

// Three scene nodes that carry the scene camera so the mouse and the movement
// keys can orbit, zoom and pan it:
//
//   root -> "camRotateNode" (yaw) -> "camPitchNode" (pitch) -> "camNode" -> camera
//
// The rotate drag turns the two upper nodes about the rig centre; zoom, pan
// and the movement keys move camNode within camPitchNode's axes.
class CameraRig
{
public:
    // X11's headers define None as a macro: include them after this header.
    enum DragMode
    {
        None = -1,
        Rotate = 0, // first mouse button held
        Zoom = 1,   // second button
        Pan = 2     // third button
    };

    // Degrees of rotation per unit of relative mouse motion (a drag across
    // the whole window turns the rig by 300 degrees).
    static constexpr float rotateSpeed = 300;
    // Scene units of camera movement per unit of relative mouse motion.
    static constexpr float moveSpeed = 600;
    // Scene units a movement key adds to or takes from a move vector.
    static constexpr float keyStep = 3;

    // Builds the rig under the scene's root node and attaches the camera to
    // camNode, which starts at the camera's own position. The camera keeps its
    // position and orientation, now relative to camNode.
    CameraRig(Ogre::SceneManager* sceneManager, Ogre::Camera* camera,
              const Ogre::Vector3& rigCentre);

    // A button press: the first of the bits 16, 32, 64 set in buttonID picks
    // the drag; with none of them set the current drag stays. Returns the
    // drag now in progress.
    DragMode startDrag(int buttonID);
    // Motion with a button held, relX and relY as fractions of the window.
    void drag(float relX, float relY);
    // Any button release. After a zoom or pan drag the release's own motion
    // moves the camera once more, in the opposite sense to a drag.
    void endDrag(float relX, float relY);
    DragMode getDragMode() const { return dragMode; }

    // Arrow and page keys; false for any other key. A release undoes the
    // press's change to its move vector and moves the camera by what is left.
    bool moveKeyPressed(int key);
    bool moveKeyReleased(int key);

    Ogre::SceneNode* getCamRotateNode() const { return camRotateNode; }
    Ogre::SceneNode* getCamPitchNode() const { return camPitchNode; }
    Ogre::SceneNode* getCamNode() const { return camNode; }

private:
    bool moveKey(int key, float direction);
    // Moves camNode by the whole vector in its own axes, relative to its
    // parent.
    void moveCamNode(const Ogre::Vector3& move);

    Ogre::Vector3 zoomVector;
    Ogre::Vector3 panVector;
    DragMode dragMode;
    Ogre::SceneNode* camNode;
    Ogre::SceneNode* camPitchNode;
    Ogre::SceneNode* camRotateNode;
};
