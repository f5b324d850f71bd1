/*
 * Generates a scalable benchmark character by splitting the demo's largest muscles into pairs,
 * laying them out, wrapping a skin around them and binding that skin to bones and muscle surface
 * points. main checks the command line and starts the engine, then generate builds the geometry
 * and binding once and writes them out under a new name prefix for each copy. The names tie the
 * output together: a skin record lists its muscles by name, so mesh files, muscle records and skin
 * records of a copy must share one prefix.
 */
#include "ReferenceWorkload.h"

#include "tools/character/CharacterRig.h"
#include "tools/character/DemoCharacter.h"
#include "tools/character/FightChoreography.h"
#include "tools/character/HeadlessEngine.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/MuscleLayout.h"
#include "tools/character/SkinDataWriter.h"
#include "tools/character/SkinMedia.h"

#include <Ogre.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace
{
using Ogre::Vector3;

constexpr std::size_t muscleCount = 64;
// A bone weight falls to zero this far (cm) beyond the nearest bone.
constexpr float boneBlendDistance = 8.0f;
// A muscle's weight on a vertex halves about every 5 cm beyond its surface,
// down to a floor that keeps every chosen influence in effect.
constexpr float muscleReach = 6.0f;
// The floor takes over at a distance of about 11.9, where exp(-(11.9 / 6)^2) has dropped to 0.02.
constexpr float muscleWeightFloor = 0.02f;

// Moves both ends by the same shift, so the head keeps the direction and length of the muscle it
// comes from; whatever is not changed here is inherited from that muscle.
MuscleDesign head(const MuscleDesign& muscle, const char* suffix, const Vector3& shift,
                  float thicknessScale, float widthScale)
{
    MuscleDesign part = muscle;
    part.name += suffix;
    part.origin += shift;
    part.insertion += shift;
    part.thicknessRadius *= thicknessScale;
    part.widthRadius *= widthScale;
    return part;
}

// The demo muscles with the largest cross sections, each as two narrower
// heads beside each other (across its width).
std::vector<MuscleDesign> referenceMuscles()
{
    const std::vector<MuscleDesign> demo = MuscleCatalogue::all();
    // Half of muscleCount is taken from the front of the sorted list below, so a shorter catalogue
    // would send that range past its end.
    if (demo.size() * 2 < muscleCount)
        throw std::runtime_error("the demo catalogue has " + std::to_string(demo.size()) +
                                 " muscles, too few for " + std::to_string(muscleCount) +
                                 " reference muscles");
    std::vector<std::size_t> bySize(demo.size());
    std::iota(bySize.begin(), bySize.end(), 0);
    // Sorts indices rather than designs, so catalogue order can be restored afterwards. Stability
    // settles ties by catalogue position, which keeps the choice at the cut-off repeatable when
    // muscles have equal cross sections.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](std::size_t a, std::size_t b)
                     {
                         return demo[a].thicknessRadius * demo[a].widthRadius >
                                demo[b].thicknessRadius * demo[b].widthRadius;
                     });
    // In catalogue order, so that left and right twins stay neighbours.
    std::vector<std::size_t> chosen(bySize.begin(), bySize.begin() + muscleCount / 2);
    std::sort(chosen.begin(), chosen.end());

    std::vector<MuscleDesign> heads;
    for (std::size_t i : chosen)
    {
        const MuscleDesign& muscle = demo[i];
        const Vector3 across = (muscle.insertion - muscle.origin)
                                   .crossProduct(muscle.thicknessDirection)
                                   .normalisedCopy();
        // For a width radius of 10 the heads' centres lie 4.5 to either side and each head has a
        // width radius of 6. They overlap by 3 in the middle and reach 10.5 outwards, close to the
        // undivided muscle.
        const Vector3 apart = across * (0.45f * muscle.widthRadius);
        heads.push_back(head(muscle, "A", apart, 0.7f, 0.6f));
        heads.push_back(head(muscle, "B", -apart, 0.7f, 0.6f));
    }
    return heads;
}

