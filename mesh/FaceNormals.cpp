#include "mesh/FaceNormals.h"

#include "mesh/SimdLoad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if MUSCLESIM_SIMD_X86
#include <immintrin.h>
#endif

namespace FaceNormals
{
namespace
{
bool finite(float x, float y, float z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

void widenBy(const float* p, Bounds& bounds)
{
    if (!finite(p[0], p[1], p[2]))
        return;
    const Ogre::Vector3 position(p[0], p[1], p[2]);
    bounds.minimum.makeFloor(position);
    bounds.maximum.makeCeil(position);
    bounds.largestSquaredLength = std::max(bounds.largestSquaredLength, position.squaredLength());
    bounds.empty = false;
}

void prepareScalar(const Ogre::Vector3* positions, std::uint32_t count, Vertex* vertices)
{
    for (std::uint32_t v = 0; v < count; ++v)
        vertices[v] = Vertex{{positions[v].x, positions[v].y, positions[v].z, 0}, {0, 0, 0, 0}};
}

// The vertex a face's corner names: `unitBytes` is how far apart in the array
// vertex numbers one apart in `triangles` are (the size of a Vertex for plain
// vertex numbers, a quarter of it for numbers stored four times over).
template <std::size_t unitBytes, typename Index>
__attribute__((always_inline)) inline Vertex& corner(Vertex* vertices, Index index)
{
    return *reinterpret_cast<Vertex*>(reinterpret_cast<unsigned char*>(vertices) +
                                      static_cast<std::size_t>(index) * unitBytes);
}

template <std::size_t unitBytes, typename Index>
void sumScalar(Vertex* vertices, const Index* triangles, std::size_t indexCount)
{
    for (std::size_t i = 0; i + 2 < indexCount; i += 3)
    {
        const float* a = corner<unitBytes>(vertices, triangles[i]).position;
        const float* b = corner<unitBytes>(vertices, triangles[i + 1]).position;
        const float* c = corner<unitBytes>(vertices, triangles[i + 2]).position;
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        if (!finite(n[0], n[1], n[2]))
            continue;
        for (int k = 0; k < 3; ++k)
        {
            float* target = corner<unitBytes>(vertices, triangles[i + k]).sum;
            for (int axis = 0; axis < 3; ++axis)
                target[axis] += n[axis];
        }
    }
}

// Quad (a, b, c, d): the faces (a, b, c) and (a, c, d). Each face's normal
// is the cross product of its edges from a; a and c, in both faces, take the
// sum of the two normals in one addition.
template <std::size_t unitBytes, typename Index>
void sumQuadsScalar(Vertex* vertices, const Index* quads, std::size_t indexCount)
{
    for (std::size_t i = 0; i + 3 < indexCount; i += 4)
    {
        Vertex* corners[4];
        for (int k = 0; k < 4; ++k)
            corners[k] = &corner<unitBytes>(vertices, quads[i + k]);
        const float* a = corners[0]->position;
        float edges[3][3]; // a to b, c and d
        for (int k = 0; k < 3; ++k)
            for (int axis = 0; axis < 3; ++axis)
                edges[k][axis] = corners[k + 1]->position[axis] - a[axis];
        const auto cross = [](const float* e1, const float* e2, float* n)
        {
            n[0] = e1[1] * e2[2] - e1[2] * e2[1];
            n[1] = e1[2] * e2[0] - e1[0] * e2[2];
            n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        };
        float n1[3], n2[3];
        cross(edges[0], edges[1], n1);
        cross(edges[1], edges[2], n2);
        const bool first = finite(n1[0], n1[1], n1[2]);
        const bool second = finite(n2[0], n2[1], n2[2]);
        for (int axis = 0; axis < 3; ++axis)
        {
            const float both = n1[axis] + n2[axis];
            if (first && second)
            {
                corners[0]->sum[axis] += both;
                corners[1]->sum[axis] += n1[axis];
                corners[2]->sum[axis] += both;
                corners[3]->sum[axis] += n2[axis];
                continue;
            }
            const float* only = first ? n1 : n2;
            if (!first && !second)
                continue;
            corners[0]->sum[axis] += only[axis];
            corners[2]->sum[axis] += only[axis];
            corners[first ? 1 : 3]->sum[axis] += only[axis];
        }
    }
}

// A length from the squares of a sum is 0 or at least the square root of the
// smallest float, far above the smallest normal float: its reciprocal is
// finite. Below that the faces have collapsed; above the largest float, or
// NaN, the sum is unusable.
bool usableLength(float length)
{
    return length >= std::numeric_limits<float>::min() &&
           length <= std::numeric_limits<float>::max();
}

void storeScalar(const Vertex* vertices, std::uint32_t count, const Ogre::Vector3* fallbackNormals,
                 const Layout& layout, Bounds& bounds)
{
    unsigned char* position = layout.target + layout.positionOffset;
    unsigned char* normal = layout.target + layout.normalOffset;
    for (std::uint32_t v = 0; v < count; ++v, position += layout.stride, normal += layout.stride)
    {
        std::memcpy(position, vertices[v].position, 3 * sizeof(float));
        widenBy(vertices[v].position, bounds);
        const float* s = vertices[v].sum;
        const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        if (!usableLength(length))
        {
            std::memcpy(normal, fallbackNormals[v].ptr(), 3 * sizeof(float));
            continue;
        }
        const float inverse = 1.0f / length;
        const float unit[3] = {s[0] * inverse, s[1] * inverse, s[2] * inverse};
        std::memcpy(normal, unit, sizeof(unit));
    }
}

void mergeGroupsScalar(Vertex* vertices, const std::uint32_t* offsets, std::size_t groupCount,
                       const std::uint32_t* vertexNumbers)
{
    for (std::size_t g = 0; g < groupCount; ++g)
    {
        float total[4];
        std::memcpy(total, vertices[vertexNumbers[offsets[g]]].sum, sizeof total);
        for (std::uint32_t i = offsets[g] + 1; i < offsets[g + 1]; ++i)
            for (int axis = 0; axis < 3; ++axis)
                total[axis] += vertices[vertexNumbers[i]].sum[axis];
        for (std::uint32_t i = offsets[g]; i < offsets[g + 1]; ++i)
            std::memcpy(vertices[vertexNumbers[i]].sum, total, sizeof total);
    }
}

void storePositionsScalar(const Ogre::Vector3* positions, std::uint32_t count,
                          unsigned char* target, std::size_t stride, Bounds& bounds)
{
    for (std::uint32_t v = 0; v < count; ++v)
        std::memcpy(target + v * stride, positions[v].ptr(), 3 * sizeof(float));
    widen(positions, count, bounds);
}

#if MUSCLESIM_SIMD_X86
using SimdLoad::loadXyz;
using SimdLoad::storeXyz;

void prepareSse2(const Ogre::Vector3* positions, std::uint32_t count, Vertex* vertices)
{
    const __m128 zero = _mm_setzero_ps();
    for (std::uint32_t v = 0; v < count; ++v)
    {
        _mm_store_ps(vertices[v].position, loadXyz(positions[v].ptr()));
        _mm_store_ps(vertices[v].sum, zero);
    }
}

// e1 × e2 as (e1 · e2.yzx − e1.yzx · e2).yzx: lane x of the result is
// e1.y · e2.z − e1.z · e2.y, the scalar path's products and difference, and
// likewise for y and z. The fourth lane is 0 × 0 − 0 × 0.
__attribute__((always_inline)) inline __m128 faceNormal(const Vertex& a, const Vertex& b,
                                                        const Vertex& c)
{
    const __m128 pa = _mm_load_ps(a.position);
    const __m128 e1 = _mm_sub_ps(_mm_load_ps(b.position), pa);
    const __m128 e2 = _mm_sub_ps(_mm_load_ps(c.position), pa);
    const __m128 e1yzx = _mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 e2yzx = _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 rotated = _mm_sub_ps(_mm_mul_ps(e1, e2yzx), _mm_mul_ps(e1yzx, e2));
    return _mm_shuffle_ps(rotated, rotated, _MM_SHUFFLE(3, 0, 2, 1));
}

__attribute__((always_inline)) inline void addTo(Vertex& vertex, __m128 n)
{
    _mm_store_ps(vertex.sum, _mm_add_ps(_mm_load_ps(vertex.sum), n));
}

// n − n is 0 in every finite lane and NaN in the others.
__attribute__((always_inline)) inline bool allFinite(__m128 differences)
{
    return (_mm_movemask_ps(_mm_cmpeq_ps(differences, _mm_setzero_ps())) & 7) == 7;
}

// Unchecked, every face is added without a test of its own, and whether all
// were finite is known at the end, from n − n summed over the faces (NaN once
// any was not). Checked, a face whose normal is not finite is left out.
template <std::size_t unitBytes, bool checked, typename Index>
__attribute__((always_inline)) inline bool sumFaces(Vertex* vertices, const Index* triangles,
                                                    std::size_t indexCount)
{
    __m128 differences = _mm_setzero_ps();
    for (std::size_t i = 0; i + 2 < indexCount; i += 3)
    {
        Vertex& a = corner<unitBytes>(vertices, triangles[i]);
        Vertex& b = corner<unitBytes>(vertices, triangles[i + 1]);
        Vertex& c = corner<unitBytes>(vertices, triangles[i + 2]);
        const __m128 n = faceNormal(a, b, c);
        if constexpr (checked)
        {
            if (!allFinite(_mm_sub_ps(n, n)))
                continue;
        }
        else
            differences = _mm_add_ps(differences, _mm_sub_ps(n, n));
        addTo(a, n);
        addTo(b, n);
        addTo(c, n);
    }
    return allFinite(differences);
}

// The two normals of quad (a, b, c, d), sumQuadsScalar's products and
// differences lane by lane: the edge from a to c is shuffled once for both.
struct QuadNormals
{
    __m128 first, second;
};

__attribute__((always_inline)) inline QuadNormals quadNormals(const Vertex& a, const Vertex& b,
                                                              const Vertex& c, const Vertex& d)
{
    const __m128 pa = _mm_load_ps(a.position);
    const __m128 e1 = _mm_sub_ps(_mm_load_ps(b.position), pa);
    const __m128 e2 = _mm_sub_ps(_mm_load_ps(c.position), pa);
    const __m128 e3 = _mm_sub_ps(_mm_load_ps(d.position), pa);
    const __m128 e1yzx = _mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 e2yzx = _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 e3yzx = _mm_shuffle_ps(e3, e3, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 first = _mm_sub_ps(_mm_mul_ps(e1, e2yzx), _mm_mul_ps(e1yzx, e2));
    const __m128 second = _mm_sub_ps(_mm_mul_ps(e2, e3yzx), _mm_mul_ps(e2yzx, e3));
    return {_mm_shuffle_ps(first, first, _MM_SHUFFLE(3, 0, 2, 1)),
            _mm_shuffle_ps(second, second, _MM_SHUFFLE(3, 0, 2, 1))};
}

// As sumFaces; checked, a quad with one face that is not finite adds the
// other one alone.
template <std::size_t unitBytes, bool checked, typename Index>
__attribute__((always_inline)) inline bool sumQuads(Vertex* vertices, const Index* quads,
                                                    std::size_t indexCount)
{
    __m128 differences = _mm_setzero_ps();
    for (std::size_t i = 0; i + 3 < indexCount; i += 4)
    {
        Vertex& a = corner<unitBytes>(vertices, quads[i]);
        Vertex& b = corner<unitBytes>(vertices, quads[i + 1]);
        Vertex& c = corner<unitBytes>(vertices, quads[i + 2]);
        Vertex& d = corner<unitBytes>(vertices, quads[i + 3]);
        const QuadNormals n = quadNormals(a, b, c, d);
        const __m128 both = _mm_add_ps(n.first, n.second);
        if constexpr (checked)
        {
            const bool first = allFinite(_mm_sub_ps(n.first, n.first));
            const bool second = allFinite(_mm_sub_ps(n.second, n.second));
            if (!first || !second)
            {
                if (!first && !second)
                    continue;
                const __m128 only = first ? n.first : n.second;
                addTo(a, only);
                addTo(c, only);
                addTo(first ? b : d, only);
                continue;
            }
        }
        else // not finite when either normal was not
            differences = _mm_add_ps(differences, _mm_sub_ps(both, both));
        addTo(a, both);
        addTo(b, n.first);
        addTo(c, both);
        addTo(d, n.second);
    }
    return allFinite(differences);
}

// A face that is not finite (a vertex thrown to infinity, an overflow) is
// rare: the sums start again, testing every face, only when there was one.
template <std::size_t unitBytes, typename Index>
__attribute__((always_inline)) inline void sumBody(Vertex* vertices, const Index* quads,
                                                   std::size_t quadIndexCount,
                                                   const Index* triangles, std::size_t indexCount)
{
    const std::size_t quadIndices = quadIndexCount - quadIndexCount % 4;
    const std::size_t faceIndices = indexCount - indexCount % 3;
    const bool quadsFinite = sumQuads<unitBytes, false>(vertices, quads, quadIndices);
    if (sumFaces<unitBytes, false>(vertices, triangles, faceIndices) && quadsFinite)
        return;
    // The sums started at zero (prepare), so zeroing them starts again.
    for (std::size_t i = 0; i < quadIndices; ++i)
        _mm_store_ps(corner<unitBytes>(vertices, quads[i]).sum, _mm_setzero_ps());
    for (std::size_t i = 0; i < faceIndices; ++i)
        _mm_store_ps(corner<unitBytes>(vertices, triangles[i]).sum, _mm_setzero_ps());
    sumQuads<unitBytes, true>(vertices, quads, quadIndices);
    sumFaces<unitBytes, true>(vertices, triangles, faceIndices);
}

// Stores and gathers the bounds in one pass while every position is finite;
// a position that is not sends the bounds to the scalar loop, which skips it.
struct BoundsSse2
{
    __m128 low, high, largest;
    // p − p summed: 0 for finite lanes, NaN once one was not.
    __m128 differences = _mm_setzero_ps();

    __attribute__((always_inline)) explicit BoundsSse2(const Bounds& bounds)
        : low(loadXyz(bounds.minimum.ptr())), high(loadXyz(bounds.maximum.ptr())),
          largest(_mm_set_ss(bounds.largestSquaredLength))
    {
    }

    __attribute__((always_inline)) void widen(__m128 p)
    {
        differences = _mm_add_ps(differences, _mm_sub_ps(p, p));
        low = _mm_min_ps(low, p);
        high = _mm_max_ps(high, p);
        const __m128 squares = _mm_mul_ps(p, p);
        __m128 total =
            _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
        total = _mm_add_ss(total, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));
        largest = _mm_max_ss(largest, total);
    }

    // False when a position was not finite: `bounds` is then left as it was.
    __attribute__((always_inline)) bool finish(Bounds& bounds) const
    {
        if (!allFinite(differences))
            return false;
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, low);
        bounds.minimum = Ogre::Vector3(lanes);
        _mm_store_ps(lanes, high);
        bounds.maximum = Ogre::Vector3(lanes);
        bounds.largestSquaredLength = _mm_cvtss_f32(largest);
        bounds.empty = false;
        return true;
    }
};

// Stores one unit normal: `normal`'s lanes where `usable`, otherwise the
// fallback.
__attribute__((always_inline)) inline void storeNormal(unsigned char* target, __m128 normal,
                                                       bool usable, const Ogre::Vector3& fallback)
{
    if (usable)
        storeXyz(reinterpret_cast<float*>(target), normal);
    else
        std::memcpy(target, fallback.ptr(), 3 * sizeof(float));
}

// Four vertices at a time: their sums transposed into x, y and z registers
// give four lengths with one square root and four normals with three
// divisions, each lane the scalar path's operations in its order.
__attribute__((always_inline)) inline void storeBody(const Vertex* vertices, std::uint32_t count,
                                                     const Ogre::Vector3* fallbackNormals,
                                                     const Layout& layout, Bounds& bounds)
{
    if (count == 0)
        return;
    BoundsSse2 gathered(bounds);
    unsigned char* const positions = layout.target + layout.positionOffset;
    unsigned char* const normals = layout.target + layout.normalOffset;
    const std::size_t stride = layout.stride;
    const __m128 zero = _mm_setzero_ps();
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 smallest = _mm_set1_ps(std::numeric_limits<float>::min());
    const __m128 one = _mm_set1_ps(1.0f);
    std::uint32_t v = 0;
    for (; v + 4 <= count; v += 4)
    {
        const Vertex* four = vertices + v;
        for (int i = 0; i < 4; ++i)
        {
            const __m128 p = _mm_load_ps(four[i].position);
            storeXyz(reinterpret_cast<float*>(positions + (v + i) * stride), p);
            gathered.widen(p);
        }
        __m128 x = _mm_load_ps(four[0].sum), y = _mm_load_ps(four[1].sum);
        __m128 z = _mm_load_ps(four[2].sum), w = _mm_load_ps(four[3].sum);
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 length = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
        // usableLength(); NaN fails both comparisons.
        const int usable = _mm_movemask_ps(
            _mm_and_ps(_mm_cmpge_ps(length, smallest), _mm_cmple_ps(length, largest)));
        const __m128 inverse = _mm_div_ps(one, length);
        __m128 n0 = _mm_mul_ps(x, inverse), n1 = _mm_mul_ps(y, inverse);
        __m128 n2 = _mm_mul_ps(z, inverse), n3 = zero;
        _MM_TRANSPOSE4_PS(n0, n1, n2, n3);
        unsigned char* target = normals + v * stride;
        if (usable == 15)
        {
            storeXyz(reinterpret_cast<float*>(target), n0);
            storeXyz(reinterpret_cast<float*>(target + stride), n1);
            storeXyz(reinterpret_cast<float*>(target + 2 * stride), n2);
            storeXyz(reinterpret_cast<float*>(target + 3 * stride), n3);
            continue;
        }
        storeNormal(target, n0, usable & 1, fallbackNormals[v]);
        storeNormal(target + stride, n1, usable & 2, fallbackNormals[v + 1]);
        storeNormal(target + 2 * stride, n2, usable & 4, fallbackNormals[v + 2]);
        storeNormal(target + 3 * stride, n3, usable & 8, fallbackNormals[v + 3]);
    }
    for (; v < count; ++v)
    {
        const __m128 p = _mm_load_ps(vertices[v].position);
        storeXyz(reinterpret_cast<float*>(positions + v * stride), p);
        gathered.widen(p);

        const __m128 s = _mm_load_ps(vertices[v].sum);
        const __m128 squares = _mm_mul_ps(s, s);
        __m128 total =
            _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
        total = _mm_add_ss(total, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));
        const __m128 length = _mm_sqrt_ss(total);
        const float scalarLength = _mm_cvtss_f32(length);
        const __m128 inverse = _mm_div_ss(one, length);
        storeNormal(normals + v * stride, _mm_mul_ps(s, _mm_shuffle_ps(inverse, inverse, 0)),
                    usableLength(scalarLength), fallbackNormals[v]);
    }
    if (!gathered.finish(bounds))
        for (std::uint32_t u = 0; u < count; ++u)
            widenBy(vertices[u].position, bounds);
}

// The vectorised loops as SSE2 and as AVX code: AVX's three-operand forms
// save the copies that SSE2's two-operand forms need. No FMA is among the
// AVX target's instructions, so the compiler fuses no product into a sum and
// both give the scalar path's bits.
template <std::size_t unitBytes, typename Index>
void sumSse2(Vertex* vertices, const Index* quads, std::size_t quadIndexCount,
             const Index* triangles, std::size_t indexCount)
{
    sumBody<unitBytes>(vertices, quads, quadIndexCount, triangles, indexCount);
}

template <std::size_t unitBytes, typename Index>
__attribute__((target("avx"))) void sumAvx(Vertex* vertices, const Index* quads,
                                           std::size_t quadIndexCount, const Index* triangles,
                                           std::size_t indexCount)
{
    sumBody<unitBytes>(vertices, quads, quadIndexCount, triangles, indexCount);
}

void storeSse2(const Vertex* vertices, std::uint32_t count, const Ogre::Vector3* fallbackNormals,
               const Layout& layout, Bounds& bounds)
{
    storeBody(vertices, count, fallbackNormals, layout, bounds);
}

// _MM_TRANSPOSE4_PS within each 128-bit half of four 256-bit registers.
__attribute__((target("avx"), always_inline)) inline void transposeHalves(__m256 (&rows)[4])
{
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 t1 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 t2 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    rows[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    rows[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    rows[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    rows[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Vertices i and i + 4 of eight, from their 16-byte halves, and back into
// the vertex buffer.
__attribute__((target("avx"), always_inline)) inline __m256 loadPair(const float* first,
                                                                     const float* second)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(first)), _mm_load_ps(second), 1);
}

__attribute__((target("avx"), always_inline)) inline void
storePair(unsigned char* target, std::size_t stride, __m256 values)
{
    storeXyz(reinterpret_cast<float*>(target), _mm256_castps256_ps128(values));
    storeXyz(reinterpret_cast<float*>(target + 4 * stride), _mm256_extractf128_ps(values, 1));
}

// Eight vertices at a time in 256-bit registers, vertex i in lane i % 4 of
// half i / 4: each half goes through storeBody's operations, and the bounds
// are gathered from the positions transposed into x, y and z registers,
// which takes a third of widen()'s instructions. `count` is a multiple of
// eight. False, with `bounds` left as it was, when a position or its squared
// length was not finite.
__attribute__((target("avx"))) bool storeEights(const Vertex* vertices, std::uint32_t count,
                                                const Ogre::Vector3* fallbackNormals,
                                                const Layout& layout, Bounds& bounds)
{
    unsigned char* const positions = layout.target + layout.positionOffset;
    unsigned char* const normals = layout.target + layout.normalOffset;
    const std::size_t stride = layout.stride;
    const __m256 zero = _mm256_setzero_ps();
    const float most = std::numeric_limits<float>::max();
    const __m256 largest = _mm256_set1_ps(most);
    const __m256 smallest = _mm256_set1_ps(std::numeric_limits<float>::min());
    __m256 lowX = largest, lowY = largest, lowZ = largest;
    __m256 highX = _mm256_set1_ps(-most), highY = highX, highZ = highX;
    __m256 longest = zero, differences = zero;
    for (std::uint32_t v = 0; v < count; v += 8)
    {
        const Vertex* eight = vertices + v;
        __m256 p[4], n[4];
        for (int i = 0; i < 4; ++i)
        {
            p[i] = loadPair(eight[i].position, eight[i + 4].position);
            storePair(positions + (v + i) * stride, stride, p[i]);
            n[i] = loadPair(eight[i].sum, eight[i + 4].sum);
        }
        transposeHalves(p);
        lowX = _mm256_min_ps(lowX, p[0]);
        lowY = _mm256_min_ps(lowY, p[1]);
        lowZ = _mm256_min_ps(lowZ, p[2]);
        highX = _mm256_max_ps(highX, p[0]);
        highY = _mm256_max_ps(highY, p[1]);
        highZ = _mm256_max_ps(highZ, p[2]);
        const __m256 squared =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p[0], p[0]), _mm256_mul_ps(p[1], p[1])),
                          _mm256_mul_ps(p[2], p[2]));
        longest = _mm256_max_ps(longest, squared);
        differences = _mm256_add_ps(differences, _mm256_sub_ps(squared, squared));

        transposeHalves(n);
        const __m256 x = n[0], y = n[1], z = n[2];
        const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)), _mm256_mul_ps(z, z)));
        const int usable =
            _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(length, smallest, _CMP_GE_OQ),
                                             _mm256_cmp_ps(length, largest, _CMP_LE_OQ)));
        const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), length);
        n[0] = _mm256_mul_ps(x, inverse);
        n[1] = _mm256_mul_ps(y, inverse);
        n[2] = _mm256_mul_ps(z, inverse);
        n[3] = zero;
        transposeHalves(n);
        unsigned char* target = normals + v * stride;
        if (usable == 0xFF)
        {
            for (int i = 0; i < 4; ++i)
                storePair(target + i * stride, stride, n[i]);
            continue;
        }
        for (int i = 0; i < 4; ++i)
        {
            storeNormal(target + i * stride, _mm256_castps256_ps128(n[i]), usable & (1 << i),
                        fallbackNormals[v + i]);
            storeNormal(target + (i + 4) * stride, _mm256_extractf128_ps(n[i], 1),
                        usable & (16 << i), fallbackNormals[v + i + 4]);
        }
    }
    // Σ (s − s) over the squared lengths: NaN once one was not finite.
    if (_mm256_movemask_ps(_mm256_cmp_ps(differences, zero, _CMP_EQ_OQ)) != 0xFF)
        return false;
    // The lanes of lowX, lowY, lowZ, highX, highY, highZ and longest.
    alignas(32) float lanes[7][8];
    const __m256 gathered[7] = {lowX, lowY, lowZ, highX, highY, highZ, longest};
    for (int i = 0; i < 7; ++i)
        _mm256_store_ps(lanes[i], gathered[i]);
    for (int axis = 0; axis < 3; ++axis)
    {
        bounds.minimum[axis] =
            std::min(bounds.minimum[axis], *std::min_element(lanes[axis], lanes[axis] + 8));
        bounds.maximum[axis] =
            std::max(bounds.maximum[axis], *std::max_element(lanes[3 + axis], lanes[3 + axis] + 8));
    }
    bounds.largestSquaredLength =
        std::max(bounds.largestSquaredLength, *std::max_element(lanes[6], lanes[6] + 8));
    bounds.empty = false;
    return true;
}

