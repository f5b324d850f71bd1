#include "muscle/MuscleSweep.h"

#include "mesh/SimdLoad.h"
#include "muscle/MuscleFrame.h"

#include <algorithm>
#if MUSCLESIM_SIMD_X86
#include <immintrin.h>
#endif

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

// The frame of every section from its curve tangent, the fallback where it
// has none.
void framesScalar(const Ogre::Vector3* tangents, std::uint32_t count, const Ogre::Vector3& up,
                  const Ogre::Matrix3& fallback, Ogre::Matrix3* frames)
{
    for (std::uint32_t section = 0; section < count; ++section)
    {
        frames[section] = fallback;
        MuscleFrame::build(tangents[section], up, frames[section]);
    }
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

// framesScalar four sections at a time, one in each lane: every lane does
// MuscleFrame::build's operations in its order (normalising multiplies by the
// reciprocal of the length, as the engine's vectors do), so the bits are the
// same. A frame is a chain of square roots and divisions; four chains share
// each instruction.
struct FrameLanes
{
    __m128 x, y, z;
};

__attribute__((always_inline)) inline __m128 squaredLength(const FrameLanes& v)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z));
}

__attribute__((always_inline)) inline FrameLanes scaled(const FrameLanes& v, __m128 factor)
{
    return {_mm_mul_ps(v.x, factor), _mm_mul_ps(v.y, factor), _mm_mul_ps(v.z, factor)};
}

// a × b, lane by lane: the engine's cross product.
__attribute__((always_inline)) inline FrameLanes cross(const FrameLanes& a, const FrameLanes& b)
{
    return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)),
            _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
            _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}

// All ones in the lanes where x, y and z are finite (n − n is 0 there, NaN
// elsewhere).
__attribute__((always_inline)) inline __m128 finite(const FrameLanes& v)
{
    const __m128 zero = _mm_setzero_ps();
    return _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(v.x, v.x), zero),
                                 _mm_cmpeq_ps(_mm_sub_ps(v.y, v.y), zero)),
                      _mm_cmpeq_ps(_mm_sub_ps(v.z, v.z), zero));
}

// Frames first to first + lanes − 1 from lanes 0 to lanes − 1 of their
// columns x, y and z; for a lane without its bit in `existing`, the fallback,
// or with none the frame left as it was.
__attribute__((always_inline)) inline void
storeFrames(const FrameLanes& x, const FrameLanes& y, const FrameLanes& z, int existing,
            std::uint32_t lanes, const Ogre::Matrix3* fallback, Ogre::Matrix3* frames)
{
    // Row r of the frame in lane i is lane i of x, y and z's r-th
    // coordinates: the columns are x, y and z.
    const __m128 zero = _mm_setzero_ps();
    __m128 rows[3][4] = {{x.x, y.x, z.x, zero}, {x.y, y.y, z.y, zero}, {x.z, y.z, z.z, zero}};
    for (auto& row : rows)
        _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
    for (std::uint32_t lane = 0; lane < lanes; ++lane)
    {
        Ogre::Matrix3& frame = frames[lane];
        if (!(existing & (1 << lane)))
        {
            if (fallback)
                frame = *fallback;
            continue;
        }
        for (int r = 0; r < 3; ++r)
            storeXyz(frame[r], rows[r][lane]);
    }
}

