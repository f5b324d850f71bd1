#pragma once

// A window-less Ogre for unit tests: scene manager, meshes, skeletons,
// animations and (plain memory) vertex buffers work; nothing is rendered.
//
// The engine is created once per test process on first use and torn down at
// exit. Ogre's singletons make several roots in one process impractical, so
// tests that build scene objects give them unique names or call clearScene().

#include <string>

namespace Ogre
{
class SceneManager;
}

namespace headless
{
// The engine's scene manager, creating the engine on first call.
Ogre::SceneManager* sceneManager();

// Destroys every scene object and node of the scene manager (not resources).
void clearScene();

// Registers <build>/run/media/generated (the demo media written by the build)
// in the resource group "General" and initialises it. Safe to call repeatedly.
void loadDemoMedia();

// Registers an extra folder in "General" (for media a test writes itself).
void addMediaFolder(const std::string& folder);

// Moves the engine to the next frame number. Entities apply a changed
// animation state at most once per frame number, and without a renderer the
// number never advances on its own.
void nextFrame();

// While one lives, new vertex buffers without a shadow copy say they are not
// in system memory, as a render system's would (they still are, so tests can
// read them back): code that treats the two apart takes its render-system
// path.
struct RenderSystemBuffers
{
    RenderSystemBuffers();
    ~RenderSystemBuffers();
    RenderSystemBuffers(const RenderSystemBuffers&) = delete;
    RenderSystemBuffers& operator=(const RenderSystemBuffers&) = delete;
};

// Folder for files a test writes: made empty on the first call, unique to the
// process, removed when the process ends.
std::string scratchFolder();
} // namespace headless