// Each vertex but the last read with the next one's x, which is then
// cleared, and stored with its zero sum in one 32-byte write.
__attribute__((target("avx"))) void prepareAvx(const Ogre::Vector3* positions, std::uint32_t count,
                                               Vertex* vertices)
{
    if (count == 0)
        return;
    const __m128 zero = _mm_setzero_ps();
    for (std::uint32_t v = 0; v + 1 < count; ++v)
    {
        const __m128 position = _mm_blend_ps(_mm_loadu_ps(positions[v].ptr()), zero, 0x8);
        _mm256_store_ps(vertices[v].position, _mm256_zextps128_ps256(position));
    }
    _mm256_store_ps(vertices[count - 1].position,
                    _mm256_zextps128_ps256(loadXyz(positions[count - 1].ptr())));
}

__attribute__((target("avx"))) void storeAvx(const Vertex* vertices, std::uint32_t count,
                                             const Ogre::Vector3* fallbackNormals,
                                             const Layout& layout, Bounds& bounds)
{
    const std::uint32_t eights = count - count % 8;
    if (eights != 0 && !storeEights(vertices, eights, fallbackNormals, layout, bounds))
        for (std::uint32_t v = 0; v < eights; ++v)
            widenBy(vertices[v].position, bounds);
    Layout rest = layout;
    rest.target += eights * layout.stride;
    storeBody(vertices + eights, count - eights, fallbackNormals + eights, rest, bounds);
}

