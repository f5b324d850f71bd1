/*
 * Builds one named workload in the process-wide muscle and skin registries and plays its fight
 * animation for benchmarks. A name is first resolved to data files, which are checked before
 * anything is loaded. Construction then runs in a fixed order: characters, muscles, skins, and one
 * first update that binds the skins and fills the figures. Along the way it copies what each skin
 * needs to be bound again outside the scene. Afterwards each frame advances the animation and,
 * near the start of the first character's cycle, resets the muscles.
 */
#include "bench/WorkloadScene.h"

#include "mesh/MeshVertexAccess.h"
#include "muscle/Muscle.h"
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleManager.h"
#include "skin/MotionPool.h"
#include "skin/Skin.h"
#include "skin/SkinDataFile.h"
#include "skin/SkinManager.h"

#include <Ogre.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#ifndef BENCH_RUN_DIR
// The build may define either folder; the defaults are relative, so they depend on the directory
// the program is started from.
#define BENCH_RUN_DIR "build/run"
#endif
#ifndef BENCH_REFERENCE_DIR
#define BENCH_REFERENCE_DIR "build/bench/reference"
#endif

namespace
{
struct ReferenceScale
{
    const char* name;
    int scale;
};
// Both lookup by name and the list of names read this table. Its last two rows share scale 16, and
// so the same data files; they differ only in how many characters carry them.
const ReferenceScale referenceScales[] = {
    {"reference", 1}, {"reference-4x", 4}, {"reference-16x", 16}, {"crowd", 16}};
// Equal to the scale of the "crowd" row, so copies 0 to 15 each land on a character of their own.
constexpr int crowdSize = 16;

// Checks by opening the file for reading, so an unreadable file is reported as missing too.
void requireFile(const std::string& path)
{
    if (!std::ifstream(path))
        throw std::runtime_error(path + " is missing; build the targets skin_data and "
                                        "reference_workloads first");
}

// Swaps the arguments into the order Ogre's log takes; both data file parsers get it as their
// message callback.
void logToEngine(Ogre::LogMessageLevel level, const std::string& message)
{
    Ogre::LogManager::getSingleton().logMessage(message, level);
}

std::ifstream openDataFile(const std::string& path)
{
    std::ifstream input(path);
    if (!input)
        throw std::runtime_error("cannot open " + path);
    return input;
}
} // namespace

// For example, "crowd" has scale 16, so its data files come from the x16 folder and characterCount
// becomes 16. "reference-16x" reads the same folder but keeps the default single character. Both
// data files must exist, or this throws std::runtime_error.
WorkloadFiles WorkloadFiles::named(const std::string& name)
{
    const std::string runFolder = BENCH_RUN_DIR;
    const std::string demoMedia = runFolder + "/media/generated";
    WorkloadFiles files;
    files.name = name;
    if (name == "demo")
    {
        files.mediaFolders = {demoMedia};
        files.muscleDataFile = runFolder + "/" + MuscleDataFile::defaultFileName;
        files.skinDataFile = runFolder + "/" + SkinDataFile::defaultFileName;
    }
    else
    {
        // No row has scale 0, so 0 after the loop means the name was not found.
        int scale = 0;
        for (const ReferenceScale& reference : referenceScales)
            if (name == reference.name)
                scale = reference.scale;
        if (scale == 0)
            throw std::invalid_argument("unknown workload '" + name + "'");
        const std::string folder = std::string(BENCH_REFERENCE_DIR) + "/x" + std::to_string(scale);
        files.mediaFolders = {demoMedia, folder};
        files.muscleDataFile = folder + "/" + MuscleDataFile::defaultFileName;
        files.skinDataFile = folder + "/" + SkinDataFile::defaultFileName;
        if (name == "crowd")
            files.characterCount = crowdSize;
    }
    requireFile(files.muscleDataFile);
    requireFile(files.skinDataFile);
    return files;
}

std::vector<std::string> WorkloadFiles::names()
{
    std::vector<std::string> all = {"demo"};
    for (const ReferenceScale& reference : referenceScales)
        all.push_back(reference.name);
    return all;
}

// The views are built from pointers into this binding's own vectors, so keep the binding alive and
// unchanged while they are in use. A muscle that was not found still gets an entry, with empty
// arrays and 0 points per section.
std::vector<SkinDeformation::MuscleSurface> SkinBindingInput::surfaces() const
{
    std::vector<SkinDeformation::MuscleSurface> views;
    for (std::size_t m = 0; m < surfacePoints.size(); ++m)
        views.push_back({sectionFrames[m].data(), surfacePoints[m].data(), pointsPerSection[m]});
    return views;
}

