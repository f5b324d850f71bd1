// The demo media as the build wrote them: every muscle of the data file,
// swept as the viewer's first frame sweeps it on the skeleton's bind pose,
// must lie inside the body skin, or the translucent skin shows muscles
// poking through it before anything has moved.
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleFrame.h"
#include "tests/support/HeadlessOgre.h"
#include "tools/character/ClosedSurface.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/MuscleBindPose.h"

#include <Ogre.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace
{
using V = Ogre::Vector3;

struct SkinSurface
{
    std::vector<V> vertices;
    std::vector<std::uint32_t> triangles;
};

// The generated media in a group of their own, whatever other tests do to
// the default group.
const char* demoGroup()
{
    static const char* group = []
    {
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(std::string(TEST_RUN_DIR) + "/media/generated", "FileSystem",
                                   "DemoMediaTest");
        groups.initialiseResourceGroup("DemoMediaTest");
        return "DemoMediaTest";
    }();
    return group;
}

// The first sub-mesh of the body skin: the body, a closed surface.
SkinSurface bodySurface()
{
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load("bodySkin.mesh", demoGroup());
    SkinSurface surface;
    surface.vertices = MeshBuilder::sharedPositions(*mesh);
    const Ogre::IndexData* indices = mesh->getSubMesh(0)->indexData;
    Ogre::HardwareBufferLockGuard lock(indices->indexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    const bool wide = indices->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
    for (std::size_t i = 0; i < indices->indexCount; ++i)
        surface.triangles.push_back(
            wide ? static_cast<const std::uint32_t*>(lock.pData)[indices->indexStart + i]
                 : static_cast<const std::uint16_t*>(lock.pData)[indices->indexStart + i]);
    return surface;
}

TEST(DemoMedia, EveryMuscleLiesInsideTheSkinAtTheBindPose)
{
    headless::sceneManager();
    Ogre::SkeletonPtr skeleton = Ogre::static_pointer_cast<Ogre::Skeleton>(
        Ogre::SkeletonManager::getSingleton().load("skeletonProxy.skeleton", demoGroup()));
    skeleton->reset();

    const std::string dataFile = std::string(TEST_RUN_DIR) + "/vorlanMuscleData.txt";
    std::ifstream input(dataFile);
    ASSERT_TRUE(input) << dataFile;
    std::vector<MuscleDescription> muscles;
    MuscleDataFile::parse(
        input, dataFile, nullptr, [&](MuscleDescription&& m) { muscles.push_back(std::move(m)); },
        [](Ogre::LogMessageLevel, const std::string& message) { FAIL() << message; });
    ASSERT_FALSE(muscles.empty());

    const SkinSurface skin = bodySurface();
    const ClosedSurface body(skin.vertices, skin.triangles);
    // The first muscle on a bone sets the orientation locator of all on it.
    std::map<std::string, Ogre::Quaternion> locators;
    for (const MuscleDescription& muscle : muscles)
    {
        Ogre::Bone* origin = skeleton->getBone(muscle.originBone);
        Ogre::Bone* insertion = skeleton->getBone(muscle.insertionBone);
        const Ogre::Quaternion locator =
            locators
                .emplace(muscle.originBone,
                         MuscleFrame::orientationFromAngles(muscle.orientationAngles))
                .first->second;
        const std::vector<V> points = MuscleBindPose::surfacePoints(
            muscle, origin->_getFullTransform(), insertion->_getFullTransform(),
            origin->_getDerivedOrientation() * locator);
        int outside = 0;
        for (const V& point : points)
            outside += body.contains(point) ? 0 : 1;
        EXPECT_EQ(outside, 0) << muscle.name << ": " << outside << " of " << points.size()
                              << " surface points outside the skin";
    }
}
} // namespace
