#pragma once

// Turns a CharacterModel standing in the world into the viewer's media: the
// skeleton with its motion as "staffFight", the skeleton proxy, the staff
// with "staffMove", and one mesh per skin whose own places come first (the
// viewer addresses a skin's vertices by number and moves every later vertex
// at the same place with the first one there).

#include "tools/character/CharacterModel.h"
#include "tools/character/SkinBinder.h"

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>
#include <OgreSkeleton.h>

#include <string>
#include <vector>

struct SkinMesh
{
    std::string name; // a word: the mesh is name + ".mesh"
    Ogre::MeshPtr mesh;
    std::vector<Ogre::Vector3> logicalVertices; // the mesh's first vertices
    // Per logical vertex; empty when the model gave none (weighed by shape).
    std::vector<std::vector<SkinBinder::BoneWeight>> boneWeights;
};

class CharacterMedia
{
public:
    // rightHand: the bone that holds the staff, or -1: the staff then rests
    // beside the character.
    CharacterMedia(const CharacterModel& model, int rightHand);

    // Everything the bones and the staff reach during the motion, with room
    // for the solids around them.
    const Ogre::AxisAlignedBox& reach() const { return motionReach; }
    // Room for muscles and skins, which the viewer rewrites in world
    // coordinates and which can swell.
    Ogre::AxisAlignedBox deformableReach() const;

    Ogre::SkeletonPtr createSkeleton() const;
    Ogre::MeshPtr createProxy() const;
    Ogre::SkeletonPtr createStaffSkeleton() const;
    std::vector<SkinMesh> createSkins() const;

    // Bones as the binding tool sees them.
    std::vector<SkinBinder::Bone> binderBones() const;

    // Saves a skeleton as it stands, which must be its bind pose.
    static void save(const Ogre::SkeletonPtr& skeleton, const std::string& folder);

private:
    BonePose staffAt(std::size_t sample) const;

    const CharacterModel& model;
    int rightHand;
    BonePose staffGrip; // in the hand's space
    Ogre::AxisAlignedBox motionReach;
};
