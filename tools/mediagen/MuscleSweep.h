#pragma once

// The viewer's muscle geometry, computed the same way (and in the same
// single-precision steps) as the viewer does each frame, so the generated
// meshes start out in exactly the shape of the viewer's first frame at rest.

#include <OgreMatrix3.h>
#include <OgreVector.h>

#include <vector>

namespace muscleSweep
{
// Columns: the muscle's direction, its "up" made perpendicular, and the
// sideways axis.
Ogre::Matrix3 muscleFrame(const Ogre::Vector3& origin, const Ogre::Vector3& insertion,
                          const Ogre::Vector3& up);

// Where the control point rests: the origin-insertion midpoint moved by
// restOffset given in the muscle frame.
Ogre::Vector3 restPosition(const Ogre::Vector3& origin, const Ogre::Vector3& insertion,
                           const Ogre::Vector3& up, const Ogre::Vector3& restOffset);

// Cross-section scale: thicker when shorter than the rest length, thinner
// when longer, at constant volume.
float scaleFactor(float restLength, float length, float bulgeFactor, float stretchDivisor);

struct Section
{
    Ogre::Vector3 centre; // on the curve
    Ogre::Matrix3 axes;   // columns: tangent, across (from up), sideways
};

// Frames of sectionCount sections along the quadratic curve from origin
// through control to insertion.
std::vector<Section> sections(const Ogre::Vector3& origin, const Ogre::Vector3& control,
                              const Ogre::Vector3& insertion, const Ogre::Vector3& up,
                              unsigned sectionCount);

// World positions of the outline points (section-major) scaled by scale.
std::vector<Ogre::Vector3> sweep(const std::vector<Section>& frames, float scale,
                                 const std::vector<Ogre::Vector3>& sectionPoints,
                                 unsigned pointsPerSection);
} // namespace muscleSweep
