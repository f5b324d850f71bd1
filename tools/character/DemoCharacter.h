#pragma once

// The demo character as the shared pipeline takes any character: the rig in
// its bind pose and the authored fight sampled into poses (a CharacterModel
// in the world), together with what the demo authors by hand rather than
// have generated: the staff held in both hands, proxy solids fitted inside
// the human body, and the muscle catalogue as designed.

#include "tools/character/CharacterMedia.h"
#include "tools/character/CharacterModel.h"
#include "tools/character/FightChoreography.h"
#include "tools/character/MuscleCatalogue.h"

#include <OgreAxisAlignedBox.h>

#include <vector>

class DemoCharacter
{
public:
    // Bones numbered as BoneId, the fight sampled at CharacterSkeleton's key
    // times (the last sample repeats the first, so the loop is seamless).
    // No skins: the caller adds the body.
    static CharacterModel model(const FightChoreography& fight);

    // The staff's pose at every sample of `model`'s motion: its axis through
    // both grips, so both hands stay on it even where an arm could not quite
    // reach its planned grip.
    static std::vector<BonePose> staffMotion(const CharacterModel& model,
                                             const FightChoreography& fight);

    // Solids sized to lie inside the human body at the bind pose.
    static std::vector<ProxySolid> proxySolids();

    static AuthoredMedia authoredMedia(const CharacterModel& model, const FightChoreography& fight);

    // Every place the bones of `model` (joints and the tips of BoneLayout)
    // reach during its motion.
    static Ogre::AxisAlignedBox boneReach(const CharacterModel& model);

    // The catalogue's designs moved from the stage into the world; bone
    // numbers are the model's.
    static std::vector<MuscleDesign> muscles(const std::vector<MuscleDesign>& designs);
};
