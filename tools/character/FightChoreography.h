#pragma once

// The demo character's staff fight: a six-second loop (guard, overhead
// strike, backhand swing, thrust, spin with a low sweep, back to guard)
// authored as a few key poses of the body, the feet and the staff. Arms and
// legs are solved from where the hands hold the staff and where the feet
// stand, so the hands stay on the staff and the feet on the ground.

#include "tools/character/CharacterRig.h"
#include "tools/character/KeyTrack.h"

#include <vector>

class FightChoreography
{
public:
    static constexpr float length = 6.0f;
    // Distance from the wrist to the staff's axis along the hand.
    static constexpr float gripReach = 7.0f;

    FightChoreography();

    StagePose poseAt(float time) const;

    // Where the hands hold the staff, as distances from the staff's centre
    // along its axis (the axis points from the right hand to the left hand).
    float leftGripAt(float time) const;
    float rightGripAt(float time) const;

    // Times at which a target lay out of reach while solving poseAt
    // (counted over all calls; meant for checking the choreography).
    int unreachedTargets() const { return unreached; }

private:
    struct Channels;
    Channels sample(float time) const;
    void solveArm(int clavicle, const Ogre::Vector3& grip, const Ogre::Vector3& staffAxis,
                  StagePose& pose) const;
    void solveLeg(int thigh, const Ogre::Vector3& ankle, const Ogre::Quaternion& foot,
                  StagePose& pose) const;
    Ogre::Vector3 footLift(float time, const KeyTrack& x, const KeyTrack& z) const;

    std::vector<KeyTrack> tracks;
    mutable int unreached = 0;
};
