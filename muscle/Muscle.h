#pragma once

#include "muscle/ControlPointDynamics.h"
#include "muscle/MuscleDescription.h"
#include "muscle/MuscleShape.h"

#include <OgreMatrix3.h>
#include <OgreMatrix4.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MeshVertexAccess;
class MuscleManager;

// One muscle on the character's skeleton: an origin and an insertion point on
// two bones, a simulated control point between them, and its own mesh swept
// every frame along the curve through the three points.
//
// The muscle owns its data and its vertex access; its scene objects (locator
// spheres, mesh entity, centre line, nodes) belong to the scene manager and
// are named after the muscle. Every update reads the registry's size,
// stiffness and damping multipliers.
class Muscle
{
public:
    // Empty when the description can make a muscle, otherwise why not: no
    // character, a section count outside 1 to 100, outline points that do not
    // match the counts, a mesh name + ".mesh" that is in no resource location,
    // cannot be loaded or cannot hold the swept vertices. Loads that mesh for
    // rewriting (MeshVertexAccess::loadDeformableMesh).
    static std::string describeProblem(const MuscleDescription& description);
    // The same check as the engine's InvalidParametersException, naming the
    // muscle.
    static void checkDescription(const MuscleDescription& description);

    // Creates the muscle's scene objects, its vertex access and its centre
    // line material. `orientationLocator` is the tag point of the origin
    // bone's orientation locator, shared with the other muscles on that bone.
    Muscle(Ogre::SceneManager* sceneManager, MuscleDescription description,
           Ogre::TagPoint* orientationLocator, const MuscleManager& registry);
    virtual ~Muscle();

    Muscle(const Muscle&) = delete;
    Muscle& operator=(const Muscle&) = delete;

    std::string getName() const { return name; }
    std::uint32_t getSectionCount() const { return sectionCount; }
    std::uint32_t getPointsPerSection() const { return pointsPerSection; }
    // Section frame and written position of every logical vertex (section
    // major), as of the last update; all identity before the first. Formed on
    // request from the section frames and surface points, which is how the
    // muscle keeps them: the twelve points of a section share one frame, and
    // the skins read them every frame.
    std::vector<Ogre::Matrix4> getVertexTransforms() const;
    // The surface points where they lie (in the vertex access's logical
    // vertices), with the reading half of a vector's interface.
    struct SurfacePoints
    {
        const Ogre::Vector3* points;
        std::size_t count;

        const Ogre::Vector3* data() const { return points; }
        std::size_t size() const { return count; }
        const Ogre::Vector3& operator[](std::size_t k) const { return points[k]; }
        const Ogre::Vector3* begin() const { return points; }
        const Ogre::Vector3* end() const { return points + count; }
    };

    // The frame of every section and the written position of every logical
    // vertex, rewritten by every update: the parts of the vertex transforms.
    // Sized when the muscle is made: the arrays stay where they are for its
    // life, so a reader may keep pointers into them.
    const std::vector<Ogre::Matrix3>& getSectionFrames() const { return sectionFrames; }
    SurfacePoints getSurfacePoints() const { return {surfacePoints, surfacePointCount}; }

    // Follows the bones, moves the control point and reshapes the mesh for a
    // frame of `dt` seconds. Allocates nothing.
    void update(float dt);

    // update() in three steps, for updates that run on several threads:
    // readPose() and publish() call the engine (bone attachments, scene
    // nodes, buffer locks) and run on the thread that owns it; simulate()
    // between them is arithmetic on this muscle's own data and may run on any
    // thread while other muscles simulate.
    // simulate() returns whether publish() has anything to do for this
    // update: a muscle whose locators are hidden and whose upload ends on any
    // thread need not be visited again. publish() does only what is due, so
    // it may be called regardless.
    void readPose();
    bool simulate(float dt);
    void publish();
    // simulate() in two steps. followPose() takes the muscle frame, the
    // control point's rest position and the cross-section scale from the
    // pose read: chains of square roots and divisions that need nothing
    // else of this frame. advance() moves the control point and reshapes the
    // mesh. followPoses() does followPose() for several muscles, their
    // muscle frames built eight at a time (the same bits), so that a task
    // runs it once for its batch before the muscles' advance().
    void followPose();
    static void followPoses(Muscle* const* muscles, std::size_t count);
    bool advance(float dt);
    // Start bringing what simulate() works on into the caches: a task calls
    // prefetch() for the next muscle before it simulates the current one,
    // prefetchTubes() for the one after and prefetchAccess() for the one
    // after that, so that each step reads what the step before brought (the
    // muscle itself a step earlier still).
    void prefetch() const;
    void prefetchTubes() const;
    void prefetchAccess() const;
    // The same for what readPose() reads, for the next muscles of that pass.
    void prefetchPose() const;

