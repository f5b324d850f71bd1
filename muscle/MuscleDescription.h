#pragma once

#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ogre
{
class Entity;
}

// One record of the muscle data file plus the character it hangs on, handed
// by the reader to MuscleManager::createMuscle; the muscle takes the outline
// points over.
//
// Lengths and offsets are in world units except the two bone offsets, which
// are in their bone's space; angles are in degrees.
struct MuscleDescription
{
    // The skinned character whose skeleton carries the muscle; not owned.
    Ogre::Entity* character = nullptr;
    // Integration steps per second before stepFactor (the file's header).
    std::int32_t stepRate = 25;
    std::string name;
    std::string originBone;
    std::string insertionBone;
    // Euler angles X, Y, Z of the orientation locator on the origin bone; only
    // the first muscle on a bone sets them.
    Ogre::Vector3 orientationAngles = Ogre::Vector3::ZERO;
    Ogre::Vector3 originOffset = Ogre::Vector3::ZERO;
    Ogre::Vector3 insertionOffset = Ogre::Vector3::ZERO;
    // Rest position of the control point relative to the origin-insertion
    // midpoint, in the muscle frame.
    Ogre::Vector3 restOffset = Ogre::Vector3::ZERO;
    float bulgeFactor = 0;
    float stretchDivisor = 1;
    std::uint32_t sectionCount = 0;
    std::uint32_t pointsPerSection = 0;
    float restLength = 1;
    // sectionCount × pointsPerSection outline points in section coordinates
    // (x along the curve tangent), section 0 first.
    std::vector<Ogre::Vector3> sectionPoints;
    float stiffness = 0; // already multiplied by 1.6 by the reader
    float damping = 0;   // already multiplied by 0.8 by the reader
    float mass = 1;
    std::uint32_t stepFactor = 1;

    // Where the record came from ("vorlanMuscleData.txt, line 3, muscle record
    // 1 of 2 ('biceps')"), so that a later complaint about it can point the
    // user at the file; empty for a muscle made in code.
    std::string origin;
};
