/*
 * Loads a model file with assimp and flattens its node tree into plain triangle meshes.
 * HumanBodyImport::read checks the file, imports it and hands the root node to collect, which
 * walks the tree and bakes each node's accumulated transform into positions and normals. The
 * results are copies, because the scene belongs to the importer and goes away with it when read
 * returns. HumanBodyImport::find then picks one mesh by its exact name.
 */
#include "tools/character/HumanBodyImport.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <stdexcept>

namespace
{
Ogre::Vector3 toOgre(const aiVector3D& v)
{
    return Ogre::Vector3(v.x, v.y, v.z);
}

void collect(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parentTransform,
             std::vector<ImportedMesh>& meshes)
{
    // The parent's transform stays on the left, so a vertex passes through its own node first and
    // the root last. A mesh used by two nodes is therefore added twice, each time in its own
    // place.
    const aiMatrix4x4 transform = parentTransform * node.mTransformation;
    aiMatrix3x3 normalTransform(transform);
    // The inverse transpose keeps normals perpendicular under uneven scaling: with x doubled, (1,
    // 1, 0) becomes (0.5, 1, 0). Lengths change too, hence the normalising below.
    normalTransform.Inverse().Transpose();
    for (unsigned k = 0; k < node.mNumMeshes; ++k)
    {
        const aiMesh& source = *scene.mMeshes[node.mMeshes[k]];
        // Sorting by primitive type at import has split mixed meshes, so this drops those made of
        // lines or points.
        if (!(source.mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        ImportedMesh mesh;
        mesh.name = source.mName.C_Str();
        for (unsigned v = 0; v < source.mNumVertices; ++v)
        {
            mesh.positions.push_back(toOgre(transform * source.mVertices[v]));
            Ogre::Vector3 normal = source.HasNormals()
                                       ? toOgre(normalTransform * source.mNormals[v])
                                       : Ogre::Vector3::UNIT_Y;
            normal.normalise();
            mesh.normals.push_back(normal);
        }
        for (unsigned f = 0; f < source.mNumFaces; ++f)
        {
            const aiFace& face = source.mFaces[f];
            // Triangulation leaves lines and points as they are; a skin has no use for them.
            if (face.mNumIndices != 3)
                continue;
            mesh.triangles.insert(mesh.triangles.end(),
                                  {face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
        meshes.push_back(std::move(mesh));
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        collect(scene, *node.mChildren[c], transform, meshes);
}
} // namespace

std::vector<ImportedMesh> HumanBodyImport::read(const std::string& path)
{
    // Checked before the import so that a missing file gets the installation hint instead of the
    // importer's own error.
    if (!std::filesystem::exists(path))
        throw std::runtime_error(path + " does not exist; it comes with the Debian package " +
                                 std::string(package) + " (apt-get install " + package + ")");
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
    // A scene can come back flagged incomplete, so a non-null pointer alone is not enough.
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
        throw std::runtime_error("cannot import " + path + ": " + importer.GetErrorString());
    std::vector<ImportedMesh> meshes;
    collect(*scene, *scene->mRootNode, aiMatrix4x4(), meshes);
    if (meshes.empty())
        throw std::runtime_error(path + " holds no triangle mesh");
    return meshes;
}

const ImportedMesh& HumanBodyImport::find(const std::vector<ImportedMesh>& meshes,
                                          const std::string& name, const std::string& path)
{
    // The first match wins. The returned reference points into the caller's vector, which has to
    // outlive it.
    for (const ImportedMesh& mesh : meshes)
        if (mesh.name == name)
            return mesh;
    throw std::runtime_error(path + " holds no mesh named '" + name + "'");
}
