#pragma once

// A tiny character for muscle tests on the headless engine: a skeleton with
// boneA at the origin and boneB 10 units along x (both children-free of
// animation, moved by hand), a one-triangle character mesh that carries it,
// the locator meshes, and muscle meshes built to order.

#include "muscle/MuscleDescription.h"
#include "tests/mesh/MeshVertexAccessTestMesh.h"
#include "tests/support/HeadlessOgre.h"

#include <Ogre.h>
#include <OgreTagPoint.h>

#include <cmath>
#include <cstring>
#include <string>

namespace musclescene
{
inline void ensureMedia()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    headless::sceneManager();

    testmesh::MeshSpec triangle;
    triangle.positions = {Ogre::Vector3(0, 0, 0), Ogre::Vector3(0.1f, 0, 0),
                          Ogre::Vector3(0, 0.1f, 0)};
    triangle.indices = {0, 1, 2};
    for (const char* name :
         {"sphereLocator.mesh", "sphereLocator2.mesh", "sphereLocator3.mesh", "axis.mesh"})
        testmesh::build(name, triangle);

    Ogre::SkeletonPtr skeleton =
        Ogre::SkeletonManager::getSingleton().create("muscleTestRig.skeleton", "General", true);
    Ogre::Bone* boneA = skeleton->createBone("boneA", 0);
    Ogre::Bone* boneB = skeleton->createBone("boneB", 1);
    boneA->addChild(boneB);
    boneB->setPosition(10, 0, 0);
    skeleton->setBindingPose();
    skeleton->load();

    Ogre::MeshPtr character = testmesh::build("muscleTestCharacter.mesh", triangle);
    character->setSkeletonName("muscleTestRig.skeleton");
    for (unsigned short v = 0; v < 3; ++v)
        character->addBoneAssignment(Ogre::VertexBoneAssignment{v, 0, 1.0f});
    character->_compileBoneAssignments();
}

// A character entity of its own (so bones can be moved per test), on a node at
// the origin.
inline Ogre::Entity* createCharacter(const std::string& name)
{
    ensureMedia();
    Ogre::SceneManager* sceneManager = headless::sceneManager();
    Ogre::Entity* entity = sceneManager->createEntity(name, "muscleTestCharacter.mesh");
    sceneManager->getRootSceneNode()->createChildSceneNode(name + "Node")->attachObject(entity);
    return entity;
}

// Moves a bone of `character` in its parent's space and brings the tag points
// on it up to date, as the frame's animation update does.
inline void placeBone(Ogre::Entity* character, const std::string& bone,
                      const Ogre::Vector3& position)
{
    Ogre::Bone* b = character->getSkeleton()->getBone(bone);
    b->setManuallyControlled(true);
    b->setPosition(position);
    character->getSkeleton()->_updateTransforms();
}

// Whether two arrays of points (surface points, frames) hold the same bits.
template <typename Points> bool sameBits(const Points& a, const Points& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// Frame `frame` of the tests' motion: boneB of character c of `count` moves
// on a path of its own.
inline void swingBones(Ogre::Entity* const* characters, int count, int frame)
{
    for (int c = 0; c < count; ++c)
        placeBone(characters[c], "boneB",
                  Ogre::Vector3(10.0f - 0.05f * frame, 2.0f * std::sin(0.3f * frame + c),
                                std::cos(0.2f * frame) + c));
}

// The mesh name + ".mesh" with sections × points logical vertices and, after
// them, `seams` copies of logical vertex 0 and one stray vertex; normals and
// texture coordinates.
inline Ogre::MeshPtr createMuscleMesh(const std::string& name, std::uint32_t vertexCount,
                                      std::uint32_t seams = 0)
{
    testmesh::MeshSpec content;
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        content.positions.emplace_back(float(v), 0, 0);
    for (std::uint32_t s = 0; s < seams; ++s)
        content.positions.emplace_back(0, 0, 0);
    content.positions.emplace_back(-50, -50, -50);
    content.normals.assign(content.positions.size(), Ogre::Vector3::UNIT_Z);
    // As a modelled muscle has them; the positions and normals then move to a
    // buffer of their own.
    content.textureCoordinates.assign(content.positions.size(), Ogre::Vector2(0.5f, 0.5f));
    for (std::uint32_t v = 0; v + 2 < content.positions.size(); ++v)
        content.indices.insert(content.indices.end(), {v, v + 1, v + 2});
    return testmesh::build(name + ".mesh", content);
}

// A muscle from boneA (origin) to boneB (insertion), rest length 10, circular
// outlines of radius 1 with one point ahead along the tangent; its mesh is
// built too.
inline MuscleDescription describeMuscle(const std::string& name, Ogre::Entity* character,
                                        std::uint32_t sections = 4, std::uint32_t points = 6,
                                        std::uint32_t seams = 2)
{
    MuscleDescription d;
    d.character = character;
    d.stepRate = 25;
    d.name = name;
    d.originBone = "boneA";
    d.insertionBone = "boneB";
    d.orientationAngles = Ogre::Vector3(0, 0, 0);
    d.restOffset = Ogre::Vector3(0, 1, 0);
    d.bulgeFactor = 1;
    d.stretchDivisor = 2;
    d.sectionCount = sections;
    d.pointsPerSection = points;
    d.restLength = 10;
    for (std::uint32_t i = 0; i < sections; ++i)
        for (std::uint32_t j = 0; j < points; ++j)
        {
            const float angle = 2 * float(M_PI) * j / points;
            d.sectionPoints.emplace_back(j == 0 ? 0.5f : 0.0f, std::cos(angle), std::sin(angle));
        }
    d.stiffness = 16;
    d.damping = 0.4f;
    d.mass = 1;
    d.stepFactor = 4;
    createMuscleMesh(name, sections * points, seams);
    return d;
}
} // namespace musclescene
