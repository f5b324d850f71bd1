// Arbitrary bytes as a muscle data file: read them, build every record the
// reader hands over on the demo character, and let the muscles live through a
// few animated frames, as the scene assembly and the frame loop do.
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleManager.h"
#include "tests/fuzz/FuzzScene.h"

#include <OgreException.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzScene& scene = FuzzScene::get();
    const FuzzScene::Snapshot before = scene.snapshot();
    {
        MuscleManager registry;
        registry.initialise(scene.sceneManager());
        std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
        try
        {
            MuscleDataFile::parse(
                input, "fuzz", scene.character(),
                [&](MuscleDescription&& description)
                { registry.createMuscle(std::move(description)); },
                [](Ogre::LogMessageLevel, const std::string&) {});
        }
        catch (const Ogre::Exception&)
        {
            // An unknown bone, a missing mesh or a name in use: the program
            // stops its start-up here with the engine's message; the muscles
            // built so far are still exercised.
        }
        for (int frame = 0; frame < 3; ++frame)
        {
            registry.updateMuscles(1.2f / 60);
            scene.animate(1.2f / 60);
        }
        registry.toggleLocators();
        registry.resetMuscles();
        registry.updateMuscles(1.2f / 60);
    }
    scene.restore(before);
    return 0;
}
