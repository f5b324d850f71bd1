/*
 * Turns a skin record into flat arrays of ties and deforms the vertices from them by linear
 * blending. Construction keeps the ties that have an effect and numbers the distinct muscle points
 * they use behind the bones, so one frame number can mean either. Binding then stores the inverse
 * rest transforms, the muscle points' grouped by muscle section. Each deformation composes the
 * current transforms with those inverses into borrowed motions, bones first and then points,
 * refreshes the weight sums if the multiplier changed, and blends the vertices. So both binding
 * calls have to come before the first deformation.
 */
#include "skin/SkinDeformation.h"

#include "mesh/HeapBytes.h"
#include "mesh/Prefetch.h"
#include "skin/MotionPool.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace
{
// A bad record can hold thousands of bad influences; the first few say what
// is wrong, the total says how much.
constexpr std::size_t maxReportedProblems = 8;

// Vertices per blend task: large enough that a task outweighs its scheduling.
constexpr std::uint32_t blendBlock = 512;
// Muscle sections per composition task (a section binds a dozen points or so).
constexpr std::size_t composeBlock = 64;
// How many sections ahead the composition asks for muscle data.
constexpr std::size_t composeAhead = 2;
} // namespace

// Collects every mismatch between the counts and the array sizes into one text, and returns an
// empty string when they agree. The constructor indexes these arrays by the counts without
// checking them, so it needs a description for which this text is empty.
std::string SkinDeformation::describeShapeMismatch(const SkinDescription& description)
{
    // Held in 64 bits so that the products below are not cut off: 70000 vertices x 70000 names is
    // already beyond 32 bits.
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
    // Cuts the trailing "; ". An empty text has to be left alone, since its size minus 2 would
    // wrap round to a huge length.
    if (!text.empty())
        text.resize(text.size() - 2);
    return text;
}

