#include "mesh/MeshVertexAccess.h"

#include "tests/mesh/MeshVertexAccessTestMesh.h"
#include "tests/support/HeadlessOgre.h"

#include <Ogre.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace
{
using V = Ogre::Vector3;

// Each test builds its own mesh and entity, named after the test.
class MeshVertexAccessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sceneManager = headless::sceneManager();
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    Ogre::Entity* entityFor(const testmesh::MeshSpec& content)
    {
        mesh = testmesh::build("mva_" + name + ".mesh", content);
        return sceneManager->createEntity("mva_" + name, mesh);
    }

    Ogre::SceneManager* sceneManager = nullptr;
    std::string name;
    Ogre::MeshPtr mesh;
};

// Three logical vertices, then seams: 3 and 5 coincide with 0, 4 with 1, 6
// with nothing.
testmesh::MeshSpec seamedStrip()
{
    testmesh::MeshSpec content;
    content.positions = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 0),
                         V(1, 0, 0), V(0, 0, 0), V(5, 5, 5)};
    content.textureCoordinates = {{0.0f, 0.1f}, {0.2f, 0.3f}, {0.4f, 0.5f}, {0.6f, 0.7f},
                                  {0.8f, 0.9f}, {1.0f, 1.1f}, {1.2f, 1.3f}};
    return content;
}

// The strip with two triangles, 0 1 2 and 3 4 6, and `padding` further
// vertices that no triangle uses.
testmesh::MeshSpec paddedStrip(std::uint32_t padding)
{
    testmesh::MeshSpec content = seamedStrip();
    content.indices = {0, 1, 2, 3, 4, 6};
    for (std::uint32_t extra = 0; extra < padding; ++extra)
    {
        content.positions.push_back(V(10.0f + float(extra), -7, 0));
        content.textureCoordinates.push_back({0.5f, 0.5f});
    }
    return content;
}

TEST_F(MeshVertexAccessTest, NumbersOutsideTheLogicalVerticesReadFarAway)
{
    MeshVertexAccess none(entityFor(seamedStrip()), 0);
    EXPECT_EQ(none.getMeshVertexCount(), 7u);
    for (std::uint32_t v = 0; v < 8; ++v)
        EXPECT_EQ(none.getPosition(v), MeshVertexAccess::farAway);

    MeshVertexAccess three(sceneManager->createEntity("mva_three", mesh), 3);
    EXPECT_EQ(three.getPosition(2), V(0, 1, 0));
    // Vertex 3 exists in the mesh but is not logical.
    EXPECT_EQ(three.getPosition(3), V(99999, 99999, 99999));
}

