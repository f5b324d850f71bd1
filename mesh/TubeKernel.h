#pragma once

// The frame loop of TubeNormals, written once over a type of lanes (one
// float, four in an SSE register, eight in an AVX one) and compiled for each
// path in a file of its own: the AVX one with the compiler's AVX flag, so that
// the one loop serves every path. Only those files include this header; the
// loops are in an unnamed namespace, so each file keeps its own build of
// them. No path has fused multiply-adds, and each lane does the scalar
// path's operations in its order, so every path gives the same bits.
//
// The loop works on planes of rows: a row holds one float per ring point,
// from `tubePad` floats into the row, with room before it for the point before
// point 0 and after it for the points a wide path computes past the last.

#include "mesh/FaceNormals.h"

#include <OgreVector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

constexpr std::uint32_t tubePad = 8;
// Rings of at most this many points take the tube's loop.
constexpr std::uint32_t tubeMaxPoints = 112;

// Floats from one row to the next for rings of `points` points: a length
// the loop is compiled for, so that every row of a ring is at a fixed
// distance from the ring's first.
// tubePad floats before point 0 (whose neighbour before it is at −1), then
// room for the points computed and a 16-float register's width past them.
inline std::uint32_t tubeRowStride(std::uint32_t points)
{
    return points <= 24 ? 56 : points <= 56 ? 88 : 144;
}

// The rows of a ring's slot: its points' positions (x, y, z), then the first
// and second face from each point towards the next ring and their sum.
enum TubeRow : std::uint32_t
{
    positionRows = 0,
    firstFaceRows = 3,
    secondFaceRows = 6,
    bothFacesRows = 9,
    tubeRowsPerSlot = 12
};

// The rows of the tube's own tables (fallback normals, face windings) hold a
// float for each point a 16-float register computes.
inline std::uint32_t tubeTableStride(std::uint32_t points)
{
    return (points + 15) / 16 * 16;
}

// Six slots (one without faces and five the rings take in turn) and three
// rows of faces for each cap, with a row to spare past them.
constexpr std::size_t tubeSlots = 6;
inline std::size_t tubeScratchFloats(std::uint32_t points)
{
    return (tubeSlots * tubeRowsPerSlot + 7) * std::size_t(tubeRowStride(points));
}

struct TubeFrame
{
    // The tube's ring points, the first of which is vertex `first`.
    const Ogre::Vector3* positions = nullptr;
    std::uint32_t first = 0;
    unsigned char* target = nullptr;
    std::uint32_t rings = 0;
    std::uint32_t points = 0;
    std::uint32_t rowStride = 0;
    // Floats from one row of the tables below to the next.
    std::uint32_t tableStride = 0;
    // Rows x, y, z for each ring's points, then for each cap's copies.
    const float* fallback = nullptr;
    const std::uint32_t* seams = nullptr;
    // Null for an open end.
    const std::uint32_t* caps[2] = {nullptr, nullptr};
    // Where a cap's copies are consecutive vertices, the first of them, so
    // that they are stored as a run; otherwise ~0u.
    std::uint32_t capRuns[2] = {~0u, ~0u};
    // Per face 0 or −0 (wound the other way): a row for each cap's faces,
    // and rows of each ring's first and second faces, sideSignStride floats
    // from one ring's to the next (0 where the rings share theirs); no side
    // rows where no side face is wound the other way.
    const float* capSigns = nullptr;
    const float* sideSigns = nullptr;
    std::size_t sideSignStride = 0;
    float* scratch = nullptr;
    FaceNormals::Bounds* bounds = nullptr;
};

void runTubeScalar(const TubeFrame& frame);
void runTubeSse2(const TubeFrame& frame);
void runTubeAvx(const TubeFrame& frame);
void runTubeAvx512(const TubeFrame& frame);