__attribute__((always_inline)) inline void framesBody(const Ogre::Vector3* tangents,
                                                      std::uint32_t count, const Ogre::Vector3& up,
                                                      const Ogre::Matrix3& fallback,
                                                      Ogre::Matrix3* frames)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const FrameLanes upLanes{_mm_set1_ps(up.x), _mm_set1_ps(up.y), _mm_set1_ps(up.z)};
    const __m128 smallestSine = _mm_set1_ps(MuscleFrame::minimumSine * up.length());
    for (std::uint32_t first = 0; first < count; first += 4)
    {
        const std::uint32_t lanes = std::min(4u, count - first);
        // Four tangents (the last repeated past the end) turned into x, y and
        // z lanes.
        __m128 ax = loadXyz(tangents[first].ptr());
        __m128 ay = loadXyz(tangents[first + std::min(1u, lanes - 1)].ptr());
        __m128 az = loadXyz(tangents[first + std::min(2u, lanes - 1)].ptr());
        __m128 unused = loadXyz(tangents[first + lanes - 1].ptr());
        _MM_TRANSPOSE4_PS(ax, ay, az, unused);
        const FrameLanes a{ax, ay, az};

        // x: the axis normalised, where it has a length.
        const __m128 axisLength = _mm_sqrt_ps(squaredLength(a));
        const FrameLanes x = scaled(a, _mm_div_ps(one, axisLength));
        __m128 exists = _mm_and_ps(_mm_cmpgt_ps(axisLength, zero), finite(x));
        // z = x × up normalised, where x is far enough from up (then its
        // length, the sine, is above 0 and z is normalised).
        const FrameLanes across = cross(x, upLanes);
        const __m128 sine = _mm_sqrt_ps(squaredLength(across));
        const FrameLanes z = scaled(across, _mm_div_ps(one, sine));
        exists = _mm_and_ps(exists, _mm_and_ps(_mm_cmpgt_ps(sine, smallestSine), finite(z)));
        // y = z × x, normalised when it has a length (× 1 leaves it as it is).
        const FrameLanes along = cross(z, x);
        const __m128 alongLength = _mm_sqrt_ps(squaredLength(along));
        const __m128 hasLength = _mm_cmpgt_ps(alongLength, zero);
        const FrameLanes y =
            scaled(along, _mm_or_ps(_mm_and_ps(hasLength, _mm_div_ps(one, alongLength)),
                                    _mm_andnot_ps(hasLength, one)));
        exists = _mm_and_ps(exists, finite(y));

        storeFrames(x, y, z, _mm_movemask_ps(exists), lanes, &fallback, frames + first);
    }
}

void framesSse2(const Ogre::Vector3* tangents, std::uint32_t count, const Ogre::Vector3& up,
                const Ogre::Matrix3& fallback, Ogre::Matrix3* frames)
{
    framesBody(tangents, count, up, fallback, frames);
}

// framesBody eight sections at a time: a muscle's sections (six in the
// reference muscles) then make one chain of square roots and divisions
// instead of two.
struct WideFrameLanes
{
    __m256 x, y, z;
};

#define MUSCLESIM_AVX_INLINE __attribute__((target("avx"), always_inline)) inline

MUSCLESIM_AVX_INLINE __m256 squaredLength(const WideFrameLanes& v)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v.x, v.x), _mm256_mul_ps(v.y, v.y)),
                         _mm256_mul_ps(v.z, v.z));
}

MUSCLESIM_AVX_INLINE WideFrameLanes scaled(const WideFrameLanes& v, __m256 factor)
{
    return {_mm256_mul_ps(v.x, factor), _mm256_mul_ps(v.y, factor), _mm256_mul_ps(v.z, factor)};
}

MUSCLESIM_AVX_INLINE WideFrameLanes cross(const WideFrameLanes& a, const WideFrameLanes& b)
{
    return {_mm256_sub_ps(_mm256_mul_ps(a.y, b.z), _mm256_mul_ps(a.z, b.y)),
            _mm256_sub_ps(_mm256_mul_ps(a.z, b.x), _mm256_mul_ps(a.x, b.z)),
            _mm256_sub_ps(_mm256_mul_ps(a.x, b.y), _mm256_mul_ps(a.y, b.x))};
}

MUSCLESIM_AVX_INLINE __m256 finite(const WideFrameLanes& v)
{
    const __m256 zero = _mm256_setzero_ps();
    return _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(v.x, v.x), zero, _CMP_EQ_OQ),
                                       _mm256_cmp_ps(_mm256_sub_ps(v.y, v.y), zero, _CMP_EQ_OQ)),
                         _mm256_cmp_ps(_mm256_sub_ps(v.z, v.z), zero, _CMP_EQ_OQ));
}

// Lanes 0 to 3 (half 0) or 4 to 7 (half 1).
MUSCLESIM_AVX_INLINE FrameLanes half(const WideFrameLanes& v, int which)
{
    if (which == 0)
        return {_mm256_castps256_ps128(v.x), _mm256_castps256_ps128(v.y),
                _mm256_castps256_ps128(v.z)};
    return {_mm256_extractf128_ps(v.x, 1), _mm256_extractf128_ps(v.y, 1),
            _mm256_extractf128_ps(v.z, 1)};
}

