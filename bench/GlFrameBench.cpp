// Frames of a workload on the OpenGL render system, in a window: what the
// simulation costs with real vertex uploads (the headless benchmarks write
// into plain memory), next to what rendering the same scene costs.
//
//   bench_gl [--workload=<name>] [--frames=<count>]
//
// Needs a display (scripts/bench.sh runs it under Xvfb, where Mesa renders
// on the CPU). Three kinds of frame, <count> of each (default 300), taken in
// alternating blocks of 50 so that a drift of the machine's speed affects all
// three alike:
//   render only      Root::renderOneFrame, the simulation standing still;
//   update + render  animation, SkinManager::updateMusclesAndSkins (with
//                    the buffer uploads), then Root::renderOneFrame;
//   update only      the same without rendering, the simulation's tasks on
//                    one thread and timed on that thread's CPU clock: the
//                    headless benchmark's one-core frame, with real uploads.
// Prints the mean milliseconds per frame of each, and of the simulation
// calls inside "update + render" and "update only", as
// "figure <workload> <key> <value>" lines.
//
//   bench_gl --update-only [--frames=<count>]
// runs update-only frames alone, for a profiler.
#include "bench/BenchEngine.h"
#include "bench/WorkloadScene.h"
#include "skin/SkinManager.h"

#include <Bites/OgreWindowEventUtilities.h>
#include <Ogre.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifndef BENCH_RUN_DIR
#define BENCH_RUN_DIR "build/run"
#endif

namespace
{
using Clock = std::chrono::steady_clock;

// A 60 Hz frame in simulation seconds (the frame loop scales by 1.2).
constexpr float frameSeconds = static_cast<float>(1.0 / 60.0 * 1.2);

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Milliseconds of CPU time this thread has used.
double threadMilliseconds()
{
    timespec time;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) * 1e-6;
}

// The viewer's view of the character, lit like its scene.
void frameTheCharacter(BenchEngine& engine)
{
    Ogre::SceneManager* sceneManager = engine.sceneManager();
    sceneManager->setAmbientLight(Ogre::ColourValue(0.6f, 0.6f, 0.6f));
    Ogre::Light* light = sceneManager->createLight("benchLight");
    sceneManager->getRootSceneNode()
        ->createChildSceneNode(Ogre::Vector3(115.724f, 156.431f, 333.138f))
        ->attachObject(light);

    Ogre::Camera* camera = sceneManager->createCamera("benchCamera");
    camera->setNearClipDistance(0.1f);
    Ogre::SceneNode* cameraNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    // The viewer's camera rig puts the camera at twice its own offset.
    cameraNode->setPosition(170, 140, 340);
    cameraNode->setOrientation(Ogre::Quaternion(0.926f, -0.054f, 0.37f, 0.061f));
    cameraNode->attachObject(camera);
    Ogre::Viewport* viewport = engine.window()->addViewport(camera);
    viewport->setBackgroundColour(Ogre::ColourValue(0.2f, 0.2f, 0.25f));
    camera->setAspectRatio(float(viewport->getActualWidth()) / float(viewport->getActualHeight()));
}

struct PhaseTimes
{
    double frameMs = 0;      // mean wall time of a whole frame
    double simulationMs = 0; // mean of the muscle and skin updates within it
};

enum class Phase
{
    renderOnly,
    updateAndRender,
    updateOnly
};

