#pragma once

#include "mesh/SimdPath.h"

#include <OgreMatrix3.h>
#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

// Sweeps a muscle's cross sections along its centre curve, the quadratic
// Bézier from the origin through the dynamic control point to the insertion.
//
// Section i lies at the parameter reached by adding 1 / (sectionCount - 1) to 0
// i times in single precision, while the parameter stays within 1.01; for 1
// to 100 sections that gives exactly sectionCount sections, the last within
// rounding of the insertion. Each section frame has x along the curve tangent
// (MuscleFrame); a frame that does not exist falls back to `fallbackFrame`,
// the muscle frame, which is what a straight curve has everywhere.
//
// Point j of section i becomes logical vertex k = i × pointsPerSection + j at
// V = B + N·(scale × outline point), B the curve point and N the section frame;
// its transform holds N in the upper-left block and V as translation.
//
// Inputs and outputs are plain arrays owned by the caller; run() allocates
// nothing. It never writes more than sectionCount curve points and
// sectionCount × pointsPerSection vertices, whatever the parameter stepping.
struct MuscleSweep
{
    // The largest number of sections the parameter stepping is defined for.
    static constexpr std::uint32_t maximumSectionCount = 100;

    Ogre::Vector3 origin = Ogre::Vector3::ZERO;
    Ogre::Vector3 control = Ogre::Vector3::ZERO;
    Ogre::Vector3 insertion = Ogre::Vector3::ZERO;
    Ogre::Vector3 up = Ogre::Vector3::UNIT_Y;
    Ogre::Matrix3 fallbackFrame = Ogre::Matrix3::IDENTITY;
    float scale = 1;
    std::uint32_t sectionCount = 0;
    std::uint32_t pointsPerSection = 0;
    // sectionCount × pointsPerSection outline points, section 0 first.
    const Ogre::Vector3* sectionPoints = nullptr;
    // Optional: the same outline as rows (outlineRows()), which the AVX path
    // reads without regrouping the points' coordinates.
    const float* sectionRows = nullptr;

    // sectionCount × pointsPerSection entries each; vertexTransforms may be
    // null when the caller keeps the section frames instead.
    Ogre::Vector3* vertexPositions = nullptr;
    Ogre::Matrix4* vertexTransforms = nullptr;
    // sectionCount entries, or null: the frame of each section, which is the
    // upper-left block of the transforms of all its points.
    Ogre::Matrix3* sectionFrames = nullptr;
    // sectionCount entries: the centre line.
    Ogre::Vector3* curvePoints = nullptr;

    // How the frames are built and the points placed: the SSE2 path, the
    // AVX2 path (the same arithmetic in AVX encoding) and the AVX-512 path
    // (which places a section of up to sixteen points from the rows in one
    // register a row) give the scalar path's bits.
    SimdPath path = fastestSimdPath();

    // Number of sections swept.
    std::uint32_t run() const;

    // The muscle frames of several muscles at once, each from its own axis
    // and up: frames[i] as MuscleFrame::build(axes[i], ups[i], frames[i])
    // leaves it, bit for bit on every path. The vectorised paths build eight
    // at a time, so that their chains of square roots and divisions overlap.
    static void buildMuscleFrames(const Ogre::Vector3* axes, const Ogre::Vector3* ups,
                                  std::uint32_t count, Ogre::Matrix3* frames,
                                  SimdPath path = fastestSimdPath());

    // The outline `points` (sectionCount × pointsPerSection) as rows: for
    // each section its points' x, then their y, then their z.
    static std::vector<float> outlineRows(const Ogre::Vector3* points, std::uint32_t sectionCount,
                                          std::uint32_t pointsPerSection);

    // The parameter increment for `sectionCount` sections; infinite for one.
    static float parameterStep(std::uint32_t sectionCount);

    // Writes the section parameters the stepping yields for `sectionCount`,
    // at most `capacity` of them, and returns how many it wrote.
    static std::uint32_t sectionParameters(std::uint32_t sectionCount, float* parameters,
                                           std::uint32_t capacity);
};
