#include "skin/SkinManager.h"

#include "muscle/MuscleManager.h"
#include "skin/Skin.h"

#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <algorithm>
#include <exception>
#include <limits>
#include <numeric>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <unordered_map>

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

void SkinManager::initialise(Ogre::SceneManager* sceneManager, MuscleManager* muscles)
{
    this->sceneManager = sceneManager;
    muscleRegistry = muscles;
    planned = false;
    skinsVisibleNext = false;
    skeletonProxyHidden = true;
    applySkeletonProxyLook(true);
}

void SkinManager::createSkin(SkinDescription description,
                             const std::function<void(const std::string&)>& reportRejection)
{
    std::unique_ptr<Skin> skin =
        Skin::create(std::move(description), sceneManager, reportRejection, muscleRegistry);
    if (skin)
        skins.push_back(std::move(skin));
}

namespace
{
// With a skin for every core or more, each is deformed whole by the core that
// takes it; fewer are shared out among the cores.
SkinDeformation::Split splitFor(std::size_t skinCount)
{
    const std::size_t threads = tbb::this_task_arena::max_concurrency();
    return skinCount >= threads ? SkinDeformation::Split::OneTask
                                : SkinDeformation::Split::AcrossCores;
}
} // namespace

// As for the muscles: the skins deform in parallel between two passes on
// this thread, each from its own data and the finished muscle surfaces, so
// the results are those of updating them one after another.
void SkinManager::updateSkins(float)
{
    // Each skin goes to the other cores as soon as its bones are read on the
    // engine's thread, so that they deform it while this thread reads on.
    const SkinDeformation::Split split = splitFor(skins.size());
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

void SkinManager::updateMusclesAndSkins(float dt, const std::function<void()>& afterPosesRead)
{
    MuscleManager& muscles = muscleRegistry ? *muscleRegistry : MuscleManager::getSingleton();
    if (!planned || plannedMuscles != muscles.getMuscles().size() || plannedSkins != skins.size())
        planFrame(muscles);
    const SkinDeformation::Split split = splitFor(skins.size());
    muscles.beginUploads();
    tbb::task_group tasks;
    for (std::size_t g = 0; g < frameGroups.size(); ++g)
    {
        const FrameGroup& group = frameGroups[g];
        // A skin's bones first: the group's last muscle task deforms it. A
        // skin still to bind its muscles waits for them (below).
        for (std::uint32_t s : group.skins)
            if (!skins[s]->isBindPending())
                skins[s]->readPose();
        batchesLeft[g] = group.batchCount;
        if (group.batchCount == 0)
            tasks.run([this, g, split] { deformGroup(g, split); });
        for (std::size_t b = group.firstBatch; b < group.firstBatch + group.batchCount; ++b)
        {
            FrameBatch& batch = frameBatches[b];
            MuscleManager::readPoses(group.muscles, batch.begin, batch.end);
            tasks.run(
                [this, &batch, g, dt, split]
                {
                    batch.publishDue =
                        MuscleManager::simulate(frameGroups[g].muscles, batch.begin, batch.end, dt);
                    if (batchesLeft[g].fetch_sub(1) == 1)
                        deformGroup(g, split);
                });
        }
    }
    // Every pose is read (a skin that binds this frame binds to its muscles'
    // surfaces alone): the skeletons are free to move on. Should the step
    // fail, the frame still finishes (its buffers released, its results
    // published) before the failure goes on to the caller.
    std::exception_ptr stepFailure;
    if (afterPosesRead)
    {
        try
        {
            afterPosesRead();
        }
        catch (...)
        {
            stepFailure = std::current_exception();
        }
    }
    tasks.wait();
    for (const FrameBatch& batch : frameBatches)
        if (batch.publishDue)
            MuscleManager::publish(frameGroups[batch.group].muscles, batch.begin, batch.end);
    muscles.endUploads();
    for (const std::unique_ptr<Skin>& skin : skins)
        if (skin->isBindPending())
            skin->readPose();
    for (const std::unique_ptr<Skin>& skin : skins)
        skin->publish();
    if (stepFailure)
        std::rethrow_exception(stepFailure);
}

void SkinManager::deformGroup(std::size_t g, SkinDeformation::Split split)
{
    for (std::uint32_t s : frameGroups[g].skins)
        skins[s]->simulate(split);
}

void SkinManager::planFrame(const MuscleManager& muscleManager)
{
    const std::vector<std::unique_ptr<Muscle>>& muscles = muscleManager.getMuscles();
    std::unordered_map<const Muscle*, std::uint32_t> positionOf;
    for (std::size_t m = 0; m < muscles.size(); ++m)
        positionOf[muscles[m].get()] = static_cast<std::uint32_t>(m);

    // Skins that read a common muscle join one set (a union-find over the
    // skins); each muscle remembers the first skin that reads it.
    std::vector<std::uint32_t> parent(skins.size());
    std::iota(parent.begin(), parent.end(), 0u);
    const auto root = [&](std::uint32_t s)
    {
        while (parent[s] != s)
            s = parent[s] = parent[parent[s]];
        return s;
    };
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> firstReader(muscles.size(), none);
    for (std::uint32_t s = 0; s < skins.size(); ++s)
        for (const Muscle* muscle : skins[s]->getMuscles())
        {
            const auto found = muscle ? positionOf.find(muscle) : positionOf.end();
            if (found == positionOf.end())
                continue;
            std::uint32_t& reader = firstReader[found->second];
            if (reader == none)
                reader = s;
            else
                parent[root(s)] = root(reader);
        }

    // One group a set, in the order of their first skins, and one more for
    // the muscles no skin reads.
    frameGroups.clear();
    std::vector<std::uint32_t> groupOfRoot(skins.size(), none);
    for (std::uint32_t s = 0; s < skins.size(); ++s)
    {
        std::uint32_t& group = groupOfRoot[root(s)];
        if (group == none)
        {
            group = static_cast<std::uint32_t>(frameGroups.size());
            frameGroups.emplace_back();
        }
        frameGroups[group].skins.push_back(s);
    }
    FrameGroup unread;
    for (std::uint32_t m = 0; m < muscles.size(); ++m)
        (firstReader[m] == none ? unread : frameGroups[groupOfRoot[root(firstReader[m])]])
            .muscles.push_back(muscles[m].get());
    if (!unread.muscles.empty())
        frameGroups.push_back(std::move(unread));

    frameBatches.clear();
    for (std::size_t g = 0; g < frameGroups.size(); ++g)
    {
        FrameGroup& group = frameGroups[g];
        group.firstBatch = frameBatches.size();
        for (std::size_t begin = 0; begin < group.muscles.size(); begin += MuscleManager::batchSize)
        {
            FrameBatch batch;
            batch.group = g;
            batch.begin = begin;
            batch.end = std::min(group.muscles.size(), begin + MuscleManager::batchSize);
            frameBatches.push_back(batch);
        }
        group.batchCount = frameBatches.size() - group.firstBatch;
    }
    batchesLeft = std::make_unique<std::atomic<std::size_t>[]>(frameGroups.size());
    plannedMuscles = muscles.size();
    plannedSkins = skins.size();
    planned = true;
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
