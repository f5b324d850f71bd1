#include "muscle/MuscleSweep.h"

#include "mesh/SimdLoad.h"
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

// centre + frame × (outline[j] × scale) for the points of one section.
void placeScalar(const Ogre::Vector3& centre, const Ogre::Matrix3& frame, float scale,
                 const Ogre::Vector3* outline, std::uint32_t count, Ogre::Vector3* positions)
{
    for (std::uint32_t j = 0; j < count; ++j)
        positions[j] = centre + frame * (outline[j] * scale);
}

#if MUSCLESIM_SIMD_X86
using SimdLoad::loadXyz;
using SimdLoad::storeXyz;

// placeScalar with the frame's columns in registers: lane r of each sum is
// the scalar row r, in the same order and without fused multiply-adds, so
// the bits are the same.
__attribute__((always_inline)) inline void placeBody(const Ogre::Vector3& centre,
                                                     const Ogre::Matrix3& frame, float scale,
                                                     const Ogre::Vector3* outline,
                                                     std::uint32_t count, Ogre::Vector3* positions)
{
    __m128 c0 = loadXyz(frame[0]), c1 = loadXyz(frame[1]), c2 = loadXyz(frame[2]);
    __m128 unused = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(c0, c1, c2, unused);
    const __m128 base = loadXyz(centre.ptr());
    const __m128 factor = _mm_set1_ps(scale);
    for (std::uint32_t j = 0; j < count; ++j)
    {
        // Each coordinate broadcast, then scaled: the scalar path's products.
        const __m128 x = _mm_mul_ps(_mm_set1_ps(outline[j].x), factor);
        const __m128 y = _mm_mul_ps(_mm_set1_ps(outline[j].y), factor);
        const __m128 z = _mm_mul_ps(_mm_set1_ps(outline[j].z), factor);
        __m128 turned = _mm_add_ps(_mm_mul_ps(c0, x), _mm_mul_ps(c1, y));
        turned = _mm_add_ps(turned, _mm_mul_ps(c2, z));
        storeXyz(positions[j].ptr(), _mm_add_ps(base, turned));
    }
}

void placeSse2(const Ogre::Vector3& centre, const Ogre::Matrix3& frame, float scale,
               const Ogre::Vector3* outline, std::uint32_t count, Ogre::Vector3* positions)
{
    placeBody(centre, frame, scale, outline, count, positions);
}

// With AVX's broadcasts from memory and three-operand forms; without FMA
// among its instructions, so the same bits.
__attribute__((target("avx"))) void placeAvx(const Ogre::Vector3& centre,
                                             const Ogre::Matrix3& frame, float scale,
                                             const Ogre::Vector3* outline, std::uint32_t count,
                                             Ogre::Vector3* positions)
{
    placeBody(centre, frame, scale, outline, count, positions);
}
#endif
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

// The frames first, then the points: a frame is a chain of square roots and
// divisions, and the frames of consecutive sections, computed back to back,
// overlap in the processor where the points placed between them would keep
// each waiting for the last.
std::uint32_t MuscleSweep::run() const
{
    const float step = parameterStep(sectionCount);
    Ogre::Matrix3 localFrames[maximumSectionCount];
    Ogre::Matrix3* frames = sectionFrames ? sectionFrames : localFrames;
    std::uint32_t count = 0;
    float t = 0;
    do
    {
        if (count == sectionCount || count == maximumSectionCount)
            break;
        curvePoints[count] = curvePoint(*this, t);
        frames[count] = fallbackFrame;
        MuscleFrame::build(curveTangent(*this, t), up, frames[count]);
        t += step;
        ++count;
    } while (static_cast<double>(t) <= parameterBound);

    for (std::uint32_t section = 0; section < count; ++section)
    {
        const Ogre::Vector3& centre = curvePoints[section];
        const Ogre::Matrix3& frame = frames[section];
        const std::uint32_t vertex = section * pointsPerSection;
        const Ogre::Vector3* outline = sectionPoints + vertex;
#if MUSCLESIM_SIMD_X86
        if (path == SimdPath::avx2)
            placeAvx(centre, frame, scale, outline, pointsPerSection, vertexPositions + vertex);
        else if (path == SimdPath::sse2)
            placeSse2(centre, frame, scale, outline, pointsPerSection, vertexPositions + vertex);
        else
#endif
            placeScalar(centre, frame, scale, outline, pointsPerSection, vertexPositions + vertex);
        for (std::uint32_t j = 0; vertexTransforms && j < pointsPerSection; ++j)
        {
            Ogre::Matrix4& transform = vertexTransforms[vertex + j];
            transform = Ogre::Matrix4::IDENTITY;
            transform = frame;
            transform.setTrans(vertexPositions[vertex + j]);
        }
    }
    return count;
}
