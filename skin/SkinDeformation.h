#pragma once

#include "skin/SkinBlend.h"
#include "skin/SkinDescription.h"

#include <OgreMatrix3.h>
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
// and influences whose muscle weight is non-zero, each as the frame it follows
// and its weight. A dense table of every (muscle, point, vertex) combination
// would take hundreds of megabytes for a full body while the deformation reads
// only a few entries per vertex.
//
// The bind position of a vertex in a frame, inverse(bind transform) × bind
// position, is not stored per tie: each frame (a bone, or a surface point that
// some influence names) keeps its inverse bind transform once, and every
// deformation first forms each frame's motion since the binding, current
// transform × inverse bind transform, then blends the motions of each vertex's
// ties by their weights and moves the vertex's bind position once
// (SkinBlend). That is the same sum of products grouped the other way, so
// results agree with the straightforward formula within single-precision
// rounding. A tie takes 6 bytes (8 past 65,536 frames) instead of 20 to
// 24, and the motions, formed once per frame, stay in cache while the
// vertices read them. Sums keep the order of the record.
//
// Indices that point outside the record or outside a muscle are dropped when
// the kernel is built, so binding and deformation never check a bound.
class SkinDeformation
{
public:
    using ProblemReport = std::function<void(const std::string&)>;

    // A muscle's surface as its last update left it: the transform of point p
    // has sectionFrames[p / pointsPerSection] as its 3 × 3 block and points[p]
    // as its translation (the muscle's vertex transforms, without the 4 × 4
    // matrices). All null for a muscle that was not found.
    struct MuscleSurface
    {
        const Ogre::Matrix3* sectionFrames = nullptr;
        const Ogre::Vector3* points = nullptr;
        std::uint32_t pointsPerSection = 0;
    };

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
    // to; `surfaces`[m] is skin muscle m with its pointCounts[m] points.
    void bindMuscles(const MuscleSurface* surfaces);

    // How one deformation is shared out. Split across the cores, its sections
    // and blocks of vertices become tasks that idle cores take; in one task, a
    // single thread does it all, which is what to ask for when there are
    // other skins enough to keep every core busy: each core then forms and
    // reads a skin's motions in its own caches, and no task costs anything.
    // The results are the same bits either way.
    enum class Split
    {
        AcrossCores,
        OneTask
    };

    // Writes the deformed position of every vertex into `positions`
    // (vertexCount entries). Allocates nothing: the frames' motions go into
    // a buffer of MotionPool's, made large enough when the kernel was built
    // (see MotionPool for the one exception).
    void deform(const Ogre::Affine3* boneTransforms, const MuscleSurface* surfaces,
                float muscleWeightMultiplier, Ogre::Vector3* positions,
                Split split = Split::AcrossCores);

    std::uint32_t getVertexCount() const { return vertexCount; }
    const std::vector<Ogre::Vector3>& getBindPositions() const { return bindPositions; }
    // Influences kept after dropping the invalid and the ineffective ones.
    std::size_t getInfluenceCount() const { return influenceCount; }
    std::size_t getDroppedInfluenceCount() const { return droppedInfluenceCount; }
    // Bone ties kept: the non-zero bone weights of all vertices.
    std::size_t getBoneTieCount() const { return boneTieCount; }

    // Bytes of this object and the arrays it owns (not MotionPool's buffers).
    std::size_t memoryBytes() const;

    // The blend kernel's path deform() takes: the fastest this processor runs
    // unless set otherwise (which must be supported).
    SkinBlend::Path getBlendPath() const { return path; }
    void setBlendPath(SkinBlend::Path newPath) { path = newPath; }

private:
    // An affine transform as its top three rows: 3 × 3 block and translation.
    // Only the inverse bind transforms keep this layout.
    struct Motion
    {
        float m[3][4];
    };
    // A vertex's tie to a bone or surface point: the frame's number (bone i,
    // or bound point b) and the weight (for an influence, influence weight
    // times the vertex's muscle weight; the multiplier is applied per frame
    // because the user changes it at run time).
    using Tie = SkinBlend::Tie;

    static Motion inverseOf(const Ogre::Matrix4& transform);

    std::uint32_t vertexCount;
    std::uint32_t boneCount;
    std::vector<Ogre::Vector3> bindPositions;

    // Ties of vertex v: tie tieOffsets[v] up to, not including, tie
    // tieOffsets[v + 1], its bones first (frame i: bone i), then its muscle
    // points (frame boneCount + b: bound point b), in record order.
    std::vector<std::uint32_t> tieOffsets;
    SkinBlend::Ties blendTies;
    std::size_t boneTieCount;
    std::size_t influenceCount;
    // Each vertex's bone and muscle weights summed in tie order, and the
    // blend's divisor from them for the multiplier `weightsMultiplier`.
    std::vector<float> boneWeightSums;
    std::vector<float> muscleWeightSums;
    std::vector<float> weights;
    float weightsMultiplier;

    // The distinct surface points that some influence names, in muscle and
    // point order, so that each frame reads the muscles' transforms in order.
    std::vector<std::uint32_t> boundMuscles;
    std::vector<std::uint32_t> boundPoints;
    // Set by bindMuscles. The bound points of one muscle section share its
    // frame, so the 3 × 3 blocks of their transforms and of their inverse
    // bind transforms: bound section s is section boundSections[s] of muscle
    // boundMuscles[sectionStarts[s]], holding the bound points
    // sectionStarts[s] up to, not including, sectionStarts[s + 1];
    // sectionInverseBinds[s] has its block, pointOffsets[b] the rest of bound
    // point b's inverse bind transform, its translation column.
    std::vector<std::uint32_t> boundSections;
    std::vector<std::uint32_t> sectionStarts;
    std::vector<Motion> sectionInverseBinds;
    std::vector<SkinBlend::Offset> pointOffsets;

    std::vector<Motion> boneInverseBinds;
    // Formed anew by every deformation, in a buffer lent by MotionPool, in
    // the blend kernel's layout: the bones', then the bound points' scaled by
    // the muscle weight multiplier.
    std::size_t motionCount = 0;

    std::size_t droppedInfluenceCount;
    SkinBlend::Path path;
};
