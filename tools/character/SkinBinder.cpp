/*
 * Works out how strongly each skin vertex follows nearby bones and muscle surface points, and
 * packs the result into one flat record. The constructor prepares what the later steps read: a
 * segment and neighbour list per bone, and a centre, reach and radius per muscle. Binding then
 * runs in a fixed order: bone weights for all vertices, optional smoothing along the mesh, muscle
 * influences, and last the record, whose columns can only be numbered once it is known which bones
 * and muscles are used. Callers with their own bone weights enter at the last bind, which skips
 * the first two steps.
 */
#include "tools/character/SkinBinder.h"

#include "mesh/CoincidentVertices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <tuple>

namespace
{
// 1 at x = 0, 0 from x = 1 on, with a flat start and end so that weights
// neither jump nor kink where a bone or point comes into reach.
float falloff(float x)
{
    if (x >= 1.0f)
        return 0.0f;
    // Halfway out, at x = 0.5, this gives 0.75 squared, about 0.56.
    const float inside = 1.0f - x * x;
    return inside * inside;
}

float distanceToSegment(const Ogre::Vector3& point, const Ogre::Vector3& start,
                        const Ogre::Vector3& end)
{
    const Ogre::Vector3 along = end - start;
    const float lengthSquared = along.squaredLength();
    // A segment without length has no direction to project on; t = 0 then measures the distance to
    // its start point.
    float t = lengthSquared > 0.0f ? (point - start).dotProduct(along) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return point.distance(start + along * t);
}

float median(std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    // nth_element reorders the values, which is why they are taken by copy. With an even count
    // this picks the upper of the two middle values: 1, 2, 3, 4 gives 3.
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
} // namespace

SkinBinder::SkinBinder(std::vector<Bone> bones, std::vector<Muscle> muscles,
                       const Settings& settings)
    : bones(std::move(bones)), muscles(std::move(muscles)), settings(settings), blendDistance(0)
{
    // The parameters of the same names have been moved from, so the body has to reach the members
    // through this->.
    const std::size_t boneCount = this->bones.size();
    std::vector<std::vector<std::uint32_t>> children(boneCount);
    for (std::uint32_t b = 0; b < boneCount; ++b)
        if (this->bones[b].parent >= 0)
            children[this->bones[b].parent].push_back(b);

    std::vector<float> lengths;
    for (std::uint32_t b = 0; b < boneCount; ++b)
    {
        const Bone& bone = this->bones[b];
        // A bone runs from its head to the mean of its children's heads. A bone without children
        // continues its parent's direction by half the distance between their heads: heads at 0
        // and 10 put the end at 15. A lone root stays a point.
        Segment segment{bone.head, bone.head};
        if (!children[b].empty())
        {
            Ogre::Vector3 sum = Ogre::Vector3::ZERO;
            for (std::uint32_t child : children[b])
                sum += this->bones[child].head;
            segment.end = sum / static_cast<float>(children[b].size());
        }
        else if (bone.parent >= 0)
            segment.end = bone.head + (bone.head - this->bones[bone.parent].head) * 0.5f;
        segments.push_back(segment);
        const float length = segment.start.distance(segment.end);
        // Point-like bones are left out, since their zeros would pull the median and with it the
        // blend distance down.
        if (length > 0.0f)
            lengths.push_back(length);

        // The bones a vertex nearest to this one may blend with: the bone itself, its parent and
        // its children. Siblings and more distant bones stay out however close they come in space.
        neighbours.push_back({b});
        if (bone.parent >= 0)
            neighbours.back().push_back(static_cast<std::uint32_t>(bone.parent));
        neighbours.back().insert(neighbours.back().end(), children[b].begin(), children[b].end());
    }
    // Without a setting the blend distance scales with the skeleton: bone lengths 8, 12 and 20
    // give a quarter of 12, which is 3. With no measurable bone it is 0, a case weighBones handles
    // separately.
    blendDistance =
        settings.blendDistance > 0.0f ? settings.blendDistance : 0.25f * median(lengths);

    for (const Muscle& muscle : this->muscles)
    {
        // Centre and reach form a sphere around all of the muscle's surface points, which lets
        // weighMuscles pass over a distant muscle without visiting its points.
        Ogre::Vector3 centre = Ogre::Vector3::ZERO;
        for (const Ogre::Vector3& point : muscle.surfacePoints)
            centre += point;
        if (!muscle.surfacePoints.empty())
            centre /= static_cast<float>(muscle.surfacePoints.size());
        float reach = 0.0f;
        for (const Ogre::Vector3& point : muscle.surfacePoints)
            reach = std::max(reach, centre.distance(point));
        muscleCentres.push_back(centre);
        muscleReach.push_back(reach);

        // Mean distance of the outline points from their section's centre.
        float radiusSum = 0.0f;
        std::size_t radiusCount = 0;
        // The surface points hold the sections one after another, each with pointsPerSection
        // entries, so sectionCount times that number must not exceed the points present. A section
        // of one point has no radius and adds nothing to the mean; if no section counts, the mean
        // is 0 and, unless a radius is set, the muscle influences no vertex.
        for (std::uint32_t s = 0; s < muscle.sectionCount && muscle.pointsPerSection > 1; ++s)
        {
            const Ogre::Vector3* section =
                muscle.surfacePoints.data() + std::size_t(s) * muscle.pointsPerSection;
            Ogre::Vector3 sectionCentre = Ogre::Vector3::ZERO;
            for (std::uint32_t j = 0; j < muscle.pointsPerSection; ++j)
                sectionCentre += section[j];
            sectionCentre /= static_cast<float>(muscle.pointsPerSection);
            for (std::uint32_t j = 0; j < muscle.pointsPerSection; ++j, ++radiusCount)
                radiusSum += sectionCentre.distance(section[j]);
        }
        const float meanRadius = radiusCount > 0 ? radiusSum / radiusCount : 0.0f;
        // A skin lies some way outside the muscles it covers: twice a muscle's
        // own radius reaches skin over thick and thin muscles alike.
        muscleRadii.push_back(settings.muscleRadius > 0.0f ? settings.muscleRadius
                                                           : 2.0f * meanRadius);
    }
}

void SkinBinder::weighBones(const Ogre::Vector3& vertex, std::vector<BoneWeight>& weights) const
{
    weights.clear();
    if (segments.empty())
        return;
    std::vector<float> distances(segments.size());
    for (std::size_t b = 0; b < segments.size(); ++b)
        distances[b] = distanceToSegment(vertex, segments[b].start, segments[b].end);
    // The nearest bone is searched among all segments, but only its neighbour list is weighed
    // afterwards. That keeps a vertex from mixing bones that are merely close in space but not
    // joined.
    const std::uint32_t nearest = static_cast<std::uint32_t>(
        std::min_element(distances.begin(), distances.end()) - distances.begin());

    for (std::uint32_t bone : neighbours[nearest])
    {
        // The weight depends on how much farther a bone is than the nearest one, not on its
        // distance from the skin, so thick and thin parts blend alike. With a blend distance of 4
        // and bones at 3 and 5, x is 0 and 0.5, the weights 1 and 0.5625, and after division by
        // their sum 0.64 and 0.36. With a blend distance of 0, only bones exactly as near as the
        // nearest share the vertex.
        const float farther = distances[bone] - distances[nearest];
        const float x =
            blendDistance > 0.0f ? farther / blendDistance : (farther > 0 ? 1.0f : 0.0f);
        const float weight = falloff(x);
        if (weight > 0.0f)
            weights.push_back({bone, weight});
    }
    std::stable_sort(weights.begin(), weights.end(),
                     [](const BoneWeight& a, const BoneWeight& b) { return a.weight > b.weight; });
    // The cut comes before the sum, so the bones that stay still add up to 1. The nearest bone has
    // the full weight of 1 and leads the list, which keeps the sum away from 0.
    if (weights.size() > settings.maxBonesPerVertex)
        weights.resize(settings.maxBonesPerVertex);
    float sum = 0.0f;
    for (const BoneWeight& weight : weights)
        sum += weight.weight;
    for (BoneWeight& weight : weights)
        weight.weight /= sum;
}

void SkinBinder::weighMuscles(const Ogre::Vector3& vertex, std::vector<PointWeight>& influences,
                              std::vector<float>& muscleWeights) const
{
    influences.clear();
    // One entry per muscle, whether or not it gets near; muscles that are not chosen below keep 0.
    muscleWeights.assign(muscles.size(), 0.0f);

    struct Candidate
    {
        std::uint32_t muscle;
        float strength;
        std::vector<std::pair<float, std::uint32_t>> points; // distance, point; nearest first
    };
    std::vector<Candidate> candidates;
    for (std::uint32_t m = 0; m < muscles.size(); ++m)
    {
        const float radius = muscleRadii[m];
        // No surface point lies beyond the reach from the centre, so a vertex farther away than
        // reach plus radius cannot have one within the radius.
        if (radius <= 0.0f || vertex.distance(muscleCentres[m]) > muscleReach[m] + radius)
            continue;
        Candidate candidate{m, 0.0f, {}};
        const std::vector<Ogre::Vector3>& points = muscles[m].surfacePoints;
        for (std::uint32_t p = 0; p < points.size(); ++p)
        {
            const float distance = vertex.distance(points[p]);
            if (distance >= radius)
                continue;
            candidate.points.emplace_back(distance, p);
        }
        if (candidate.points.empty())
            continue;
        const std::size_t kept =
            std::min<std::size_t>(candidate.points.size(), settings.maxPointsPerMuscle);
        // Only the kept points need sorting. Pairs compare by distance and then by point index, so
        // equally distant points come out in a fixed order.
        std::partial_sort(candidate.points.begin(), candidate.points.begin() + kept,
                          candidate.points.end());
        candidate.points.resize(kept);
        // The nearest point alone decides how strongly the muscle acts, so the density of its
        // surface points does not change its strength.
        candidate.strength = falloff(candidate.points.front().first / radius);
        if (candidate.strength > 0.0f)
            candidates.push_back(std::move(candidate));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b)
                     { return a.strength > b.strength; });

