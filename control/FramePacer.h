#pragma once

#include <chrono>
#include <string>

// Paces the render loop, which otherwise runs as fast as the machine allows:
//
// - Visible, with vertical sync chosen in the engine's configuration dialog
//   ("VSync" in ogre.cfg), at most one frame per display refresh (the
//   configured display frequency divided by the sync interval; 60 Hz when the
//   render system cannot say). Where the driver honours vertical sync the swap
//   already waits and the pacer rarely sleeps; a software renderer (Mesa's
//   llvmpipe, a virtual display) ignores it, and then the pacer keeps the
//   promise.
// - Minimised or fully covered, one short sleep per frame instead of a
//   frame, so the process wakes a few times a second to pump window messages
//   and to notice a close.
class FramePacer
{
public:
    static constexpr double fallbackRefreshRate = 60;
    static constexpr std::chrono::milliseconds idlePause{50};

    // framesPerSecond 0 or less: no cap while visible.
    explicit FramePacer(double framesPerSecond);

    // The cap the engine's configuration asks for, in frames per second; 0
    // without vertical sync. displayFrequency is the render system's
    // "Display Frequency" option ("60 Hz", "59.95 Hz", or "N/A" in a window).
    static double framesPerSecondFor(bool vsync, unsigned int vsyncInterval,
                                     const std::string& displayFrequency);

    double getFramesPerSecond() const { return framesPerSecond; }

    // Before a visible frame: sleeps until one frame period has passed since
    // the previous one. After a late frame the schedule starts afresh rather
    // than hurrying to catch up.
    void waitForFrame();
    // Instead of a frame while the window is not shown.
    void idle();

private:
    using Clock = std::chrono::steady_clock;

    double framesPerSecond;
    Clock::duration period;
    Clock::time_point nextFrame;
};
