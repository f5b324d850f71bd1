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

// The palm as a slim rod: the body's hands are too thin and too turned for a
// box to stay inside them, and its fingers too curled for a rod.
void addHand(ProxyBuilder& proxy, int hand)
{
    const BoneLayout& layout = CharacterRig::bone(hand);
    proxy.capsule(hand, layout.joint, (layout.joint + layout.tip) * 0.5f, 0.8f);
}

// A box from the heel to the toes, under the ankle.
void addFoot(ProxyBuilder& proxy, int foot)
{
    const Vector3 ankle = CharacterRig::bone(foot).joint;
    proxy.box(foot, Vector3(ankle.x, 2.6f, ankle.z + 5.0f), Quaternion::IDENTITY,
              Vector3(1.6f, 1.4f, 5.5f));
}
} // namespace

Ogre::MeshPtr ProxyMesh::create(const Ogre::AxisAlignedBox& reach)
{
    ProxyBuilder proxy;
    proxy.builder.beginSubMesh(MaterialLibrary::skeletonProxy);

    // Sized to lie inside the body at the bind pose.
    proxy.box(Pelvis, Vector3(0, 94, 2), Quaternion::IDENTITY, Vector3(8.5f, 4.2f, 5.0f));
    proxy.capsule(Spine, Vector3(0, 105, 3.5f), Vector3(0, 119, 2.5f), 6.0f);
    proxy.box(Chest, Vector3(0, 128, 1.5f), Quaternion::IDENTITY, Vector3(8.8f, 6.5f, 5.2f));
    proxy.capsule(Neck, Vector3(0, 142, 1), Vector3(0, 146, 1.5f), 2.5f);
    proxy.capsule(Head, Vector3(0, 157, 4), Vector3(0, 160, 4.5f), 5.6f);
    for (int side : {LeftClavicle, RightClavicle})
    {
        proxy.limb(side, 2.0f);
        proxy.limb(side + 1, 2.8f);
        proxy.limb(side + 2, 1.8f);
        addHand(proxy, side + 3);
    }
    for (int side : {LeftThigh, RightThigh})
    {
        proxy.limb(side, 4.4f);
        // The shin's rod stops short of the slim ankle.
        const BoneLayout& shin = CharacterRig::bone(side + 1);
        proxy.capsule(side + 1, shin.joint - Vector3(0, 3, 0), shin.tip + Vector3(0, 5, 0), 2.4f);
        addFoot(proxy, side + 2);
    }
    return proxy.builder.build(meshName, CharacterSkeleton::skeletonName, &reach);
}
