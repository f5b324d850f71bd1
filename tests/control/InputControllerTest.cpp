/*
 * Feeds an InputController a fake keyboard and made-up frame times, then checks the four
 * multipliers it changes and the overlay captions that show them. A test fills `keys.held`, runs
 * frames and reads the multipliers through references into the program's muscle and skin
 * registries. Those registries outlive each test, so the fixture puts the start values back first.
 * While a key is held the controller acts at once and then again whenever a tenth of a second of
 * frame time has run out.
 */
#include "control/InputController.h"

#include "input/InputReader.h"
#include "muscle/MuscleManager.h"
#include "overlay/SettingsOverlay.h"
#include "skin/SkinManager.h"
#include "tests/support/HeadlessOverlays.h"

#include <OISKeyboard.h>
#include <OgreFrameListener.h>
#include <OgreOverlayElement.h>
#include <OgreOverlayManager.h>
#include <gtest/gtest.h>

#include <set>

namespace
{
// A keyboard whose state is whatever the test last put in `held`. Capturing does nothing, so a key
// stays down from frame to frame until the test replaces or clears the set.
class HeldKeys : public InputReader
{
public:
    void capture() override {}
    bool isKeyDown(int key) const override { return held.count(key) != 0; }
    std::set<int> held;
};

class InputControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        headless::loadOverlayMedia();
        // The start values of fresh registries, whatever earlier tests did to
        // the program's.
        MuscleManager muscles;
        muscles.initialise(headless::sceneManager());
        // The accessor returns a reference, so this writes into the program's registry, and it
        // copies the whole multiplier, not just its `value`.
        size() = muscles.sizeMultiplier;
        stiffness() = muscles.stiffnessMultiplier;
        damping() = muscles.dampingMultiplier;
        // This temporary registry needs no initialise(): that call leaves the multiplier alone, so
        // a newly constructed one already has the start value.
        muscleWeight() = SkinManager().muscleWeightMultiplier;
        SettingsOverlay::getSingleton().initialise();
    }

    // One frame of `seconds` real time.
    void frame(float seconds)
    {
        Ogre::FrameEvent event{};
        event.timeSinceLastFrame = seconds;
        // The controller must ask to go on after every frame, whatever keys are held.
        EXPECT_TRUE(controller.update(event));
    }
    // Frames long enough that every one of them may act.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame(1.0f);
    }

    // These accessors are static so that the case tables can hold them as plain function pointers.
    static GlobalMultiplier& size() { return MuscleManager::getSingleton().sizeMultiplier; }
    static GlobalMultiplier& stiffness()
    {
        return MuscleManager::getSingleton().stiffnessMultiplier;
    }
    static GlobalMultiplier& damping() { return MuscleManager::getSingleton().dampingMultiplier; }
    static GlobalMultiplier& muscleWeight()
    {
        return SkinManager::getSingleton().muscleWeightMultiplier;
    }

    HeldKeys keys;
    // Declared after `keys`, whose address it takes: members are built in this order and destroyed
    // in reverse, so the keyboard outlives the controller.
    InputController controller{&keys};
};

Ogre::String caption(const char* element)
{
    return Ogre::OverlayManager::getSingleton().getOverlayElement(element)->getCaption();
}
} // namespace

TEST_F(InputControllerTest, HeldKeyActsInTheFirstFrameAndThenEveryTenthOfASecond)
{
    keys.held = {OIS::KC_W};
    std::vector<int> changedInFrame;
    for (int i = 1; i <= 13; ++i)
    {
        // Compared exactly below, since any difference at all means that the controller acted in
        // this frame.
        const float before = stiffness().value;
        frame(0.03f);
        if (stiffness().value != before)
            changedInFrame.push_back(i);
    }
    // The timer reads 0.07, 0.04, 0.01 and then drops below zero.
    EXPECT_EQ(changedInFrame, (std::vector<int>{1, 5, 9, 13}));
    // Four actions of 0.1 take 1 to 1.4. Their even spacing also shows that the timer restarts at
    // 0.1 without carrying over its overshoot: with the -0.02 of frame 5 carried, the next action
    // would already come in frame 8.
    EXPECT_EQ(caption("Quorvex/stiffnessText"), "Global Stiffness Multiplier: 1.4");
}

TEST_F(InputControllerTest, EveryMultiplierStartsAtOneAndItsKeysStopAtItsOwnBounds)
{
    const struct
    {
        const char* name;
        GlobalMultiplier& (*multiplier)();
        OIS::KeyCode lower;
        OIS::KeyCode raise;
        float minimum;
        float maximum;
    } cases[] = {
        {"size", size, OIS::KC_1, OIS::KC_2, 0.1f, 4.0f},
        {"stiffness", stiffness, OIS::KC_Q, OIS::KC_W, 0.1f, 5.0f},
        {"damping", damping, OIS::KC_A, OIS::KC_S, 0.1f, 10.0f},
        {"muscle weight", muscleWeight, OIS::KC_Z, OIS::KC_X, 0.0f, 20.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.multiplier().value, 1.0f);
        keys.held = {c.lower};
        frames(1);
        EXPECT_FLOAT_EQ(c.multiplier().value, 0.9f);
        // The widest range, 0 to 20, takes 200 steps of 0.1, so 300 acting frames run into either
        // bound of every multiplier with steps to spare.
        frames(300);
        EXPECT_EQ(c.multiplier().value, c.minimum);
        keys.held = {c.raise};
        frames(300);
        EXPECT_EQ(c.multiplier().value, c.maximum);
    }
}

