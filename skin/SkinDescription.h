#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ogre
{
class Entity;
}

// One record of the skin data file, handed by the reader to
// SkinManager::createSkin; the skin takes the arrays over.
//
// Per-vertex tables are stored flat, vertex 0 first: row v of `boneWeights`
// is [v * boneCount, (v + 1) * boneCount), row v of `muscleWeights` likewise
// with skinMuscleCount. The influence triples of all vertices lie back to
// back in three parallel arrays, `influenceCounts`[v] of them for vertex v.
struct SkinDescription
{
    // The character whose skeleton provides the bones; not owned.
    Ogre::Entity* character = nullptr;
    std::string name;
    std::uint32_t vertexCount = 0;
    std::uint32_t boneCount = 0;
    std::vector<std::string> boneNames;
    std::vector<float> boneWeights;
    std::uint32_t skinMuscleCount = 0;
    std::vector<std::string> muscleNames;
    std::vector<float> muscleWeights;
    std::vector<std::uint32_t> influenceCounts;
    std::vector<std::uint32_t> influenceMuscles;
    std::vector<std::uint32_t> influencePoints;
    std::vector<float> influenceWeights;

    // Where the record came from ("vorlanSkinData.txt, skin record 2 of 3"),
    // so that later complaints about it can point the user at the file.
    std::string origin;
};
