#include "control/FramePacer.h"

#include <gtest/gtest.h>

// The cap comes from the engine's configuration: no vertical sync, no cap;
// otherwise the display's refresh rate (60 Hz when the render system does not
// know it, as in a window) divided by the sync interval.
TEST(FramePacer, CapFollowsVerticalSyncFrequencyAndInterval)
{
    const struct
    {
        bool vsync;
        unsigned int interval;
        const char* displayFrequency;
        double framesPerSecond;
    } cases[] = {
        {false, 1, "60 Hz", 0},   {true, 1, "N/A", 60},         {true, 1, "", 60},
        {true, 1, "75 Hz", 75},   {true, 1, "59.95 Hz", 59.95}, {true, 2, "60 Hz", 30},
        {true, 0, "144 Hz", 144}, {true, 2, "N/A", 30},         {true, 1, "-5 Hz", 60},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FramePacer::framesPerSecondFor(c.vsync, c.interval, c.displayFrequency),
                         c.framesPerSecond)
            << c.vsync << " " << c.interval << " '" << c.displayFrequency << "'";
}