    // Influence slots go to the strongest muscles first. With 8 slots and three muscles of 5
    // points each, the first takes 5, the second its 3 nearest, and the third gets none and keeps
    // a muscle weight of 0.
    std::size_t room = settings.maxInfluencesPerVertex;
    for (const Candidate& candidate : candidates)
    {
        if (room == 0)
            break;
        const std::size_t taken = std::min(room, candidate.points.size());
        const float radius = muscleRadii[candidate.muscle];
        // The point weights are divided by the sum over the points actually taken, so they add up
        // to 1 within each muscle, not across muscles. How far the vertex follows the muscle is
        // stored separately in muscleWeights.
        float sum = 0.0f;
        for (std::size_t i = 0; i < taken; ++i)
            sum += falloff(candidate.points[i].first / radius);
        for (std::size_t i = 0; i < taken; ++i)
        {
            const float weight = falloff(candidate.points[i].first / radius) / sum;
            if (weight > 0.0f)
                influences.push_back({candidate.muscle, candidate.points[i].second, weight});
        }
        muscleWeights[candidate.muscle] = candidate.strength * settings.muscleStrength;
        room -= taken;
    }
}

// Returns one past the last vertex that does not coincide with an earlier one. Repeats at the end
// are thereby trimmed, while repeats in between still count: places A B C B A give 3, but A B A C
// gives 4.
std::uint32_t SkinBinder::countLogicalVertices(const std::vector<Ogre::Vector3>& vertices)
{
    // Cells much larger than the tolerance: a place's repeats lie in its own
    // cell or a neighbouring one.
    const float cellSize = 1000.0f * CoincidentVertices::tolerance;
    using Cell = std::tuple<long, long, long>;
    auto cellOf = [cellSize](float x, float y, float z)
    {
        // floor rounds down on both sides of zero, so all cells have equal width; truncation would
        // make the cell around zero twice as wide. lround only converts the whole number.
        return Cell(std::lround(std::floor(x / cellSize)), std::lround(std::floor(y / cellSize)),
                    std::lround(std::floor(z / cellSize)));
    };
    std::map<Cell, std::vector<std::uint32_t>> cells;
    std::uint32_t count = 0;
    for (std::uint32_t v = 0; v < vertices.size(); ++v)
    {
        const Ogre::Vector3& p = vertices[v];
        const Cell cell = cellOf(p.x, p.y, p.z);
        bool repeats = false;
        for (long dx = -1; dx <= 1 && !repeats; ++dx)
            for (long dy = -1; dy <= 1 && !repeats; ++dy)
                for (long dz = -1; dz <= 1 && !repeats; ++dz)
                {
                    const auto found = cells.find(Cell(
                        std::get<0>(cell) + dx, std::get<1>(cell) + dy, std::get<2>(cell) + dz));
                    if (found == cells.end())
                        continue;
                    for (std::uint32_t earlier : found->second)
                        if (CoincidentVertices::coincide(vertices[earlier], p))
                            repeats = true;
                }
        if (!repeats)
            count = v + 1;
        // Repeats are stored as well, so a later vertex is compared with all earlier ones nearby,
        // not just the first at each place.
        cells[cell].push_back(v);
    }
    return count;
}

