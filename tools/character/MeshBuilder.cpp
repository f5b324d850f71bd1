/*
 * Collects simple shapes in memory and turns them into an engine mesh. Vertices go into one list
 * shared by the whole mesh, while triangles go to the part opened by the latest beginSubMesh,
 * which must therefore come before any shape. build then packs the vertices into one buffer, gives
 * each part its own index buffer, binds vertices to bones if a skeleton is named, and sets the
 * bounds. save writes a mesh to disk and sharedPositions reads vertex positions back.
 */
#include "tools/character/MeshBuilder.h"

#include <Ogre.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
using Ogre::Vector3;

// Any vector perpendicular to axis.
Vector3 anyPerpendicular(const Vector3& axis)
{
    // The helper must not be nearly parallel to the axis, or the cross product would shrink
    // towards zero. An axis along y therefore takes x as its helper. Expects a unit axis.
    const Vector3 helper = std::fabs(axis.y) < 0.9f ? Vector3::UNIT_Y : Vector3::UNIT_X;
    return axis.crossProduct(helper).normalisedCopy();
}
} // namespace

MeshBuilder::MeshBuilder(bool textureCoordinates) : withTextureCoordinates(textureCoordinates) {}

void MeshBuilder::beginSubMesh(const std::string& material)
{
    parts.push_back({material, {}});
}

// Returns the vertex's index in the shared list, counted over all parts, as addTriangle expects
// it.
uint32_t MeshBuilder::addVertex(const Vector3& position, const Vector3& normal,
                                const Ogre::Vector2& textureCoordinates, int bone)
{
    vertices.push_back({position, normal, textureCoordinates, bone});
    return static_cast<uint32_t>(vertices.size() - 1);
}

void MeshBuilder::addTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (parts.empty())
        throw std::logic_error("MeshBuilder: addTriangle before beginSubMesh");
    parts.back().indices.insert(parts.back().indices.end(), {a, b, c});
}

// The ends must differ, since their difference gives the axis. side, other and axis form a
// right-handed frame in which the rings are laid out.
void MeshBuilder::addCapsule(const Vector3& from, const Vector3& to, float radius, int bone,
                             int segments, int rings)
{
    const Vector3 axis = (to - from).normalisedCopy();
    const Vector3 side = anyPerpendicular(axis);
    const Vector3 other = axis.crossProduct(side);
    // Rows of rings from the bottom pole of the "from" cap to the top pole of
    // the "to" cap; the two hemispheres share the cylinder between them.
    const int rows = 2 * rings + 2;
    const uint32_t first = vertexCount();
    for (int row = 0; row < rows; ++row)
    {
        // The equator is made twice, once around each end, and the cylinder is the band between.
        // With rings = 4 there are 10 rows: row 4 is step 4, latitude 0 around "from"; row 5 is
        // step 4 again, around "to"; row 9 is step 8, the top pole.
        const bool upperHalf = row > rings;
        const int step = upperHalf ? row - 1 : row;
        const float latitude = -Ogre::Math::HALF_PI + Ogre::Math::PI * step / (2 * rings);
        const Vector3 centre = upperHalf ? to : from;
        // Runs to segments inclusive: the last vertex repeats the first one's place, so the
        // triangles below need no wrap-around.
        for (int s = 0; s <= segments; ++s)
        {
            const float longitude = Ogre::Math::TWO_PI * s / segments;
            const Vector3 normal =
                axis * std::sin(latitude) +
                (side * std::cos(longitude) + other * std::sin(longitude)) * std::cos(latitude);
            addVertex(centre + normal * radius, normal, Ogre::Vector2::ZERO, bone);
        }
    }
    const uint32_t stride = segments + 1;
    for (int row = 0; row + 1 < rows; ++row)
    {
        for (int s = 0; s < segments; ++s)
        {
            const uint32_t a = first + row * stride + s;
            const uint32_t b = a + stride;
            // Counter-clockwise seen from outside, which the engine treats as the front. At the
            // poles a whole row falls on one point, so one triangle of each quad there has no
            // area.
            addTriangle(a, a + 1, b + 1);
            addTriangle(a, b + 1, b);
        }
    }
}

void MeshBuilder::addBox(const Vector3& centre, const Ogre::Quaternion& orientation,
                         const Vector3& halfSize, int bone)
{
    static const Vector3 normals[6] = {Vector3::UNIT_X, Vector3::NEGATIVE_UNIT_X,
                                       Vector3::UNIT_Y, Vector3::NEGATIVE_UNIT_Y,
                                       Vector3::UNIT_Z, Vector3::NEGATIVE_UNIT_Z};
    for (const Vector3& n : normals)
    {
        // u, v and n form a right-handed frame, so the corner order below runs counter-clockwise
        // seen from outside. Each face has its own four vertices, 24 in all, because a shared
        // corner could not hold three flat normals.
        const Vector3 u = anyPerpendicular(n);
        const Vector3 v = n.crossProduct(u);
        const uint32_t first = vertexCount();
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            // Scaled along the box's own axes before rotating. For half size (4, 0.2, 0.2) the +x
            // face has its corners at x = 4, with y and z at plus or minus 0.2.
            const Vector3 local = (n + u * c[0] + v * c[1]) * halfSize;
            addVertex(centre + orientation * local, orientation * n, Ogre::Vector2::ZERO, bone);
        }
        addTriangle(first, first + 1, first + 2);
        addTriangle(first, first + 2, first + 3);
    }
}

