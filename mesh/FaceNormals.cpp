#include "mesh/FaceNormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define FACE_NORMALS_X86 1
#include <emmintrin.h>
#else
#define FACE_NORMALS_X86 0
#endif

namespace FaceNormals
{
namespace
{
template <typename Index>
void sumScalar(const Ogre::Vector3* positions, const Index* triangles, std::size_t indexCount,
               Sum* sums)
{
    for (std::size_t i = 0; i + 2 < indexCount; i += 3)
    {
        const Ogre::Vector3& a = positions[triangles[i]];
        const Ogre::Vector3 e1 = positions[triangles[i + 1]] - a;
        const Ogre::Vector3 e2 = positions[triangles[i + 2]] - a;
        const float n[3] = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                            e1.x * e2.y - e1.y * e2.x};
        if (!(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2])))
            continue;
        for (int corner = 0; corner < 3; ++corner)
        {
            float* target = sums[triangles[i + corner]].v;
            for (int axis = 0; axis < 3; ++axis)
                target[axis] += n[axis];
        }
    }
}

void storeScalar(const Sum* sums, std::uint32_t count, unsigned char* target, std::size_t stride)
{
    for (std::uint32_t v = 0; v < count; ++v, target += stride)
    {
        const float* s = sums[v].v;
        const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        if (!(length > 0 && std::isfinite(length)))
            continue;
        const float normal[3] = {s[0] / length, s[1] / length, s[2] / length};
        std::memcpy(target, normal, sizeof(normal));
    }
}

} // namespace

void widen(const Ogre::Vector3* positions, std::uint32_t count, Bounds& bounds)
{
    for (std::uint32_t v = 0; v < count; ++v)
    {
        const Ogre::Vector3& p = positions[v];
        if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
            continue;
        bounds.minimum.makeFloor(p);
        bounds.maximum.makeCeil(p);
        bounds.largestSquaredLength = std::max(bounds.largestSquaredLength, p.squaredLength());
        bounds.empty = false;
    }
}

namespace
{
void storePositionsScalar(const Ogre::Vector3* positions, std::uint32_t count,
                          unsigned char* target, std::size_t stride, Bounds& bounds)
{
    for (std::uint32_t v = 0; v < count; ++v)
        std::memcpy(target + v * stride, positions[v].ptr(), 3 * sizeof(float));
    widen(positions, count, bounds);
}

#if FACE_NORMALS_X86
// x, y, z, 0 without reading past the vector.
__m128 load(const Ogre::Vector3& p)
{
    // The floats are only 4-byte aligned: copy the pair out rather than read
    // it through a double pointer (the compiler makes this one movsd).
    double pair;
    std::memcpy(&pair, &p.x, sizeof pair);
    const __m128 xy = _mm_castpd_ps(_mm_load_sd(&pair));
    return _mm_movelh_ps(xy, _mm_load_ss(&p.z));
}

void storeXyz(unsigned char* target, __m128 value)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(target), value);
    _mm_store_ss(reinterpret_cast<float*>(target) + 2, _mm_movehl_ps(value, value));
}

template <typename Index>
void sumSse2(const Ogre::Vector3* positions, const Index* triangles, std::size_t indexCount,
             Sum* sums)
{
    for (std::size_t i = 0; i + 2 < indexCount; i += 3)
    {
        const std::uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        const __m128 pa = load(positions[a]);
        const __m128 e1 = _mm_sub_ps(load(positions[b]), pa);
        const __m128 e2 = _mm_sub_ps(load(positions[c]), pa);
        // (y, z, x) and (z, x, y) of each edge.
        const __m128 e1yzx = _mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 e1zxy = _mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 e2yzx = _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 e2zxy = _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 n = _mm_sub_ps(_mm_mul_ps(e1yzx, e2zxy), _mm_mul_ps(e1zxy, e2yzx));
        // n − n is 0 in every finite lane and NaN in the others.
        if ((_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(n, n), _mm_setzero_ps())) & 7) != 7)
            continue;
        _mm_store_ps(sums[a].v, _mm_add_ps(_mm_load_ps(sums[a].v), n));
        _mm_store_ps(sums[b].v, _mm_add_ps(_mm_load_ps(sums[b].v), n));
        _mm_store_ps(sums[c].v, _mm_add_ps(_mm_load_ps(sums[c].v), n));
    }
}

