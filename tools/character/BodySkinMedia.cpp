/*
 * Joins the imported body and eye meshes into one world-space vertex list and hands it out as a
 * model skin. The constructor does the work in three passes: it numbers the distinct places,
 * appends the copies behind them while recording each part's renumbering, then converts the
 * vertices and triangle indices. skin() only copies the finished arrays, so nothing changes after
 * construction.
 */
#include "tools/character/BodySkinMedia.h"

#include "tools/character/CharacterRig.h"
#include "tools/character/MaterialLibrary.h"

#include <map>
#include <tuple>

namespace
{
using Ogre::Vector3;

using Place = std::tuple<float, float, float>;
} // namespace

BodySkinMedia::BodySkinMedia(const std::vector<ImportedMesh>& meshes, const std::string& path)
{
    const ImportedMesh* parts[2] = {
        &HumanBodyImport::find(meshes, HumanBodyImport::bodyMeshName, path),
        &HumanBodyImport::find(meshes, HumanBodyImport::eyesMeshName, path)};

    // Logical vertices: every distinct place once, body first. The import
    // repeats a place bit for bit where it split it, so exact equality finds
    // the repeats.
    std::map<Place, std::uint32_t> logicalOf;
    // One entry per imported vertex: a number from 0 up is a new logical vertex, a negative one
    // marks a copy and holds its logical number as -1 - n. A copy of vertex 5 is stored as -6 and
    // read back as -1 - (-6) = 5; the extra 1 keeps a copy of vertex 0 apart from vertex 0 itself.
    std::vector<std::vector<std::int64_t>> logicalNumber(2);
    std::vector<Vector3> logicalPositions, logicalNormals;
    for (int part = 0; part < 2; ++part)
    {
        for (std::size_t v = 0; v < parts[part]->positions.size(); ++v)
        {
            const Vector3& p = parts[part]->positions[v];
            // emplace leaves an existing entry alone, so the first vertex at a place sets its
            // number and its normal. The map is shared by both parts: an eye vertex on a body
            // place becomes a copy of the body's vertex.
            const auto [found, added] = logicalOf.emplace(
                Place(p.x, p.y, p.z), static_cast<std::uint32_t>(logicalPositions.size()));
            if (added)
            {
                logicalPositions.push_back(p);
                logicalNormals.push_back(parts[part]->normals[v]);
                logicalNumber[part].push_back(found->second);
            }
            else
                logicalNumber[part].push_back(-1 - static_cast<std::int64_t>(found->second));
        }
        if (part == 0)
            bodyLogicalCount = static_cast<std::uint32_t>(logicalPositions.size());
    }
    logicalCount = static_cast<std::uint32_t>(logicalPositions.size());

    // Copies after the logical vertices, each on its logical vertex's place.
    std::vector<Vector3> stagePositions = logicalPositions;
    std::vector<Vector3> stageNormals = logicalNormals;
    std::vector<std::vector<std::uint32_t>> skinNumber(2);
    for (std::uint32_t v = 0; v < logicalCount; ++v)
        logicalOfVertex.push_back(v);
    for (int part = 0; part < 2; ++part)
    {
        for (std::size_t v = 0; v < logicalNumber[part].size(); ++v)
        {
            const std::int64_t n = logicalNumber[part][v];
            if (n >= 0)
            {
                skinNumber[part].push_back(static_cast<std::uint32_t>(n));
                continue;
            }
            const std::uint32_t logical = static_cast<std::uint32_t>(-1 - n);
            skinNumber[part].push_back(static_cast<std::uint32_t>(stagePositions.size()));
            stagePositions.push_back(logicalPositions[logical]);
            logicalOfVertex.push_back(logical);
            // The logical vertex's normal: where the import split a place
            // for its texture seam, the viewer merges the copy's shading
            // with its place only when their normals agree.
            stageNormals.push_back(logicalNormals[logical]);
        }
    }

    for (std::size_t v = 0; v < stagePositions.size(); ++v)
    {
        // Only places are scaled from metres; normals are directions and are just turned.
        positions.push_back(CharacterRig::worldPosition(stagePositions[v] * stageUnitsPerMetre));
        normals.push_back(CharacterRig::worldDirection(stageNormals[v]));
    }
    // Indices count within their own part, so each goes through that part's table; at() throws
    // std::out_of_range for an index past the part's vertices.
    for (std::uint32_t index : parts[0]->triangles)
        bodyIndices.push_back(skinNumber[0].at(index));
    for (std::uint32_t index : parts[1]->triangles)
        eyeIndices.push_back(skinNumber[1].at(index));
}

ModelSkin BodySkinMedia::skin() const
{
    ModelSkin skin;
    skin.name = skinName;
    skin.positions = positions;
    skin.normals = normals;
    skin.triangles = bodyIndices;
    skin.triangles.insert(skin.triangles.end(), eyeIndices.begin(), eyeIndices.end());
    // A part starts at an index, not a triangle number: the eyes begin right after the body's last
    // index.
    skin.parts = {{0, MaterialLibrary::skin}, {bodyIndices.size(), MaterialLibrary::eye}};
    return skin;
}
