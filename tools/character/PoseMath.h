#pragma once

// Small rotation and limb helpers for posing the demo character.

#include <OgreQuaternion.h>
#include <OgreVector.h>

namespace poseMath
{
// Turn about y, then bend about x, then lean about z (degrees, applied in that
// order in the rotated frame): yaw turns +z towards +x, pitch tips +y
// towards +z, roll tips +y towards -x.
Ogre::Quaternion yawPitchRoll(float yawDegrees, float pitchDegrees, float rollDegrees);

// Unit vector at an azimuth from +z towards +x and an elevation above the
// horizontal plane (degrees; elevations beyond 90 tip over the top).
Ogre::Vector3 directionFromAngles(float azimuthDegrees, float elevationDegrees);

// The rotation that carries the frame (fromAxis, fromSide) onto
// (toAxis, toSide); the side vectors need not be perpendicular to their axes.
Ogre::Quaternion alignFrames(const Ogre::Vector3& fromAxis, const Ogre::Vector3& fromSide,
                             const Ogre::Vector3& toAxis, const Ogre::Vector3& toSide);

// Part of v perpendicular to the unit vector axis, normalised.
Ogre::Vector3 perpendicularPart(const Ogre::Vector3& v, const Ogre::Vector3& axis);

struct LimbSolution
{
    Ogre::Vector3 middle; // elbow or knee
    Ogre::Vector3 end;    // wrist or ankle: the target, or as near as the limb gets
    bool reached;
};

// Two-segment limb from root towards target, bent towards pole. A target out
// of reach, or so close that the limb would fold too far, is moved along the
// root-target line.
LimbSolution solveLimb(const Ogre::Vector3& root, const Ogre::Vector3& target, float upperLength,
                       float lowerLength, const Ogre::Vector3& pole);

// Angle in degrees between two directions.
float angleBetween(const Ogre::Vector3& a, const Ogre::Vector3& b);
} // namespace poseMath
