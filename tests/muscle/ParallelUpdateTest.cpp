// The registry updates its muscles as parallel tasks; the results must be the
// bits that one thread gives.
#include "muscle/MuscleManager.h"
#include "tests/muscle/MuscleTestScene.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
template <typename T> bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Two registries with the same muscles on one moving character: one updated
// on a single thread, the other on every core.
TEST(ParallelMuscleUpdate, TasksOnEveryCoreGiveTheBitsOfOneThread)
{
    Ogre::Entity* character = musclescene::createCharacter("parallel_character");
    MuscleManager serial;
    MuscleManager parallel;
    serial.initialise(headless::sceneManager());
    parallel.initialise(headless::sceneManager());
    constexpr int muscleCount = 24;
    for (int i = 0; i < muscleCount; ++i)
    {
        const std::uint32_t sections = 3 + i % 5;
        const std::uint32_t points = 6 + i % 4;
        serial.createMuscle(musclescene::describeMuscle("parallel_serial" + std::to_string(i),
                                                        character, sections, points));
        parallel.createMuscle(musclescene::describeMuscle("parallel_tasks" + std::to_string(i),
                                                          character, sections, points));
    }

    for (int frame = 0; frame < 60; ++frame)
    {
        musclescene::placeBone(character, "boneB",
                               Ogre::Vector3(10.0f - 0.05f * frame, 2.0f * std::sin(0.3f * frame),
                                             std::cos(0.2f * frame)));
        {
            const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
            serial.updateMuscles(0.02f);
        }
        parallel.updateMuscles(0.02f);
    }

    for (int i = 0; i < muscleCount; ++i)
    {
        const Muscle& one = *serial.getMuscles()[i];
        const Muscle& tasks = *parallel.getMuscles()[i];
        EXPECT_TRUE(sameBits(one.getSurfacePoints(), tasks.getSurfacePoints())) << "muscle " << i;
        EXPECT_TRUE(sameBits(one.getSectionFrames(), tasks.getSectionFrames())) << "muscle " << i;
        EXPECT_EQ(one.getControlPoint().position, tasks.getControlPoint().position)
            << "muscle " << i;
    }
}
} // namespace
