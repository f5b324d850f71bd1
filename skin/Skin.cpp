#include "skin/Skin.h"

#include "mesh/HeapBytes.h"
#include "mesh/MeshVertexAccess.h"
#include "muscle/Muscle.h"
#include "muscle/MuscleManager.h"
#include "skin/SkinManager.h"

#include <OgreBone.h>
#include <OgreEntity.h>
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

std::vector<Ogre::Vector3> readBindPositions(const MeshVertexAccess& vertexAccess,
                                             std::uint32_t vertexCount)
{
    std::vector<Ogre::Vector3> positions(vertexCount);
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        positions[v] = vertexAccess.getPosition(v);
    return positions;
}
} // namespace

std::unique_ptr<Skin> Skin::create(SkinDescription description, Ogre::SceneManager* sceneManager)
{
    const std::string& origin = description.origin.empty() ? description.name : description.origin;
    auto reject = [&](const std::string& why)
    {
        logProblem(origin, "skin '" + description.name + "' rejected: " + why);
        return std::unique_ptr<Skin>();
    };

    if (!sceneManager)
        return reject("the skin registry has no scene manager (SkinManager::initialise has not "
                      "run)");
    const std::string shapeMismatch = SkinDeformation::describeShapeMismatch(description);
    if (!shapeMismatch.empty())
        return reject(shapeMismatch);

    Ogre::SkeletonInstance* skeleton =
        description.character ? description.character->getSkeleton() : nullptr;
    if (description.boneCount > 0 && !skeleton)
        return reject("it names bones but the character has no skeleton");

    // A missing mesh is an engine error that ends the start-up.
    Ogre::MeshPtr mesh = MeshVertexAccess::loadDeformableMesh(description.name + ".mesh");
    const std::string unsupported =
        MeshVertexAccess::describeUnsupportedMesh(*mesh, description.vertexCount);
    if (!unsupported.empty())
        return reject(unsupported);

    // An unknown bone name is an engine error that ends the start-up.
    std::vector<Ogre::Bone*> bones;
    bones.reserve(description.boneCount);
    for (const std::string& boneName : description.boneNames)
        bones.push_back(skeleton->getBone(boneName));

    std::vector<Muscle*> skinMuscles;
    std::vector<std::uint32_t> pointCounts;
    for (const std::string& muscleName : description.muscleNames)
    {
        Muscle* muscle = MuscleManager::getSingleton().findMuscle(muscleName);
        std::uint32_t points = 0;
        if (!muscle)
            logProblem(origin, "skin '" + description.name + "': muscle '" + muscleName +
                                   "' names no muscle; its influences are dropped");
        else
        {
            const std::uint64_t swept =
                std::uint64_t(muscle->getSectionCount()) * muscle->getPointsPerSection();
            const std::uint64_t available = muscle->getSurfacePoints().size();
            if (available < swept)
                logProblem(origin, "skin '" + description.name + "': muscle '" + muscleName +
                                       "' has only " + std::to_string(available) + " of its " +
                                       std::to_string(swept) +
                                       " surface points; influences on the others are dropped");
            points = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                std::min(swept, available), std::numeric_limits<std::uint32_t>::max()));
        }
        skinMuscles.push_back(muscle);
        pointCounts.push_back(points);
    }

    return std::unique_ptr<Skin>(new Skin(std::move(description), sceneManager, std::move(bones),
                                          std::move(skinMuscles), pointCounts));
}

Skin::Skin(SkinDescription description, Ogre::SceneManager* sceneManager,
           std::vector<Ogre::Bone*> bones, std::vector<Muscle*> skinMuscles,
           const std::vector<std::uint32_t>& pointCounts)
    : sceneManager(sceneManager), character(description.character),
      skinEntity(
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
    skinNode = sceneManager->getRootSceneNode()->createChildSceneNode(
        name + "_skinNode", Ogre::Vector3(0, 0, 0), Ogre::Quaternion::IDENTITY);
    skinNode->attachObject(skinEntity);

    // During the scene assembly no animation has been applied yet: the
    // skeleton stands in its bind pose.
    refreshBoneTransforms();
    deformation.bindBones(boneTransforms.data());
}

Skin::~Skin() = default;

void Skin::refreshBoneTransforms()
{
    for (std::size_t i = 0; i < bones.size(); ++i)
        boneTransforms[i] = bones[i]->_getFullTransform();
}

void Skin::refreshMuscleSurfaces()
{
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
    refreshMuscleSurfaces();
    if (bindPending)
    {
        // The muscles have just had their first update, in the bind pose.
        deformation.bindMuscles(muscleSurfaces.data());
        bindPending = false;
        deformDue = false;
        return;
    }
    muscleWeightMultiplier = SkinManager::getSingleton().muscleWeightMultiplier.value;
    deformDue = true;
    vertexAccess->beginUpload();
}

void Skin::simulate()
{
    if (!deformDue)
        return;
    Ogre::Vector3* positions = vertexAccess->logicalPositionsForWriting();
    deformation.deform(boneTransforms.data(), muscleSurfaces.data(), muscleWeightMultiplier,
                       positions);
    vertexAccess->setPositions(positions, deformation.getVertexCount());
    vertexAccess->writeUpload();
}

void Skin::publish()
{
    if (!deformDue)
        return;
    vertexAccess->endUpload();
    deformDue = false;
}

std::size_t Skin::memoryBytes() const
{
    return sizeof(*this) - sizeof(deformation) + vertexAccess->memoryBytes() +
           deformation.memoryBytes() + heapBytes(bones) + heapBytes(boneTransforms) +
           heapBytes(skinMuscles) + heapBytes(muscleSurfaces);
}
