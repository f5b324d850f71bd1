// The frame's simulation deforms each skin as soon as the muscles it reads are
// done, while other muscles still simulate, and runs the next frame's
// animation step beside them: it must give the bits of updating every muscle,
// then every skin, on one thread, then posing the skeletons.
#include "muscle/Muscle.h"
#include "muscle/MuscleManager.h"
#include "skin/Skin.h"
#include "skin/SkinManager.h"
#include "tests/muscle/MuscleTestScene.h"
#include "tests/skin/SkinTestRig.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Forty-eight muscles on three moving characters (created in turn, so that
// each character's muscles are spread over the list) and four skins: two that
// share a muscle and read seventeen muscles together (more than one task's
// batch), one of their own, one on bones alone; most muscles belong to no
// skin. One pair of registries is updated pass by pass on one thread, the
// other by the frame on every core.
TEST(MusclesAndSkinsFrame, SkinsDeformedAsTheirMusclesFinishGiveTheBitsOfOneThread)
{
    constexpr int characterCount = 3;
    Ogre::Entity* characters[characterCount];
    for (int c = 0; c < characterCount; ++c)
        characters[c] = musclescene::createCharacter("frameCharacter" + std::to_string(c));
    constexpr int muscleCount = 48;
    std::vector<int> firstCharactersMuscles;
    for (int m = 0; m < muscleCount; m += characterCount)
        firstCharactersMuscles.push_back(m);
    const struct
    {
        int character;
        std::vector<int> muscles;
    } skinPlan[] = {{0, firstCharactersMuscles}, {1, {1}}, {0, {3, 6, 47}}, {2, {}}};

    for (const bool renderSystemBuffers : {false, true})
    {
        std::optional<headless::RenderSystemBuffers> renderSystem;
        if (renderSystemBuffers)
            renderSystem.emplace();
        const std::string kind = renderSystemBuffers ? "render system " : "system memory ";
        MuscleManager muscles[2];
        SkinManager skins[2];
        for (int r = 0; r < 2; ++r)
        {
            const std::string prefix =
                "frame" + std::to_string(renderSystemBuffers) + (r == 0 ? "Serial" : "Tasks");
            muscles[r].initialise(headless::sceneManager());
            skins[r].initialise(headless::sceneManager(), &muscles[r]);
            for (int i = 0; i < muscleCount; ++i)
                muscles[r].createMuscle(musclescene::describeMuscle(
                    prefix + "Muscle" + std::to_string(i), characters[i % characterCount],
                    3 + i % 3, 6 + i % 3));
            for (std::size_t s = 0; s < std::size(skinPlan); ++s)
            {
                std::vector<std::string> names;
                for (int m : skinPlan[s].muscles)
                    names.push_back(prefix + "Muscle" + std::to_string(m));
                skins[r].createSkin(
                    skinrig::describeSkinOnMuscles(prefix + "Skin" + std::to_string(s),
                                                   characters[skinPlan[s].character], names),
                    [&](const std::string& why) { ADD_FAILURE() << why; });
            }
            ASSERT_EQ(skins[r].getSkinCount(), std::size(skinPlan)) << kind;
        }

        // The frame on every core poses the characters for the next frame
        // while it simulates, as the viewer's animation step does: had it
        // read any bone or tag point after that, its bits would differ.
        musclescene::swingBones(characters, characterCount, 0);
        int posed = 0;
        for (int frame = 0; frame < 40; ++frame)
        {
            {
                const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism,
                                                    1);
                muscles[0].updateMuscles(0.02f);
                skins[0].updateSkins(0.02f);
            }
            skins[1].updateMusclesAndSkins(0.02f,
                                           [&]
                                           {
                                               musclescene::swingBones(characters, characterCount,
                                                                       frame + 1);
                                               ++posed;
                                           });
        }
        EXPECT_EQ(posed, 40) << kind;

        for (int i = 0; i < muscleCount; ++i)
        {
            const Muscle& one = *muscles[0].getMuscles()[i];
            const Muscle& tasks = *muscles[1].getMuscles()[i];
            EXPECT_TRUE(musclescene::sameBits(one.getSurfacePoints(), tasks.getSurfacePoints()))
                << kind << "muscle " << i;
            EXPECT_EQ(one.getControlPoint().position, tasks.getControlPoint().position)
                << kind << "muscle " << i;
        }
        for (std::size_t s = 0; s < std::size(skinPlan); ++s)
        {
            const Ogre::MeshPtr one = skins[0].getSkin(s)->getSkinEntity()->getMesh();
            const Ogre::MeshPtr tasks = skins[1].getSkin(s)->getSkinEntity()->getMesh();
            EXPECT_FALSE(skins[1].getSkin(s)->isBindPending()) << kind << "skin " << s;
            for (std::size_t v = 0; v < 5; ++v)
            {
                const Ogre::Vector3 a = testmesh::bufferVector(one, v);
                const Ogre::Vector3 b = testmesh::bufferVector(tasks, v);
                EXPECT_EQ(std::memcmp(a.ptr(), b.ptr(), sizeof(a)), 0)
                    << kind << "skin " << s << ", vertex " << v << ": " << a << " and " << b;
            }
        }
        // The skins moved with their bones and muscles since the binding.
        EXPECT_NE(testmesh::bufferVector(skins[1].getSkin(0)->getSkinEntity()->getMesh(), 1),
                  Ogre::Vector3(1, 12, 0))
            << kind;
    }
}

