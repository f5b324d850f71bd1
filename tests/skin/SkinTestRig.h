#pragma once

// A two-bone character and a small skin over it, built in memory for the tests
// of the skin and its registry: bone "upper" at the origin, its child "lower"
// 10 units up the y axis.

#include "skin/SkinDescription.h"
#include "tests/mesh/MeshVertexAccessTestMesh.h"
#include "tests/support/HeadlessOgre.h"

#include <Ogre.h>

#include <string>
#include <vector>

namespace skinrig
{
struct CapturedLog : Ogre::LogListener
{
    std::vector<std::string> messages;

    CapturedLog() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
    ~CapturedLog() override
    {
        Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this);
    }
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                       const Ogre::String&, bool&) override
    {
        messages.push_back(message);
    }
    // The messages that contain `part`.
    std::vector<std::string> containing(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::string& message : messages)
            if (message.find(part) != std::string::npos)
                found.push_back(message);
        return found;
    }
};

// The character entity "<prefix>Character" on a node at the origin.
inline Ogre::Entity* buildCharacter(const std::string& prefix)
{
    const std::string skeletonName = prefix + ".skeleton";
    Ogre::SkeletonPtr skeleton =
        Ogre::SkeletonManager::getSingleton().create(skeletonName, "General", true);
    Ogre::Bone* upper = skeleton->createBone("upper", 0);
    Ogre::Bone* lower = skeleton->createBone("lower", 1);
    upper->addChild(lower);
    lower->setPosition(0, 10, 0);
    skeleton->setBindingPose();

    testmesh::MeshSpec shape;
    shape.positions = {Ogre::Vector3::ZERO};
    Ogre::MeshPtr mesh = testmesh::build(prefix + "Character.mesh", shape);
    mesh->setSkeletonName(skeletonName);
    Ogre::SceneManager* sceneManager = headless::sceneManager();
    Ogre::Entity* character = sceneManager->createEntity(prefix + "Character", mesh->getName());
    sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(character);
    return character;
}

// Skin mesh "<name>.mesh": logical vertices 0 (1, 2, 0), 1 (1, 12, 0) and
// 2 (1, 10, 0); further vertex 3 at the place of vertex 1 and 4 elsewhere.
inline Ogre::MeshPtr buildSkinMesh(const std::string& name)
{
    testmesh::MeshSpec shape;
    shape.positions = {{1, 2, 0}, {1, 12, 0}, {1, 10, 0}, {1, 12, 0}, {5, 5, 5}};
    return testmesh::build(name + ".mesh", shape);
}

// Vertex 0 on the upper bone, 1 on the lower, 2 shared half and half; one
// muscle named `muscleName` with an influence on vertex 0.
inline SkinDescription describeSkin(const std::string& name, Ogre::Entity* character,
                                    const std::string& muscleName = "noSuchMuscle")
{
    SkinDescription description;
    description.character = character;
    description.name = name;
    description.origin = "test record '" + name + "'";
    description.vertexCount = 3;
    description.boneCount = 2;
    description.boneNames = {"upper", "lower"};
    description.boneWeights = {1, 0, 0, 1, 0.5f, 0.5f};
    description.skinMuscleCount = 1;
    description.muscleNames = {muscleName};
    description.muscleWeights = {1, 0, 0};
    description.influenceCounts = {1, 0, 0};
    description.influenceMuscles = {0};
    description.influencePoints = {0};
    description.influenceWeights = {1};
    return description;
}
// Skin `name` (its mesh built too) on the two bones of a muscle test
// character (tests/muscle/MuscleTestScene.h): vertex 0 on boneA
// and tied to point 1 of the first muscle, vertex 1 on boneB and tied to
// point 4 of the last, vertex 2 on both and tied to both.
inline SkinDescription describeSkinOnMuscles(const std::string& name, Ogre::Entity* character,
                                             const std::vector<std::string>& muscleNames)
{
    buildSkinMesh(name);
    SkinDescription d = describeSkin(name, character);
    d.boneNames = {"boneA", "boneB"};
    const auto count = static_cast<std::uint32_t>(muscleNames.size());
    d.skinMuscleCount = count;
    d.muscleNames = muscleNames;
    d.muscleWeights.assign(3 * count, 0.0f);
    d.influenceCounts = {0, 0, 0};
    d.influenceMuscles.clear();
    d.influencePoints.clear();
    d.influenceWeights.clear();
    if (count == 0)
        return d;
    const struct
    {
        std::uint32_t vertex, muscle, point;
        float weight;
    } ties[] = {{0, 0, 1, 1.0f}, {1, count - 1, 4, 1.0f}, {2, 0, 2, 0.5f}, {2, count - 1, 5, 0.5f}};
    for (const auto& tie : ties)
    {
        d.muscleWeights[tie.vertex * count + tie.muscle] += tie.weight;
        ++d.influenceCounts[tie.vertex];
        d.influenceMuscles.push_back(tie.muscle);
        d.influencePoints.push_back(tie.point);
        d.influenceWeights.push_back(tie.weight);
    }
    return d;
}

} // namespace skinrig
