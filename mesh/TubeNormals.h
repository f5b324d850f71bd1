#pragma once

#include "mesh/FaceNormals.h"
#include "mesh/SimdPath.h"

#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Smooth normals of closed tubes, the shape of every swept muscle and of a
// skin made of limbs and trunk: rings of points, each ring point joined to the
// next ring by two faces, and optionally a flat cap fanned over each end ring.
// The general recomputation (FaceNormals) adds every face into the sums of its
// corners, which are scattered through the vertex array; along a tube the
// neighbours of a point are the points beside it on its own ring and the
// next, so the faces of a whole row of points are computed side by side, and
// each point's sum is read from the faces around it, with no scattered
// additions and no work copy.
//
// A tube's mesh: ring point j of ring r is vertex first + r × points + j (the
// logical vertices, tube after tube); the faces between rings r and r + 1 at
// point j are (a, b, c) and (a, c, d), each wound either way, with
// a = (r, j), b = (r, j + 1), c = (r + 1, j + 1) and d = (r + 1, j), where the
// last point's b and c are each ring's point 0 or a seam copy at its place
// that shares its normal (a smooth group of two). A cap is the faces
// (c0, cj, cj+1), each wound either way, for 0 < j < points − 1, over copies
// cj of the end ring's points that have normals of their own (a hard edge).
// Every face of the mesh is one of these, every vertex a ring point, a seam
// copy or a cap copy.
//
// The sums are the general recomputation's (the area-weighted normals of a
// vertex's faces, faces whose normal is not finite left out) added in another
// order, so they agree with it within rounding. Every path gives the same
// bits.
class TubeNormals
{
public:
    // Where a tube's ring points are: rings × points logical vertices from
    // `first` on, ring after ring.
    struct Span
    {
        std::uint32_t first = 0;
        std::uint32_t rings = 0;
        std::uint32_t points = 0;
    };

    struct Shape
    {
        std::uint32_t first = 0;
        std::uint32_t rings = 0;
        std::uint32_t points = 0;
        // Per ring: the vertex the last faces of the ring take for point 0,
        // the point itself or its seam copy.
        std::vector<std::uint32_t> seams;
        // Per end (first ring, last ring): the cap copies of the ring's
        // points in order; empty when that end is open.
        std::vector<std::uint32_t> caps[2];
        // Per face, 1 where it is wound the other way round: (a, c, b) for
        // (a, b, c). The side faces of point j of ring r at
        // (r × points + j) × 2 (first, then second), a cap's face j at j.
        std::vector<std::uint8_t> sideFlips;
        std::vector<std::uint8_t> capFlips[2];
    };

    // What the general recomputation knows of a mesh: its vertex count, its
    // faces (index triples), the further vertices at the place of each
    // logical vertex (furtherVertices[furtherOffsets[r]] up to
    // furtherVertices[furtherOffsets[r + 1]]) and its smooth groups in the
    // same form.
    struct Mesh
    {
        std::uint32_t vertexCount = 0;
        const std::vector<std::uint32_t>* triangles = nullptr;
        const std::vector<std::uint32_t>* furtherOffsets = nullptr;
        const std::vector<std::uint32_t>* furtherVertices = nullptr;
        const std::vector<std::uint32_t>* smoothOffsets = nullptr;
        const std::vector<std::uint32_t>* smoothVertices = nullptr;
    };

    // Where the tubes would be if the first logicalVertexCount vertices of a
    // mesh with these faces were their ring points, one tube after the other
    // (as a tool that writes several tubes into one mesh lays them out): each
    // ring's size from the face on its first edge, rings as long as the face
    // goes on to a next one. Empty where that finds no tube.
    static std::vector<Span> guessSpans(std::uint32_t logicalVertexCount,
                                        const std::vector<std::uint32_t>& triangles);

    // The tubes at `spans` that make up the whole of `mesh`, or nothing when
    // it is anything else (a face more or less, another diagonal, a hard
    // seam, a vertex that is none of a tube's, rings of more than
    // tubeMaxPoints points).
    static std::optional<std::vector<Shape>> find(const std::vector<Span>& spans, const Mesh& mesh);

    // `fallbackNormals` (one per mesh vertex): a vertex's normal where its sum
    // has no usable length, as FaceNormals::store takes them.
    TubeNormals(Shape shape, const Ogre::Vector3* fallbackNormals);

    // Stores the position and unit normal of every vertex of the tube, each
    // vertex 24 bytes at target + v × 24 (position, then normal), and widens
    // `bounds` by the finite positions: ringPositions holds the logical
    // vertices, every copy is at the place of its ring point.
    void store(SimdPath path, const Ogre::Vector3* ringPositions, unsigned char* target,
               FaceNormals::Bounds& bounds) const;

    // Asks the processor for what store() reads besides the positions.
    void prefetch() const;

    const Shape& getShape() const { return shape; }
    std::size_t memoryBytes() const;

    static constexpr std::size_t vertexBytes = 24;

private:
    Shape shape;
    // Floats from one row to the next in the loop's scratch and in the
    // tables below (see TubeKernel.h).
    std::uint32_t rowStride;
    std::uint32_t tableStride;
    // The fallback normals of the ring points and then of each cap's copies,
    // rows of x, y and z.
    std::vector<float> fallback;
    // The faces' winding as signs (see the constructor), for every ring or
    // for one that all share.
    std::vector<float> signs;
    std::uint32_t sideSignRings = 0;
    // Whether any side face is wound the other way.
    bool sidesFlipped = false;
    // Per cap, its first copy where the copies are consecutive vertices (so
    // that they are stored as a run), otherwise ~0u.
    std::uint32_t capRuns[2] = {~0u, ~0u};
};
