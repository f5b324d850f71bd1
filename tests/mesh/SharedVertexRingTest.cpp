#include "mesh/SharedVertexRing.h"

#include "mesh/MeshVertexAccess.h"
#include "tests/mesh/MeshVertexAccessTestMesh.h"
#include "tests/support/HeadlessOgre.h"

#include <Ogre.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using V = Ogre::Vector3;

// A strip of two triangles with seams (3 and 5 at 0, 4 at 1), normals and
// texture coordinates, and `padding` vertices no triangle uses: meshes of
// different sizes with one layout.
testmesh::MeshSpec strip(std::uint32_t padding, float shift)
{
    testmesh::MeshSpec content;
    content.positions = {V(0, 0, shift), V(1, 0, 0),     V(0, 1, 0), V(0, 0, shift),
                         V(1, 0, 0),     V(0, 0, shift), V(5, 5, 5)};
    content.indices = {0, 1, 2, 3, 4, 6};
    for (std::uint32_t extra = 0; extra < padding; ++extra)
        content.positions.push_back(V(10.0f + float(extra), -7, shift));
    content.normals.assign(content.positions.size(), V(0, 0, 1));
    for (std::size_t v = 0; v < content.positions.size(); ++v)
        content.textureCoordinates.push_back({0.1f * float(v), shift});
    return content;
}

// Meshes drawing from a ring next to twins that upload into buffers of their
// own, both on the render system's buffers: a ring's member must draw what
// its twin draws.
class SharedVertexRingTest : public ::testing::Test
{
protected:
    static constexpr int meshCount = 3;

    void SetUp() override
    {
        Ogre::SceneManager* sceneManager = headless::sceneManager();
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (int k = 0; k < meshCount; ++k)
            for (const bool twin : {false, true})
            {
                const std::string name =
                    "ring_" + test + (twin ? "_twin" : "_member") + std::to_string(k);
                Ogre::MeshPtr mesh = testmesh::build(name + ".mesh", strip(2 * k, float(k)));
                auto access =
                    std::make_unique<MeshVertexAccess>(sceneManager->createEntity(name, mesh), 3);
                (twin ? twinMeshes : meshes).push_back(mesh);
                (twin ? twins : members).push_back(std::move(access));
            }
    }

    std::vector<MeshVertexAccess*> memberPointers() const
    {
        std::vector<MeshVertexAccess*> pointers;
        for (const auto& member : members)
            pointers.push_back(member.get());
        return pointers;
    }

    // Member k and its twin move vertex 0; `skip` writes nothing this frame.
    void frame(SharedVertexRing& ring, int number, int skip)
    {
        ring.begin();
        for (int k = 0; k < meshCount; ++k)
        {
            if (k == skip)
                continue;
            const V moved(float(number), float(k), 0.5f);
            for (MeshVertexAccess* access : {members[k].get(), twins[k].get()})
                access->setPosition(0, moved);
            members[k]->writeUpload();
            twins[k]->upload();
        }
        ring.end();
    }

    // Every vertex of member k as drawn: position, normal, texture coordinate.
    void expectDrawnAsTwin(int k) const
    {
        for (std::size_t v = 0; v < meshes[k]->sharedVertexData->vertexCount; ++v)
        {
            EXPECT_EQ(testmesh::bufferVector(meshes[k], v),
                      testmesh::bufferVector(twinMeshes[k], v))
                << "mesh " << k << " vertex " << v;
            EXPECT_EQ(testmesh::bufferVector(meshes[k], v, Ogre::VES_NORMAL),
                      testmesh::bufferVector(twinMeshes[k], v, Ogre::VES_NORMAL))
                << "mesh " << k << " vertex " << v;
            EXPECT_EQ(testmesh::bufferTextureCoordinate(meshes[k], v),
                      testmesh::bufferTextureCoordinate(twinMeshes[k], v))
                << "mesh " << k << " vertex " << v;
        }
    }

    const Ogre::HardwareVertexBuffer* drawnBuffer(int k) const
    {
        const Ogre::VertexData* data = meshes[k]->sharedVertexData;
        return data->vertexBufferBinding
            ->getBuffer(
                data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION)->getSource())
            .get();
    }

    headless::RenderSystemBuffers renderSystem;
    std::vector<Ogre::MeshPtr> meshes, twinMeshes;
    std::vector<std::unique_ptr<MeshVertexAccess>> members, twins;
};

