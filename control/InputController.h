#pragma once

namespace Ogre
{
struct FrameEvent;
}

class InputReader;

// The multiplier keys: once per frame it polls the keyboard and, while a key
// is held, lowers, raises or resets one of the four global multipliers every
// 0.1 s of real frame time, then has the settings overlay show the new value.
//
//   size 1 2 3, stiffness Q W E, damping A S D, muscle weight Z X C
//   (lower, raise, reset; the main keyboard row, not the keypad)
//
// At most one change per frame; with several keys held the first in that
// order wins.
class InputController
{
public:
    // Seconds between two changes while a key is held.
    static constexpr float keyRepeatDelay = 0.1f;

    // Polls the given keyboard (in the program the event processor's; tests
    // pass a scripted one). The reader must outlive the controller.
    explicit InputController(InputReader* inputReader);

    // Takes a keyboard snapshot, counts the repeat timer down by the frame's
    // real (unscaled) time and applies the keys. Always true.
    bool update(const Ogre::FrameEvent& event);
    void pollMultiplierKeys();

private:
    // Time that must still pass before a key may act again; acting sets it to
    // keyRepeatDelay. Once below zero it stays put until the next action.
    float keyRepeatTimer;
    InputReader* inputReader;
};
