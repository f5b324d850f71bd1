/*
 * Builds the staff's mesh as a capsule along the y axis, centred on the origin, with the caller's
 * box as its bounds.
 */
#include "tools/character/StaffMedia.h"

#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"

#include <Ogre.h>

using Ogre::Vector3;

Ogre::MeshPtr StaffMedia::createMesh(const Ogre::AxisAlignedBox& reach)
{
    MeshBuilder builder;
    builder.beginSubMesh(MaterialLibrary::staff);
    builder.addCapsule(Vector3(0, -halfLength, 0), Vector3(0, halfLength, 0), radius, 0, 12, 2);
    return builder.build(meshName, skeletonName, &reach);
}