void storeSse2(const Sum* sums, std::uint32_t count, unsigned char* target, std::size_t stride)
{
    for (std::uint32_t v = 0; v < count; ++v, target += stride)
    {
        const __m128 s = _mm_load_ps(sums[v].v);
        const __m128 squares = _mm_mul_ps(s, s);
        __m128 total =
            _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
        total = _mm_add_ss(total, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));
        const __m128 length = _mm_sqrt_ss(total);
        const float scalarLength = _mm_cvtss_f32(length);
        if (!(scalarLength > 0 && std::isfinite(scalarLength)))
            continue;
        storeXyz(target, _mm_div_ps(s, _mm_shuffle_ps(length, length, 0)));
    }
}
// Stores and gathers the bounds in one pass while every position is finite;
// a position that is not sends the bounds to the scalar loop, which skips it.
void storePositionsSse2(const Ogre::Vector3* positions, std::uint32_t count, unsigned char* target,
                        std::size_t stride, Bounds& bounds)
{
    __m128 low = load(bounds.minimum), high = load(bounds.maximum);
    __m128 largest = _mm_set_ss(bounds.largestSquaredLength);
    // p − p is 0 for a finite lane and NaN otherwise; NaN survives the sums.
    __m128 finite = _mm_setzero_ps();
    for (std::uint32_t v = 0; v < count; ++v)
    {
        const __m128 p = load(positions[v]);
        storeXyz(target + v * stride, p);
        finite = _mm_add_ps(finite, _mm_sub_ps(p, p));
        low = _mm_min_ps(low, p);
        high = _mm_max_ps(high, p);
        const __m128 squares = _mm_mul_ps(p, p);
        __m128 total =
            _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
        total = _mm_add_ss(total, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));
        largest = _mm_max_ss(largest, total);
    }
    if (count == 0)
        return;
    if ((_mm_movemask_ps(_mm_cmpeq_ps(finite, _mm_setzero_ps())) & 7) != 7)
        return widen(positions, count, bounds);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, low);
    bounds.minimum = Ogre::Vector3(lanes);
    _mm_store_ps(lanes, high);
    bounds.maximum = Ogre::Vector3(lanes);
    bounds.largestSquaredLength = _mm_cvtss_f32(largest);
    bounds.empty = false;
}
#endif
} // namespace

void storePositions(SimdPath path, const Ogre::Vector3* positions, std::uint32_t count,
                    unsigned char* target, std::size_t stride, Bounds& bounds)
{
#if FACE_NORMALS_X86
    if (path != SimdPath::scalar)
        return storePositionsSse2(positions, count, target, stride, bounds);
#endif
    (void)path;
    storePositionsScalar(positions, count, target, stride, bounds);
}

namespace
{
template <typename Index>
void sumAny(SimdPath path, const Ogre::Vector3* positions, std::uint32_t vertexCount,
            const Index* triangles, std::size_t indexCount, Sum* sums)
{
    std::fill(sums, sums + vertexCount, Sum{{0, 0, 0, 0}});
#if FACE_NORMALS_X86
    if (path != SimdPath::scalar)
        return sumSse2(positions, triangles, indexCount, sums);
#endif
    (void)path;
    sumScalar(positions, triangles, indexCount, sums);
}
} // namespace

void sum(SimdPath path, const Ogre::Vector3* positions, std::uint32_t vertexCount,
         const std::uint32_t* triangles, std::size_t indexCount, Sum* sums)
{
    sumAny(path, positions, vertexCount, triangles, indexCount, sums);
}

void sum(SimdPath path, const Ogre::Vector3* positions, std::uint32_t vertexCount,
         const std::uint16_t* triangles, std::size_t indexCount, Sum* sums)
{
    sumAny(path, positions, vertexCount, triangles, indexCount, sums);
}

void storeNormalised(SimdPath path, const Sum* sums, std::uint32_t count, unsigned char* target,
                     std::size_t stride)
{
#if FACE_NORMALS_X86
    if (path != SimdPath::scalar)
        return storeSse2(sums, count, target, stride);
#endif
    (void)path;
    storeScalar(sums, count, target, stride);
}
} // namespace FaceNormals
