/*
 * Turns two bone attachments and one simulated point into a mesh that is reshaped for each frame.
 * A description is checked first, and the constructor then creates the scene objects and hands the
 * shape raw pointers to the muscle's own buffers. For a frame, readPose() stores the end points,
 * followPose() or followPoses() derives frame, rest position and scale from them, advance() steps
 * the point and sweeps the surface, and publish() finishes what needs the engine's thread. The
 * flag poseUsable links these steps: while it is false, the later ones leave the muscle as it was.
 */
#include "muscle/Muscle.h"

#include "mesh/HeapBytes.h"
#include "mesh/MeshVertexAccess.h"
#include "mesh/Prefetch.h"
#include "mesh/ViewerMeshes.h"
#include "muscle/MuscleManager.h"
#include "muscle/MuscleSweep.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTagPoint.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The centre line's vertex buffer holds bare positions, which lets later
// frames copy the curve points into it directly.
static_assert(sizeof(Ogre::Vector3) == 3 * sizeof(float), "Vector3 must be three packed floats");

// Guards the bone positions: one NaN taken into the Verlet state or the swept vertices would carry
// over into later frames.
bool isFinite(const Ogre::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

[[noreturn]] void rejectDescription(const MuscleDescription& description,
                                    const std::string& problem)
{
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "muscle '" + description.name + "': " + problem,
                "Muscle");
}

Ogre::SceneNode* createRootChild(Ogre::SceneManager* sceneManager, const std::string& nodeName,
                                 Ogre::MovableObject* object)
{
    Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode(
        nodeName, Ogre::Vector3(0, 0, 0), Ogre::Quaternion::IDENTITY);
    node->attachObject(object);
    return node;
}
} // namespace

// The tests build on each other: the counts are proven before the outline size is compared with
// them, and the mesh is looked up and loaded only for a description that is consistent in itself.
std::string Muscle::describeProblem(const MuscleDescription& description)
{
    if (!description.character)
        return "no character entity to attach it to";
    if (description.sectionCount < 1 || description.sectionCount > MuscleSweep::maximumSectionCount)
        return "sectionCount " + std::to_string(description.sectionCount) + " is outside 1 to " +
               std::to_string(MuscleSweep::maximumSectionCount);
    // Formed in 64 bits because the 32-bit product can wrap: 100 sections of 42949673 points are
    // 4294967300, which would pass as 4. The limit tested next is what allows the 32-bit vertex
    // counts here and in the constructor.
    const std::uint64_t pointCount =
        std::uint64_t(description.sectionCount) * description.pointsPerSection;
    if (pointCount > std::numeric_limits<std::uint32_t>::max())
        return "more outline points than 32-bit vertex numbers address";
    if (description.sectionPoints.size() != pointCount)
        return std::to_string(description.sectionPoints.size()) + " outline points given for " +
               std::to_string(description.sectionCount) + " sections of " +
               std::to_string(description.pointsPerSection);

    const std::string meshName = description.name + ".mesh";
    const std::string missing = MeshVertexAccess::describeMissingMesh(meshName);
    if (!missing.empty())
        return missing;
    // A failed load becomes a returned reason like the other problems, so callers need not catch
    // engine exceptions for it.
    Ogre::MeshPtr mesh;
    try
    {
        mesh = MeshVertexAccess::loadDeformableMesh(meshName);
    }
    catch (const Ogre::Exception& error)
    {
        return "its mesh '" + meshName + "' cannot be loaded: " + error.getDescription();
    }
    const std::string problem =
        MeshVertexAccess::describeUnsupportedMesh(*mesh, static_cast<std::uint32_t>(pointCount));
    if (!problem.empty())
        return problem + " (" + std::to_string(description.sectionCount) + " sections of " +
               std::to_string(description.pointsPerSection) + " points)";
    return std::string();
}

void Muscle::checkDescription(const MuscleDescription& description)
{
    const std::string problem = describeProblem(description);
    if (!problem.empty())
        rejectDescription(description, problem);
}

