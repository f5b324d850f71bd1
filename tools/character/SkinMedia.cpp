/*
 * Builds a body skin out of five separate tubes that are shaped in the stage's coordinates and
 * then moved into the world. The constructor does the work: it samples the muscle surfaces, hands
 * each sample to one tube, widens that tube's ring points until they clear its samples, smooths
 * them, and measures the gap that is left. What remains is the grid of world positions per tube
 * and ring, from which the vertex count and the mesh are later derived. Samples and ring points
 * meet in one cylindrical system of distance along the axis, angle and radius.
 */
#include "tools/character/SkinMedia.h"

#include "tools/character/CharacterRig.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/TubeSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
using Ogre::Vector3;

// Radii of the bare body (where no muscle pushes the skin out) at a distance
// along a tube's axis: across (towards the tube's reference side) and
// sideways.
struct Girth
{
    float along;
    float across;
    float sideways;
};

float girthAt(const std::vector<Girth>& girths, float along, float Girth::*radius)
{
    if (along <= girths.front().along)
        return girths.front().*radius;
    for (size_t k = 1; k < girths.size(); ++k)
    {
        if (along <= girths[k].along)
        {
            const float f = (along - girths[k - 1].along) / (girths[k].along - girths[k - 1].along);
            return girths[k - 1].*radius + f * (girths[k].*radius - girths[k - 1].*radius);
        }
    }
    return girths.back().*radius;
}

// A muscle surface sample in a tube's coordinates.
struct Sample
{
    float along;  // distance along the axis from the tube's start
    float angle;  // around the axis, from the reference side
    float radius; // distance from the axis
};

// A straight tube in the stage: from start along axis for length, rings
// starting at the reference side and going round towards axis × reference.
struct Tube
{
    Vector3 start;
    Vector3 axis;
    Vector3 reference;
    float length;
    std::vector<Girth> girths;
    int ringCount;
    int pointsPerRing;

    Vector3 across() const { return reference; }
    Vector3 sideways() const { return axis.crossProduct(reference); }

    // The cross-section is an ellipse, and this is its radius in the given direction: angle 0
    // gives the across radius, a quarter turn the sideways one. With radii 6 and 8, 45 degrees
    // gives about 6.8. Both radii must be above zero.
    float baseRadius(float along, float angle) const
    {
        const float a = girthAt(girths, along, &Girth::across);
        const float b = girthAt(girths, along, &Girth::sideways);
        const float c = std::cos(angle) / a;
        const float s = std::sin(angle) / b;
        return 1.0f / std::sqrt(c * c + s * s);
    }

    // Splits the offset from the start into a part along the axis and a part square to it. This
    // needs `axis` and `reference` to be unit vectors at right angles. The angle comes out between
    // -pi and pi, and `along` may lie outside the tube, so callers have to test it.
    Sample locate(const Vector3& point) const
    {
        const Vector3 offset = point - start;
        const float along = offset.dotProduct(axis);
        const Vector3 radial = offset - axis * along;
        return {along, std::atan2(radial.dotProduct(sideways()), radial.dotProduct(across())),
                radial.length()};
    }

    // The first ring sits at the start and the last exactly at `length`, hence one interval fewer
    // than rings; a tube needs at least two.
    float ringAlong(int ring) const { return length * ring / (ringCount - 1); }
    float pointAngle(int point) const { return Ogre::Math::TWO_PI * point / pointsPerRing; }
};

