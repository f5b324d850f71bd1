#pragma once

#include <OgreVector.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Finds, for each logical vertex of a mesh (the first `logicalVertexCount`
// vertices), the further vertices stored at the same place: seams and hard
// edges repeat a point as separate vertices, and they must move together.
//
// Two points coincide when their single-precision differences are within
// `tolerance` on every axis, the bound included. Logical vertices are never
// compared with one another.
//
// The search buckets the logical vertices in a uniform grid, so a further
// vertex is compared only with the logical vertices of the one to eight cells
// its tolerance box touches, instead of with all of them. The lists are exactly
// those of the comparison with every logical vertex, in the same order.
class CoincidentVertices
{
public:
    static constexpr float tolerance = 0.00001f;

    // The coincidence rule itself, as the brute-force search applies it.
    static bool coincide(const Ogre::Vector3& logical, const Ogre::Vector3& further)
    {
        return std::abs(logical.x - further.x) <= tolerance &&
               std::abs(logical.y - further.y) <= tolerance &&
               std::abs(logical.z - further.z) <= tolerance;
    }

    // List r holds r itself, then every vertex numbered `logicalVertexCount`
    // or above that coincides with vertex r, in increasing vertex number.
    // A further vertex that coincides with several logical vertices is in each
    // of their lists. `logicalVertexCount` must not exceed `vertexCount`.
    static std::vector<std::vector<std::uint32_t>> find(const Ogre::Vector3* positions,
                                                        std::uint32_t vertexCount,
                                                        std::uint32_t logicalVertexCount);
};
