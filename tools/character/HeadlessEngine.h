#pragma once

// The part of Ogre that builds and saves media, without a render system or a
// window: resource managers, plain-memory hardware buffers and a quiet log.

#include <memory>

namespace Ogre
{
class DefaultHardwareBufferManager;
class LogManager;
class Root;
} // namespace Ogre

class HeadlessEngine
{
public:
    HeadlessEngine();
    // Every mesh, skeleton and material handle must be released before this.
    ~HeadlessEngine();

    HeadlessEngine(const HeadlessEngine&) = delete;
    HeadlessEngine& operator=(const HeadlessEngine&) = delete;

private:
    // The destructor releases the root before the buffers it used and the
    // log last.
    std::unique_ptr<Ogre::LogManager> logManager;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> bufferManager;
    std::unique_ptr<Ogre::Root> root;
};
