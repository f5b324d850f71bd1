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

// A flat hand along its bone, palm facing forward as in the bind pose.
void addHand(ProxyBuilder& proxy, int hand)
{
    const BoneLayout& layout = CharacterRig::bone(hand);
    const Vector3 axis = CharacterRig::bindAxis(hand);
    const Quaternion turn = Vector3::UNIT_Y.getRotationTo(axis);
    proxy.box(hand, (layout.joint + layout.tip) * 0.5f, turn, Vector3(4.0f, 8.5f, 1.8f));
}

void addFoot(ProxyBuilder& proxy, int foot)
{
    const float x = CharacterRig::bone(foot).joint.x;
    proxy.box(foot, Vector3(x, 3.5f, 5.0f), Quaternion::IDENTITY, Vector3(4.5f, 3.5f, 10.5f));
}
} // namespace

Ogre::MeshPtr ProxyMesh::create(const Ogre::AxisAlignedBox& reach)
{
    ProxyBuilder proxy;
    proxy.builder.beginSubMesh(MaterialLibrary::skeletonProxy);

    proxy.box(Pelvis, Vector3(0, 95, -1), Quaternion::IDENTITY, Vector3(14, 7, 9));
    proxy.limb(Spine, 9.0f);
    proxy.box(Chest, Vector3(0, 133, -1), Quaternion::IDENTITY, Vector3(15, 11, 9.5f));
    proxy.limb(Neck, 4.5f);
    proxy.capsule(Head, Vector3(0, 156, 1), Vector3(0, 161, 1), 8.5f);
    for (int side : {LeftClavicle, RightClavicle})
    {
        proxy.limb(side, 3.5f);
        proxy.limb(side + 1, 4.8f);
        proxy.limb(side + 2, 3.8f);
        addHand(proxy, side + 3);
    }
    for (int side : {LeftThigh, RightThigh})
    {
        proxy.limb(side, 7.0f);
        proxy.limb(side + 1, 5.0f);
        addFoot(proxy, side + 2);
    }
    return proxy.builder.build(meshName, CharacterSkeleton::skeletonName, &reach);
}
