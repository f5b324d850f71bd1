#include "muscle/MuscleManager.h"

#include "mesh/Prefetch.h"
#include "mesh/SharedVertexRing.h"
#include "mesh/ViewerMeshes.h"
#include "muscle/MuscleFrame.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreQuaternion.h>
#include <OgreSceneManager.h>
#include <OgreSkeletonInstance.h>
#include <OgreTagPoint.h>
#include <algorithm>
#include <tbb/task_group.h>

namespace
{
const GlobalMultiplier sizeDefaults{1.0f, 0.1f, 4.0f, 0.1f};
const GlobalMultiplier stiffnessDefaults{1.0f, 0.1f, 5.0f, 0.1f};
const GlobalMultiplier dampingDefaults{1.0f, 0.1f, 10.0f, 0.1f};
} // namespace

MuscleManager& MuscleManager::getSingleton()
{
    static MuscleManager registry;
    return registry;
}

MuscleManager::MuscleManager()
    : sizeMultiplier(sizeDefaults), stiffnessMultiplier(stiffnessDefaults),
      dampingMultiplier(dampingDefaults), sceneManager(nullptr),
      orientationLocatorsVisibleNext(false), muscleMeshesVisibleNext(true)
{
}

// The muscles' scene objects belong to the scene manager; nothing here
// touches the engine, which may already be gone when the process-wide
// registry is destroyed.
MuscleManager::~MuscleManager() = default;

void MuscleManager::initialise(Ogre::SceneManager* sceneManager)
{
    this->sceneManager = sceneManager;
    sizeMultiplier = sizeDefaults;
    stiffnessMultiplier = stiffnessDefaults;
    dampingMultiplier = dampingDefaults;
    orientationLocatorsVisibleNext = false;
    muscleMeshesVisibleNext = true;
}

std::string MuscleManager::describeUnbuildable(const MuscleDescription& description) const
{
    if (!sceneManager)
        return "the muscle registry has no scene manager (MuscleManager::initialise has not run)";
    if (description.name.empty())
        return "it has no name";
    if (ViewerMeshes::isViewerMesh(description.name + ".mesh"))
        return "its name is that of the viewer's own mesh '" + description.name +
               ".mesh', which the muscle would rewrite";
    if (findMuscle(description.name) || sceneManager->hasEntity(description.name + "_muscleEntity"))
        return "a muscle of that name exists already";
    if (description.character)
    {
        const Ogre::SkeletonInstance* skeleton = description.character->getSkeleton();
        if (!skeleton)
            return "the character has no skeleton";
        for (const std::string* bone : {&description.originBone, &description.insertionBone})
            if (!skeleton->hasBone(*bone))
                return std::string(bone == &description.originBone ? "origin" : "insertion") +
                       " bone '" + *bone + "' is not in the character's skeleton";
    }
    return Muscle::describeProblem(description);
}

Muscle& MuscleManager::createMuscle(MuscleDescription description)
{
    if (!sceneManager)
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE,
                    "muscle '" + description.name + "' created before MuscleManager::initialise",
                    "MuscleManager::createMuscle");
    const std::string problem = describeUnbuildable(description);
    if (!problem.empty())
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                    "muscle '" + description.name + "': " + problem, "MuscleManager::createMuscle");
    Ogre::TagPoint* orientationLocator = orientationLocatorFor(description);
    muscles.push_back(
        std::make_unique<Muscle>(sceneManager, std::move(description), orientationLocator, *this));
    creationOrder.push_back(muscles.back().get());
    publishDue.resize((muscles.size() + batchSize - 1) / batchSize);
    musclesByName.emplace(muscles.back()->getName(), muscles.back().get());
    return *muscles.back();
}

Muscle* MuscleManager::addMuscle(MuscleDescription description, const Report& report)
{
    const std::string problem = describeUnbuildable(description);
    if (!problem.empty())
    {
        const std::string& origin =
            description.origin.empty() ? "muscle '" + description.name + "'" : description.origin;
        const std::string line =
            origin + ": the viewer cannot build this muscle, " + problem + "; muscle skipped";
        if (report)
            report(line);
        else
            Ogre::LogManager::getSingleton().logMessage(line, Ogre::LML_CRITICAL);
        return nullptr;
    }
    return &createMuscle(std::move(description));
}

Ogre::TagPoint* MuscleManager::orientationLocatorFor(const MuscleDescription& description)
{
    const auto key = std::make_pair(description.character, description.originBone);
    const auto known = orientationLocators.find(key);
    if (known != orientationLocators.end())
        return known->second;

    Ogre::Entity* entity = sceneManager->createEntity(description.name + "_orientLocEntity",
                                                      ViewerMeshes::orientationLocator);
    Ogre::TagPoint* locator = description.character->attachObjectToBone(
        description.originBone, entity, Ogre::Quaternion::IDENTITY, Ogre::Vector3(0, 0, 0));
    locator->setOrientation(MuscleFrame::orientationFromAngles(description.orientationAngles));

    orientationLocators[key] = locator;
    orientationLocatorEntities.push_back(entity);
    return locator;
}