// Where the bones can ever be during the fight, with room for the muscles
// and skin around them: the initial bounds of the rewritten meshes.
Ogre::AxisAlignedBox reachOf(const CharacterModel& character)
{
    const Ogre::AxisAlignedBox reach = DemoCharacter::boneReach(character);
    // Added on both sides of each axis, so the box grows by 120 in each dimension.
    const float margin = 60.0f;
    return Ogre::AxisAlignedBox(reach.getMinimum() - margin, reach.getMaximum() + margin);
}

// Projects the point onto the line and clamps to the segment's ends. From (0,0,0) to (10,0,0), the
// point (13,4,0) gives 1.3, clamped to 1, and so the distance 5 to the end. A segment of zero
// length is measured from its start, which avoids dividing by zero.
float distanceToSegment(const Vector3& point, const Vector3& start, const Vector3& end)
{
    const Vector3 along = end - start;
    const float lengthSquared = along.squaredLength();
    const float t = lengthSquared > 0
                        ? std::clamp((point - start).dotProduct(along) / lengthSquared, 0.0f, 1.0f)
                        : 0.0f;
    return point.distance(start + along * t);
}

// Bone weights: the nearest bones (by distance to the segment from joint to
// tip) within the blend distance of the nearest one, at most four, summing to
// 1. Muscle influences: the 8 nearest surface points of all muscles; each
// muscle's weight falls with the distance to its nearest chosen point, and its
// points share it by inverse distance.
SkinDescription bindSkin(const std::string& name, const std::vector<Vector3>& vertices,
                         const std::vector<LaidMuscle>& muscles)
{
    struct SurfacePoint
    {
        Vector3 position;
        std::uint32_t muscle;
        std::uint32_t point;
    };
    // One flat list over all muscles, so that a single index in the nearest-point search
    // identifies both the muscle and its point. It needs at least influencesPerVertex entries to
    // fill every place in that search.
    std::vector<SurfacePoint> surface;
    for (std::uint32_t m = 0; m < muscles.size(); ++m)
        for (std::uint32_t p = 0; p < muscles[m].bindVertices.size(); ++p)
            surface.push_back({muscles[m].bindVertices[p], m, p});

    SkinDescription skin;
    skin.name = name;
    skin.vertexCount = static_cast<std::uint32_t>(vertices.size());
    skin.boneCount = BoneCount;
    for (int id = 0; id < BoneCount; ++id)
        skin.boneNames.push_back(CharacterRig::bone(id).name);
    skin.skinMuscleCount = static_cast<std::uint32_t>(muscles.size());
    for (const LaidMuscle& muscle : muscles)
        skin.muscleNames.push_back(muscle.record.name);
    // Both tables hold one row per vertex. The zeros matter: bones that are not chosen keep them,
    // and the muscle loop below reads a zero as a muscle not yet weighted for this vertex.
    skin.boneWeights.assign(std::size_t(skin.vertexCount) * skin.boneCount, 0.0f);
    skin.muscleWeights.assign(std::size_t(skin.vertexCount) * skin.skinMuscleCount, 0.0f);

    using Candidate = std::pair<float, std::uint32_t>; // distance, index
    for (std::uint32_t v = 0; v < skin.vertexCount; ++v)
    {
        const Vector3& vertex = vertices[v];

        std::array<Candidate, BoneCount> bones;
        for (int id = 0; id < BoneCount; ++id)
        {
            const BoneLayout& layout = CharacterRig::bone(id);
            bones[id] = {distanceToSegment(vertex, CharacterRig::worldPosition(layout.joint),
                                           CharacterRig::worldPosition(layout.tip)),
                         static_cast<std::uint32_t>(id)};
        }
        // Pairs compare by distance first and then by index, so equally near bones are taken in id
        // order.
        std::sort(bones.begin(), bones.end());
        float* boneRow = skin.boneWeights.data() + std::size_t(v) * skin.boneCount;
        float boneSum = 0;
        for (unsigned k = 0; k < ReferenceWorkload::bonesPerVertex; ++k)
        {
            // Distances 2, 6 and 10 give falloffs 1, 0.5 and 0: the third bone ends the loop, and
            // squares 1 and 0.25 become weights 0.8 and 0.2. The nearest bone has falloff 1, so
            // boneSum is at least 1 and the division below is sound. Because the bones are sorted,
            // none after the first failure could qualify.
            const float falloff = 1.0f - (bones[k].first - bones[0].first) / boneBlendDistance;
            if (falloff <= 0)
                break;
            boneRow[bones[k].second] = falloff * falloff;
            boneSum += falloff * falloff;
        }
        // Also visits bones the loop above did not reach; their zero entries stay zero.
        for (unsigned k = 0; k < ReferenceWorkload::bonesPerVertex; ++k)
            boneRow[bones[k].second] /= boneSum;

        std::array<Candidate, ReferenceWorkload::influencesPerVertex> nearest;
        // The largest float as a starting distance lets the first surface points displace these
        // placeholders.
        nearest.fill({std::numeric_limits<float>::max(), 0});
        for (std::uint32_t s = 0; s < surface.size(); ++s)
        {
            // Squared distances order the points just as well and spare a root for each surface
            // point; the roots of the chosen ones are taken further down.
            const float d = vertex.squaredDistance(surface[s].position);
            if (d >= nearest.back().first)
                continue;
            nearest.back() = {d, s};
            // Sorting after each replacement keeps the farthest chosen point at the back, where
            // the next comparison looks for it.
            std::sort(nearest.begin(), nearest.end());
        }
        float* muscleRow = skin.muscleWeights.data() + std::size_t(v) * skin.skinMuscleCount;
        std::vector<float> inverseSums(muscles.size(), 0.0f);
        for (Candidate& candidate : nearest)
        {
            candidate.first = std::sqrt(candidate.first);
            const std::uint32_t m = surface[candidate.second].muscle;
            // Sorted by distance: the first point of a muscle is its nearest.
            if (muscleRow[m] == 0.0f)
            {
                const float x = candidate.first / muscleReach;
                // A nearest point at distance 6 gives exp(-1), about 0.37. The floor is above
                // zero, so the test for zero succeeds just once per muscle and farther points
                // cannot overwrite the weight.
                muscleRow[m] = std::max(muscleWeightFloor, std::exp(-x * x));
            }
            // The added 0.5 keeps the term finite for a vertex lying on a surface point.
            inverseSums[m] += 1.0f / (candidate.first + 0.5f);
        }
        skin.influenceCounts.push_back(ReferenceWorkload::influencesPerVertex);
        // A second pass is needed because a muscle's sum is complete only after all chosen points
        // are counted. Two points of one muscle at distances 1.5 and 3.5 contribute 0.5 and 0.25,
        // so they get shares of 2/3 and 1/3.
        for (const Candidate& candidate : nearest)
        {
            const SurfacePoint& point = surface[candidate.second];
            skin.influenceMuscles.push_back(point.muscle);
            skin.influencePoints.push_back(point.point);
            skin.influenceWeights.push_back(1.0f / (candidate.first + 0.5f) /
                                            inverseSums[point.muscle]);
        }
    }
    return skin;
}

