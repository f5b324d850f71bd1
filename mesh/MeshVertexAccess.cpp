#include "mesh/MeshVertexAccess.h"

#include "mesh/CoincidentVertices.h"
#include "mesh/FaceNormals.h"
#include "mesh/HeapBytes.h"
#include "mesh/Prefetch.h"
#include "mesh/SharedVertexRing.h"
#include "mesh/TubeNormals.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreHardwareBuffer.h>
#include <OgreHardwareBufferManager.h>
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
#include <iterator>
#include <limits>
#include <numeric>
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

float* floatsAt(void* base, std::size_t vertex, std::size_t stride, std::size_t offset)
{
    return reinterpret_cast<float*>(static_cast<unsigned char*>(base) + vertex * stride + offset);
}

[[noreturn]] void rejectVertexNumber(const Ogre::Mesh* mesh, const char* what, std::uint32_t vertex,
                                     std::uint32_t limit)
{
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                "mesh " + quoted(mesh->getName()) + ": " + what + " " + std::to_string(vertex) +
                    " is not below " + std::to_string(limit),
                "MeshVertexAccess");
}

// A mesh of at most 65,536 vertices needs no 32-bit vertex numbers: 16-bit
// ones halve the index bytes every draw of it reads. Nothing else reads the
// index buffers after the triangles are taken from them.
void narrowIndexBuffers(Ogre::Mesh& mesh, std::uint32_t meshVertexCount)
{
    if (meshVertexCount == 0 || meshVertexCount > std::numeric_limits<std::uint16_t>::max() + 1u)
        return;
    for (Ogre::SubMesh* subMesh : mesh.getSubMeshes())
    {
        Ogre::IndexData* indexData = subMesh->indexData;
        if (!indexData || !indexData->indexBuffer ||
            indexData->indexBuffer->getType() != Ogre::HardwareIndexBuffer::IT_32BIT)
            continue;
        const Ogre::HardwareIndexBufferSharedPtr& wide = indexData->indexBuffer;
        const std::size_t count = wide->getNumIndexes();
        std::vector<std::uint16_t> narrow(count);
        {
            Ogre::HardwareBufferLockGuard lock(wide, Ogre::HardwareBuffer::HBL_READ_ONLY);
            const auto* values = static_cast<const std::uint32_t*>(lock.pData);
            // Numbers past the vertices (unused space in the buffer) would not
            // survive the narrowing; such a buffer stays as it is.
            if (std::any_of(values, values + count,
                            [meshVertexCount](std::uint32_t value)
                            { return value >= meshVertexCount; }))
                continue;
            std::copy(values, values + count, narrow.begin());
        }
        Ogre::HardwareIndexBufferSharedPtr buffer =
            Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
                Ogre::HardwareIndexBuffer::IT_16BIT, count, wide->getUsage(),
                wide->hasShadowBuffer());
        buffer->writeData(0, count * sizeof(std::uint16_t), narrow.data(), true);
        indexData->indexBuffer = buffer;
    }
}
} // namespace

void MeshVertexAccess::applyBounds(const FaceNormals::Bounds& bounds) const
{
    if (bounds.empty)
        return;
    // Mesh::_setBounds would also work out a radius from the box's corners,
    // which costs a muscle more than its bounds did and is replaced at once:
    // the box is the mesh's own member, set here in place.
    const_cast<Ogre::AxisAlignedBox&>(mesh->getBounds()).setExtents(bounds.minimum, bounds.maximum);
    mesh->_setBoundingSphereRadius(std::sqrt(bounds.largestSquaredLength));
}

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
      firstChanged(1), lastChanged(0), normalBuffer(nullptr), normalOffset(0), normalStride(0),
      simdPath(fastestSimdPath())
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
        furtherSources.insert(furtherSources.end(), list.size() - 1, list.front());
    }
    furtherOffsets.push_back(static_cast<std::uint32_t>(furtherVertices.size()));
    readTriangles();
    moveToWriteOnlyBuffer();
    systemMemory = meshVertexCount == 0 || positionBuffer->isSystemMemory();
    if (!systemMemory && positionBuffer->getSizeInBytes() <= smallUploadBytes)
        staging.resize(positionBuffer->getSizeInBytes());
    else if (!systemMemory)
        makeBufferRing();
    narrowIndexBuffers(*mesh, meshVertexCount);
}

