#pragma once

// Reads a rigged character (glTF, FBX, Collada, DirectX and whatever else the
// Open Asset Import Library reads) or a BVH motion into a CharacterModel, in
// the file's own units and axes.
//
// The skeleton is every node that a mesh's bones name or the motion moves,
// with their ancestors up to the nearest common one. Its bind pose is the
// node tree as the file stands, and skinned vertices are posed into it by
// their own bone offsets, so a file whose bind matrices differ from its node
// tree still lines up. A mesh without bones is carried wholly by its node's
// bone (or the nearest bone above it). BVH files are skeleton and motion
// only: the stick figure the library builds for them is left out.

#include "tools/character/CharacterModel.h"

#include <stdexcept>
#include <string>
#include <vector>

// Input that cannot become a character; the message names the file and what
// is wrong with it.
struct CharacterImportError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct CharacterReadReport
{
    std::vector<std::string> animations; // every animation in the file
    std::string chosenAnimation;         // empty: the file has none
    std::size_t cutVertices = 0; // vertices that had more than 4 bones, cut to the 4 largest
    std::size_t rigidMeshes = 0; // meshes carried wholly by one bone
    bool motionOnly = false;     // a BVH file: no skin of its own
};

class AssimpCharacterReader
{
public:
    static constexpr int samplesPerSecond = 30;
    static constexpr std::size_t maxBonesPerVertex = 4;

    // `animation`: the one to sample; empty chooses the longest. Throws
    // CharacterImportError for a file the library cannot read (with its
    // reason), one without a skeleton, an unknown animation name, or (unless
    // it is motion only) one without any mesh.
    static CharacterModel read(const std::string& path, const std::string& animation,
                               CharacterReadReport& report);

    static bool isMotionFile(const std::string& path);
};
