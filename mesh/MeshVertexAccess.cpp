#include "mesh/MeshVertexAccess.h"

#include "mesh/CoincidentVertices.h"
#include "mesh/HeapBytes.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreHardwareBuffer.h>
#include <OgreHardwareIndexBuffer.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubMesh.h>
#include <OgreVertexIndexData.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace
{
// The one vertex data set every submesh of a supported mesh draws from: the
// shared set, or the own set of a single submesh. Null when the submeshes mix
// sets, or when there is no submesh at all.
const Ogre::VertexData* singleVertexData(const Ogre::Mesh& mesh, std::size_t& setCount)
{
    setCount = 0;
    bool sharedCounted = false;
    const Ogre::VertexData* found = nullptr;
    for (const Ogre::SubMesh* subMesh : mesh.getSubMeshes())
    {
        if (subMesh->useSharedVertices)
        {
            if (sharedCounted)
                continue;
            sharedCounted = true;
            found = mesh.sharedVertexData;
        }
        else
            found = subMesh->vertexData;
        ++setCount;
    }
    return setCount == 1 ? found : nullptr;
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

bool isFinite(const Ogre::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float* floatsAt(void* base, std::size_t vertex, std::size_t stride, std::size_t offset)
{
    return reinterpret_cast<float*>(static_cast<unsigned char*>(base) + vertex * stride + offset);
}

void storeVector(float* target, const Ogre::Vector3& v)
{
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

[[noreturn]] void rejectVertexNumber(const Ogre::Mesh* mesh, const char* what, std::uint32_t vertex,
                                     std::uint32_t limit)
{
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                "mesh " + quoted(mesh->getName()) + ": " + what + " " + std::to_string(vertex) +
                    " is not below " + std::to_string(limit),
                "MeshVertexAccess");
}
} // namespace

// Bounds of the finite positions, with the radius of the sphere about the
// origin that holds them, gathered while the positions are stored.
struct MeshVertexAccess::BoundsGatherer
{
    Ogre::Vector3 minimum{std::numeric_limits<float>::max()};
    Ogre::Vector3 maximum{-std::numeric_limits<float>::max()};
    float largestSquaredLength = 0;
    bool empty = true;

    void add(const Ogre::Vector3& p)
    {
        if (!isFinite(p))
            return;
        minimum.makeFloor(p);
        maximum.makeCeil(p);
        largestSquaredLength = std::max(largestSquaredLength, p.squaredLength());
        empty = false;
    }

    // Leaves the mesh's bounds alone when no position was finite.
    void applyTo(Ogre::Mesh& mesh) const
    {
        if (empty)
            return;
        mesh._setBounds(Ogre::AxisAlignedBox(minimum, maximum), false);
        mesh._setBoundingSphereRadius(std::sqrt(largestSquaredLength));
    }
};

const Ogre::Vector3 MeshVertexAccess::farAway(99999, 99999, 99999);

Ogre::MeshPtr MeshVertexAccess::loadDeformableMesh(const std::string& meshName)
{
    return Ogre::MeshManager::getSingleton().load(
        meshName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME,
        Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
        true, true);
}

std::string MeshVertexAccess::describeMissingMesh(const std::string& meshName)
{
    if (Ogre::MeshManager::getSingleton().resourceExists(
            meshName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME) ||
        Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(meshName))
        return std::string();
    return "mesh " + quoted(meshName) + " is in no resource location";
}

std::string MeshVertexAccess::describeUnsupportedMesh(const Ogre::Mesh& mesh,
                                                      std::uint32_t logicalVertexCount)
{
    const std::string name = "mesh " + quoted(mesh.getName());
    std::size_t setCount = 0;
    const Ogre::VertexData* data = singleVertexData(mesh, setCount);
    if (setCount > 1)
        return name + " keeps its vertices in " + std::to_string(setCount) +
               " vertex data sets; a deformed mesh must keep them in one (all submeshes on "
               "shared vertices, or a single submesh)";

    const std::size_t vertexCount = data ? data->vertexCount : 0;
    if (data && vertexCount > 0)
    {
        const Ogre::VertexElement* element =
            data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
        if (!element)
            return name + " has no vertex positions";
        if (element->getType() != Ogre::VET_FLOAT3)
            return name + " stores its positions in another format than three 32-bit floats";
        const auto& buffer = data->vertexBufferBinding->getBuffer(element->getSource());
        if (buffer->getNumVertices() < vertexCount)
            return name + " declares " + std::to_string(vertexCount) +
                   " vertices but its position buffer holds " +
                   std::to_string(buffer->getNumVertices());
    }
    if (vertexCount > std::numeric_limits<std::uint32_t>::max())
        return name + " has more vertices than 32-bit vertex numbers can address";
    if (logicalVertexCount > vertexCount)
        return name + " has " + std::to_string(vertexCount) + " vertices, fewer than the " +
               std::to_string(logicalVertexCount) + " it is asked to move";
    return std::string();
}

MeshVertexAccess::MeshVertexAccess(Ogre::Entity* entity, std::uint32_t logicalVertexCount)
    : mesh(entity->getMesh().get()), vertexData(nullptr), logicalVertexCount(logicalVertexCount),
      meshVertexCount(0), positionBuffer(nullptr), positionOffset(0), positionStride(0),
      firstChanged(1), lastChanged(0), normalBuffer(nullptr), normalOffset(0), normalStride(0)
{
    const std::string problem = describeUnsupportedMesh(*mesh, logicalVertexCount);
    if (!problem.empty())
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, problem, "MeshVertexAccess");

    std::size_t setCount = 0;
    vertexData = const_cast<Ogre::VertexData*>(singleVertexData(*mesh, setCount));
    if (vertexData)
        meshVertexCount = static_cast<std::uint32_t>(vertexData->vertexCount);
    positions.resize(meshVertexCount);

    if (meshVertexCount > 0)
    {
        const Ogre::VertexElement* element =
            vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
        positionBuffer = vertexData->vertexBufferBinding->getBuffer(element->getSource()).get();
        positionOffset = element->getOffset();
        positionStride = positionBuffer->getVertexSize();

        Ogre::HardwareBufferLockGuard lock(positionBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        for (std::uint32_t v = 0; v < meshVertexCount; ++v)
        {
            const float* p = floatsAt(lock.pData, v, positionStride, positionOffset);
            positions[v] = Ogre::Vector3(p[0], p[1], p[2]);
        }
    }

    const std::vector<std::vector<std::uint32_t>> lists =
        CoincidentVertices::find(positions.data(), meshVertexCount, logicalVertexCount);
    furtherOffsets.reserve(lists.size() + 1);
    for (const std::vector<std::uint32_t>& list : lists)
    {
        furtherOffsets.push_back(static_cast<std::uint32_t>(furtherVertices.size()));
        // Each list starts with its logical vertex itself.
        furtherVertices.insert(furtherVertices.end(), list.begin() + 1, list.end());
    }
    furtherOffsets.push_back(static_cast<std::uint32_t>(furtherVertices.size()));
    readTriangles();
}

MeshVertexAccess::~MeshVertexAccess() = default;

void MeshVertexAccess::readTriangles()
{
    if (meshVertexCount == 0)
        return;
    const Ogre::VertexElement* element =
        vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_NORMAL);
    if (!element || element->getType() != Ogre::VET_FLOAT3)
        return;

    std::vector<std::uint32_t> indices;
    for (const Ogre::SubMesh* subMesh : mesh->getSubMeshes())
    {
        // Strips, fans, lines and points would need rules of their own; their
        // normals are left as the mesh file has them.
        if (subMesh->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST)
            return;
        const Ogre::IndexData* indexData = subMesh->indexData;
        if (!indexData || indexData->indexCount == 0)
        {
            for (std::uint32_t v = 0; v + 2 < meshVertexCount; v += 3)
                indices.insert(indices.end(), {v, v + 1, v + 2});
            continue;
        }
        const Ogre::HardwareIndexBufferSharedPtr& buffer = indexData->indexBuffer;
        Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        const std::size_t count = indexData->indexCount - indexData->indexCount % 3;
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::size_t at = indexData->indexStart + i;
            const std::uint32_t index = buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT
                                            ? static_cast<const std::uint32_t*>(lock.pData)[at]
                                            : static_cast<const std::uint16_t*>(lock.pData)[at];
            // An index outside the vertex set means the mesh is not what it
            // seems; leave its normals alone rather than guess.
            if (index >= meshVertexCount)
                return;
            indices.push_back(index);
        }
    }

    normalBuffer = vertexData->vertexBufferBinding->getBuffer(element->getSource()).get();
    normalOffset = element->getOffset();
    normalStride = normalBuffer->getVertexSize();
    normalSums.resize(meshVertexCount);
    triangles = std::move(indices);
}

