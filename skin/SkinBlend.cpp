#include "skin/SkinBlend.h"

#include "mesh/HeapBytes.h"
#include "mesh/SimdLoad.h"

#include <cstring>

#if MUSCLESIM_SIMD_X86
#include <immintrin.h>
#endif

namespace SkinBlend
{
namespace
{
template <typename Frame>
void runScalar(const Input& in, const Frame* frames, std::uint32_t first, std::uint32_t last,
               Ogre::Vector3* positions)
{
    const float* const tieWeights = in.ties->getWeights();
    for (std::uint32_t v = first; v < last; ++v)
    {
        const float weight = in.weights[v];
        const Ogre::Vector3& p = in.bindPositions[v];
        // Weights that cancel (or none at all) leave the vertex where it was bound.
        if (weight == 0.0f)
        {
            positions[v] = p;
            continue;
        }
        float c[16] = {};
        for (std::size_t t = in.tieOffsets[v], end = in.tieOffsets[v + 1]; t < end; ++t)
        {
            const float w = tieWeights[t];
            const float* m = &in.motions[frames[t]].column[0][0];
            for (int i = 0; i < 16; ++i)
                c[i] += w * m[i];
        }
        const float scale = 1.0f / weight;
        for (int r = 0; r < 3; ++r)
            positions[v][r] =
                (((c[r] * p.x + c[4 + r] * p.y) + c[8 + r] * p.z) + c[12 + r]) * scale;
    }
}

void composeScalar(const float* const rows[3], const Ogre::Vector3& translation,
                   const float (&inverseBind)[3][4], Motion& motion)
{
    for (int r = 0; r < 3; ++r)
    {
        const float a0 = rows[r][0], a1 = rows[r][1], a2 = rows[r][2];
        for (int c = 0; c < 4; ++c)
            motion.column[c][r] =
                a0 * inverseBind[0][c] + a1 * inverseBind[1][c] + a2 * inverseBind[2][c];
        motion.column[3][r] += translation[r];
    }
    for (int c = 0; c < 4; ++c)
        motion.column[c][3] = 0;
}

void composeSectionScalar(const float* const rows[3], const float (&inverseBlock)[3][4],
                          const Offset* offsets, const Ogre::Vector3* points,
                          const std::uint32_t* indices, std::uint32_t count, float scale,
                          Motion* motions)
{
    // The block's three columns, scaled, with their zero fourth rows.
    float block[3][4];
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            block[c][r] = (rows[r][0] * inverseBlock[0][c] + rows[r][1] * inverseBlock[1][c] +
                           rows[r][2] * inverseBlock[2][c]) *
                          scale;
        block[c][3] = 0.0f * scale;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        Motion& motion = motions[i];
        std::memcpy(motion.column, block, sizeof block);
        const float* u = offsets[i].xyz;
        const Ogre::Vector3& p = points[indices[i]];
        for (int r = 0; r < 3; ++r)
            motion.column[3][r] =
                (rows[r][0] * u[0] + rows[r][1] * u[1] + rows[r][2] * u[2] + p[r]) * scale;
        motion.column[3][3] = 0.0f * scale;
    }
}

#if MUSCLESIM_SIMD_X86
using SimdLoad::loadXyz;

// composeScalar a row at a time: row r of the motion is Σ current[r][k] ×
// inverse bind row k, whose lane c is the scalar path's sum for column c, in
// the same order; the rows, with a zero row, transpose into the columns and
// their +0 padding, and the translation is added to the last column.
__attribute__((always_inline)) inline void composeRows(const float* const rows[3],
                                                       const Ogre::Vector3& translation,
                                                       const float (&inverseBind)[3][4],
                                                       Motion& motion)
{
    const __m128 bind0 = _mm_loadu_ps(inverseBind[0]);
    const __m128 bind1 = _mm_loadu_ps(inverseBind[1]);
    const __m128 bind2 = _mm_loadu_ps(inverseBind[2]);
    __m128 row[4];
    for (int r = 0; r < 3; ++r)
    {
        const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(rows[r][0]), bind0),
                                      _mm_mul_ps(_mm_set1_ps(rows[r][1]), bind1));
        row[r] = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(rows[r][2]), bind2));
    }
    row[3] = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
    _mm_store_ps(motion.column[0], row[0]);
    _mm_store_ps(motion.column[1], row[1]);
    _mm_store_ps(motion.column[2], row[2]);
    _mm_store_ps(motion.column[3], _mm_add_ps(row[3], loadXyz(translation.ptr())));
}

