#pragma once

#include <OgreMatrix3.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

// The right-handed frame a muscle, and each of its cross sections, is built
// in: x along an axis (the origin-insertion line, or the tangent of the centre
// curve), z = x × up, y = z × x, all normalised. up is the y axis of the
// muscle's orientation locator.
//
// The frame does not exist when the axis has no length or runs along up.
// build() then reports failure and leaves the caller's frame as it was, so the
// caller keeps the last good one and never turns NaN into geometry.
class MuscleFrame
{
public:
    // Below this sine of the angle between axis and up, z is rounding noise.
    static constexpr float minimumSine = 1.0e-6f;

    // On success `frame` holds the columns x, y, z (Matrix3::FromAxes), so
    // frame * v = v.x * x + v.y * y + v.z * z.
    static bool build(const Ogre::Vector3& axis, const Ogre::Vector3& up, Ogre::Matrix3& frame);

    // The rotation of an orientation locator on its bone from the data file's
    // Euler angles X, Y, Z in degrees (Matrix3::FromEulerAnglesXYZ).
    static Ogre::Quaternion orientationFromAngles(const Ogre::Vector3& degrees);
};
