#include "skin/SkinDeformation.h"

#include "skin/HeapBytes.h"

#include <limits>
#include <sstream>

namespace
{
// A bad record can hold thousands of bad influences; the first few say what
// is wrong, the total says how much.
constexpr std::size_t maxReportedProblems = 8;

constexpr std::uint32_t notBound = std::numeric_limits<std::uint32_t>::max();

// The engine's matrix-times-point product for a matrix whose bottom row is
// (0, 0, 0, 1): the same sums in the same order, without the division by w = 1.
inline Ogre::Vector3 transformAffine(const Ogre::Matrix4& m, const Ogre::Vector3& v)
{
    return Ogre::Vector3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
                         m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
                         m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]);
}
} // namespace

std::string SkinDeformation::describeShapeMismatch(const SkinDescription& description)
{
    const std::uint64_t vertices = description.vertexCount;
    std::ostringstream problem;
    if (description.boneNames.size() != description.boneCount)
        problem << description.boneNames.size() << " bone names for boneCount "
                << description.boneCount << "; ";
    if (description.boneWeights.size() != vertices * description.boneCount)
        problem << description.boneWeights.size() << " bone weights for " << vertices << " x "
                << description.boneCount << "; ";
    if (description.muscleNames.size() != description.skinMuscleCount)
        problem << description.muscleNames.size() << " muscle names for skinMuscleCount "
                << description.skinMuscleCount << "; ";
    if (description.muscleWeights.size() != vertices * description.skinMuscleCount)
        problem << description.muscleWeights.size() << " muscle weights for " << vertices << " x "
                << description.skinMuscleCount << "; ";
    if (description.influenceCounts.size() != vertices)
        problem << description.influenceCounts.size() << " influence counts for " << vertices
                << " vertices; ";
    std::uint64_t influences = 0;
    for (std::uint32_t count : description.influenceCounts)
        influences += count;
    if (description.influenceMuscles.size() != influences ||
        description.influencePoints.size() != influences ||
        description.influenceWeights.size() != influences)
        problem << "influence arrays of " << description.influenceMuscles.size() << ", "
                << description.influencePoints.size() << " and "
                << description.influenceWeights.size() << " entries for " << influences
                << " influences; ";
    std::string text = problem.str();
    if (!text.empty())
        text.resize(text.size() - 2);
    return text;
}

SkinDeformation::SkinDeformation(const SkinDescription& description,
                                 std::vector<Ogre::Vector3> bindPositions,
                                 const std::vector<std::uint32_t>& pointCounts,
                                 const std::vector<bool>& muscleFound, const ProblemReport& report)
    : vertexCount(description.vertexCount), boneCount(description.boneCount),
      bindPositions(std::move(bindPositions)), droppedInfluenceCount(0)
{
    const std::uint32_t muscleCount = description.skinMuscleCount;

    boneOffsets.reserve(vertexCount + std::size_t(1));
    influenceOffsets.reserve(vertexCount + std::size_t(1));

    // Point numbers of all skin muscles in one range, so a surface point is
    // one index into `boundPointOfSurfacePoint`.
    std::vector<std::uint64_t> firstSurfacePoint(muscleCount + std::size_t(1), 0);
    for (std::uint32_t m = 0; m < muscleCount; ++m)
        firstSurfacePoint[m + 1] = firstSurfacePoint[m] + (muscleFound[m] ? pointCounts[m] : 0);
    std::vector<std::uint32_t> boundPointOfSurfacePoint(firstSurfacePoint[muscleCount], notBound);

    std::size_t reported = 0;
    auto drop = [&](std::uint32_t v, std::uint32_t t, const std::string& why)
    {
        ++droppedInfluenceCount;
        if (++reported <= maxReportedProblems)
            report("vertex " + std::to_string(v) + ", influence " + std::to_string(t) + ": " + why +
                   "; influence dropped");
    };

    std::size_t influence = 0;
    for (std::uint32_t v = 0; v < vertexCount; ++v)
    {
        boneOffsets.push_back(static_cast<std::uint32_t>(boneIndices.size()));
        const float* boneRow = description.boneWeights.data() + std::size_t(v) * boneCount;
        for (std::uint32_t i = 0; i < boneCount; ++i)
        {
            // A bone with weight zero has no effect on the vertex.
            if (boneRow[i] == 0.0f)
                continue;
            boneIndices.push_back(i);
            boneWeights.push_back(boneRow[i]);
        }

        influenceOffsets.push_back(static_cast<std::uint32_t>(influencePoints.size()));
        const float* muscleRow = description.muscleWeights.data() + std::size_t(v) * muscleCount;
        for (std::uint32_t t = 0; t < description.influenceCounts[v]; ++t, ++influence)
        {
            const std::uint32_t m = description.influenceMuscles[influence];
            const std::uint32_t p = description.influencePoints[influence];
            if (m >= muscleCount)
            {
                drop(v, t,
                     "muscle index " + std::to_string(m) + " is not below skinMuscleCount " +
                         std::to_string(muscleCount));
                continue;
            }
            if (!muscleFound[m])
            {
                ++droppedInfluenceCount;
                continue;
            }
            if (p >= pointCounts[m])
            {
                drop(v, t,
                     "point index " + std::to_string(p) + " is not below the " +
                         std::to_string(pointCounts[m]) + " surface points of muscle '" +
                         description.muscleNames[m] + "'");
                continue;
            }
            // A muscle weight of zero switches the influence off whatever its own weight.
            if (muscleRow[m] == 0.0f)
                continue;

            std::uint32_t& bound = boundPointOfSurfacePoint[firstSurfacePoint[m] + p];
            if (bound == notBound)
            {
                bound = static_cast<std::uint32_t>(boundPoints.size());
                boundMuscles.push_back(m);
                boundPoints.push_back(p);
            }
            influenceBoundPoint.push_back(bound);
            influenceMuscles.push_back(m);
            influencePoints.push_back(p);
            // Same product, in the same order, as weight x muscle weight x multiplier.
            influenceMuscleWeights.push_back(description.influenceWeights[influence] *
                                             muscleRow[m]);
        }
    }
    boneOffsets.push_back(static_cast<std::uint32_t>(boneIndices.size()));
    influenceOffsets.push_back(static_cast<std::uint32_t>(influencePoints.size()));

    if (reported > maxReportedProblems)
        report(std::to_string(reported - maxReportedProblems) +
               " further influences dropped for the same reasons");

    boneLocalPositions.resize(boneIndices.size());
    muscleLocalPositions.resize(influencePoints.size());
    boundPointInverses.resize(boundPoints.size());
}