// Exists so that the check can run inside the constructor's initialiser list, ahead of the members
// that copy or move from the description.
Ogre::Entity* Muscle::checkedCharacter(const MuscleDescription& description)
{
    checkDescription(description);
    return description.character;
}

// Members are initialised in the order the class declares them, so `character` runs the check
// before `name` is copied and before `sectionPoints` is moved out. Moving `character` behind
// `sectionPoints` in the class would have the check see an empty outline. A rejected description
// throws before a scene object exists.
Muscle::Muscle(Ogre::SceneManager* sceneManager, MuscleDescription description,
               Ogre::TagPoint* orientationLocator, const MuscleManager& registry)
    : registry(registry), sceneManager(sceneManager), character(checkedCharacter(description)),
      name(description.name), originBone(description.originBone),
      insertionBone(description.insertionBone), originOffset(description.originOffset),
      insertionOffset(description.insertionOffset), restOffset(description.restOffset),
      bulgeFactor(description.bulgeFactor), stretchDivisor(description.stretchDivisor),
      restLength(description.restLength), sectionCount(description.sectionCount),
      pointsPerSection(description.pointsPerSection),
      sectionPoints(std::move(description.sectionPoints)), stiffness(description.stiffness),
      damping(description.damping), mass(description.mass), stepFactor(description.stepFactor),
      stepRate(description.stepRate), originEntity(nullptr), originPoint(nullptr),
      insertionEntity(nullptr), insertionPoint(nullptr), orientationLocator(orientationLocator),
      middleEntity(nullptr), middleNode(nullptr), dynamicEntity(nullptr), dynamicNode(nullptr),
      meshEntity(nullptr), meshNode(nullptr), centreLine(nullptr), centreLineNode(nullptr),
      lineMaterialName(name + "lineMaterial"), lineMaterialGroup(name + "debugger"),
      centreLineBuilt(false), locatorsStale(false), stepLength(0), locatorsVisibleNext(false),
      poseUsable(false)
{
    originEntity = sceneManager->createEntity(name + "_originEntity", ViewerMeshes::endLocator);
    originPoint = character->attachObjectToBone(originBone, originEntity,
                                                Ogre::Quaternion::IDENTITY, originOffset);
    insertionEntity =
        sceneManager->createEntity(name + "_insertionEntity", ViewerMeshes::endLocator);
    insertionPoint = character->attachObjectToBone(insertionBone, insertionEntity,
                                                   Ogre::Quaternion::IDENTITY, insertionOffset);

    middleEntity =
        sceneManager->createEntity(name + "middlelocatorEntity", ViewerMeshes::middleLocator);
    middleNode = createRootChild(sceneManager, name + "middlelocatorNode", middleEntity);
    dynamicEntity =
        sceneManager->createEntity(name + "dynamiclocatorEntity", ViewerMeshes::dynamicLocator);
    dynamicNode = createRootChild(sceneManager, name + "dynamiclocatorNode", dynamicEntity);

    // The check has already loaded this mesh through loadDeformableMesh(), so the entity is made
    // from a mesh prepared for rewriting.
    meshEntity = sceneManager->createEntity(name + "_muscleEntity", name + ".mesh");
    meshNode = createRootChild(sceneManager, name + "_muscleNode", meshEntity);
    meshNode->setVisible(true, true);

    const std::uint32_t vertexCount = sectionCount * pointsPerSection;
    vertexAccess = std::make_unique<MeshVertexAccess>(meshEntity, vertexCount);
    // A swept muscle's mesh is usually a closed tube of its sections.
    vertexAccess->useTubeNormals();
    // Needs the vertex access, and replaces the two cautious defaults of true with what this mesh
    // requires.
    refreshUploadSteps();
    sectionFrames.assign(sectionCount, Ogre::Matrix3::IDENTITY);
    // Borrowed from the vertex access, which therefore has to live as long as the shape sweeps
    // into it. The zero fill, together with the identity frames, makes getVertexTransforms()
    // return identities before the first update.
    surfacePoints = vertexAccess->logicalPositionsForWriting();
    surfacePointCount = vertexCount;
    std::fill(surfacePoints, surfacePoints + vertexCount, Ogre::Vector3::ZERO);

    controlPoint = ControlPoint();
    stepLength = ControlPointDynamics::stepLength(stepRate, stepFactor);
    locatorsVisibleNext = false;

    createCentreLine();

    // Sized before its address goes into the shape below. None of the vectors handed over there
    // may be resized later, since the sweep keeps writing and reading through the raw pointers.
    curvePoints.resize(sectionCount);

    shape.restOffset = restOffset;
    shape.restLength = restLength;
    shape.stretchDivisor = stretchDivisor;
    shape.bulgeFactor = bulgeFactor;
    shape.sweep.sectionCount = sectionCount;
    shape.sweep.pointsPerSection = pointsPerSection;
    shape.sweep.sectionPoints = sectionPoints.data();
    // The row layout is built only for paths from avx2 up and outlines of at least 8 points.
    // Otherwise `sectionRows` stays empty, which prefetch() takes as the sign that the sweep reads
    // `sectionPoints`.
    if (shape.sweep.path >= SimdPath::avx2 && pointsPerSection >= 8)
    {
        sectionRows =
            MuscleSweep::outlineRows(sectionPoints.data(), sectionCount, pointsPerSection);
        shape.sweep.sectionRows = sectionRows.data();
    }
    shape.sweep.vertexPositions = surfacePoints;
    shape.sweep.sectionFrames = sectionFrames.data();
    shape.sweep.curvePoints = curvePoints.data();
}

