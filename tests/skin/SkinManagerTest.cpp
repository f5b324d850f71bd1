/*
 * Drives the process's one SkinManager through its two toggles, skin visibility and the look of
 * the skeleton proxy material, and checks that neither disturbs the other. The tests share that
 * registry and the engine, so their order matters: the first creates the proxy material and two
 * skins, the second removes the material and initialises the registry again. The look is read from
 * the material's first pass, not from anything drawn.
 */
#include "skin/SkinManager.h"

#include "skin/Skin.h"
#include "tests/skin/SkinTestRig.h"

#include <gtest/gtest.h>

namespace
{
const char* const proxyMaterialName = "skeletonProxyMaterial";

// Call only while the material exists: the lookup result is used directly.
Ogre::Pass* proxyPass()
{
    return Ogre::MaterialManager::getSingleton()
        .getByName(proxyMaterialName, "General")
        ->getTechnique(0)
        ->getPass(0);
}

// Hidden means blended away: the source counts zero and the destination one, so a drawn point
// leaves the colour behind it as it was, and without depth writes it covers nothing drawn later.
void expectHiddenLook(bool hidden)
{
    Ogre::Pass* pass = proxyPass();
    EXPECT_EQ(pass->getPolygonMode(), hidden ? Ogre::PM_POINTS : Ogre::PM_SOLID);
    EXPECT_EQ(pass->getSourceBlendFactor(), hidden ? Ogre::SBF_ZERO : Ogre::SBF_ONE);
    EXPECT_EQ(pass->getDestBlendFactor(), hidden ? Ogre::SBF_ONE : Ogre::SBF_ZERO);
    EXPECT_EQ(pass->getDepthWriteEnabled(), !hidden);
}

// The registry is one per process: this test creates its skins and the
// material, and leaves the registry initialised for nothing else.
TEST(SkinManager, TogglesStartFromTheirFlagsAndSwitchSkinsAndProxyIndependently)
{
    headless::sceneManager(); // the engine, before its material manager is used
    Ogre::MaterialManager::getSingleton().create(proxyMaterialName, "General");
    Ogre::Entity* character = skinrig::buildCharacter("registryRig");
    skinrig::buildSkinMesh("registrySkinA");
    skinrig::buildSkinMesh("registrySkinB");

    SkinManager& registry = SkinManager::getSingleton();
    registry.initialise(headless::sceneManager());
    EXPECT_FALSE(registry.getSkinsVisibleNext());
    EXPECT_TRUE(registry.isSkeletonProxyHidden());
    expectHiddenLook(true);

    registry.createSkin(skinrig::describeSkin("registrySkinA", character));
    registry.createSkin(skinrig::describeSkin("registrySkinB", character));
    // The checks below loop over this count, so with no skins they would pass without testing
    // anything.
    ASSERT_EQ(registry.getSkinCount(), 2u);
    auto skinsVisible = [&](bool visible)
    {
        for (std::size_t s = 0; s < registry.getSkinCount(); ++s)
            EXPECT_EQ(registry.getSkin(s)->getSkinEntity()->isVisible(), visible) << "skin " << s;
    };
    skinsVisible(true);

    // Skins start visible while the next toggle applies "hidden".
    for (bool visible : {false, true, false})
    {
        registry.toggleSkins();
        skinsVisible(visible);
        EXPECT_EQ(registry.getSkinsVisibleNext(), !visible);
        expectHiddenLook(true);
    }
    // The proxy starts hidden, so its first toggle shows it. The skins stay hidden throughout, as
    // the three toggles above ended on false.
    for (bool hidden : {false, true})
    {
        registry.toggleSkeletonProxy();
        expectHiddenLook(hidden);
        EXPECT_EQ(registry.isSkeletonProxyHidden(), hidden);
        skinsVisible(false);
    }

    // Both skins bind in the first update and follow their bones in the next.
    registry.updateSkins(0.016f);
    registry.updateSkins(0.016f);
    for (std::size_t s = 0; s < registry.getSkinCount(); ++s)
        EXPECT_FALSE(registry.getSkin(s)->isBindPending());
}

TEST(SkinManager, AMissingProxyMaterialIsReportedOnceAndItsToggleDoesNothing)
{
    Ogre::MaterialManager::getSingleton().remove(proxyMaterialName, "General");
    SkinManager& registry = SkinManager::getSingleton();
    // Listens before initialise, so the single match expected below covers that call and both
    // toggles together.
    skinrig::CapturedLog log;
    registry.initialise(headless::sceneManager());
    registry.toggleSkeletonProxy();
    registry.toggleSkeletonProxy();
    EXPECT_EQ(log.containing("skeletonProxyMaterial").size(), 1u);
    EXPECT_TRUE(registry.isSkeletonProxyHidden());
}
} // namespace