TEST_F(MeshVertexAccessTest, SetPositionMovesTheSeamVerticesAndUploadsOnce)
{
    MeshVertexAccess access(entityFor(seamedStrip()), 3);
    EXPECT_EQ(access.getCoincidentVertices(0), (std::vector<std::uint32_t>{0, 3, 5}));
    EXPECT_EQ(access.getCoincidentVertices(1), (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(access.getCoincidentVertices(2), (std::vector<std::uint32_t>{2}));

    access.setPosition(0, V(-2, 3, 4));
    EXPECT_EQ(access.getPosition(0), V(-2, 3, 4));
    // Nothing reaches the buffer before the upload.
    EXPECT_EQ(testmesh::bufferVector(mesh, 3), V(0, 0, 0));

    access.upload();
    for (std::size_t v : {0, 3, 5})
        EXPECT_EQ(testmesh::bufferVector(mesh, v), V(-2, 3, 4)) << v;
    EXPECT_EQ(testmesh::bufferVector(mesh, 1), V(1, 0, 0));
    EXPECT_EQ(testmesh::bufferVector(mesh, 4), V(1, 0, 0));
    EXPECT_EQ(testmesh::bufferVector(mesh, 6), V(5, 5, 5));
    // The other attributes of the interleaved vertices survive the rewrite.
    for (std::size_t v = 0; v < 7; ++v)
        EXPECT_EQ(testmesh::bufferTextureCoordinate(mesh, v), seamedStrip().textureCoordinates[v])
            << v;
    // The bounds follow the written positions.
    EXPECT_EQ(mesh->getBounds().getMinimum(), V(-2, 0, 0));
}

TEST_F(MeshVertexAccessTest, AVertexSharedByTwoLogicalVerticesTakesTheLastWrite)
{
    testmesh::MeshSpec content;
    content.positions = {V(0, 0, 0), V(0, 0, 0), V(0, 0, 0.000005f)};
    MeshVertexAccess access(entityFor(content), 2);
    access.setPosition(1, V(7, 0, 0));
    access.setPosition(0, V(3, 0, 0));
    access.upload();
    EXPECT_EQ(testmesh::bufferVector(mesh, 2), V(3, 0, 0));
    // Two logical vertices at one place keep separate lists.
    EXPECT_EQ(testmesh::bufferVector(mesh, 1), V(7, 0, 0));
    EXPECT_EQ(access.getPosition(1), V(7, 0, 0));
}

TEST_F(MeshVertexAccessTest, VertexNumbersOutOfRangeAreRejected)
{
    MeshVertexAccess access(entityFor(seamedStrip()), 3);
    EXPECT_THROW(access.setPosition(3, V(1, 1, 1)), Ogre::InvalidParametersException);
    EXPECT_THROW(access.writeVertex(7, V(1, 1, 1)), Ogre::InvalidParametersException);
    access.upload();
    EXPECT_EQ(testmesh::bufferVector(mesh, 3), V(0, 0, 0));
}

TEST_F(MeshVertexAccessTest, MeshesItCannotServeAreRejectedWithTheReason)
{
    Ogre::Entity* entity = entityFor(seamedStrip());
    try
    {
        MeshVertexAccess access(entity, 8);
        FAIL() << "a mesh with 7 vertices served 8";
    }
    catch (const Ogre::InvalidParametersException& e)
    {
        EXPECT_NE(e.getDescription().find("mva_" + name + ".mesh' has 7 vertices"),
                  std::string::npos)
            << e.getDescription();
    }

    // Two submeshes with vertex data of their own.
    Ogre::MeshPtr split =
        Ogre::MeshManager::getSingleton().createManual("mva_split.mesh", "General");
    for (int i = 0; i < 2; ++i)
    {
        Ogre::SubMesh* subMesh = split->createSubMesh();
        subMesh->useSharedVertices = false;
        subMesh->vertexData = new Ogre::VertexData();
        subMesh->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3,
                                                           Ogre::VES_POSITION);
        subMesh->vertexData->vertexCount = 3;
        subMesh->vertexData->vertexBufferBinding->setBinding(
            0, Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                   12, 3, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, true));
    }
    split->_setBounds(Ogre::AxisAlignedBox(V(-1, -1, -1), V(1, 1, 1)));
    split->load();
    EXPECT_NE(MeshVertexAccess::describeUnsupportedMesh(*split, 3).find("2 vertex data sets"),
              std::string::npos);
    EXPECT_THROW(MeshVertexAccess(sceneManager->createEntity("mva_split", split), 3),
                 Ogre::InvalidParametersException);
}

