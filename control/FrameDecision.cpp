/*
 * Pure functions that turn window state and frame time into the frame's action, and later tell
 * from that same decision whether the muscles should be reset.
 */
#include "control/FrameDecision.h"

FrameDecision decideFrame(bool windowClosed, bool windowShown, float frameSeconds, bool animating)
{
    if (windowClosed)
        return {FrameDecision::Stop, 0.0f, false};
    if (!windowShown)
        return {FrameDecision::Idle, 0.0f, false};
    // Comparisons with NaN are false, so this form turns NaN into 0 too; a test for below zero
    // would let it through.
    float realSeconds = frameSeconds > 0.0f ? frameSeconds : 0.0f;
    // A stall of 0.5 s is cut to 0.1 s and so advances the simulation by 0.12 s.
    if (realSeconds > FrameDecision::maxFrameSeconds)
        realSeconds = FrameDecision::maxFrameSeconds;
    // The product is formed in double precision and stored as a float.
    const float simulationTime =
        static_cast<float>(static_cast<double>(realSeconds) * FrameDecision::simulationTimeScale);
    return {FrameDecision::Run, simulationTime, animating};
}

bool requestsMuscleReset(const FrameDecision& decision, float fightPosition, float fightLength)
{
    if (!decision.advanceAnimations)
        return false;
    // A fight animation of 10 s gives a bound of 0.5 s.
    const float bound =
        static_cast<float>(static_cast<double>(fightLength) * FrameDecision::resetWindow);
    return fightPosition <= bound;
}
