#pragma once

// The demo character's skin: the human body of HumanBodyImport (the base
// mesh and the eyes), scaled into the stage and placed in the world as the
// character's bind pose stands there, as a skin of the character's model.
//
// The vertex layout is what the viewer's vertex access serves: the first
// vertices are the body's distinct places (the base mesh's, then the eyes'),
// each once; after them come the copies the import made where it split a
// place (texture seams), each exactly on its place, so that it moves with it
// and the recomputed normals show no seam.

#include "tools/character/CharacterModel.h"
#include "tools/character/HumanBodyImport.h"

#include <cstdint>
#include <vector>

class BodySkinMedia
{
public:
    // The skin's mesh is "bodySkin.mesh".
    static constexpr const char* skinName = "body";
    // The body file is in metres; the stage is in centimetres.
    static constexpr float stageUnitsPerMetre = 100.0f;

    // `meshes`: what HumanBodyImport::read returns; throws std::runtime_error
    // when the body or the eyes are missing.
    BodySkinMedia(const std::vector<ImportedMesh>& meshes, const std::string& path);

    std::uint32_t logicalVertexCount() const { return logicalCount; }
    std::uint32_t vertexCount() const { return static_cast<std::uint32_t>(positions.size()); }
    std::uint32_t bodyLogicalVertexCount() const { return bodyLogicalCount; }

    // World positions, in the mesh's vertex order.
    const std::vector<Ogre::Vector3>& worldPositions() const { return positions; }
    // The base mesh's triangles (a closed surface), then the eyes'.
    const std::vector<std::uint32_t>& bodyTriangles() const { return bodyIndices; }
    const std::vector<std::uint32_t>& eyeTriangles() const { return eyeIndices; }
    // For every vertex, the logical vertex at its place (itself if logical).
    const std::vector<std::uint32_t>& logicalVertices() const { return logicalOfVertex; }

    // The body as the character's skin: the base mesh wears the skin
    // material, the eyes the eye material; no bone weights of its own.
    ModelSkin skin() const;

private:
    std::vector<Ogre::Vector3> positions;
    std::vector<Ogre::Vector3> normals;
    std::vector<std::uint32_t> bodyIndices;
    std::vector<std::uint32_t> eyeIndices;
    std::vector<std::uint32_t> logicalOfVertex;
    std::uint32_t logicalCount = 0;
    std::uint32_t bodyLogicalCount = 0;
};