Ogre::Vector3 MeshVertexAccess::getPosition(std::uint32_t vertex) const
{
    return vertex < logicalVertexCount ? positions[vertex] : farAway;
}

std::vector<std::uint32_t>
MeshVertexAccess::getCoincidentVertices(std::uint32_t logicalVertex) const
{
    if (logicalVertex >= logicalVertexCount)
        throw std::out_of_range("mesh " + quoted(mesh->getName()) + ": vertex " +
                                std::to_string(logicalVertex) + " is not logical");
    std::vector<std::uint32_t> list = {logicalVertex};
    list.insert(list.end(), furtherVertices.begin() + furtherOffsets[logicalVertex],
                furtherVertices.begin() + furtherOffsets[logicalVertex + 1]);
    return list;
}

void MeshVertexAccess::setPosition(std::uint32_t logicalVertex, const Ogre::Vector3& position)
{
    if (logicalVertex >= logicalVertexCount)
        rejectVertexNumber(mesh, "logical vertex", logicalVertex, logicalVertexCount);
    positions[logicalVertex] = position;
    const std::uint32_t begin = furtherOffsets[logicalVertex];
    const std::uint32_t end = furtherOffsets[logicalVertex + 1];
    for (std::uint32_t i = begin; i < end; ++i)
        positions[furtherVertices[i]] = position;
    // Further vertices come after every logical one, in increasing order.
    markChanged(logicalVertex, begin < end ? furtherVertices[end - 1] : logicalVertex);
}

