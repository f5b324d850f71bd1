#include "muscle/MuscleSweep.h"

#include "muscle/MuscleFrame.h"

namespace
{
// The stepping stops once the parameter passes this bound; it sits far enough
// above 1 that accumulated rounding never drops the last section.
constexpr double parameterBound = 1.01;

Ogre::Vector3 curvePoint(const MuscleSweep& sweep, float t)
{
    const float u = 1 - t;
    return (sweep.origin * (u * u) + sweep.control * (u * t + u * t)) + sweep.insertion * (t * t);
}

Ogre::Vector3 curveTangent(const MuscleSweep& sweep, float t)
{
    const float u = 1 - t;
    return 2.0f * (u * (sweep.control - sweep.origin) + t * (sweep.insertion - sweep.control));
}
} // namespace

float MuscleSweep::parameterStep(std::uint32_t sectionCount)
{
    const std::uint32_t intervals = sectionCount - 1;
    return static_cast<float>(1.0 / static_cast<double>(intervals));
}

std::uint32_t MuscleSweep::sectionParameters(std::uint32_t sectionCount, float* parameters,
                                             std::uint32_t capacity)
{
    const float step = parameterStep(sectionCount);
    std::uint32_t count = 0;
    float t = 0;
    do
    {
        if (count == capacity)
            break;
        parameters[count++] = t;
        t += step;
    } while (static_cast<double>(t) <= parameterBound);
    return count;
}

std::uint32_t MuscleSweep::run() const
{
    const float step = parameterStep(sectionCount);
    std::uint32_t section = 0;
    std::uint32_t vertex = 0;
    float t = 0;
    do
    {
        if (section == sectionCount)
            break;
        const Ogre::Vector3 centre = curvePoint(*this, t);
        curvePoints[section] = centre;

        Ogre::Matrix3 frame = fallbackFrame;
        MuscleFrame::build(curveTangent(*this, t), up, frame);

        if (sectionFrames)
            sectionFrames[section] = frame;
        const Ogre::Vector3* outline = sectionPoints + section * pointsPerSection;
        for (std::uint32_t j = 0; j < pointsPerSection; ++j, ++vertex)
        {
            const Ogre::Vector3 position = centre + frame * (outline[j] * scale);
            vertexPositions[vertex] = position;
            if (!vertexTransforms)
                continue;
            Ogre::Matrix4& transform = vertexTransforms[vertex];
            transform = Ogre::Matrix4::IDENTITY;
            transform = frame;
            transform.setTrans(position);
        }
        t += step;
        ++section;
    } while (static_cast<double>(t) <= parameterBound);
    return section;
}
