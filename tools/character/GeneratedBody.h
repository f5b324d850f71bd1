#pragma once

// A body for a skeleton that comes without one (motion capture): a closed,
// smooth tube around every bone long enough to see, wide enough to hold the
// muscles on it with room to spare, overlapping its neighbours at the
// joints. It has no bone weights of its own; the binding weighs them by
// shape.

#include "tools/character/CharacterModel.h"
#include "tools/character/HumanoidRecognition.h"

#include <OgreVector.h>

#include <vector>

class GeneratedBody
{
public:
    static constexpr float clearance = 1.5f; // outside the muscles, world units

    // `musclePoints`: the muscles' resting surfaces, world. A recognised
    // humanoid gets a head, neck, hands and feet of human width whatever its
    // bone lengths.
    static ModelSkin create(const CharacterModel& model, const HumanoidSkeleton& body,
                            const std::vector<std::vector<Ogre::Vector3>>& musclePoints);
};