void composeSse2(const float* const rows[3], const Ogre::Vector3& translation,
                 const float (&inverseBind)[3][4], Motion& motion)
{
    composeRows(rows, translation, inverseBind, motion);
}

// The same with AVX's broadcast from memory. Without FMA among the target's
// instructions the compiler cannot fuse a product into a sum, so the bits
// stay those of the scalar path.
__attribute__((target("avx"))) void composeAvx(const float* const rows[3],
                                               const Ogre::Vector3& translation,
                                               const float (&inverseBind)[3][4], Motion& motion)
{
    composeRows(rows, translation, inverseBind, motion);
}

// composeSectionScalar with the frame's columns in registers: lane r of a
// column sums the products of row r in the scalar path's order. The block's
// columns are formed and scaled once; each point adds only its translation
// column. Masking the fourth lanes gives them compose()'s zero, whatever an
// infinite input made of them.
__attribute__((always_inline)) inline void
composeSectionColumns(const float* const rows[3], const float (&inverseBlock)[3][4],
                      const Offset* offsets, const Ogre::Vector3* points,
                      const std::uint32_t* indices, std::uint32_t count, float scale,
                      Motion* motions)
{
    __m128 f0 = loadXyz(rows[0]), f1 = loadXyz(rows[1]), f2 = loadXyz(rows[2]);
    __m128 f3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 k = _mm_set1_ps(scale);
    __m128 block[3];
    for (int c = 0; c < 3; ++c)
    {
        const __m128 sum = _mm_add_ps(_mm_mul_ps(f0, _mm_set1_ps(inverseBlock[0][c])),
                                      _mm_mul_ps(f1, _mm_set1_ps(inverseBlock[1][c])));
        block[c] = _mm_add_ps(sum, _mm_mul_ps(f2, _mm_set1_ps(inverseBlock[2][c])));
        block[c] = _mm_mul_ps(_mm_and_ps(block[c], xyz), k);
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float* u = offsets[i].xyz;
        const __m128 sum =
            _mm_add_ps(_mm_mul_ps(f0, _mm_set1_ps(u[0])), _mm_mul_ps(f1, _mm_set1_ps(u[1])));
        const __m128 translation = _mm_add_ps(_mm_add_ps(sum, _mm_mul_ps(f2, _mm_set1_ps(u[2]))),
                                              loadXyz(points[indices[i]].ptr()));
        Motion& motion = motions[i];
        _mm_store_ps(motion.column[0], block[0]);
        _mm_store_ps(motion.column[1], block[1]);
        _mm_store_ps(motion.column[2], block[2]);
        _mm_store_ps(motion.column[3], _mm_mul_ps(_mm_and_ps(translation, xyz), k));
    }
}

void composeSectionSse2(const float* const rows[3], const float (&inverseBlock)[3][4],
                        const Offset* offsets, const Ogre::Vector3* points,
                        const std::uint32_t* indices, std::uint32_t count, float scale,
                        Motion* motions)
{
    composeSectionColumns(rows, inverseBlock, offsets, points, indices, count, scale, motions);
}

// As composeAvx: AVX's encodings and broadcasts, no fused multiply-adds.
__attribute__((target("avx"))) void
composeSectionAvx(const float* const rows[3], const float (&inverseBlock)[3][4],
                  const Offset* offsets, const Ogre::Vector3* points, const std::uint32_t* indices,
                  std::uint32_t count, float scale, Motion* motions)
{
    composeSectionColumns(rows, inverseBlock, offsets, points, indices, count, scale, motions);
}

void store(const __m128 value, Ogre::Vector3& target)
{
    SimdLoad::storeXyz(target.ptr(), value);
}

