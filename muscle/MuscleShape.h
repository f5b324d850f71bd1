#pragma once

#include "muscle/MuscleSweep.h"

#include <OgreMatrix3.h>
#include <OgreVector.h>

#include <cstdint>

struct MuscleDescription;

// A muscle's geometry for one pose of its ends, in the two steps every muscle
// update takes around the control point's dynamics. follow() builds the muscle
// frame from the origin-insertion line and up (MuscleFrame), the control
// point's rest position (the midpoint moved by restOffset in that frame) and
// the cross-section scale for the current length (CrossSectionScale).
// sweepThrough() then sweeps the outline along the curve through a control
// point, with the muscle frame as fallback and that scale.
//
// Degenerate ends give no frame or no finite scale; follow() then keeps the
// frame and scale it had, so one shape kept across frames never turns NaN
// into geometry (a new one starts from the identity frame and scale 1).
//
// The outline and the output arrays belong to the caller; nothing allocates.
struct MuscleShape
{
    // The muscle's own values, as its description gives them.
    Ogre::Vector3 restOffset = Ogre::Vector3::ZERO;
    float restLength = 1;
    float stretchDivisor = 1;
    float bulgeFactor = 0;

    // The caller sets the counts, the outline and the output arrays; follow()
    // sets the ends, up, the fallback frame (the muscle frame) and the scale.
    MuscleSweep sweep;

    // Where the control point rests for the ends of the last follow().
    Ogre::Vector3 restPosition = Ogre::Vector3::ZERO;

    // The values, counts and outline of `description`, which must outlive the
    // shape's sweeps.
    static MuscleShape of(const MuscleDescription& description);

    void follow(const Ogre::Vector3& origin, const Ogre::Vector3& insertion,
                const Ogre::Vector3& up, float sizeMultiplier);

    // follow() in two steps around the muscle frame, for a caller that builds
    // the frames of several shapes at once (MuscleSweep::buildMuscleFrames):
    // takeEnds() sets the ends and up; between the two the caller builds the
    // frame from span() and up into sweep.fallbackFrame; finishFollow() sets
    // the rest position and the scale.
    void takeEnds(const Ogre::Vector3& origin, const Ogre::Vector3& insertion,
                  const Ogre::Vector3& up);
    Ogre::Vector3 span() const { return sweep.insertion - sweep.origin; }
    void finishFollow(float sizeMultiplier);

    // Number of sections swept.
    std::uint32_t sweepThrough(const Ogre::Vector3& control);

    const Ogre::Matrix3& frame() const { return sweep.fallbackFrame; }
    float scale() const { return sweep.scale; }
};