namespace
{
constexpr std::size_t tubeVertexBytes = 24;

inline float flipSign(float value, float sign)
{
    std::uint32_t bits, signBits;
    std::memcpy(&bits, &value, sizeof bits);
    std::memcpy(&signBits, &sign, sizeof signBits);
    bits ^= signBits;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct ScalarLanes
{
    using V = float;
    using M = bool;
    static constexpr std::uint32_t width = 1;

    static V load(const float* p) { return *p; }
    static void store(float* p, V v) { *p = v; }
    static V splat(float x) { return x; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static V div(V a, V b) { return a / b; }
    static V root(V a) { return std::sqrt(a); }
    // As minps and maxps: the second operand unless the first is smaller
    // (larger).
    static V lower(V a, V b) { return a < b ? a : b; }
    static V higher(V a, V b) { return a > b ? a : b; }
    static V flip(V a, V sign) { return flipSign(a, sign); }
    static M finite(V x, V y, V z) { return ((x - x) + (y - y)) + (z - z) == 0.0f; }
    static M usable(V length)
    {
        return length >= std::numeric_limits<float>::min() &&
               length <= std::numeric_limits<float>::max();
    }
    static M both(M a, M b) { return a && b; }
    static V keep(V v, M m) { return m ? v : 0.0f; }
    static V select(M m, V a, V b) { return m ? a : b; }
    // The lanes' numbers 0, 1, …, and whether each lane's is in [begin, end).
    static V ramp() { return 0.0f; }
    static M inRange(V lane, V begin, V end) { return lane >= begin && lane < end; }
    // count points into planes.
    static void gather(const Ogre::Vector3* p, std::uint32_t count, float* x, float* y, float* z)
    {
        for (std::uint32_t j = 0; j < count; ++j)
        {
            x[j] = p[j].x;
            y[j] = p[j].y;
            z[j] = p[j].z;
        }
    }
    static bool any(M m) { return m; }
    static bool all(M m) { return m; }
    static M either(M a, M b) { return a || b; }
    static float lowest(V v) { return v; }
    static float highest(V v) { return v; }

    // Vertices of lanes 0 to lanes − 1: position values[0 .. 3), normal
    // values[3 .. 6), at the vertex numbers given (or first, first + 1, …).
    static void storeRun(unsigned char* first, const V (&values)[6], std::uint32_t)
    {
        std::memcpy(first, values, sizeof values);
    }
    static void storeAt(unsigned char* target, const std::uint32_t* numbers, const V (&values)[6],
                        std::uint32_t)
    {
        std::memcpy(target + std::size_t(numbers[0]) * tubeVertexBytes, values, sizeof values);
    }
};

#if defined(__SSE2__)
// Four vertices: values[i] holds item i of each. Writes the first `lanes`.
inline void storeFour(unsigned char* const (&at)[4], const __m128 (&values)[6], std::uint32_t lanes)
{
    __m128 r0 = values[0], r1 = values[1], r2 = values[2], r3 = values[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 low = _mm_unpacklo_ps(values[4], values[5]);
    const __m128 high = _mm_unpackhi_ps(values[4], values[5]);
    if (lanes >= 4)
    {
        _mm_storeu_ps(reinterpret_cast<float*>(at[0]), r0);
        _mm_storel_pi(reinterpret_cast<__m64*>(at[0] + 16), low);
        _mm_storeu_ps(reinterpret_cast<float*>(at[1]), r1);
        _mm_storeh_pi(reinterpret_cast<__m64*>(at[1] + 16), low);
        _mm_storeu_ps(reinterpret_cast<float*>(at[2]), r2);
        _mm_storel_pi(reinterpret_cast<__m64*>(at[2] + 16), high);
        _mm_storeu_ps(reinterpret_cast<float*>(at[3]), r3);
        _mm_storeh_pi(reinterpret_cast<__m64*>(at[3] + 16), high);
        return;
    }
    const __m128 heads[4] = {r0, r1, r2, r3};
    for (std::uint32_t k = 0; k < lanes; ++k)
    {
        _mm_storeu_ps(reinterpret_cast<float*>(at[k]), heads[k]);
        const __m128 tail = k < 2 ? low : high;
        if (k % 2 == 0)
            _mm_storel_pi(reinterpret_cast<__m64*>(at[k] + 16), tail);
        else
            _mm_storeh_pi(reinterpret_cast<__m64*>(at[k] + 16), tail);
    }
}

struct Sse2Lanes
{
    using V = __m128;
    using M = __m128;
    static constexpr std::uint32_t width = 4;

    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V splat(float x) { return _mm_set1_ps(x); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V root(V a) { return _mm_sqrt_ps(a); }
    static V lower(V a, V b) { return _mm_min_ps(a, b); }
    static V higher(V a, V b) { return _mm_max_ps(a, b); }
    static V flip(V a, V sign) { return _mm_xor_ps(a, sign); }
    static M finite(V x, V y, V z)
    {
        const V spread =
            _mm_add_ps(_mm_add_ps(_mm_sub_ps(x, x), _mm_sub_ps(y, y)), _mm_sub_ps(z, z));
        return _mm_cmpeq_ps(spread, _mm_setzero_ps());
    }
    static M usable(V length)
    {
        return _mm_and_ps(_mm_cmpge_ps(length, splat(std::numeric_limits<float>::min())),
                          _mm_cmple_ps(length, splat(std::numeric_limits<float>::max())));
    }
    static M both(M a, M b) { return _mm_and_ps(a, b); }
    static V keep(V v, M m) { return _mm_and_ps(m, v); }
    static V select(M m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static V ramp() { return _mm_set_ps(3, 2, 1, 0); }
    static M inRange(V lane, V begin, V end)
    {
        return _mm_and_ps(_mm_cmpge_ps(lane, begin), _mm_cmplt_ps(lane, end));
    }
    // Four points at a time: x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3.
    static void gather(const Ogre::Vector3* p, std::uint32_t count, float* x, float* y, float* z)
    {
        std::uint32_t j = 0;
        for (; j + 4 <= count; j += 4)
        {
            const float* in = &p[j].x;
            const __m128 m0 = _mm_loadu_ps(in), m1 = _mm_loadu_ps(in + 4),
                         m2 = _mm_loadu_ps(in + 8);
            const __m128 x2y2x3y3 = _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(2, 1, 3, 2));
            const __m128 y0z0y1z1 = _mm_shuffle_ps(m0, m1, _MM_SHUFFLE(1, 0, 2, 1));
            _mm_storeu_ps(x + j, _mm_shuffle_ps(m0, x2y2x3y3, _MM_SHUFFLE(2, 0, 3, 0)));
            _mm_storeu_ps(y + j, _mm_shuffle_ps(y0z0y1z1, x2y2x3y3, _MM_SHUFFLE(3, 1, 2, 0)));
            _mm_storeu_ps(z + j, _mm_shuffle_ps(y0z0y1z1, m2, _MM_SHUFFLE(3, 0, 3, 1)));
        }
        ScalarLanes::gather(p + j, count - j, x + j, y + j, z + j);
    }
    static bool any(M m) { return _mm_movemask_ps(m) != 0; }
    static bool all(M m) { return _mm_movemask_ps(m) == 0xf; }
    static M either(M a, M b) { return _mm_or_ps(a, b); }
    static float lowest(V v)
    {
        v = _mm_min_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_min_ss(v, _mm_shuffle_ps(v, v, 1)));
    }
    static float highest(V v)
    {
        v = _mm_max_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_max_ss(v, _mm_shuffle_ps(v, v, 1)));
    }
    static void storeRun(unsigned char* first, const V (&values)[6], std::uint32_t lanes)
    {
        unsigned char* const at[4] = {first, first + tubeVertexBytes, first + 2 * tubeVertexBytes,
                                      first + 3 * tubeVertexBytes};
        storeFour(at, values, lanes);
    }
    static void storeAt(unsigned char* target, const std::uint32_t* numbers, const V (&values)[6],
                        std::uint32_t lanes)
    {
        unsigned char* at[4] = {target, target, target, target};
        for (std::uint32_t k = 0; k < 4; ++k)
            if (k < lanes)
                at[k] = target + std::size_t(numbers[k]) * tubeVertexBytes;
        storeFour(at, values, lanes);
    }
};
#endif

#if defined(__AVX__)
struct AvxLanes
{
    using V = __m256;
    using M = __m256;
    static constexpr std::uint32_t width = 8;

    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V splat(float x) { return _mm256_set1_ps(x); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V root(V a) { return _mm256_sqrt_ps(a); }
    static V lower(V a, V b) { return _mm256_min_ps(a, b); }
    static V higher(V a, V b) { return _mm256_max_ps(a, b); }
    static V flip(V a, V sign) { return _mm256_xor_ps(a, sign); }
    static M finite(V x, V y, V z)
    {
        const V spread = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(x, x), _mm256_sub_ps(y, y)),
                                       _mm256_sub_ps(z, z));
        return _mm256_cmp_ps(spread, _mm256_setzero_ps(), _CMP_EQ_OQ);
    }
    static M usable(V length)
    {
        return _mm256_and_ps(
            _mm256_cmp_ps(length, splat(std::numeric_limits<float>::min()), _CMP_GE_OQ),
            _mm256_cmp_ps(length, splat(std::numeric_limits<float>::max()), _CMP_LE_OQ));
    }
    static M both(M a, M b) { return _mm256_and_ps(a, b); }
    static V keep(V v, M m) { return _mm256_and_ps(m, v); }
    static V select(M m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
    static V ramp() { return _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0); }
    static M inRange(V lane, V begin, V end)
    {
        return _mm256_and_ps(_mm256_cmp_ps(lane, begin, _CMP_GE_OQ),
                             _mm256_cmp_ps(lane, end, _CMP_LT_OQ));
    }
    static void gather(const Ogre::Vector3* p, std::uint32_t count, float* x, float* y, float* z)
    {
        Sse2Lanes::gather(p, count, x, y, z);
    }
    static bool any(M m) { return _mm256_movemask_ps(m) != 0; }
    static bool all(M m) { return _mm256_movemask_ps(m) == 0xff; }
    static M either(M a, M b) { return _mm256_or_ps(a, b); }
    static float lowest(V v)
    {
        return Sse2Lanes::lowest(
            _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
    }
    static float highest(V v)
    {
        return Sse2Lanes::highest(
            _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
    }
    static void halves(const V (&values)[6], __m128 (&low)[6], __m128 (&high)[6])
    {
        for (int i = 0; i < 6; ++i)
        {
            low[i] = _mm256_castps256_ps128(values[i]);
            high[i] = _mm256_extractf128_ps(values[i], 1);
        }
    }
    static void storeRun(unsigned char* first, const V (&values)[6], std::uint32_t lanes)
    {
        __m128 low[6], high[6];
        halves(values, low, high);
        Sse2Lanes::storeRun(first, low, lanes);
        if (lanes > 4)
            Sse2Lanes::storeRun(first + 4 * tubeVertexBytes, high, lanes - 4);
    }
    static void storeAt(unsigned char* target, const std::uint32_t* numbers, const V (&values)[6],
                        std::uint32_t lanes)
    {
        __m128 low[6], high[6];
        halves(values, low, high);
        Sse2Lanes::storeAt(target, numbers, low, lanes);
        if (lanes > 4)
            Sse2Lanes::storeAt(target, numbers + 4, high, lanes - 4);
    }
};
#endif

#if defined(__AVX512F__)
struct Avx512Lanes
{
    using V = __m512;
    using M = __mmask16;
    static constexpr std::uint32_t width = 16;

    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static V splat(float x) { return _mm512_set1_ps(x); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V root(V a) { return _mm512_sqrt_ps(a); }
    static V lower(V a, V b) { return _mm512_min_ps(a, b); }
    static V higher(V a, V b) { return _mm512_max_ps(a, b); }
    static V flip(V a, V sign)
    {
        return _mm512_castsi512_ps(
            _mm512_xor_si512(_mm512_castps_si512(a), _mm512_castps_si512(sign)));
    }
    static M finite(V x, V y, V z)
    {
        const V spread = _mm512_add_ps(_mm512_add_ps(_mm512_sub_ps(x, x), _mm512_sub_ps(y, y)),
                                       _mm512_sub_ps(z, z));
        return _mm512_cmp_ps_mask(spread, _mm512_setzero_ps(), _CMP_EQ_OQ);
    }
    static M usable(V length)
    {
        return _mm512_cmp_ps_mask(length, splat(std::numeric_limits<float>::min()), _CMP_GE_OQ) &
               _mm512_cmp_ps_mask(length, splat(std::numeric_limits<float>::max()), _CMP_LE_OQ);
    }
    static M both(M a, M b) { return a & b; }
    static V keep(V v, M m) { return _mm512_maskz_mov_ps(m, v); }
    static V select(M m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
    static V ramp() { return _mm512_set_ps(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0); }
    static M inRange(V lane, V begin, V end)
    {
        return _mm512_cmp_ps_mask(lane, begin, _CMP_GE_OQ) &
               _mm512_cmp_ps_mask(lane, end, _CMP_LT_OQ);
    }
    static bool any(M m) { return m != 0; }
    static bool all(M m) { return m == 0xffff; }
    static M either(M a, M b) { return a | b; }
    static __m256 upperHalf(V v)
    {
        return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
    }
    static float lowest(V v)
    {
        return AvxLanes::lowest(_mm256_min_ps(_mm512_castps512_ps256(v), upperHalf(v)));
    }
    static float highest(V v)
    {
        return AvxLanes::highest(_mm256_max_ps(_mm512_castps512_ps256(v), upperHalf(v)));
    }
    // A ring of at most 16 points as one register a row, point 0 in the
    // lanes past its last: three loads and two permutations a row.
    static void ringRows(const Ogre::Vector3* p, std::uint32_t count, V (&rows)[3])
    {
        const float* const in = &p[0].x;
        const std::uint32_t floats = 3 * count;
        const auto part = [&](std::uint32_t from)
        {
            const std::uint32_t n = floats > from ? std::min(floats - from, 16u) : 0;
            return _mm512_maskz_loadu_ps(__mmask16((1u << n) - 1), in + from);
        };
        const __m512 low = part(0), middle = part(16), high = part(32);
        const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        // Float 3i + axis for point i, and axis (point 0's) past the last.
        const __m512i first =
            _mm512_maskz_mullo_epi32(_mm512_cmplt_epu32_mask(lane, _mm512_set1_epi32(int(count))),
                                     lane, _mm512_set1_epi32(3));
        for (int axis = 0; axis < 3; ++axis)
        {
            const __m512i index = _mm512_add_epi32(first, _mm512_set1_epi32(axis));
            rows[axis] = _mm512_mask_permutexvar_ps(
                _mm512_permutex2var_ps(low, index, middle),
                _mm512_cmpge_epu32_mask(index, _mm512_set1_epi32(32)), index, high);
        }
    }
    static void gather(const Ogre::Vector3* p, std::uint32_t count, float* x, float* y, float* z)
    {
        Sse2Lanes::gather(p, count, x, y, z);
    }
    // Faces 1 to points − 2 of a cap of at most 16 points (one register a
    // row) added in order, each axis as the rows' loop adds it: the faces
    // regrouped four to a register as x, y, z and 0, then one addition of
    // four floats a face, where the loop took three loads and three additions.
    static bool fanTotal(const V (&n)[3], std::uint32_t points, float (&total)[3])
    {
        if (points < 3 || points > 16)
            return false;
        // Lane 4k: x of face k, 4k + 1: its y (16 + k), 4k + 2: its z.
        static constexpr std::int32_t xyOf[16] = {0, 16, 0, 0, 1, 17, 0, 0,
                                                  2, 18, 0, 0, 3, 19, 0, 0};
        static constexpr std::int32_t zOf[16] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
        alignas(64) float faces[64];
        for (std::uint32_t m = 0; 4 * m + 2 <= points; ++m)
        {
            const __m512i shift = _mm512_set1_epi32(std::int32_t(4 * m));
            const __m512 xy = _mm512_maskz_permutex2var_ps(
                0x3333, n[0], _mm512_add_epi32(_mm512_loadu_si512(xyOf), shift), n[1]);
            _mm512_store_ps(
                faces + 16 * m,
                _mm512_mask_permutexvar_ps(xy, 0x4444,
                                           _mm512_add_epi32(_mm512_loadu_si512(zOf), shift), n[2]));
        }
        __m128 sum = _mm_load_ps(faces + 4);
        for (std::uint32_t j = 2; j + 1 < points; ++j)
            sum = _mm_add_ps(sum, _mm_load_ps(faces + 4 * j));
        alignas(16) float sums[4];
        _mm_store_ps(sums, sum);
        for (int axis = 0; axis < 3; ++axis)
            total[axis] = sums[axis];
        return true;
    }
    static void quarters(const V (&values)[6], __m128 (&parts)[4][6])
    {
        for (int i = 0; i < 6; ++i)
        {
            parts[0][i] = _mm512_extractf32x4_ps(values[i], 0);
            parts[1][i] = _mm512_extractf32x4_ps(values[i], 1);
            parts[2][i] = _mm512_extractf32x4_ps(values[i], 2);
            parts[3][i] = _mm512_extractf32x4_ps(values[i], 3);
        }
    }
    // Consecutive vertices, written as whole registers: the rows are first
    // interleaved in pairs of floats (x y, z nx, ny nz), then three pairs make
    // a vertex, eight vertices three registers. Past the last vertex nothing
    // is written.
    static void storeRun(unsigned char* first, const V (&values)[6], std::uint32_t lanes)
    {
        // Rows a and b as a0 b0 a1 b1 …, of lanes 0 to 7 and of lanes 8 to 15.
        static constexpr std::int32_t pairsOf[2][16] = {
            {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23},
            {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31}};
        // Register k of eight vertices holds their pairs 8k to 8k + 7 in the
        // order vertex by vertex: pairs (x y) and (z nx) by one permutation
        // (8 + i: the second source's), then (ny nz) into the lanes `fromLast`
        // marks.
        static constexpr std::int64_t firstPairs[3][8] = {
            {0, 8, 0, 1, 9, 0, 2, 10}, {0, 3, 11, 0, 4, 12, 0, 5}, {13, 0, 6, 14, 0, 7, 15, 0}};
        static constexpr std::int64_t lastPairs[3][8] = {
            {0, 0, 0, 0, 0, 1, 0, 0}, {2, 0, 0, 3, 0, 0, 4, 0}, {0, 5, 0, 0, 6, 0, 0, 7}};
        static constexpr __mmask8 fromLast[3] = {0x24, 0x49, 0x92};
        float* const out = reinterpret_cast<float*>(first);
        const std::uint32_t floats = 6 * lanes;
        for (std::uint32_t half = 0; half < 2 && 8 * half < lanes; ++half)
        {
            const __m512i interleave = _mm512_loadu_si512(pairsOf[half]);
            const __m512d pairs[3] = {
                _mm512_castps_pd(_mm512_permutex2var_ps(values[0], interleave, values[1])),
                _mm512_castps_pd(_mm512_permutex2var_ps(values[2], interleave, values[3])),
                _mm512_castps_pd(_mm512_permutex2var_ps(values[4], interleave, values[5]))};
            for (std::uint32_t k = 0; k < 3; ++k)
            {
                const std::uint32_t offset = 48 * half + 16 * k;
                if (offset >= floats)
                    break;
                const __m512d two =
                    _mm512_permutex2var_pd(pairs[0], _mm512_loadu_si512(firstPairs[k]), pairs[1]);
                const __m512 vertices = _mm512_castpd_ps(_mm512_mask_permutexvar_pd(
                    two, fromLast[k], _mm512_loadu_si512(lastPairs[k]), pairs[2]));
                if (floats - offset >= 16)
                    _mm512_storeu_ps(out + offset, vertices);
                else
                    _mm512_mask_storeu_ps(out + offset, __mmask16((1u << (floats - offset)) - 1),
                                          vertices);
            }
        }
    }
    static void storeAt(unsigned char* target, const std::uint32_t* numbers, const V (&values)[6],
                        std::uint32_t lanes)
    {
        __m128 parts[4][6];
        quarters(values, parts);
        for (std::uint32_t q = 0; q < 4 && 4 * q < lanes; ++q)
            Sse2Lanes::storeAt(target, numbers + 4 * q, parts[q], lanes - 4 * q);
    }
};
#endif

template <class L>
inline void cross(const typename L::V (&e1)[3], const typename L::V (&e2)[3], typename L::V (&n)[3])
{
    n[0] = L::sub(L::mul(e1[1], e2[2]), L::mul(e1[2], e2[1]));
    n[1] = L::sub(L::mul(e1[2], e2[0]), L::mul(e1[0], e2[2]));
    n[2] = L::sub(L::mul(e1[0], e2[1]), L::mul(e1[1], e2[0]));
}

// A face normal made zero where it is not finite (a face left out) or where
// `lanes` is false.
template <class L> inline void leaveOutFaces(typename L::V (&n)[3], typename L::M lanes)
{
    const typename L::M keep = L::both(L::finite(n[0], n[1], n[2]), lanes);
    for (auto& axis : n)
        axis = L::keep(axis, keep);
}

// A face normal turned by `sign` (−0 or 0), then left out as above.
template <class L>
inline void finishFace(typename L::V (&n)[3], typename L::V sign, typename L::M lanes)
{
    for (auto& axis : n)
        axis = L::flip(axis, sign);
    leaveOutFaces<L>(n, lanes);
}

// The side faces of a row of points a: (a, b, c) and (a, c, d), with b the
// next point on the ring, c the next ring's next point and d the next ring's
// point, each wound the other way where `signs` (two rows, `tableStride`
// floats apart, or null for none) says −0, and their sum.
template <class L>
__attribute__((always_inline)) inline void
sideFaces(const typename L::V (&a)[3], const typename L::V (&b)[3], const typename L::V (&c)[3],
          const typename L::V (&d)[3], const float* signs, std::size_t tableStride,
          typename L::M everyLane, typename L::V (&first)[3], typename L::V (&second)[3],
          typename L::V (&both)[3])
{
    typename L::V e1[3], e2[3], e3[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        e1[axis] = L::sub(b[axis], a[axis]);
        e2[axis] = L::sub(c[axis], a[axis]);
        e3[axis] = L::sub(d[axis], a[axis]);
    }
    cross<L>(e1, e2, first);
    cross<L>(e2, e3, second);
    if (signs)
    {
        const typename L::V firstSign = L::load(signs);
        const typename L::V secondSign = L::load(signs + tableStride);
        for (int axis = 0; axis < 3; ++axis)
        {
            first[axis] = L::flip(first[axis], firstSign);
            second[axis] = L::flip(second[axis], secondSign);
        }
    }
    for (int axis = 0; axis < 3; ++axis)
        both[axis] = L::add(first[axis], second[axis]);
    // A sum is finite only where both faces are, so one test of the sums
    // stands for both faces' tests; a face that is not finite (rare) is left
    // out.
    if (!L::all(L::finite(both[0], both[1], both[2])))
    {
        leaveOutFaces<L>(first, everyLane);
        leaveOutFaces<L>(second, everyLane);
        for (int axis = 0; axis < 3; ++axis)
            both[axis] = L::add(first[axis], second[axis]);
    }
}

// values[3 .. 6) = sum × (1 / |sum|), or the fallback where the sum's length
// is zero or not finite.
// `fallback`: rows x, y and z, `tableStride` floats apart, read only where a
// lane that is stored (not `idle`) needs it: a sum without a usable length is
// rare, and the rows then stay out of the caches.
template <class L>
inline void normalise(const typename L::V (&sum)[3], const float* fallback, std::size_t tableStride,
                      typename L::M idle, typename L::V (&values)[6])
{
    const typename L::V length = L::root(
        L::add(L::add(L::mul(sum[0], sum[0]), L::mul(sum[1], sum[1])), L::mul(sum[2], sum[2])));
    const typename L::M usable = L::usable(length);
    const typename L::V inverse = L::div(L::splat(1.0f), length);
    for (int axis = 0; axis < 3; ++axis)
        values[3 + axis] = L::mul(sum[axis], inverse);
    if (L::all(L::either(usable, idle)))
        return;
    for (int axis = 0; axis < 3; ++axis)
        values[3 + axis] =
            L::select(usable, values[3 + axis], L::load(fallback + axis * tableStride));
}

// The bounds of the finite positions among `count`, point by point, with the
// lanes' operations: a position with an axis that is not finite is no part of
// them.
inline void finiteBounds(const Ogre::Vector3* positions, std::size_t count,
                         FaceNormals::Bounds& bounds)
{
    using L = ScalarLanes;
    float lowest[3], highest[3], farthest = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        lowest[axis] = std::numeric_limits<float>::max();
        highest[axis] = -std::numeric_limits<float>::max();
    }
    bool anyFinite = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Ogre::Vector3& p = positions[i];
        if (!L::finite(p.x, p.y, p.z))
            continue;
        anyFinite = true;
        for (int axis = 0; axis < 3; ++axis)
        {
            lowest[axis] = L::lower(p[axis], lowest[axis]);
            highest[axis] = L::higher(p[axis], highest[axis]);
        }
        farthest = L::higher(L::add(L::add(L::mul(p.x, p.x), L::mul(p.y, p.y)), L::mul(p.z, p.z)),
                             farthest);
    }
    if (!anyFinite)
        return;
    bounds.minimum.makeFloor(Ogre::Vector3(lowest));
    bounds.maximum.makeCeil(Ogre::Vector3(highest));
    bounds.largestSquaredLength = std::max(bounds.largestSquaredLength, farthest);
    bounds.empty = false;
}

// A cap's faces (c0, cj, cj+1) for a row of points cj: from the hub c0 to
// each point and the next one, turned by `sign`, and left out outside
// `lanes` (faces 1 to points − 2) or where not finite.
template <class L>
__attribute__((always_inline)) inline void
capFaceNormals(const typename L::V (&hub)[3], const typename L::V (&point)[3],
               const typename L::V (&next)[3], typename L::V sign, typename L::M lanes,
               typename L::V (&n)[3])
{
    typename L::V e1[3], e2[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        e1[axis] = L::sub(point[axis], hub[axis]);
        e2[axis] = L::sub(next[axis], hub[axis]);
    }
    cross<L>(e1, e2, n);
    finishFace<L>(n, sign, lanes);
}

// A cap's faces 1 to points − 2 from rows x, y and z, added in order: what
// copy 0 of the cap takes.
inline void fanTotalFromRows(const float* const (&rows)[3], std::uint32_t points, float (&total)[3])
{
    for (int axis = 0; axis < 3; ++axis)
        total[axis] = rows[axis][1];
    for (std::uint32_t j = 2; j + 1 < points; ++j)
        for (int axis = 0; axis < 3; ++axis)
            total[axis] += rows[axis][j];
}

// The bounds of a tube's positions, gathered lane by lane. They are those of
// the finite positions only while every position is finite, which `spread`
// tells: a position's squared length less itself is zero unless the position
// is not finite (or the square overflows), and a NaN stays in the sum.
// Otherwise finish() does them again, point by point.
template <class L> struct LaneBounds
{
    using V = typename L::V;
    V lowest[3] = {L::splat(std::numeric_limits<float>::max()),
                   L::splat(std::numeric_limits<float>::max()),
                   L::splat(std::numeric_limits<float>::max())};
    V highest[3] = {L::splat(-std::numeric_limits<float>::max()),
                    L::splat(-std::numeric_limits<float>::max()),
                    L::splat(-std::numeric_limits<float>::max())};
    V farthest = L::splat(0.0f);
    V spread = L::splat(0.0f);

    __attribute__((always_inline)) void take(const V (&position)[3])
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            lowest[axis] = L::lower(position[axis], lowest[axis]);
            highest[axis] = L::higher(position[axis], highest[axis]);
        }
        const V squared =
            L::add(L::add(L::mul(position[0], position[0]), L::mul(position[1], position[1])),
                   L::mul(position[2], position[2]));
        farthest = L::higher(squared, farthest);
        spread = L::add(spread, L::sub(squared, squared));
    }

    __attribute__((always_inline)) void finish(const TubeFrame& f) const
    {
        const V zero = L::splat(0.0f);
        if (!L::all(L::finite(spread, zero, zero)))
        {
            finiteBounds(f.positions, std::size_t(f.rings) * f.points, *f.bounds);
            return;
        }
        FaceNormals::Bounds& bounds = *f.bounds;
        bounds.minimum.makeFloor(
            Ogre::Vector3(L::lowest(lowest[0]), L::lowest(lowest[1]), L::lowest(lowest[2])));
        bounds.maximum.makeCeil(
            Ogre::Vector3(L::highest(highest[0]), L::highest(highest[1]), L::highest(highest[2])));
        bounds.largestSquaredLength = std::max(bounds.largestSquaredLength, L::highest(farthest));
        bounds.empty = false;
    }
};

// A seam copy shares its ring point's position and normal.
inline void copySeams(const TubeFrame& f)
{
    for (std::uint32_t r = 0; r < f.rings; ++r)
    {
        const std::size_t point = f.first + std::size_t(r) * f.points;
        if (f.seams[r] != point)
            std::memcpy(f.target + std::size_t(f.seams[r]) * tubeVertexBytes,
                        f.target + point * tubeVertexBytes, tubeVertexBytes);
    }
}

template <class L, std::uint32_t stride> void runTube(const TubeFrame& f)
{
    using V = typename L::V;
    using M = typename L::M;
    constexpr std::uint32_t w = L::width;
    constexpr std::size_t slotFloats = std::size_t(tubeRowsPerSlot) * stride;
    const std::uint32_t rings = f.rings;
    const std::uint32_t points = f.points;
    // Points a row computes: every ring point, and on a wide path the rest of
    // the last register.
    const std::uint32_t computed = (points + w - 1) / w * w;
    const std::size_t tableStride = f.tableStride;
    // Slot 0 holds no faces (the ring before the first, and the faces the last
    // ring has towards no next one): the scratch starts zeroed, and nothing
    // writes there. The rings take the other five in turn: a ring's sums need
    // its own faces and those of the ring before, computed a ring earlier, and
    // its faces the positions of the ring and the next, read two rings
    // earlier, so that no load waits for a store just made.
    float* const zeroSlot = f.scratch + tubePad;
    float* ringSlots[tubeSlots - 1];
    for (std::size_t k = 0; k + 1 < tubeSlots; ++k)
        ringSlots[k] = zeroSlot + (k + 1) * slotFloats;
    // Three rows of faces for each cap.
    float* const capRows = zeroSlot + tubeSlots * slotFloats;
    const auto at = [](float* slot, std::uint32_t row, int axis)
    { return slot + (row + axis) * std::size_t(stride); };
    unsigned char* const target = f.target;
    const V zero = L::splat(0.0f);
    const V ramp = L::ramp();
    const M everyLane = L::inRange(ramp, zero, L::splat(float(w)));
    const M noLane = L::inRange(ramp, zero, zero);

    // Ring r's points as rows; past the last point, point 0 again (the seam's
    // neighbour), and on a wide path point 0 in the lanes computed past it.
    const auto gatherRing = [&](std::uint32_t r, float* slot) __attribute__((always_inline))
    {
        L::gather(f.positions + std::size_t(r) * points, points, at(slot, positionRows, 0),
                  at(slot, positionRows, 1), at(slot, positionRows, 2));
        // One register's width from `points` covers every lane computed past
        // it (computed < points + w), and fits the row.
        for (int axis = 0; axis < 3; ++axis)
            L::store(at(slot, positionRows, axis) + points,
                     L::splat(at(slot, positionRows, axis)[0]));
    };

    // The two faces from each point of ring r towards ring r + 1.
    const auto facesOf = [&](std::uint32_t r, float* slot, float* next)
        __attribute__((always_inline))
    {
        const float* const firstSigns = f.sideSigns ? f.sideSigns + r * f.sideSignStride : nullptr;
        for (std::uint32_t j = 0; j < computed; j += w)
        {
            V a[3], b[3], c[3], d[3];
            for (int axis = 0; axis < 3; ++axis)
            {
                a[axis] = L::load(at(slot, positionRows, axis) + j);
                b[axis] = L::load(at(slot, positionRows, axis) + j + 1);
                c[axis] = L::load(at(next, positionRows, axis) + j + 1);
                d[axis] = L::load(at(next, positionRows, axis) + j);
            }
            V n1[3], n2[3], both[3];
            sideFaces<L>(a, b, c, d, firstSigns ? firstSigns + j : nullptr, tableStride, everyLane,
                         n1, n2, both);
            for (int axis = 0; axis < 3; ++axis)
            {
                L::store(at(slot, firstFaceRows, axis) + j, n1[axis]);
                L::store(at(slot, secondFaceRows, axis) + j, n2[axis]);
                L::store(at(slot, bothFacesRows, axis) + j, both[axis]);
            }
        }
        // Point 0's neighbour before it is the ring's last point.
        for (int axis = 0; axis < 3; ++axis)
        {
            at(slot, firstFaceRows, axis)[-1] = at(slot, firstFaceRows, axis)[points - 1];
            at(slot, bothFacesRows, axis)[-1] = at(slot, bothFacesRows, axis)[points - 1];
        }
    };

    // Each point's sum: both faces of its own (as corner a), the first face of
    // the point before it (as b), both faces of the point before it on the
    // ring before (as c) and the second face of the point on the ring before
    // (as d). Then its unit normal, and the bounds of the positions.
    // The bounds take every lane computed: those past the last point hold
    // point 0 again.
    LaneBounds<L> bounds;
    // The lanes past the last point, all in the last register a row computes.
    const M lastIdle = L::inRange(L::add(L::splat(float(computed - w)), ramp),
                                  L::splat(float(points)), L::splat(float(computed)));
    const auto storeRing = [&](std::uint32_t r, float* position, float* before)
        __attribute__((always_inline))
    {
        float* const own = r + 1 < rings ? position : zeroSlot;
        const float* const fallback = f.fallback + std::size_t(r) * 3 * tableStride;
        unsigned char* const out = target + (f.first + std::size_t(r) * points) * tubeVertexBytes;
        for (std::uint32_t j = 0; j < computed; j += w)
        {
            V sum[3], values[6];
            for (int axis = 0; axis < 3; ++axis)
            {
                sum[axis] = L::add(L::add(L::add(L::load(at(own, bothFacesRows, axis) + j),
                                                 L::load(at(own, firstFaceRows, axis) + j - 1)),
                                          L::load(at(before, bothFacesRows, axis) + j - 1)),
                                   L::load(at(before, secondFaceRows, axis) + j));
                values[axis] = L::load(at(position, positionRows, axis) + j);
            }
            // The lanes past the last point are computed, not stored.
            const M idle = j + w > points ? lastIdle : noLane;
            normalise<L>(sum, fallback + j, tableStride, idle, values);
            bounds.take({values[0], values[1], values[2]});
            L::storeRun(out + std::size_t(j) * tubeVertexBytes, values, std::min(w, points - j));
        }
    };

    // A cap: face j (0 < j < points − 1) is (c0, cj, cj+1); copy j's sum is
    // faces j − 1 and j, and copy 0 takes every face, added in order.
    // Its faces and copy 0's total, a ring ahead of the sums that read them.
    const auto capFacesOf = [&](int end, float* slot) __attribute__((always_inline))
    {
        float* const capFaces = capRows + end * 3 * std::size_t(stride);
        const float* const capSigns = f.capSigns + end * tableStride;
        V hub[3];
        for (int axis = 0; axis < 3; ++axis)
            hub[axis] = L::splat(at(slot, positionRows, axis)[0]);
        const V fanBegin = L::splat(1.0f), fanEnd = L::splat(float(points - 1));
        for (std::uint32_t j = 0; j < computed; j += w)
        {
            V point[3], next[3], n[3];
            for (int axis = 0; axis < 3; ++axis)
            {
                point[axis] = L::load(at(slot, positionRows, axis) + j);
                next[axis] = L::load(at(slot, positionRows, axis) + j + 1);
            }
            capFaceNormals<L>(hub, point, next, L::load(capSigns + j),
                              L::inRange(L::add(L::splat(float(j)), ramp), fanBegin, fanEnd), n);
            for (int axis = 0; axis < 3; ++axis)
                L::store(at(capFaces, 0, axis) + j, n[axis]);
        }
        // Copy 0's faces before it: all of them, added in order.
        float* const rows[3] = {at(capFaces, 0, 0), at(capFaces, 0, 1), at(capFaces, 0, 2)};
        float total[3];
        fanTotalFromRows(rows, points, total);
        for (int axis = 0; axis < 3; ++axis)
            rows[axis][-1] = total[axis];
    };
    const auto storeCap = [&](int end, float* slot) __attribute__((always_inline))
    {
        float* const capFaces = capRows + end * 3 * std::size_t(stride);
        const float* const fallback = f.fallback + std::size_t(rings + end) * 3 * tableStride;
        for (std::uint32_t j = 0; j < computed; j += w)
        {
            V sum[3], values[6];
            for (int axis = 0; axis < 3; ++axis)
            {
                sum[axis] = L::add(L::load(at(capFaces, 0, axis) + j - 1),
                                   L::load(at(capFaces, 0, axis) + j));
                values[axis] = L::load(at(slot, positionRows, axis) + j);
            }
            const M idle = j + w > points ? lastIdle : noLane;
            normalise<L>(sum, fallback + j, tableStride, idle, values);
            if (f.capRuns[end] != ~0u)
                L::storeRun(target + (std::size_t(f.capRuns[end]) + j) * tubeVertexBytes, values,
                            std::min(w, points - j));
            else
                L::storeAt(target, f.caps[end] + j, values, std::min(w, points - j));
        }
    };

    // In the pass for ring r, ringSlots[k] holds ring r − 1 + k.
    for (std::uint32_t r = 0; r < 3 && r < rings; ++r)
        gatherRing(r, ringSlots[1 + r]);
    facesOf(0, ringSlots[1], ringSlots[2]);
    if (f.caps[0])
        capFacesOf(0, ringSlots[1]);
    for (std::uint32_t r = 0; r < rings; ++r)
    {
        if (r + 3 < rings)
            gatherRing(r + 3, ringSlots[4]);
        if (r + 2 < rings)
            facesOf(r + 1, ringSlots[2], ringSlots[3]);
        if (r + 2 == rings && f.caps[1])
            capFacesOf(1, ringSlots[2]);
        storeRing(r, ringSlots[1], r > 0 ? ringSlots[0] : zeroSlot);
        if (r == 0 && f.caps[0])
            storeCap(0, ringSlots[1]);
        if (r + 1 == rings && f.caps[1])
            storeCap(1, ringSlots[1]);
        float* const done = ringSlots[0];
        for (std::size_t k = 0; k + 2 < tubeSlots; ++k)
            ringSlots[k] = ringSlots[k + 1];
        ringSlots[tubeSlots - 2] = done;
    }

    copySeams(f);
    bounds.finish(f);
}

template <class L> void runTube(const TubeFrame& frame)
{
    if (frame.rowStride == 56)
        runTube<L, 56>(frame);
    else if (frame.rowStride == 88)
        runTube<L, 88>(frame);
    else
        runTube<L, 144>(frame);
}

#if defined(__AVX512F__)
// Rings of at most 16 points, one register a row: the loop above with every
// row kept in registers, where a point's neighbours (the next on its ring,
// the one before) come from permutations instead of loads at shifted places
// in the scratch. Each lane gets what those loads give it, in the lanes past
// the last point too, and the arithmetic is the loop's, so the two give the
// same bits.
inline void runTubeInRegisters(const TubeFrame& f)
{
    using L = Avx512Lanes;
    using V = L::V;
    using M = L::M;
    const std::uint32_t rings = f.rings;
    const std::uint32_t points = f.points;
    const std::size_t tableStride = f.tableStride;
    const V zero = L::splat(0.0f);
    const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // Lane j takes lane j + 1, the last lane lane 0: the lanes past the last
    // point hold point 0, so the last point's next is point 0 either way.
    const __m512i nextIndex =
        _mm512_and_si512(_mm512_add_epi32(lane, _mm512_set1_epi32(1)), _mm512_set1_epi32(15));
    // Lane j takes lane j − 1, lane 0 the last point's (a ring's point 0 has
    // its last point before it).
    const __m512i beforeIndex = _mm512_mask_mov_epi32(_mm512_sub_epi32(lane, _mm512_set1_epi32(1)),
                                                      1, _mm512_set1_epi32(int(points) - 1));
    const auto shifted =
        [](const __m512i& index, const V(&rows)[3], V(&out)[3]) __attribute__((always_inline))
    {
        for (int axis = 0; axis < 3; ++axis)
            out[axis] = _mm512_permutexvar_ps(index, rows[axis]);
    };
    // The lanes past the last point are computed, not stored.
    const M idle = M(~((1u << points) - 1));
    const M everyLane = M(0xffff);

    // The bounds take every lane: those past the last point hold point 0.
    LaneBounds<L> bounds;

    // A cap's faces from its ring's points and their next, and copy 0's
    // total; then every copy's normal: faces j − 1 and j (copy 0: the total
    // and face 0).
    const auto storeCap = [&](int end, const V(&ring)[3], const V(&ahead)[3])
        __attribute__((always_inline))
    {
        V hub[3], n[3];
        for (int axis = 0; axis < 3; ++axis)
            hub[axis] = _mm512_permutexvar_ps(_mm512_setzero_si512(), ring[axis]);
        // Faces 1 to points − 2 only.
        capFaceNormals<L>(hub, ring, ahead, L::load(f.capSigns + end * tableStride),
                          M(((1u << (points - 1)) - 1) & ~1u), n);
        float total[3];
        if (!L::fanTotal(n, points, total))
        {
            alignas(64) float rows[3][16];
            for (int axis = 0; axis < 3; ++axis)
                L::store(rows[axis], n[axis]);
            fanTotalFromRows({rows[0], rows[1], rows[2]}, points, total);
        }
        V sum[3], values[6];
        for (int axis = 0; axis < 3; ++axis)
        {
            const V before = _mm512_mask_mov_ps(_mm512_permutexvar_ps(beforeIndex, n[axis]), 1,
                                                L::splat(total[axis]));
            sum[axis] = L::add(before, n[axis]);
            values[axis] = ring[axis];
        }
        const float* const fallback = f.fallback + std::size_t(rings + end) * 3 * tableStride;
        normalise<L>(sum, fallback, tableStride, idle, values);
        if (f.capRuns[end] != ~0u)
            L::storeRun(f.target + std::size_t(f.capRuns[end]) * tubeVertexBytes, values, points);
        else
            L::storeAt(f.target, f.caps[end], values, points);
    };

    // Ring r and its points' next, and ring r + 1; the faces of the ring
    // before: both, as each lane's point's before, and the second (all zero
    // before ring 0). Each ring is read a ring before its faces need it: the
    // sweep has just written the points, and a load that spans several of
    // its stores waits for them to reach the cache.
    V ring[3], ahead[3], next[3] = {zero, zero, zero};
    L::ringRows(f.positions, points, ring);
    shifted(nextIndex, ring, ahead);
    if (rings > 1)
        L::ringRows(f.positions + points, points, next);
    V earlierBothBefore[3] = {zero, zero, zero}, earlierSecond[3] = {zero, zero, zero};
    for (std::uint32_t r = 0; r < rings; ++r)
    {
        V later[3] = {zero, zero, zero};
        if (r + 2 < rings)
            L::ringRows(f.positions + std::size_t(r + 2) * points, points, later);
        // The two faces from each point of ring r towards ring r + 1; none
        // from the last.
        V nextAhead[3] = {zero, zero, zero};
        V first[3] = {zero, zero, zero}, second[3] = {zero, zero, zero},
          both[3] = {zero, zero, zero};
        if (r + 1 < rings)
        {
            shifted(nextIndex, next, nextAhead);
            sideFaces<L>(ring, ahead, nextAhead, next,
                         f.sideSigns ? f.sideSigns + r * f.sideSignStride : nullptr, tableStride,
                         everyLane, first, second, both);
        }

        // Each point's sum: both faces of its own, the first face of the
        // point before it, both faces of the point before it on the ring
        // before and the second face of the point on the ring before.
        V firstBefore[3], bothBefore[3];
        shifted(beforeIndex, first, firstBefore);
        shifted(beforeIndex, both, bothBefore);
        V sum[3], values[6];
        for (int axis = 0; axis < 3; ++axis)
        {
            sum[axis] =
                L::add(L::add(L::add(both[axis], firstBefore[axis]), earlierBothBefore[axis]),
                       earlierSecond[axis]);
            values[axis] = ring[axis];
        }
        normalise<L>(sum, f.fallback + std::size_t(r) * 3 * tableStride, tableStride, idle, values);
        bounds.take(ring);
        L::storeRun(f.target + (f.first + std::size_t(r) * points) * tubeVertexBytes, values,
                    points);

        if (r == 0 && f.caps[0])
            storeCap(0, ring, ahead);
        if (r + 1 == rings && f.caps[1])
            storeCap(1, ring, ahead);

        for (int axis = 0; axis < 3; ++axis)
        {
            earlierBothBefore[axis] = bothBefore[axis];
            earlierSecond[axis] = second[axis];
            ring[axis] = next[axis];
            ahead[axis] = nextAhead[axis];
            next[axis] = later[axis];
        }
    }

    copySeams(f);
    bounds.finish(f);
}
#endif
} // namespace
