#pragma once

#include "input/InputListeners.h"

#include <vector>

// Delivers input events to registered listeners, in registration order. It
// knows no devices: the event processor feeds it from OIS and tests feed it
// directly. It tracks which mouse buttons are held so that motion becomes a
// drag while any of them is down.
class EventDispatcher
{
public:
    void addKeyListener(KeyListener* listener);
    void addMouseListener(MouseListener* listener);
    void addMouseMotionListener(MouseMotionListener* listener);

    // Each returns whether a listener consumed the event.
    bool dispatchKeyPressed(int key, unsigned int keyChar);
    bool dispatchKeyReleased(int key, unsigned int keyChar);
    bool dispatchMousePressed(const MouseEvent& event);
    bool dispatchMouseReleased(const MouseEvent& event);
    // Motion: delivered as mouseDragged while a button is held, as mouseMoved
    // otherwise. The event's button identifier is ignored.
    bool dispatchMouseMoved(const MouseEvent& event);

    // Bits of the buttons currently held (MouseEvent::BUTTON*_MASK).
    int heldButtons() const { return buttons; }

private:
    std::vector<KeyListener*> keyListeners;
    std::vector<MouseListener*> mouseListeners;
    std::vector<MouseMotionListener*> motionListeners;
    int buttons = 0;
};