// An earlier access to the same mesh (a muscle or skin made again) has moved
// the positions already: their buffer holds exactly them, and the normals
// when this access recomputes them.
bool MeshVertexAccess::reuseWriteOnlyBuffer(std::size_t vertexSize) const
{
    if (positionBuffer->hasShadowBuffer() ||
        positionBuffer->getUsage() != Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE ||
        positionBuffer->getVertexSize() != vertexSize || positionOffset != 0)
        return false;
    return !recomputesNormals() || (normalBuffer == positionBuffer && normalOffset == 12);
}

// Reads what the new buffer starts with (the positions read above and the
// loaded normals) while the old buffers are still readable, then points the
// declaration's position and normal elements at it. An old buffer that no
// element uses any more is released.
void MeshVertexAccess::moveToWriteOnlyBuffer()
{
    if (meshVertexCount == 0)
        return;
    const bool withNormals = recomputesNormals();
    if (withNormals)
    {
        loadedNormals.resize(meshVertexCount);
        Ogre::HardwareBufferLockGuard source(normalBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        for (std::uint32_t v = 0; v < meshVertexCount; ++v)
            std::memcpy(&loadedNormals[v].x, floatsAt(source.pData, v, normalStride, normalOffset),
                        3 * sizeof(float));
    }
    const std::size_t vertexSize = withNormals ? 24 : 12;
    if (reuseWriteOnlyBuffer(vertexSize))
        return;

    Ogre::HardwareVertexBufferSharedPtr buffer =
        Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            vertexSize, meshVertexCount, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE,
            false);
    {
        Ogre::HardwareBufferLockGuard target(buffer, Ogre::HardwareBuffer::HBL_DISCARD);
        for (std::uint32_t v = 0; v < meshVertexCount; ++v)
            std::memcpy(floatsAt(target.pData, v, vertexSize, 0), &positions[v].x,
                        3 * sizeof(float));
        if (withNormals)
            for (std::uint32_t v = 0; v < meshVertexCount; ++v)
                std::memcpy(floatsAt(target.pData, v, vertexSize, 12), &loadedNormals[v].x,
                            3 * sizeof(float));
    }

    Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
    Ogre::VertexBufferBinding* binding = vertexData->vertexBufferBinding;
    const unsigned short source = binding->getNextIndex();
    binding->setBinding(source, buffer);
    std::vector<unsigned short> oldSources;
    const Ogre::VertexDeclaration::VertexElementList& elements = declaration->getElements();
    unsigned short index = 0;
    for (auto element = elements.begin(); element != elements.end(); ++element, ++index)
    {
        const Ogre::VertexElementSemantic semantic = element->getSemantic();
        if (semantic != Ogre::VES_POSITION && !(withNormals && semantic == Ogre::VES_NORMAL))
            continue;
        // Only the first position and normal are the ones this access writes.
        if (element->getIndex() != 0)
            continue;
        oldSources.push_back(element->getSource());
        const Ogre::VertexElementType type = element->getType();
        declaration->modifyElement(index, source, semantic == Ogre::VES_POSITION ? 0 : 12, type,
                                   semantic, 0);
        element = std::next(elements.begin(), index);
    }
    for (unsigned short old : oldSources)
        if (old != source && binding->isBufferBound(old) &&
            declaration->findElementsBySource(old).empty())
            binding->unsetBinding(old);

    positionBuffer = buffer.get();
    positionOffset = 0;
    positionStride = vertexSize;
    if (withNormals)
    {
        normalBuffer = positionBuffer;
        normalOffset = 12;
        normalStride = vertexSize;
    }
}

