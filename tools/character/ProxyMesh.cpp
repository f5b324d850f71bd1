#include "tools/character/ProxyMesh.h"

#include "tools/character/CharacterRig.h"
#include "tools/character/CharacterSkeleton.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"

namespace
{
using Ogre::Quaternion;
using Ogre::Vector3;

// Solids are built in the stage and moved into the world with the skeleton's
// placement, which is where the bones stand in the bind pose.
class ProxyBuilder
{
public:
    void capsule(int bone, const Vector3& from, const Vector3& to, float radius)
    {
        builder.addCapsule(CharacterRig::worldPosition(from), CharacterRig::worldPosition(to),
                           radius, bone);
    }
    void limb(int bone, float radius)
    {
        const BoneLayout& layout = CharacterRig::bone(bone);
        capsule(bone, layout.joint, layout.tip, radius);
    }
    void box(int bone, const Vector3& centre, const Quaternion& turn, const Vector3& halfSize)
    {
        builder.addBox(CharacterRig::worldPosition(centre), CharacterRig::worldOrientation(turn),
                       halfSize, bone);
    }

    MeshBuilder builder;
};

// A flat hand from the wrist to the finger tips, palm facing the body's
// front as in the bind pose.
void addHand(ProxyBuilder& proxy, int hand)
{
    const Vector3 wrist = CharacterRig::bone(hand).joint;
    const Vector3 fingertips = CharacterRig::bone(hand + 1).tip;
    const Vector3 axis = (fingertips - wrist).normalisedCopy();
    const Quaternion turn = Vector3::UNIT_Y.getRotationTo(axis);
    const float halfLength = 0.5f * wrist.distance(fingertips);
    proxy.box(hand, (wrist + fingertips) * 0.5f, turn, Vector3(2.8f, halfLength, 1.0f));
}

// A box from the heel to the toes, under the ankle.
void addFoot(ProxyBuilder& proxy, int foot)
{
    const Vector3 ankle = CharacterRig::bone(foot).joint;
    proxy.box(foot, Vector3(ankle.x, 3.2f, ankle.z + 7.0f), Quaternion::IDENTITY,
              Vector3(2.5f, 2.7f, 8.5f));
}
} // namespace

Ogre::MeshPtr ProxyMesh::create(const Ogre::AxisAlignedBox& reach)
{
    ProxyBuilder proxy;
    proxy.builder.beginSubMesh(MaterialLibrary::skeletonProxy);

    // Sized to lie inside the body at the bind pose.
    proxy.box(Pelvis, Vector3(0, 93, 1.5f), Quaternion::IDENTITY, Vector3(10, 5, 6.5f));
    proxy.limb(Spine, 6.5f);
    proxy.box(Chest, Vector3(0, 129, 1), Quaternion::IDENTITY, Vector3(10, 8, 6));
    proxy.limb(Neck, 3.5f);
    proxy.capsule(Head, Vector3(0, 155, 4), Vector3(0, 159, 5), 6.5f);
    for (int side : {LeftClavicle, RightClavicle})
    {
        proxy.limb(side, 2.0f);
        proxy.limb(side + 1, 3.2f);
        proxy.limb(side + 2, 2.4f);
        addHand(proxy, side + 3);
    }
    for (int side : {LeftThigh, RightThigh})
    {
        proxy.limb(side, 5.5f);
        proxy.limb(side + 1, 3.8f);
        addFoot(proxy, side + 2);
    }
    return proxy.builder.build(meshName, CharacterSkeleton::skeletonName, &reach);
}