// Eight packed points (24 floats) as their x, y and z in lanes 0 to 7, and
// back.
struct EightPoints
{
    __m256 x, y, z;
};

__attribute__((target("avx"), always_inline)) inline EightPoints loadEight(const float* p)
{
    const __m256 m03 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)),
                                            _mm_loadu_ps(p + 12), 1); // x0 y0 z0 x1 | x4 ..
    const __m256 m14 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)),
                                            _mm_loadu_ps(p + 16), 1); // y1 z1 x2 y2 | y5 ..
    const __m256 m25 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 8)),
                                            _mm_loadu_ps(p + 20), 1);       // z2 x3 y3 z3 | z6 ..
    const __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2)); // x2 y2 x3 y3
    const __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1)); // y0 z0 y1 z1
    return {_mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0)),
            _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1))};
}

__attribute__((target("avx"), always_inline)) inline void storeEight(float* p, const EightPoints& v)
{
    const __m256 xy = _mm256_shuffle_ps(v.x, v.y, _MM_SHUFFLE(2, 0, 2, 0)); // x0 x2 y0 y2
    const __m256 yz = _mm256_shuffle_ps(v.y, v.z, _MM_SHUFFLE(3, 1, 3, 1)); // y1 y3 z1 z3
    const __m256 zx = _mm256_shuffle_ps(v.z, v.x, _MM_SHUFFLE(3, 1, 2, 0)); // z0 z2 x1 x3
    const __m256 r03 = _mm256_shuffle_ps(xy, zx, _MM_SHUFFLE(2, 0, 2, 0));  // x0 y0 z0 x1
    const __m256 r14 = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));  // y1 z1 x2 y2
    const __m256 r25 = _mm256_shuffle_ps(zx, yz, _MM_SHUFFLE(3, 1, 3, 1));  // z2 x3 y3 z3
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(r03, r14, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_blend_ps(r25, r03, 0xf0));
    _mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(r14, r25, 0x31));
}

// The frames of eight axes (framesBody lane by lane, each lane with its up
// and its smallest sine), stored to frames[0 .. lanes) as storeFrames does.
__attribute__((target("avx"), always_inline)) inline void
storeWideFrames(const WideFrameLanes& a, const WideFrameLanes& up, __m256 smallestSine,
                std::uint32_t lanes, const Ogre::Matrix3* fallback, Ogre::Matrix3* frames)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 axisLength = _mm256_sqrt_ps(squaredLength(a));
    const WideFrameLanes x = scaled(a, _mm256_div_ps(one, axisLength));
    __m256 exists = _mm256_and_ps(_mm256_cmp_ps(axisLength, zero, _CMP_GT_OQ), finite(x));
    const WideFrameLanes across = cross(x, up);
    const __m256 sine = _mm256_sqrt_ps(squaredLength(across));
    const WideFrameLanes z = scaled(across, _mm256_div_ps(one, sine));
    exists = _mm256_and_ps(exists,
                           _mm256_and_ps(_mm256_cmp_ps(sine, smallestSine, _CMP_GT_OQ), finite(z)));
    const WideFrameLanes along = cross(z, x);
    const __m256 alongLength = _mm256_sqrt_ps(squaredLength(along));
    const __m256 hasLength = _mm256_cmp_ps(alongLength, zero, _CMP_GT_OQ);
    const WideFrameLanes y =
        scaled(along, _mm256_or_ps(_mm256_and_ps(hasLength, _mm256_div_ps(one, alongLength)),
                                   _mm256_andnot_ps(hasLength, one)));
    exists = _mm256_and_ps(exists, finite(y));

    const int existing = _mm256_movemask_ps(exists);
    for (int which = 0; which < 2 && 4u * which < lanes; ++which)
        storeFrames(half(x, which), half(y, which), half(z, which), existing >> (4 * which),
                    std::min(4u, lanes - 4 * which), fallback, frames + 4 * which);
}