// The buffers of the ring are alike (our own, holding the positions and
// recomputed normals alone, rewritten whole by every upload), so any of them
// can be drawn from. Locking one without discarding lets a driver keep its
// memory (a discarding lock costs Mesa a fresh, zeroed allocation every
// frame), and as the one written was drawn from two frames ago, the driver
// need not wait for the frame being drawn. The others are bound at sources
// that no element of the declaration uses, which a render system skips.
void MeshVertexAccess::makeBufferRing()
{
    Ogre::VertexBufferBinding* binding = vertexData->vertexBufferBinding;
    const Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
    ringSources.push_back(declaration->findElementBySemantic(Ogre::VES_POSITION)->getSource());
    // An earlier access to the mesh left its ring bound: take it again.
    for (const auto& [source, buffer] : binding->getBindings())
        if (ringSources.size() < bufferRingSize &&
            declaration->findElementsBySource(source).empty() &&
            buffer->getVertexSize() == positionStride &&
            buffer->getNumVertices() == meshVertexCount &&
            buffer->getUsage() == Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE &&
            !buffer->hasShadowBuffer())
            ringSources.push_back(source);
    while (ringSources.size() < bufferRingSize)
    {
        const unsigned short source = binding->getNextIndex();
        binding->setBinding(source,
                            Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                                positionStride, meshVertexCount,
                                Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false));
        ringSources.push_back(source);
    }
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
    if (meshVertexCount <= FaceNormals::scaledVertexLimit)
    {
        scaledCorners = true;
        std::vector<std::uint32_t> quads;
        FaceNormals::pairFaces(indices, quads);
        FaceNormals::spreadFaces(quads, 4);
        FaceNormals::spreadFaces(indices);
        const auto scaled = [](const std::vector<std::uint32_t>& from)
        {
            std::vector<std::uint16_t> to;
            to.reserve(from.size());
            for (std::uint32_t index : from)
                to.push_back(static_cast<std::uint16_t>(index * FaceNormals::scaledCornerFactor));
            return to;
        };
        shortQuads = scaled(quads);
        shortTriangles = scaled(indices);
    }
    else
    {
        FaceNormals::spreadFaces(indices);
        if (meshVertexCount <= std::numeric_limits<std::uint16_t>::max() + 1u)
            shortTriangles.assign(indices.begin(), indices.end());
        else
            triangles = std::move(indices);
    }
    findSmoothGroups();
}

