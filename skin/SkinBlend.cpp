#include "skin/SkinBlend.h"

#include "mesh/SimdLoad.h"

#if MUSCLESIM_SIMD_X86
#include <immintrin.h>
#endif

namespace SkinBlend
{
namespace
{
// Σ w·M over the ties [begin, end) into `sum`; returns Σ w.
float blendScalar(const Tie* begin, const Tie* end, const Motion* motions, float sum[16])
{
    float weight = 0;
    for (const Tie* tie = begin; tie != end; ++tie)
    {
        const float* m = &motions[tie->frame].column[0][0];
        for (int i = 0; i < 16; ++i)
            sum[i] += tie->weight * m[i];
        weight += tie->weight;
    }
    return weight;
}

void runScalar(const Input& in, std::uint32_t first, std::uint32_t last, Ogre::Vector3* positions)
{
    const float k = in.muscleWeightMultiplier;
    for (std::uint32_t v = first; v < last; ++v)
    {
        float bone[16] = {};
        const float boneWeight =
            blendScalar(in.boneTies + in.boneOffsets[v], in.boneTies + in.boneOffsets[v + 1],
                        in.boneMotions, bone);
        float muscle[16] = {};
        const float muscleWeight =
            blendScalar(in.muscleTies + in.influenceOffsets[v],
                        in.muscleTies + in.influenceOffsets[v + 1], in.pointMotions, muscle);

        const float weight = boneWeight + k * muscleWeight;
        const Ogre::Vector3& p = in.bindPositions[v];
        // Weights that cancel (or none at all) leave the vertex where it was bound.
        if (weight == 0.0f)
        {
            positions[v] = p;
            continue;
        }
        float c[16];
        for (int i = 0; i < 16; ++i)
            c[i] = bone[i] + k * muscle[i];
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

void store(const __m128 value, Ogre::Vector3& target)
{
    SimdLoad::storeXyz(target.ptr(), value);
}

// blendScalar with the four columns in four registers.
float blendSse2(const Tie* begin, const Tie* end, const Motion* motions, __m128 sum[4])
{
    float weight = 0;
    for (const Tie* tie = begin; tie != end; ++tie)
    {
        const __m128 w = _mm_set1_ps(tie->weight);
        const float* m = &motions[tie->frame].column[0][0];
        for (int c = 0; c < 4; ++c)
            sum[c] = _mm_add_ps(sum[c], _mm_mul_ps(w, _mm_load_ps(m + 4 * c)));
        weight += tie->weight;
    }
    return weight;
}

void runSse2(const Input& in, std::uint32_t first, std::uint32_t last, Ogre::Vector3* positions)
{
    const __m128 k = _mm_set1_ps(in.muscleWeightMultiplier);
    for (std::uint32_t v = first; v < last; ++v)
    {
        __m128 bone[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        const float boneWeight =
            blendSse2(in.boneTies + in.boneOffsets[v], in.boneTies + in.boneOffsets[v + 1],
                      in.boneMotions, bone);
        __m128 muscle[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        const float muscleWeight =
            blendSse2(in.muscleTies + in.influenceOffsets[v],
                      in.muscleTies + in.influenceOffsets[v + 1], in.pointMotions, muscle);

        const float weight = boneWeight + in.muscleWeightMultiplier * muscleWeight;
        const Ogre::Vector3& p = in.bindPositions[v];
        if (weight == 0.0f)
        {
            positions[v] = p;
            continue;
        }
        const __m128 c0 = _mm_add_ps(bone[0], _mm_mul_ps(k, muscle[0]));
        const __m128 c1 = _mm_add_ps(bone[1], _mm_mul_ps(k, muscle[1]));
        const __m128 c2 = _mm_add_ps(bone[2], _mm_mul_ps(k, muscle[2]));
        const __m128 c3 = _mm_add_ps(bone[3], _mm_mul_ps(k, muscle[3]));
        __m128 moved =
            _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.x)), _mm_mul_ps(c1, _mm_set1_ps(p.y)));
        moved = _mm_add_ps(_mm_add_ps(moved, _mm_mul_ps(c2, _mm_set1_ps(p.z))), c3);
        store(_mm_mul_ps(moved, _mm_set1_ps(1.0f / weight)), positions[v]);
    }
}

// Σ w·M over the ties [tie, end) into low (columns 0 and 1) and high (2 and
// 3); returns Σ w, summed in tie order as on the other paths. Even and odd
// ties go into sums of their own, added at the end: two chains of
// multiply-adds overlap where one would wait for each previous result.
__attribute__((target("avx2,fma"))) inline float
blendAvx2(const Tie* tie, const Tie* end, const Motion* motions, __m256& low, __m256& high)
{
    __m256 evenLow = _mm256_setzero_ps(), evenHigh = evenLow, oddLow = evenLow, oddHigh = evenLow;
    float weight = 0;
    for (; end - tie >= 2; tie += 2)
    {
        const __m256 w0 = _mm256_set1_ps(tie[0].weight);
        const __m256 w1 = _mm256_set1_ps(tie[1].weight);
        const float* m0 = &motions[tie[0].frame].column[0][0];
        const float* m1 = &motions[tie[1].frame].column[0][0];
        evenLow = _mm256_fmadd_ps(w0, _mm256_load_ps(m0), evenLow);
        evenHigh = _mm256_fmadd_ps(w0, _mm256_load_ps(m0 + 8), evenHigh);
        oddLow = _mm256_fmadd_ps(w1, _mm256_load_ps(m1), oddLow);
        oddHigh = _mm256_fmadd_ps(w1, _mm256_load_ps(m1 + 8), oddHigh);
        weight += tie[0].weight;
        weight += tie[1].weight;
    }
    if (tie != end)
    {
        const __m256 w = _mm256_set1_ps(tie->weight);
        const float* m = &motions[tie->frame].column[0][0];
        evenLow = _mm256_fmadd_ps(w, _mm256_load_ps(m), evenLow);
        evenHigh = _mm256_fmadd_ps(w, _mm256_load_ps(m + 8), evenHigh);
        weight += tie->weight;
    }
    low = _mm256_add_ps(evenLow, oddLow);
    high = _mm256_add_ps(evenHigh, oddHigh);
    return weight;
}

__attribute__((target("avx2,fma"))) void runAvx2(const Input& in, std::uint32_t first,
                                                 std::uint32_t last, Ogre::Vector3* positions)
{
    const __m256 k = _mm256_set1_ps(in.muscleWeightMultiplier);
    const __m128 one = _mm_set1_ps(1);
    for (std::uint32_t v = first; v < last; ++v)
    {
        __m256 boneLow, boneHigh, muscleLow, muscleHigh;
        const float boneWeight =
            blendAvx2(in.boneTies + in.boneOffsets[v], in.boneTies + in.boneOffsets[v + 1],
                      in.boneMotions, boneLow, boneHigh);
        const float muscleWeight = blendAvx2(in.muscleTies + in.influenceOffsets[v],
                                             in.muscleTies + in.influenceOffsets[v + 1],
                                             in.pointMotions, muscleLow, muscleHigh);

        const float weight = boneWeight + in.muscleWeightMultiplier * muscleWeight;
        const Ogre::Vector3& p = in.bindPositions[v];
        if (weight == 0.0f)
        {
            positions[v] = p;
            continue;
        }
        const __m256 low = _mm256_fmadd_ps(k, muscleLow, boneLow);
        const __m256 high = _mm256_fmadd_ps(k, muscleHigh, boneHigh);
        // Broadcasts and an insert: a vector built from scalars goes through
        // memory, whose wider reload stalls on the narrow stores.
        const __m256 xy =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p.x)), _mm_set1_ps(p.y), 1);
        const __m256 z1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p.z)), one, 1);
        const __m256 sum = _mm256_fmadd_ps(high, z1, _mm256_mul_ps(low, xy));
        const __m128 moved = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
        store(_mm_mul_ps(moved, _mm_set1_ps(1.0f / weight)), positions[v]);
    }
}
#endif
} // namespace

void compose(Path path, const float* row0, const float* row1, const float* row2,
             const Ogre::Vector3& translation, const float (&inverseBind)[3][4], Motion& motion)
{
    const float* const rows[3] = {row0, row1, row2};
#if MUSCLESIM_SIMD_X86
    if (path == Path::avx2)
        return composeAvx(rows, translation, inverseBind, motion);
    if (path == Path::sse2)
        return composeSse2(rows, translation, inverseBind, motion);
#endif
    (void)path;
    composeScalar(rows, translation, inverseBind, motion);
}

void run(Path path, const Input& input, std::uint32_t first, std::uint32_t last,
         Ogre::Vector3* positions)
{
    switch (path)
    {
#if MUSCLESIM_SIMD_X86
    case Path::avx2:
        runAvx2(input, first, last, positions);
        return;
    case Path::sse2:
        runSse2(input, first, last, positions);
        return;
#endif
    default:
        runScalar(input, first, last, positions);
    }
}
} // namespace SkinBlend