Muscle* MuscleManager::findMuscle(const std::string& name) const
{
    const auto found = musclesByName.find(name);
    return found == musclesByName.end() ? nullptr : found->second;
}

// The muscles simulate in parallel between two passes on this thread, which
// owns the engine. Each muscle reads only its own data and the multipliers,
// so the results are those of updating them one after another.
void MuscleManager::updateMuscles(float dt)
{
    // The poses are read on the engine's thread, a batch of muscles at a
    // time, and each batch is handed to the other cores as soon as its poses
    // are in: they simulate while this thread reads on, instead of waiting
    // for the whole pass (and then for a sleeping worker to wake).
    beginUploads();
    tbb::task_group simulations;
    for (std::size_t begin = 0; begin < muscles.size(); begin += batchSize)
    {
        const std::size_t end = std::min(muscles.size(), begin + batchSize);
        readPoses(creationOrder, begin, end);
        simulations.run(
            [this, begin, end, dt]
            { publishDue[begin / batchSize].any = simulate(creationOrder, begin, end, dt); });
    }
    simulations.wait();
    // In the viewer's default (hidden locators) a buffer in system memory
    // leaves nothing to publish: this pass reads a flag a batch, where it
    // used to visit every muscle again, long after the caches let it go.
    for (std::size_t b = 0; b < publishDue.size(); ++b)
        if (publishDue[b].any)
            publish(creationOrder, b * batchSize, std::min(muscles.size(), (b + 1) * batchSize));
    endUploads();
}

void MuscleManager::beginUploads()
{
    if (ringOffered != creationOrder.size())
    {
        std::vector<MeshVertexAccess*> accesses;
        for (std::size_t m = ringOffered; m < creationOrder.size(); ++m)
            accesses.push_back(&creationOrder[m]->getVertexAccess());
        for (std::unique_ptr<SharedVertexRing>& ring : SharedVertexRing::gather(accesses))
            uploadRings.push_back(std::move(ring));
        for (std::size_t m = ringOffered; m < creationOrder.size(); ++m)
            creationOrder[m]->refreshUploadSteps();
        ringOffered = creationOrder.size();
    }
    for (const std::unique_ptr<SharedVertexRing>& ring : uploadRings)
        ring->begin();
}

void MuscleManager::endUploads()
{
    for (const std::unique_ptr<SharedVertexRing>& ring : uploadRings)
        ring->end();
}

void MuscleManager::readPoses(const std::vector<Muscle*>& order, std::size_t begin, std::size_t end)
{
    // The tag points each muscle reads lie all over the heap: a few muscles
    // ahead, the loop asks for them, and before that for the muscle itself.
    constexpr std::size_t poseAhead = 4;
    for (std::size_t i = begin; i < end; ++i)
    {
        if (i + 2 * poseAhead < order.size())
            prefetchBytes(order[i + 2 * poseAhead], sizeof(Muscle));
        if (i + poseAhead < order.size())
            order[i + poseAhead]->prefetchPose();
        order[i]->readPose();
    }
}

bool MuscleManager::simulate(const std::vector<Muscle*>& order, std::size_t begin, std::size_t end,
                             float dt)
{
    // Each step of the prefetch reads what the one before brought.
    bool due = false;
    if (begin != end)
        Muscle::followPoses(order.data() + begin, end - begin);
    for (std::size_t i = begin; i != end; ++i)
    {
        if (i + 4 < end)
            prefetchBytes(order[i + 4], sizeof(Muscle));
        if (i + 3 < end)
            order[i + 3]->prefetchAccess();
        if (i + 2 < end)
            order[i + 2]->prefetchTubes();
        if (i + 1 < end)
            order[i + 1]->prefetch();
        due |= order[i]->advance(dt);
    }
    return due;
}

void MuscleManager::publish(const std::vector<Muscle*>& order, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i != end; ++i)
        order[i]->publish();
}

void MuscleManager::toggleDynamics()
{
    for (const auto& muscle : muscles)
        muscle->setDynamicsEnabled(!muscle->isDynamicsEnabled());
}

void MuscleManager::toggleLocators()
{
    for (const auto& muscle : muscles)
        muscle->toggleLocators();
}

void MuscleManager::toggleOrientationLocators()
{
    for (Ogre::Entity* entity : orientationLocatorEntities)
        entity->setVisible(orientationLocatorsVisibleNext);
    orientationLocatorsVisibleNext = !orientationLocatorsVisibleNext;
}

void MuscleManager::toggleMuscleMeshes()
{
    for (const auto& muscle : muscles)
        muscle->setMeshVisible(muscleMeshesVisibleNext);
    muscleMeshesVisibleNext = !muscleMeshesVisibleNext;
}

void MuscleManager::resetMuscles()
{
    for (const auto& muscle : muscles)
        muscle->requestReset();
}