    // Shows or hides the four locator spheres and the centre line together,
    // by the muscle's own "next visibility" flag, then inverts the flag.
    void toggleLocators();

    bool isDynamicsEnabled() const { return controlPoint.dynamicsEnabled; }
    void setDynamicsEnabled(bool enabled) { controlPoint.dynamicsEnabled = enabled; }
    // Served at the next update in which a step is due.
    void requestReset() { controlPoint.resetRequested = true; }
    void setMeshVisible(bool visible);

    const ControlPoint& getControlPoint() const { return controlPoint; }
    float getStepLength() const { return stepLength; }
    Ogre::Entity* getMeshEntity() const { return meshEntity; }
    const MeshVertexAccess& getVertexAccess() const { return *vertexAccess; }
    MeshVertexAccess& getVertexAccess() { return *vertexAccess; }
    // Takes again from the mesh's access which steps of an upload run on the
    // engine's thread, after the access joined a ring of shared buffers.
    void refreshUploadSteps();

    // Bytes of this object and everything it owns: outlines, vertex
    // transforms, sweep output and vertex access (not the engine's objects).
    std::size_t memoryBytes() const;

private:
    // Checks before the first member takes anything over from `description`.
    static Ogre::Entity* checkedCharacter(const MuscleDescription& description);
    void createCentreLine();
    void drawCentreLine();
    void placeLocators();

    const MuscleManager& registry;
    Ogre::SceneManager* sceneManager;
    Ogre::Entity* character;

    std::string name;
    std::string originBone;
    std::string insertionBone;
    Ogre::Vector3 originOffset;
    Ogre::Vector3 insertionOffset;
    Ogre::Vector3 restOffset;
    float bulgeFactor;
    float stretchDivisor;
    float restLength;
    std::uint32_t sectionCount;
    std::uint32_t pointsPerSection;
    std::vector<Ogre::Vector3> sectionPoints;
    // The outline as the AVX sweep reads it (MuscleSweep::outlineRows), or
    // empty where the sweep reads sectionPoints.
    std::vector<float> sectionRows;
    float stiffness;
    float damping;
    float mass;
    std::uint32_t stepFactor;
    std::int32_t stepRate;

    Ogre::Entity* originEntity;
    Ogre::TagPoint* originPoint;
    Ogre::Entity* insertionEntity;
    Ogre::TagPoint* insertionPoint;
    Ogre::TagPoint* orientationLocator;
    Ogre::Entity* middleEntity;
    Ogre::SceneNode* middleNode;
    Ogre::Entity* dynamicEntity;
    Ogre::SceneNode* dynamicNode;
    Ogre::Entity* meshEntity;
    Ogre::SceneNode* meshNode;
    Ogre::ManualObject* centreLine;
    Ogre::SceneNode* centreLineNode;
    std::string lineMaterialName;
    std::string lineMaterialGroup;
    bool centreLineBuilt;
    // Updates went by while the locators and the centre line were hidden.
    bool locatorsStale;

    std::unique_ptr<MeshVertexAccess> vertexAccess;
    // The upload needs the engine's thread before the simulation
    // (MeshVertexAccess::beginsOnEngineThread) and after it
    // (!uploadsOnAnyThread). Kept here so that the passes on that thread need
    // not visit the vertex access when it does not.
    bool uploadBeginsOnEngineThread = true;
    bool uploadEndsOnEngineThread = true;
    // The vertex transforms, in parts: one frame per section, one position
    // per logical vertex. The sweep writes the positions straight into the
    // vertex access's logical vertices, which the upload then takes as they
    // are.
    std::vector<Ogre::Matrix3> sectionFrames;
    Ogre::Vector3* surfacePoints = nullptr;
    std::size_t surfacePointCount = 0;

    ControlPoint controlPoint;
    float stepLength;
    bool locatorsVisibleNext;

    // Frame, rest position, scale and sweep of the current pose. Degenerate
    // geometry (origin on insertion, a muscle along its up axis) has no frame
    // and no scale; the shape keeps the last good ones.
    MuscleShape shape;

    // Sweep output for the centre line, sized once.
    std::vector<Ogre::Vector3> curvePoints;

    // What readPose() found, for simulate(); a pose without finite bone
    // positions leaves the muscle as it was.
    bool poseUsable;
    Ogre::Vector3 poseOrigin;
    Ogre::Vector3 poseInsertion;
    Ogre::Vector3 poseUp;
};
