#pragma once

namespace Ogre
{
class Overlay;
class OverlayElement;
} // namespace Ogre

// The on-screen lines showing the four global multipliers: size, stiffness
// and damping of the muscle registry, muscle weight of the skin registry.
// The overlays and their text elements come from the overlay scripts:
// "Quorvex/SettingsOverlay" (the panel) and one overlay per line
// ("Quorvex/SizeOverlay", ...) holding the text element ("Quorvex/sizeText",
// ...). One instance per process, created on first use; it owns none of the
// engine objects it shows.
class SettingsOverlay
{
public:
    static SettingsOverlay& getSingleton();

    // Looks up the overlays and text elements, shows them and gives each line
    // its initial caption. A missing overlay or element is reported in the
    // engine log and left alone from then on.
    void initialise();
    // Shows or hides all five overlays together.
    void toggleOverlays();

    // Each rewrites one line from the current multiplier value.
    void updateSizeText();
    void updateStiffnessText();
    void updateDampingText();
    void updateMuscleWeightText();

private:
    SettingsOverlay();
    SettingsOverlay(const SettingsOverlay&) = delete;
    SettingsOverlay& operator=(const SettingsOverlay&) = delete;

    Ogre::Overlay* settingsOverlay;
    Ogre::Overlay* sizeOverlay;
    Ogre::Overlay* stiffnessOverlay;
    Ogre::Overlay* dampingOverlay;
    Ogre::Overlay* muscleWeightOverlay;
    Ogre::OverlayElement* sizeText;
    Ogre::OverlayElement* stiffnessText;
    Ogre::OverlayElement* dampingText;
    Ogre::OverlayElement* muscleWeightText;
    bool visible;
};
