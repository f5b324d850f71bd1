#pragma once

#include "bench/BenchEngine.h"
#include "skin/SkinDeformation.h"
#include "skin/SkinDescription.h"

#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ogre
{
class AnimationState;
class Entity;
} // namespace Ogre

// Where the files of one workload lie. Every workload hangs on the demo
// character's skeleton and uses its locator meshes and materials.
struct WorkloadFiles
{
    std::string name;
    std::vector<std::string> mediaFolders;
    std::string muscleDataFile;
    std::string skinDataFile;
    // Characters, each with its own skeleton and animation phase; copy i of
    // the records (names starting "ref<i>_") hangs on character i.
    int characterCount = 1;

    // "demo": the demo character as the viewer shows it. "reference": 64
    // muscles and one 4,000-vertex skin; "reference4" and "reference16": the
    // same four and sixteen times over. "crowd": sixteen reference
    // characters, each with its own skeleton, phase, muscles and skin.
    // Throws std::invalid_argument for another name.
    static WorkloadFiles named(const std::string& name);
    static std::vector<std::string> names();
};

// What one skin needs to be bound again outside the scene, for the one-time
// cost benchmarks: its record, the first vertices of its mesh, the bones'
// transforms at the bind pose and its muscles' surfaces as their first update
// left them.
struct SkinBindingInput
{
    SkinDescription description;
    std::vector<Ogre::Vector3> bindPositions;
    std::vector<std::uint32_t> pointCounts;
    std::vector<bool> muscleFound;
    std::vector<Ogre::Affine3> boneBindTransforms;
    std::vector<std::vector<Ogre::Matrix3>> sectionFrames;
    std::vector<std::vector<Ogre::Vector3>> surfacePoints;
    std::vector<std::uint32_t> pointsPerSection;

    std::vector<SkinDeformation::MuscleSurface> surfaces() const;
};

struct WorkloadFigures
{
    std::size_t muscleCount = 0;
    std::size_t muscleVertexCount = 0;     // swept surface points, all muscles
    std::size_t muscleMeshVertexCount = 0; // with seam and cap copies
    std::size_t skinCount = 0;
    std::size_t skinVertexCount = 0; // logical vertices, all skins
    std::size_t skinMeshVertexCount = 0;
    std::size_t boneTieCount = 0;   // non-zero bone weights kept
    std::size_t influenceCount = 0; // muscle influences kept
    std::size_t muscleBytes = 0;
    std::size_t skinBytes = 0;
    double firstSkinUpdateMilliseconds = 0; // the muscle binding, as it ran once
};

// Loads a workload into the process-wide registries as the viewer's scene
// assembly does (character entity, registries, both data files) and plays
// the character's fight animation as the frame loop does. The media folders
// must already be registered (BenchEngine::addMediaFolders).
class WorkloadScene
{
public:
    WorkloadScene(BenchEngine& engine, const WorkloadFiles& files);

    // Advances the fight by `simulationSeconds` and poses the skeleton, then
    // asks the muscles to rest during the first 5 % of each cycle, as the
    // frame loop does.
    void advance(float simulationSeconds);
    // The two halves of advance: the animation step, which touches only the
    // characters (the frame can run it while it simulates), and the request
    // to rest, which must wait until the frame has finished.
    void animate(float simulationSeconds);
    void restAtCycleStart();

    const WorkloadFiles& files() const { return workloadFiles; }
    const WorkloadFigures& figures() const { return workloadFigures; }
    const std::vector<SkinBindingInput>& skinBindings() const { return bindingInputs; }
    Ogre::Entity* characterEntity() const { return characters.front(); }

    // Every vertex position of a loaded mesh, in buffer order.
    static std::vector<Ogre::Vector3> meshPositions(const std::string& meshName);

private:
    void loadMuscles();
    void loadSkins();
    void bindAndMeasure();

    BenchEngine& engine;
    WorkloadFiles workloadFiles;
    // The character that the records of `name` hang on.
    Ogre::Entity* characterFor(const std::string& name) const;

    std::vector<Ogre::Entity*> characters;
    std::vector<Ogre::AnimationState*> fights;
    WorkloadFigures workloadFigures;
    std::vector<SkinBindingInput> bindingInputs;
};
