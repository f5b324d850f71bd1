#pragma once

#include "mesh/SimdPath.h"

#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The loops of the smooth-normal recomputation, over plain arrays: the
// positions copied next to their sums, the area-weighted face normals summed
// per vertex, and positions and unit normals stored into a vertex buffer in
// one pass.
//
// A vertex's position and sum are four floats each (the fourth 0), side by
// side in 32 bytes: a face reads and adds to the same cache lines, and a
// vectorised path loads a position and adds a face normal with one
// instruction each. The SSE2 path does the scalar path's operations in the
// same order, lane by lane and without fused multiply-adds, so it gives the
// same bits. The face sums are bound by scattered loads and stores, which
// wider registers do not speed up, so the AVX2 path runs them as the SSE2
// code in AVX's three-operand encoding; it stores eight vertices at a time,
// each half of a 256-bit register doing what an SSE2 register does.
namespace FaceNormals
{
struct alignas(32) Vertex
{
    float position[4];
    float sum[4];
};

// vertices[v].position = positions[v] (fourth float 0) and a zero sum, for
// every v below count.
void prepare(SimdPath path, const Ogre::Vector3* positions, std::uint32_t count, Vertex* vertices);

// Sums into the zero sums that prepare() left the normals (b − a) × (c − a)
// of the faces (a, b, c) in `triangles` (indexCount / 3 faces, every index a
// prepared vertex) that each vertex belongs to; faces whose normal is not
// finite are left out.
void sum(SimdPath path, Vertex* vertices, const std::uint32_t* triangles, std::size_t indexCount);
// The same with 16-bit vertex numbers, half the bytes to read every frame.
void sum(SimdPath path, Vertex* vertices, const std::uint16_t* triangles, std::size_t indexCount);
// The same over quads and triangles, each vertex number stored multiplied by
// scaledCornerFactor, for a mesh of at most scaledVertexLimit vertices: a
// corner's vertex is then one load with a scaled address, where a plain
// number takes a shift and an add before it. A quad (a, b, c, d) of
// `scaledQuads` (quadIndexCount / 4 quads) is the faces (a, b, c) and
// (a, c, d) that pairFaces() found sharing the edge a–c: the quad loads four
// vertices and adds into four sums where its two faces would load and add
// into six. Each face's normal is taken from its corner a; a and c take the
// sum of the two normals in one addition. Every path gives the same bits.
constexpr std::uint32_t scaledCornerFactor = 4;
constexpr std::uint32_t scaledVertexLimit = 65536 / scaledCornerFactor;
void sumScaled(SimdPath path, Vertex* vertices, const std::uint16_t* scaledQuads,
               std::size_t quadIndexCount, const std::uint16_t* scaledTriangles,
               std::size_t indexCount);

// Moves out of `triangles` (index triples) the pairs of faces that share an
// edge, walked in opposite directions (the same side facing out), into
// `quads` as sumScaled() reads them; each face pairs at most once, with the
// first face after it that it can pair with. The faces left stay in order.
void pairFaces(std::vector<std::uint32_t>& triangles, std::vector<std::uint32_t>& quads);

// Gives every vertex of each group the group's total sum: group g is
// vertexNumbers[offsets[g]] up to, not including, vertexNumbers[offsets[g + 1]],
// its sums added in that order. Every path gives the same bits.
void mergeGroups(SimdPath path, Vertex* vertices, const std::uint32_t* offsets,
                 std::size_t groupCount, const std::uint32_t* vertexNumbers);

// Orders the faces of a triangle list (index triples; a shorter remainder
// stays at the end) so that, wherever the mesh allows, no face shares a vertex
// with the `spreadWindow` faces placed before it. sum() adds each face into its
// vertices' sums, and a face that adds into a sum the face before it has just
// stored waits for that store, one face after the other along a strip.
// Otherwise the order is kept: each place takes the first face left that
// shares no vertex with the faces just placed, looking at most
// `spreadLookahead` faces ahead, or else the first face left. Each face keeps
// its corners in their order, so its normal is unchanged; the sums change
// only by the order in which they add.
// `corners`: 4 orders the quads of pairFaces() alike.
constexpr std::size_t spreadWindow = 4;
constexpr std::size_t spreadLookahead = 32;
void spreadFaces(std::vector<std::uint32_t>& triangles, std::size_t corners = 3);

// The bounds of the finite positions stored, with the largest squared
// distance from the origin; `empty` while no position was finite.
struct Bounds
{
    Ogre::Vector3 minimum{std::numeric_limits<float>::max()};
    Ogre::Vector3 maximum{-std::numeric_limits<float>::max()};
    float largestSquaredLength = 0;
    bool empty = true;
};

// Where store() writes vertex v: its position as three floats at
// target + v × stride + positionOffset, its normal at … + normalOffset.
struct Layout
{
    unsigned char* target = nullptr;
    std::size_t stride = 0;
    std::size_t positionOffset = 0;
    std::size_t normalOffset = 0;
};

// For every v below count: stores vertices[v].position, and sum × (1 / |sum|)
// as its normal (one division a vertex, where three would keep the divider
// busy), or fallbackNormals[v] where the sum's length is zero (a vertex whose
// faces all collapsed) or not finite; widens
// `bounds` by the finite positions. Every path gives the same bits.
void store(SimdPath path, const Vertex* vertices, std::uint32_t count,
           const Ogre::Vector3* fallbackNormals, const Layout& layout, Bounds& bounds);

// Widens `bounds` by the finite positions among positions[0 .. count).
void widen(const Ogre::Vector3* positions, std::uint32_t count, Bounds& bounds);

// The upload of a mesh without normals: stores positions[v] as three floats
// at target + v × stride for every v below count and widens `bounds` by the
// finite ones. Every path gives the same bits.
void storePositions(SimdPath path, const Ogre::Vector3* positions, std::uint32_t count,
                    unsigned char* target, std::size_t stride, Bounds& bounds);
} // namespace FaceNormals
