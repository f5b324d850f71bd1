#include "skin/SkinBlend.h"

#if defined(__x86_64__) || defined(__i386__)
#define SKIN_BLEND_X86 1
#include <cstring>
#include <immintrin.h>
#else
#define SKIN_BLEND_X86 0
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

#if SKIN_BLEND_X86
// x, y, z, 0 without reading past the three floats.
__m128 loadXyz(const float* p)
{
    // The floats are only 4-byte aligned: copy the pair out rather than read
    // it through a double pointer (the compiler makes this one movsd).
    double pair;
    std::memcpy(&pair, p, sizeof pair);
    const __m128 xy = _mm_castpd_ps(_mm_load_sd(&pair));
    return _mm_movelh_ps(xy, _mm_load_ss(p + 2));
}

// composeScalar with a column per register: lane r of column c is the same
// sum, in the same order, as the scalar path's row r.
void composeSse2(const float* const rows[3], const Ogre::Vector3& translation,
                 const float (&inverseBind)[3][4], Motion& motion)
{
    __m128 c0 = loadXyz(rows[0]), c1 = loadXyz(rows[1]), c2 = loadXyz(rows[2]);
    __m128 c3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    // The fourth lane would be 0 times a weight, which is −0 for a negative
    // one; the padding is +0 as on the scalar path.
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (int c = 0; c < 4; ++c)
    {
        __m128 column = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(inverseBind[0][c])),
                                   _mm_mul_ps(c1, _mm_set1_ps(inverseBind[1][c])));
        column = _mm_add_ps(column, _mm_mul_ps(c2, _mm_set1_ps(inverseBind[2][c])));
        if (c == 3)
            column = _mm_add_ps(column, loadXyz(translation.ptr()));
        _mm_store_ps(motion.column[c], _mm_and_ps(column, xyz));
    }
}

void store(const __m128 value, Ogre::Vector3& target)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, value);
    target = Ogre::Vector3(lanes[0], lanes[1], lanes[2]);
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

__attribute__((target("avx2,fma"))) void runAvx2(const Input& in, std::uint32_t first,
                                                 std::uint32_t last, Ogre::Vector3* positions)
{
    const __m256 k = _mm256_set1_ps(in.muscleWeightMultiplier);
    for (std::uint32_t v = first; v < last; ++v)
    {
        // Columns 0 and 1 in one register, 2 and 3 in the other.
        __m256 boneLow = _mm256_setzero_ps(), boneHigh = boneLow;
        float boneWeight = 0;
        for (std::uint32_t t = in.boneOffsets[v]; t < in.boneOffsets[v + 1]; ++t)
        {
            const __m256 w = _mm256_set1_ps(in.boneTies[t].weight);
            const float* m = &in.boneMotions[in.boneTies[t].frame].column[0][0];
            boneLow = _mm256_fmadd_ps(w, _mm256_load_ps(m), boneLow);
            boneHigh = _mm256_fmadd_ps(w, _mm256_load_ps(m + 8), boneHigh);
            boneWeight += in.boneTies[t].weight;
        }
        __m256 muscleLow = _mm256_setzero_ps(), muscleHigh = muscleLow;
        float muscleWeight = 0;
        for (std::uint32_t t = in.influenceOffsets[v]; t < in.influenceOffsets[v + 1]; ++t)
        {
            const __m256 w = _mm256_set1_ps(in.muscleTies[t].weight);
            const float* m = &in.pointMotions[in.muscleTies[t].frame].column[0][0];
            muscleLow = _mm256_fmadd_ps(w, _mm256_load_ps(m), muscleLow);
            muscleHigh = _mm256_fmadd_ps(w, _mm256_load_ps(m + 8), muscleHigh);
            muscleWeight += in.muscleTies[t].weight;
        }

        const float weight = boneWeight + in.muscleWeightMultiplier * muscleWeight;
        const Ogre::Vector3& p = in.bindPositions[v];
        if (weight == 0.0f)
        {
            positions[v] = p;
            continue;
        }
        const __m256 low = _mm256_fmadd_ps(k, muscleLow, boneLow);
        const __m256 high = _mm256_fmadd_ps(k, muscleHigh, boneHigh);
        const __m256 xy = _mm256_setr_ps(p.x, p.x, p.x, p.x, p.y, p.y, p.y, p.y);
        const __m256 z1 = _mm256_setr_ps(p.z, p.z, p.z, p.z, 1, 1, 1, 1);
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
#if SKIN_BLEND_X86
    if (path != Path::scalar)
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
#if SKIN_BLEND_X86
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