// `pointCounts` and `muscleFound` are indexed by the record's own muscle numbers, so both need an
// entry for each of its skinMuscleCount muscles. Bind positions are one per vertex.
SkinDeformation::SkinDeformation(const SkinDescription& description,
                                 std::vector<Ogre::Vector3> bindPositions,
                                 const std::vector<std::uint32_t>& pointCounts,
                                 const std::vector<bool>& muscleFound, const ProblemReport& report)
    : vertexCount(description.vertexCount), boneCount(description.boneCount),
      bindPositions(std::move(bindPositions)), boneTieCount(0), influenceCount(0),
      weightsMultiplier(std::numeric_limits<float>::quiet_NaN()), droppedInfluenceCount(0),
      path(fastestSimdPath())
{
    const std::uint32_t muscleCount = description.skinMuscleCount;

    // Every kept tie, in the order the blend reads them.
    std::vector<Tie> ties;
    // One more than the vertices: the extra entry closes the last vertex's range.
    tieOffsets.reserve(vertexCount + std::size_t(1));
    boneWeightSums.reserve(vertexCount);
    muscleWeightSums.reserve(vertexCount);

    // The surface point of each kept tie as muscle × 2^32 + point, sorted
    // later into the bound points. Memory follows the ties, not the muscles'
    // sizes: a record may name the same large muscle millions of times.
    std::vector<std::uint64_t> tieSurfacePoints;
    // Where each of those ties is in `ties`.
    std::vector<std::size_t> muscleTieIndices;

    // Counts only the influences passed to drop(), whereas droppedInfluenceCount also includes
    // those of muscles that were not found.
    std::size_t reported = 0;
    auto drop = [&](std::uint32_t v, std::uint32_t t, const std::string& why)
    {
        ++droppedInfluenceCount;
        if (++reported <= maxReportedProblems)
            report("vertex " + std::to_string(v) + ", influence " + std::to_string(t) + ": " + why +
                   "; influence dropped");
    };

    // Runs through the influence arrays across all vertices. It advances in the loop header, so an
    // influence left by `continue` is still stepped over and later ones stay aligned with their
    // vertices.
    std::size_t influence = 0;
    for (std::uint32_t v = 0; v < vertexCount; ++v)
    {
        // Taken before the vertex adds a tie, so a vertex without ties gets an empty range. Its
        // bone ties come first, then its muscle ties.
        tieOffsets.push_back(static_cast<std::uint32_t>(ties.size()));
        const float* boneRow = description.boneWeights.data() + std::size_t(v) * boneCount;
        float boneWeight = 0;
        for (std::uint32_t i = 0; i < boneCount; ++i)
        {
            // A bone with weight zero has no effect on the vertex.
            if (boneRow[i] == 0.0f)
                continue;
            ties.push_back({i, boneRow[i]});
            boneWeight += boneRow[i];
            ++boneTieCount;
        }
        boneWeightSums.push_back(boneWeight);

        float muscleWeight = 0;
        const float* muscleRow = description.muscleWeights.data() + std::size_t(v) * muscleCount;
        for (std::uint32_t t = 0; t < description.influenceCounts[v]; ++t, ++influence)
        {
            const std::uint32_t m = description.influenceMuscles[influence];
            const std::uint32_t p = description.influencePoints[influence];
            // The order of the checks matters: `m` must be known to be in range before it indexes
            // muscleFound, pointCounts and muscleRow.
            if (m >= muscleCount)
            {
                drop(v, t,
                     "muscle index " + std::to_string(m) + " is not below skinMuscleCount " +
                         std::to_string(muscleCount));
                continue;
            }
            if (!muscleFound[m])
            {
                // Counted but not reported here, as the cause is the muscle and not this
                // influence.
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

            // Numbered once all influences are known.
            tieSurfacePoints.push_back(std::uint64_t(m) << 32 | p);
            // Same product, in the same order, as weight x muscle weight x multiplier.
            const float weight = description.influenceWeights[influence] * muscleRow[m];
            // The size before the push is the index the new tie is about to get.
            muscleTieIndices.push_back(ties.size());
            // Frame 0 only holds the place until the bound points are numbered below.
            ties.push_back({0, weight});
            muscleWeight += weight;
        }
        muscleWeightSums.push_back(muscleWeight);
    }
    tieOffsets.push_back(static_cast<std::uint32_t>(ties.size()));

    // With 11 reported drops, 8 have had a message of their own and this line speaks of the other
    // 3.
    if (reported > maxReportedProblems)
        report(std::to_string(reported - maxReportedProblems) +
               " further influences dropped for the same reasons");

    // Bound points numbered in muscle and point order.
    std::vector<std::uint64_t> bound = tieSurfacePoints;
    // With the muscle in the high half, plain integer order is order by muscle and then by point.
    // bindMuscles() relies on it to find a section's points side by side.
    std::sort(bound.begin(), bound.end());
    // A point tied to many vertices is kept once, so its motion is composed once per deformation.
    bound.erase(std::unique(bound.begin(), bound.end()), bound.end());
    boundMuscles.reserve(bound.size());
    boundPoints.reserve(bound.size());
    for (const std::uint64_t surfacePoint : bound)
    {
        boundMuscles.push_back(static_cast<std::uint32_t>(surfacePoint >> 32));
        boundPoints.push_back(static_cast<std::uint32_t>(surfacePoint));
    }
    // Point motions follow the bones' in the one array of motions.
    for (std::size_t i = 0; i < muscleTieIndices.size(); ++i)
        ties[muscleTieIndices[i]].frame =
            boneCount +
            static_cast<std::uint32_t>(
                std::lower_bound(bound.begin(), bound.end(), tieSurfacePoints[i]) - bound.begin());
    // Influences that became ties, leaving out the dropped ones and those with a muscle weight of
    // zero.
    influenceCount = muscleTieIndices.size();

    boneInverseBinds.resize(boneCount);
    motionCount = boneCount + boundPoints.size();
    MotionPool::shared().reserve(motionCount);
    // Must follow the loop above: only now do the muscle ties carry their final frame numbers.
    blendTies = SkinBlend::Ties(ties, static_cast<std::uint32_t>(motionCount));
    weights.resize(vertexCount);
}

// Keeps the top three rows of the inverse. For an affine transform the fourth is 0 0 0 1 and needs
// no storing.
SkinDeformation::Motion SkinDeformation::inverseOf(const Ogre::Matrix4& transform)
{
    const Ogre::Matrix4 inverse = transform.inverse();
    Motion motion;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            motion.m[r][c] = inverse[r][c];
    return motion;
}

// Expects boneCount transforms in the order of the record's bones, the order in which the ties
// number them.
void SkinDeformation::bindBones(const Ogre::Affine3* boneBindTransforms)
{
    for (std::uint32_t i = 0; i < boneCount; ++i)
        boneInverseBinds[i] = inverseOf(Ogre::Matrix4(boneBindTransforms[i]));
}

// Splits the sorted bound points into runs that share a muscle and a section. With 8 points per
// section, bound points 3, 7 and 9 of one muscle fall in sections 0, 0 and 1, giving boundSections
// {0, 1} and sectionStarts {0, 2, 3}.
void SkinDeformation::bindMuscles(const MuscleSurface* surfaces)
{
    // Emptied first because the loop appends, so binding again replaces the earlier binding.
    boundSections.clear();
    sectionStarts.clear();
    sectionInverseBinds.clear();
    pointOffsets.resize(boundPoints.size());
    for (std::size_t b = 0; b < boundPoints.size(); ++b)
    {
        const MuscleSurface& surface = surfaces[boundMuscles[b]];
        const std::uint32_t section = boundPoints[b] / surface.pointsPerSection;
        Ogre::Matrix4 transform(surface.sectionFrames[section]);
        transform.setTrans(surface.points[boundPoints[b]]);
        // The inverse's 3 × 3 block depends only on the section's frame, not on the point, so one
        // block serves the whole run and just the translation is kept per point.
        const Motion inverse = inverseOf(transform);
        // The muscle is compared as well, since the last run of one muscle and the first of the
        // next may have the same section number. The test for b == 0 comes first because there is
        // no earlier point or section to look at yet.
        if (b == 0 || boundMuscles[b] != boundMuscles[b - 1] || section != boundSections.back())
        {
            boundSections.push_back(section);
            sectionStarts.push_back(static_cast<std::uint32_t>(b));
            sectionInverseBinds.push_back(inverse);
        }
        pointOffsets[b] = {{inverse.m[0][3], inverse.m[1][3], inverse.m[2][3], 0.0f}};
    }
    // Closes the last run, so that a section's count is always the next start minus its own.
    sectionStarts.push_back(static_cast<std::uint32_t>(boundPoints.size()));
}

// `surfaces` must be indexed by muscle as in bindMuscles(), with the same points and sections. The
// call updates the cached weights in the object, so two calls on one object must not overlap.
void SkinDeformation::deform(const Ogre::Affine3* boneTransforms, const MuscleSurface* surfaces,
                             float muscleWeightMultiplier, Ogre::Vector3* positions, Split split)
{
    // The lease is held in a local for the whole call, as the blend at the end still reads the
    // motions.
    const MotionPool::Lease lease = MotionPool::shared().borrow(motionCount);
    SkinBlend::Motion* const motions = lease.data();
    for (std::uint32_t i = 0; i < boneCount; ++i)
    {
        const Ogre::Affine3& bone = boneTransforms[i];
        SkinBlend::compose(path, bone[0], bone[1], bone[2], bone.getTrans(), boneInverseBinds[i].m,
                           motions[i]);
    }
    // The multiplier weighs the muscle ties: it scales their motions here
    // and their weights in the vertices' sums, so that the blend takes all
    // ties in one pass.
    const float k = muscleWeightMultiplier;
    // Bound point b lands at motions[boneCount + b], the frame number its ties were given.
    SkinBlend::Motion* pointMotions = motions + boneCount;
    // First bound point of a section and how many it has: starts {0, 2, 3} give (0, 2) for section
    // 0 and (2, 1) for section 1.
    const auto sectionPoints = [&](std::size_t section)
    {
        const std::uint32_t first = sectionStarts[section];
        return std::make_pair(first, sectionStarts[section + 1] - first);
    };
    // Each section writes only its own run of pointMotions, so sections can be composed in any
    // order and on different threads.
    const auto composeSections = [&](const tbb::blocked_range<std::size_t>& range)
    {
        for (std::size_t s = range.begin(); s != range.end(); ++s)
        {
            // The muscles' points and frames are read out of order: ask
            // for those of a later section early.
            if (s + composeAhead < range.end())
            {
                const std::size_t a = s + composeAhead;
                const auto [first, count] = sectionPoints(a);
                const MuscleSurface& ahead = surfaces[boundMuscles[first]];
                const std::uint32_t firstPoint = boundPoints[first];
                prefetchBytes(ahead.sectionFrames + boundSections[a], sizeof(Ogre::Matrix3));
                // Bound points ascend within a section, so first to last spans them all, including
                // unbound ones between: points 3 and 7 ask for 5 positions.
                prefetchBytes(ahead.points + firstPoint,
                              (boundPoints[first + count - 1] - firstPoint + 1) *
                                  sizeof(Ogre::Vector3));
            }
            const auto [first, count] = sectionPoints(s);
            const MuscleSurface& surface = surfaces[boundMuscles[first]];
            const Ogre::Matrix3& frame = surface.sectionFrames[boundSections[s]];
            // Offsets, indices and motions are all shifted by `first` so that entry i means the
            // same bound point in each. The surface's points are not shifted, because boundPoints
            // holds numbers within the whole muscle.
            SkinBlend::composeSection(path, frame[0], frame[1], frame[2], sectionInverseBinds[s].m,
                                      pointOffsets.data() + first, surface.points,
                                      boundPoints.data() + first, count, k, pointMotions + first);
        }
    };
    const tbb::blocked_range<std::size_t> sections(0, boundSections.size(), composeBlock);
    // parallel_for returns when all its tasks are done, so every motion is ready before the blend
    // starts.
    if (split == Split::AcrossCores)
        tbb::parallel_for(sections, composeSections);
    else
        composeSections(sections);
    // weightsMultiplier starts as NaN, which equals nothing, so the first call always fills the
    // sums; later calls with the same multiplier reuse them. Written as !(a == b), the test also
    // recomputes for a NaN multiplier.
    if (!(k == weightsMultiplier))
    {
        // With a bone sum of 0.6, a muscle sum of 0.4 and k = 0.5 the divisor is 0.6 + 0.2 = 0.8,
        // matching motions whose muscle part was scaled by the same 0.5.
        for (std::uint32_t v = 0; v < vertexCount; ++v)
            weights[v] = boneWeightSums[v] + k * muscleWeightSums[v];
        weightsMultiplier = k;
    }

    SkinBlend::Input input;
    input.vertexCount = vertexCount;
    // Each call starts from the bind positions and not from the last result, so rounding does not
    // build up over frames.
    input.bindPositions = bindPositions.data();
    input.tieOffsets = tieOffsets.data();
    input.ties = &blendTies;
    input.motions = motions;
    input.weights = weights.data();
    // Blocks of vertices as tasks: each vertex's result does not depend on
    // the block it is in.
    if (split == Split::AcrossCores)
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, vertexCount, blendBlock),
                          [&](const tbb::blocked_range<std::uint32_t>& range)
                          { SkinBlend::run(path, input, range.begin(), range.end(), positions); });
    else
        SkinBlend::run(path, input, 0, vertexCount, positions);
}

// The motions are not counted: they are borrowed from the shared pool for the length of a
// deformation and do not belong to this object.
std::size_t SkinDeformation::memoryBytes() const
{
    return sizeof(*this) + heapBytes(bindPositions) + heapBytes(tieOffsets) +
           blendTies.memoryBytes() + heapBytes(boneWeightSums) + heapBytes(muscleWeightSums) +
           heapBytes(weights) + heapBytes(boundMuscles) + heapBytes(boundPoints) +
           heapBytes(boundSections) + heapBytes(sectionStarts) + heapBytes(sectionInverseBinds) +
           heapBytes(pointOffsets) + heapBytes(boneInverseBinds);
}