// runScalar with the four columns in four registers.
template <typename Frame>
void runSse2(const Input& in, const Frame* frames, std::uint32_t first, std::uint32_t last,
             Ogre::Vector3* positions)
{
    const float* const tieWeights = in.ties->getWeights();
    for (std::uint32_t v = first; v < last; ++v)
    {
        const float weight = in.weights[v];
        const Ogre::Vector3& p = in.bindPositions[v];
        if (weight == 0.0f)
        {
            positions[v] = p;
            continue;
        }
        __m128 c[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (std::size_t t = in.tieOffsets[v], end = in.tieOffsets[v + 1]; t < end; ++t)
        {
            const __m128 w = _mm_set1_ps(tieWeights[t]);
            const float* m = &in.motions[frames[t]].column[0][0];
            for (int i = 0; i < 4; ++i)
                c[i] = _mm_add_ps(c[i], _mm_mul_ps(w, _mm_load_ps(m + 4 * i)));
        }
        __m128 moved =
            _mm_add_ps(_mm_mul_ps(c[0], _mm_set1_ps(p.x)), _mm_mul_ps(c[1], _mm_set1_ps(p.y)));
        moved = _mm_add_ps(_mm_add_ps(moved, _mm_mul_ps(c[2], _mm_set1_ps(p.z))), c[3]);
        store(_mm_mul_ps(moved, _mm_set1_ps(1.0f / weight)), positions[v]);
    }
}

// Moves bind position p by a vertex's blended motion, columns 0 and 1 in
// `low`, 2 and 3 in `high`, and divides by its weight.
__attribute__((target("avx2,fma"), always_inline)) inline void
moveAvx2(__m256 low, __m256 high, const Ogre::Vector3& p, float weight, Ogre::Vector3& target)
{
    // Broadcasts and an insert: a vector built from scalars goes through
    // memory, whose wider reload stalls on the narrow stores.
    const __m256 xy =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p.x)), _mm_set1_ps(p.y), 1);
    const __m256 z1 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p.z)), _mm_set1_ps(1), 1);
    const __m256 sum = _mm256_fmadd_ps(high, z1, _mm256_mul_ps(low, xy));
    const __m128 moved = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    store(_mm_mul_ps(moved, _mm_set1_ps(1.0f / weight)), target);
}

// Columns 0 and 1 of the sum in one register, 2 and 3 in the other. Even
// and odd ties go into sums of their own, added at the end: two chains of
// multiply-adds overlap where one would wait for each previous result.
template <typename Frame>
__attribute__((target("avx2,fma"))) void runAvx2(const Input& in, const Frame* frames,
                                                 std::uint32_t first, std::uint32_t last,
                                                 Ogre::Vector3* positions)
{
    const float* const tieWeights = in.ties->getWeights();
    const Motion* const motions = in.motions;
    const std::uint32_t* const offsets = in.tieOffsets;
    for (std::uint32_t v = first; v < last; ++v)
    {
        const float weight = in.weights[v];
        const Ogre::Vector3& p = in.bindPositions[v];
        if (weight == 0.0f)
        {
            positions[v] = p;
            continue;
        }
        __m256 evenLow = _mm256_setzero_ps(), evenHigh = evenLow;
        __m256 oddLow = evenLow, oddHigh = evenLow;
        std::size_t t = offsets[v];
        const std::size_t end = offsets[v + 1];
        for (; end - t >= 2; t += 2)
        {
            const __m256 w0 = _mm256_set1_ps(tieWeights[t]);
            const __m256 w1 = _mm256_set1_ps(tieWeights[t + 1]);
            const float* m0 = &motions[frames[t]].column[0][0];
            const float* m1 = &motions[frames[t + 1]].column[0][0];
            evenLow = _mm256_fmadd_ps(w0, _mm256_load_ps(m0), evenLow);
            evenHigh = _mm256_fmadd_ps(w0, _mm256_load_ps(m0 + 8), evenHigh);
            oddLow = _mm256_fmadd_ps(w1, _mm256_load_ps(m1), oddLow);
            oddHigh = _mm256_fmadd_ps(w1, _mm256_load_ps(m1 + 8), oddHigh);
        }
        if (t != end)
        {
            const __m256 w = _mm256_set1_ps(tieWeights[t]);
            const float* m = &motions[frames[t]].column[0][0];
            evenLow = _mm256_fmadd_ps(w, _mm256_load_ps(m), evenLow);
            evenHigh = _mm256_fmadd_ps(w, _mm256_load_ps(m + 8), evenHigh);
        }
        moveAvx2(_mm256_add_ps(evenLow, oddLow), _mm256_add_ps(evenHigh, oddHigh), p, weight,
                 positions[v]);
    }
}

