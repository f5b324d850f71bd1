/*
 * Builds an orthonormal frame from an axis and an up vector by two cross products, and turns three
 * angles in degrees into a quaternion by way of a matrix.
 */
#include "muscle/MuscleFrame.h"

#include <OgreMath.h>

#include <cmath>

namespace
{
bool isFinite(const Ogre::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

bool MuscleFrame::build(const Ogre::Vector3& axis, const Ogre::Vector3& up, Ogre::Matrix3& frame)
{
    Ogre::Vector3 x = axis;
    const float axisLength = x.normalise();
    // Written as a negated comparison so that a NaN length fails too.
    if (!(axisLength > 0) || !isFinite(x))
        return false;

    Ogre::Vector3 z = x.crossProduct(up);
    const float sine = z.normalise();
    // With x of unit length, the cross product's length is |up| times the sine, so scaling the
    // limit by |up| leaves only the angle to decide.
    if (!(sine > minimumSine * up.length()) || !isFinite(z))
        return false;

    Ogre::Vector3 y = z.crossProduct(x);
    y.normalise();
    if (!isFinite(y))
        return false;

    frame.FromAxes(x, y, z);
    return true;
}

Ogre::Quaternion MuscleFrame::orientationFromAngles(const Ogre::Vector3& degrees)
{
    Ogre::Matrix3 rotation;
    rotation.FromEulerAnglesXYZ(Ogre::Radian(degrees.x * Ogre::Math::fDeg2Rad),
                                Ogre::Radian(degrees.y * Ogre::Math::fDeg2Rad),
                                Ogre::Radian(degrees.z * Ogre::Math::fDeg2Rad));
    Ogre::Quaternion orientation;
    orientation.FromRotationMatrix(rotation);
    return orientation;
}