// The curve's points and the section frames, eight sections at a time from
// their parameters: each lane does curvePoint's, curveTangent's and
// framesBody's operations in their order, so the bits are the scalar path's.
// The tangents never leave their registers.
__attribute__((target("avx"))) void curveAndFramesAvx(const MuscleSweep& sweep,
                                                      const float* parameters, std::uint32_t count,
                                                      Ogre::Vector3* curvePoints,
                                                      Ogre::Matrix3* frames)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const Ogre::Vector3& up = sweep.up;
    const WideFrameLanes upLanes{_mm256_set1_ps(up.x), _mm256_set1_ps(up.y), _mm256_set1_ps(up.z)};
    const __m256 smallestSine = _mm256_set1_ps(MuscleFrame::minimumSine * up.length());
    const Ogre::Vector3 towardsControl = sweep.control - sweep.origin;
    const Ogre::Vector3 towardsInsertion = sweep.insertion - sweep.control;
    for (std::uint32_t first = 0; first < count; first += 8)
    {
        const std::uint32_t lanes = std::min(8u, count - first);
        // Eight parameters, the last repeated past the end.
        alignas(32) float repeated[8];
        for (std::uint32_t lane = 0; lane < 8; ++lane)
            repeated[lane] = parameters[first + std::min(lane, lanes - 1)];
        const __m256 t = _mm256_load_ps(repeated);
        const __m256 u = _mm256_sub_ps(one, t);
        const __m256 uu = _mm256_mul_ps(u, u), tt = _mm256_mul_ps(t, t);
        const __m256 ut = _mm256_mul_ps(u, t);
        const __m256 twice = _mm256_add_ps(ut, ut);
        __m256 point[3], tangent[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            point[axis] = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(sweep.origin[axis]), uu),
                              _mm256_mul_ps(_mm256_set1_ps(sweep.control[axis]), twice)),
                _mm256_mul_ps(_mm256_set1_ps(sweep.insertion[axis]), tt));
            tangent[axis] = _mm256_mul_ps(
                two, _mm256_add_ps(_mm256_mul_ps(u, _mm256_set1_ps(towardsControl[axis])),
                                   _mm256_mul_ps(t, _mm256_set1_ps(towardsInsertion[axis]))));
        }
        Ogre::Vector3 placed[8];
        storeEight(placed[0].ptr(), EightPoints{point[0], point[1], point[2]});
        std::copy(placed, placed + lanes, curvePoints + first);
        storeWideFrames(WideFrameLanes{tangent[0], tangent[1], tangent[2]}, upLanes, smallestSine,
                        lanes, &sweep.fallbackFrame, frames + first);
    }
}

// The muscle frames of `count` muscles, eight at a time, each from its own
// axis and up: MuscleFrame::build lane by lane.
__attribute__((target("avx"))) void muscleFramesAvx(const Ogre::Vector3* axes,
                                                    const Ogre::Vector3* ups, std::uint32_t count,
                                                    Ogre::Matrix3* frames)
{
    for (std::uint32_t first = 0; first < count; first += 8)
    {
        const std::uint32_t lanes = std::min(8u, count - first);
        // Eight of each, the last repeated past the end.
        Ogre::Vector3 axis[8], up[8];
        for (std::uint32_t lane = 0; lane < 8; ++lane)
        {
            axis[lane] = axes[first + std::min(lane, lanes - 1)];
            up[lane] = ups[first + std::min(lane, lanes - 1)];
        }
        const EightPoints a = loadEight(axis[0].ptr());
        const EightPoints u = loadEight(up[0].ptr());
        const WideFrameLanes upLanes{u.x, u.y, u.z};
        const __m256 smallestSine = _mm256_mul_ps(_mm256_set1_ps(MuscleFrame::minimumSine),
                                                  _mm256_sqrt_ps(squaredLength(upLanes)));
        storeWideFrames(WideFrameLanes{a.x, a.y, a.z}, upLanes, smallestSine, lanes, nullptr,
                        frames + first);
    }
}
#undef MUSCLESIM_AVX_INLINE

void placeSse2(const Ogre::Vector3& centre, const Ogre::Matrix3& frame, float scale,
               const Ogre::Vector3* outline, std::uint32_t count, Ogre::Vector3* positions)
{
    placeBody(centre, frame, scale, outline, count, positions);
}