std::string copyPrefix(unsigned copy)
{
    return "ref" + std::to_string(copy) + "_";
}
} // namespace

// Returns 2 for unusable arguments and 1 when generation throws. argv still includes the program
// name and the option, so the scale is at index 2 and the folder at index 3.
int ReferenceWorkload::main(int argc, char** argv)
{
    const char* usage = "usage: mediagen --reference <scale 1 to 64> <output folder>\n";
    if (argc != 4)
    {
        std::cerr << usage;
        return 2;
    }
    char* end = nullptr;
    const unsigned long scale = std::strtoul(argv[2], &end, 10);
    // Trailing text such as the x in "12x" leaves end short of the terminator. An empty argument
    // parses as 0 and fails the lower limit, while a number too large for the type becomes its
    // maximum and fails the upper one.
    if (*end != '\0' || scale < 1 || scale > 64)
    {
        std::cerr << "mediagen: scale '" << argv[2] << "' is not a number from 1 to 64\n" << usage;
        return 2;
    }
    try
    {
        // Declared inside the try block so that a failure to start is reported too, and before
        // generate so that the engine outlives the meshes made there.
        HeadlessEngine engine;
        generate(static_cast<unsigned>(scale), argv[3], std::cout);
    }
    catch (const std::exception& e)
    {
        std::cerr << "mediagen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

void ReferenceWorkload::generate(unsigned scale, const std::string& folder, std::ostream& report)
{
    MaterialLibrary::createAll();
    const FightChoreography fight;
    const CharacterModel character = DemoCharacter::model(fight);
    const Ogre::AxisAlignedBox reach = reachOf(character);

    const MuscleLayout muscles(character, DemoCharacter::muscles(referenceMuscles()));
    const SkinMedia skin(muscles.muscles());
    const std::vector<Ogre::MeshPtr> muscleMeshes = muscles.createMeshes(reach);
    const Ogre::MeshPtr skinMesh = skin.createMesh(reach);
    const std::string skinName = "bodySkin";
    // Bound once, before the copies are made, since they share the same geometry. The positions
    // come from the mesh that is exported, so weight rows follow its logical vertex order.
    const SkinDescription skinRecord =
        bindSkin(skinName, MeshBuilder::sharedPositions(*skinMesh, skin.logicalVertexCount()),
                 muscles.muscles());

    // Copies differ in their names only; each has mesh files of its own, so
    // that every skin and muscle rewrites buffers of its own.
    Ogre::MeshSerializer serializer;
    std::vector<MuscleDescription> muscleRecords;
    std::vector<SkinDescription> skinRecords;
    for (unsigned copy = 0; copy < scale; ++copy)
    {
        const std::string prefix = copyPrefix(copy);
        for (std::size_t m = 0; m < muscles.muscles().size(); ++m)
        {
            MuscleDescription record = muscles.muscles()[m].record;
            record.name = prefix + record.name;
            // muscleMeshes is indexed in step with muscles.muscles(). The export uses the prefixed
            // name, so it has to come before the record is moved away.
            serializer.exportMesh(muscleMeshes[m].get(), folder + "/" + record.name + ".mesh");
            muscleRecords.push_back(std::move(record));
        }
        SkinDescription record = skinRecord;
        record.name = prefix + skinName;
        // The skin's muscle list needs the prefix as well; otherwise the names would not match the
        // muscle records of this copy.
        for (std::string& muscleName : record.muscleNames)
            muscleName = prefix + muscleName;
        serializer.exportMesh(skinMesh.get(), folder + "/" + record.name + ".mesh");
        skinRecords.push_back(std::move(record));
    }
    MuscleLayout::writeDataFile(muscleRecords, folder);
    const std::string skinDataPath = folder + "/vorlanSkinData.txt";
    std::ofstream skinData(skinDataPath);
    SkinDataWriter::write(skinData, skinRecords);
    // One test after writing also covers a failed open, because the stream stays in its failed
    // state.
    if (!skinData)
        throw std::runtime_error("cannot write " + skinDataPath);

    report << "mediagen: reference workload x" << scale << ": " << muscleRecords.size()
           << " muscles of " << MuscleLayout::sectionCount << " x "
           << MuscleLayout::pointsPerSection << " points, " << skinRecords.size() << " skins of "
           << skinRecord.vertexCount << " vertices, in " << folder << "\n";
}
