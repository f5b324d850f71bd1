#pragma once

#include "skin/SkinDeformation.h"
#include "skin/SkinDescription.h"

#include <OgreMatrix4.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ogre
{
class Bone;
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

class MeshVertexAccess;
class Muscle;
class MuscleManager;

// One mesh that follows the character's bones and the muscles' swept
// surfaces. It binds its bones when it is built (the skeleton stands in its
// bind pose during the scene assembly) and its muscles in its first update
// (the muscles have a surface only once they have been updated); every later
// update deforms the mesh through SkinDeformation.
class Skin
{
public:
    // Builds the skin of one record, or returns null after logging why the
    // viewer cannot build it: a name that is one of the viewer's own meshes,
    // a muscle's or another skin's; arrays that do not fit its counts; a bone
    // the skeleton lacks (or no skeleton); a mesh that is missing, cannot be
    // loaded or has fewer vertices than the record. Influences that cannot
    // work (unknown muscle, index out of range) are dropped with a message
    // (a few lines and a total) and the rest of the skin is kept.
    // The line saying why goes to `reportRejection`, or to the engine log when
    // that is empty. The muscles are looked up in `muscles`, the program's
    // registry when null.
    static std::unique_ptr<Skin>
    create(SkinDescription description, Ogre::SceneManager* sceneManager,
           const std::function<void(const std::string&)>& reportRejection = nullptr,
           const MuscleManager* muscles = nullptr);

    virtual ~Skin();

    // The frame time is not used: the skin follows bones and muscles as they
    // stand. The first call binds the muscles and moves nothing.
    void update(float timeSinceLastFrame);

    // update() in three steps, for updates that run on several threads:
    // readPose() and publish() call the engine (bones, buffer locks) and run
    // on the thread that owns it; simulate() between them is arithmetic on
    // this skin's own data and the muscles' surfaces, and may run on any
    // thread while other skins simulate (the muscles must be done).
    void readPose();
    void simulate(SkinDeformation::Split split = SkinDeformation::Split::AcrossCores);
    void publish();

    const std::string& getName() const { return name; }
    Ogre::Entity* getSkinEntity() const { return skinEntity; }
    bool isBindPending() const { return bindPending; }
    const SkinDeformation& getDeformation() const { return deformation; }
    const MeshVertexAccess& getVertexAccess() const { return *vertexAccess; }
    // The muscles the skin reads, in its record's order (null for a name that
    // named none).
    const std::vector<Muscle*>& getMuscles() const { return skinMuscles; }

    // Bytes of this object and everything it owns: vertex access, deformation
    // tables and per-frame arrays (not the engine's mesh and scene objects).
    std::size_t memoryBytes() const;

private:
    Skin(SkinDescription description, Ogre::SceneManager* sceneManager,
         std::vector<Ogre::Bone*> bones, std::vector<Muscle*> skinMuscles,
         const std::vector<std::uint32_t>& pointCounts);

    void refreshBoneTransforms();
    void takeMuscleSurfaces();

    Ogre::Entity* skinEntity;
    Ogre::SceneNode* skinNode;
    std::string name;
    std::string origin;
    std::unique_ptr<MeshVertexAccess> vertexAccess;
    bool bindPending;
    std::vector<Ogre::Bone*> bones;
    std::vector<Ogre::Affine3> boneTransforms;
    // Not owned; null for a name that names no muscle.
    std::vector<Muscle*> skinMuscles;
    // Each skin muscle's surface, read in place every frame rather than
    // copied: the muscles have finished their update by then. Taken once, as
    // a muscle's arrays stay where they are for its life.
    std::vector<SkinDeformation::MuscleSurface> muscleSurfaces;
    SkinDeformation deformation;
    // Set by readPose() when the mesh is to be deformed, with the multiplier
    // read then.
    bool deformDue;
    float muscleWeightMultiplier;
};