// The order here, torso, left arm, right arm, left leg, right leg, carries through to the stored
// rings and so to the order in which the mesh receives its tubes. Each girth table ends at its
// tube's length; keep the two in step when changing either.
std::vector<Tube> bodyTubes()
{
    std::vector<Tube> result;
    // The torso and neck, from under the crotch up, its rings starting in
    // front. It is wide at the hips, so the legs leave it below the crotch.
    result.push_back({Vector3(0, 72, -1),
                      Vector3::UNIT_Y,
                      Vector3::UNIT_Z,
                      83.0f,
                      {{0, 2, 2},
                       {2, 6, 8},
                       {6, 9, 13},
                       {12, 11, 17},
                       {18, 11.5f, 17.5f},
                       {26, 11.5f, 16},
                       {34, 10, 14},
                       {42, 10, 13.5f},
                       {50, 10.5f, 15},
                       {58, 11, 16},
                       {66, 10.5f, 17},
                       {71, 9, 15},
                       {74, 6.5f, 8},
                       {78, 5.5f, 6},
                       {81, 4.5f, 5},
                       {83, 2.5f, 2.5f}},
                      38,
                      44});
    // Arms, from inside the shoulder to just past the wrist, rings starting
    // at the front (the palms face forward in the bind pose).
    for (int upperArm : {LeftUpperArm, RightUpperArm})
    {
        const Vector3 axis = CharacterRig::bindAxis(upperArm);
        const Vector3 shoulder = CharacterRig::bone(upperArm).joint;
        // Starting 6 units before the joint buries the arm's narrow end in the torso and puts the
        // shoulder itself at the table's row for 6.
        result.push_back({shoulder - axis * 6.0f,
                          axis,
                          Vector3::UNIT_Z,
                          62.5f,
                          {{0, 3, 3},
                           {3, 5, 5},
                           {6, 6.5f, 6.5f},
                           {11, 6, 6},
                           {20, 5.5f, 5.5f},
                           {30, 4.5f, 4.5f},
                           {34, 4.2f, 4.2f},
                           {40, 4.5f, 4.5f},
                           {50, 3.6f, 3.4f},
                           {58, 2.8f, 2.6f},
                           {61, 2.1f, 2.0f},
                           {62.5f, 1.0f, 1.0f}},
                          28,
                          18});
    }
    // Legs, from inside the hip down to the heel, rings starting in front.
    for (int thigh : {LeftThigh, RightThigh})
    {
        const Vector3 hip = CharacterRig::bone(thigh).joint;
        result.push_back({hip + Vector3(0, 4, 0),
                          Vector3::NEGATIVE_UNIT_Y,
                          Vector3::UNIT_Z,
                          95.0f,
                          {{0, 4, 4},
                           {4, 7, 7.5f},
                           {12, 8, 8.3f},
                           {20, 7.6f, 7.8f},
                           {31, 6.8f, 6.8f},
                           {41, 5.5f, 5.5f},
                           {46, 5, 5},
                           {51, 5, 5},
                           {62, 5, 4.8f},
                           {75, 3.8f, 3.6f},
                           {85, 3.2f, 3},
                           {88, 3, 2.8f},
                           {91, 2.6f, 2.4f},
                           {93.5f, 1.8f, 1.8f},
                           {95, 1, 1}},
                          30,
                          22});
    }
    return result;
}

// Points on every muscle's bind surface, finer than its outline points so
// that the skin clears the muscle between them too.
std::vector<Vector3> muscleSurfaceSamples(const std::vector<LaidMuscle>& muscles)
{
    std::vector<Vector3> samples;
    const unsigned sections = MuscleLayout::sectionCount;
    const unsigned points = MuscleLayout::pointsPerSection;
    for (const LaidMuscle& muscle : muscles)
    {
        const auto vertex = [&](unsigned i, unsigned j)
        { return muscle.bindVertices[i * points + j % points]; };
        for (unsigned i = 0; i + 1 < sections; ++i)
        {
            for (unsigned j = 0; j < points; ++j)
            {
                // Each patch between four outline points gets 4 by 3 bilinear samples. The
                // fractions stop at 3/4 and 2/3, because the far edges are the near edges of the
                // next patches and would otherwise be sampled twice.
                for (int a = 0; a < 4; ++a)
                {
                    for (int b = 0; b < 3; ++b)
                    {
                        const float fa = a / 4.0f;
                        const float fb = b / 3.0f;
                        samples.push_back(
                            (vertex(i, j) * (1 - fb) + vertex(i, j + 1) * fb) * (1 - fa) +
                            (vertex(i + 1, j) * (1 - fb) + vertex(i + 1, j + 1) * fb) * fa);
                    }
                }
            }
        }
        // The last section is no patch's near edge, so its outline points are added here.
        for (unsigned j = 0; j < points; ++j)
            samples.push_back(vertex(sections - 1, j));
    }
    return samples;
}