// A folded square with a wall standing on its edge 0-2. Vertex 4 repeats
// vertex 1 as a seam (its loaded normal 2 degrees off); vertices 5 and 6 repeat
// 0 and 2 for the wall, whose loaded normal is at a right angle to the
// square's: a hard edge.
TEST_F(MeshVertexAccessTest, UploadSmoothsSeamsAndKeepsHardEdges)
{
    const float tilt = Ogre::Math::DegreesToRadians(2.0f);
    testmesh::MeshSpec content;
    content.positions = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(1, 1, 0),
                         V(1, 0, 0), V(0, 0, 0), V(0, 1, 0), V(0, 0, -1)};
    content.normals = {
        V(0, 0, 1), V(0, 0, 1), V(0, 0, 1), V(0, 0, 1), V(std::sin(tilt), 0, std::cos(tilt)),
        V(1, 0, 0), V(1, 0, 0), V(1, 0, 0)};
    content.indices = {0, 1, 2, 2, 4, 3, 5, 7, 6};
    MeshVertexAccess access(entityFor(content), 4);
    ASSERT_TRUE(access.recomputesNormals());
    EXPECT_EQ(access.getCoincidentVertices(0), (std::vector<std::uint32_t>{0, 5}));

    // Fold vertex 3 up: the second triangle tilts, the first and the wall stay.
    access.setPosition(3, V(1, 1, 1));
    access.upload();

    const V first(0, 0, 1); // (1,0,0) x (0,1,0), area-weighted by 1
    const V second = (V(1, 0, 0) - V(0, 1, 0)).crossProduct(V(1, 1, 1) - V(0, 1, 0));
    const V wall(1, 0, 0);
    const V both = (first + second).normalisedCopy();
    const struct
    {
        std::size_t vertex;
        V normal;
    } expected[] = {
        {0, first},
        {5, wall}, // hard edge: each side its own faces
        {2, both},
        {6, wall}, // the same along the edge
        {1, both},
        {4, both}, // seam: the sum over both faces
        {3, second.normalisedCopy()},
        {7, wall}, // no copies
    };
    for (const auto& row : expected)
        EXPECT_TRUE(testmesh::bufferVector(mesh, row.vertex, Ogre::VES_NORMAL)
                        .positionEquals(row.normal, 1e-6f))
            << "vertex " << row.vertex << ": "
            << testmesh::bufferVector(mesh, row.vertex, Ogre::VES_NORMAL);
}

// Two faces that share an edge make one quad for the sums, and a mesh of
// quads alone has its normals recomputed all the same.
TEST_F(MeshVertexAccessTest, AMeshOfQuadsAloneHasItsNormalsRecomputed)
{
    testmesh::MeshSpec content;
    content.positions = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(1, 1, 0)};
    content.normals.assign(content.positions.size(), V(0, 0, 1));
    content.indices = {0, 1, 2, 2, 1, 3};
    MeshVertexAccess access(entityFor(content), 4);
    ASSERT_TRUE(access.recomputesNormals());
    access.setPosition(3, V(1, 1, 1));
    access.upload();

    const V first(0, 0, 1);
    const V second = (V(1, 0, 0) - V(0, 1, 0)).crossProduct(V(1, 1, 1) - V(0, 1, 0));
    const V expected[] = {first, (first + second).normalisedCopy(),
                          (first + second).normalisedCopy(), second.normalisedCopy()};
    for (std::size_t vertex = 0; vertex < 4; ++vertex)
        EXPECT_TRUE(testmesh::bufferVector(mesh, vertex, Ogre::VES_NORMAL)
                        .positionEquals(expected[vertex], 1e-6f))
            << "vertex " << vertex << ": "
            << testmesh::bufferVector(mesh, vertex, Ogre::VES_NORMAL);
}

// A mesh written with zero normals gives no hint of hard edges: every copy
// at one place shares the sum of all their faces.
TEST_F(MeshVertexAccessTest, CopiesWithoutLoadedNormalsAreSmoothedTogether)
{
    testmesh::MeshSpec content;
    content.positions = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 0), V(0, 1, 0), V(0, 0, -1)};
    content.normals.assign(content.positions.size(), V::ZERO);
    content.indices = {0, 1, 2, 3, 5, 4};
    MeshVertexAccess access(entityFor(content), 3);
    access.setPosition(1, V(1, 0, 0));
    access.upload();

    const V smooth = (V(0, 0, 1) + V(1, 0, 0)).normalisedCopy();
    for (std::size_t vertex : {0, 3, 2, 4})
        EXPECT_TRUE(
            testmesh::bufferVector(mesh, vertex, Ogre::VES_NORMAL).positionEquals(smooth, 1e-6f))
            << "vertex " << vertex;
}