// Splits each logical vertex and the further vertices at its place into
// groups whose normals in the loaded mesh agree: a seam's copies join one
// group, while the sides of a hard edge (a flat cap on a tube, a crease) stay
// apart. Each vertex joins the first group whose first member it agrees with.
// A vertex without a usable loaded normal agrees with every other, so a mesh
// written without normals is smoothed across all of its copies.
void MeshVertexAccess::findSmoothGroups()
{
    std::vector<Ogre::Vector3> loaded(meshVertexCount, Ogre::Vector3::ZERO);
    {
        Ogre::HardwareBufferLockGuard lock(normalBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        for (std::uint32_t v = 0; v < meshVertexCount; ++v)
        {
            const float* n = floatsAt(lock.pData, v, normalStride, normalOffset);
            const Ogre::Vector3 normal(n[0], n[1], n[2]);
            const float length = normal.length();
            if (length > 0 && std::isfinite(length))
                loaded[v] = normal / length;
        }
    }
    const auto agree = [&](std::uint32_t a, std::uint32_t b)
    {
        if (loaded[a] == Ogre::Vector3::ZERO || loaded[b] == Ogre::Vector3::ZERO)
            return true;
        return loaded[a].dotProduct(loaded[b]) >= std::cos(seamAngle);
    };

    // A further vertex that coincides with several logical vertices belongs to
    // the group of the last one, as its position and normal come from there.
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<std::uint32_t> groupOf(meshVertexCount, std::numeric_limits<std::uint32_t>::max());
    for (std::uint32_t r = 0; r < logicalVertexCount; ++r)
    {
        const std::uint32_t begin = furtherOffsets[r];
        const std::uint32_t end = furtherOffsets[r + 1];
        if (begin == end)
            continue;
        const std::size_t first = groups.size();
        groups.push_back({r});
        groupOf[r] = static_cast<std::uint32_t>(first);
        for (std::uint32_t i = begin; i < end; ++i)
        {
            const std::uint32_t vertex = furtherVertices[i];
            if (groupOf[vertex] != std::numeric_limits<std::uint32_t>::max())
            {
                std::vector<std::uint32_t>& previous = groups[groupOf[vertex]];
                previous.erase(std::find(previous.begin(), previous.end(), vertex));
            }
            std::size_t g = first;
            while (g < groups.size() && !agree(groups[g].front(), vertex))
                ++g;
            if (g == groups.size())
                groups.emplace_back();
            groups[g].push_back(vertex);
            groupOf[vertex] = static_cast<std::uint32_t>(g);
        }
    }
    for (const std::vector<std::uint32_t>& group : groups)
    {
        if (group.size() < 2)
            continue;
        smoothOffsets.push_back(static_cast<std::uint32_t>(smoothVertices.size()));
        smoothVertices.insert(smoothVertices.end(), group.begin(), group.end());
    }
    if (!smoothVertices.empty())
        smoothOffsets.push_back(static_cast<std::uint32_t>(smoothVertices.size()));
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
    if (newPositions != positions.data())
        std::copy(newPositions, newPositions + count, positions.begin());
    if (!tubes.empty())
    {
        // The tubes' loop places every copy at its ring point.
        markChanged(0, meshVertexCount - 1);
        return;
    }
    // The further vertices of logical vertices below count, in the order of
    // their logical vertices, as one loop without a branch per vertex.
    std::uint32_t last = count - 1;
    const std::uint32_t end = furtherOffsets[count];
    for (std::uint32_t i = 0; i < end; ++i)
    {
        positions[furtherVertices[i]] = newPositions[furtherSources[i]];
        last = std::max(last, furtherVertices[i]);
    }
    markChanged(0, last);
}

void MeshVertexAccess::writeVertex(std::uint32_t vertex, const Ogre::Vector3& position)
{
    if (vertex >= meshVertexCount)
        rejectVertexNumber(mesh, "vertex", vertex, meshVertexCount);
    if (!tubes.empty())
    {
        // A vertex moved on its own leaves the tubes' shape: the copies take
        // their ring points' places once more, for the general loop.
        tubes.clear();
        for (std::size_t i = 0; i < furtherVertices.size(); ++i)
            positions[furtherVertices[i]] = positions[furtherSources[i]];
    }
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
    if (sharedRing)
    {
        sharedRing->writeAlone(*this);
        firstChanged = 1;
        lastChanged = 0;
        return;
    }
    lockBuffers();
    writeLocked();
    unlockBuffers();
}

void MeshVertexAccess::beginUpload()
{
    if (beginsOnEngineThread())
        lockBuffers();
}

void MeshVertexAccess::writeUpload()
{
    if (!staging.empty())
        uploadTarget = staging.data();
    if (uploadTarget)
    {
        writeLocked();
        // The ring's end() leaves a range that is written as it is.
        if (sharedRing)
            uploadTarget = nullptr;
    }
    else if (sharedRing)
        sharedRing->writeAlone(*this);
    else if (uploadsOnAnyThread())
        upload();
}

void MeshVertexAccess::endUpload()
{
    if (uploadTarget && !sharedRing)
        unlockBuffers();
}

bool MeshVertexAccess::canShareUploads() const
{
    if (systemMemory || staging.empty() || sharedRing || vertexData->vertexStart != 0)
        return false;
    // Another access to the mesh may have given it to a ring already.
    if (vertexData->vertexBufferBinding->getBuffer(positionSource()).get() != positionBuffer)
        return false;
    for (const auto& [source, buffer] : vertexData->vertexBufferBinding->getBindings())
        if (!vertexData->vertexDeclaration->findElementsBySource(source).empty() &&
            buffer->getNumVertices() < meshVertexCount)
            return false;
    return true;
}

unsigned short MeshVertexAccess::positionSource() const
{
    return vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION)->getSource();
}

