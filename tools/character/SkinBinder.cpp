#include "tools/character/SkinBinder.h"

#include "mesh/CoincidentVertices.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

namespace
{
// 1 at x = 0, 0 from x = 1 on, with a flat start and end so that weights
// neither jump nor kink where a bone or point comes into reach.
float falloff(float x)
{
    if (x >= 1.0f)
        return 0.0f;
    const float inside = 1.0f - x * x;
    return inside * inside;
}

float distanceToSegment(const Ogre::Vector3& point, const Ogre::Vector3& start,
                        const Ogre::Vector3& end)
{
    const Ogre::Vector3 along = end - start;
    const float lengthSquared = along.squaredLength();
    float t = lengthSquared > 0.0f ? (point - start).dotProduct(along) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return point.distance(start + along * t);
}

float median(std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
} // namespace

SkinBinder::SkinBinder(std::vector<Bone> bones, std::vector<Muscle> muscles,
                       const Settings& settings)
    : bones(std::move(bones)), muscles(std::move(muscles)), settings(settings), blendDistance(0)
{
    const std::size_t boneCount = this->bones.size();
    std::vector<std::vector<std::uint32_t>> children(boneCount);
    for (std::uint32_t b = 0; b < boneCount; ++b)
        if (this->bones[b].parent >= 0)
            children[this->bones[b].parent].push_back(b);

    std::vector<float> lengths;
    for (std::uint32_t b = 0; b < boneCount; ++b)
    {
        const Bone& bone = this->bones[b];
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
        if (length > 0.0f)
            lengths.push_back(length);

        neighbours.push_back({b});
        if (bone.parent >= 0)
            neighbours.back().push_back(static_cast<std::uint32_t>(bone.parent));
        neighbours.back().insert(neighbours.back().end(), children[b].begin(), children[b].end());
    }
    blendDistance =
        settings.blendDistance > 0.0f ? settings.blendDistance : 0.25f * median(lengths);

    for (const Muscle& muscle : this->muscles)
    {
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
    const std::uint32_t nearest = static_cast<std::uint32_t>(
        std::min_element(distances.begin(), distances.end()) - distances.begin());

    for (std::uint32_t bone : neighbours[nearest])
    {
        const float farther = distances[bone] - distances[nearest];
        const float x =
            blendDistance > 0.0f ? farther / blendDistance : (farther > 0 ? 1.0f : 0.0f);
        const float weight = falloff(x);
        if (weight > 0.0f)
            weights.push_back({bone, weight});
    }
    std::stable_sort(weights.begin(), weights.end(),
                     [](const BoneWeight& a, const BoneWeight& b) { return a.weight > b.weight; });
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
        std::partial_sort(candidate.points.begin(), candidate.points.begin() + kept,
                          candidate.points.end());
        candidate.points.resize(kept);
        candidate.strength = falloff(candidate.points.front().first / radius);
        if (candidate.strength > 0.0f)
            candidates.push_back(std::move(candidate));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b)
                     { return a.strength > b.strength; });

    std::size_t room = settings.maxInfluencesPerVertex;
    for (const Candidate& candidate : candidates)
    {
        if (room == 0)
            break;
        const std::size_t taken = std::min(room, candidate.points.size());
        const float radius = muscleRadii[candidate.muscle];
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

std::uint32_t SkinBinder::countLogicalVertices(const std::vector<Ogre::Vector3>& vertices)
{
    // Cells much larger than the tolerance: a place's repeats lie in its own
    // cell or a neighbouring one.
    const float cellSize = 1000.0f * CoincidentVertices::tolerance;
    using Cell = std::tuple<long, long, long>;
    auto cellOf = [cellSize](float x, float y, float z)
    {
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
        cells[cell].push_back(v);
    }
    return count;
}

SkinDescription SkinBinder::bind(const std::string& name,
                                 const std::vector<Ogre::Vector3>& vertices,
                                 Statistics& statistics) const
{
    std::vector<std::vector<BoneWeight>> boneWeights(vertices.size());
    for (std::size_t v = 0; v < vertices.size(); ++v)
        weighBones(vertices[v], boneWeights[v]);
    return bind(name, vertices, std::move(boneWeights), statistics);
}

SkinDescription SkinBinder::bind(const std::string& name,
                                 const std::vector<Ogre::Vector3>& vertices,
                                 std::vector<std::vector<BoneWeight>> boneWeights,
                                 Statistics& statistics) const
{
    statistics = Statistics();
    const std::size_t vertexCount = vertices.size();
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
