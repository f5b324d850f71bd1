#pragma once

// Muscles on any character: from designs (ends, belly and thickness in model
// space on the model's bones) to the muscle data file's records, their
// resting surfaces and one mesh per muscle. Each origin bone's up reference
// is chosen over the character's whole motion, as far as it can be from the
// line of every muscle on that bone, so that no muscle frame twists.

#include "muscle/MuscleDescription.h"
#include "tools/character/CharacterModel.h"
#include "tools/character/MuscleCatalogue.h"

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>

#include <string>
#include <vector>

struct LaidMuscle
{
    // Stiffness and damping as the file holds them, before the reader's
    // scaling; `character` stays unset.
    MuscleDescription record;
    std::vector<Ogre::Vector3> bindVertices; // swept outline points, world
};

class MuscleLayout
{
public:
    static constexpr int stepRate = 25;
    // 100 integration steps per second of simulation time.
    static constexpr unsigned stepFactor = 4;
    static constexpr unsigned sectionCount = 6;
    static constexpr unsigned pointsPerSection = 12;
    // The up reference should stay at least this far (degrees) from the line
    // of every muscle on its bone, or the muscle's frame twists wildly.
    static constexpr float smallestSafeUpAngle = 25.0f;
    // More motion samples than this add nothing to the choice of up.
    static constexpr std::size_t posesConsidered = 240;

    // `designs`: bone numbers are the model's, positions and directions are
    // in model space in the bind pose.
    MuscleLayout(const CharacterModel& model, const std::vector<MuscleDesign>& designs);
    // Muscles a user wrote, checked against the model's bones: throws
    // std::invalid_argument naming the muscle and the bone it lacks.
    MuscleLayout(const CharacterModel& model, const std::vector<MuscleDescription>& records);

    const std::vector<LaidMuscle>& muscles() const { return laid; }
    // Smallest angle (degrees) between a muscle's line and its up reference
    // over the whole motion.
    float smallestUpAngle() const { return smallestAngle; }

    // reach: where the muscles can ever be (the viewer rewrites the meshes in
    // world coordinates).
    std::vector<Ogre::MeshPtr> createMeshes(const Ogre::AxisAlignedBox& reach) const;
    void writeDataFile(const std::string& folder) const;

    // The mesh of one muscle from its resting surface: its outline points
    // first, section by section, then seam and cap copies.
    static Ogre::MeshPtr createMesh(const MuscleDescription& record,
                                    const std::vector<Ogre::Vector3>& bindVertices,
                                    const Ogre::AxisAlignedBox& reach);
    // The muscle data file of any records (stiffness and damping as the file
    // holds them), as folder/vorlanMuscleData.txt.
    static void writeDataFile(const std::vector<MuscleDescription>& records,
                              const std::string& folder);

private:
    std::vector<LaidMuscle> laid;
    float smallestAngle = 90.0f;
};
