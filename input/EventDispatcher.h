#pragma once

#include "input/InputListeners.h"

#include <vector>

// Delivers input events to registered listeners, in registration order. It
// knows no devices: the event processor feeds it from OIS and tests feed it
// directly. It tracks which mouse buttons are held so that motion becomes a
// drag while any of them is down, and which keys are held so that each key
// release pairs with one press.
class EventDispatcher
{
public:
    void addKeyListener(KeyListener* listener);
    void addMouseListener(MouseListener* listener);
    void addMouseMotionListener(MouseMotionListener* listener);

    // Each returns whether a listener consumed the event.
    bool dispatchKeyPressed(int key, unsigned int keyChar);
    // A release of a key that is not held (pressed before the window had the
    // keyboard, or already released by releaseHeldKeys) reaches no listener.
    bool dispatchKeyReleased(int key, unsigned int keyChar);
    // The window lost the keyboard: every held key is released, in the order
    // of its press, with KeyEvent::isFocusLost set.
    void releaseHeldKeys();
    bool dispatchMousePressed(const MouseEvent& event);
    bool dispatchMouseReleased(const MouseEvent& event);
    // Motion: delivered as mouseDragged while a button is held, as mouseMoved
    // otherwise. The event's button identifier is ignored.
    bool dispatchMouseMoved(const MouseEvent& event);

    // Bits of the buttons currently held (MouseEvent::BUTTON*_MASK).
    int heldButtons() const { return buttons; }
    bool isKeyHeld(int key) const;

private:
    std::vector<KeyListener*> keyListeners;
    std::vector<MouseListener*> mouseListeners;
    std::vector<MouseMotionListener*> motionListeners;
    int buttons = 0;
    // In the order of their presses; a few at most.
    std::vector<int> heldKeys;
};
