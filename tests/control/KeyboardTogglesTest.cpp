#include "control/KeyboardToggles.h"

#include "input/EventDispatcher.h"
#include "muscle/MuscleManager.h"
#include "overlay/SettingsOverlay.h"
#include "skin/SkinManager.h"
#include "tests/muscle/MuscleTestScene.h"
#include "tests/support/HeadlessOverlays.h"

#include <OISKeyboard.h>
#include <Ogre.h>
#include <OgreOverlay.h>
#include <OgreOverlayManager.h>
#include <gtest/gtest.h>

#include <tuple>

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
    bool dynamicsEnabled;
    bool locatorsShown;
    bool orientationLocatorsShown;
    bool muscleMeshShown;
    bool muscleMeshesShowNext;
    bool skinsShowNext;

    auto tied() const
    {
        return std::tie(settingsShown, statisticsShown, animating, staffShown, proxyHidden,
                        dynamicsEnabled, locatorsShown, orientationLocatorsShown, muscleMeshShown,
                        muscleMeshesShowNext, skinsShowNext);
    }
    bool operator==(const Display& o) const { return tied() == o.tied(); }
};

std::ostream& operator<<(std::ostream& out, const Display& d)
{
    return out << "settings " << d.settingsShown << " statistics " << d.statisticsShown
               << " animating " << d.animating << " staff " << d.staffShown << " proxyHidden "
               << d.proxyHidden << " dynamics " << d.dynamicsEnabled << " locators "
               << d.locatorsShown << " orientationLocators " << d.orientationLocatorsShown
               << " muscleMesh " << d.muscleMeshShown << " meshesNext " << d.muscleMeshesShowNext
               << " skinsNext " << d.skinsShowNext;
}

// The scene as the scene assembly leaves it, with one muscle, so that every
// toggle has something to switch. Built once: the registries keep their
// muscles for the life of the process, and every test leaves the switches
// as it found them.
class KeyboardTogglesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        headless::loadOverlayMedia();
        Ogre::SceneManager* sceneManager = headless::sceneManager();
        if (!Ogre::MaterialManager::getSingleton().resourceExists("skeletonProxyMaterial"))
            Ogre::MaterialManager::getSingleton().create("skeletonProxyMaterial", "General");
        MuscleManager& muscles = MuscleManager::getSingleton();
        muscles.initialise(sceneManager);
        SkinManager::getSingleton().initialise(sceneManager);
        SettingsOverlay::getSingleton().initialise();

        // An empty mesh is enough for a staff that is only shown and hidden.
        Ogre::MeshPtr mesh =
            Ogre::MeshManager::getSingleton().createManual("toggleStaff.mesh", "General");
        mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, -1, 1, 1, 1));
        mesh->load();
        staff = sceneManager->createEntity("staffEntity", mesh);
        Ogre::Entity* character = musclescene::createCharacter("toggleCharacter");
        muscle = &muscles.createMuscle(musclescene::describeMuscle("toggleMuscle", character));
        muscles.toggleLocators();
        debugOverlay = Ogre::OverlayManager::getSingleton().getByName("Core/DebugOverlay");
    }

    // Back to the start-up display (the muscle's locators are left as found:
    // every test presses F2 an even number of times).
    void SetUp() override
    {
        Ogre::SceneManager* sceneManager = headless::sceneManager();
        MuscleManager& muscles = MuscleManager::getSingleton();
        muscles.initialise(sceneManager);
        SkinManager::getSingleton().initialise(sceneManager);
        SettingsOverlay::getSingleton().initialise();
        muscles.toggleOrientationLocators();
        muscle->setDynamicsEnabled(true);
        muscle->setMeshVisible(true);
        staff->setVisible(true);
        debugOverlay->show();
        toggles = std::make_unique<KeyboardToggles>(debugOverlay, staff);
        dispatcher.addKeyListener(toggles.get());
    }

    Display display() const
    {
        Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
        const MuscleManager& muscles = MuscleManager::getSingleton();
        return {overlays.getByName("Quorvex/SettingsOverlay")->isVisible(),
                debugOverlay->isVisible(),
                toggles->isAnimating(),
                staff->getVisible(),
                SkinManager::getSingleton().isSkeletonProxyHidden(),
                muscle->isDynamicsEnabled(),
                headless::sceneManager()->getEntity("toggleMuscle_originEntity")->getVisible(),
                muscles.getOrientationLocatorEntities().at(0)->getVisible(),
                muscle->getMeshEntity()->getVisible(),
                muscles.getMuscleMeshesVisibleNext(),
                SkinManager::getSingleton().getSkinsVisibleNext()};
    }

    static Ogre::Entity* staff;
    static Ogre::Overlay* debugOverlay;
    static Muscle* muscle;
    std::unique_ptr<KeyboardToggles> toggles;
    EventDispatcher dispatcher;
};

Ogre::Entity* KeyboardTogglesTest::staff = nullptr;
Ogre::Overlay* KeyboardTogglesTest::debugOverlay = nullptr;
Muscle* KeyboardTogglesTest::muscle = nullptr;
} // namespace

TEST_F(KeyboardTogglesTest, EachKeyPressFlipsItsOwnSwitch)
{
    const Display start = display();
    // Start-up: everything shown and running, the proxy in its hidden look,
    // dynamics on, every locator hidden; F5 would hide the skins.
    EXPECT_EQ(start,
              (Display{true, true, true, true, true, true, false, false, true, true, false}));

    const struct
    {
        OIS::KeyCode key;
        Display afterPress;
    } cases[] = {
        {OIS::KC_TAB, {false, false, true, true, true, true, false, false, true, true, false}},
        {OIS::KC_RETURN, {true, true, true, true, true, false, false, false, true, true, false}},
        {OIS::KC_SPACE, {true, true, false, true, true, true, false, false, true, true, false}},
        {OIS::KC_F1, {true, true, true, true, false, true, false, false, true, true, false}},
        {OIS::KC_F2, {true, true, true, true, true, true, true, false, true, true, false}},
        {OIS::KC_F3, {true, true, true, true, true, true, false, true, true, true, false}},
        {OIS::KC_F5, {true, true, true, true, true, true, false, false, true, true, true}},
        {OIS::KC_F6, {true, true, true, false, true, true, false, false, true, true, false}},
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

    // F4 starts out of step: the meshes are visible while its flag says
    // "show", so the first press changes nothing visible, the second hides
    // them and the third shows them again.
    Display afterFirst = start;
    afterFirst.muscleMeshesShowNext = false;
    dispatcher.dispatchKeyPressed(OIS::KC_F4, 0);
    EXPECT_EQ(display(), afterFirst);
    dispatcher.dispatchKeyPressed(OIS::KC_F4, 0);
    EXPECT_FALSE(display().muscleMeshShown);
    dispatcher.dispatchKeyPressed(OIS::KC_F4, 0);
    EXPECT_EQ(display(), afterFirst);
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
    // Bound keys are not consumed either.
    EXPECT_FALSE(dispatcher.dispatchKeyPressed(OIS::KC_RETURN, 0));
    EXPECT_FALSE(dispatcher.dispatchKeyPressed(OIS::KC_F6, 0));
}
