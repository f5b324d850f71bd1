#include "overlay/StatisticsOverlay.h"

#include <OgreOverlayElement.h>
#include <OgreOverlayManager.h>
#include <OgreStringConverter.h>

namespace
{
// At most six significant digits, no trailing zeros: 60 -> "60", 75.5 -> "75.5".
Ogre::String number(float value)
{
    return Ogre::StringConverter::toString(value, 6);
}

void setCaption(const char* elementName, const Ogre::String& caption)
{
    Ogre::OverlayManager::getSingleton().getOverlayElement(elementName)->setCaption(caption);
}
} // namespace

void updateStatisticsOverlay(const Ogre::RenderTarget::FrameStats& stats,
                             const Ogre::String& debugText)
{
    // Ogre 1.12 counts frame times in whole milliseconds; they are shown in the
    // same number format as the frame rates.
    const float bestFrameTime = static_cast<float>(stats.bestFrameTime);
    const float worstFrameTime = static_cast<float>(stats.worstFrameTime);
    setCaption("Core/AverageFps", "Average FPS: " + number(stats.avgFPS));
    setCaption("Core/CurrFps", "Current FPS: " + number(stats.lastFPS));
    setCaption("Core/BestFps",
               "Best FPS: " + number(stats.bestFPS) + " " + number(bestFrameTime) + " ms");
    setCaption("Core/WorstFps",
               "Worst FPS: " + number(stats.worstFPS) + " " + number(worstFrameTime) + " ms");
    setCaption("Core/NumTris",
               "Triangle Count: " + Ogre::StringConverter::toString(stats.triangleCount));
    setCaption("Core/DebugText", debugText);
}
