// Muscle updates run every frame for every muscle and must not allocate.
// malloc is wrapped for the whole test binary to count calls; the engine
// allocates through malloc too, so its internals are counted as well.
#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"
#include "tests/muscle/MuscleTestScene.h"
#include "tests/skin/SkinTestRig.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <cstddef>

namespace
{
std::atomic<long> allocationCount{0};
}

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATIONS_BY_SANITIZER_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOCATIONS_BY_SANITIZER_HOOK 1
#endif
#endif

#ifdef ALLOCATIONS_BY_SANITIZER_HOOK
// AddressSanitizer owns malloc and its relatives; it reports every
// allocation to this hook instead (a weak symbol of its runtime).
extern "C" void __sanitizer_malloc_hook(const volatile void*, std::size_t)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
}
#else
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

extern "C" void* malloc(std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
#endif

namespace
{
// On one thread. A worker thread allocates once, the first time it runs a
// task (the scheduler's bookkeeping, the thread's normal scratch); the
// counter counts every thread, so it would count that in whichever frame a
// worker first joins.
class MuscleUpdateAllocation : public ::testing::Test
{
protected:
    // A long muscle "<prefix>_a" and a short one "<prefix>_b" of
    // `shortSections` sections on a character of their own.
    void addMuscles(const std::string& prefix, std::uint32_t shortSections)
    {
        character = musclescene::createCharacter(prefix + "_character");
        registry.initialise(headless::sceneManager());
        registry.createMuscle(musclescene::describeMuscle(prefix + "_a", character, 10, 8));
        registry.createMuscle(
            musclescene::describeMuscle(prefix + "_b", character, shortSections, 3));
    }

    const tbb::global_control oneThread{tbb::global_control::max_allowed_parallelism, 1};
    MuscleManager registry;
    Ogre::Entity* character = nullptr;
};

TEST_F(MuscleUpdateAllocation, UpdatesAfterTheFirstAllocateNothing)
{
    addMuscles("allocation", 1);
    // The first update builds each centre line.
    registry.updateMuscles(0.016f);

    // Building the muscles allocated: the counting works.
    ASSERT_GT(allocationCount.load(), 0);
    const long before = allocationCount.load();
    for (int frame = 0; frame < 20; ++frame)
    {
        registry.updateMuscles(0.016f);
        if (frame == 10)
            registry.resetMuscles();
    }
    EXPECT_EQ(allocationCount.load() - before, 0);
}

// The viewer's frame, muscles and a skin that reads them: after the first
// two (the skin binds, the frame plans its tasks, the skin first deforms),
// nothing either.
TEST_F(MuscleUpdateAllocation, FramesWithSkinsAfterTheFirstAllocateNothing)
{
    addMuscles("allocation_skin", 2);
    SkinManager skins;
    skins.initialise(headless::sceneManager(), &registry);
    skins.createSkin(skinrig::describeSkinOnMuscles("allocation_skin", character,
                                                    {"allocation_skin_a", "allocation_skin_b"}),
                     [](const std::string& why) { ADD_FAILURE() << why; });
    ASSERT_EQ(skins.getSkinCount(), 1u);
    skins.updateMusclesAndSkins(0.016f);
    skins.updateMusclesAndSkins(0.016f);

    // Moving the bones allocates in the engine; only the frames are counted.
    long allocations = 0;
    for (int frame = 0; frame < 20; ++frame)
    {
        musclescene::swingBones(&character, 1, frame);
        const long before = allocationCount.load();
        skins.updateMusclesAndSkins(0.016f);
        allocations += allocationCount.load() - before;
    }
    EXPECT_EQ(allocations, 0);
}
} // namespace