// Gives every sample to the tube that wraps it most tightly.
std::vector<std::vector<Sample>> samplesByTube(const std::vector<Tube>& tubes,
                                               const std::vector<Vector3>& worldSamples)
{
    std::vector<std::vector<Sample>> result(tubes.size());
    for (const Vector3& world : worldSamples)
    {
        // Muscles were placed in the world; the tubes live in the stage.
        const Vector3 point = CharacterRig::stageFacing().Inverse() *
                              (world - CharacterRig::worldPosition(Vector3::ZERO));
        int best = -1;
        float tightest = std::numeric_limits<float>::max();
        for (size_t t = 0; t < tubes.size(); ++t)
        {
            // A tube can claim a sample only between its two ends; past them it has no ring to
            // push out.
            const Sample sample = tubes[t].locate(point);
            if (sample.along < 0.0f || sample.along > tubes[t].length)
                continue;
            // Comparing distance with the bare radius, rather than distance alone, lets thick and
            // thin tubes compete fairly. A sample 6 from the axis where the tube is 8 thick scores
            // 0.75 and beats one 5 from an axis where the tube is 5 thick, which scores 1. Scores
            // above 1 are accepted too: that muscle bulges out of the bare body, and ringRadii
            // widens the tube over it.
            const float tightness = sample.radius / tubes[t].baseRadius(sample.along, sample.angle);
            if (tightness < tightest)
            {
                tightest = tightness;
                best = static_cast<int>(t);
            }
        }
        if (best < 0)
            throw std::runtime_error("a muscle reaches out of every skin tube at (" +
                                     std::to_string(point.x) + ", " + std::to_string(point.y) +
                                     ", " + std::to_string(point.z) + ") in the stage");
        result[best].push_back(tubes[best].locate(point));
    }
    return result;
}

// Position of a sample among a tube's rings and ring points, in units of
// their spacing.
float ringPosition(const Tube& tube, const Sample& sample)
{
    return sample.along / (tube.length / (tube.ringCount - 1));
}

float pointPosition(const Tube& tube, const Sample& sample)
{
    // Moves the angle from -pi..pi to a full turn counted from the reference side: on a ring of 44
    // points, -90 degrees becomes 270 and so position 33. A tiny negative angle can round up to
    // the full turn, so users of the result must wrap the point index.
    const float angle = sample.angle < 0.0f ? sample.angle + Ogre::Math::TWO_PI : sample.angle;
    return angle / (Ogre::Math::TWO_PI / tube.pointsPerRing);
}

// Radius of every ring point (ring-major): the bare body, pushed out to clear
// every muscle sample, then smoothed without ever sinking below that.
std::vector<float> ringRadii(const Tube& tube, const std::vector<Sample>& samples, float clearance)
{
    const int ringCount = tube.ringCount;
    const int pointCount = tube.pointsPerRing;
    std::vector<float> needed(ringCount * pointCount);
    for (int r = 0; r < ringCount; ++r)
        for (int j = 0; j < pointCount; ++j)
            needed[r * pointCount + j] = tube.baseRadius(tube.ringAlong(r), tube.pointAngle(j));
    for (const Sample& sample : samples)
    {
        const int ring = static_cast<int>(std::floor(ringPosition(tube, sample)));
        const int point = static_cast<int>(std::floor(pointPosition(tube, sample)));
        // Raises a block of 4 by 4 ring points, the cell holding the sample and one more on every
        // side. Rings are cut off at the tube's ends while points wrap around: position 5.3 along
        // and 0.4 around on 44 points touches rings 4 to 7 and points 43, 0, 1 and 2.
        for (int r = std::max(ring - 1, 0); r <= std::min(ring + 2, ringCount - 1); ++r)
        {
            for (int k = point - 1; k <= point + 2; ++k)
            {
                float& radius = needed[r * pointCount + (k + pointCount) % pointCount];
                radius = std::max(radius, sample.radius + clearance);
            }
        }
    }

    std::vector<float> radius = needed;
    for (int pass = 0; pass < 12; ++pass)
    {
        // Each pass reads only the previous pass's radii and writes to a copy, so the result does
        // not depend on the order in which points are visited.
        std::vector<float> smoothed = radius;
        for (int r = 0; r < ringCount; ++r)
        {
            // An end ring stands in for its own missing neighbour, which keeps the divisor at 6.
            const int before = std::max(r - 1, 0);
            const int after = std::min(r + 1, ringCount - 1);
            for (int j = 0; j < pointCount; ++j)
            {
                const float around = radius[r * pointCount + (j + 1) % pointCount] +
                                     radius[r * pointCount + (j + pointCount - 1) % pointCount];
                const float along =
                    radius[before * pointCount + j] + radius[after * pointCount + j];
                // The point counts twice and its four neighbours once each: a 6 among four 9s
                // becomes 8. A 9 among four 6s would drop to 7, but stays 9 if a muscle needs it
                // there. Bulges therefore spread outwards and never shrink below `needed`.
                const float mean = (2.0f * radius[r * pointCount + j] + around + along) / 6.0f;
                smoothed[r * pointCount + j] = std::max(needed[r * pointCount + j], mean);
            }
        }
        radius = smoothed;
    }
    return radius;
}