void MeshVertexAccess::setPositions(const Ogre::Vector3* newPositions, std::uint32_t count)
{
    if (count > logicalVertexCount)
        rejectVertexNumber(mesh, "logical vertex", count - 1, logicalVertexCount);
    if (count == 0)
        return;
    std::copy(newPositions, newPositions + count, positions.begin());
    std::uint32_t last = count - 1;
    for (std::uint32_t r = 0; r < count; ++r)
    {
        const std::uint32_t end = furtherOffsets[r + 1];
        for (std::uint32_t i = furtherOffsets[r]; i < end; ++i)
        {
            positions[furtherVertices[i]] = newPositions[r];
            last = std::max(last, furtherVertices[i]);
        }
    }
    markChanged(0, last);
}

void MeshVertexAccess::writeVertex(std::uint32_t vertex, const Ogre::Vector3& position)
{
    if (vertex >= meshVertexCount)
        rejectVertexNumber(mesh, "vertex", vertex, meshVertexCount);
    positions[vertex] = position;
    markChanged(vertex, vertex);
}

void MeshVertexAccess::markChanged(std::uint32_t first, std::uint32_t last)
{
    if (firstChanged > lastChanged)
    {
        firstChanged = first;
        lastChanged = last;
    }
    else
    {
        firstChanged = std::min(firstChanged, first);
        lastChanged = std::max(lastChanged, last);
    }
}

void MeshVertexAccess::upload()
{
    if (firstChanged > lastChanged)
        return;
    BoundsGatherer bounds;
    if (recomputesNormals())
        uploadWithNormals(bounds);
    else
        uploadPositions(bounds);
    bounds.applyTo(*mesh);
    firstChanged = 1;
    lastChanged = 0;
}

