#pragma once

// Turns a CharacterModel standing in the world into the viewer's media: the
// skeleton with its motion as "staffFight", the skeleton proxy, the staff
// with "staffMove", and one mesh per skin whose own places come first (the
// viewer addresses a skin's vertices by number and moves every later vertex
// at the same place with the first one there). A character that authors its
// proxy or its staff's motion passes them in; otherwise they are generated
// from the bones.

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

// One solid of the skeleton proxy in model space at the bind pose, carried
// rigidly by its bone: a capsule from `from` to `to`, or a box around `from`.
struct ProxySolid
{
    enum Shape
    {
        Capsule,
        Box
    };
    Shape shape;
    int bone;
    Ogre::Vector3 from;
    Ogre::Vector3 to;
    float radius = 0;
    Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
    Ogre::Vector3 halfSize = Ogre::Vector3::ZERO;
    int segments = 12;
    int rings = 4;

    static ProxySolid capsule(int bone, const Ogre::Vector3& from, const Ogre::Vector3& to,
                              float radius);
    static ProxySolid box(int bone, const Ogre::Vector3& centre,
                          const Ogre::Quaternion& orientation, const Ogre::Vector3& halfSize);
};

// What a character may author instead of having it generated.
struct AuthoredMedia
{
    // Empty: a capsule around every bone that has a length.
    std::vector<ProxySolid> proxy;
    // The staff's pose at every sample of the motion; empty: the staff turns
    // with the right hand.
    std::vector<BonePose> staffMotion;
};

class CharacterMedia
{
public:
    static constexpr const char* proxyMeshName = "skeletonProxy.mesh";

    // rightHand: the bone that holds the staff, or -1: the staff then rests
    // beside the character (unless `authored` moves it). Throws
    // std::invalid_argument when an authored part does not fit the model.
    CharacterMedia(const CharacterModel& model, int rightHand, AuthoredMedia authored = {});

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
    AuthoredMedia authored;
    BonePose staffGrip; // in the hand's space
    Ogre::AxisAlignedBox motionReach;
};
