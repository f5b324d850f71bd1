#pragma once

#include "mesh/SimdPath.h"

#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <limits>

// The two loops of the smooth-normal recomputation, over plain arrays: the
// area-weighted face normals summed per vertex, and the sums stored as unit
// normals into a vertex buffer.
//
// A sum is four floats (the fourth 0), so that a vectorised path adds a face
// normal with one instruction. The SSE2 path does the scalar path's
// operations in the same order, lane by lane and without fused
// multiply-adds, so it gives the same bits; the loops are bound by scattered
// loads and stores, which wider registers do not speed up, so the AVX2 path
// is the SSE2 one.
namespace FaceNormals
{
struct alignas(16) Sum
{
    float v[4];
};

// Sets sums[0 .. vertexCount) to the sum of the normals (b − a) × (c − a) of
// the faces (a, b, c) in `triangles` (indexCount / 3 faces, every index below
// vertexCount) that each vertex belongs to; faces whose normal is not finite
// are left out.
void sum(SimdPath path, const Ogre::Vector3* positions, std::uint32_t vertexCount,
         const std::uint32_t* triangles, std::size_t indexCount, Sum* sums);
// The same with 16-bit vertex numbers, half the bytes to read every frame.
void sum(SimdPath path, const Ogre::Vector3* positions, std::uint32_t vertexCount,
         const std::uint16_t* triangles, std::size_t indexCount, Sum* sums);

// Stores sums[v] / |sums[v]| as three floats at target + v × stride for
// every v below count; a sum whose length is zero or not finite leaves
// its target as it was.
void storeNormalised(SimdPath path, const Sum* sums, std::uint32_t count, unsigned char* target,
                     std::size_t stride);
// The bounds of the finite positions stored, with the largest squared
// distance from the origin; `empty` while no position was finite.
struct Bounds
{
    Ogre::Vector3 minimum{std::numeric_limits<float>::max()};
    Ogre::Vector3 maximum{-std::numeric_limits<float>::max()};
    float largestSquaredLength = 0;
    bool empty = true;
};

// Widens `bounds` by the finite positions among positions[0 .. count).
void widen(const Ogre::Vector3* positions, std::uint32_t count, Bounds& bounds);

// The positions' loop of the same upload: stores positions[v] as three floats
// at target + v × stride for every v below count and widens `bounds` by the
// finite ones. Every path gives the same bits.
void storePositions(SimdPath path, const Ogre::Vector3* positions, std::uint32_t count,
                    unsigned char* target, std::size_t stride, Bounds& bounds);
} // namespace FaceNormals
