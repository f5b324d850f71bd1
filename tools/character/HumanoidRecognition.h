#pragma once

// Finds the parts of a human body (the demo skeleton's bones: pelvis, spine,
// chest, neck, head, and per side clavicle, upper arm, forearm, hand, thigh,
// shin, foot) in any skeleton, from its shape first and its names second.
//
// Shape: a humanoid has one joint where two matching chains (the legs: same
// number of bones, lengths within a quarter) and a third chain meet; up that
// third chain, a joint where two more matching chains (the arms) branch off,
// usually beside a neck with the head. Along an arm or leg the upper and
// lower limb are the two neighbouring bones with the greatest combined
// length; what comes before is the clavicle, what follows the hand or foot.
// Names: which chain of a pair is left comes from side markers in the names
// (see BoneNameTokens); without them, from the feet pointing forward; without
// those, the file is taken to face +z. Up runs from the feet to the head.
// A manual map (part name -> bone name) overrides what was found.

#include "tools/character/CharacterModel.h"
#include "tools/character/CharacterRig.h"

#include <OgreVector.h>

#include <array>
#include <map>
#include <string>
#include <vector>

struct HumanoidSkeleton
{
    bool recognised = false;
    std::string reason;               // why not, when not recognised
    std::array<int, BoneCount> bones; // model bone of every part, -1 where missing
    // The body's directions in model space; for a skeleton that is not
    // humanoid the file's own: y up, facing +z.
    Ogre::Vector3 up = Ogre::Vector3::UNIT_Y;
    Ogre::Vector3 forward = Ogre::Vector3::UNIT_Z;
    std::string sidesFrom; // what told left from right
    std::vector<std::string> missingParts;

    HumanoidSkeleton() { bones.fill(-1); }
    Ogre::Vector3 left() const { return up.crossProduct(forward); }
};

class HumanoidRecognition
{
public:
    // `manual`: part name (as CharacterRig names the bones) -> bone name; the
    // caller has checked that both exist.
    static HumanoidSkeleton recognise(const CharacterModel& model,
                                      const std::map<std::string, std::string>& manual = {});
};
