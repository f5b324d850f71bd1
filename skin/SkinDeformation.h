#pragma once

#include "skin/SkinDescription.h"

#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The arithmetic of one skin: binds every vertex to its bones and to the
// muscle surface points its influences name, then recomputes every vertex as
// the weighted mean of the positions those ties carry it to.
//
// Only the ties a vertex actually has are stored: bones with a non-zero weight
// and influences whose muscle weight is non-zero, each with its vertex's bind
// position expressed in the bone's or surface point's frame. A dense table of
// every (muscle, point, vertex) combination would take hundreds of megabytes
// for a full body while the deformation reads only a few entries per vertex.
// Entries keep the order of the record, so sums are formed in the same order
// as over the full tables and give the same floats.
//
// Indices that point outside the record or outside a muscle are dropped when
// the kernel is built, so binding and deformation never check a bound.
class SkinDeformation
{
public:
    using ProblemReport = std::function<void(const std::string&)>;

    // Empty when the arrays of `description` have the sizes its counts call
    // for, otherwise what does not fit.
    static std::string describeShapeMismatch(const SkinDescription& description);

    // `description` must have a consistent shape (describeShapeMismatch).
    // `bindPositions`: the first vertexCount vertices of the skin mesh.
    // `pointCounts`[m]: surface points of skin muscle m; `muscleFound`[m]
    // false for a name that names no muscle, whose influences are dropped
    // without a report each (the caller names the muscle once).
    // `report` receives one line per dropped influence, naming vertex and
    // influence; after a few lines only a total follows.
    SkinDeformation(const SkinDescription& description, std::vector<Ogre::Vector3> bindPositions,
                    const std::vector<std::uint32_t>& pointCounts,
                    const std::vector<bool>& muscleFound, const ProblemReport& report);

    // Expresses every vertex in the frame of each of its bones;
    // `boneBindTransforms`[i] is bone i's full transform at the bind pose.
    void bindBones(const Ogre::Affine3* boneBindTransforms);

    // Expresses every vertex in the frame of each surface point it is tied
    // to; `pointTransforms`[m] holds the pointCounts[m] transforms of muscle
    // m (may be null for a muscle that was not found).
    void bindMuscles(const Ogre::Matrix4* const* pointTransforms);

    // Writes the deformed position of every vertex into `positions`
    // (vertexCount entries). Allocates nothing.
    void deform(const Ogre::Affine3* boneTransforms, const Ogre::Matrix4* const* pointTransforms,
                float muscleWeightMultiplier, Ogre::Vector3* positions) const;

    std::uint32_t getVertexCount() const { return vertexCount; }
    const std::vector<Ogre::Vector3>& getBindPositions() const { return bindPositions; }
    // Influences kept after dropping the invalid and the ineffective ones.
    std::size_t getInfluenceCount() const { return influencePoints.size(); }
    std::size_t getDroppedInfluenceCount() const { return droppedInfluenceCount; }
    // Bone ties kept: the non-zero bone weights of all vertices.
    std::size_t getBoneTieCount() const { return boneIndices.size(); }

    // Bytes of this object and the arrays it owns.
    std::size_t memoryBytes() const;

private:
    std::uint32_t vertexCount;
    std::uint32_t boneCount;
    std::vector<Ogre::Vector3> bindPositions;

    // Bone ties of vertex v: entries [boneOffsets[v], boneOffsets[v + 1]).
    std::vector<std::uint32_t> boneOffsets;
    std::vector<std::uint32_t> boneIndices;
    std::vector<float> boneWeights;
    std::vector<Ogre::Vector3> boneLocalPositions;

    // Muscle ties of vertex v: entries [influenceOffsets[v], influenceOffsets[v + 1]).
    std::vector<std::uint32_t> influenceOffsets;
    std::vector<std::uint32_t> influenceMuscles;
    std::vector<std::uint32_t> influencePoints;
    // Influence weight times the vertex's muscle weight; the multiplier is
    // applied per frame because the user changes it at run time.
    std::vector<float> influenceMuscleWeights;
    std::vector<Ogre::Vector3> muscleLocalPositions;

    // For the muscle binding only: the distinct surface points that some
    // influence names, and for every influence its entry in that list, so each
    // point's transform is inverted once. Released after the binding.
    std::vector<std::uint32_t> boundMuscles;
    std::vector<std::uint32_t> boundPoints;
    std::vector<std::uint32_t> influenceBoundPoint;
    std::vector<Ogre::Matrix4> boundPointInverses;

    std::size_t droppedInfluenceCount;
};