void SkinDeformation::bindBones(const Ogre::Affine3* boneBindTransforms)
{
    // One inverse per bone that some vertex is tied to, shared by its vertices.
    std::vector<Ogre::Matrix4> inverses(boneCount);
    std::vector<bool> inverted(boneCount, false);
    for (std::uint32_t bone : boneIndices)
    {
        if (inverted[bone])
            continue;
        inverses[bone] = Ogre::Matrix4(boneBindTransforms[bone]).inverse();
        inverted[bone] = true;
    }
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        for (std::uint32_t e = boneOffsets[v]; e < boneOffsets[v + 1]; ++e)
            boneLocalPositions[e] = inverses[boneIndices[e]] * bindPositions[v];
}

void SkinDeformation::bindMuscles(const Ogre::Matrix4* const* pointTransforms)
{
    for (std::size_t b = 0; b < boundPoints.size(); ++b)
        boundPointInverses[b] = pointTransforms[boundMuscles[b]][boundPoints[b]].inverse();

    for (std::uint32_t v = 0; v < vertexCount; ++v)
        for (std::uint32_t e = influenceOffsets[v]; e < influenceOffsets[v + 1]; ++e)
            muscleLocalPositions[e] = boundPointInverses[influenceBoundPoint[e]] * bindPositions[v];

    std::vector<std::uint32_t>().swap(boundMuscles);
    std::vector<std::uint32_t>().swap(boundPoints);
    std::vector<std::uint32_t>().swap(influenceBoundPoint);
    std::vector<Ogre::Matrix4>().swap(boundPointInverses);
}

void SkinDeformation::deform(const Ogre::Affine3* boneTransforms,
                             const Ogre::Matrix4* const* pointTransforms,
                             float muscleWeightMultiplier, Ogre::Vector3* positions) const
{
    for (std::uint32_t v = 0; v < vertexCount; ++v)
    {
        Ogre::Vector3 boneSum = Ogre::Vector3::ZERO;
        float boneWeightSum = 0.0f;
        for (std::uint32_t e = boneOffsets[v]; e < boneOffsets[v + 1]; ++e)
        {
            const float w = boneWeights[e];
            boneSum += w * (boneTransforms[boneIndices[e]] * boneLocalPositions[e]);
            boneWeightSum += w;
        }

        Ogre::Vector3 muscleSum = Ogre::Vector3::ZERO;
        float muscleWeightSum = 0.0f;
        for (std::uint32_t e = influenceOffsets[v]; e < influenceOffsets[v + 1]; ++e)
        {
            const float w = influenceMuscleWeights[e] * muscleWeightMultiplier;
            const Ogre::Matrix4& pointTransform =
                pointTransforms[influenceMuscles[e]][influencePoints[e]];
            muscleSum += w * transformAffine(pointTransform, muscleLocalPositions[e]);
            muscleWeightSum += w;
        }

        const float weightSum = muscleWeightSum + boneWeightSum;
        // Weights that cancel (or none at all) leave the vertex where it was bound.
        if (weightSum == 0.0f)
            positions[v] = bindPositions[v];
        else
            positions[v] = (muscleSum + boneSum) * (1.0f / weightSum);
    }
}

std::size_t SkinDeformation::memoryBytes() const
{
    return sizeof(*this) + heapBytes(bindPositions) + heapBytes(boneOffsets) +
           heapBytes(boneIndices) + heapBytes(boneWeights) + heapBytes(boneLocalPositions) +
           heapBytes(influenceOffsets) + heapBytes(influenceMuscles) + heapBytes(influencePoints) +
           heapBytes(influenceMuscleWeights) + heapBytes(muscleLocalPositions) +
           heapBytes(boundMuscles) + heapBytes(boundPoints) + heapBytes(influenceBoundPoint) +
           heapBytes(boundPointInverses);
}