WorkloadScene::WorkloadScene(BenchEngine& engine, const WorkloadFiles& files)
    : engine(engine), workloadFiles(files)
{
    Ogre::SceneManager* sceneManager = engine.sceneManager();
    for (int i = 0; i < files.characterCount; ++i)
    {
        // The first keeps the viewer's names; the others stand in a row beside it.
        const std::string suffix = i == 0 ? "" : std::to_string(i);
        // Entity and node names must be unique within a scene manager, hence the suffix: none for
        // the first character, then 1, 2 and so on.
        Ogre::Entity* character =
            sceneManager->createEntity("skeletonProxyEntity" + suffix, "skeletonProxy.mesh");
        sceneManager->getRootSceneNode()
            ->createChildSceneNode("skeletonProxyNode" + suffix, Ogre::Vector3(3.0f * i, 0, 0),
                                   Ogre::Quaternion::IDENTITY)
            ->attachObject(character);
        // Character i starts i / characterCount of the way through the cycle: of 16 characters,
        // number 4 starts at a quarter, and the first at time 0.
        Ogre::AnimationState* fight = character->getAnimationState("staffFight");
        fight->setLoop(true);
        fight->setEnabled(true);
        // Phases spread over the cycle, so the characters strike at different times.
        fight->setTimePosition(fight->getLength() * float(i) / float(files.characterCount));
        characters.push_back(character);
        fights.push_back(fight);
    }

    MuscleManager::getSingleton().initialise(sceneManager);
    SkinManager::getSingleton().initialise(sceneManager);
    // Muscles come before skins, because loading a skin looks up its muscles by name.
    loadMuscles();
    loadSkins();
    // As at the end of the viewer's scene assembly: locators hidden.
    MuscleManager::getSingleton().toggleOrientationLocators();
    MuscleManager::getSingleton().toggleLocators();
    bindAndMeasure();
}

void WorkloadScene::loadMuscles()
{
    std::ifstream input = openDataFile(workloadFiles.muscleDataFile);
    const int count = MuscleDataFile::parse(
        input, workloadFiles.muscleDataFile, characters.front(),
        [this](MuscleDescription&& muscle)
        {
            // Replaces whatever character the record carried, and must happen before the record is
            // moved away.
            muscle.character = characterFor(muscle.name);
            MuscleManager::getSingleton().createMuscle(std::move(muscle));
        },
        logToEngine);
    if (count <= 0)
        throw std::runtime_error(workloadFiles.muscleDataFile + " holds no muscle");
}

void WorkloadScene::loadSkins()
{
    // The skeleton has not been animated yet: the bones stand in the pose the
    // skins bind to, as during the viewer's scene assembly.
    std::ifstream input = openDataFile(workloadFiles.skinDataFile);
    SkinDataFile::parse(
        input, workloadFiles.skinDataFile, characters.front(),
        [&](SkinDescription&& description)
        {
            description.character = characterFor(description.name);
            Ogre::SkeletonInstance* skeleton = description.character->getSkeleton();
            SkinBindingInput binding;
            // A copy, taken after the character is set and before createSkin takes the original by
            // move; the code below reads only this copy.
            binding.description = description;
            SkinManager& skins = SkinManager::getSingleton();
            // A rejected skin shows only as an unchanged count. When one is added, the old count
            // is its index: with 2 skins present, the new one is number 2.
            const std::size_t before = skins.getSkinCount();
            skins.createSkin(std::move(description));
            if (skins.getSkinCount() == before)
                throw std::runtime_error("skin '" + binding.description.name +
                                         "' was rejected; see the engine log");
            binding.bindPositions = skins.getSkin(before)->getDeformation().getBindPositions();
            for (const std::string& boneName : binding.description.boneNames)
                binding.boneBindTransforms.push_back(
                    skeleton->getBone(boneName)->_getFullTransform());
            // One entry per muscle name, found or not, so that index m means the same muscle in
            // each of the binding's per-muscle vectors.
            for (const std::string& muscleName : binding.description.muscleNames)
            {
                const Muscle* muscle = MuscleManager::getSingleton().findMuscle(muscleName);
                binding.muscleFound.push_back(muscle != nullptr);
                binding.pointCounts.push_back(
                    muscle ? static_cast<std::uint32_t>(muscle->getSurfacePoints().size()) : 0);
            }
            bindingInputs.push_back(std::move(binding));
        },
        logToEngine);
    if (bindingInputs.empty())
        throw std::runtime_error(workloadFiles.skinDataFile + " holds no skin");
}

