/*
 * Limits the frame rate by sleeping until a deadline, nextFrame, that waitForFrame and idle both
 * move; a zero period means no limit.
 */
#include "control/FramePacer.h"

#include <cstdlib>
#include <thread>

FramePacer::FramePacer(double framesPerSecond)
    : framesPerSecond(framesPerSecond > 0 ? framesPerSecond : 0), period(Clock::duration::zero()),
      nextFrame(Clock::now())
{
    // The member is read through this because the parameter of the same name still holds the raw
    // argument, which may be negative.
    if (this->framesPerSecond > 0)
        period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / this->framesPerSecond));
}

double FramePacer::framesPerSecondFor(bool vsync, unsigned int vsyncInterval,
                                      const std::string& displayFrequency)
{
    if (!vsync)
        return 0;
    // strtod stops at " Hz" and reads "N/A" or "" as 0.
    double refreshRate = std::strtod(displayFrequency.c_str(), nullptr);
    // Written as a negation so that NaN also falls back.
    if (!(refreshRate > 0))
        refreshRate = fallbackRefreshRate;
    // Intervals 0 and 1 both keep the full rate; 60 Hz at interval 2 gives 30.
    return refreshRate / (vsyncInterval > 1 ? vsyncInterval : 1);
}

void FramePacer::waitForFrame()
{
    if (period == Clock::duration::zero())
        return;
    const Clock::time_point now = Clock::now();
    if (now < nextFrame)
    {
        std::this_thread::sleep_until(nextFrame);
        // Counting from the deadline, not from the moment of waking, keeps late wake-ups from
        // adding up.
        nextFrame += period;
    }
    else
    {
        nextFrame = now + period;
    }
}

void FramePacer::idle()
{
    std::this_thread::sleep_for(idlePause);
    // The first visible frame after idling then starts without a further wait.
    nextFrame = Clock::now();
}