// HBL_NORMAL keeps what the lock does not overwrite. A shadowed buffer hands
// out its system-memory copy and uploads the locked range on unlock, the whole
// buffer without reading the GPU copy back, so it is always locked whole. An
// unshadowed buffer (a mesh loaded before loadDeformableMesh could set its
// policy) is read back, so only the written range is locked.
void MeshVertexAccess::uploadPositions(BoundsGatherer& bounds)
{
    const bool whole = positionBuffer->hasShadowBuffer();
    const std::uint32_t first = whole ? 0 : firstChanged;
    const std::size_t length =
        whole ? positionBuffer->getSizeInBytes() : (lastChanged + 1 - first) * positionStride;
    {
        Ogre::HardwareBufferLockGuard lock(positionBuffer, first * positionStride, length,
                                           Ogre::HardwareBuffer::HBL_NORMAL);
        for (std::uint32_t v = firstChanged; v <= lastChanged; ++v)
            storeVector(floatsAt(lock.pData, v - first, positionStride, positionOffset),
                        positions[v]);
    }
    for (const Ogre::Vector3& p : positions)
        bounds.add(p);
}

// Normals change wherever a face moved, so both buffers are written whole, in
// one pass per buffer layout, straight from the face sums: the buffer itself
// keeps the previous normal where a sum gives none.
void MeshVertexAccess::uploadWithNormals(BoundsGatherer& bounds)
{
    sumFaceNormals();
    const Ogre::Vector3* sums = normalSums.data();

    Ogre::HardwareBufferLockGuard positionLock(positionBuffer, Ogre::HardwareBuffer::HBL_NORMAL);
    Ogre::HardwareBufferLockGuard normalLock;
    if (normalBuffer != positionBuffer)
        normalLock.lock(normalBuffer, Ogre::HardwareBuffer::HBL_NORMAL);
    void* positionData = positionLock.pData;
    void* normalData = normalBuffer == positionBuffer ? positionLock.pData : normalLock.pData;

    auto storeNormal = [&](std::uint32_t vertex, const Ogre::Vector3& sum)
    {
        // A sum that is zero or overflowed keeps the vertex's previous normal.
        const float length = sum.length();
        if (!(length > 0 && std::isfinite(length)))
            return false;
        storeVector(floatsAt(normalData, vertex, normalStride, normalOffset), sum / length);
        return true;
    };

    for (std::uint32_t v = logicalVertexCount; v < meshVertexCount; ++v)
    {
        storeVector(floatsAt(positionData, v, positionStride, positionOffset), positions[v]);
        storeNormal(v, sums[v]);
        bounds.add(positions[v]);
    }
    // A logical vertex and the further vertices at its place share the sum of
    // their faces, so seams do not show. A further vertex listed under several
    // logical vertices ends with the normal of the last one, as it ends at the
    // position written last.
    for (std::uint32_t r = 0; r < logicalVertexCount; ++r)
    {
        storeVector(floatsAt(positionData, r, positionStride, positionOffset), positions[r]);
        bounds.add(positions[r]);
        const std::uint32_t begin = furtherOffsets[r];
        const std::uint32_t end = furtherOffsets[r + 1];
        Ogre::Vector3 sum = sums[r];
        for (std::uint32_t i = begin; i < end; ++i)
            sum += sums[furtherVertices[i]];
        if (!storeNormal(r, sum))
            continue;
        const float* normal = floatsAt(normalData, r, normalStride, normalOffset);
        for (std::uint32_t i = begin; i < end; ++i)
            std::memcpy(floatsAt(normalData, furtherVertices[i], normalStride, normalOffset),
                        normal, 3 * sizeof(float));
    }
}

void MeshVertexAccess::sumFaceNormals()
{
    std::fill(normalSums.begin(), normalSums.end(), Ogre::Vector3::ZERO);
    const Ogre::Vector3* position = positions.data();
    Ogre::Vector3* sums = normalSums.data();
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
    {
        const std::uint32_t a = triangles[i];
        const std::uint32_t b = triangles[i + 1];
        const std::uint32_t c = triangles[i + 2];
        // Twice the triangle's area long, so larger faces weigh more.
        const Ogre::Vector3 faceNormal =
            (position[b] - position[a]).crossProduct(position[c] - position[a]);
        if (!isFinite(faceNormal))
            continue;
        sums[a] += faceNormal;
        sums[b] += faceNormal;
        sums[c] += faceNormal;
    }
}

std::size_t MeshVertexAccess::memoryBytes() const
{
    return sizeof(*this) + heapBytes(positions) + heapBytes(furtherOffsets) +
           heapBytes(furtherVertices) + heapBytes(triangles) + heapBytes(normalSums);
}
