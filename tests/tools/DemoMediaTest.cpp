// The demo media as the build wrote them: every muscle of the data file,
// swept as the viewer's first frame sweeps it on the skeleton's bind pose,
// must lie inside the body skin, or the translucent skin shows muscles
// poking through it before anything has moved.
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleFrame.h"
#include "tests/support/HeadlessOgre.h"
#include "tools/character/CharacterMedia.h"
#include "tools/character/ClosedSurface.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/MuscleBindPose.h"

#include <Ogre.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>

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

Ogre::SkeletonPtr demoSkeleton(const char* name)
{
    return Ogre::static_pointer_cast<Ogre::Skeleton>(
        Ogre::SkeletonManager::getSingleton().load(name, demoGroup()));
}

// The written demo keeps what the viewer and the skin binding rely on: its
// animations and their length, a loop without a seam (the last key of every
// track is the first), and the body's eyes on a sub-mesh of their own.
TEST(DemoMedia, AnimationsLoopWithoutASeamAndTheEyesKeepTheirMaterial)
{
    headless::sceneManager();
    for (const auto& [skeletonName, animationName] :
         {std::pair{"skeletonProxy.skeleton", "staffFight"},
          std::pair{"staff.skeleton", "staffMove"}})
    {
        const Ogre::SkeletonPtr skeleton = demoSkeleton(skeletonName);
        ASSERT_TRUE(skeleton->hasAnimation(animationName)) << skeletonName;
        const Ogre::Animation* animation = skeleton->getAnimation(animationName);
        EXPECT_FLOAT_EQ(animation->getLength(), 6.0f) << skeletonName;
        for (const auto& [handle, track] : animation->_getNodeTrackList())
        {
            ASSERT_GE(track->getNumKeyFrames(), 2u);
            const Ogre::TransformKeyFrame* first = track->getNodeKeyFrame(0);
            const Ogre::TransformKeyFrame* last =
                track->getNodeKeyFrame(track->getNumKeyFrames() - 1);
            EXPECT_FLOAT_EQ(last->getTime(), animation->getLength());
            EXPECT_EQ(last->getRotation(), first->getRotation())
                << skeletonName << ", bone " << handle;
            EXPECT_TRUE(last->getTranslate().positionEquals(first->getTranslate(), 1e-4f))
                << skeletonName << ", bone " << handle;
        }
    }

    Ogre::MeshPtr body = Ogre::MeshManager::getSingleton().load("bodySkin.mesh", demoGroup());
    ASSERT_EQ(body->getNumSubMeshes(), 2u);
    EXPECT_EQ(body->getSubMesh(0)->getMaterialName(), "skinMaterial");
    EXPECT_EQ(body->getSubMesh(1)->getMaterialName(), "eyeMaterial");
}

TEST(CharacterMedia, AuthoredPartsThatDoNotFitTheModelAreRefused)
{
    CharacterModel model;
    model.bones = {{"root", -1, {}}, {"tip", 0, {Ogre::Vector3(0, 10, 0)}}};
    model.motion.length = 1;
    model.motion.times = {0, 1};
    model.motion.poses = {{model.bones[0].bind, model.bones[1].bind},
                          {model.bones[0].bind, model.bones[1].bind}};
    AuthoredMedia shortStaff;
    shortStaff.staffMotion = {BonePose()};
    AuthoredMedia strayProxy;
    strayProxy.proxy = {ProxySolid::capsule(2, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Y, 1)};
    for (const auto& [authored, expected] :
         {std::pair{shortStaff, "the staff has 1 poses for a motion of 2 samples"},
          std::pair{strayProxy, "a proxy solid hangs on bone 2, and the model has 2"}})
    {
        try
        {
            CharacterMedia media(model, -1, authored);
            ADD_FAILURE() << "accepted: " << expected;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), expected);
        }
    }
}
} // namespace