// Uploads write straight into a buffer that holds only what they rewrite, so
// a discarding lock loses nothing; the loaded data is there before the first
// upload, and a second access to the same mesh (a muscle made again) keeps
// using that buffer.
TEST_F(MeshVertexAccessTest, PositionsAndRecomputedNormalsMoveToAWriteOnlyBufferOfTheirOwn)
{
    // A small buffer of the render system's is uploaded from a copy; a large
    // one, and any in system memory, written in place under a lock: all fill
    // the buffer alike.
    const std::uint32_t large = MeshVertexAccess::smallUploadBytes / 12 + 1;
    const struct
    {
        const char* label;
        bool normals;           // with normals: they are recomputed
        std::size_t vertexSize; // of the new buffer
        std::uint32_t padding;  // further vertices, used by no triangle
        bool renderSystem;      // buffers not in system memory
    } cases[] = {{"positions and normals", true, 24, 0, false},
                 {"positions alone", false, 12, 0, false},
                 {"positions and normals, render system", true, 24, 0, true},
                 {"positions alone, render system", false, 12, 0, true},
                 {"positions and normals, large, render system", true, 24, large, true},
                 {"positions alone, large, render system", false, 12, large, true}};
    for (const auto& row : cases)
    {
        std::optional<headless::RenderSystemBuffers> renderSystem;
        if (row.renderSystem)
            renderSystem.emplace();
        testmesh::MeshSpec content = paddedStrip(row.padding);
        if (row.normals)
            content.normals.assign(content.positions.size(), V(0, 1, 0));
        const std::string meshName = "mva_own_" + std::to_string(row.vertexSize) + "_" +
                                     std::to_string(row.padding) + "_" +
                                     std::to_string(row.renderSystem) + ".mesh";
        mesh = testmesh::build(meshName, content);
        const auto access = [&](int copy)
        {
            return std::make_unique<MeshVertexAccess>(
                sceneManager->createEntity(meshName + std::to_string(copy), mesh), 3);
        };
        const auto bufferOf = [&](Ogre::VertexElementSemantic semantic)
        {
            const Ogre::VertexData* data = mesh->sharedVertexData;
            return data->vertexBufferBinding
                ->getBuffer(data->vertexDeclaration->findElementBySemantic(semantic)->getSource())
                .get();
        };

        std::unique_ptr<MeshVertexAccess> first = access(0);
        const Ogre::IndexData* indexData = mesh->getSubMesh(0)->indexData;
        EXPECT_EQ(indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT)
            << row.label;
        std::uint16_t indices[6];
        indexData->indexBuffer->readData(0, sizeof(indices), indices);
        EXPECT_EQ(std::vector<std::uint32_t>(indices, indices + 6), content.indices) << row.label;
        Ogre::HardwareVertexBuffer* own = bufferOf(Ogre::VES_POSITION);
        EXPECT_FALSE(own->hasShadowBuffer()) << row.label;
        EXPECT_EQ(own->getUsage(), Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE)
            << row.label;
        EXPECT_EQ(own->getVertexSize(), row.vertexSize) << row.label;
        EXPECT_NE(bufferOf(Ogre::VES_TEXTURE_COORDINATES), own) << row.label;
        EXPECT_EQ(testmesh::bufferVector(mesh, 6), V(5, 5, 5)) << row.label;
        if (row.normals)
        {
            EXPECT_EQ(bufferOf(Ogre::VES_NORMAL), own) << row.label;
            EXPECT_EQ(testmesh::bufferVector(mesh, 6, Ogre::VES_NORMAL), V(0, 1, 0)) << row.label;
        }

        first.reset();
        std::unique_ptr<MeshVertexAccess> second = access(1);
        EXPECT_EQ(bufferOf(Ogre::VES_POSITION), own) << row.label;
        second->setPosition(0, V(-2, 3, 4));
        second->upload();
        for (std::size_t v : {0, 3, 5})
            EXPECT_EQ(testmesh::bufferVector(mesh, v), V(-2, 3, 4)) << row.label << " " << v;
        EXPECT_EQ(testmesh::bufferVector(mesh, 6), V(5, 5, 5)) << row.label;
        if (row.padding > 0)
        {
            const V last(9.0f + float(row.padding), -7, 0);
            EXPECT_EQ(testmesh::bufferVector(mesh, 6 + row.padding), last) << row.label;
        }
        if (row.normals)
        {
            // The recomputed normal of the moved triangle 0 1 2.
            const V expected = (V(1, 0, 0) - V(-2, 3, 4)).crossProduct(V(0, 1, 0) - V(-2, 3, 4));
            EXPECT_TRUE(testmesh::bufferVector(mesh, 2, Ogre::VES_NORMAL)
                            .positionEquals(expected.normalisedCopy(), 1e-6f))
                << row.label;
        }
        for (std::size_t v = 0; v < 7; ++v)
            EXPECT_EQ(testmesh::bufferTextureCoordinate(mesh, v), content.textureCoordinates[v])
                << row.label << " " << v;
    }
}