// The fourth lane of every sum is 0 (prepare), and 0 + 0 keeps it so.
void mergeGroupsSse2(Vertex* vertices, const std::uint32_t* offsets, std::size_t groupCount,
                     const std::uint32_t* vertexNumbers)
{
    for (std::size_t g = 0; g < groupCount; ++g)
    {
        const std::uint32_t begin = offsets[g], end = offsets[g + 1];
        __m128 total = _mm_load_ps(vertices[vertexNumbers[begin]].sum);
        for (std::uint32_t i = begin + 1; i < end; ++i)
            total = _mm_add_ps(total, _mm_load_ps(vertices[vertexNumbers[i]].sum));
        for (std::uint32_t i = begin; i < end; ++i)
            _mm_store_ps(vertices[vertexNumbers[i]].sum, total);
    }
}

void storePositionsSse2(const Ogre::Vector3* positions, std::uint32_t count, unsigned char* target,
                        std::size_t stride, Bounds& bounds)
{
    if (count == 0)
        return;
    BoundsSse2 gathered(bounds);
    for (std::uint32_t v = 0; v < count; ++v)
    {
        const __m128 p = loadXyz(positions[v].ptr());
        storeXyz(reinterpret_cast<float*>(target + v * stride), p);
        gathered.widen(p);
    }
    if (!gathered.finish(bounds))
        widen(positions, count, bounds);
}
#endif

