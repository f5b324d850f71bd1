/*
 * Turns a list of muscle designs on the demo character into finished records, and those records
 * into meshes and the muscle data file. Construction does the heavy work: the designs are
 * converted to world space, the character is posed at each key time to record its motion, and
 * MuscleLayout lays the muscles out on both. Meshes and data file are later built from the same
 * stored records through description(), so the two agree.
 */
#include "tools/character/MuscleMedia.h"

#include "tools/character/CharacterModel.h"
#include "tools/character/MuscleLayout.h"

#include <stdexcept>
#include <string>

namespace
{
// The demo character as the muscle layout sees any character: its bones in
// the bind pose and its fight, in the world.
CharacterModel demoModel(SkeletonSampler& character)
{
    // Bones go in by ascending id, so a bone's index in the model equals its demo id, and the
    // parent numbers and the designs' bone numbers need no translation.
    CharacterModel model;
    for (int id = 0; id < BoneCount; ++id)
    {
        const BoneLayout& layout = CharacterRig::bone(id);
        // In the bind pose every bone is turned like the stage.
        model.bones.push_back(
            {layout.name,
             layout.parent,
             {CharacterRig::worldPosition(layout.joint), CharacterRig::stageFacing()}});
    }
    model.motion.length = FightChoreography::length;
    for (float time : CharacterSkeleton::keyTimes())
    {
        // poseAt() changes the caller's sampler, so positions and orientations must be read before
        // the next key time. The character is left in the last key pose.
        character.poseAt(time);
        std::vector<BonePose> pose;
        for (int id = 0; id < BoneCount; ++id)
            pose.push_back({character.position(id), character.orientation(id)});
        model.motion.times.push_back(time);
        model.motion.poses.push_back(std::move(pose));
    }
    return model;
}

MuscleDesign inWorld(const MuscleDesign& design)
{
    // Bone numbers, radii and spring values are kept from the copy; just the two points and the
    // two directions change space.
    MuscleDesign world = design;
    world.origin = CharacterRig::worldPosition(design.origin);
    world.insertion = CharacterRig::worldPosition(design.insertion);
    world.bulge = CharacterRig::worldDirection(design.bulge);
    world.thicknessDirection = CharacterRig::worldDirection(design.thicknessDirection);
    return world;
}

MuscleDescription description(const MuscleRecord& record)
{
    MuscleDescription description;
    // The design is still in the character's own space, so the values taken from it are those that
    // do not depend on space; offsets, angles and outlines come from the layout.
    const MuscleDesign& design = record.design;
    description.stepRate = MuscleMedia::stepRate;
    description.name = design.name;
    description.originBone = CharacterRig::bone(design.originBone).name;
    description.insertionBone = CharacterRig::bone(design.insertionBone).name;
    description.orientationAngles = record.orientationAngles;
    description.originOffset = record.originOffset;
    description.insertionOffset = record.insertionOffset;
    description.restOffset = record.restOffset;
    description.bulgeFactor = design.bulgeFactor;
    description.stretchDivisor = design.stretchDivisor;
    description.sectionCount = MuscleMedia::sectionCount;
    description.pointsPerSection = MuscleMedia::pointsPerSection;
    description.restLength = record.restLength;
    description.sectionPoints = record.sectionPoints;
    description.stiffness = design.stiffness;
    description.damping = design.damping;
    description.mass = design.mass;
    description.stepFactor = MuscleMedia::stepFactor;
    return description;
}
} // namespace

MuscleMedia::MuscleMedia(SkeletonSampler& character)
    : MuscleMedia(character, MuscleCatalogue::all())
{
}

MuscleMedia::MuscleMedia(SkeletonSampler& character, const std::vector<MuscleDesign>& designs)
{
    std::vector<MuscleDesign> world;
    for (const MuscleDesign& design : designs)
        world.push_back(inWorld(design));
    const MuscleLayout layout(demoModel(character), world);
    smallestAngle = layout.smallestUpAngle();
    // Checked before any record is stored: an angle of 20 against the allowed 25 throws, and no
    // object comes to exist.
    if (smallestAngle < smallestAllowedUpAngle)
        throw std::runtime_error("a muscle comes within " + std::to_string(smallestAngle) +
                                 " degrees of its up reference during the fight");
    // Relies on the layout holding its muscles in the order of the designs. A record pairs the
    // unconverted design with bind vertices in the world.
    for (std::size_t m = 0; m < designs.size(); ++m)
    {
        const LaidMuscle& laid = layout.muscles()[m];
        records.push_back({designs[m], laid.record.orientationAngles, laid.record.originOffset,
                           laid.record.insertionOffset, laid.record.restOffset,
                           laid.record.restLength, laid.record.sectionPoints, laid.bindVertices});
    }
}

std::vector<Ogre::MeshPtr> MuscleMedia::createMeshes(const Ogre::AxisAlignedBox& reach) const
{
    std::vector<Ogre::MeshPtr> meshes;
    for (const MuscleRecord& record : records)
        meshes.push_back(MuscleLayout::createMesh(description(record), record.bindVertices, reach));
    return meshes;
}

void MuscleMedia::writeDataFile(const std::string& folder) const
{
    writeDataFile(records, folder);
}

void MuscleMedia::writeDataFile(const std::vector<MuscleRecord>& records, const std::string& folder)
{
    std::vector<MuscleDescription> descriptions;
    for (const MuscleRecord& record : records)
        descriptions.push_back(description(record));
    MuscleLayout::writeDataFile(descriptions, folder);
}