// Frames in which one member or another writes nothing: each draws its own
// range, as its twin draws its buffer, whichever buffer of the ring is drawn
// from; the buffers take turns, and none stays locked.
TEST_F(SharedVertexRingTest, MembersDrawTheirRangesAsMeshesOfTheirOwnDraw)
{
    std::vector<std::unique_ptr<SharedVertexRing>> rings =
        SharedVertexRing::gather(memberPointers());
    ASSERT_EQ(rings.size(), 1u);
    SharedVertexRing& ring = *rings.front();
    EXPECT_EQ(ring.memberCount(), std::size_t(meshCount));
    std::size_t first = 0;
    for (int k = 0; k < meshCount; ++k)
    {
        EXPECT_TRUE(members[k]->sharesUploads());
        EXPECT_EQ(meshes[k]->sharedVertexData->vertexStart, first) << k;
        first += meshes[k]->sharedVertexData->vertexCount;
        expectDrawnAsTwin(k);
    }

    std::vector<const Ogre::HardwareVertexBuffer*> turns{drawnBuffer(0)};
    for (int number = 1; number <= 2 * int(MeshVertexAccess::bufferRingSize); ++number)
    {
        SCOPED_TRACE("frame " + std::to_string(number));
        frame(ring, number, number % (meshCount + 1));
        turns.push_back(drawnBuffer(0));
        EXPECT_NE(turns.back(), turns[number - 1]);
        EXPECT_FALSE(turns.back()->isLocked());
        for (int k = 0; k < meshCount; ++k)
        {
            EXPECT_EQ(drawnBuffer(k), turns.back());
            expectDrawnAsTwin(k);
        }
    }
    EXPECT_EQ(turns[MeshVertexAccess::bufferRingSize], turns[0]);

    // A member written outside a frame takes one of its own; the others keep
    // what they show.
    members[1]->setPosition(1, V(-4, -5, -6));
    twins[1]->setPosition(1, V(-4, -5, -6));
    members[1]->upload();
    twins[1]->upload();
    for (int k = 0; k < meshCount; ++k)
        expectDrawnAsTwin(k);
}

// Only accesses of the render system's small buffers with one layout share,
// a mesh joins one ring whichever of its accesses offer it, and a layout that
// only one has makes no ring.
TEST_F(SharedVertexRingTest, OnlyMeshesOfOneLayoutShare)
{
    testmesh::MeshSpec bare = strip(0, 9);
    bare.textureCoordinates.clear();
    MeshVertexAccess other(
        headless::sceneManager()->createEntity(testmesh::build("ring_bare.mesh", bare)), 3);
    MeshVertexAccess second(headless::sceneManager()->createEntity(meshes[0]), 3);
    std::vector<MeshVertexAccess*> offered = memberPointers();
    offered.insert(offered.begin() + 1, &other);
    offered.push_back(&second);
    const std::vector<std::unique_ptr<SharedVertexRing>> rings = SharedVertexRing::gather(offered);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings.front()->memberCount(), std::size_t(meshCount));
    EXPECT_FALSE(other.sharesUploads());
    EXPECT_FALSE(other.canShareUploads());
    EXPECT_FALSE(second.sharesUploads());
    EXPECT_TRUE(SharedVertexRing::gather({members[0].get()}).empty());
}

// A ring let go of gives each mesh buffers of its own holding what it showed:
// the access goes on uploading into them, and an access made again on the
// mesh reads the positions shown.
TEST_F(SharedVertexRingTest, ARingLetGoOfLeavesEachMeshItsOwnBuffers)
{
    {
        SharedVertexRing ring(memberPointers());
        for (int number = 1; number <= 4; ++number)
            frame(ring, number, -1);
    }
    for (int k = 0; k < meshCount; ++k)
    {
        EXPECT_FALSE(members[k]->sharesUploads());
        EXPECT_EQ(meshes[k]->sharedVertexData->vertexStart, 0u);
        expectDrawnAsTwin(k);
        members[k]->setPosition(2, V(3, 3, 3));
        twins[k]->setPosition(2, V(3, 3, 3));
        members[k]->upload();
        twins[k]->upload();
        expectDrawnAsTwin(k);
        MeshVertexAccess again(headless::sceneManager()->createEntity(meshes[k]), 3);
        EXPECT_EQ(again.getPosition(0), V(4, float(k), 0.5f)) << k;
        EXPECT_TRUE(again.canShareUploads()) << k;
    }
}
} // namespace