// Defined here, where MeshVertexAccess is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
Muscle::~Muscle() = default;

void Muscle::createCentreLine()
{
    centreLine = sceneManager->createManualObject(name + "manual1");
    // Rewritten every frame.
    centreLine->setDynamic(true);
    centreLineNode = createRootChild(sceneManager, name + "manual1_node", centreLine);

    // Creating a resource group that already exists throws, hence the test.
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (!groups.resourceGroupExists(lineMaterialGroup))
        groups.createResourceGroup(lineMaterialGroup);
    Ogre::MaterialPtr material =
        Ogre::MaterialManager::getSingleton().create(lineMaterialName, lineMaterialGroup);
    material->setReceiveShadows(false);
    Ogre::Technique* technique = material->getTechnique(0);
    technique->setLightingEnabled(true);
    Ogre::Pass* pass = technique->getPass(0);
    pass->setDiffuse(0, 1, 1, 0);
    pass->setAmbient(0, 1, 1);
    pass->setSelfIllumination(0, 1, 1);
}

// The answers are cached, so they go stale when the access changes how it uploads; call this again
// after such a change and before the next readPose().
void Muscle::refreshUploadSteps()
{
    uploadBeginsOnEngineThread = vertexAccess->beginsOnEngineThread();
    uploadEndsOnEngineThread = vertexAccess->endsOnEngineThread();
}

void Muscle::update(float dt)
{
    readPose();
    if (simulate(dt))
        publish();
}

void Muscle::readPose()
{
    poseOrigin = originPoint->_getDerivedPosition();
    poseInsertion = insertionPoint->_getDerivedPosition();
    poseUp = orientationLocator->_getDerivedOrientation().yAxis();
    // Decides the whole frame. An upload is begun only for a usable pose, because advance() and
    // publish() return early for any other and would neither write nor end it.
    poseUsable = isFinite(poseOrigin) && isFinite(poseInsertion);
    if (poseUsable && uploadBeginsOnEngineThread)
        vertexAccess->beginUpload();
}

bool Muscle::simulate(float dt)
{
    followPose();
    return advance(dt);
}

void Muscle::followPose()
{
    if (poseUsable)
        shape.follow(poseOrigin, poseInsertion, poseUp, registry.sizeMultiplier.value);
}

