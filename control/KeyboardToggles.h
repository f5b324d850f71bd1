#pragma once

#include "input/InputListeners.h"

namespace Ogre
{
class Entity;
class Overlay;
} // namespace Ogre

// The display and simulation switches, one key press each:
//
//   Tab    settings and statistics overlays     F2  locator spheres, centre lines
//   Enter  muscle dynamics (main keyboard)      F3  orientation locators
//   Space  the two animations                   F4  muscle meshes
//   F1     skeleton proxy look                  F5  skins
//                                               F6  staff
//
// Only the key code counts: modifiers are not looked at, releases do nothing,
// and events are left unconsumed. The frame listener's own switches (overlay,
// animations, staff) are kept here; the others belong to the registries.
class KeyboardToggles : public KeyListener
{
public:
    // debugOverlay may be null (the statistics overlay is then not switched).
    KeyboardToggles(Ogre::Overlay* debugOverlay, Ogre::Entity* staffEntity);

    void keyPressed(KeyEvent* event) override;
    void keyReleased(KeyEvent*) override {}

    void showDebugOverlay(bool show);
    bool isAnimating() const { return animating; }

private:
    Ogre::Overlay* debugOverlay;
    Ogre::Entity* staffEntity;
    bool animating;
    bool statsVisible;
    bool staffVisible;
};
