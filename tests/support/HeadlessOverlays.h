#pragma once

// The program's overlay scripts (statistics and settings overlays) on the
// headless engine, so tests can read back the captions the program sets.
//
// Call before anything initialises the resource group "General" (for example
// headless::loadDemoMedia): scripts are parsed when the group is initialised.

#include "tests/support/HeadlessOgre.h"

#include <Ogre.h>
#include <OgreOverlaySystem.h>
#include <gtest/gtest.h>

#ifndef TEST_SOURCE_DIR
#define TEST_SOURCE_DIR "."
#endif

namespace headless
{
inline void loadOverlayMedia()
{
    static Ogre::OverlaySystem* overlaySystem = nullptr;
    if (overlaySystem)
        return;
    // The engine first: gtest tears environments down in reverse order, so the
    // overlay system goes before the root, as it must.
    sceneManager();
    overlaySystem = new Ogre::OverlaySystem();
    struct Release : ::testing::Environment
    {
        void TearDown() override
        {
            delete overlaySystem;
            overlaySystem = nullptr;
        }
    };
    ::testing::AddGlobalTestEnvironment(new Release());

    // The overlay font's DejaVuSans.ttf, as resources.cfg finds it.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation("/usr/share/cegui-0.8.7/fonts",
                                                                   "FileSystem", "General", false);
    addMediaFolder(std::string(TEST_SOURCE_DIR) + "/media/static");
}
} // namespace headless