void Muscle::followPoses(Muscle* const* muscles, std::size_t count)
{
    // Fixed arrays on the stack keep this free of allocations. With 40 muscles the chunks hold 16,
    // 16 and 8.
    constexpr std::size_t chunk = 16;
    for (std::size_t first = 0; first < count; first += chunk)
    {
        Muscle* following[chunk];
        Ogre::Vector3 axes[chunk], ups[chunk];
        Ogre::Matrix3 frames[chunk];
        std::uint32_t n = 0;
        SimdPath path = SimdPath::avx512;
        for (std::size_t i = first; i < std::min(count, first + chunk); ++i)
        {
            Muscle* muscle = muscles[i];
            // Skipped muscles leave no gap: `n` counts only the usable ones, and following[k] maps
            // each packed slot back to its muscle.
            if (!muscle->poseUsable)
                continue;
            MuscleShape& shape = muscle->shape;
            shape.takeEnds(muscle->poseOrigin, muscle->poseInsertion, muscle->poseUp);
            axes[n] = shape.span();
            ups[n] = muscle->poseUp;
            // The frame goes in holding the muscle's previous one and is stored back after the
            // build, so the slot has a defined value even where the new geometry gives no frame.
            frames[n] = shape.sweep.fallbackFrame;
            // The chunk shares one path, the lowest among its muscles, so none is computed with
            // instructions above its own setting.
            path = std::min(path, shape.sweep.path);
            following[n++] = muscle;
        }
        MuscleSweep::buildMuscleFrames(axes, ups, n, frames, path);
        for (std::uint32_t k = 0; k < n; ++k)
        {
            // The second half of the follow needs the new frame in place, so it runs only after
            // the write to `fallbackFrame`.
            MuscleShape& shape = following[k]->shape;
            shape.sweep.fallbackFrame = frames[k];
            shape.finishFollow(following[k]->registry.sizeMultiplier.value);
        }
    }
}

// Requires followPose() or followPoses() for the same pose, since both the spring's target and the
// sweep's frame come from the shape.
bool Muscle::advance(float dt)
{
    if (!poseUsable)
        return false;
    const ControlPointParameters parameters{stiffness, damping, mass, stepLength};
    ControlPointDynamics::advance(controlPoint, parameters, shape.restPosition, dt,
                                  registry.stiffnessMultiplier.value,
                                  registry.dampingMultiplier.value);
    // Fills the surface points, section frames and curve points in one go; the upload and the
    // centre line below depend on it having run.
    shape.sweepThrough(controlPoint.position);
    vertexAccess->setPositions(surfacePoints, static_cast<std::uint32_t>(surfacePointCount));
    vertexAccess->writeUpload();
    // Hidden locators (the viewer's default) cost no node moves and no
    // centre line upload; showing them places them as of the last update.
    if (locatorsVisibleNext)
        locatorsStale = true;
    // The flag holds what the next toggle will set, so true means the locators are hidden now.
    // publish() is needed if they are shown or if the upload has to end on the engine's thread.
    return !locatorsVisibleNext || uploadEndsOnEngineThread;
}

void Muscle::prefetch() const
{
    prefetchBytes(this, sizeof(*this));
    if (sectionRows.empty())
        prefetchArray(sectionPoints);
    else
        prefetchArray(sectionRows);
    prefetchArray(sectionFrames);
    prefetchArray(curvePoints);
    vertexAccess->prefetch();
}

void Muscle::prefetchTubes() const
{
    vertexAccess->prefetchTubes();
}

// Takes only the address from the pointer and does not read the access itself; prefetchTubes() has
// to read it, which is why this comes a step earlier.
void Muscle::prefetchAccess() const
{
    prefetchBytes(vertexAccess.get(), sizeof(MeshVertexAccess));
}

void Muscle::prefetchPose() const
{
    for (const Ogre::TagPoint* point : {originPoint, insertionPoint, orientationLocator})
        prefetchBytes(point, sizeof(Ogre::TagPoint));
}

void Muscle::publish()
{
    if (!poseUsable)
        return;
    if (!locatorsVisibleNext)
        placeLocators();
    if (uploadEndsOnEngineThread)
        vertexAccess->endUpload();
}

