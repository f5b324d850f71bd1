#pragma once

#include <chrono>
#include <cstdint>

// Measures, on request, what share of the frame the simulation takes: with
// the environment variable MUSCLESIM_FRAME_COST set to a frame count N, every
// N frames the engine log gets one line with the frames per second over those
// frames and the mean time per frame spent in the muscle and skin updates.
// Without it the log stays silent and each call is one test of a flag.
//
// Frame time is the wall time between successive frame starts, so it covers
// everything the engine does for a frame (rendering, buffer swaps, input).
class FrameCostLog
{
public:
    static constexpr const char* variable = "MUSCLESIM_FRAME_COST";

    // Reads the variable; an unset, empty or non-positive value disables it.
    FrameCostLog();
    explicit FrameCostLog(std::uint32_t framesPerLine);

    bool isEnabled() const { return framesPerLine > 0; }

    void frameStarted();
    void simulationStarted();
    void simulationEnded();
    // The animation step, which the simulation runs beside its own work: its
    // time is left out of the simulation's, so the figure stays what the
    // muscles and skins add to the frame.
    void animationStarted();
    void animationEnded();

private:
    using Clock = std::chrono::steady_clock;

    void writeLine(double frameSeconds, double simulationSeconds) const;

    std::uint32_t framesPerLine;
    std::uint32_t framesCounted = 0;
    bool started = false;
    Clock::time_point lineStart;
    Clock::time_point simulationStart;
    Clock::time_point animationStart;
    Clock::duration simulationTotal{};
};
