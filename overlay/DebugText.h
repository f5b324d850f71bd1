#pragma once

#include <OgreString.h>

namespace Ogre
{
class RenderTarget;
}

// The one-line debug text of a render target. Ogre 1.12 dropped the render
// target's own; the statistics overlay shows it and the screenshot key
// writes it.
class DebugText
{
public:
    static void set(const Ogre::RenderTarget* target, const Ogre::String& text);
    // Empty for a target whose text was never set.
    static const Ogre::String& get(const Ogre::RenderTarget* target);
};
