/*
 * Builds a muscle's tube surface in single precision from its two end points, a control point and
 * an up direction. restPosition gives the control point at rest, sections lays frames along the
 * quadratic curve through these points, and sweep carries the outline points into those frames,
 * sized by scaleFactor's result.
 */
#include "MuscleSweep.h"

#include <OgreMath.h>

#include <cmath>

namespace muscleSweep
{
using Ogre::Matrix3;
using Ogre::Vector3;

Matrix3 muscleFrame(const Vector3& origin, const Vector3& insertion, const Vector3& up)
{
    Vector3 dir = insertion - origin;
    dir.normalise();
    // An up direction parallel to the muscle makes this cross product zero and leaves no usable
    // frame, so up must stand at an angle to it.
    Vector3 z = dir.crossProduct(up);
    z.normalise();
    Vector3 y = z.crossProduct(dir);
    y.normalise();
    Matrix3 frame;
    frame.FromAxes(dir, y, z);
    return frame;
}

Vector3 restPosition(const Vector3& origin, const Vector3& insertion, const Vector3& up,
                     const Vector3& restOffset)
{
    const Vector3 span = insertion - origin;
    return (origin + 0.5f * span) + muscleFrame(origin, insertion, up) * restOffset;
}

float scaleFactor(float restLength, float length, float bulgeFactor, float stretchDivisor)
{
    const float shortening = restLength - length;
    // Rest length 10 and length 8 give ratio 0.2, s about 0.309 and volume about 1.118; with
    // bulgeFactor 0.5 the result is about 1.29.
    float ratio = shortening / restLength;
    if (shortening < 0.0f)
        ratio = ratio / stretchDivisor;
    const float argument = ratio * Ogre::Math::PI / 2.0f;
    const float s = static_cast<float>(std::sin(static_cast<double>(argument)));
    const float volume = Ogre::Math::Sqrt(restLength / length);
    return (1.0f + s * bulgeFactor) * volume;
}

std::vector<Section> sections(const Vector3& origin, const Vector3& control,
                              const Vector3& insertion, const Vector3& up, unsigned sectionCount)
{
    std::vector<Section> result;
    const float step = static_cast<float>(1.0 / static_cast<double>(sectionCount - 1));
    float t = 0.0f;
    // Six sections step by 0.2. Since t gathers rounding error, the limit of 1.01 keeps a last
    // section just past 1 from being dropped.
    while (result.size() < sectionCount && static_cast<double>(t) <= 1.01)
    {
        const float u = 1.0f - t;
        Section section;
        section.centre = (origin * (u * u) + control * (u * t + u * t)) + insertion * (t * t);
        Vector3 tangent = 2.0f * (u * (control - origin) + t * (insertion - control));
        tangent.normalise();
        Vector3 z = tangent.crossProduct(up);
        z.normalise();
        Vector3 y = z.crossProduct(tangent);
        y.normalise();
        section.axes.FromAxes(tangent, y, z);
        result.push_back(section);
        t = t + step;
    }
    return result;
}

std::vector<Vector3> sweep(const std::vector<Section>& frames, float scale,
                           const std::vector<Vector3>& sectionPoints, unsigned pointsPerSection)
{
    std::vector<Vector3> positions;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        for (unsigned j = 0; j < pointsPerSection; ++j)
        {
            // sectionPoints must hold pointsPerSection entries for every frame, in frame order.
            const Vector3 scaled = scale * sectionPoints[i * pointsPerSection + j];
            positions.push_back(frames[i].centre + frames[i].axes * scaled);
        }
    }
    return positions;
}
} // namespace muscleSweep
