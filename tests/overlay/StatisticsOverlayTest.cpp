/*
 * Feeds hand-made frame statistics to the overlay update and reads the resulting captions back
 * from the overlay elements. The media has to be loaded first, because the elements are looked up
 * by name. A second update in the same test checks that new figures and an empty message replace
 * the earlier text.
 */
#include "overlay/StatisticsOverlay.h"

#include "tests/support/HeadlessOverlays.h"

#include <OgreOverlayElement.h>
#include <OgreOverlayManager.h>
#include <gtest/gtest.h>

namespace
{
Ogre::String caption(const char* element)
{
    return Ogre::OverlayManager::getSingleton().getOverlayElement(element)->getCaption();
}

Ogre::RenderTarget::FrameStats stats(float last, float average, float best, float worst,
                                     unsigned long bestTime, unsigned long worstTime,
                                     size_t triangles)
{
    // Value-initialised, so a field not assigned below is zero instead of indeterminate.
    Ogre::RenderTarget::FrameStats s{};
    s.lastFPS = last;
    s.avgFPS = average;
    s.bestFPS = best;
    s.worstFPS = worst;
    s.bestFrameTime = bestTime;
    s.worstFrameTime = worstTime;
    s.triangleCount = triangles;
    return s;
}
} // namespace

TEST(StatisticsOverlay, CaptionsShowSixSignificantDigitsAndFrameTimesInMilliseconds)
{
    headless::loadOverlayMedia();
    updateStatisticsOverlay(stats(60, 59.1234567f, 75.5f, 0.125f, 13, 1250, 0),
                            "Screenshot saved: screenshot2.jpg");
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 60");
    EXPECT_EQ(caption("Core/AverageFps"), "Average FPS: 59.1235");
    EXPECT_EQ(caption("Core/BestFps"), "Best FPS: 75.5 13 ms");
    EXPECT_EQ(caption("Core/WorstFps"), "Worst FPS: 0.125 1250 ms");
    EXPECT_EQ(caption("Core/NumTris"), "Triangle Count: 0");
    EXPECT_EQ(caption("Core/DebugText"), "Screenshot saved: screenshot2.jpg");

    // 1234567 needs seven digits, so at six it turns to exponent form. The empty message must
    // clear the previous one.
    updateStatisticsOverlay(stats(1234567, 1, 1, 1, 1, 1, 3432), "");
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 1.23457e+06");
    EXPECT_EQ(caption("Core/NumTris"), "Triangle Count: 3432");
    EXPECT_EQ(caption("Core/DebugText"), "");
}
