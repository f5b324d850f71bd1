// Arbitrary bytes as a skin data file: read them, build every record the
// reader hands over on the demo character and its muscles, and deform the
// skins through a few animated frames, as the scene assembly and the frame
// loop do.
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleManager.h"
#include "skin/Skin.h"
#include "skin/SkinDataFile.h"
#include "tests/fuzz/FuzzScene.h"

#include <OgreException.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Skins find their muscles in the program's registry: the demo muscles,
// built once and updated once so that they have a surface.
void buildDemoMuscles(FuzzScene& scene)
{
    MuscleManager& muscles = MuscleManager::getSingleton();
    muscles.initialise(scene.sceneManager());
    MuscleDataFile::load(scene.character(), muscles,
                         scene.runFolder() + "/" + MuscleDataFile::defaultFileName);
    if (muscles.getMuscles().empty())
    {
        std::fprintf(stderr, "fuzz: no demo muscles in %s\n", scene.runFolder().c_str());
        std::exit(2);
    }
    muscles.updateMuscles(1.2f / 60);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzScene& scene = []() -> FuzzScene&
    {
        FuzzScene& s = FuzzScene::get();
        buildDemoMuscles(s);
        return s;
    }();
    const FuzzScene::Snapshot before = scene.snapshot();
    {
        std::vector<std::unique_ptr<Skin>> skins;
        std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
        try
        {
            SkinDataFile::parse(
                input, "fuzz", scene.character(),
                [&](SkinDescription&& description)
                {
                    if (auto skin = Skin::create(std::move(description), scene.sceneManager()))
                        skins.push_back(std::move(skin));
                },
                [](Ogre::LogMessageLevel, const std::string&) {});
        }
        catch (const Ogre::Exception&)
        {
            // A missing mesh, an unknown bone or a name in use: the program
            // stops its start-up here with the engine's message; the skins
            // built so far are still exercised.
        }
        // The first update binds the muscles, the next ones deform.
        for (int frame = 0; frame < 3; ++frame)
        {
            for (const auto& skin : skins)
                skin->update(1.2f / 60);
            scene.animate(1.2f / 60);
        }
    }
    scene.restore(before);
    return 0;
}
