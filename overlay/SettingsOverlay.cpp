/*
 * Looks up the settings panel and one overlay with a text element per multiplier, then rewrites
 * those captions on request. initialise() fills the pointers that the other methods work on;
 * before it runs, or after a failed lookup, they are null and the helpers skip them. A missing
 * script entry therefore costs its own line and leaves the others working. The update methods pull
 * the current value from the muscle or skin registry, so they have to be called after a multiplier
 * changes.
 */
#include "overlay/SettingsOverlay.h"

#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"

#include <OgreLogManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayElement.h>
#include <OgreOverlayManager.h>
#include <OgreStringConverter.h>

namespace
{
Ogre::Overlay* findOverlay(const char* name)
{
    Ogre::Overlay* overlay = Ogre::OverlayManager::getSingleton().getByName(name);
    if (!overlay)
        Ogre::LogManager::getSingleton().logError(
            Ogre::String("Settings overlay: no overlay named '") + name +
            "' in the overlay scripts; it is not shown");
    return overlay;
}

Ogre::OverlayElement* findTextElement(const char* name)
{
    Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
    // Asked first because getOverlayElement() throws for an unknown name, whereas getByName() for
    // overlays returns null.
    if (!overlays.hasOverlayElement(name))
    {
        Ogre::LogManager::getSingleton().logError(
            Ogre::String("Settings overlay: no overlay element named '") + name +
            "' in the overlay scripts; its multiplier is not shown");
        return nullptr;
    }
    return overlays.getOverlayElement(name);
}

void show(Ogre::Overlay* overlay, bool visible)
{
    if (!overlay)
        return;
    if (visible)
        overlay->show();
    else
        overlay->hide();
}

// Two significant digits at most: 1 -> "1", 1.1 -> "1.1", 12.3 -> "12".
void showValue(Ogre::OverlayElement* text, const char* prefix, float value)
{
    if (text)
        text->setCaption(prefix + Ogre::StringConverter::toString(value, 2, 1));
}

// Shared by initialise() and the update methods, so a line keeps the same label when its value is
// rewritten.
const char* const sizePrefix = "Global Size Multiplier: ";
const char* const stiffnessPrefix = "Global Stiffness Multiplier: ";
const char* const dampingPrefix = "Global Damping Multiplier: ";
const char* const muscleWeightPrefix = "Global Muscle Weight Multiplier: ";
} // namespace

SettingsOverlay& SettingsOverlay::getSingleton()
{
    static SettingsOverlay instance;
    return instance;
}

SettingsOverlay::SettingsOverlay()
    : settingsOverlay(nullptr), sizeOverlay(nullptr), stiffnessOverlay(nullptr),
      dampingOverlay(nullptr), muscleWeightOverlay(nullptr), sizeText(nullptr),
      stiffnessText(nullptr), dampingText(nullptr), muscleWeightText(nullptr), visible(false)
{
}

void SettingsOverlay::initialise()
{
    // Matches the show() calls below, so the first toggle afterwards hides the overlays, whatever
    // earlier toggles did to the flag.
    visible = true;
    settingsOverlay = findOverlay("Quorvex/SettingsOverlay");
    show(settingsOverlay, true);

    struct Line
    {
        // References to the singleton's own pointers: assigning through them in the loop fills the
        // members, even though the table is const.
        Ogre::Overlay*& overlay;
        const char* overlayName;
        Ogre::OverlayElement*& text;
        const char* textName;
        const char* prefix;
    };
    const Line lines[] = {
        {sizeOverlay, "Quorvex/SizeOverlay", sizeText, "Quorvex/sizeText", sizePrefix},
        {stiffnessOverlay, "Quorvex/StiffnessOverlay", stiffnessText, "Quorvex/stiffnessText",
         stiffnessPrefix},
        {dampingOverlay, "Quorvex/DampingOverlay", dampingText, "Quorvex/dampingText",
         dampingPrefix},
        {muscleWeightOverlay, "Quorvex/MuscleWeightOverlay", muscleWeightText,
         "Quorvex/muscleWeightText", muscleWeightPrefix},
    };
    for (const Line& line : lines)
    {
        // The overlay and its text are looked up independently; one can be missing while the other
        // still works.
        line.overlay = findOverlay(line.overlayName);
        show(line.overlay, true);
        line.text = findTextElement(line.textName);
        // The starting value is written as a literal, in the form showValue() gives 1; the
        // registries are not read here.
        if (line.text)
            line.text->setCaption(Ogre::String(line.prefix) + "1");
    }
}

void SettingsOverlay::toggleOverlays()
{
    // The flag, not the overlays' own state, decides, so all five end up alike even if one was
    // shown or hidden elsewhere.
    visible = !visible;
    for (Ogre::Overlay* overlay :
         {settingsOverlay, sizeOverlay, stiffnessOverlay, dampingOverlay, muscleWeightOverlay})
        show(overlay, visible);
}

void SettingsOverlay::updateSizeText()
{
    showValue(sizeText, sizePrefix, MuscleManager::getSingleton().sizeMultiplier.value);
}

void SettingsOverlay::updateStiffnessText()
{
    showValue(stiffnessText, stiffnessPrefix,
              MuscleManager::getSingleton().stiffnessMultiplier.value);
}

void SettingsOverlay::updateDampingText()
{
    showValue(dampingText, dampingPrefix, MuscleManager::getSingleton().dampingMultiplier.value);
}

void SettingsOverlay::updateMuscleWeightText()
{
    showValue(muscleWeightText, muscleWeightPrefix,
              SkinManager::getSingleton().muscleWeightMultiplier.value);
}
