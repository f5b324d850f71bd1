#pragma once

// How far the muscles reach out of the skin while the character moves: the
// skin moved by its bones (SkinByBones), every muscle swept by its own shape
// kernel on the posed bones. Three readings per muscle tell the causes apart:
// the surface as the viewer sweeps it with the control point on its rest
// position, the same surface without the bulge (cross-section scale 1), and
// the centre line alone (a line that leaves the skin cuts a corner). With
// the spring, the control point follows the motion by the muscle's own
// dynamics at its fixed step, as a viewer that keeps up with the step rate
// moves it.

#include "muscle/MuscleDescription.h"
#include "tools/character/CharacterSkeleton.h"

#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

struct MuscleReachFigures
{
    std::string name;
    // Farthest any point lies outside the skin (0 when always inside), in
    // world units, and the time of the loop it happens.
    float surface = 0.0f;
    float surfaceTime = 0.0f;
    float withoutBulge = 0.0f;
    float centreLine = 0.0f;
    float sprung = 0.0f; // only measured with the spring
    float sprungTime = 0.0f;
    // Largest cross-section scale over the loop (1 at rest length).
    float largestScale = 1.0f;
};

class MuscleReach
{
public:
    // `skin`, `triangles`: the body's logical vertices at the bind pose and
    // its triangles over them. `muscles`: the data file's records (stiffness
    // and damping as the file holds them). Samples the loop every
    // `interval` seconds.
    static std::vector<MuscleReachFigures> measure(const std::vector<Ogre::Vector3>& skin,
                                                   const std::vector<std::uint32_t>& triangles,
                                                   const std::vector<MuscleDescription>& muscles,
                                                   SkeletonSampler& character, float interval,
                                                   bool withSpring);
};
