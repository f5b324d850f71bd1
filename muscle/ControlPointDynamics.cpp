#include "muscle/ControlPointDynamics.h"

#include <cmath>

namespace
{
bool isFinite(const Ogre::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void placeAtRest(ControlPoint& point, const Ogre::Vector3& restPosition)
{
    point.position = restPosition;
    point.previousPosition = restPosition;
}
} // namespace

float ControlPointDynamics::stepLength(std::int32_t stepRate, std::uint32_t stepFactor)
{
    const std::uint32_t stepsPerSecond = static_cast<std::uint32_t>(stepRate) * stepFactor;
    return static_cast<float>(1.0 / static_cast<double>(stepsPerSecond));
}

ControlPointUpdate ControlPointDynamics::advance(ControlPoint& point,
                                                 const ControlPointParameters& parameters,
                                                 const Ogre::Vector3& restPosition, float dt,
                                                 float stiffnessMultiplier, float dampingMultiplier)
{
    if (point.initialisePending)
    {
        placeAtRest(point, restPosition);
        point.initialisePending = false;
    }

    if (!point.dynamicsEnabled)
    {
        placeAtRest(point, restPosition);
        return ControlPointUpdate::Followed;
    }
    if (point.timeAccumulator < parameters.stepLength)
    {
        point.timeAccumulator += dt;
        return ControlPointUpdate::Accumulated;
    }
    if (point.resetRequested)
    {
        // The accumulator keeps its time: the next update steps from rest.
        placeAtRest(point, restPosition);
        point.resetRequested = false;
        return ControlPointUpdate::Reset;
    }

    const float h = parameters.stepLength;
    const float d = dampingMultiplier * parameters.damping;
    const Ogre::Vector3 x = point.position;
    // 1 / mass is formed in double and rounded once; a single-precision
    // division rounds differently and would shift every muscle's motion.
    const float inverseMass = static_cast<float>(1.0 / static_cast<double>(parameters.mass));
    const Ogre::Vector3 acceleration =
        (restPosition - x) * parameters.stiffness * stiffnessMultiplier * inverseMass;
    const Ogre::Vector3 next =
        ((2.0f - d) * x - (1.0f - d) * point.previousPosition) + (acceleration * h) * h;

    point.timeAccumulator -= h;
    if (!isFinite(next))
    {
        // A spring too stiff for the step (or a damping far above 1) grows
        // without bound; start again from rest rather than draw infinity.
        placeAtRest(point, restPosition);
        return ControlPointUpdate::Recovered;
    }
    point.previousPosition = x;
    point.position = next;
    return ControlPointUpdate::Stepped;
}