void MeshBuilder::addSphere(const Vector3& centre, float radius, int bone, int segments, int rings)
{
    // A capsule with almost no length; the tiny offset gives it an axis, which equal ends would
    // not. addCapsule counts rings per hemisphere, hence the halving: 8 becomes 4 per cap.
    addCapsule(centre, centre + Vector3(0, 1e-4f, 0), radius, bone, segments, rings / 2);
}

Ogre::MeshPtr MeshBuilder::build(const std::string& meshName, const std::string& skeletonName,
                                 const Ogre::AxisAlignedBox* reach) const
{
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(
        meshName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);

    auto* data = new Ogre::VertexData();
    mesh->sharedVertexData = data;
    data->vertexCount = vertices.size();
    Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
    // After the elements are added, offset is the vertex size: 24 bytes, or 32 with texture
    // coordinates. The packing loop below must write the floats in this same order.
    size_t offset = 0;
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
    if (withTextureCoordinates)
        offset +=
            declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES)
                .getSize();

    std::vector<float> packed;
    packed.reserve(vertices.size() * offset / sizeof(float));
    Ogre::AxisAlignedBox bounds;
    for (const Vertex& v : vertices)
    {
        packed.insert(packed.end(), {v.position.x, v.position.y, v.position.z, v.normal.x,
                                     v.normal.y, v.normal.z});
        if (withTextureCoordinates)
            packed.insert(packed.end(), {v.textureCoordinates.x, v.textureCoordinates.y});
        bounds.merge(v.position);
    }
    Ogre::HardwareVertexBufferSharedPtr buffer =
        Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            offset, vertices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    buffer->writeData(0, buffer->getSizeInBytes(), packed.data());
    data->vertexBufferBinding->setBinding(0, buffer);

    // Up to 65535 vertices the highest index is 65534, which fits 16 bits. The choice holds for
    // every part, as they all index the same vertices.
    const bool wide = vertices.size() > 65535;
    for (const Part& part : parts)
    {
        Ogre::SubMesh* subMesh = mesh->createSubMesh();
        subMesh->useSharedVertices = true;
        subMesh->setMaterialName(part.material);
        Ogre::HardwareIndexBufferSharedPtr indices =
            Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
                wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT,
                part.indices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        if (wide)
        {
            indices->writeData(0, indices->getSizeInBytes(), part.indices.data());
        }
        else
        {
            std::vector<uint16_t> narrow(part.indices.begin(), part.indices.end());
            indices->writeData(0, indices->getSizeInBytes(), narrow.data());
        }
        subMesh->indexData->indexBuffer = indices;
        subMesh->indexData->indexStart = 0;
        subMesh->indexData->indexCount = part.indices.size();
    }

    if (!skeletonName.empty())
    {
        mesh->setSkeletonName(skeletonName);
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            if (vertices[i].bone < 0)
                throw std::logic_error("MeshBuilder: skinned mesh " + meshName +
                                       " has a vertex without a bone");
            Ogre::VertexBoneAssignment assignment;
            assignment.vertexIndex = static_cast<unsigned int>(i);
            assignment.boneIndex = static_cast<unsigned short>(vertices[i].bone);
            // One bone at full weight, so each vertex follows its bone rigidly. Compiling
            // afterwards moves the assignments into the vertex data.
            assignment.weight = 1.0f;
            mesh->addBoneAssignment(assignment);
        }
        mesh->_compileBoneAssignments();
    }

    // The box so far covers the vertices as built; a caller whose mesh moves beyond that, as under
    // animation, can pass a larger one. It must be finite, because its corners are read next.
    if (reach)
        bounds = *reach;
    // The engine culls with a sphere around the mesh origin, not around the box.
    float radius = 0.0f;
    // For a box from (-1, 0, -1) to (1, 4, 1) the farthest corner is (1, 4, 1), giving a radius of
    // about 4.24.
    for (const Vector3& corner : bounds.getAllCorners())
        radius = std::max(radius, corner.length());
    mesh->_setBounds(bounds, false);
    mesh->_setBoundingSphereRadius(radius);
    mesh->load();
    return mesh;
}

void MeshBuilder::save(const Ogre::MeshPtr& mesh, const std::string& folder)
{
    Ogre::MeshSerializer serializer;
    serializer.exportMesh(mesh.get(), folder + "/" + mesh->getName());
}

// Copies at most count positions, fewer if the mesh has fewer vertices. The mesh must have shared
// vertex data with a position element.
std::vector<Vector3> MeshBuilder::sharedPositions(const Ogre::Mesh& mesh, std::size_t count)
{
    const Ogre::VertexData* data = mesh.sharedVertexData;
    const Ogre::VertexElement* element =
        data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::HardwareVertexBufferSharedPtr& buffer =
        data->vertexBufferBinding->getBuffer(element->getSource());
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    std::vector<Vector3> positions;
    for (std::size_t v = 0; v < std::min(count, data->vertexCount); ++v)
    {
        // Steps by the buffer's real vertex size, so extra elements do not matter: with 32-byte
        // vertices, vertex 2 starts at byte 64.
        const float* p =
            reinterpret_cast<const float*>(static_cast<const unsigned char*>(lock.pData) +
                                           v * buffer->getVertexSize() + element->getOffset());
        positions.emplace_back(p[0], p[1], p[2]);
    }
    return positions;
}