// Smallest distance from a sample out to the skin, reading the skin's radius
// between its ring points.
float smallestGap(const Tube& tube, const std::vector<float>& radius,
                  const std::vector<Sample>& samples)
{
    const int pointCount = tube.pointsPerRing;
    float gap = std::numeric_limits<float>::max();
    for (const Sample& sample : samples)
    {
        // Rounding can put a sample at the tube's end slightly past the last ring, so the position
        // is clamped.
        const float ring =
            std::clamp(ringPosition(tube, sample), 0.0f, static_cast<float>(tube.ringCount - 1));
        const float point = pointPosition(tube, sample);
        // Keeps r0 + 1 a valid ring: on 28 rings a sample at position 27 reads rings 26 and 27
        // with a fraction of 1.
        const int r0 = std::min(static_cast<int>(ring), tube.ringCount - 2);
        const int j0 = static_cast<int>(point) % pointCount;
        const int j1 = (j0 + 1) % pointCount;
        const float fr = ring - r0;
        const float fj = point - std::floor(point);
        const auto at = [&](int r, int j) { return radius[r * pointCount + j]; };
        const float skin = (at(r0, j0) * (1 - fj) + at(r0, j1) * fj) * (1 - fr) +
                           (at(r0 + 1, j0) * (1 - fj) + at(r0 + 1, j1) * fj) * fr;
        // The gap is measured along the radius and is negative where the muscle pokes out. A tube
        // without samples returns the largest float, which leaves the minimum over all tubes
        // unchanged.
        gap = std::min(gap, skin - sample.radius);
    }
    return gap;
}
} // namespace

SkinMedia::SkinMedia(const std::vector<LaidMuscle>& muscles)
{
    const std::vector<Tube> tubes = bodyTubes();
    const std::vector<std::vector<Sample>> samples =
        samplesByTube(tubes, muscleSurfaceSamples(muscles));
    for (size_t t = 0; t < tubes.size(); ++t)
    {
        const Tube& tube = tubes[t];
        const std::vector<float> radius = ringRadii(tube, samples[t], clearance);
        nearestGap = std::min(nearestGap, smallestGap(tube, radius, samples[t]));

        std::vector<std::vector<Vector3>> tubeRings;
        for (int r = 0; r < tube.ringCount; ++r)
        {
            std::vector<Vector3> ring;
            const Vector3 centre = tube.start + tube.axis * tube.ringAlong(r);
            for (int j = 0; j < tube.pointsPerRing; ++j)
            {
                const float angle = tube.pointAngle(j);
                const Vector3 direction =
                    tube.across() * std::cos(angle) + tube.sideways() * std::sin(angle);
                // The radii were worked out in the stage, so the finished point is taken to the
                // world here, reversing the conversion in samplesByTube.
                ring.push_back(CharacterRig::worldPosition(
                    centre + direction * radius[r * tube.pointsPerRing + j]));
            }
            tubeRings.push_back(ring);
        }
        rings.push_back(tubeRings);
    }
    // All four ring points around a sample were raised to its radius plus `clearance`, and
    // interpolating between them cannot fall below the smallest, so the gap should be about
    // `clearance` or more. Half of it leaves ample room for rounding; a smaller gap means the
    // steps above no longer agree.
    if (nearestGap < 0.5f * clearance)
        throw std::runtime_error("a muscle comes within " + std::to_string(nearestGap) +
                                 " units of the skin");
}

// Counts ring points only. Every ring of a tube has the same number of points, so the first ring's
// size serves for all: 38 × 44 for the torso, 28 × 18 for each arm and 30 × 22 for each leg make
// 4000.
uint32_t SkinMedia::logicalVertexCount() const
{
    uint32_t count = 0;
    for (const auto& tube : rings)
        count += static_cast<uint32_t>(tube.size() * tube.front().size());
    return count;
}

Ogre::MeshPtr SkinMedia::createMesh(const Ogre::AxisAlignedBox& reach) const
{
    TubeSurface surface;
    // Tubes go in by stored order, which is what keeps the torso's points first in the mesh.
    for (const auto& tube : rings)
        surface.addTube(tube);
    MeshBuilder builder(true);
    surface.build(builder, MaterialLibrary::skin);
    return builder.build(meshName, "", &reach);
}
