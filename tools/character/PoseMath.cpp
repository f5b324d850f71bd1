/*
 * Builds rotations, directions and two-segment limb poses from angles and points. solveLimb and
 * alignFrames both use perpendicularPart to turn a rough pole or side direction into one square to
 * an axis, and they bring that axis to unit length first because the projection needs it. The
 * functions share no state, so they can be called in any order.
 */
#include "tools/character/PoseMath.h"

#include <OgreMatrix3.h>

#include <algorithm>
#include <cmath>

namespace poseMath
{
using Ogre::Degree;
using Ogre::Quaternion;
using Ogre::Radian;
using Ogre::Vector3;

Quaternion yawPitchRoll(float yawDegrees, float pitchDegrees, float rollDegrees)
{
    // A quaternion product acts on a vector from right to left: seen from the fixed axes, roll
    // comes first and yaw last.
    return Quaternion(Radian(Degree(yawDegrees)), Vector3::UNIT_Y) *
           Quaternion(Radian(Degree(pitchDegrees)), Vector3::UNIT_X) *
           Quaternion(Radian(Degree(rollDegrees)), Vector3::UNIT_Z);
}

Vector3 directionFromAngles(float azimuthDegrees, float elevationDegrees)
{
    const float azimuth = Degree(azimuthDegrees).valueRadians();
    const float elevation = Degree(elevationDegrees).valueRadians();
    return Vector3(std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                   std::cos(azimuth) * std::cos(elevation));
}

Vector3 perpendicularPart(const Vector3& v, const Vector3& axis)
{
    return (v - axis * axis.dotProduct(v)).normalisedCopy();
}

Quaternion alignFrames(const Vector3& fromAxis, const Vector3& fromSide, const Vector3& toAxis,
                       const Vector3& toSide)
{
    const Vector3 a0 = fromAxis.normalisedCopy();
    const Vector3 b0 = perpendicularPart(fromSide, a0);
    const Vector3 a1 = toAxis.normalisedCopy();
    const Vector3 b1 = perpendicularPart(toSide, a1);
    Ogre::Matrix3 from;
    from.FromAxes(a0, b0, a0.crossProduct(b0));
    Ogre::Matrix3 to;
    to.FromAxes(a1, b1, a1.crossProduct(b1));
    // The transpose is the inverse here because the axes are orthonormal: it takes the first frame
    // back to x, y, z, and the second matrix carries those onto the target frame.
    Quaternion q(to * from.Transpose());
    q.normalise();
    return q;
}

LimbSolution solveLimb(const Vector3& root, const Vector3& target, float upperLength,
                       float lowerLength, const Vector3& pole)
{
    const Vector3 toTarget = target - root;
    const float fullLength = toTarget.length();
    const float longest = (upperLength + lowerLength) * 0.999f;
    // Folding stops at about 135 degrees, short of where real elbows and
    // knees stop.
    const float shortest = 0.4f * (upperLength + lowerLength);
    const float distance = std::clamp(fullLength, shortest, longest);
    const Vector3 along = toTarget / fullLength;
    // Law of cosines at the root: lengths 10 and 10 over a distance of 16 give cosine 0.8 and sine
    // 0.6, so the middle lies 8 along the line and 6 towards the pole.
    const float cosine =
        (upperLength * upperLength + distance * distance - lowerLength * lowerLength) /
        (2.0f * upperLength * distance);
    const float sine = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
    LimbSolution solution;
    solution.middle = root + along * (upperLength * cosine) +
                      perpendicularPart(pole, along) * (upperLength * sine);
    solution.end = root + along * distance;
    // clamp returns a length within range unchanged, so the exact comparison holds.
    solution.reached = distance == fullLength;
    return solution;
}

float angleBetween(const Vector3& a, const Vector3& b)
{
    const float c = a.normalisedCopy().dotProduct(b.normalisedCopy());
    // Rounding can carry the product just past 1, where acos has no value.
    return Degree(Radian(std::acos(std::clamp(c, -1.0f, 1.0f)))).valueDegrees();
}
} // namespace poseMath