// An animation step that throws must not leave the frame half done: its
// buffers locked (the muscles' shared buffers come round again two frames
// later) or its results unpublished. The step poses the character before it
// throws, so the two registries stay in step.
TEST(MusclesAndSkinsFrame, AFailingAnimationStepStillFinishesTheFrame)
{
    headless::RenderSystemBuffers renderSystem;
    Ogre::Entity* character = musclescene::createCharacter("failingStepCharacter");
    constexpr int muscleCount = 20;
    MuscleManager muscles[2];
    SkinManager skins[2];
    for (int r = 0; r < 2; ++r)
    {
        const std::string prefix = r == 0 ? "failingStepSerial" : "failingStepTasks";
        muscles[r].initialise(headless::sceneManager());
        skins[r].initialise(headless::sceneManager(), &muscles[r]);
        std::vector<std::string> names;
        for (int i = 0; i < muscleCount; ++i)
        {
            names.push_back(prefix + "Muscle" + std::to_string(i));
            muscles[r].createMuscle(musclescene::describeMuscle(names.back(), character));
        }
        skins[r].createSkin(skinrig::describeSkinOnMuscles(prefix + "Skin", character, names),
                            [&](const std::string& why) { ADD_FAILURE() << why; });
        ASSERT_EQ(skins[r].getSkinCount(), 1u);
    }

    musclescene::swingBones(&character, 1, 0);
    for (int frame = 0; frame < 8; ++frame)
    {
        {
            const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
            muscles[0].updateMuscles(0.02f);
            skins[0].updateSkins(0.02f);
        }
        const auto step = [&]
        {
            musclescene::swingBones(&character, 1, frame + 1);
            if (frame == 2)
                throw std::runtime_error("animation step failed");
        };
        if (frame == 2)
            EXPECT_THROW(skins[1].updateMusclesAndSkins(0.02f, step), std::runtime_error);
        else
            EXPECT_NO_THROW(skins[1].updateMusclesAndSkins(0.02f, step)) << "frame " << frame;
    }

    for (int i = 0; i < muscleCount; ++i)
        EXPECT_TRUE(musclescene::sameBits(muscles[0].getMuscles()[i]->getSurfacePoints(),
                                          muscles[1].getMuscles()[i]->getSurfacePoints()))
            << "muscle " << i;
    const Ogre::MeshPtr one = skins[0].getSkin(0)->getSkinEntity()->getMesh();
    const Ogre::MeshPtr tasks = skins[1].getSkin(0)->getSkinEntity()->getMesh();
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_EQ(testmesh::bufferVector(one, v), testmesh::bufferVector(tasks, v))
            << "vertex " << v;
}
} // namespace
