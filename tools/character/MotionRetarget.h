#pragma once

// Plays one skeleton's motion on another: every bone of the character that
// matches a bone of the motion turns as that bone turns, measured from where
// each points in its own bind pose (so a T-posed capture drives an A-posed
// character: in the capture's bind pose the character's limbs point where
// the capture's do). Bones without a match keep their bind pose relative to
// their parent; the root also follows the motion's root through space. Both
// skeletons must stand in the world at the same scale (CharacterPlacement).

#include "tools/character/CharacterModel.h"

#include <map>
#include <string>
#include <vector>

class MotionRetarget
{
public:
    // `matches`: character bone -> motion bone. Replaces the character's
    // motion with the retargeted one.
    static void apply(const CharacterModel& motion, const std::map<int, int>& matches,
                      CharacterModel& character);
};
