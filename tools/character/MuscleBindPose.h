#pragma once

#include "muscle/MuscleDescription.h"

#include <OgreMatrix4.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <vector>

// Where a muscle's surface points stand in the bind pose: the sweep of its
// first frame, with the control point on its rest position, computed from the
// bones alone by the muscle's own shape kernel (MuscleShape).
class MuscleBindPose
{
public:
    // `originBone`, `insertionBone`: the bones' full transforms in the bind
    // pose; `locatorOrientation`: the origin bone's orientation times the
    // rotation of its orientation locator. Returns sectionCount ×
    // pointsPerSection points, section-major.
    static std::vector<Ogre::Vector3> surfacePoints(const MuscleDescription& muscle,
                                                    const Ogre::Affine3& originBone,
                                                    const Ogre::Affine3& insertionBone,
                                                    const Ogre::Quaternion& locatorOrientation);
};