PhaseTimes run(BenchEngine& engine, WorkloadScene& scene, Phase phase, int frames)
{
    SkinManager& skins = SkinManager::getSingleton();
    const bool oneThread = phase == Phase::updateOnly;
    std::optional<tbb::global_control> limit;
    if (oneThread)
        limit.emplace(tbb::global_control::max_allowed_parallelism, 1);
    double frameTotal = 0;
    double simulationTotal = 0;
    for (int frame = 0; frame < frames; ++frame)
    {
        const Clock::time_point start = Clock::now();
        OgreBites::WindowEventUtilities::messagePump();
        if (phase != Phase::renderOnly)
        {
            scene.advance(frameSeconds);
            const Clock::time_point simulationStart = Clock::now();
            const double simulationCpuStart = threadMilliseconds();
            skins.updateMusclesAndSkins(frameSeconds);
            simulationTotal += oneThread ? threadMilliseconds() - simulationCpuStart
                                         : milliseconds(Clock::now() - simulationStart);
        }
        if (phase != Phase::updateOnly)
            engine.root().renderOneFrame();
        frameTotal += milliseconds(Clock::now() - start);
    }
    return {frameTotal / frames, simulationTotal / frames};
}

void printFigure(const std::string& workload, const std::string& key, double value)
{
    std::cout << "figure " << workload << " " << key << " " << value << "\n";
}
} // namespace

int main(int argc, char** argv)
{
    std::string workloadName = "reference";
    int frames = 300;
    bool updateOnlyAlone = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--workload=", 11) == 0)
            workloadName = argv[i] + 11;
        else if (std::strcmp(argv[i], "--update-only") == 0)
            updateOnlyAlone = true;
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = std::max(1, std::atoi(argv[i] + 9));
        else
        {
            std::cerr << "usage: bench_gl [--workload=<name>] [--frames=<count>] [--update-only]\n";
            return 2;
        }
    }

    try
    {
        const WorkloadFiles files = WorkloadFiles::named(workloadName);
        std::unique_ptr<BenchEngine> engine = BenchEngine::openGl(
            std::string(BENCH_RUN_DIR) + "/plugins.cfg", "bench_gl.log", 800, 600);
        engine->addMediaFolders(files.mediaFolders);
        WorkloadScene scene(*engine, files);
        frameTheCharacter(*engine);

        run(*engine, scene, Phase::updateAndRender, 30); // warm-up: first uploads, caches
        if (updateOnlyAlone)
        {
            const PhaseTimes times = run(*engine, scene, Phase::updateOnly, frames);
            std::cout << "bench_gl: " << files.name << ", " << frames
                      << " update-only frames: " << times.frameMs << " ms per frame, simulation "
                      << times.simulationMs << " ms\n";
            return 0;
        }
        PhaseTimes renderOnly, updateAndRender, updateOnly;
        const int block = 50;
        for (int done = 0; done < frames; done += block)
        {
            const int count = std::min(block, frames - done);
            const auto add = [count](PhaseTimes& total, const PhaseTimes& part)
            {
                total.frameMs += part.frameMs * count;
                total.simulationMs += part.simulationMs * count;
            };
            add(renderOnly, run(*engine, scene, Phase::renderOnly, count));
            add(updateAndRender, run(*engine, scene, Phase::updateAndRender, count));
            add(updateOnly, run(*engine, scene, Phase::updateOnly, count));
        }
        for (PhaseTimes* times : {&renderOnly, &updateAndRender, &updateOnly})
        {
            times->frameMs /= frames;
            times->simulationMs /= frames;
        }

        const std::string& w = files.name;
        std::cout << "bench_gl: " << w << ", " << frames << " frames per phase at 800x600 on "
                  << engine->root().getRenderSystem()->getName() << "\n";
        printFigure(w, "glRenderOnlyMs", renderOnly.frameMs);
        printFigure(w, "glUpdateAndRenderMs", updateAndRender.frameMs);
        printFigure(w, "glSimulationInFrameMs", updateAndRender.simulationMs);
        printFigure(w, "glUpdateOnlyMs", updateOnly.frameMs);
        printFigure(w, "glSimulationUpdateOnlyMs", updateOnly.simulationMs);
    }
    catch (const Ogre::Exception& error)
    {
        std::cerr << "bench_gl: " << error.getDescription() << "\n";
        return 1;
    }
    catch (const std::exception& error)
    {
        std::cerr << "bench_gl: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
