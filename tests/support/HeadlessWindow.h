#pragma once

// A render window of a given size that draws nothing, for code that sizes
// viewports or keys state by its window on the headless engine. The engine
// does not know it: it is never updated or rendered.

#include <OgreRenderWindow.h>

namespace headless
{
class Window : public Ogre::RenderWindow
{
public:
    Window(unsigned int width, unsigned int height)
    {
        mName = "headlessWindow";
        mWidth = width;
        mHeight = height;
    }

    void create(const Ogre::String&, unsigned int, unsigned int, bool,
                const Ogre::NameValuePairList*) override
    {
    }
    void destroy() override {}
    void resize(unsigned int width, unsigned int height) override
    {
        mWidth = width;
        mHeight = height;
    }
    void reposition(int, int) override {}
    bool isClosed() const override { return false; }
    void copyContentsToMemory(const Ogre::Box&, const Ogre::PixelBox&, FrameBuffer) override {}
    bool requiresTextureFlipping() const override { return false; }
};
} // namespace headless