// The buffer holds positions and normals alone and every upload rewrites it
// whole. A small buffer of the render system's is written from a copy in one
// call: a driver serves that with a copy, where each lock of a buffer costs it
// a mapping (and on Mesa a fresh allocation) whatever its size, and a muscle's
// buffer is a few kilobytes. A larger buffer, or one in system memory (whose
// lock costs nothing, so a copy would only add one), is locked and written in
// place: the render system's, the next of its ring (see makeBufferRing),
// bound in its place; one in system memory under a discarding lock.
void MeshVertexAccess::lockBuffers()
{
    if (!staging.empty())
    {
        uploadTarget = staging.data();
        return;
    }
    if (!ringSources.empty())
    {
        // The buffer written longest ago is drawn from next; the one drawn
        // until now becomes the last to be written again.
        Ogre::VertexBufferBinding* binding = vertexData->vertexBufferBinding;
        const Ogre::HardwareVertexBufferSharedPtr drawn = binding->getBuffer(ringSources[0]);
        for (std::size_t k = 0; k + 1 < ringSources.size(); ++k)
            binding->setBinding(ringSources[k], binding->getBuffer(ringSources[k + 1]));
        binding->setBinding(ringSources.back(), drawn);
        const bool normalsToo = normalBuffer == positionBuffer;
        positionBuffer = binding->getBuffer(ringSources[0]).get();
        if (normalsToo)
            normalBuffer = positionBuffer;
        positionLock.lock(positionBuffer, Ogre::HardwareBuffer::HBL_WRITE_ONLY);
    }
    else
        positionLock.lock(positionBuffer, Ogre::HardwareBuffer::HBL_DISCARD);
    uploadTarget = positionLock.pData;
    if (systemMemory)
        lastSystemTarget = uploadTarget;
}

void MeshVertexAccess::unlockBuffers()
{
    if (!staging.empty())
        positionBuffer->writeData(0, staging.size(), staging.data(), false);
    else
        positionLock.unlock();
    uploadTarget = nullptr;
    firstChanged = 1;
    lastChanged = 0;
}

void MeshVertexAccess::writeLocked()
{
    FaceNormals::Bounds bounds;
    auto* target = static_cast<unsigned char*>(uploadTarget);
    if (!recomputesNormals())
    {
        FaceNormals::storePositions(simdPath, positions.data(), meshVertexCount,
                                    target + positionOffset, positionStride, bounds);
        applyBounds(bounds);
        return;
    }

    if (!tubes.empty())
    {
        for (const TubeNormals& tube : tubes)
            tube.store(simdPath, positions.data(), target, bounds);
        applyBounds(bounds);
        return;
    }

    // One scratch array per thread for every mesh it recomputes: it stays in
    // the caches from one mesh to the next, where an array per mesh would be
    // read back from memory for each mesh every frame. It only grows: a
    // thread allocates the first time it meets a mesh larger than any before.
    thread_local std::vector<FaceNormals::Vertex> normalWork;
    if (normalWork.size() < meshVertexCount)
        normalWork.resize(meshVertexCount);
    FaceNormals::Vertex* work = normalWork.data();
    FaceNormals::prepare(simdPath, positions.data(), meshVertexCount, work);
    if (scaledCorners)
        FaceNormals::sumScaled(simdPath, work, shortQuads.data(), shortQuads.size(),
                               shortTriangles.data(), shortTriangles.size());
    else if (shortTriangles.empty())
        FaceNormals::sum(simdPath, work, triangles.data(), triangles.size());
    else
        FaceNormals::sum(simdPath, work, shortTriangles.data(), shortTriangles.size());
    mergeSmoothGroups(work);
    // Positions and normals share the buffer (moveToWriteOnlyBuffer): one
    // pass writes both.
    FaceNormals::Layout layout;
    layout.target = target;
    layout.stride = positionStride;
    layout.positionOffset = positionOffset;
    layout.normalOffset = normalOffset;
    FaceNormals::store(simdPath, work, meshVertexCount, loadedNormals.data(), layout, bounds);
    applyBounds(bounds);
}