namespace
{
// Every vertex within `reach` of each vertex along the mesh's edges, and at
// least its edge neighbours; sorted, the vertex itself left out.
std::vector<std::vector<std::uint32_t>>
surfaceNeighbours(const std::vector<Ogre::Vector3>& vertices,
                  const std::vector<std::uint32_t>& triangles, std::size_t vertexCount, float reach)
{
    std::vector<std::vector<std::uint32_t>> edgesOf(vertexCount);
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k)
        {
            const std::uint32_t a = triangles[t + k], b = triangles[t + (k + 1) % 3];
            // Edges count in both directions. Collapsed edges and indices outside the weighed
            // vertices are skipped, and trailing indices that form no full triangle are not read.
            if (a != b && a < vertexCount && b < vertexCount)
            {
                edgesOf[a].push_back(b);
                edgesOf[b].push_back(a);
            }
        }
    for (auto& list : edgesOf)
    {
        // An edge shared by two triangles was entered twice at both ends.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }

    std::vector<std::vector<std::uint32_t>> neighbours(vertexCount);
    // Distances of the current search, reset after each through `reached`.
    std::vector<float> distance(vertexCount, std::numeric_limits<float>::max());
    // Resetting only the vertices a search has touched keeps its cost tied to the patch within
    // reach instead of the whole mesh.
    std::vector<std::uint32_t> reached;
    using Entry = std::pair<float, std::uint32_t>;
    for (std::uint32_t start = 0; start < vertexCount; ++start)
    {
        // Shortest-path search from one vertex, nearest open vertex first, with edge lengths as
        // the cost.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        distance[start] = 0.0f;
        reached.push_back(start);
        open.emplace(0.0f, start);
        while (!open.empty())
        {
            const auto [d, v] = open.top();
            open.pop();
            // The queue cannot lower an entry, so a vertex found again by a shorter way is pushed
            // anew; its older, longer entry is dropped here.
            if (d > distance[v])
                continue;
            for (std::uint32_t n : edgesOf[v])
            {
                const float next = d + vertices[v].distance(vertices[n]);
                // The reach does not apply to steps from the start, so direct neighbours are taken
                // even over long edges. With a reach of 2 and an edge of 3 the neighbour is
                // included, but the search goes no further through it.
                if (next >= distance[n] || (next > reach && v != start))
                    continue;
                if (distance[n] == std::numeric_limits<float>::max())
                    reached.push_back(n);
                distance[n] = next;
                open.emplace(next, n);
            }
        }
        for (std::uint32_t v : reached)
        {
            if (v != start)
                neighbours[start].push_back(v);
            distance[v] = std::numeric_limits<float>::max();
        }
        reached.clear();
        std::sort(neighbours[start].begin(), neighbours[start].end());
    }
    return neighbours;
}
} // namespace