// The upload in three steps, as the parallel updates take it: the engine's
// thread locks and unlocks only what needs it, and the step that may run on
// any thread leaves the mesh's bounds set and, in system memory, its buffer
// written and unlocked. A small buffer of the render system's needs the
// engine's thread only to take its copy at the end.
TEST_F(MeshVertexAccessTest, ThreeStepUploadsLeaveTheEngineThreadOnlyTheBuffersThatNeedIt)
{
    const std::uint32_t large = MeshVertexAccess::smallUploadBytes / 24 + 1;
    const struct
    {
        const char* label;
        bool renderSystem;
        std::uint32_t padding; // further vertices, used by no triangle
        bool lockedBetween;    // the buffer is locked from the first step to the last
    } cases[] = {{"system memory", false, 0, false},
                 {"render system, small", true, 0, false},
                 {"render system, large", true, large, true}};
    for (const auto& row : cases)
    {
        std::optional<headless::RenderSystemBuffers> renderSystem;
        if (row.renderSystem)
            renderSystem.emplace();
        testmesh::MeshSpec content = paddedStrip(row.padding);
        content.normals.assign(content.positions.size(), V(0, 1, 0));
        mesh = testmesh::build("mva_steps_" + std::to_string(row.padding) + "_" +
                                   std::to_string(row.renderSystem) + ".mesh",
                               content);
        MeshVertexAccess access(sceneManager->createEntity(mesh), 3);
        EXPECT_EQ(access.uploadsOnAnyThread(), !row.renderSystem) << row.label;
        const auto positionBuffer = [&]
        {
            const Ogre::VertexData* data = mesh->sharedVertexData;
            return data->vertexBufferBinding->getBuffer(
                data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION)->getSource());
        };

        // Only the large buffer needs the first step; the others upload
        // the same without it, as a muscle's do.
        EXPECT_EQ(access.beginsOnEngineThread(), row.lockedBetween) << row.label;
        for (const bool begin : {true, false})
        {
            if (!begin && access.beginsOnEngineThread())
                continue;
            const V far(40, 50, begin ? 60.0f : 70.0f);
            access.setPosition(0, far);
            if (begin)
                access.beginUpload();
            EXPECT_EQ(positionBuffer()->isLocked(), row.lockedBetween) << row.label;
            access.writeUpload();
            EXPECT_TRUE(mesh->getBounds().contains(far)) << row.label;
            if (!row.renderSystem)
            {
                EXPECT_FALSE(positionBuffer()->isLocked()) << row.label;
                EXPECT_EQ(testmesh::bufferVector(mesh, 3), far) << row.label;
            }
            access.endUpload();
            EXPECT_FALSE(positionBuffer()->isLocked()) << row.label;
            for (std::size_t v : {0, 3, 5})
                EXPECT_EQ(testmesh::bufferVector(mesh, v), far)
                    << row.label << " " << v << (begin ? "" : ", without the first step");
        }
    }
}

