/*
 * Checks a skin record against the scene, builds the skin and then deforms its mesh each frame.
 * create() runs every check that can reject the record before the constructor makes an entity or
 * node, so a rejected record leaves neither in the scene. The constructor binds the bones; the
 * first readPose() binds the muscles and leaves the mesh alone. From then on readPose() gathers
 * the engine's state, simulate() deforms and fills the upload, and publish() ends it, in that
 * order. The deformDue flag carries the decision from the first step to the other two.
 */
#include "skin/Skin.h"

#include "datafile/ReportLimit.h"
#include "mesh/HeapBytes.h"
#include "mesh/MeshVertexAccess.h"
#include "mesh/ViewerMeshes.h"
#include "muscle/Muscle.h"
#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"

#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSkeletonInstance.h>

#include <algorithm>
#include <limits>

namespace
{
void logProblem(const std::string& origin, const std::string& problem)
{
    Ogre::LogManager::getSingleton().logMessage(origin + ": " + problem, Ogre::LML_CRITICAL);
}

// Reads the first vertexCount vertices; create() has already rejected a mesh with fewer than the
// record asks for.
std::vector<Ogre::Vector3> readBindPositions(const MeshVertexAccess& vertexAccess,
                                             std::uint32_t vertexCount)
{
    std::vector<Ogre::Vector3> positions(vertexCount);
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        positions[v] = vertexAccess.getPosition(v);
    return positions;
}
} // namespace

