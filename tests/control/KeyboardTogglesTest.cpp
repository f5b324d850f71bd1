#include "control/KeyboardToggles.h"

#include "overlay/SettingsOverlay.h"
#include "input/EventDispatcher.h"
#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"
#include "tests/support/HeadlessOverlays.h"

#include <OISKeyboard.h>
#include <Ogre.h>
#include <OgreOverlay.h>
#include <OgreOverlayManager.h>
#include <gtest/gtest.h>

namespace
{
// Everything the toggle keys switch, as the user would see it.
struct Display
{
    bool settingsShown;
    bool statisticsShown;
    bool animating;
    bool staffShown;
    bool proxyHidden;
    bool orientationLocatorsShowNext;
    bool muscleMeshesShowNext;
    bool skinsShowNext;

    bool operator==(const Display& o) const
    {
        return settingsShown == o.settingsShown && statisticsShown == o.statisticsShown &&
               animating == o.animating && staffShown == o.staffShown &&
               proxyHidden == o.proxyHidden &&
               orientationLocatorsShowNext == o.orientationLocatorsShowNext &&
               muscleMeshesShowNext == o.muscleMeshesShowNext && skinsShowNext == o.skinsShowNext;
    }
};

std::ostream& operator<<(std::ostream& out, const Display& d)
{
    return out << "settings " << d.settingsShown << " statistics " << d.statisticsShown
               << " animating " << d.animating << " staff " << d.staffShown << " proxyHidden "
               << d.proxyHidden << " orientationNext " << d.orientationLocatorsShowNext
               << " meshesNext " << d.muscleMeshesShowNext << " skinsNext " << d.skinsShowNext;
}

class KeyboardTogglesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        headless::loadOverlayMedia();
        Ogre::SceneManager* sceneManager = headless::sceneManager();
        headless::clearScene();
        if (!Ogre::MaterialManager::getSingleton().resourceExists("skeletonProxyMaterial"))
            Ogre::MaterialManager::getSingleton().create("skeletonProxyMaterial", "General");
        // As the scene assembly leaves things.
        MuscleManager::getSingleton().initialise(sceneManager);
        SkinManager::getSingleton().initialise(sceneManager);
        SettingsOverlay::getSingleton().initialise();
        MuscleManager::getSingleton().toggleOrientationLocators();
        MuscleManager::getSingleton().toggleLocators();

        // An empty mesh is enough for a staff that is only shown and hidden.
        Ogre::MeshPtr mesh =
            Ogre::MeshManager::getSingleton().getByName("toggleStaff.mesh", "General");
        if (!mesh)
        {
            mesh = Ogre::MeshManager::getSingleton().createManual("toggleStaff.mesh", "General");
            mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, -1, 1, 1, 1));
            mesh->load();
        }
        staff = sceneManager->createEntity("staffEntity", mesh);
        debugOverlay = Ogre::OverlayManager::getSingleton().getByName("Core/DebugOverlay");
        debugOverlay->show();
        toggles = std::make_unique<KeyboardToggles>(debugOverlay, staff);
        dispatcher.addKeyListener(toggles.get());
    }

    Display display() const
    {
        Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
        return {overlays.getByName("Quorvex/SettingsOverlay")->isVisible(),
                debugOverlay->isVisible(),
                toggles->isAnimating(),
                staff->getVisible(),
                SkinManager::getSingleton().isSkeletonProxyHidden(),
                MuscleManager::getSingleton().getOrientationLocatorsVisibleNext(),
                MuscleManager::getSingleton().getMuscleMeshesVisibleNext(),
                SkinManager::getSingleton().getSkinsVisibleNext()};
    }

    Ogre::Entity* staff = nullptr;
    Ogre::Overlay* debugOverlay = nullptr;
    std::unique_ptr<KeyboardToggles> toggles;
    EventDispatcher dispatcher;
};
} // namespace

TEST_F(KeyboardTogglesTest, EachKeyPressFlipsItsOwnSwitch)
{
    const Display start = display();
    // Start-up: everything shown and running, the proxy in its hidden look;
    // F3 would show the orientation locators, F4's first press leaves the
    // meshes visible, F5 would hide the skins.
    EXPECT_EQ(start, (Display{true, true, true, true, true, true, true, false}));

    const struct
    {
        OIS::KeyCode key;
        Display afterPress;
    } cases[] = {
        {OIS::KC_TAB, {false, false, true, true, true, true, true, false}},
        {OIS::KC_SPACE, {true, true, false, true, true, true, true, false}},
        {OIS::KC_F1, {true, true, true, true, false, true, true, false}},
        {OIS::KC_F3, {true, true, true, true, true, false, true, false}},
        {OIS::KC_F4, {true, true, true, true, true, true, false, false}},
        {OIS::KC_F5, {true, true, true, true, true, true, true, true}},
        {OIS::KC_F6, {true, true, true, false, true, true, true, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        dispatcher.dispatchKeyPressed(c.key, 0);
        EXPECT_EQ(display(), c.afterPress);
        // Releases do nothing; a second press brings the start back.
        dispatcher.dispatchKeyReleased(c.key, 0);
        EXPECT_EQ(display(), c.afterPress);
        dispatcher.dispatchKeyPressed(c.key, 0);
        EXPECT_EQ(display(), start);
    }
}

TEST_F(KeyboardTogglesTest, OtherKeysChangeNothingAndNoEventIsConsumed)
{
    const Display start = display();
    for (int key : {OIS::KC_NUMPADENTER, OIS::KC_1, OIS::KC_Q, OIS::KC_F7, OIS::KC_ESCAPE,
                    OIS::KC_UP, OIS::KC_LSHIFT})
    {
        EXPECT_FALSE(dispatcher.dispatchKeyPressed(key, 0)) << key;
        EXPECT_EQ(display(), start) << key;
    }
    EXPECT_FALSE(dispatcher.dispatchKeyPressed(OIS::KC_F6, 0));
}