// Eight points at a time, each lane doing placeScalar's operations in its
// order (AVX has no fused multiply-add), so the bits are the same. A count
// that is not a multiple of eight ends with the last eight points, some of
// them placed twice with the same result.
// `rows`, when given, hold the outline as x, y and z rows of `count` floats.
__attribute__((target("avx"))) void placeAvx(const Ogre::Vector3& centre,
                                             const Ogre::Matrix3& frame, float scale,
                                             const Ogre::Vector3* outline, const float* rows,
                                             std::uint32_t count, Ogre::Vector3* positions)
{
    if (count < 8)
    {
        placeBody(centre, frame, scale, outline, count, positions);
        return;
    }
    const __m256 factor = _mm256_set1_ps(scale);
    __m256 m[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = _mm256_set1_ps(frame[r][c]);
    const __m256 base[3] = {_mm256_set1_ps(centre.x), _mm256_set1_ps(centre.y),
                            _mm256_set1_ps(centre.z)};
    for (std::uint32_t block = 0; block < count; block += 8)
    {
        const std::uint32_t first = std::min(block, count - 8);
        const EightPoints o =
            rows ? EightPoints{_mm256_loadu_ps(rows + first), _mm256_loadu_ps(rows + count + first),
                               _mm256_loadu_ps(rows + 2 * count + first)}
                 : loadEight(outline[first].ptr());
        const __m256 x = _mm256_mul_ps(o.x, factor);
        const __m256 y = _mm256_mul_ps(o.y, factor);
        const __m256 z = _mm256_mul_ps(o.z, factor);
        __m256 placed[3];
        for (int r = 0; r < 3; ++r)
        {
            const __m256 turned =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[r][0], x), _mm256_mul_ps(m[r][1], y)),
                              _mm256_mul_ps(m[r][2], z));
            placed[r] = _mm256_add_ps(base[r], turned);
        }
        storeEight(positions[first].ptr(), {placed[0], placed[1], placed[2]});
    }
}

// Where each float of three registers of interleaved points (x, y, z, x, ...)
// comes from: float f is axis f % 3 of point f / 3, taken from the x and y
// rows by one permutation and from the z row by a second.
struct InterleaveTables
{
    std::int32_t fromXY[3][16];
    std::int32_t fromZ[3][16];
    std::uint16_t zLanes[3];
};

constexpr InterleaveTables makeInterleaveTables()
{
    InterleaveTables tables{};
    for (int part = 0; part < 3; ++part)
        for (int lane = 0; lane < 16; ++lane)
        {
            const int f = 16 * part + lane, point = f / 3, axis = f % 3;
            tables.fromXY[part][lane] = (axis == 1 ? 16 : 0) + point;
            tables.fromZ[part][lane] = point;
            if (axis == 2)
                tables.zLanes[part] = std::uint16_t(tables.zLanes[part] | (1u << lane));
        }
    return tables;
}

constexpr InterleaveTables interleaveTables = makeInterleaveTables();

// A section of at most sixteen points from its outline rows, one register a
// row: each lane does placeScalar's operations in its order (the file is
// built without fusing a product into a sum), so the bits are the same. The
// points go out as three registers, the last one masked, the way the tubes'
// loop reads a ring back, where placeAvx wrote two overlapping blocks of
// eight.
__attribute__((target("avx512f"))) void placeAvx512(const Ogre::Vector3& centre,
                                                    const Ogre::Matrix3& frame, float scale,
                                                    const float* rows, std::uint32_t count,
                                                    Ogre::Vector3* positions)
{
    const __mmask16 lanes = __mmask16((1u << count) - 1);
    const __m512 factor = _mm512_set1_ps(scale);
    const __m512 x = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, rows), factor);
    const __m512 y = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, rows + count), factor);
    const __m512 z = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, rows + 2 * count), factor);
    __m512 placed[3];
    for (int r = 0; r < 3; ++r)
    {
        const __m512 turned =
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(frame[r][0]), x),
                                        _mm512_mul_ps(_mm512_set1_ps(frame[r][1]), y)),
                          _mm512_mul_ps(_mm512_set1_ps(frame[r][2]), z));
        placed[r] = _mm512_add_ps(_mm512_set1_ps(centre[r]), turned);
    }
    float* const out = positions[0].ptr();
    const std::uint32_t floats = 3 * count;
    for (std::uint32_t part = 0; part < 3 && 16 * part < floats; ++part)
    {
        const __m512 xy = _mm512_permutex2var_ps(
            placed[0], _mm512_loadu_si512(interleaveTables.fromXY[part]), placed[1]);
        const __m512 points =
            _mm512_mask_permutexvar_ps(xy, interleaveTables.zLanes[part],
                                       _mm512_loadu_si512(interleaveTables.fromZ[part]), placed[2]);
        const std::uint32_t n = std::min(floats - 16 * part, 16u);
        _mm512_mask_storeu_ps(out + 16 * part, __mmask16((1u << n) - 1), points);
    }
}
#endif
} // namespace