std::unique_ptr<Skin> Skin::create(SkinDescription description, Ogre::SceneManager* sceneManager,
                                   const std::function<void(const std::string&)>& reportRejection,
                                   const MuscleManager* muscles)
{
    const MuscleManager& muscleRegistry = muscles ? *muscles : MuscleManager::getSingleton();
    const std::string& origin = description.origin.empty() ? description.name : description.origin;
    // Returns a null skin so that each check can report and leave in one statement. The origin is
    // put in front here for the callback, while logProblem() adds it itself.
    auto reject = [&](const std::string& why)
    {
        const std::string problem = "skin '" + description.name + "' rejected: " + why;
        if (reportRejection)
            reportRejection(origin + ": " + problem);
        else
            logProblem(origin, problem);
        return std::unique_ptr<Skin>();
    };

    if (!sceneManager)
        return reject("the skin registry has no scene manager (SkinManager::initialise has not "
                      "run)");
    const std::string meshName = description.name + ".mesh";
    if (description.name.empty())
        return reject("it has no name");
    if (ViewerMeshes::isViewerMesh(meshName))
        return reject("its name is that of the viewer's own mesh '" + meshName +
                      "', which the skin would rewrite");
    if (muscleRegistry.findMuscle(description.name))
        return reject("a muscle has the same name and mesh '" + meshName + "'");
    // Entity names are unique within a scene manager, and the constructor's createEntity() would
    // throw on a duplicate.
    if (sceneManager->hasEntity(description.name + "_skinEntity"))
        return reject("a skin of that name exists already");
    const std::string shapeMismatch = SkinDeformation::describeShapeMismatch(description);
    if (!shapeMismatch.empty())
        return reject(shapeMismatch);

    Ogre::SkeletonInstance* skeleton =
        description.character ? description.character->getSkeleton() : nullptr;
    if (description.boneCount > 0 && !skeleton)
        return reject("it names bones but the character has no skeleton");
    std::vector<Ogre::Bone*> bones;
    bones.reserve(description.boneNames.size());
    std::size_t unknownBones = 0;
    std::string firstUnknownBone;
    for (const std::string& boneName : description.boneNames)
    {
        if (skeleton->hasBone(boneName))
            bones.push_back(skeleton->getBone(boneName));
        else if (unknownBones++ == 0)
            firstUnknownBone = boneName;
    }
    // Names the first unknown bone and counts the rest: with three unknown, the message ends "(nor
    // are 2 more of its bone names)".
    if (unknownBones > 0)
        return reject("bone '" + firstUnknownBone + "' is not in the character's skeleton" +
                      (unknownBones > 1 ? " (nor are " + std::to_string(unknownBones - 1) +
                                              " more of its bone names)"
                                        : std::string()));

    const std::string missing = MeshVertexAccess::describeMissingMesh(meshName);
    if (!missing.empty())
        return reject(missing);
    Ogre::MeshPtr mesh;
    // Only the engine's exceptions turn into a rejection; any other passes on to the caller.
    try
    {
        mesh = MeshVertexAccess::loadDeformableMesh(meshName);
    }
    catch (const Ogre::Exception& error)
    {
        return reject("its mesh '" + meshName + "' cannot be loaded: " + error.getDescription());
    }
    const std::string unsupported =
        MeshVertexAccess::describeUnsupportedMesh(*mesh, description.vertexCount);
    if (!unsupported.empty())
        return reject(unsupported);

    ReportLimit muscleProblems([&](const std::string& line) { logProblem(origin, line); },
                               "muscle names of skin '" + description.name +
                                   "' with problems like those above");
    std::vector<Muscle*> skinMuscles;
    std::vector<std::uint32_t> pointCounts;
    skinMuscles.reserve(description.muscleNames.size());
    pointCounts.reserve(description.muscleNames.size());
    for (const std::string& muscleName : description.muscleNames)
    {
        // An unknown muscle does not reject the skin. It is kept as null with zero points, so that
        // positions in both arrays still match the record's muscle names.
        Muscle* muscle = muscleRegistry.findMuscle(muscleName);
        std::uint32_t points = 0;
        if (!muscle)
            muscleProblems.add(
                [&]
                {
                    return "skin '" + description.name + "': muscle '" + muscleName +
                           "' names no muscle; its influences are dropped";
                });
        else
        {
            // Widened before multiplying, so that a large section count cannot overflow 32 bits.
            const std::uint64_t swept =
                std::uint64_t(muscle->getSectionCount()) * muscle->getPointsPerSection();
            const std::uint64_t available = muscle->getSurfacePoints().size();
            if (available < swept)
                muscleProblems.add(
                    [&]
                    {
                        return "skin '" + description.name + "': muscle '" + muscleName +
                               "' has only " + std::to_string(available) + " of its " +
                               std::to_string(swept) +
                               " surface points; influences on the others are dropped";
                    });
            // The number of usable points is the smaller of the two counts. With 10 sections of 16
            // points, 160 are swept: 150 available give 150 after a message, and 200 available
            // give 160 without one.
            points = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                std::min(swept, available), std::numeric_limits<std::uint32_t>::max()));
        }
        skinMuscles.push_back(muscle);
        pointCounts.push_back(points);
    }
    muscleProblems.finish();

    // Plain new, because the constructor is private and out of std::make_unique's reach.
    return std::unique_ptr<Skin>(new Skin(std::move(description), sceneManager, std::move(bones),
                                          std::move(skinMuscles), pointCounts));
}

