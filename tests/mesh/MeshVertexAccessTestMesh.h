#pragma once

// Tiny meshes built in memory for tests of the vertex access and of the
// muscles that use it: shared vertices with positions and, on request,
// normals and texture coordinates interleaved in one buffer, and a 32-bit
// triangle list.

#include <Ogre.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testmesh
{
struct MeshSpec
{
    std::vector<Ogre::Vector3> positions;
    // Empty: no normal element.
    std::vector<Ogre::Vector3> normals;
    // Empty: no texture coordinates.
    std::vector<Ogre::Vector2> textureCoordinates;
    // Triangle list; empty: one submesh without indices.
    std::vector<std::uint32_t> indices;
};

// Creates and loads the manual mesh `name` in "General" (dynamic, shadowed
// vertex buffer, like MeshVertexAccess::loadDeformableMesh asks for).
inline Ogre::MeshPtr build(const std::string& name, const MeshSpec& content)
{
    using namespace Ogre;
    MeshPtr mesh = MeshManager::getSingleton().createManual(name, "General");
    mesh->sharedVertexData = new VertexData();
    VertexData* data = mesh->sharedVertexData;
    data->vertexCount = content.positions.size();
    VertexDeclaration* declaration = data->vertexDeclaration;
    std::size_t offset = declaration->addElement(0, 0, VET_FLOAT3, VES_POSITION).getSize();
    if (!content.normals.empty())
        offset += declaration->addElement(0, offset, VET_FLOAT3, VES_NORMAL).getSize();
    if (!content.textureCoordinates.empty())
        offset += declaration->addElement(0, offset, VET_FLOAT2, VES_TEXTURE_COORDINATES).getSize();
    HardwareVertexBufferSharedPtr buffer = HardwareBufferManager::getSingleton().createVertexBuffer(
        offset, content.positions.size(), HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, true);
    data->vertexBufferBinding->setBinding(0, buffer);
    AxisAlignedBox bounds;
    {
        HardwareBufferLockGuard lock(buffer, HardwareBuffer::HBL_DISCARD);
        float* out = static_cast<float*>(lock.pData);
        for (std::size_t v = 0; v < content.positions.size(); ++v)
        {
            const Vector3& p = content.positions[v];
            *out++ = p.x;
            *out++ = p.y;
            *out++ = p.z;
            if (!content.normals.empty())
            {
                *out++ = content.normals[v].x;
                *out++ = content.normals[v].y;
                *out++ = content.normals[v].z;
            }
            if (!content.textureCoordinates.empty())
            {
                *out++ = content.textureCoordinates[v].x;
                *out++ = content.textureCoordinates[v].y;
            }
            bounds.merge(p);
        }
    }

    SubMesh* subMesh = mesh->createSubMesh();
    subMesh->useSharedVertices = true;
    subMesh->operationType = RenderOperation::OT_TRIANGLE_LIST;
    if (!content.indices.empty())
    {
        HardwareIndexBufferSharedPtr indexBuffer =
            HardwareBufferManager::getSingleton().createIndexBuffer(
                HardwareIndexBuffer::IT_32BIT, content.indices.size(),
                HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
        indexBuffer->writeData(0, content.indices.size() * sizeof(std::uint32_t),
                               content.indices.data(), true);
        subMesh->indexData->indexBuffer = indexBuffer;
        subMesh->indexData->indexStart = 0;
        subMesh->indexData->indexCount = content.indices.size();
    }
    if (bounds.isNull())
        bounds = AxisAlignedBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    mesh->_setBounds(bounds);
    mesh->_setBoundingSphereRadius(bounds.getMaximum().length() + bounds.getMinimum().length());
    mesh->load();
    return mesh;
}

// The attribute `semantic` (three floats) of vertex `vertex` as the vertex
// buffer holds it (from the vertex data's first vertex on, as a render
// system draws it).
inline Ogre::Vector3 bufferVector(const Ogre::MeshPtr& mesh, std::size_t vertex,
                                  Ogre::VertexElementSemantic semantic = Ogre::VES_POSITION)
{
    using namespace Ogre;
    const VertexData* data = mesh->sharedVertexData;
    const VertexElement* element = data->vertexDeclaration->findElementBySemantic(semantic);
    const HardwareVertexBufferSharedPtr& buffer =
        data->vertexBufferBinding->getBuffer(element->getSource());
    float values[3];
    buffer->readData((data->vertexStart + vertex) * buffer->getVertexSize() + element->getOffset(),
                     sizeof(values), values);
    return Vector3(values[0], values[1], values[2]);
}

inline Ogre::Vector2 bufferTextureCoordinate(const Ogre::MeshPtr& mesh, std::size_t vertex)
{
    using namespace Ogre;
    const VertexData* data = mesh->sharedVertexData;
    const VertexElement* element =
        data->vertexDeclaration->findElementBySemantic(VES_TEXTURE_COORDINATES);
    const HardwareVertexBufferSharedPtr& buffer =
        data->vertexBufferBinding->getBuffer(element->getSource());
    float values[2];
    buffer->readData((data->vertexStart + vertex) * buffer->getVertexSize() + element->getOffset(),
                     sizeof(values), values);
    return Vector2(values[0], values[1]);
}
} // namespace testmesh
