#include "skin/SkinManager.h"

#include "skin/Skin.h"

#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace
{
const char* const skeletonProxyMaterialName = "skeletonProxyMaterial";
}

SkinManager& SkinManager::getSingleton()
{
    static SkinManager instance;
    return instance;
}

SkinManager::SkinManager()
    : muscleWeightMultiplier{1.0f, 0.0f, 20.0f, 0.1f}, sceneManager(nullptr),
      skinsVisibleNext(false), skeletonProxyHidden(true), missingMaterialReported(false)
{
}

// The skins' scene objects belong to the engine, which is gone by the time
// this runs; a skin's destructor frees only its own arrays.
SkinManager::~SkinManager() = default;

void SkinManager::initialise(Ogre::SceneManager* sceneManager)
{
    this->sceneManager = sceneManager;
    skinsVisibleNext = false;
    skeletonProxyHidden = true;
    applySkeletonProxyLook(true);
}

void SkinManager::createSkin(SkinDescription description,
                             const std::function<void(const std::string&)>& reportRejection)
{
    std::unique_ptr<Skin> skin =
        Skin::create(std::move(description), sceneManager, reportRejection);
    if (skin)
        skins.push_back(std::move(skin));
}

// As for the muscles: the skins deform in parallel between two passes on
// this thread, each from its own data and the finished muscle surfaces, so
// the results are those of updating them one after another.
void SkinManager::updateSkins(float)
{
    // Each skin goes to the other cores as soon as its bones are read on the
    // engine's thread, so that they deform it while this thread reads on.
    // With a skin for every core or more, each is deformed whole by the core
    // that takes it; fewer are shared out among the cores.
    const auto split = skins.size() >= std::size_t(tbb::this_task_arena::max_concurrency())
                           ? SkinDeformation::Split::OneTask
                           : SkinDeformation::Split::AcrossCores;
    tbb::task_group deformations;
    for (const std::unique_ptr<Skin>& skin : skins)
    {
        skin->readPose();
        deformations.run([&skin, split] { skin->simulate(split); });
    }
    deformations.wait();
    for (const std::unique_ptr<Skin>& skin : skins)
        skin->publish();
}

void SkinManager::toggleSkins()
{
    for (const std::unique_ptr<Skin>& skin : skins)
        skin->getSkinEntity()->setVisible(skinsVisibleNext);
    skinsVisibleNext = !skinsVisibleNext;
}

void SkinManager::toggleSkeletonProxy()
{
    // The flag says which look the material has; without a material it has none.
    if (applySkeletonProxyLook(!skeletonProxyHidden))
        skeletonProxyHidden = !skeletonProxyHidden;
}

bool SkinManager::applySkeletonProxyLook(bool hidden)
{
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(
        skeletonProxyMaterialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (!material || material->getNumTechniques() == 0 ||
        material->getTechnique(0)->getNumPasses() == 0)
    {
        if (!missingMaterialReported)
            Ogre::LogManager::getSingleton().logMessage(
                std::string("Material '") + skeletonProxyMaterialName +
                    "' not found (or it has no pass): the skeleton proxy keeps its look and "
                    "its display toggle does nothing",
                Ogre::LML_CRITICAL);
        missingMaterialReported = true;
        return false;
    }
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    if (hidden)
    {
        // Points that leave the frame's colour as it was. They must not write
        // depth either: invisible points that still do would punch a speckle
        // pattern into the translucent skin drawn after them.
        pass->setPolygonMode(Ogre::PM_POINTS);
        pass->setSceneBlending(Ogre::SBF_ZERO, Ogre::SBF_ONE);
        pass->setDepthWriteEnabled(false);
    }
    else
    {
        pass->setPolygonMode(Ogre::PM_SOLID);
        pass->setSceneBlending(Ogre::SBF_ONE, Ogre::SBF_ZERO);
        pass->setDepthWriteEnabled(true);
    }
    return true;
}
