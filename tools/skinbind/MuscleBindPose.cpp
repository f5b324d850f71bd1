/*
 * Works out where a muscle's surface points lie for one pose of its two bones. The attachment
 * offsets go through the bone transforms, the line between them yields a frame, a curve control
 * point and a cross-section scale, and one sweep over these inputs fills the returned points.
 */
#include "tools/skinbind/MuscleBindPose.h"

#include "muscle/CrossSectionScale.h"
#include "muscle/MuscleFrame.h"
#include "muscle/MuscleSweep.h"

#include <OgreMath.h>
#include <OgreMatrix3.h>

#include <cmath>

Ogre::Quaternion MuscleBindPose::locatorRotation(const Ogre::Vector3& orientationAngles)
{
    Ogre::Matrix3 rotation;
    rotation.FromEulerAnglesXYZ(Ogre::Radian(orientationAngles.x * Ogre::Math::fDeg2Rad),
                                Ogre::Radian(orientationAngles.y * Ogre::Math::fDeg2Rad),
                                Ogre::Radian(orientationAngles.z * Ogre::Math::fDeg2Rad));
    Ogre::Quaternion orientation;
    orientation.FromRotationMatrix(rotation);
    return orientation;
}

std::vector<Ogre::Vector3> MuscleBindPose::surfacePoints(const MuscleDescription& muscle,
                                                         const Ogre::Affine3& originBone,
                                                         const Ogre::Affine3& insertionBone,
                                                         const Ogre::Quaternion& locatorOrientation)
{
    const Ogre::Vector3 origin = originBone * muscle.originOffset;
    const Ogre::Vector3 insertion = insertionBone * muscle.insertionOffset;
    const Ogre::Vector3 span = insertion - origin;
    const Ogre::Vector3 up = locatorOrientation.yAxis();
    Ogre::Matrix3 frame = Ogre::Matrix3::IDENTITY;
    MuscleFrame::build(span, up, frame);
    // The sweep's control point is the middle of the span, moved by the rest offset turned into
    // the muscle's frame. Attachments at (0, 0, 0) and (0, 4, 0) with a zero offset give (0, 2,
    // 0).
    const Ogre::Vector3 restPosition = (origin + span * 0.5f) + frame * muscle.restOffset;
    float scale = CrossSectionScale::compute(muscle.restLength, span.length(),
                                             muscle.stretchDivisor, muscle.bulgeFactor, 1.0f);
    // A NaN or infinite result becomes 1, so the sweep is never handed a non-finite scale.
    if (!std::isfinite(scale))
        scale = 1.0f;

    const std::size_t pointCount = std::size_t(muscle.sectionCount) * muscle.pointsPerSection;
    std::vector<Ogre::Vector3> positions(pointCount, origin);
    std::vector<Ogre::Matrix4> transforms(pointCount);
    std::vector<Ogre::Vector3> curve(muscle.sectionCount);
    // The sweep gets bare pointers into the buffers above and into the muscle's section points, so
    // none of them may be resized before run() returns.
    MuscleSweep sweep;
    sweep.origin = origin;
    sweep.control = restPosition;
    sweep.insertion = insertion;
    sweep.up = up;
    sweep.fallbackFrame = frame;
    sweep.scale = scale;
    sweep.sectionCount = muscle.sectionCount;
    sweep.pointsPerSection = muscle.pointsPerSection;
    sweep.sectionPoints = muscle.sectionPoints.data();
    sweep.vertexPositions = positions.data();
    sweep.vertexTransforms = transforms.data();
    sweep.curvePoints = curve.data();
    sweep.run();
    return positions;
}
