/*
 * Builds four small static meshes with MeshBuilder: three spheres that differ in name and
 * material, and one mesh of three bars along the positive axes. Materials are referred to by
 * MaterialLibrary's names.
 */
#include "tools/character/LocatorMeshes.h"

#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"

namespace
{
using Ogre::Vector3;

const float sphereRadius = 1.2f;
const float axisLength = 8.0f;
const float axisHalfWidth = 0.2f;

Ogre::MeshPtr sphere(const char* meshName, const char* material)
{
    MeshBuilder builder;
    builder.beginSubMesh(material);
    // Bone -1 means no bone; build throws on such a vertex if a skeleton is named.
    builder.addSphere(Vector3::ZERO, sphereRadius, -1);
    return builder.build(meshName);
}

Ogre::MeshPtr axes()
{
    MeshBuilder builder;
    const float half = axisLength * 0.5f;
    builder.beginSubMesh(MaterialLibrary::axisX);
    // addBox takes a centre and half sizes: centre 4 with half size 4 makes the bar run from the
    // origin to 8.
    builder.addBox(Vector3(half, 0, 0), Ogre::Quaternion::IDENTITY,
                   Vector3(half, axisHalfWidth, axisHalfWidth), -1);
    // A new submesh for each bar, since a submesh carries a single material.
    builder.beginSubMesh(MaterialLibrary::axisY);
    builder.addBox(Vector3(0, half, 0), Ogre::Quaternion::IDENTITY,
                   Vector3(axisHalfWidth, half, axisHalfWidth), -1);
    builder.beginSubMesh(MaterialLibrary::axisZ);
    builder.addBox(Vector3(0, 0, half), Ogre::Quaternion::IDENTITY,
                   Vector3(axisHalfWidth, axisHalfWidth, half), -1);
    return builder.build("axis.mesh");
}
} // namespace

std::vector<Ogre::MeshPtr> LocatorMeshes::create()
{
    return {sphere("sphereLocator.mesh", MaterialLibrary::originLocator),
            sphere("sphereLocator2.mesh", MaterialLibrary::dynamicLocator),
            sphere("sphereLocator3.mesh", MaterialLibrary::middleLocator), axes()};
}