// A large buffer of the render system's is one of a ring that the uploads
// take in turn, each locked without discarding: whichever is bound holds the
// whole mesh as of the last upload, not a frame before, and loaded data
// (the normals of vertices no face uses) in every one of them.
TEST_F(MeshVertexAccessTest, LargeRenderSystemBuffersTakeTurnsEachHoldingTheWholeMesh)
{
    headless::RenderSystemBuffers renderSystem;
    testmesh::MeshSpec content = paddedStrip(MeshVertexAccess::smallUploadBytes / 24 + 1);
    content.normals.assign(content.positions.size(), V(0, 0, 1));
    mesh = testmesh::build("mva_ring.mesh", content);
    MeshVertexAccess access(sceneManager->createEntity(mesh), 3);
    const auto bound = [&]
    {
        const Ogre::VertexData* data = mesh->sharedVertexData;
        return data->vertexBufferBinding
            ->getBuffer(
                data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION)->getSource())
            .get();
    };

    std::vector<const Ogre::HardwareVertexBuffer*> turns{bound()};
    for (std::size_t upload = 1; upload <= 2 * MeshVertexAccess::bufferRingSize; ++upload)
    {
        SCOPED_TRACE("upload " + std::to_string(upload));
        const V moved(float(upload), 2, 3);
        access.setPosition(0, moved);
        access.upload();
        turns.push_back(bound());
        EXPECT_NE(turns.back(), turns[upload - 1]);
        EXPECT_FALSE(turns.back()->isLocked());
        for (std::size_t v : {0, 3, 5})
            EXPECT_EQ(testmesh::bufferVector(mesh, v), moved) << v;
        EXPECT_EQ(testmesh::bufferVector(mesh, 1), V(1, 0, 0));
        const std::size_t unused = content.positions.size() - 1;
        EXPECT_EQ(testmesh::bufferVector(mesh, unused), content.positions[unused]);
        EXPECT_EQ(testmesh::bufferVector(mesh, unused, Ogre::VES_NORMAL), V(0, 0, 1));
    }
    EXPECT_EQ(turns[MeshVertexAccess::bufferRingSize], turns[0]);
    EXPECT_EQ(turns[2 * MeshVertexAccess::bufferRingSize], turns[0]);

    // The mesh owns the ring: an access made again (a skin loaded again)
    // takes the same buffers in turn, and makes none.
    const std::size_t bindings = mesh->sharedVertexData->vertexBufferBinding->getBufferCount();
    MeshVertexAccess again(sceneManager->createEntity(mesh), 3);
    EXPECT_EQ(mesh->sharedVertexData->vertexBufferBinding->getBufferCount(), bindings);
    for (std::size_t upload = 0; upload < MeshVertexAccess::bufferRingSize; ++upload)
    {
        again.setPosition(0, V(7, 8, float(upload)));
        again.upload();
        EXPECT_NE(std::find(turns.begin(), turns.end(), bound()), turns.end());
        EXPECT_EQ(testmesh::bufferVector(mesh, 3), V(7, 8, float(upload)));
    }
}

// A closed tube of 4 rings of 6 points as a muscle's mesh is: ring points,
// a seam copy of each ring's point 0 with its normal, and flat caps whose
// copies face along the tube (hard edges).
testmesh::MeshSpec tubeMesh()
{
    const std::uint32_t rings = 4, points = 6;
    testmesh::MeshSpec content;
    const auto ringPoint = [&](std::uint32_t r, std::uint32_t j)
    {
        const float angle = 6.2831853f * float(j) / float(points);
        return V(std::cos(angle), std::sin(angle), float(r));
    };
    const auto add = [&](const V& position, const V& normal)
    {
        content.positions.push_back(position);
        content.normals.push_back(normal);
        return static_cast<std::uint32_t>(content.positions.size() - 1);
    };
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t j = 0; j < points; ++j)
            add(ringPoint(r, j), V(ringPoint(r, j).x, ringPoint(r, j).y, 0));
    std::vector<std::uint32_t> seams;
    for (std::uint32_t r = 0; r < rings; ++r)
        seams.push_back(add(ringPoint(r, 0), V(1, 0, 0)));
    for (std::uint32_t r = 0; r + 1 < rings; ++r)
        for (std::uint32_t j = 0; j < points; ++j)
        {
            const bool wraps = j + 1 == points;
            const std::uint32_t a = r * points + j, d = a + points;
            const std::uint32_t b = wraps ? seams[r] : a + 1;
            const std::uint32_t c = wraps ? seams[r + 1] : d + 1;
            content.indices.insert(content.indices.end(), {a, b, c, a, c, d});
        }
    for (std::uint32_t r : {0u, rings - 1})
    {
        std::vector<std::uint32_t> cap;
        for (std::uint32_t j = 0; j < points; ++j)
            cap.push_back(add(ringPoint(r, j), V(0, 0, r == 0 ? -1.0f : 1.0f)));
        for (std::uint32_t j = 1; j + 1 < points; ++j)
            content.indices.insert(content.indices.end(), {cap[0], cap[j + 1], cap[j]});
    }
    return content;
}

