#pragma once

#include "muscle/GlobalMultiplier.h"
#include "skin/SkinDeformation.h"
#include "skin/SkinDescription.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ogre
{
class SceneManager;
}

class Muscle;
class MuscleManager;
class Skin;

// The process-wide registry of skins: builds them from the skin data file's
// records, updates them once per frame after the muscles (or runs the frame's
// whole simulation, the muscles' update with the skins'), shows and hides
// them, switches the look of the character's skeleton proxy, and holds the
// multiplier that scales every muscle influence of every skin.
class SkinManager
{
public:
    // Created on first call and kept until the process exits.
    static SkinManager& getSingleton();

    // The program uses the one instance getSingleton() returns; a test may
    // make registries of its own.
    SkinManager();
    ~SkinManager();
    SkinManager(const SkinManager&) = delete;
    SkinManager& operator=(const SkinManager&) = delete;

    // Stores the scene manager for the skins to come and the registry of the
    // muscles they read (the program's when null), sets both display flags to
    // their start values and gives the skeleton proxy its hidden look. The
    // multiplier keeps its value.
    void initialise(Ogre::SceneManager* sceneManager, MuscleManager* muscles = nullptr);

    // Builds one skin and appends it, unless the record cannot work: then the
    // reason goes to `reportRejection`, or to the engine log when that is
    // empty (Skin::create).
    void createSkin(SkinDescription description,
                    const std::function<void(const std::string&)>& reportRejection = nullptr);

    // Updates every skin; the skins do not use the time. They deform as
    // parallel tasks on every core, with the bits of updating them one by one
    // in creation order. Call it after updateMuscles, from the thread that
    // owns the engine.
    void updateSkins(float timeSinceLastFrame);

    // The frame's simulation: updateMuscles of the muscles' registry, then
    // updateSkins, with the same bits, but each skin deformed as soon as the
    // muscles it reads are done, while other muscles still simulate. Skins
    // that share a muscle go together; muscles no skin reads go last. A skin
    // so finds its muscles' surfaces in the caches of the core that made them,
    // and no core waits for every muscle before the skins begin. `dt` as for
    // updateMuscles; call it from the thread that owns the engine.
    //
    // `afterPosesRead`, when given, runs on this thread once every bone and
    // tag point the frame needs has been read, while the other cores still
    // simulate: the place for the animation step that poses the skeletons for
    // the next frame, which then overlaps the simulation instead of adding to
    // it. It must not touch the muscles or skins. What it throws reaches the
    // caller once the frame has finished.
    void updateMusclesAndSkins(float dt, const std::function<void()>& afterPosesRead = {});

    // Applies `skinsVisibleNext` to every skin, then inverts it.
    void toggleSkins();

    // Shows the skeleton proxy as solid opaque polygons when it has its
    // hidden look, and the other way round. Without the material "skeletonProxyMaterial"
    // the toggle does nothing (the lack is logged once).
    void toggleSkeletonProxy();

    std::size_t getSkinCount() const { return skins.size(); }
    Skin* getSkin(std::size_t index) const { return skins[index].get(); }
    bool getSkinsVisibleNext() const { return skinsVisibleNext; }
    bool isSkeletonProxyHidden() const { return skeletonProxyHidden; }

    // Read and written in place by the key controller and the settings overlay.
    GlobalMultiplier muscleWeightMultiplier;

private:
    // False when the material does not exist.
    bool applySkeletonProxyLook(bool hidden);
    // Sorts the muscles and skins into groups for updateMusclesAndSkins.
    void planFrame(const MuscleManager& muscleManager);
    // Deforms the skins of group `g` whose poses were read.
    void deformGroup(std::size_t g, SkinDeformation::Split split);

    Ogre::SceneManager* sceneManager;
    std::vector<std::unique_ptr<Skin>> skins;
    // The registry of the muscles the skins read; null for the program's.
    MuscleManager* muscleRegistry = nullptr;

    // updateMusclesAndSkins' plan, made again after initialise() and when a
    // muscle or skin is added. A group's muscles are in the registry's
    // order, its skins are positions in this one's list; its batches are
    // consecutive entries of `frameBatches`.
    struct FrameGroup
    {
        std::vector<Muscle*> muscles;
        std::vector<std::uint32_t> skins;
        std::size_t firstBatch = 0;
        std::size_t batchCount = 0;
    };
    // A batch of a group's muscles, one task; tasks on different cores write
    // `publishDue`, so each batch has a cache line of its own.
    struct alignas(64) FrameBatch
    {
        std::size_t group = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
        bool publishDue = false;
    };
    std::vector<FrameGroup> frameGroups;
    std::vector<FrameBatch> frameBatches;
    // Per group, its batches still simulating this frame.
    std::unique_ptr<std::atomic<std::size_t>[]> batchesLeft;
    std::size_t plannedMuscles = 0;
    std::size_t plannedSkins = 0;
    bool planned = false;
    bool skinsVisibleNext;
    bool skeletonProxyHidden;
    bool missingMaterialReported;
};
