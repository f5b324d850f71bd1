/*
 * Checks the text and visibility of five settings overlays by asking the overlay manager for them,
 * not the class that drives them. The fixture loads the overlay media before it initialises the
 * singleton. Tests that change a multiplier write it straight into a manager singleton, call the
 * matching update method and read the caption back. Those singletons outlive a test, so the
 * fixture saves the multipliers beforehand and restores them afterwards.
 */
#include "overlay/SettingsOverlay.h"

#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"
#include "tests/support/HeadlessOverlays.h"

#include <OgreOverlay.h>
#include <OgreOverlayElement.h>
#include <OgreOverlayManager.h>
#include <gtest/gtest.h>

namespace
{
const char* const overlayNames[] = {"Quorvex/SettingsOverlay", "Quorvex/SizeOverlay",
                                    "Quorvex/StiffnessOverlay", "Quorvex/DampingOverlay",
                                    "Quorvex/MuscleWeightOverlay"};

Ogre::String caption(const char* element)
{
    return Ogre::OverlayManager::getSingleton().getOverlayElement(element)->getCaption();
}

// Gives 0 to 5. The overlays must be loaded already, as SetUp does, because each lookup is used
// directly.
int visibleOverlays()
{
    int visible = 0;
    for (const char* name : overlayNames)
        visible += Ogre::OverlayManager::getSingleton().getByName(name)->isVisible() ? 1 : 0;
    return visible;
}

class SettingsOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        headless::loadOverlayMedia();
        // Copied by value: the accessors return references into the singletons, which the tests
        // overwrite.
        saved = {sizeMultiplier(), muscleWeightMultiplier()};
        SettingsOverlay::getSingleton().initialise();
    }
    void TearDown() override
    {
        sizeMultiplier() = saved.size;
        muscleWeightMultiplier() = saved.muscleWeight;
    }

    static GlobalMultiplier& sizeMultiplier()
    {
        return MuscleManager::getSingleton().sizeMultiplier;
    }
    static GlobalMultiplier& muscleWeightMultiplier()
    {
        return SkinManager::getSingleton().muscleWeightMultiplier;
    }

    struct
    {
        GlobalMultiplier size;
        GlobalMultiplier muscleWeight;
    } saved;
};
} // namespace

TEST_F(SettingsOverlayTest, StartsWithAllFiveOverlaysShownAndEveryLineAtOne)
{
    EXPECT_EQ(visibleOverlays(), 5);
    EXPECT_EQ(caption("Quorvex/sizeText"), "Global Size Multiplier: 1");
    EXPECT_EQ(caption("Quorvex/stiffnessText"), "Global Stiffness Multiplier: 1");
    EXPECT_EQ(caption("Quorvex/dampingText"), "Global Damping Multiplier: 1");
    EXPECT_EQ(caption("Quorvex/muscleWeightText"), "Global Muscle Weight Multiplier: 1");
}

TEST_F(SettingsOverlayTest, TabHidesAllFiveAndShowsThemAgainWithValuesChangedMeanwhile)
{
    SettingsOverlay::getSingleton().toggleOverlays();
    EXPECT_EQ(visibleOverlays(), 0);
    // Changed while hidden: the caption has to be rewritten then, so that it is current when the
    // overlays return.
    sizeMultiplier().value = 1.1f;
    SettingsOverlay::getSingleton().updateSizeText();
    SettingsOverlay::getSingleton().toggleOverlays();
    EXPECT_EQ(visibleOverlays(), 5);
    EXPECT_EQ(caption("Quorvex/sizeText"), "Global Size Multiplier: 1.1");
}

TEST_F(SettingsOverlayTest, LinesShowAtMostTwoSignificantDigits)
{
    // Two significant digits with trailing zeros dropped: 12.3 loses its fraction, 3.96 rounds to
    // 4.0 and shows as 4, and 20 stays in plain notation.
    const struct
    {
        float value;
        const char* shown;
    } cases[] = {{1.0f, "1"},   {0.1f, "0.1"}, {10.0f, "10"}, {12.3f, "12"},
                 {20.0f, "20"}, {0.0f, "0"},   {3.96f, "4"}};
    for (const auto& c : cases)
    {
        muscleWeightMultiplier().value = c.value;
        SettingsOverlay::getSingleton().updateMuscleWeightText();
        EXPECT_EQ(caption("Quorvex/muscleWeightText"),
                  std::string("Global Muscle Weight Multiplier: ") + c.shown);
    }
}
