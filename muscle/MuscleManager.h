#pragma once

#include "muscle/GlobalMultiplier.h"
#include "muscle/Muscle.h"
#include "muscle/MuscleDescription.h"

#include <OgrePrerequisites.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class SharedVertexRing;

// The registry of all muscles: creates them from the data file's records,
// updates them once per frame, finds them by name for the skins, offers the
// display toggles and the reset request, and holds the three multipliers
// every muscle update reads.
//
// It also keeps one orientation locator per origin bone of each character
// (an "axis.mesh" entity whose y axis is the up reference of every muscle on
// that bone), created by the first muscle on the bone.
//
// The program uses the one instance getSingleton() returns; a test may make
// registries of its own.
class MuscleManager
{
public:
    static MuscleManager& getSingleton();

    MuscleManager();
    virtual ~MuscleManager();

    MuscleManager(const MuscleManager&) = delete;
    MuscleManager& operator=(const MuscleManager&) = delete;

    // Stores the scene manager the muscles create their objects with, and
    // sets the multipliers and display flags to their start values.
    void initialise(Ogre::SceneManager* sceneManager);

    // Creates (or reuses) the orientation locator of the origin bone and the
    // muscle. A description describeUnbuildable objects to raises the
    // engine's InvalidParametersException before any scene object exists.
    Muscle& createMuscle(MuscleDescription description);

    using Report = std::function<void(const std::string&)>;

    // The data files' way in: builds the muscle of one record, or reports why
    // the viewer cannot build it (one line naming the record's origin; to the
    // engine log when `report` is empty) and returns null. The muscles before
    // and after it are not affected.
    Muscle* addMuscle(MuscleDescription description, const Report& report = nullptr);

    // Empty when createMuscle can build the muscle, otherwise why not: the
    // registry is not initialised, Muscle::describeProblem objects, the name
    // is one of a mesh the viewer uses itself (ViewerMeshes) or of a muscle
    // already built, or the character's skeleton lacks a bone.
    std::string describeUnbuildable(const MuscleDescription& description) const;

    // The muscle named exactly `name`, or null.
    Muscle* findMuscle(const std::string& name) const;

    // `dt`: scaled frame time in seconds. The muscles simulate as parallel
    // tasks on every core; results are bit-identical to updating them one by
    // one. Call it from the thread that owns the engine.
    void updateMuscles(float dt);

    // updateMuscles in three steps, for a caller that hands the muscles to
    // tasks itself (SkinManager::updateMusclesAndSkins). Each takes the
    // muscles `order`[begin] to `order`[end - 1], a batch of at most
    // batchSize. readPoses() and publish() call the engine and run on the
    // thread that owns it; simulate() may run on any thread once the batch's
    // poses are read, and says whether publish() has anything to do for it.
    static constexpr std::size_t batchSize = 16;
    static void readPoses(const std::vector<Muscle*>& order, std::size_t begin, std::size_t end);
    static bool simulate(const std::vector<Muscle*>& order, std::size_t begin, std::size_t end,
                         float dt);
    static void publish(const std::vector<Muscle*>& order, std::size_t begin, std::size_t end);
    // Around a frame's muscle updates, on the engine's thread: the uploads of
    // the muscles whose meshes draw from a ring of buffers they share
    // (SharedVertexRing), which the first frame after muscles were added
    // makes for them where their buffers are the render system's.
    void beginUploads();
    void endUploads();

    // Inverts every muscle's own dynamics flag.
    void toggleDynamics();
    void toggleLocators();
    void toggleOrientationLocators();
    void toggleMuscleMeshes();
    // Every muscle snaps to rest at its next due step.
    void resetMuscles();

    const std::vector<std::unique_ptr<Muscle>>& getMuscles() const { return muscles; }
    const std::vector<Ogre::Entity*>& getOrientationLocatorEntities() const
    {
        return orientationLocatorEntities;
    }
    bool getOrientationLocatorsVisibleNext() const { return orientationLocatorsVisibleNext; }
    bool getMuscleMeshesVisibleNext() const { return muscleMeshesVisibleNext; }

    GlobalMultiplier sizeMultiplier;
    GlobalMultiplier stiffnessMultiplier;
    GlobalMultiplier dampingMultiplier;

private:
    Ogre::TagPoint* orientationLocatorFor(const MuscleDescription& description);

    Ogre::SceneManager* sceneManager;
    std::vector<std::unique_ptr<Muscle>> muscles;
    // The muscles in creation order, as readPoses() and simulate() take them.
    std::vector<Muscle*> creationOrder;
    // Per batch, whether its last simulation left publish() something to do
    // for any of its muscles. Tasks on different cores write them: each has
    // a cache line of its own.
    struct alignas(64) PublishDue
    {
        bool any = false;
    };
    std::vector<PublishDue> publishDue;
    // A skin names its muscles one by one, possibly millions of times.
    std::unordered_map<std::string, Muscle*> musclesByName;
    std::map<std::pair<const Ogre::Entity*, std::string>, Ogre::TagPoint*> orientationLocators;
    // After the muscles, so that the rings go first. Muscles from
    // `ringOffered` on have not been offered to a ring yet.
    std::vector<std::unique_ptr<SharedVertexRing>> uploadRings;
    std::size_t ringOffered = 0;
    std::vector<Ogre::Entity*> orientationLocatorEntities;
    bool orientationLocatorsVisibleNext;
    bool muscleMeshesVisibleNext;
};
