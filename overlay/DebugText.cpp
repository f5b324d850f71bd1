/*
 * Keeps one string per render target in a map keyed by the target's address; looking up an unknown
 * target adds no entry and returns a shared empty string.
 */
#include "overlay/DebugText.h"

#include <map>

namespace
{
std::map<const Ogre::RenderTarget*, Ogre::String>& texts()
{
    static std::map<const Ogre::RenderTarget*, Ogre::String> byTarget;
    return byTarget;
}
} // namespace

void DebugText::set(const Ogre::RenderTarget* target, const Ogre::String& text)
{
    texts()[target] = text;
}

const Ogre::String& DebugText::get(const Ogre::RenderTarget* target)
{
    static const Ogre::String empty;
    const auto found = texts().find(target);
    return found == texts().end() ? empty : found->second;
}