template <std::size_t unitBytes, typename Index>
void sumAny(SimdPath path, Vertex* vertices, const Index* quads, std::size_t quadIndexCount,
            const Index* triangles, std::size_t indexCount)
{
#if MUSCLESIM_SIMD_X86
    if (path >= SimdPath::avx2)
        return sumAvx<unitBytes>(vertices, quads, quadIndexCount, triangles, indexCount);
    if (path == SimdPath::sse2)
        return sumSse2<unitBytes>(vertices, quads, quadIndexCount, triangles, indexCount);
#endif
    (void)path;
    sumQuadsScalar<unitBytes>(vertices, quads, quadIndexCount);
    sumScalar<unitBytes>(vertices, triangles, indexCount);
}
} // namespace

void prepare(SimdPath path, const Ogre::Vector3* positions, std::uint32_t count, Vertex* vertices)
{
#if MUSCLESIM_SIMD_X86
    if (path >= SimdPath::avx2)
        return prepareAvx(positions, count, vertices);
    if (path == SimdPath::sse2)
        return prepareSse2(positions, count, vertices);
#endif
    (void)path;
    prepareScalar(positions, count, vertices);
}

void sum(SimdPath path, Vertex* vertices, const std::uint32_t* triangles, std::size_t indexCount)
{
    sumAny<sizeof(Vertex)>(path, vertices, triangles, 0, triangles, indexCount);
}