// Members are initialised in the order the header declares them, and this list depends on it. The
// vertex access needs the entity; the deformation needs the vertex access for its bind positions,
// and its callback uses name and origin. The bones and skinMuscles parameters are moved from, so
// later entries read the members through this->. The vector of bools marks which muscles exist:
// pointers {a, null, b} give {true, false, true}.
Skin::Skin(SkinDescription description, Ogre::SceneManager* sceneManager,
           std::vector<Ogre::Bone*> bones, std::vector<Muscle*> skinMuscles,
           const std::vector<std::uint32_t>& pointCounts)
    : skinEntity(
          sceneManager->createEntity(description.name + "_skinEntity", description.name + ".mesh")),
      skinNode(nullptr), name(description.name), origin(description.origin),
      vertexAccess(std::make_unique<MeshVertexAccess>(skinEntity, description.vertexCount)),
      bindPending(true), bones(std::move(bones)), boneTransforms(this->bones.size()),
      skinMuscles(std::move(skinMuscles)), muscleSurfaces(this->skinMuscles.size()),
      deformation(description, readBindPositions(*vertexAccess, description.vertexCount),
                  pointCounts,
                  std::vector<bool>(this->skinMuscles.begin(), this->skinMuscles.end()),
                  [this](const std::string& problem)
                  { logProblem(origin, "skin '" + name + "': " + problem); }),
      deformDue(false), muscleWeightMultiplier(1)
{
    // Left at the origin without rotation, so the node adds no movement of its own to the deformed
    // positions.
    skinNode = sceneManager->getRootSceneNode()->createChildSceneNode(
        name + "_skinNode", Ogre::Vector3(0, 0, 0), Ogre::Quaternion::IDENTITY);
    skinNode->attachObject(skinEntity);
    // A skin made of tubes (a body of limbs and trunk) has its normals
    // recomputed tube by tube.
    vertexAccess->useTubeNormals();

    // During the scene assembly no animation has been applied yet: the
    // skeleton stands in its bind pose.
    refreshBoneTransforms();
    // Uses the transforms refreshed just above as the bind pose. Applying an animation before this
    // point would bind the skin to the wrong pose.
    deformation.bindBones(boneTransforms.data());
    takeMuscleSurfaces();
}

// Defined here, where MeshVertexAccess is a complete type, as its unique_ptr needs for deletion.
// The entity and node are plain pointers and are not destroyed with the skin.
Skin::~Skin() = default;

void Skin::refreshBoneTransforms()
{
    for (std::size_t i = 0; i < bones.size(); ++i)
        boneTransforms[i] = bones[i]->_getFullTransform();
}

void Skin::takeMuscleSurfaces()
{
    // An entry for a null muscle keeps its default value, so indices still match skinMuscles.
    for (std::size_t m = 0; m < skinMuscles.size(); ++m)
        if (const Muscle* muscle = skinMuscles[m])
            muscleSurfaces[m] = {muscle->getSectionFrames().data(),
                                 muscle->getSurfacePoints().data(), muscle->getPointsPerSection()};
}

void Skin::update(float)
{
    readPose();
    simulate();
    publish();
}

void Skin::readPose()
{
    refreshBoneTransforms();
    // With deformDue false, simulate() and publish() return at once, so this frame neither begins
    // nor ends an upload and the mesh stays as loaded.
    if (bindPending)
    {
        // The muscles have just had their first update, in the bind pose.
        deformation.bindMuscles(muscleSurfaces.data());
        bindPending = false;
        deformDue = false;
        return;
    }
    // Copied on the engine's thread, so that simulate() does not read the registry from a worker
    // and uses one value for the whole frame.
    muscleWeightMultiplier = SkinManager::getSingleton().muscleWeightMultiplier.value;
    deformDue = true;
    // Opens the upload that simulate() fills and publish() ends; setting deformDue is what makes
    // both of them run.
    vertexAccess->beginUpload();
}

void Skin::simulate(SkinDeformation::Split split)
{
    if (!deformDue)
        return;
    // The deformation writes straight into the array lent by the vertex access; it is handed back
    // through setPositions() before the upload is written.
    Ogre::Vector3* positions = vertexAccess->logicalPositionsForWriting();
    deformation.deform(boneTransforms.data(), muscleSurfaces.data(), muscleWeightMultiplier,
                       positions, split);
    vertexAccess->setPositions(positions, deformation.getVertexCount());
    vertexAccess->writeUpload();
}

void Skin::publish()
{
    if (!deformDue)
        return;
    vertexAccess->endUpload();
    // Cleared so that a further simulate() or publish() does nothing until readPose() begins
    // another upload.
    deformDue = false;
}

std::size_t Skin::memoryBytes() const
{
    // The deformation is a member, so sizeof(*this) already includes it; its inline size is taken
    // off because its own memoryBytes() is added.
    return sizeof(*this) - sizeof(deformation) + vertexAccess->memoryBytes() +
           deformation.memoryBytes() + heapBytes(bones) + heapBytes(boneTransforms) +
           heapBytes(skinMuscles) + heapBytes(muscleSurfaces);
}
