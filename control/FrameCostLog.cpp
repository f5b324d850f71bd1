/*
 * Measures how much of each frame the simulation takes and logs the mean over a run of frames.
 * frameStarted opens and closes the run, while the start and end calls of the simulation and the
 * animation feed one shared total. Those four calls do nothing until the first frameStarted has
 * set started, and each end call relies on its start call having stored a time before it.
 */
#include "control/FrameCostLog.h"

#include <OgreLogManager.h>

#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace
{
std::uint32_t framesPerLineFromEnvironment()
{
    const char* value = std::getenv(FrameCostLog::variable);
    if (!value || !*value)
        return 0;
    // Text without a leading number gives 0, which leaves the log off; "120 frames" reads as 120.
    const long frames = std::strtol(value, nullptr, 10);
    return frames > 0 ? static_cast<std::uint32_t>(frames) : 0;
}
} // namespace

FrameCostLog::FrameCostLog() : FrameCostLog(framesPerLineFromEnvironment()) {}

FrameCostLog::FrameCostLog(std::uint32_t framesPerLine) : framesPerLine(framesPerLine) {}

void FrameCostLog::frameStarted()
{
    if (!isEnabled())
        return;
    const Clock::time_point now = Clock::now();
    // The first frame start opens the first line; its own frame is counted
    // from there.
    if (!started)
    {
        started = true;
        lineStart = now;
        return;
    }
    // With framesPerLine 3 the first start opens the line and the fourth writes it, so the
    // measured time spans three whole frames.
    if (++framesCounted < framesPerLine)
        return;
    writeLine(std::chrono::duration<double>(now - lineStart).count(),
              std::chrono::duration<double>(simulationTotal).count());
    framesCounted = 0;
    simulationTotal = Clock::duration::zero();
    // Reusing now, taken before the line was written, charges the cost of writing to the next line
    // instead of losing it.
    lineStart = now;
}

void FrameCostLog::simulationStarted()
{
    if (isEnabled() && started)
        simulationStart = Clock::now();
}

void FrameCostLog::simulationEnded()
{
    if (isEnabled() && started)
        simulationTotal += Clock::now() - simulationStart;
}

void FrameCostLog::animationStarted()
{
    if (isEnabled() && started)
        animationStart = Clock::now();
}

void FrameCostLog::animationEnded()
{
    // The animation runs inside the simulation's span, so this subtraction comes before
    // simulationEnded adds that span. The total may dip below zero meanwhile: 3 ms of animation
    // within 10 ms gives -3 ms, then 7 ms.
    if (isEnabled() && started)
        simulationTotal -= Clock::now() - animationStart;
}

void FrameCostLog::writeLine(double frameSeconds, double simulationSeconds) const
{
    const double frames = framesPerLine;
    std::ostringstream line;
    // 120 frames in 2 s with 0.6 s of simulation print as 60.0 frames per second, 16.667 ms per
    // frame, simulation 5.000 ms and 30.00 %.
    line << std::fixed << "Frame cost over " << framesPerLine << " frames: " << std::setprecision(1)
         << frames / frameSeconds << " frames per second (" << std::setprecision(3)
         << frameSeconds * 1e3 / frames << " ms per frame), simulation " << std::setprecision(3)
         << simulationSeconds * 1e3 / frames << " ms per frame (" << std::setprecision(2)
         << 100.0 * simulationSeconds / frameSeconds << " % of the frame)";
    Ogre::LogManager::getSingleton().logMessage(line.str());
}
