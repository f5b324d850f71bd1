#include "tests/fuzz/FuzzScene.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef FUZZ_RUN_DIR
#define FUZZ_RUN_DIR "build/run"
#endif

namespace
{
class FuzzRoot : public Ogre::Root
{
public:
    FuzzRoot() : Ogre::Root("", "", "") {}
    // Entities apply an animation at most once per frame number, and with no
    // renderer the number never advances on its own.
    void advanceFrame() { ++mNextFrame; }
};

FuzzRoot* fuzzRoot = nullptr;

std::set<std::string> namesOf(const Ogre::SceneManager::MovableObjectMap& objects)
{
    std::set<std::string> names;
    for (const auto& entry : objects)
        names.insert(entry.first);
    return names;
}

void collectNodes(Ogre::Node* node, std::set<Ogre::SceneNode*>& nodes)
{
    for (Ogre::Node* child : node->getChildren())
    {
        nodes.insert(static_cast<Ogre::SceneNode*>(child));
        collectNodes(child, nodes);
    }
}
} // namespace

FuzzScene& FuzzScene::get()
{
    // Never destroyed: the fuzzer ends the process, and the engine's teardown
    // order would only add work to every run.
    static FuzzScene* scene = new FuzzScene();
    return *scene;
}

FuzzScene::FuzzScene() : scene(nullptr), characterEntity(nullptr), fight(nullptr)
{
    const char* fromEnvironment = std::getenv("MUSCLESIM_FUZZ_RUN_DIR");
    runDir = fromEnvironment ? fromEnvironment : FUZZ_RUN_DIR;
    const std::string media = runDir + "/media/generated";
    if (!std::filesystem::exists(media + "/skeletonProxy.mesh"))
    {
        std::fprintf(stderr,
                     "fuzz: no demo media in %s (build the program first, or point "
                     "MUSCLESIM_FUZZ_RUN_DIR at a build's run/ folder)\n",
                     media.c_str());
        std::exit(2);
    }

    Ogre::LogManager* logManager = new Ogre::LogManager();
    // Every message is dropped: the readers' and builders' reports are
    // exercised, not read.
    logManager->createLog("fuzz.log", true, false, true);
    fuzzRoot = new FuzzRoot();
    new Ogre::DefaultHardwareBufferManager();
    new Ogre::DefaultTextureManager();
    Ogre::MaterialManager::getSingleton().initialise();
    scene = fuzzRoot->createSceneManager();

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(media, "FileSystem", "General", false);
    groups.initialiseResourceGroup("General");

    characterEntity = scene->createEntity("skeletonProxyEntity", "skeletonProxy.mesh");
    scene->getRootSceneNode()
        ->createChildSceneNode("skeletonProxyNode")
        ->attachObject(characterEntity);
    fight = characterEntity->getAnimationState("staffFight");
    fight->setLoop(true);
    fight->setEnabled(true);
    // The locator meshes every muscle uses are part of the standing scene.
    for (const char* mesh :
         {"sphereLocator.mesh", "sphereLocator2.mesh", "sphereLocator3.mesh", "axis.mesh"})
        Ogre::MeshManager::getSingleton().load(mesh, "General");
    applyAnimation();
}

void FuzzScene::animate(float seconds)
{
    fight->addTime(seconds);
    applyAnimation();
}

void FuzzScene::applyAnimation()
{
    fuzzRoot->advanceFrame();
    characterEntity->_updateAnimation();
}

FuzzScene::Snapshot FuzzScene::snapshot() const
{
    Snapshot s;
    s.entities = namesOf(scene->getMovableObjects("Entity"));
    s.manualObjects = namesOf(scene->getMovableObjects("ManualObject"));
    collectNodes(scene->getRootSceneNode(), s.nodes);
    for (const std::string& group : Ogre::ResourceGroupManager::getSingleton().getResourceGroups())
        s.groups.insert(group);
    auto meshes = Ogre::MeshManager::getSingleton().getResourceIterator();
    while (meshes.hasMoreElements())
    {
        s.meshes.insert(meshes.peekNextKey());
        meshes.moveNext();
    }
    return s;
}

void FuzzScene::restore(const Snapshot& before)
{
    const Snapshot after = snapshot();
    // Objects first (each leaves its node or bone on destruction), then the
    // nodes they hung on.
    for (const std::string& name : after.entities)
        if (!before.entities.count(name))
            scene->destroyEntity(name);
    for (const std::string& name : after.manualObjects)
        if (!before.manualObjects.count(name))
            scene->destroyManualObject(name);
    for (Ogre::SceneNode* node : after.nodes)
        if (!before.nodes.count(node))
            scene->destroySceneNode(node);
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const std::string& name : after.groups)
        if (!before.groups.count(name))
            groups.destroyResourceGroup(name);
    // A mesh loaded for rewriting keeps what the input wrote into it, and
    // one that could not be found stays listed: the next input starts afresh.
    auto& meshes = Ogre::MeshManager::getSingleton();
    for (Ogre::ResourceHandle mesh : after.meshes)
        if (!before.meshes.count(mesh))
            meshes.remove(mesh);
    fight->setTimePosition(0);
    applyAnimation();
}