void WorkloadScene::bindAndMeasure()
{
    // The viewer's first frame: the skeleton still in its binding pose, the
    // muscles' first update, then the skins' first update, which binds them
    // to the muscles.
    MuscleManager::getSingleton().updateMuscles(0.0f);
    // The clock starts after the muscles' update, so the figure covers the skins' first update
    // alone.
    const auto start = std::chrono::steady_clock::now();
    SkinManager::getSingleton().updateSkins(0.0f);
    const std::chrono::duration<double, std::milli> firstSkinUpdate =
        std::chrono::steady_clock::now() - start;
    workloadFigures.firstSkinUpdateMilliseconds = firstSkinUpdate.count();

    // Only now do the muscles have the surfaces the skins were bound to. They are copied, so later
    // updates of the muscles leave the binding input as it is.
    for (SkinBindingInput& binding : bindingInputs)
        for (const std::string& muscleName : binding.description.muscleNames)
        {
            const Muscle* muscle = MuscleManager::getSingleton().findMuscle(muscleName);
            binding.sectionFrames.push_back(muscle ? muscle->getSectionFrames()
                                                   : std::vector<Ogre::Matrix3>());
            // The empty vector goes in first, so a missing muscle keeps its place.
            binding.surfacePoints.emplace_back();
            if (muscle)
                binding.surfacePoints.back().assign(muscle->getSurfacePoints().begin(),
                                                    muscle->getSurfacePoints().end());
            binding.pointsPerSection.push_back(muscle ? muscle->getPointsPerSection() : 0);
        }

    for (const auto& muscle : MuscleManager::getSingleton().getMuscles())
    {
        ++workloadFigures.muscleCount;
        workloadFigures.muscleVertexCount += muscle->getSurfacePoints().size();
        workloadFigures.muscleMeshVertexCount += muscle->getVertexAccess().getMeshVertexCount();
        workloadFigures.muscleBytes += muscle->memoryBytes();
    }
    const SkinManager& skins = SkinManager::getSingleton();
    for (std::size_t i = 0; i < skins.getSkinCount(); ++i)
    {
        const Skin& skin = *skins.getSkin(i);
        ++workloadFigures.skinCount;
        workloadFigures.skinVertexCount += skin.getDeformation().getVertexCount();
        workloadFigures.skinMeshVertexCount += skin.getVertexAccess().getMeshVertexCount();
        workloadFigures.boneTieCount += skin.getDeformation().getBoneTieCount();
        workloadFigures.influenceCount += skin.getDeformation().getInfluenceCount();
        workloadFigures.skinBytes += skin.memoryBytes();
    }
    // The buffers the skins form their motions in, shared by all of them.
    workloadFigures.skinBytes += MotionPool::shared().memoryBytes();
}

// The step comes first, so the rest test sees the new time position.
void WorkloadScene::advance(float simulationSeconds)
{
    animate(simulationSeconds);
    restAtCycleStart();
}

void WorkloadScene::animate(float simulationSeconds)
{
    for (Ogre::AnimationState* fight : fights)
        fight->addTime(simulationSeconds);
    // Ogre caches bone matrices by frame number, so the frame moves on before the entities update;
    // otherwise they could keep the previous pose.
    engine.root().advanceFrame();
    for (Ogre::Entity* character : characters)
        character->_updateAnimation();
}

// With a 4 second cycle, each call made while the time position is at most 0.2 seconds resets the
// muscles, so several frames in a row may do so. The other characters' muscles are reset as well,
// whatever their own phase.
void WorkloadScene::restAtCycleStart()
{
    // The muscles rest with the first character's cycle (the registry resets
    // all of them at once).
    if (static_cast<double>(fights.front()->getLength()) * 0.05 >=
        static_cast<double>(fights.front()->getTimePosition()))
        MuscleManager::getSingleton().resetMuscles();
}

// With 16 characters "ref5_" gives character 5, since the number is read from the fourth character
// on and stops at the underscore. The remainder keeps larger numbers in range: 17 gives character
// 1. Names without the "ref" prefix, and all names when there is one character, go to the first.
Ogre::Entity* WorkloadScene::characterFor(const std::string& name) const
{
    if (characters.size() == 1 || name.rfind("ref", 0) != 0)
        return characters.front();
    const std::size_t copy = std::strtoul(name.c_str() + 3, nullptr, 10);
    return characters.at(copy % characters.size());
}

std::vector<Ogre::Vector3> WorkloadScene::meshPositions(const std::string& meshName)
{
    const Ogre::MeshPtr mesh = MeshVertexAccess::loadDeformableMesh(meshName);
    // Uses the mesh's shared vertices if it has any, otherwise those of its first submesh.
    const Ogre::VertexData* data =
        mesh->sharedVertexData ? mesh->sharedVertexData : mesh->getSubMesh(0)->vertexData;
    const Ogre::VertexElement* element =
        data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::HardwareVertexBufferSharedPtr& buffer =
        data->vertexBufferBinding->getBuffer(element->getSource());
    std::vector<Ogre::Vector3> positions(data->vertexCount);
    // The guard unlocks the buffer when the function returns.
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    for (std::size_t v = 0; v < data->vertexCount; ++v)
    {
        // Steps by the buffer's whole vertex size, as other elements may be interleaved with the
        // position. With 32-byte vertices and offset 0, vertex 3 starts at byte 96. The position
        // is read as three floats.
        const float* p =
            reinterpret_cast<const float*>(static_cast<const unsigned char*>(lock.pData) +
                                           v * buffer->getVertexSize() + element->getOffset());
        positions[v] = Ogre::Vector3(p[0], p[1], p[2]);
    }
    return positions;
}
