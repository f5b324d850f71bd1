#pragma once

// How well the fight fits the body: the figures a person checks before
// trusting the animation on a new skin. The skin is moved by its bones alone
// (linear blend skinning with the binding tool's bone weights); the muscles'
// pull on the skin is small next to that and left out.

#include "tools/character/CharacterSkeleton.h"

#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

struct FightFitFigures
{
    // Longest stretch of a skin edge over the loop: its length over its bind
    // length (1 = unchanged), and the time it happens.
    float worstEdgeStretch = 1.0f;
    float worstStretchTime = 0.0f;
    // The bones that move the two ends of that edge most.
    std::string worstStretchBones[2];
    // Shortest gap between the staff's surface and the skin, hands and
    // fingers left out (they hold it); negative where the staff is inside.
    float staffClearance = 0.0f;
    float staffClearanceTime = 0.0f;
    // The bone that moves the skin closest to the staff most.
    std::string staffClosestBone;
    // Farthest either hand's grip strays from the staff's axis, or beyond
    // its ends, over the loop, key frames and the frames the viewer
    // interpolates half way between them.
    float gripGap = 0.0f;
    // Largest bend (degrees; 0 is straight) of either elbow and either knee.
    float elbowBend = 0.0f;
    float kneeBend = 0.0f;
    // Lowest and highest ankle over the loop, against its bind height.
    float lowestAnkle = 0.0f;
    float highestAnkle = 0.0f;
    float bindAnkle = 0.0f;
};

// The skin moved by its bones alone, with the binding tool's bone weights
// from the bind pose.
class SkinByBones
{
public:
    // `skin`: world positions of the logical vertices at the bind pose;
    // `triangles` over them.
    SkinByBones(const std::vector<Ogre::Vector3>& skin,
                const std::vector<std::uint32_t>& triangles);

    // The skin where `character` stands now (after its poseAt()).
    void pose(const SkeletonSampler& character, std::vector<Ogre::Vector3>& posed) const;

    // The bone that moves vertex `v` most.
    int strongestBone(std::size_t v) const { return strongest[v]; }

private:
    std::vector<Ogre::Vector3> bind;
    std::vector<float> weights; // bind.size() rows of boneColumn.size()
    std::vector<int> boneColumn;
    std::vector<int> strongest;
};

class FightFit
{
public:
    // `skin`: world positions of the skin's logical vertices at the bind
    // pose; `triangles`: its triangles over them (copies replaced by their
    // logical vertex). `character`, `staff`: samplers of the two animations.
    static FightFitFigures measure(const std::vector<Ogre::Vector3>& skin,
                                   const std::vector<std::uint32_t>& triangles,
                                   SkeletonSampler& character, SkeletonSampler& staff,
                                   float staffHalfLength, float staffRadius);
};