// Every member of a smooth group takes the sum of the whole group's faces, so
// seams do not show while hard edges keep their own side's faces.
void MeshVertexAccess::mergeSmoothGroups(FaceNormals::Vertex* work) const
{
    if (smoothOffsets.empty())
        return;
    FaceNormals::mergeGroups(simdPath, work, smoothOffsets.data(), smoothOffsets.size() - 1,
                             smoothVertices.data());
}

void MeshVertexAccess::prefetchTubes() const
{
    prefetchArray(tubes);
}

void MeshVertexAccess::prefetch() const
{
    if (tubes.empty())
    {
        prefetchArray(positions);
        prefetchArray(furtherOffsets);
        prefetchArray(furtherVertices);
        prefetchArray(furtherSources);
        prefetchArray(triangles);
        prefetchArray(shortTriangles);
        prefetchArray(shortQuads);
        prefetchArray(smoothOffsets);
        prefetchArray(smoothVertices);
    }
    else
    {
        // The tubes' loop reads the ring points alone, and its own tables.
        prefetchBytes(positions.data(), logicalVertexCount * sizeof(Ogre::Vector3));
        for (const TubeNormals& tube : tubes)
            tube.prefetch();
    }
    prefetchArray(staging);
    // A ring's member writes the range the ring's lock gave it.
    if (sharedRing && uploadTarget)
        prefetchBytesForWriting(uploadTarget, meshVertexCount * positionStride);
    // A buffer in system memory stays where it is from one upload to the next.
    if (systemMemory && lastSystemTarget)
        prefetchBytesForWriting(lastSystemTarget, meshVertexCount * positionStride);
}

std::size_t MeshVertexAccess::memoryBytes() const
{
    return sizeof(*this) + heapBytes(positions) + heapBytes(furtherOffsets) +
           heapBytes(furtherVertices) + heapBytes(furtherSources) + heapBytes(triangles) +
           heapBytes(shortTriangles) + heapBytes(shortQuads) + heapBytes(loadedNormals) +
           heapBytes(smoothOffsets) + heapBytes(smoothVertices) + heapBytes(staging) +
           std::accumulate(tubes.begin(), tubes.end(), std::size_t(0),
                           [](std::size_t sum, const TubeNormals& tube)
                           { return sum + tube.memoryBytes(); });
}

bool MeshVertexAccess::useTubeNormals()
{
    if (!tubes.empty())
        return true;
    // The loop writes 24-byte vertices, position then normal, and reads the
    // faces of a mesh small enough for scaled corners.
    if (!scaledCorners || normalBuffer != positionBuffer || positionOffset != 0 ||
        normalOffset != 12 || positionStride != TubeNormals::vertexBytes)
        return false;
    std::vector<std::uint32_t> faces;
    for (std::size_t i = 0; i + 3 < shortQuads.size(); i += 4)
    {
        std::uint32_t quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = shortQuads[i + k] / FaceNormals::scaledCornerFactor;
        faces.insert(faces.end(), {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]});
    }
    for (std::uint16_t corner : shortTriangles)
        faces.push_back(corner / FaceNormals::scaledCornerFactor);
    TubeNormals::Mesh shape;
    shape.vertexCount = meshVertexCount;
    shape.triangles = &faces;
    shape.furtherOffsets = &furtherOffsets;
    shape.furtherVertices = &furtherVertices;
    shape.smoothOffsets = &smoothOffsets;
    shape.smoothVertices = &smoothVertices;
    std::optional<std::vector<TubeNormals::Shape>> found =
        TubeNormals::find(TubeNormals::guessSpans(logicalVertexCount, faces), shape);
    if (!found)
        return false;
    for (TubeNormals::Shape& tube : *found)
        tubes.emplace_back(std::move(tube), loadedNormals.data());
    return true;
}