void sum(SimdPath path, Vertex* vertices, const std::uint16_t* triangles, std::size_t indexCount)
{
    sumAny<sizeof(Vertex)>(path, vertices, triangles, 0, triangles, indexCount);
}

void sumScaled(SimdPath path, Vertex* vertices, const std::uint16_t* scaledQuads,
               std::size_t quadIndexCount, const std::uint16_t* scaledTriangles,
               std::size_t indexCount)
{
    sumAny<sizeof(Vertex) / scaledCornerFactor>(path, vertices, scaledQuads, quadIndexCount,
                                                scaledTriangles, indexCount);
}

void store(SimdPath path, const Vertex* vertices, std::uint32_t count,
           const Ogre::Vector3* fallbackNormals, const Layout& layout, Bounds& bounds)
{
#if MUSCLESIM_SIMD_X86
    if (path >= SimdPath::avx2)
        return storeAvx(vertices, count, fallbackNormals, layout, bounds);
    if (path == SimdPath::sse2)
        return storeSse2(vertices, count, fallbackNormals, layout, bounds);
#endif
    (void)path;
    storeScalar(vertices, count, fallbackNormals, layout, bounds);
}

void mergeGroups(SimdPath path, Vertex* vertices, const std::uint32_t* offsets,
                 std::size_t groupCount, const std::uint32_t* vertexNumbers)
{
#if MUSCLESIM_SIMD_X86
    if (path != SimdPath::scalar)
        return mergeGroupsSse2(vertices, offsets, groupCount, vertexNumbers);
#endif
    (void)path;
    mergeGroupsScalar(vertices, offsets, groupCount, vertexNumbers);
}

