#pragma once

#include "mesh/SimdPath.h"

#include <OgreVector.h>

#include <cstdint>
#include <vector>

// The per-vertex loop of the skin deformation: every vertex moves by the
// weighted mean of the motions of the frames it is tied to.
//
// Σ w·(M p) = (Σ w·M) p, so each vertex first blends the motions of its ties
// into one matrix and moves its bind position once, in one pass over its
// ties (bones and muscle points alike: the caller scales the muscle points'
// motions by the run-time multiplier). Blending costs 12 multiply-adds per
// tie, against 9 multiply-adds plus the weighting of a moved point, and
// vectorises without shuffles: a motion is stored as its four columns padded
// to four floats, one 64-byte cache line, so a tie is two 8-wide or four
// 4-wide multiply-adds.
//
// Four paths compute it: plain C++ (the reference), SSE2 (every x86-64),
// AVX2 with FMA and AVX-512, chosen at run time when the processor has them.
// The paths differ only in rounding (FMA rounds once per multiply-add, and
// the AVX2 path sums a vertex's even and odd ties apart before adding them),
// within a few units in the last place of the magnitudes involved; AVX-512
// gives AVX2's bits, and a given path always gives the same bits.
namespace SkinBlend
{
// An affine motion as its columns: column c holds (m[0][c], m[1][c], m[2][c], 0),
// column 3 the translation.
struct alignas(64) Motion
{
    float column[4][4];
};

// A vertex's tie to a frame: the frame's number and its weight.
struct Tie
{
    std::uint32_t frame;
    float weight;
};

// Ties as the kernel reads them: the frame numbers and the weights in arrays
// of their own, the numbers in 16 bits where every one fits, so that a tie
// takes six bytes where a Tie takes eight (the ties are most of the bytes a
// skin streams from memory each frame), in 32 bits otherwise.
class Ties
{
public:
    Ties() = default;
    // `frameCount`: how many motions the frame numbers index.
    Ties(const std::vector<Tie>& ties, std::uint32_t frameCount);

    bool hasShortFrames() const { return shortFrames; }
    const std::uint16_t* getShortFrames() const { return frames16.data(); }
    const std::uint32_t* getFrames() const { return frames32.data(); }
    const float* getWeights() const { return weights.data(); }
    std::size_t memoryBytes() const;

private:
    bool shortFrames = true;
    std::vector<std::uint16_t> frames16;
    std::vector<std::uint32_t> frames32;
    std::vector<float> weights;
};

struct Input
{
    std::uint32_t vertexCount = 0;
    const Ogre::Vector3* bindPositions = nullptr;
    // Ties of vertex v: tie tieOffsets[v] up to, not including, tie
    // tieOffsets[v + 1] of `ties`, frames into motions.
    const std::uint32_t* tieOffsets = nullptr;
    const Ties* ties = nullptr;
    const Motion* motions = nullptr;
    // The sum of vertex v's weights as its motions carry them, by which the
    // blend is divided.
    const float* weights = nullptr;
};

using Path = SimdPath;

// current × inverse bind, both affine: the motion of a frame since the
// binding. The current transform comes as the rows of its 3 × 3 block (three
// floats each) and its translation, the inverse bind transform as its top
// three rows. Every path gives the same bits (no fused multiply-adds).
void compose(Path path, const float* row0, const float* row1, const float* row2,
             const Ogre::Vector3& translation, const float (&inverseBind)[3][4], Motion& motion);

// A column of an affine transform's translation, padded with a zero.
struct alignas(16) Offset
{
    float xyz[4];
};

// The motions of points whose current transforms share their 3 × 3 block
// (the rows `row0` to `row2`, a muscle section's frame) and whose inverse
// bind transforms shared theirs too (`inverseBlock`, its fourth column
// unread): point i's inverse bind translation is offsets[i] and its current
// translation points[indices[i]]. Motion i gets the bits compose() would give
// it, each element then multiplied by `scale`; the block is formed once.
void composeSection(Path path, const float* row0, const float* row1, const float* row2,
                    const float (&inverseBlock)[3][4], const Offset* offsets,
                    const Ogre::Vector3* points, const std::uint32_t* indices, std::uint32_t count,
                    float scale, Motion* motions);

// Writes vertices `first` up to, not including, `last` into `positions`
// (indexed by vertex number): (Σ w·M) p / weight. A vertex whose weight is
// zero stays at its bind position. `path` must be supported.
void run(Path path, const Input& input, std::uint32_t first, std::uint32_t last,
         Ogre::Vector3* positions);
} // namespace SkinBlend
