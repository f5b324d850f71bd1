/*
 * Runs a table of single frames through decideFrame and passes each decision on to
 * requestsMuscleReset. The first picks the action, the simulation time and whether animations
 * advance; the second adds the fight animation's position after that advance and answers whether
 * the muscles are reset. A closed window takes precedence over a hidden one, and neither gives
 * simulation time or a reset.
 */
#include "control/FrameDecision.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace
{
struct FrameCase
{
    const char* name;
    // At the start of the frame:
    bool windowClosed;
    bool windowShown;
    // Limited to 0 to 0.1 before the factor 1.2: 0.5 becomes 0.1 and then 0.12, while negative and
    // NaN times become 0.
    float frameSeconds;
    bool animating;
    // The fight animation after the frame's advance:
    float fightPosition;
    // The reset zone is the first 5 % of this, its end included: a length of 4 gives 0.2, so 0.2
    // resets and 0.21 does not.
    float fightLength;
    // Expected:
    FrameDecision::Action action;
    float simulationTime;
    bool advanceAnimations;
    bool reset;
};

// GoogleTest prints a failing row with this; without it the row would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const FrameCase& c)
{
    return out << c.name;
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr FrameDecision::Action Stop = FrameDecision::Stop;
constexpr FrameDecision::Action Idle = FrameDecision::Idle;
constexpr FrameDecision::Action Run = FrameDecision::Run;

// clang-format off
const FrameCase frameCases[] = {
    // name                         closed shown  seconds  anim   pos    len   action t       adv    reset
    {"zero time still runs",        false, true,  0.0f,    true,  1.0f,  4.0f, Run,   0.0f,   true,  false},
    {"time scaled by 1.2",          false, true,  0.05f,   true,  1.0f,  4.0f, Run,   0.06f,  true,  false},
    {"cap at a tenth of a second",  false, true,  0.5f,    true,  1.0f,  4.0f, Run,   0.12f,  true,  false},
    {"minutes away capped too",     false, true,  600.0f,  true,  1.0f,  4.0f, Run,   0.12f,  true,  false},
    {"negative time counts as 0",   false, true,  -0.01f,  true,  1.0f,  4.0f, Run,   0.0f,   true,  false},
    {"NaN time counts as 0",        false, true,  nan,     true,  1.0f,  4.0f, Run,   0.0f,   true,  false},
    {"cycle start resets",          false, true,  0.02f,   true,  0.0f,  4.0f, Run,   0.024f, true,  true},
    {"inside 5 % resets",           false, true,  0.02f,   true,  0.1f,  4.0f, Run,   0.024f, true,  true},
    {"exactly 5 % resets",          false, true,  0.02f,   true,  0.2f,  4.0f, Run,   0.024f, true,  true},
    {"just past 5 % does not",      false, true,  0.02f,   true,  0.21f, 4.0f, Run,   0.024f, true,  false},
    {"exactly 5 % of length 3",     false, true,  0.02f,   true,  0.15f, 3.0f, Run,   0.024f, true,  true},
    {"paused: no reset at start",   false, true,  0.02f,   false, 0.0f,  4.0f, Run,   0.024f, false, false},
    {"paused: no reset inside 5 %", false, true,  0.02f,   false, 0.1f,  4.0f, Run,   0.024f, false, false},
    {"closed window stops",         true,  true,  0.02f,   true,  0.1f,  4.0f, Stop,  0.0f,   false, false},
    {"closed while hidden stops",   true,  false, 0.02f,   true,  0.1f,  4.0f, Stop,  0.0f,   false, false},
    {"hidden window idles",         false, false, 0.02f,   true,  0.1f,  4.0f, Idle,  0.0f,   false, false},
};
// clang-format on

class FrameDecisionTable : public ::testing::TestWithParam<FrameCase>
{
};
} // namespace

TEST_P(FrameDecisionTable, DecidesActionTimeAnimationAndReset)
{
    const FrameCase& c = GetParam();
    const FrameDecision decision =
        decideFrame(c.windowClosed, c.windowShown, c.frameSeconds, c.animating);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_FLOAT_EQ(decision.simulationTime, c.simulationTime);
    EXPECT_EQ(decision.advanceAnimations, c.advanceAnimations);
    // Takes the decision, not the raw flags: the hidden window's position 0.1 of 4 lies in the
    // zone, yet its idle frame must not reset.
    EXPECT_EQ(requestsMuscleReset(decision, c.fightPosition, c.fightLength), c.reset);
}

// Each row becomes a test of its own, so a new case needs only a new row.
INSTANTIATE_TEST_SUITE_P(FrameStart, FrameDecisionTable, ::testing::ValuesIn(frameCases));
