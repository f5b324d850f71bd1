#pragma once

#include <OgreVector.h>

#include <cstdint>

// The simulated middle control point of a muscle: a damped spring pulls it
// towards its rest position, integrated with position Verlet at a fixed step.
// Frame times are collected in an accumulator; an update takes at most one
// step, and only updates that take no step add their frame time.
struct ControlPoint
{
    // The dynamic point and where it was one step earlier (world units).
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Vector3 previousPosition = Ogre::Vector3::ZERO;
    float timeAccumulator = 0; // seconds
    bool initialisePending = true;
    bool resetRequested = false;
    bool dynamicsEnabled = true;
};

struct ControlPointParameters
{
    float stiffness; // already scaled by the data file reader
    float damping;   // 0 undamped, 1 carries no velocity from one step to the next
    float mass;
    float stepLength; // seconds; infinite when the muscle never steps
};

// What one update did with the point.
enum class ControlPointUpdate
{
    Followed,    // dynamics disabled: the point sits on the rest position
    Accumulated, // no step due: the frame time was added, the point stayed
    Reset,       // a reset request was served: snapped to rest, no velocity
    Stepped,     // one integration step
    Recovered    // the step left the finite numbers: snapped to rest instead
};

class ControlPointDynamics
{
public:
    // 1 / (stepRate × stepFactor) seconds. The product is formed in unsigned
    // 32-bit arithmetic and divided in double; a zero product gives an
    // infinite step, which never becomes due.
    static float stepLength(std::int32_t stepRate, std::uint32_t stepFactor);

    // One update of the point towards `restPosition` after `dt` seconds. The
    // first update after construction first places the point (and its
    // previous position) on the rest position.
    static ControlPointUpdate advance(ControlPoint& point, const ControlPointParameters& parameters,
                                      const Ogre::Vector3& restPosition, float dt,
                                      float stiffnessMultiplier, float dampingMultiplier);
};
