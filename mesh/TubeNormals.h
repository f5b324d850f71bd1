#pragma once

#include "mesh/FaceNormals.h"
#include "mesh/SimdPath.h"

#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Smooth normals of a closed tube, the shape of every swept muscle: rings of
// points, each ring point joined to the next ring by two faces, and optionally
// a flat cap fanned over each end ring. The general recomputation
// (FaceNormals) adds every face into the sums of its corners, which are
// scattered through the vertex array; along a tube the neighbours of a point
// are the points beside it on its own ring and the next, so the faces of a
// whole row of points are computed side by side, and each point's sum is read
// from the faces around it, with no scattered additions and no work copy.
//
// The tube's mesh: ring point j of ring r is vertex r × points + j (the
// logical vertices); the faces between rings r and r + 1 at point j are
// (a, b, c) and (a, c, d), or both the other way round, with a = (r, j),
// b = (r, j + 1), c = (r + 1, j + 1) and d = (r + 1, j), where the last point's
// b and c are each ring's point 0 or a seam copy at its place that shares its
// normal (a smooth group of two). A cap is the faces (c0, cj, cj+1) for
// 0 < j < points − 1 over copies cj of the end ring's points that have
// normals of their own (a hard edge). Every face is one of these, every vertex
// a ring point, a seam copy or a cap copy.
//
// The sums are the general recomputation's (the area-weighted normals of a
// vertex's faces, faces whose normal is not finite left out) added in another
// order, so they agree with it within rounding. Every path gives the same
// bits.
class TubeNormals
{
public:
    struct Shape
    {
        std::uint32_t rings = 0;
        std::uint32_t points = 0;
        // Per ring: the vertex the last faces of the ring take for point 0,
        // the point itself or its seam copy.
        std::vector<std::uint32_t> seams;
        // Per end (first ring, last ring): the cap copies of the ring's
        // points in order; empty when that end is open.
        std::vector<std::uint32_t> caps[2];
        // The side faces are wound (a, c, b) and (a, d, c).
        bool sidesFlipped = false;
        // The cap's faces are wound (c0, cj+1, cj).
        bool capFlipped[2] = {false, false};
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

    // The tube of `rings` rings of `points` points that `mesh` is, or nothing
    // when it is anything else (a face more or less, another diagonal, a hard
    // seam, a vertex that is none of the tube's).
    static std::optional<Shape> find(std::uint32_t rings, std::uint32_t points, const Mesh& mesh);

    // `fallbackNormals` (one per mesh vertex): a vertex's normal where its sum
    // has no usable length, as FaceNormals::store takes them.
    TubeNormals(Shape shape, const Ogre::Vector3* fallbackNormals);

    // Stores the position and unit normal of every vertex of the mesh, each
    // vertex 24 bytes at target + v × 24 (position, then normal), and widens
    // `bounds` by the finite positions: ringPositions holds the rings × points
    // ring points, every copy is at the place of its ring point.
    void store(SimdPath path, const Ogre::Vector3* ringPositions, unsigned char* target,
               FaceNormals::Bounds& bounds) const;

    const Shape& getShape() const { return shape; }
    std::size_t memoryBytes() const;

    static constexpr std::size_t vertexBytes = 24;

private:
    Shape shape;
    // Floats from one row of a plane to the next (see TubeKernel.h).
    std::uint32_t rowStride;
    // The fallback normals of the ring points and then of each cap's copies,
    // as planes of x, y and z rows.
    std::vector<float> fallback;
};
