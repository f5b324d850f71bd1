#pragma once

#include <OgreRenderTarget.h>

// Writes the render window's frame statistics and its debug text into the
// text elements of the overlay "Core/DebugOverlay": "Core/AverageFps",
// "Core/CurrFps", "Core/BestFps", "Core/WorstFps", "Core/NumTris" and
// "Core/DebugText". The elements are looked up on every call; a missing one
// raises the overlay manager's exception.
void updateStatisticsOverlay(const Ogre::RenderTarget::FrameStats& stats,
                             const Ogre::String& debugText);
