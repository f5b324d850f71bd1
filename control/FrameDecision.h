#pragma once

// What the frame listener does at the start of a frame, decided from plain
// values so the rules can be checked without a window or a scene:
//
//   window closed     Stop: end the render loop; nothing else happens
//   window not shown  Idle: no input, simulation or animation (minimised or
//                     fully covered; the listener sleeps instead)
//   otherwise         Run: muscles, skins and, unless paused, the animations
//                     advance by simulationTime
//
// simulationTime is the engine's real frame time, capped at maxFrameSeconds,
// times simulationTimeScale. The cap keeps a long frame (the first one after
// the window comes back from idling, a stall of the machine) from jumping the
// animations and piling time into the muscles' step accumulators, which would
// then step at the frame rate until drained. Below 1 / maxFrameSeconds frames
// per second the viewer runs in slow motion rather than in jumps.
struct FrameDecision
{
    enum Action
    {
        Stop,
        Idle,
        Run
    };

    // Simulation seconds per real second; applies to muscles, skins and both
    // animations.
    static constexpr double simulationTimeScale = 1.2;
    // Longest real frame time one frame simulates, in seconds.
    static constexpr float maxFrameSeconds = 0.1f;
    // Share of the fight animation at the start of each cycle in which every
    // frame asks the muscles to come to rest.
    static constexpr double resetWindow = 0.05;

    Action action;
    // Seconds to advance muscles, skins and animations by; 0 unless Run.
    float simulationTime;
    // Run and not paused (Space).
    bool advanceAnimations;
};

// frameSeconds: the engine's time since the last frame. A negative or NaN time
// counts as 0.
FrameDecision decideFrame(bool windowClosed, bool windowShown, float frameSeconds, bool animating);

// Whether this frame asks the muscles to come to rest: only when the
// animations advanced, and only while the fight animation's time position
// (after this frame's advance, wrapped into its cycle) is at most 5 % of its
// length, that end included. The bound is rounded to single precision, the
// precision the engine keeps the position in, so a position of exactly 5 %
// counts as inside.
bool requestsMuscleReset(const FrameDecision& decision, float fightPosition, float fightLength);
