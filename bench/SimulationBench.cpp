// Per-frame and one-time costs of the simulation, on the headless engine
// (hardware buffers are plain memory; GlFrameBench measures real uploads).
//
//   bench_simulation --workload=<name> [--clock=wall|thread] [Google Benchmark flags]
//
// Times are wall-clock by default; --clock=thread counts only the CPU time of
// the benchmark's thread, which other processes on a busy machine inflate
// less (they still share the caches).
//
// Prints Google Benchmark's table, then one "figure <workload> <key> <value>"
// line per figure (medians when repetitions ran), which scripts/bench.sh
// gathers into its summary.
#include "bench/BenchEngine.h"
#include "bench/WorkloadScene.h"
#include "mesh/CoincidentVertices.h"
#include "muscle/MuscleManager.h"
#include "skin/SkinDeformation.h"
#include "skin/SkinManager.h"

#include <OgreOptimisedUtil.h>
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
bool threadClock = false;

// Seconds on the chosen clock.
double now()
{
    if (threadClock)
    {
        timespec time;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A 60 Hz frame in simulation seconds (the frame loop scales by 1.2).
constexpr float frameSeconds = static_cast<float>(1.0 / 60.0 * 1.2);

// Resident memory of the process in bytes, from /proc (0 where unknown).
std::size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

enum class FramePart
{
    muscles,
    skins,
    both
};

double wallNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The tasks run on one thread, timed on the clock --clock chose.
void frameCost(benchmark::State& state, WorkloadScene* scene, FramePart part)
{
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    MuscleManager& muscles = MuscleManager::getSingleton();
    SkinManager& skins = SkinManager::getSingleton();
    for (auto _ : state)
    {
        scene->advance(frameSeconds);
        const double start = now();
        if (part == FramePart::both)
        {
            // The viewer's frame.
            skins.updateMusclesAndSkins(frameSeconds);
            state.SetIterationTime(now() - start);
            continue;
        }
        muscles.updateMuscles(frameSeconds);
        const double musclesDone = now();
        skins.updateSkins(frameSeconds);
        const double skinsDone = now();
        state.SetIterationTime(part == FramePart::muscles ? musclesDone - start
                                                          : skinsDone - musclesDone);
    }
    const WorkloadFigures& figures = scene->figures();
    const double vertices = part == FramePart::muscles ? double(figures.muscleVertexCount)
                            : part == FramePart::skins
                                ? double(figures.skinVertexCount)
                                : double(figures.muscleVertexCount + figures.skinVertexCount);
    state.counters["perVertex"] = benchmark::Counter(
        vertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A share of arithmetic that never leaves the registers: fourteen
// independent chains of a multiply and an add, more than the floating-point
// pipes overlap, so that it takes a core's whole throughput. Two threads on
// cores of their own do twice the shares of one in the same time; two that
// share a core do not.
float arithmeticShare()
{
    constexpr int rounds = 125000;
    constexpr int chains = 14;
#if defined(__SSE2__)
    __m128 value[chains];
    for (int k = 0; k < chains; ++k)
        value[k] = _mm_set1_ps(1.0f + 0.001f * float(k));
    const __m128 factor = _mm_set1_ps(0.999999f), step = _mm_set1_ps(1e-7f);
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < chains; ++k)
            value[k] = _mm_add_ps(_mm_mul_ps(value[k], factor), step);
    __m128 sum = value[0];
    for (int k = 1; k < chains; ++k)
        sum = _mm_add_ps(sum, value[k]);
    return _mm_cvtss_f32(sum);
#else
    float value[4 * chains];
    for (int k = 0; k < 4 * chains; ++k)
        value[k] = 1.0f + 0.001f * float(k);
    for (int round = 0; round < rounds; ++round)
        for (float& v : value)
            v = v * 0.999999f + 1e-7f;
    return std::accumulate(std::begin(value), std::end(value), 0.0f);
#endif
}

// Seconds of the wall clock for `threads` threads doing `shares` arithmetic
// shares each, from the moment all of them are running (a sleeping
// processor's wake-up is the scheduler's cost, not the cores').
double arithmeticSeconds(unsigned threads, unsigned shares)
{
    std::atomic<unsigned> arrived{0};
    std::vector<double> starts(threads), ends(threads);
    const auto work = [&](unsigned thread)
    {
        ++arrived;
        while (arrived.load() < threads)
        {
        }
        starts[thread] = wallNow();
        for (unsigned share = 0; share < shares; ++share)
            benchmark::DoNotOptimize(arithmeticShare());
        ends[thread] = wallNow();
    };
    std::vector<std::thread> others;
    for (unsigned thread = 1; thread < threads; ++thread)
        others.emplace_back(work, thread);
    work(0);
    for (std::thread& other : others)
        other.join();
    return *std::max_element(ends.begin(), ends.end()) -
           *std::min_element(starts.begin(), starts.end());
}

// Runs `frame` on one core and on every core, one after the other, and adds
// each one's seconds (which `frame` returns, given the arena to run in or
// null for every core) to its sum. The order swaps with `iteration`, so that
// neither always finds the caches as the other left them. Returns the pair's
// seconds.
template <typename Frame>
double onOneAndAllCores(std::int64_t iteration, tbb::task_arena& oneCore, const Frame& frame,
                        double& oneCoreSeconds, double& allCoresSeconds)
{
    double spent = 0;
    for (int turn = 0; turn < 2; ++turn)
    {
        const bool alone = (turn == 0) == (iteration % 2 == 0);
        const double seconds = frame(alone ? &oneCore : nullptr);
        (alone ? oneCoreSeconds : allCoresSeconds) += seconds;
        spent += seconds;
    }
    return spent;
}

// Runs `work` in `arena`, or on every core where that is null.
template <typename Work> void runIn(tbb::task_arena* arena, const Work& work)
{
    if (arena)
        arena->execute(work);
    else
        work();
}

// Frames on one core and on every core in turn, both on the wall clock: the
// two share whatever load the machine carries at the moment, so the ratio of
// their sums holds where two figures measured seconds apart do not.
//
// Between the frames, and as long in all, the same is done for arithmetic
// alone (not in the benchmark's time): what the cores give together at those
// moments to work that shares neither memory nor data. On a virtual machine
// that moves with where the host places the processors: two that are sibling
// threads of one host core give arithmetic little more than one, whatever the
// program.
void framesOnOneAndAllCores(benchmark::State& state, WorkloadScene* scene)
{
    tbb::task_arena oneCore(1);
    const unsigned cores = unsigned(std::max(1, tbb::info::default_concurrency()));
    constexpr unsigned shares = 4;
    double arithmeticOneCore = 0, arithmeticAllCores = 0;
    std::int64_t arithmeticRounds = 0;
    SkinManager& skins = SkinManager::getSingleton();
    const auto frame = [&](tbb::task_arena* arena)
    {
        scene->advance(frameSeconds);
        const double start = wallNow();
        runIn(arena, [&] { skins.updateMusclesAndSkins(frameSeconds); });
        return wallNow() - start;
    };
    double oneCoreSeconds = 0, allCoresSeconds = 0;
    std::int64_t iteration = 0;
    for (auto _ : state)
    {
        state.SetIterationTime(
            onOneAndAllCores(iteration, oneCore, frame, oneCoreSeconds, allCoresSeconds));
        // Arithmetic whenever it has had less time than the frames.
        if (arithmeticOneCore + arithmeticAllCores <= oneCoreSeconds + allCoresSeconds)
        {
            for (int turn = 0; turn < 2; ++turn)
                if ((turn == 0) == (arithmeticRounds % 2 == 0))
                    arithmeticOneCore += arithmeticSeconds(1, cores * shares);
                else
                    arithmeticAllCores += arithmeticSeconds(cores, shares);
            ++arithmeticRounds;
        }
        ++iteration;
    }
    if (iteration == 0)
        return;
    state.counters["oneCoreMs"] = oneCoreSeconds * 1e3 / double(iteration);
    state.counters["allCoresMs"] = allCoresSeconds * 1e3 / double(iteration);
    state.counters["coresRatio"] = oneCoreSeconds / allCoresSeconds;
    state.counters["arithmeticCoresRatio"] = arithmeticOneCore / arithmeticAllCores;
}

// The whole frame of a program that animates its characters, as the viewer
// does: the simulation, with the animation step that poses the skeletons for
// the next frame run beside it once the poses are read, on one core and on
// every core in turn.
void animatedFramesOnOneAndAllCores(benchmark::State& state, WorkloadScene* scene)
{
    tbb::task_arena oneCore(1);
    SkinManager& skins = SkinManager::getSingleton();
    const auto frame = [&](tbb::task_arena* arena)
    {
        const double start = wallNow();
        runIn(arena,
              [&] {
                  skins.updateMusclesAndSkins(frameSeconds, [&] { scene->animate(frameSeconds); });
              });
        const double seconds = wallNow() - start;
        scene->restAtCycleStart();
        return seconds;
    };
    double oneCoreSeconds = 0, allCoresSeconds = 0;
    std::int64_t iteration = 0;
    for (auto _ : state)
        state.SetIterationTime(
            onOneAndAllCores(iteration++, oneCore, frame, oneCoreSeconds, allCoresSeconds));
    if (iteration == 0)
        return;
    state.counters["oneCoreMs"] = oneCoreSeconds * 1e3 / double(iteration);
    state.counters["allCoresMs"] = allCoresSeconds * 1e3 / double(iteration);
    state.counters["coresRatio"] = oneCoreSeconds / allCoresSeconds;
}

// The engine's own vectorised software skinning over the first skin's
// vertices, positions and normals, each vertex tied to its 4 largest bones
// (weights renormalised): the peer that the skin deformation is measured
// against, per tie.
void peerSkinning(benchmark::State& state, const WorkloadScene* scene)
{
    constexpr std::size_t weightsPerVertex = 4;
    const SkinBindingInput& binding = scene->skinBindings().front();
    const std::size_t vertexCount = binding.bindPositions.size();
    const std::size_t boneCount = binding.description.boneCount;
    std::vector<float> source(6 * vertexCount), target(6 * vertexCount);
    std::vector<float> weights(weightsPerVertex * vertexCount, 0.0f);
    std::vector<unsigned char> indices(weightsPerVertex * vertexCount, 0);
    for (std::size_t v = 0; v < vertexCount; ++v)
    {
        const Ogre::Vector3& p = binding.bindPositions[v];
        const Ogre::Vector3 n = p.normalisedCopy();
        std::copy(p.ptr(), p.ptr() + 3, &source[6 * v]);
        std::copy(n.ptr(), n.ptr() + 3, &source[6 * v + 3]);
        std::vector<std::pair<float, std::size_t>> row;
        for (std::size_t i = 0; i < boneCount; ++i)
            row.emplace_back(binding.description.boneWeights[v * boneCount + i], i);
        std::partial_sort(row.begin(), row.begin() + std::min(weightsPerVertex, row.size()),
                          row.end(), std::greater<>());
        float total = 0;
        for (std::size_t k = 0; k < weightsPerVertex && k < row.size(); ++k)
            total += row[k].first;
        for (std::size_t k = 0; k < weightsPerVertex && k < row.size(); ++k)
        {
            weights[weightsPerVertex * v + k] = total != 0 ? row[k].first / total : 0;
            indices[weightsPerVertex * v + k] = static_cast<unsigned char>(row[k].second);
        }
    }
    std::vector<const Ogre::Affine3*> matrices;
    for (const Ogre::Affine3& transform : binding.boneBindTransforms)
        matrices.push_back(&transform);
    Ogre::OptimisedUtil* util = Ogre::OptimisedUtil::getImplementation();
    const std::size_t vertexBytes = 6 * sizeof(float);
    for (auto _ : state)
    {
        const double start = now();
        util->softwareVertexSkinning(
            source.data(), target.data(), source.data() + 3, target.data() + 3, weights.data(),
            indices.data(), matrices.data(), vertexBytes, vertexBytes, vertexBytes, vertexBytes,
            weightsPerVertex * sizeof(float), weightsPerVertex, weightsPerVertex, vertexCount);
        const double done = now();
        benchmark::DoNotOptimize(target.data());
        state.SetIterationTime(done - start);
    }
    state.counters["perTie"] = benchmark::Counter(double(weightsPerVertex * vertexCount),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void coincidentSearch(benchmark::State& state, std::string meshName,
                      std::uint32_t logicalVertexCount)
{
    const std::vector<Ogre::Vector3> positions = WorkloadScene::meshPositions(meshName);
    for (auto _ : state)
    {
        const double start = now();
        auto lists = CoincidentVertices::find(
            positions.data(), static_cast<std::uint32_t>(positions.size()), logicalVertexCount);
        const double done = now();
        benchmark::DoNotOptimize(lists.data());
        state.SetIterationTime(done - start);
    }
    state.counters["meshVertices"] = double(positions.size());
}

// What a skin's construction does after reading its mesh: the sparse tables
// and every vertex in the frame of each of its bones. All skins of the workload.
void skinBoneBinding(benchmark::State& state, const WorkloadScene* scene)
{
    const std::vector<SkinBindingInput>& bindings = scene->skinBindings();
    std::vector<std::vector<Ogre::Vector3>> positions(bindings.size());
    std::vector<std::unique_ptr<SkinDeformation>> built(bindings.size());
    for (auto _ : state)
    {
        for (std::size_t s = 0; s < bindings.size(); ++s)
            positions[s] = bindings[s].bindPositions;
        const double start = now();
        for (std::size_t s = 0; s < bindings.size(); ++s)
        {
            const SkinBindingInput& binding = bindings[s];
            built[s] = std::make_unique<SkinDeformation>(
                binding.description, std::move(positions[s]), binding.pointCounts,
                binding.muscleFound, [](const std::string&) {});
            built[s]->bindBones(binding.boneBindTransforms.data());
        }
        const double done = now();
        state.SetIterationTime(done - start);
        for (auto& deformation : built)
            deformation.reset();
    }
}

// The skins' first update: every vertex in the frame of each muscle surface
// point it is tied to. All skins of the workload.
void muscleBinding(benchmark::State& state, const WorkloadScene* scene)
{
    const std::vector<SkinBindingInput>& bindings = scene->skinBindings();
    std::vector<std::vector<SkinDeformation::MuscleSurface>> surfaces;
    for (const SkinBindingInput& binding : bindings)
        surfaces.push_back(binding.surfaces());
    std::vector<std::unique_ptr<SkinDeformation>> built(bindings.size());
    for (auto _ : state)
    {
        for (std::size_t s = 0; s < bindings.size(); ++s)
        {
            const SkinBindingInput& binding = bindings[s];
            built[s] = std::make_unique<SkinDeformation>(binding.description, binding.bindPositions,
                                                         binding.pointCounts, binding.muscleFound,
                                                         [](const std::string&) {});
            built[s]->bindBones(binding.boneBindTransforms.data());
        }
        const double start = now();
        for (std::size_t s = 0; s < bindings.size(); ++s)
            built[s]->bindMuscles(surfaces[s].data());
        const double done = now();
        state.SetIterationTime(done - start);
        for (auto& deformation : built)
            deformation.reset();
    }
}

// Keeps, for every benchmark, its median when repetitions ran and its only
// run otherwise, to print the figures after Google Benchmark's own table.
class FigureCollector : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that piped output stays plain text.
    FigureCollector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    struct Result
    {
        double seconds = 0;
        std::map<std::string, double> counters;
        bool median = false;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;
            Result& result = results[run.run_name.function_name];
            if (!aggregate && result.median)
                continue;
            result.seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            result.counters.clear();
            for (const auto& [name, counter] : run.counters)
                result.counters[name] = counter.value;
            result.median = aggregate;
        }
    }

    const Result* find(const std::string& name) const
    {
        const auto found = results.find(name);
        return found == results.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, Result> results;
};

void printFigure(const std::string& workload, const std::string& key, double value)
{
    std::cout << "figure " << workload << " " << key << " " << value << "\n";
}

std::string takeWorkloadFlag(int& argc, char** argv, bool& listOnly)
{
    std::string workload = "reference";
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (std::strncmp(argument, "--workload=", 11) == 0)
            workload = argument + 11;
        else if (std::strcmp(argument, "--clock=thread") == 0)
            threadClock = true;
        else if (std::strcmp(argument, "--clock=wall") == 0)
            threadClock = false;
        else if (std::strcmp(argument, "--list_workloads") == 0)
            listOnly = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return workload;
}
} // namespace

int main(int argc, char** argv)
{
    bool listOnly = false;
    const std::string workloadName = takeWorkloadFlag(argc, argv, listOnly);
    if (listOnly)
    {
        for (const std::string& name : WorkloadFiles::names())
            std::cout << name << "\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    try
    {
        const WorkloadFiles files = WorkloadFiles::named(workloadName);
        std::unique_ptr<BenchEngine> engine = BenchEngine::headless("bench_simulation.log");
        engine->addMediaFolders(files.mediaFolders);
        const std::size_t residentBefore = residentBytes();
        WorkloadScene scene(*engine, files);
        const std::size_t residentAfter = residentBytes();
        const WorkloadFigures& figures = scene.figures();

        std::cout << "workload " << files.name << ": " << figures.muscleCount << " muscles of "
                  << figures.muscleVertexCount << " surface points ("
                  << figures.muscleMeshVertexCount << " mesh vertices), " << figures.skinCount
                  << " skins of " << figures.skinVertexCount << " vertices ("
                  << figures.skinMeshVertexCount << " mesh vertices), "
                  << double(figures.boneTieCount) / figures.skinVertexCount << " bones and "
                  << double(figures.influenceCount) / figures.skinVertexCount
                  << " muscle influences per skin vertex\n";

        const std::string prefix = files.name + "/";
        auto frame = [&](const std::string& name, FramePart part)
        {
            benchmark::RegisterBenchmark((prefix + name).c_str(), frameCost, &scene, part)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        };
        frame("frame/updateMuscles", FramePart::muscles);
        frame("frame/updateSkins", FramePart::skins);
        frame("frame/simulation", FramePart::both);
        // The same frames on one core and on every core, in turn: their ratio
        // is what the cores give.
        benchmark::RegisterBenchmark((prefix + "frame/simulation/wall/cores:1,all").c_str(),
                                     framesOnOneAndAllCores, &scene)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        // The frame with the animation step beside it, likewise.
        benchmark::RegisterBenchmark((prefix + "frame/animated/wall/cores:1,all").c_str(),
                                     animatedFramesOnOneAndAllCores, &scene)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);

        benchmark::RegisterBenchmark((prefix + "peer/ogreSoftwareSkinning").c_str(), peerSkinning,
                                     &scene)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);

        const SkinBindingInput& firstSkin = scene.skinBindings().front();
        const auto& firstMuscle = *MuscleManager::getSingleton().getMuscles().front();
        benchmark::RegisterBenchmark((prefix + "once/coincidentSearch/skinMesh").c_str(),
                                     coincidentSearch, firstSkin.description.name + ".mesh",
                                     firstSkin.description.vertexCount)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (prefix + "once/coincidentSearch/muscleMesh").c_str(), coincidentSearch,
            firstMuscle.getName() + ".mesh",
            static_cast<std::uint32_t>(firstMuscle.getSurfacePoints().size()))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "once/skinBoneBinding").c_str(), skinBoneBinding,
                                     &scene)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "once/muscleBinding").c_str(), muscleBinding, &scene)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

        FigureCollector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);

        const std::string& w = files.name;
        printFigure(w, "muscles", figures.muscleCount);
        printFigure(w, "muscleVertices", figures.muscleVertexCount);
        printFigure(w, "skins", figures.skinCount);
        printFigure(w, "skinVertices", figures.skinVertexCount);
        printFigure(w, "bonesPerSkinVertex",
                    double(figures.boneTieCount) / figures.skinVertexCount);
        printFigure(w, "influencesPerSkinVertex",
                    double(figures.influenceCount) / figures.skinVertexCount);
        const std::pair<const char*, const char*> timed[] = {
            {"frame/updateMuscles", "updateMusclesMs"},
            {"frame/updateSkins", "updateSkinsMs"},
            {"frame/simulation", "simulationMs"},
            {"once/coincidentSearch/skinMesh", "coincidentSearchSkinMeshMs"},
            {"once/coincidentSearch/muscleMesh", "coincidentSearchMuscleMeshMs"},
            {"once/skinBoneBinding", "skinBoneBindingMs"},
            {"once/muscleBinding", "muscleBindingMs"}};
        for (const auto& [benchmarkName, key] : timed)
            if (const FigureCollector::Result* result = collector.find(prefix + benchmarkName))
            {
                printFigure(w, key, result->seconds * 1e3);
                const auto perVertex = result->counters.find("perVertex");
                if (perVertex != result->counters.end())
                    printFigure(w, std::string(key, std::strlen(key) - 2) + "PerVertexNs",
                                perVertex->second * 1e9);
            }
        if (const FigureCollector::Result* cores =
                collector.find(prefix + "frame/simulation/wall/cores:1,all"))
        {
            printFigure(w, "wallOneCoreMs", cores->counters.at("oneCoreMs"));
            printFigure(w, "wallAllCoresMs", cores->counters.at("allCoresMs"));
            printFigure(w, "coresRatio", cores->counters.at("coresRatio"));
            printFigure(w, "arithmeticCoresRatio", cores->counters.at("arithmeticCoresRatio"));
        }
        if (const FigureCollector::Result* animated =
                collector.find(prefix + "frame/animated/wall/cores:1,all"))
        {
            printFigure(w, "animatedOneCoreMs", animated->counters.at("oneCoreMs"));
            printFigure(w, "animatedAllCoresMs", animated->counters.at("allCoresMs"));
            printFigure(w, "animatedCoresRatio", animated->counters.at("coresRatio"));
        }
        if (const FigureCollector::Result* peer =
                collector.find(prefix + "peer/ogreSoftwareSkinning"))
            printFigure(w, "peerPerTieNs", peer->counters.at("perTie") * 1e9);
        if (const FigureCollector::Result* skins = collector.find(prefix + "frame/updateSkins"))
            printFigure(w, "skinsPerTieNs",
                        skins->seconds * 1e9 /
                            double(figures.boneTieCount + figures.influenceCount));
        if (const FigureCollector::Result* muscles = collector.find(prefix + "frame/updateMuscles"))
            printFigure(w, "musclesPerPointNs",
                        muscles->seconds * 1e9 / double(figures.muscleVertexCount));
        printFigure(w, "firstSkinUpdateOnceMs", figures.firstSkinUpdateMilliseconds);
        const double simulationBytes = double(figures.muscleBytes + figures.skinBytes);
        printFigure(w, "simulationMB", simulationBytes / (1024.0 * 1024.0));
        printFigure(w, "bytesPerSkinVertex", double(figures.skinBytes) / figures.skinVertexCount);
        printFigure(w, "bytesPerMuscleVertex",
                    double(figures.muscleBytes) / figures.muscleVertexCount);
        printFigure(w, "processGrowthMB",
                    (double(residentAfter) - double(residentBefore)) / (1024.0 * 1024.0));
    }
    catch (const Ogre::Exception& error)
    {
        std::cerr << "bench_simulation: " << error.getDescription() << "\n";
        return 1;
    }
    catch (const std::exception& error)
    {
        std::cerr << "bench_simulation: " << error.what() << "\n";
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
