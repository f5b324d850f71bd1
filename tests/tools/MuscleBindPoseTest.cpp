// The skin binding tool's idea of where a muscle's surface points stand must
// be the muscle's own first frame, or the skin jumps when the viewer starts.
#include "tools/character/MuscleBindPose.h"
#include "muscle/MuscleFrame.h"
#include "muscle/MuscleManager.h"
#include "tests/muscle/MuscleTestScene.h"

#include <gtest/gtest.h>

namespace
{
using V = Ogre::Vector3;

TEST(MuscleBindPose, SurfacePointsAreTheMusclesFirstFrame)
{
    MuscleManager registry;
    registry.initialise(headless::sceneManager());
    Ogre::Entity* character = musclescene::createCharacter("bindPoseCharacter");
    // A turned origin bone, a bent and stretched muscle, a tilted locator.
    Ogre::Bone* boneA = character->getSkeleton()->getBone("boneA");
    boneA->setManuallyControlled(true);
    boneA->setOrientation(Ogre::Quaternion(Ogre::Degree(25), V(0.3f, 1, 0.2f).normalisedCopy()));
    musclescene::placeBone(character, "boneB", V(11, 3, -2));

    MuscleDescription description =
        musclescene::describeMuscle("bindPoseMuscle", character, 5, 7, 0);
    description.orientationAngles = V(30, 10, -20);
    description.originOffset = V(0.5f, 0.2f, 0);
    description.insertionOffset = V(-1, 0, 0.3f);
    const MuscleDescription copy = description;
    Muscle& muscle = registry.createMuscle(std::move(description));
    muscle.update(0.001f);

    Ogre::Bone* boneB = character->getSkeleton()->getBone("boneB");
    const std::vector<V> points = MuscleBindPose::surfacePoints(
        copy, boneA->_getFullTransform(), boneB->_getFullTransform(),
        boneA->_getDerivedOrientation() *
            MuscleFrame::orientationFromAngles(copy.orientationAngles));

    ASSERT_EQ(points.size(), muscle.getVertexTransforms().size());
    for (std::size_t k = 0; k < points.size(); ++k)
        EXPECT_TRUE(points[k].positionEquals(muscle.getVertexTransforms()[k] * V::ZERO, 1e-4f))
            << k << ": " << points[k] << " vs " << muscle.getVertexTransforms()[k] * V::ZERO;
}
} // namespace