TEST_F(InputControllerTest, LoweringAndRaisingStopExactlyAtTheBounds)
{
    keys.held = {OIS::KC_1};
    // Eight steps leave about 0.2; the ninth must land on 0.1 itself, and later ones must not pass
    // it.
    frames(8);
    EXPECT_GT(size().value, 0.1f);
    frames(1);
    EXPECT_EQ(size().value, 0.1f);
    frames(3);
    EXPECT_EQ(size().value, 0.1f);

    keys.held = {OIS::KC_3};
    frames(1);
    EXPECT_EQ(size().value, 1.0f);

    keys.held = {OIS::KC_2};
    // On paper 30 steps of 0.1 lead from 1 to 4, but the rounding of repeated float additions
    // leaves the sum just short, so the bound takes one more step.
    frames(30);
    EXPECT_LT(size().value, 4.0f);
    frames(1);
    EXPECT_EQ(size().value, 4.0f);
    EXPECT_EQ(caption("Quorvex/sizeText"), "Global Size Multiplier: 4");

    keys.held = {OIS::KC_Z};
    // Unlike the size, this multiplier may fall to zero; ten steps must give exactly 0 and a plain
    // "0" in the caption, with no rounding remainder.
    frames(10);
    EXPECT_EQ(muscleWeight().value, 0.0f);
    EXPECT_EQ(caption("Quorvex/muscleWeightText"), "Global Muscle Weight Multiplier: 0");
}

TEST_F(InputControllerTest, EachKeyChangesItsOwnMultiplier)
{
    const struct
    {
        OIS::KeyCode key;
        GlobalMultiplier& (*multiplier)();
        float after;
        const char* line;
        const char* shown;
    } cases[] = {
        {OIS::KC_1, size, 0.9f, "Quorvex/sizeText", "Global Size Multiplier: 0.9"},
        {OIS::KC_2, size, 1.1f, "Quorvex/sizeText", "Global Size Multiplier: 1.1"},
        {OIS::KC_Q, stiffness, 0.9f, "Quorvex/stiffnessText", "Global Stiffness Multiplier: 0.9"},
        {OIS::KC_W, stiffness, 1.1f, "Quorvex/stiffnessText", "Global Stiffness Multiplier: 1.1"},
        {OIS::KC_A, damping, 0.9f, "Quorvex/dampingText", "Global Damping Multiplier: 0.9"},
        {OIS::KC_S, damping, 1.1f, "Quorvex/dampingText", "Global Damping Multiplier: 1.1"},
        {OIS::KC_Z, muscleWeight, 0.9f, "Quorvex/muscleWeightText",
         "Global Muscle Weight Multiplier: 0.9"},
        {OIS::KC_X, muscleWeight, 1.1f, "Quorvex/muscleWeightText",
         "Global Muscle Weight Multiplier: 1.1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Each row starts from 1, so its result does not depend on the rows before it.
        c.multiplier().value = 1.0f;
        keys.held = {c.key};
        frames(1);
        EXPECT_FLOAT_EQ(c.multiplier().value, c.after);
        EXPECT_EQ(caption(c.line), c.shown);
    }
    // The reset keys bring each back to exactly 1, repeating while held.
    for (OIS::KeyCode reset : {OIS::KC_3, OIS::KC_E, OIS::KC_D, OIS::KC_C})
    {
        // Each multiplier still stands at 1.1 from its raising row, so a reset key without effect
        // would fail the check below. The second frame repeats the reset on a value that is
        // already 1.
        keys.held = {reset};
        frames(2);
    }
    for (auto multiplier : {size, stiffness, damping, muscleWeight})
        EXPECT_EQ(multiplier().value, 1.0f);
}

TEST_F(InputControllerTest, AtMostOneChangePerFrameAndTheFirstKeyInOrderWins)
{
    // The order written here has no effect, as std::set sorts its keys; the controller's own order
    // decides. Key 1 wins all three frames, so the size goes from 1 to 0.7 and the other keys
    // never get a turn.
    keys.held = {OIS::KC_2, OIS::KC_1, OIS::KC_W, OIS::KC_X};
    frames(3);
    EXPECT_NEAR(size().value, 0.7f, 1e-6f);
    EXPECT_EQ(stiffness().value, 1.0f);
    EXPECT_EQ(muscleWeight().value, 1.0f);
}

TEST_F(InputControllerTest, AFrameOfZeroTimeLeavesTheTimerWhereItIs)
{
    keys.held = {OIS::KC_S};
    frame(0); // the timer starts at 0: this frame acts
    EXPECT_FLOAT_EQ(damping().value, 1.1f);
    frame(0); // and stands at 0.1 now
    frame(0);
    EXPECT_FLOAT_EQ(damping().value, 1.1f);
    keys.held.clear();
    // Long enough to run the 0.1 left on the timer out, so only the missing key keeps the damping
    // unchanged.
    frame(0.2f);
    EXPECT_FLOAT_EQ(damping().value, 1.1f);
}