void SkinBinder::smoothBoneWeights(const std::vector<Ogre::Vector3>& vertices,
                                   const std::vector<std::uint32_t>& triangles,
                                   std::vector<std::vector<BoneWeight>>& weights) const
{
    const std::size_t vertexCount = weights.size();
    const std::size_t boneCount = bones.size();
    const float reach =
        settings.smoothingReach > 0.0f ? settings.smoothingReach : 0.5f * blendDistance;
    const std::vector<std::vector<std::uint32_t>> neighboursOf =
        surfaceNeighbours(vertices, triangles, vertexCount, reach);

    // Dense rows: a vertex's weights spread to bones it did not have.
    std::vector<float> dense(vertexCount * boneCount, 0.0f);
    for (std::size_t v = 0; v < vertexCount; ++v)
        for (const BoneWeight& weight : weights[v])
            dense[v * boneCount + weight.bone] = weight.weight;
    // Each pass reads the old rows and writes to a second buffer, so the result does not depend on
    // the order of the vertices. Swapping makes the new rows the input of the next pass.
    std::vector<float> next(dense.size());
    for (std::uint32_t pass = 0; pass < settings.smoothingPasses; ++pass)
    {
        for (std::size_t v = 0; v < vertexCount; ++v)
        {
            float* row = next.data() + v * boneCount;
            const float* own = dense.data() + v * boneCount;
            const std::vector<std::uint32_t>& around = neighboursOf[v];
            // A vertex keeps half of its own weight and takes the other half from the mean of its
            // neighbours. With an own weight of 1 and four neighbours at 1, 1, 0 and 0, each share
            // is 0.125 and the result 0.75. Rows that sum to 1 keep that sum, and a vertex without
            // neighbours is copied unchanged.
            const float share = around.empty() ? 0.0f : 0.5f / around.size();
            for (std::size_t b = 0; b < boneCount; ++b)
                row[b] = around.empty() ? own[b] : 0.5f * own[b];
            for (std::uint32_t n : around)
                for (std::size_t b = 0; b < boneCount; ++b)
                    row[b] += share * dense[n * boneCount + b];
        }
        dense.swap(next);
    }

    for (std::size_t v = 0; v < vertexCount; ++v)
    {
        std::vector<BoneWeight>& list = weights[v];
        list.clear();
        for (std::size_t b = 0; b < boneCount; ++b)
            if (dense[v * boneCount + b] > 0.0f)
                list.push_back({static_cast<std::uint32_t>(b), dense[v * boneCount + b]});
        std::stable_sort(list.begin(), list.end(),
                         [](const BoneWeight& a, const BoneWeight& b)
                         { return a.weight > b.weight; });
        // With room for 2 bones and weights 0.5, 0.3 and 0.2, the floor of 0.2 leaves 0.3 and 0.1,
        // which become 0.75 and 0.25 below. The first weight must exceed the floor, or the
        // subtraction would leave a sum of 0 to divide by.
        if (list.size() > settings.maxBonesPerVertex &&
            list[0].weight > list[settings.maxBonesPerVertex].weight)
        {
            // The first bone left out sets the floor the kept ones stand on,
            // so a bone fades out before neighbouring vertices drop it; a
            // plain cut would let them snap to different bone sets.
            const float floor = list[settings.maxBonesPerVertex].weight;
            list.resize(settings.maxBonesPerVertex);
            for (BoneWeight& weight : list)
                weight.weight -= floor;
            // Bones that tied with the floor are now at 0; the list is sorted, so they all stand
            // at its end.
            while (list.size() > 1 && list.back().weight <= 0.0f)
                list.pop_back();
        }
        float sum = 0.0f;
        for (const BoneWeight& weight : list)
            sum += weight.weight;
        for (BoneWeight& weight : list)
            weight.weight /= sum;
    }
}