void spreadFaces(std::vector<std::uint32_t>& triangles, std::size_t corners)
{
    const std::size_t faceCount = triangles.size() / corners;
    if (faceCount < 2)
        return;
    const std::uint32_t vertexCount = *std::max_element(triangles.begin(), triangles.end()) + 1;
    // The place each vertex was last used at, counted from 1; 0: not yet.
    std::vector<std::size_t> lastPlace(vertexCount, 0);
    std::vector<bool> placed(faceCount, false);
    std::vector<std::uint32_t> order;
    order.reserve(triangles.size());
    const auto clear = [&](std::size_t face, std::size_t place)
    {
        for (std::size_t k = 0; k < corners; ++k)
        {
            const std::size_t last = lastPlace[triangles[corners * face + k]];
            if (last != 0 && place - last <= spreadWindow)
                return false;
        }
        return true;
    };
    std::size_t first = 0; // the first face not placed yet
    for (std::size_t place = 1; place <= faceCount; ++place)
    {
        while (placed[first])
            ++first;
        std::size_t chosen = first;
        std::size_t looked = 0;
        for (std::size_t face = first; face < faceCount && looked < spreadLookahead; ++face)
        {
            if (placed[face])
                continue;
            ++looked;
            if (clear(face, place))
            {
                chosen = face;
                break;
            }
        }
        placed[chosen] = true;
        for (std::size_t k = 0; k < corners; ++k)
        {
            const std::uint32_t vertex = triangles[corners * chosen + k];
            lastPlace[vertex] = place;
            order.push_back(vertex);
        }
    }
    order.insert(order.end(), triangles.begin() + corners * faceCount, triangles.end());
    triangles = std::move(order);
}

