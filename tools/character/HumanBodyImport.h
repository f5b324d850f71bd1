#pragma once

// Reads the human base mesh that Debian's assimp-testmodels package ships
// (Collada/human.zae, MakeHuman's base body under the assimp BSD licence)
// with the Open Asset Import Library. Nothing of the file is kept in this
// repository: the build reads it from the installed package.
//
// The file imports as two meshes: the body ("human-baseMesh": 14,517
// vertices after joining identical ones, 26,756 triangles, 13,380 distinct
// places, a closed surface; the importer keeps a place split where texture
// coordinates or normals differ) and the eyes ("human-highpolyeyesMesh":
// 1,076 vertices, 1,064 places, open shells). Both stand in an A-pose in
// metres, y up, facing +z, feet on y = 0, the body's left hand on +x, 1.66 m
// tall. (`assimp info` reports 16,269 body vertices: it runs more steps.)

#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

struct ImportedMesh
{
    std::string name;
    std::vector<Ogre::Vector3> positions; // in the file's units, node transforms applied
    std::vector<Ogre::Vector3> normals;   // unit length, one per position
    std::vector<std::uint32_t> triangles; // three vertex numbers each
};

class HumanBodyImport
{
public:
    static constexpr const char* defaultPath = "/usr/share/assimp/models/Collada/human.zae";
    static constexpr const char* package = "assimp-testmodels";
    static constexpr const char* bodyMeshName = "human-baseMesh";
    static constexpr const char* eyesMeshName = "human-highpolyeyesMesh";

    // Every mesh of the file, in the scene's order. Throws std::runtime_error
    // naming the file (and the package that ships it) when it cannot be read
    // or holds no triangle mesh.
    static std::vector<ImportedMesh> read(const std::string& path = defaultPath);

    // The mesh called `name` among `meshes`; throws std::runtime_error naming
    // `path` and the mesh when there is none.
    static const ImportedMesh& find(const std::vector<ImportedMesh>& meshes,
                                    const std::string& name, const std::string& path);
};
