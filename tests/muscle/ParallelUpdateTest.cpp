// The registry updates its muscles as parallel tasks; the results must be the
// bits that one thread gives.
#include "mesh/MeshVertexAccess.h"
#include "muscle/MuscleManager.h"
#include "tests/muscle/MuscleTestScene.h"
#include "tests/support/HeadlessOgre.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstring>
#include <optional>
#include <string>

namespace
{
// What the muscle's mesh draws: its positions and normals, as uploaded (a
// range of a buffer the registry's muscles share, on the render system's).
std::vector<unsigned char> uploadedBytes(const Muscle& muscle)
{
    const Ogre::VertexData* data = muscle.getMeshEntity()->getMesh()->sharedVertexData;
    const Ogre::HardwareVertexBufferSharedPtr& buffer = data->vertexBufferBinding->getBuffer(
        data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION)->getSource());
    std::vector<unsigned char> bytes(data->vertexCount * buffer->getVertexSize());
    buffer->readData(data->vertexStart * buffer->getVertexSize(), bytes.size(), bytes.data());
    return bytes;
}

// Two registries with the same muscles on three moving characters (created
// in turn, so that each character's muscles are spread over the list): one
// updated on a single thread, the other on every core. Buffers in system
// memory are written by the tasks themselves, a render system's by the
// engine's thread.
TEST(ParallelMuscleUpdate, TasksOnEveryCoreGiveTheBitsOfOneThread)
{
    constexpr int characterCount = 3;
    Ogre::Entity* characters[characterCount];
    for (int c = 0; c < characterCount; ++c)
        characters[c] = musclescene::createCharacter("parallel_character" + std::to_string(c));
    for (const bool renderSystemBuffers : {false, true})
    {
        std::optional<headless::RenderSystemBuffers> renderSystem;
        if (renderSystemBuffers)
            renderSystem.emplace();
        const std::string kind = renderSystemBuffers ? "render system " : "system memory ";
        MuscleManager serial;
        MuscleManager parallel;
        serial.initialise(headless::sceneManager());
        parallel.initialise(headless::sceneManager());
        constexpr int muscleCount = 24;
        for (int i = 0; i < muscleCount; ++i)
        {
            const std::uint32_t sections = 3 + i % 5;
            const std::uint32_t points = 6 + i % 4;
            const std::string suffix =
                std::to_string(renderSystemBuffers) + "_" + std::to_string(i);
            Ogre::Entity* character = characters[i % characterCount];
            serial.createMuscle(musclescene::describeMuscle("parallel_serial" + suffix, character,
                                                            sections, points));
            parallel.createMuscle(musclescene::describeMuscle("parallel_tasks" + suffix, character,
                                                              sections, points));
        }

        for (int frame = 0; frame < 60; ++frame)
        {
            musclescene::swingBones(characters, characterCount, frame);
            {
                const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism,
                                                    1);
                serial.updateMuscles(0.02f);
            }
            parallel.updateMuscles(0.02f);
        }

        for (int i = 0; i < muscleCount; ++i)
        {
            const Muscle& one = *serial.getMuscles()[i];
            const Muscle& tasks = *parallel.getMuscles()[i];
            EXPECT_TRUE(musclescene::sameBits(one.getSurfacePoints(), tasks.getSurfacePoints()))
                << kind << "muscle " << i;
            EXPECT_TRUE(musclescene::sameBits(one.getSectionFrames(), tasks.getSectionFrames()))
                << kind << "muscle " << i;
            EXPECT_EQ(one.getControlPoint().position, tasks.getControlPoint().position)
                << kind << "muscle " << i;
            EXPECT_EQ(tasks.getVertexAccess().uploadsOnAnyThread(), !renderSystemBuffers)
                << kind << "muscle " << i;
            EXPECT_EQ(tasks.getVertexAccess().sharesUploads(), renderSystemBuffers)
                << kind << "muscle " << i;
            EXPECT_EQ(uploadedBytes(one), uploadedBytes(tasks)) << kind << "muscle " << i;
            EXPECT_EQ(one.getMeshEntity()->getMesh()->getBounds(),
                      tasks.getMeshEntity()->getMesh()->getBounds())
                << kind << "muscle " << i;
        }
        // The buffers hold the last update, not the positions the meshes were
        // loaded with.
        const Muscle& last = *parallel.getMuscles().back();
        float first[3];
        std::memcpy(first, uploadedBytes(last).data(), sizeof first);
        EXPECT_EQ(Ogre::Vector3(first[0], first[1], first[2]), last.getSurfacePoints()[0]) << kind;
    }
}
} // namespace