// runAvx2 with a whole motion in one 512-bit register: the even and the odd
// ties' sums hold runAvx2's low and high halves side by side, and the halves
// then go through runAvx2's arithmetic in its order, so the bits are
// runAvx2's. A tie costs one load of its motion and one multiply-add with
// its weight broadcast from memory, half runAvx2's instructions.
template <typename Frame>
__attribute__((target("avx512f,avx2,fma"))) void runAvx512(const Input& in, const Frame* frames,
                                                           std::uint32_t first, std::uint32_t last,
                                                           Ogre::Vector3* positions)
{
    const float* const tieWeights = in.ties->getWeights();
    const Motion* const motions = in.motions;
    const std::uint32_t* const offsets = in.tieOffsets;
    for (std::uint32_t v = first; v < last; ++v)
    {
        const float weight = in.weights[v];
        const Ogre::Vector3& p = in.bindPositions[v];
        if (weight == 0.0f)
        {
            positions[v] = p;
            continue;
        }
        __m512 even = _mm512_setzero_ps(), odd = even;
        std::size_t t = offsets[v];
        const std::size_t end = offsets[v + 1];
        for (; end - t >= 2; t += 2)
        {
            even = _mm512_fmadd_ps(_mm512_set1_ps(tieWeights[t]),
                                   _mm512_load_ps(motions[frames[t]].column), even);
            odd = _mm512_fmadd_ps(_mm512_set1_ps(tieWeights[t + 1]),
                                  _mm512_load_ps(motions[frames[t + 1]].column), odd);
        }
        if (t != end)
            even = _mm512_fmadd_ps(_mm512_set1_ps(tieWeights[t]),
                                   _mm512_load_ps(motions[frames[t]].column), even);
        const __m512 sums = _mm512_add_ps(even, odd);
        // Halves by the compiler's own shuffle: GCC 12's casts and extracts
        // warn of their undefined lanes.
        const __m256 low = __builtin_shufflevector(sums, sums, 0, 1, 2, 3, 4, 5, 6, 7);
        const __m256 high = __builtin_shufflevector(sums, sums, 8, 9, 10, 11, 12, 13, 14, 15);
        moveAvx2(low, high, p, weight, positions[v]);
    }
}
#endif
} // namespace

void compose(Path path, const float* row0, const float* row1, const float* row2,
             const Ogre::Vector3& translation, const float (&inverseBind)[3][4], Motion& motion)
{
    const float* const rows[3] = {row0, row1, row2};
#if MUSCLESIM_SIMD_X86
    if (path >= Path::avx2)
        return composeAvx(rows, translation, inverseBind, motion);
    if (path == Path::sse2)
        return composeSse2(rows, translation, inverseBind, motion);
#endif
    (void)path;
    composeScalar(rows, translation, inverseBind, motion);
}

void composeSection(Path path, const float* row0, const float* row1, const float* row2,
                    const float (&inverseBlock)[3][4], const Offset* offsets,
                    const Ogre::Vector3* points, const std::uint32_t* indices, std::uint32_t count,
                    float scale, Motion* motions)
{
    const float* const rows[3] = {row0, row1, row2};
#if MUSCLESIM_SIMD_X86
    if (path >= Path::avx2)
        return composeSectionAvx(rows, inverseBlock, offsets, points, indices, count, scale,
                                 motions);
    if (path == Path::sse2)
        return composeSectionSse2(rows, inverseBlock, offsets, points, indices, count, scale,
                                  motions);
#endif
    (void)path;
    composeSectionScalar(rows, inverseBlock, offsets, points, indices, count, scale, motions);
}

namespace
{
template <typename Frame>
void runPath(Path path, const Input& input, const Frame* frames, std::uint32_t first,
             std::uint32_t last, Ogre::Vector3* positions)
{
    switch (path)
    {
#if MUSCLESIM_SIMD_X86
    case Path::avx512:
        runAvx512(input, frames, first, last, positions);
        return;
    case Path::avx2:
        runAvx2(input, frames, first, last, positions);
        return;
    case Path::sse2:
        runSse2(input, frames, first, last, positions);
        return;
#endif
    default:
        runScalar(input, frames, first, last, positions);
    }
}
} // namespace

Ties::Ties(const std::vector<Tie>& ties, std::uint32_t frameCount)
    : shortFrames(frameCount <= 65536u)
{
    weights.reserve(ties.size());
    if (shortFrames)
        frames16.reserve(ties.size());
    else
        frames32.reserve(ties.size());
    for (const Tie& tie : ties)
    {
        if (shortFrames)
            frames16.push_back(static_cast<std::uint16_t>(tie.frame));
        else
            frames32.push_back(tie.frame);
        weights.push_back(tie.weight);
    }
}

std::size_t Ties::memoryBytes() const
{
    return heapBytes(frames16) + heapBytes(frames32) + heapBytes(weights);
}

void run(Path path, const Input& input, std::uint32_t first, std::uint32_t last,
         Ogre::Vector3* positions)
{
    if (input.ties->hasShortFrames())
        runPath(path, input, input.ties->getShortFrames(), first, last, positions);
    else
        runPath(path, input, input.ties->getFrames(), first, last, positions);
}
} // namespace SkinBlend
