/*
 * Polls a table of keys once per frame and changes the multiplier that belongs to a held key.
 * update refreshes the keyboard and the repeat timer, then pollMultiplierKeys looks for the first
 * row that may act, applies its change and has the overlay show the result. The timer is the only
 * state kept between frames; the multipliers themselves live in the muscle and skin managers.
 */
#include "control/InputController.h"

#include "overlay/SettingsOverlay.h"
#include "input/InputReader.h"
#include "muscle/GlobalMultiplier.h"
#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"

#include <OISKeyboard.h>
#include <OgreFrameListener.h>

namespace
{
enum class Change
{
    Lower,
    Raise,
    Reset
};

struct MultiplierKey
{
    OIS::KeyCode key;
    // A function rather than a reference, so the manager is looked up when the key acts and not
    // while this static table is being built.
    GlobalMultiplier& (*multiplier)();
    Change change;
    // Refreshes the text for the same multiplier; a new row must pair the two correctly, as
    // nothing checks it.
    void (SettingsOverlay::*showValue)();
};

GlobalMultiplier& size()
{
    return MuscleManager::getSingleton().sizeMultiplier;
}
GlobalMultiplier& stiffness()
{
    return MuscleManager::getSingleton().stiffnessMultiplier;
}
GlobalMultiplier& damping()
{
    return MuscleManager::getSingleton().dampingMultiplier;
}
GlobalMultiplier& muscleWeight()
{
    return SkinManager::getSingleton().muscleWeightMultiplier;
}

// In order of precedence when several keys are held.
const MultiplierKey multiplierKeys[] = {
    {OIS::KC_1, size, Change::Lower, &SettingsOverlay::updateSizeText},
    {OIS::KC_2, size, Change::Raise, &SettingsOverlay::updateSizeText},
    {OIS::KC_3, size, Change::Reset, &SettingsOverlay::updateSizeText},
    {OIS::KC_Q, stiffness, Change::Lower, &SettingsOverlay::updateStiffnessText},
    {OIS::KC_W, stiffness, Change::Raise, &SettingsOverlay::updateStiffnessText},
    {OIS::KC_E, stiffness, Change::Reset, &SettingsOverlay::updateStiffnessText},
    {OIS::KC_A, damping, Change::Lower, &SettingsOverlay::updateDampingText},
    {OIS::KC_S, damping, Change::Raise, &SettingsOverlay::updateDampingText},
    {OIS::KC_D, damping, Change::Reset, &SettingsOverlay::updateDampingText},
    {OIS::KC_Z, muscleWeight, Change::Lower, &SettingsOverlay::updateMuscleWeightText},
    {OIS::KC_X, muscleWeight, Change::Raise, &SettingsOverlay::updateMuscleWeightText},
    {OIS::KC_C, muscleWeight, Change::Reset, &SettingsOverlay::updateMuscleWeightText},
};

// Single-precision steps; only the changed value is clamped, so a bound that
// the accumulated rounding misses by a hair is still reached exactly.
void apply(Change change, GlobalMultiplier& multiplier)
{
    switch (change)
    {
    case Change::Lower:
    {
        // Only the lower bound is tested here, and only the upper one when raising. With value
        // 0.95, step 0.1 and maximum 1, a raise computes 1.05 and stores 1.
        const float lowered = multiplier.value - multiplier.step;
        multiplier.value = lowered < multiplier.minimum ? multiplier.minimum : lowered;
        break;
    }
    case Change::Raise:
    {
        const float raised = multiplier.step + multiplier.value;
        multiplier.value = raised > multiplier.maximum ? multiplier.maximum : raised;
        break;
    }
    case Change::Reset:
        // Reset goes straight to 1 without looking at the bounds, so each multiplier's range
        // should include 1.
        multiplier.value = 1.0f;
        break;
    }
}
} // namespace

// A timer of 0 lets the first key press act at once.
InputController::InputController(InputReader* inputReader)
    : keyRepeatTimer(0), inputReader(inputReader)
{
}

bool InputController::update(const Ogre::FrameEvent& event)
{
    inputReader->capture();
    // With frames of 0.016 s a held key acts again on the seventh frame after a change, when the
    // timer has gone from 0.1 to -0.012.
    if (keyRepeatTimer >= 0)
        keyRepeatTimer -= event.timeSinceLastFrame;
    pollMultiplierKeys();
    return true;
}

void InputController::pollMultiplierKeys()
{
    for (const MultiplierKey& row : multiplierKeys)
    {
        // The timer is tested again for each row: once one has acted it is positive, which blocks
        // the rows after it. With 1 and 2 both held, only the lowering happens.
        if (keyRepeatTimer <= 0 && inputReader->isKeyDown(row.key))
        {
            apply(row.change, row.multiplier());
            (SettingsOverlay::getSingleton().*row.showValue)();
            keyRepeatTimer = keyRepeatDelay;
        }
    }
}