SkinDescription SkinBinder::bind(const std::string& name,
                                 const std::vector<Ogre::Vector3>& vertices,
                                 Statistics& statistics) const
{
    // The empty list is spelled out with its type to select the overload with triangles, which
    // then skips the smoothing.
    return bind(name, vertices, std::vector<std::uint32_t>(), statistics);
}

SkinDescription SkinBinder::bind(const std::string& name,
                                 const std::vector<Ogre::Vector3>& vertices,
                                 const std::vector<std::uint32_t>& triangles,
                                 Statistics& statistics) const
{
    std::vector<std::vector<BoneWeight>> boneWeights(vertices.size());
    // All vertices are weighed before any smoothing, because smoothing reads the weights of a
    // vertex's neighbours.
    for (std::size_t v = 0; v < vertices.size(); ++v)
        weighBones(vertices[v], boneWeights[v]);
    if (!triangles.empty() && settings.smoothingPasses > 0)
        smoothBoneWeights(vertices, triangles, boneWeights);
    return bind(name, vertices, std::move(boneWeights), statistics);
}

SkinDescription SkinBinder::bind(const std::string& name,
                                 const std::vector<Ogre::Vector3>& vertices,
                                 std::vector<std::vector<BoneWeight>> boneWeights,
                                 Statistics& statistics) const
{
    statistics = Statistics();
    const std::size_t vertexCount = vertices.size();
    // Weights from a caller may be fewer than the vertices: the missing ones become empty lists,
    // counted as vertices without a bone and written as rows of zeros. Bone numbers in them must
    // index this binder's bones, and the weights are stored as given, without being scaled to a
    // sum of 1.
    boneWeights.resize(vertexCount);
    std::vector<std::vector<PointWeight>> influences(vertexCount);
    std::vector<std::vector<float>> muscleWeights(vertexCount);
    std::vector<bool> boneUsed(bones.size(), false);
    std::vector<bool> muscleUsed(muscles.size(), false);

    for (std::size_t v = 0; v < vertexCount; ++v)
    {
        weighMuscles(vertices[v], influences[v], muscleWeights[v]);
        for (const BoneWeight& weight : boneWeights[v])
            boneUsed[weight.bone] = true;
        for (const PointWeight& influence : influences[v])
            muscleUsed[influence.muscle] = true;

        statistics.verticesWithoutBone += boneWeights[v].empty() ? 1 : 0;
        statistics.verticesOverMuscles += influences[v].empty() ? 0 : 1;
        statistics.influences += influences[v].size();
        statistics.mostInfluences =
            std::max(statistics.mostInfluences, static_cast<std::uint32_t>(influences[v].size()));
        statistics.mostBones =
            std::max(statistics.mostBones, static_cast<std::uint32_t>(boneWeights[v].size()));
    }
    statistics.vertices = static_cast<std::uint32_t>(vertexCount);

    // Columns of the record: only what the skin uses, in skeleton and muscle order.
    const std::uint32_t unused = ~0u;
    // Maps a bone or muscle number to its column. If only bones 1 and 3 of four are used, they get
    // columns 0 and 1. The placeholder is never used as a column, since the loops below look up
    // only bones and muscles marked as used.
    std::vector<std::uint32_t> boneColumn(bones.size(), unused);
    std::vector<std::uint32_t> muscleColumn(muscles.size(), unused);
    SkinDescription record;
    record.name = name;
    record.vertexCount = static_cast<std::uint32_t>(vertexCount);
    for (std::uint32_t b = 0; b < bones.size(); ++b)
        if (boneUsed[b])
        {
            boneColumn[b] = static_cast<std::uint32_t>(record.boneNames.size());
            record.boneNames.push_back(bones[b].name);
        }
    for (std::uint32_t m = 0; m < muscles.size(); ++m)
        if (muscleUsed[m])
        {
            muscleColumn[m] = static_cast<std::uint32_t>(record.muscleNames.size());
            record.muscleNames.push_back(muscles[m].name);
        }
    record.boneCount = static_cast<std::uint32_t>(record.boneNames.size());
    record.skinMuscleCount = static_cast<std::uint32_t>(record.muscleNames.size());

    // One row per vertex, one column per used bone or muscle. With 3 bones, column 1 of vertex 2
    // is entry 2 * 3 + 1 = 7. The sizes depend on the counts set just above.
    record.boneWeights.assign(vertexCount * record.boneCount, 0.0f);
    record.muscleWeights.assign(vertexCount * record.skinMuscleCount, 0.0f);
    for (std::size_t v = 0; v < vertexCount; ++v)
    {
        for (const BoneWeight& weight : boneWeights[v])
            record.boneWeights[v * record.boneCount + boneColumn[weight.bone]] = weight.weight;
        for (std::uint32_t m = 0; m < muscles.size(); ++m)
            if (muscleUsed[m])
                record.muscleWeights[v * record.skinMuscleCount + muscleColumn[m]] =
                    muscleWeights[v][m];
        // The influences of all vertices follow one another in three parallel arrays, and the
        // counts are the only way to tell them apart. Counts of 2, 0 and 3 mean that the third
        // vertex starts at entry 2, so the order of the vertices must be kept.
        record.influenceCounts.push_back(static_cast<std::uint32_t>(influences[v].size()));
        for (const PointWeight& influence : influences[v])
        {
            record.influenceMuscles.push_back(muscleColumn[influence.muscle]);
            record.influencePoints.push_back(influence.point);
            record.influenceWeights.push_back(influence.weight);
        }
    }
    return record;
}
