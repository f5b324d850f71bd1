/*
 * Passes each input event to the listeners of its kind and remembers which buttons and keys are
 * down. That held state is updated before delivery, so a listener that queries it sees the result
 * of the current event. Listeners are kept as plain pointers, so they must outlive their use here.
 */
#include "input/EventDispatcher.h"

#include <algorithm>

namespace
{
// Takes the event by value: listeners share one copy, so later ones see it consumed, while the
// caller's event stays unchanged.
template <typename Listener, typename Event>
bool deliver(const std::vector<Listener*>& listeners, void (Listener::*operation)(Event*),
             Event event)
{
    // A listener must not register another of the same kind during its callback, as growing the
    // vector would invalidate this loop.
    for (Listener* listener : listeners)
        (listener->*operation)(&event);
    return event.isConsumed();
}
} // namespace

void EventDispatcher::addKeyListener(KeyListener* listener)
{
    keyListeners.push_back(listener);
}

void EventDispatcher::addMouseListener(MouseListener* listener)
{
    mouseListeners.push_back(listener);
}

void EventDispatcher::addMouseMotionListener(MouseMotionListener* listener)
{
    motionListeners.push_back(listener);
}

bool EventDispatcher::dispatchKeyPressed(int key, unsigned int keyChar)
{
    // A repeated press is delivered again but stored once, so a single release clears it.
    if (!isKeyHeld(key))
        heldKeys.push_back(key);
    return deliver(keyListeners, &KeyListener::keyPressed, KeyEvent(key, keyChar));
}

bool EventDispatcher::dispatchKeyReleased(int key, unsigned int keyChar)
{
    const auto held = std::find(heldKeys.begin(), heldKeys.end(), key);
    if (held == heldKeys.end())
        return false;
    heldKeys.erase(held);
    return deliver(keyListeners, &KeyListener::keyReleased, KeyEvent(key, keyChar));
}

void EventDispatcher::releaseHeldKeys()
{
    // Emptied first: a listener that asks isKeyHeld sees the key released.
    std::vector<int> released;
    released.swap(heldKeys);
    for (int key : released)
        deliver(keyListeners, &KeyListener::keyReleased, KeyEvent(key, 0, true));
}

bool EventDispatcher::isKeyHeld(int key) const
{
    return std::find(heldKeys.begin(), heldKeys.end(), key) != heldKeys.end();
}

bool EventDispatcher::dispatchMousePressed(const MouseEvent& event)
{
    buttons |= event.getButtonID() & MouseEvent::BUTTON_ANY_MASK;
    return deliver(mouseListeners, &MouseListener::mousePressed, event);
}

bool EventDispatcher::dispatchMouseReleased(const MouseEvent& event)
{
    // With 16 and 32 held, buttons is 48; releasing 16 leaves 32, so motion still counts as a
    // drag.
    buttons &= ~event.getButtonID();
    return deliver(mouseListeners, &MouseListener::mouseReleased, event);
}

bool EventDispatcher::dispatchMouseMoved(const MouseEvent& event)
{
    if (buttons != 0)
        return deliver(motionListeners, &MouseMotionListener::mouseDragged, event);
    return deliver(motionListeners, &MouseMotionListener::mouseMoved, event);
}
