#pragma once

// The demo muscles: one mesh per muscle, in its resting shape on the bind
// pose, and the muscle data file that hangs them on the character's bones.
// The work is MuscleLayout's, which lays muscles out on any character; this
// feeds it the demo skeleton and its fight.

#include "tools/character/CharacterSkeleton.h"
#include "tools/character/MuscleCatalogue.h"
#include "tools/character/MuscleLayout.h"

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>

#include <string>
#include <vector>

struct MuscleRecord
{
    MuscleDesign design;
    Ogre::Vector3 orientationAngles; // degrees, of the origin bone's up reference
    Ogre::Vector3 originOffset;      // in the origin bone's space
    Ogre::Vector3 insertionOffset;   // in the insertion bone's space
    Ogre::Vector3 restOffset;        // in the muscle frame
    float restLength;
    std::vector<Ogre::Vector3> sectionPoints; // section-major outlines
    std::vector<Ogre::Vector3> bindVertices;  // swept outline points, world
};

class MuscleMedia
{
public:
    static constexpr const char* dataFileName = "vorlanMuscleData.txt";
    static constexpr int stepRate = MuscleLayout::stepRate;
    // 100 integration steps per second of simulation time.
    static constexpr unsigned stepFactor = MuscleLayout::stepFactor;
    static constexpr unsigned sectionCount = MuscleLayout::sectionCount;
    static constexpr unsigned pointsPerSection = MuscleLayout::pointsPerSection;
    static constexpr float smallestAllowedUpAngle = MuscleLayout::smallestSafeUpAngle;

    // Poses character through the whole fight to choose each origin bone's
    // up reference.
    explicit MuscleMedia(SkeletonSampler& character);
    // The same for other muscles than the demo's.
    MuscleMedia(SkeletonSampler& character, const std::vector<MuscleDesign>& designs);

    const std::vector<MuscleRecord>& muscles() const { return records; }
    // Smallest angle (degrees) between a muscle's line and its up reference
    // over the whole fight.
    float smallestUpAngle() const { return smallestAngle; }

    // reach: where the muscles can ever be; the viewer rewrites the meshes in
    // world coordinates, so their bounds must hold all of it.
    std::vector<Ogre::MeshPtr> createMeshes(const Ogre::AxisAlignedBox& reach) const;
    void writeDataFile(const std::string& folder) const;
    // The data file of any records, for instance renamed copies of these.
    static void writeDataFile(const std::vector<MuscleRecord>& records, const std::string& folder);

private:
    std::vector<MuscleRecord> records;
    float smallestAngle = 90.0f;
};