void pairFaces(std::vector<std::uint32_t>& triangles, std::vector<std::uint32_t>& quads)
{
    const std::size_t faceCount = triangles.size() / 3;
    if (faceCount < 2)
        return;
    // Every directed edge of the faces, grouped by the vertex it leaves:
    // edges[edgeStart[v] .. edgeStart[v + 1]) leave v, in face order.
    struct Edge
    {
        std::uint32_t to;
        std::uint32_t face;
    };
    const std::uint32_t vertexCount =
        *std::max_element(triangles.begin(), triangles.begin() + 3 * faceCount) + 1;
    std::vector<std::uint32_t> edgeStart(vertexCount + 1, 0);
    for (std::size_t i = 0; i < 3 * faceCount; ++i)
        ++edgeStart[triangles[i] + 1];
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        edgeStart[v + 1] += edgeStart[v];
    std::vector<Edge> edges(3 * faceCount);
    {
        std::vector<std::uint32_t> filled(edgeStart.begin(), edgeStart.end() - 1);
        for (std::size_t f = 0; f < faceCount; ++f)
            for (int k = 0; k < 3; ++k)
                edges[filled[triangles[3 * f + k]]++] = {triangles[3 * f + (k + 1) % 3],
                                                         static_cast<std::uint32_t>(f)};
    }

    std::vector<bool> paired(faceCount, false);
    std::vector<std::uint32_t> rest;
    for (std::size_t f = 0; f < faceCount; ++f)
    {
        if (paired[f])
            continue;
        const std::uint32_t* face = &triangles[3 * f];
        // The first later face that walks one of f's edges backwards.
        std::size_t partner = faceCount;
        int edge = 0;
        for (int k = 0; k < 3; ++k)
        {
            const std::uint32_t from = face[(k + 1) % 3];
            for (std::uint32_t e = edgeStart[from]; e < edgeStart[from + 1]; ++e)
            {
                const std::size_t other = edges[e].face;
                if (edges[e].to == face[k] && other > f && !paired[other] && other < partner)
                {
                    partner = other;
                    edge = k;
                }
            }
        }
        if (partner == faceCount)
        {
            rest.insert(rest.end(), face, face + 3);
            continue;
        }
        paired[f] = paired[partner] = true;
        // f walks c -> a along the shared edge: from a, f is (a, b, c), and
        // the partner, which walks a -> c, is (a, c, d).
        const std::uint32_t c = face[edge], a = face[(edge + 1) % 3], b = face[(edge + 2) % 3];
        const std::uint32_t* other = &triangles[3 * partner];
        int at = 0; // the partner's corner a
        while (other[at] != a)
            ++at;
        quads.insert(quads.end(), {a, b, c, other[(at + 2) % 3]});
    }
    rest.insert(rest.end(), triangles.begin() + 3 * faceCount, triangles.end());
    triangles = std::move(rest);
}

void widen(const Ogre::Vector3* positions, std::uint32_t count, Bounds& bounds)
{
    for (std::uint32_t v = 0; v < count; ++v)
        widenBy(positions[v].ptr(), bounds);
}

void storePositions(SimdPath path, const Ogre::Vector3* positions, std::uint32_t count,
                    unsigned char* target, std::size_t stride, Bounds& bounds)
{
#if MUSCLESIM_SIMD_X86
    if (path != SimdPath::scalar)
        return storePositionsSse2(positions, count, target, stride, bounds);
#endif
    (void)path;
    storePositionsScalar(positions, count, target, stride, bounds);
}
} // namespace FaceNormals
