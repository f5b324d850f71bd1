/*
 * Computes a muscle's bind-pose surface by running the shape kernel once on local buffers. The
 * attachment points are carried from bone space by the two transforms, and the kernel fills the
 * returned positions.
 */
#include "tools/character/MuscleBindPose.h"

#include "muscle/MuscleShape.h"

std::vector<Ogre::Vector3> MuscleBindPose::surfacePoints(const MuscleDescription& muscle,
                                                         const Ogre::Affine3& originBone,
                                                         const Ogre::Affine3& insertionBone,
                                                         const Ogre::Quaternion& locatorOrientation)
{
    const Ogre::Vector3 origin = originBone * muscle.originOffset;
    const std::size_t pointCount = std::size_t(muscle.sectionCount) * muscle.pointsPerSection;
    std::vector<Ogre::Vector3> positions(pointCount, origin);
    std::vector<Ogre::Matrix4> transforms(pointCount);
    std::vector<Ogre::Vector3> curve(muscle.sectionCount);

    // The size multiplier starts at 1.
    MuscleShape shape = MuscleShape::of(muscle);
    // The kernel works through raw pointers, so these vectors must keep their size and outlive the
    // sweep.
    shape.sweep.vertexPositions = positions.data();
    shape.sweep.vertexTransforms = transforms.data();
    shape.sweep.curvePoints = curve.data();
    // The shape must follow its end points before its rest position is used for the sweep.
    shape.follow(origin, insertionBone * muscle.insertionOffset, locatorOrientation.yAxis(), 1.0f);
    shape.sweepThrough(shape.restPosition);
    return positions;
}
