#pragma once

#include "input/InputEvent.h"

// Listener interfaces of our input layer. Events arrive on the main thread,
// during the event processor's frame callback, in registration order.

class KeyListener
{
public:
    virtual ~KeyListener() = default;
    virtual void keyPressed(KeyEvent* event) = 0;
    virtual void keyReleased(KeyEvent* event) = 0;
};

class MouseListener
{
public:
    virtual ~MouseListener() = default;
    virtual void mousePressed(MouseEvent* event) = 0;
    virtual void mouseReleased(MouseEvent* event) = 0;
};

class MouseMotionListener
{
public:
    virtual ~MouseMotionListener() = default;
    // Motion with no button held.
    virtual void mouseMoved(MouseEvent* event) = 0;
    // Motion with at least one button held.
    virtual void mouseDragged(MouseEvent* event) = 0;
};
