#pragma once

// Collects vertices and triangles, then turns them into an Ogre mesh with one
// shared vertex buffer (position, normal, optional texture coordinates),
// optionally skinned rigidly (one bone per vertex), and saves it.

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MeshBuilder
{
public:
    explicit MeshBuilder(bool withTextureCoordinates = false);

    // Triangles added from now on are drawn with this material.
    void beginSubMesh(const std::string& material);

    // bone: handle of the bone that carries the vertex, or -1 for none.
    uint32_t addVertex(const Ogre::Vector3& position, const Ogre::Vector3& normal,
                       const Ogre::Vector2& textureCoordinates = Ogre::Vector2::ZERO,
                       int bone = -1);
    // Counter-clockwise seen from the front.
    void addTriangle(uint32_t a, uint32_t b, uint32_t c);

    // Closed solids, rigidly on one bone (-1 for none).
    void addCapsule(const Ogre::Vector3& from, const Ogre::Vector3& to, float radius, int bone,
                    int segments = 12, int rings = 4);
    void addBox(const Ogre::Vector3& centre, const Ogre::Quaternion& orientation,
                const Ogre::Vector3& halfSize, int bone);
    void addSphere(const Ogre::Vector3& centre, float radius, int bone, int segments = 16,
                   int rings = 8);

    uint32_t vertexCount() const { return static_cast<uint32_t>(vertices.size()); }
    const Ogre::Vector3& position(uint32_t vertex) const { return vertices.at(vertex).position; }

    // The bounds default to the vertices' own; meshes that move further
    // (skinned, or rewritten in world coordinates) must pass their reach.
    Ogre::MeshPtr build(const std::string& meshName, const std::string& skeletonName = "",
                        const Ogre::AxisAlignedBox* reach = nullptr) const;

    // Writes the mesh as folder/meshName.
    static void save(const Ogre::MeshPtr& mesh, const std::string& folder);

    // Positions of the first `count` shared vertices of a mesh (all of them
    // when count exceeds the vertex count), read back from its buffer.
    static std::vector<Ogre::Vector3> sharedPositions(const Ogre::Mesh& mesh,
                                                      std::size_t count = SIZE_MAX);

private:
    struct Vertex
    {
        Ogre::Vector3 position;
        Ogre::Vector3 normal;
        Ogre::Vector2 textureCoordinates;
        int bone;
    };
    struct Part
    {
        std::string material;
        std::vector<uint32_t> indices;
    };

    bool withTextureCoordinates;
    std::vector<Vertex> vertices;
    std::vector<Part> parts;
};