// The tube's own loop gives what the general one does, and a vertex moved on
// its own hands the mesh back to the general loop with every copy in place.
TEST_F(MeshVertexAccessTest, TubesTakeTheirOwnLoopWithTheGeneralResults)
{
    const testmesh::MeshSpec content = tubeMesh();
    const std::uint32_t logical = 24;
    MeshVertexAccess tube(entityFor(content), logical);
    Ogre::MeshPtr generalMesh = testmesh::build("mva_" + name + "_general.mesh", content);
    MeshVertexAccess general(sceneManager->createEntity("mva_" + name + "_general", generalMesh),
                             logical);
    ASSERT_TRUE(tube.useTubeNormals());
    EXPECT_TRUE(tube.usesTubeNormals());
    const std::size_t bytes = tube.memoryBytes();
    EXPECT_TRUE(tube.useTubeNormals()) << "asked again";
    EXPECT_EQ(tube.memoryBytes(), bytes) << "the tube taken twice";

    const auto expectSame = [&](const char* when)
    {
        SCOPED_TRACE(when);
        for (std::size_t v = 0; v < content.positions.size(); ++v)
        {
            EXPECT_EQ(testmesh::bufferVector(mesh, v), testmesh::bufferVector(generalMesh, v))
                << "vertex " << v;
            EXPECT_TRUE(testmesh::bufferVector(mesh, v, Ogre::VES_NORMAL)
                            .positionEquals(
                                testmesh::bufferVector(generalMesh, v, Ogre::VES_NORMAL), 2e-6f))
                << "vertex " << v;
        }
        EXPECT_EQ(mesh->getBounds(), generalMesh->getBounds());
        EXPECT_EQ(mesh->getBoundingSphereRadius(), generalMesh->getBoundingSphereRadius());
    };
    std::vector<V> moved;
    for (std::uint32_t v = 0; v < logical; ++v)
        moved.push_back(content.positions[v] * V(1.5f + 0.1f * float(v % 5), 0.8f, 2.0f) +
                        V(0, 0.05f * float(v), 3));
    for (MeshVertexAccess* access : {&tube, &general})
    {
        access->setPositions(moved.data(), logical);
        access->upload();
    }
    expectSame("all moved");

    for (MeshVertexAccess* access : {&tube, &general})
    {
        access->writeVertex(5, V(2, 2, 2));
        access->upload();
    }
    EXPECT_FALSE(tube.usesTubeNormals());
    expectSame("one moved on its own");
}

TEST_F(MeshVertexAccessTest, DeformableMeshesLoadWithDynamicBuffers)
{
    testmesh::MeshSpec content;
    content.positions = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)};
    content.normals = {V(0, 0, 1), V(0, 0, 1), V(0, 0, 1)};
    content.indices = {0, 1, 2};
    Ogre::MeshPtr source = testmesh::build("mva_source.mesh", content);
    const std::string folder = headless::scratchFolder() + "/deformable";
    std::filesystem::create_directories(folder);
    Ogre::MeshSerializer().exportMesh(source.get(), folder + "/mva_onDisk.mesh");
    headless::addMediaFolder(folder);

    Ogre::MeshPtr loaded = MeshVertexAccess::loadDeformableMesh("mva_onDisk.mesh");
    const auto& buffer = loaded->sharedVertexData
                             ? loaded->sharedVertexData->vertexBufferBinding->getBuffer(0)
                             : loaded->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0);
    EXPECT_EQ(buffer->getUsage(), Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY);
    EXPECT_EQ(MeshVertexAccess::describeUnsupportedMesh(*loaded, 3), "");
}
} // namespace
