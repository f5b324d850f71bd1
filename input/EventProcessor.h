#pragma once

#include "input/EventDispatcher.h"
#include "input/InputReader.h"

#include <OISKeyboard.h>
#include <OISMouse.h>
#include <OgreFrameListener.h>

#include <array>
#include <memory>

namespace OIS
{
class InputManager;
}

namespace Ogre
{
class RenderWindow;
}

// Keyboard and mouse input on the render window, the program's only reader of
// the devices: a frame listener that captures the OIS devices at the start of
// every frame and hands their events to the listeners registered with it (see
// EventDispatcher). It is also the polled keyboard (InputReader) of the
// multiplier keys: a second X client reading keys from the same window was
// seen to lose key presses to the first.
//
// Mouse motion reaches listeners as fractions of the window's size. Each mouse
// event also carries the pointer's position in the window, asked from X
// rather than summed from OIS's relative moves, so it stays exact however the
// pointer left and re-entered the window. The system cursor is hidden over
// the window: the GUI draws its own at that position. Neither keyboard nor
// pointer is grabbed; without a window manager X gives the keys to the window
// under the pointer.
//
// When the window loses the keyboard, every key still held counts as
// released (EventDispatcher::releaseHeldKeys): X sends the real release to
// the window that has the keyboard by then, and OIS would keep the key down.
class EventProcessor : public EventDispatcher,
                       public InputReader,
                       public Ogre::FrameListener,
                       private OIS::KeyListener,
                       private OIS::MouseListener
{
public:
    EventProcessor();
    // Releases the devices; must run while the render window exists.
    ~EventProcessor() override;

    // Opens the devices on the render window.
    void initialise(Ogre::RenderWindow* window);
    // With registerListener, adds this processor to the engine root's frame
    // listeners, so events flow at every frame start from now on.
    void startProcessingEvents(bool registerListener = true);
    void stopProcessingEvents();

    bool frameStarted(const Ogre::FrameEvent& event) override;

    // Snapshot of the keys held after the last frame-start capture.
    void capture() override;
    bool isKeyDown(int key) const override;

private:
    bool keyPressed(const OIS::KeyEvent& event) override;
    bool keyReleased(const OIS::KeyEvent& event) override;
    bool mouseMoved(const OIS::MouseEvent& event) override;
    bool mousePressed(const OIS::MouseEvent& event, OIS::MouseButtonID button) override;
    bool mouseReleased(const OIS::MouseEvent& event, OIS::MouseButtonID button) override;

    MouseEvent toMouseEvent(const OIS::MouseEvent& event, int buttonID) const;

    Ogre::RenderWindow* window;
    OIS::InputManager* inputManager;
    OIS::Keyboard* keyboard;
    OIS::Mouse* mouse;
    // Our own X connection for pointer queries and focus changes (OIS keeps
    // its own private).
    struct WindowWatch;
    std::unique_ptr<WindowWatch> windowWatch;
    std::array<bool, 256> keySnapshot;
    bool registered;
};
