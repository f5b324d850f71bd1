/*
 * Copies a description's rest values into a shape, then for each new pose derives the frame, rest
 * position and cross-section scale that the sweep uses. follow() does this in one call; a caller
 * of takeEnds() and finishFollow() must bring fallbackFrame up to date between them.
 */
#include "muscle/MuscleShape.h"

#include "muscle/CrossSectionScale.h"
#include "muscle/MuscleDescription.h"
#include "muscle/MuscleFrame.h"

#include <cmath>

MuscleShape MuscleShape::of(const MuscleDescription& description)
{
    MuscleShape shape;
    shape.restOffset = description.restOffset;
    shape.restLength = description.restLength;
    shape.stretchDivisor = description.stretchDivisor;
    shape.bulgeFactor = description.bulgeFactor;
    shape.sweep.sectionCount = description.sectionCount;
    shape.sweep.pointsPerSection = description.pointsPerSection;
    // Points into the description's vector, which must outlive the shape and not reallocate.
    shape.sweep.sectionPoints = description.sectionPoints.data();
    return shape;
}

void MuscleShape::follow(const Ogre::Vector3& origin, const Ogre::Vector3& insertion,
                         const Ogre::Vector3& up, float sizeMultiplier)
{
    takeEnds(origin, insertion, up);
    // The result can be ignored: on failure the previous frame stays.
    MuscleFrame::build(span(), up, sweep.fallbackFrame);
    finishFollow(sizeMultiplier);
}

void MuscleShape::takeEnds(const Ogre::Vector3& origin, const Ogre::Vector3& insertion,
                           const Ogre::Vector3& up)
{
    sweep.origin = origin;
    sweep.insertion = insertion;
    sweep.up = up;
}

void MuscleShape::finishFollow(float sizeMultiplier)
{
    const Ogre::Vector3 span = this->span();
    // Ends (0,0,0) and (4,0,0), up (0,1,0) and restOffset (0,1,0) give (2,1,0).
    restPosition = (sweep.origin + span * 0.5f) + sweep.fallbackFrame * restOffset;
    const float lengthScale = CrossSectionScale::compute(restLength, span.length(), stretchDivisor,
                                                         bulgeFactor, sizeMultiplier);
    // A scale that is not finite leaves the last one in place.
    if (std::isfinite(lengthScale))
        sweep.scale = lengthScale;
}

std::uint32_t MuscleShape::sweepThrough(const Ogre::Vector3& control)
{
    sweep.control = control;
    return sweep.run();
}