// Moves only the middle and dynamic spheres, because the origin and insertion spheres hang on
// bones and follow them without help.
void Muscle::placeLocators()
{
    middleNode->setPosition(shape.restPosition);
    dynamicNode->setPosition(controlPoint.position);
    drawCentreLine();
    locatorsStale = false;
}

void Muscle::drawCentreLine()
{
    if (centreLineBuilt)
    {
        // Later frames copy the curve into the buffer the first frame made:
        // rebuilding through ManualObject::begin/end allocates every frame.
        Ogre::RenderOperation* operation = centreLine->getSections().front()->getRenderOperation();
        const Ogre::HardwareVertexBufferSharedPtr& buffer =
            operation->vertexData->vertexBufferBinding->getBuffer(0);
        // The buffer is reused only if a vertex is exactly one position of 12 bytes and the whole
        // curve fits. Otherwise the object is cleared and built again below.
        if (buffer->getVertexSize() == sizeof(Ogre::Vector3) &&
            buffer->getNumVertices() >= curvePoints.size())
        {
            // The final true discards the old contents, so the write need not wait for a draw
            // still using them; this is fine as the complete curve is rewritten.
            buffer->writeData(0, curvePoints.size() * sizeof(Ogre::Vector3), curvePoints.data(),
                              true);
            // The buffer may have room for more vertices than the curve has, so the count drawn is
            // set explicitly.
            operation->vertexData->vertexCount = curvePoints.size();
            Ogre::AxisAlignedBox bounds;
            for (const Ogre::Vector3& point : curvePoints)
                bounds.merge(point);
            // Writing to the buffer directly bypasses the bounds that ManualObject gathers in
            // position(). Without the new box and the node update, culling would go on using the
            // first frame's extent.
            centreLine->setBoundingBox(bounds);
            centreLineNode->needUpdate();
            return;
        }
        centreLine->clear();
    }
    centreLine->estimateVertexCount(curvePoints.size());
    centreLine->begin(lineMaterialName, Ogre::RenderOperation::OT_LINE_STRIP, lineMaterialGroup);
    for (const Ogre::Vector3& point : curvePoints)
        centreLine->position(point);
    centreLine->end();
    centreLineBuilt = true;
}

// The constructor leaves the flag false with everything visible, so the first call hides and sets
// it to true, and the second shows and sets it to false. Stale locators are placed before the flag
// flips, as no update may follow soon.
void Muscle::toggleLocators()
{
    originEntity->setVisible(locatorsVisibleNext);
    insertionEntity->setVisible(locatorsVisibleNext);
    middleEntity->setVisible(locatorsVisibleNext);
    dynamicEntity->setVisible(locatorsVisibleNext);
    centreLine->setVisible(locatorsVisibleNext);
    if (locatorsVisibleNext && locatorsStale)
        placeLocators();
    locatorsVisibleNext = !locatorsVisibleNext;
}

void Muscle::setMeshVisible(bool visible)
{
    meshEntity->setVisible(visible);
}

std::size_t Muscle::memoryBytes() const
{
    // The surface points are not added separately, because they lie inside the vertex access and
    // count there.
    return sizeof(*this) + vertexAccess->memoryBytes() + heapBytes(sectionPoints) +
           heapBytes(sectionRows) + heapBytes(sectionFrames) + heapBytes(curvePoints);
}

std::vector<Ogre::Matrix4> Muscle::getVertexTransforms() const
{
    std::vector<Ogre::Matrix4> transforms(surfacePointCount, Ogre::Matrix4::IDENTITY);
    for (std::size_t k = 0; k < transforms.size(); ++k)
    {
        // Integer division finds the section: with 12 points per section, vertex 29 takes frame 2.
        // A muscle without points never enters the loop, so the divisor is not zero here.
        transforms[k] = sectionFrames[k / pointsPerSection];
        transforms[k].setTrans(surfacePoints[k]);
    }
    return transforms;
}