void MuscleSweep::buildMuscleFrames(const Ogre::Vector3* axes, const Ogre::Vector3* ups,
                                    std::uint32_t count, Ogre::Matrix3* frames, SimdPath path)
{
#if MUSCLESIM_SIMD_X86
    if (path >= SimdPath::avx2)
    {
        muscleFramesAvx(axes, ups, count, frames);
        return;
    }
#endif
    for (std::uint32_t i = 0; i < count; ++i)
        MuscleFrame::build(axes[i], ups[i], frames[i]);
}

std::vector<float> MuscleSweep::outlineRows(const Ogre::Vector3* points, std::uint32_t sectionCount,
                                            std::uint32_t pointsPerSection)
{
    std::vector<float> rows(std::size_t(sectionCount) * pointsPerSection * 3);
    for (std::size_t section = 0; section < sectionCount; ++section)
    {
        const std::size_t first = section * pointsPerSection;
        for (std::uint32_t axis = 0; axis < 3; ++axis)
            for (std::uint32_t j = 0; j < pointsPerSection; ++j)
                rows[3 * first + std::size_t(axis) * pointsPerSection + j] =
                    points[first + j][axis];
    }
    return rows;
}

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

// The curve first, then the frames, then the points: a frame is a chain of
// square roots and divisions, which the vectorised paths run for several
// sections at once.
std::uint32_t MuscleSweep::run() const
{
    Ogre::Matrix3 localFrames[maximumSectionCount];
    Ogre::Matrix3* frames = sectionFrames ? sectionFrames : localFrames;
    float parameters[maximumSectionCount];
    const std::uint32_t count =
        sectionParameters(sectionCount, parameters, std::min(sectionCount, maximumSectionCount));
#if MUSCLESIM_SIMD_X86
    if (path >= SimdPath::avx2)
        curveAndFramesAvx(*this, parameters, count, curvePoints, frames);
    else
#endif
    {
        Ogre::Vector3 tangents[maximumSectionCount];
        for (std::uint32_t section = 0; section < count; ++section)
        {
            curvePoints[section] = curvePoint(*this, parameters[section]);
            tangents[section] = curveTangent(*this, parameters[section]);
        }
#if MUSCLESIM_SIMD_X86
        if (path == SimdPath::sse2)
            framesSse2(tangents, count, up, fallbackFrame, frames);
        else
#endif
            framesScalar(tangents, count, up, fallbackFrame, frames);
    }

    for (std::uint32_t section = 0; section < count; ++section)
    {
        const Ogre::Vector3& centre = curvePoints[section];
        const Ogre::Matrix3& frame = frames[section];
        const std::uint32_t vertex = section * pointsPerSection;
        const Ogre::Vector3* outline = sectionPoints + vertex;
#if MUSCLESIM_SIMD_X86
        if (path >= SimdPath::avx512 && sectionRows && pointsPerSection <= 16)
            placeAvx512(centre, frame, scale, sectionRows + 3 * std::size_t(vertex),
                        pointsPerSection, vertexPositions + vertex);
        else if (path >= SimdPath::avx2)
            placeAvx(centre, frame, scale, outline,
                     sectionRows ? sectionRows + 3 * std::size_t(vertex) : nullptr,
                     pointsPerSection, vertexPositions + vertex);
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
