#pragma once

// A character as the offline pipeline sees it, whatever it came from: a
// skeleton in its bind pose, one motion sampled into poses, and skins whose
// vertices carry bone weights. Everything is in model space (the viewer's
// world), so that placing the character is one transform of all of it.

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

// Where a bone stands: its joint and its axes, in model space.
struct BonePose
{
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
};

struct ModelBone
{
    std::string name;
    int parent = -1; // an earlier bone, or -1 for a root
    BonePose bind;
};

// A motion sampled at fixed times: poses[k][b] is bone b at times[k]. The
// last sample repeats the first when the motion loops.
struct ModelMotion
{
    std::string name;
    float length = 0; // seconds
    std::vector<float> times;
    std::vector<std::vector<BonePose>> poses;
};

struct BoneInfluence
{
    std::uint32_t bone;
    float weight;
};

struct ModelSkin
{
    std::string name;
    std::vector<Ogre::Vector3> positions; // bind pose
    std::vector<Ogre::Vector3> normals;
    std::vector<std::uint32_t> triangles; // three vertex numbers each, counter-clockwise
    // Per vertex: at most 4 bones, weights adding up to 1; empty: the
    // binding weighs the vertices by their place.
    std::vector<std::vector<BoneInfluence>> influences;
    // Materials by run of triangles: from firstIndex (into triangles) up to
    // the next part's. Empty: the whole skin wears the skin material.
    struct Part
    {
        std::size_t firstIndex;
        std::string material;
    };
    std::vector<Part> parts;
};

struct CharacterModel
{
    std::vector<ModelBone> bones; // parents before their children
    ModelMotion motion;
    std::vector<ModelSkin> skins;

    // -1 when there is no such bone.
    int findBone(const std::string& name) const;
    std::vector<int> children(int bone) const;
    // Where a bone ends in the bind pose: the mean of its children's joints.
    // False for a bone without children, or whose children sit on its joint.
    bool boneEnd(int bone, Ogre::Vector3& end) const;
};
