/*
 * Moves a camera through a chain of scene nodes in response to mouse drags and movement keys.
 * startDrag() picks the mode that drag() and endDrag() act on, and endDrag() clears it. Drags and
 * keys share zoomVector and panVector: a drag overwrites the components it uses, while a key adds
 * to one, and either way moveCamNode() applies the whole vector.
 */
#include "gui/CameraRig.h"

#include "input/InputEvent.h"

#include <OISKeyboard.h>
#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace
{
struct MoveKey
{
    OIS::KeyCode key;
    bool zooms; // moves along zoomVector, else panVector
    int axis;
    float sense; // of the press; the release takes the opposite
};

const MoveKey moveKeys[] = {
    {OIS::KC_UP, true, 2, +1},     {OIS::KC_DOWN, true, 2, -1},  {OIS::KC_LEFT, false, 0, +1},
    {OIS::KC_RIGHT, false, 0, -1}, {OIS::KC_PGUP, false, 1, -1}, {OIS::KC_PGDOWN, false, 1, +1},
};
} // namespace

CameraRig::CameraRig(Ogre::SceneManager* sceneManager, Ogre::Camera* camera,
                     const Ogre::Vector3& rigCentre)
    : zoomVector(Ogre::Vector3::ZERO), panVector(Ogre::Vector3::ZERO), dragMode(None)
{
    // Ogre requires node names to be unique within a scene manager, so a second rig on the same
    // one would throw here.
    camRotateNode = sceneManager->getRootSceneNode()->createChildSceneNode(
        "camRotateNode", rigCentre, Ogre::Quaternion::IDENTITY);
    camPitchNode =
        camRotateNode->createChildSceneNode("camPitchNode", rigCentre, Ogre::Quaternion::IDENTITY);
    // The camera's own position is still honoured relative to its node in 1.12
    // (deprecated); the rig starts camNode at that same position.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const Ogre::Vector3 cameraPosition = camera->getPosition();
#pragma GCC diagnostic pop
    camNode =
        camPitchNode->createChildSceneNode("camNode", cameraPosition, Ogre::Quaternion::IDENTITY);
    camNode->attachObject(camera);
}

CameraRig::DragMode CameraRig::startDrag(int buttonID)
{
    // Lower buttons win when several bits are set: 96 (32 and 64) starts a zoom.
    if (buttonID & MouseEvent::BUTTON0_MASK)
        dragMode = Rotate;
    else if (buttonID & MouseEvent::BUTTON1_MASK)
        dragMode = Zoom;
    else if (buttonID & MouseEvent::BUTTON2_MASK)
        dragMode = Pan;
    return dragMode;
}

// With relX 0.1, a rotate drag yaws by -30 degrees, and a zoom drag sets z to -60 and moves
// camNode by that much.
void CameraRig::drag(float relX, float relY)
{
    switch (dragMode)
    {
    case Rotate:
        // Neither angle is limited: the camera may pass over the pivot.
        camRotateNode->yaw(Ogre::Radian(-(relX * rotateSpeed) * Ogre::Math::fDeg2Rad),
                           Ogre::Node::TS_LOCAL);
        camPitchNode->pitch(Ogre::Radian(-(relY * rotateSpeed) * Ogre::Math::fDeg2Rad),
                            Ogre::Node::TS_LOCAL);
        break;
    case Zoom:
        // Only horizontal motion zooms.
        zoomVector.z = -(relX * moveSpeed);
        moveCamNode(zoomVector);
        break;
    case Pan:
        panVector.x = -(relX * moveSpeed);
        panVector.y = relY * moveSpeed;
        moveCamNode(panVector);
        break;
    case None:
        break;
    }
}

// The signs are the reverse of those in drag(): a zoom released with relX 0.05 moves camNode by
// +30 along z. Rotation gets no such closing move.
void CameraRig::endDrag(float relX, float relY)
{
    switch (dragMode)
    {
    case Zoom:
        zoomVector.z = relX * moveSpeed;
        moveCamNode(zoomVector);
        break;
    case Pan:
        panVector.x = relX * moveSpeed;
        panVector.y = -(relY * moveSpeed);
        moveCamNode(panVector);
        break;
    case Rotate:
    case None:
        break;
    }
    dragMode = None;
}

bool CameraRig::moveKeyPressed(int key)
{
    return moveKey(key, +1);
}

bool CameraRig::moveKeyReleased(int key)
{
    return moveKey(key, -1);
}

bool CameraRig::moveKey(int key, float direction)
{
    for (const MoveKey& moveKey : moveKeys)
    {
        if (moveKey.key != key)
            continue;
        Ogre::Vector3& vector = moveKey.zooms ? zoomVector : panVector;
        // Pressing Up takes z from 0 to 3 and moves by 3; releasing it brings z back to 0, so that
        // move is nil. With Left still held, Page Up makes panVector (3, -3, 0), so x moves by
        // another 3 as well.
        vector[moveKey.axis] += moveKey.sense * direction * keyStep;
        moveCamNode(vector);
        return true;
    }
    return false;
}

void CameraRig::moveCamNode(const Ogre::Vector3& move)
{
    // TS_PARENT adds the offset to the position as given, so the orientation has to turn the move
    // from camNode's axes into its parent's first.
    camNode->translate(camNode->getOrientation() * move, Ogre::Node::TS_PARENT);
}
