#pragma once

#include "muscle/GlobalMultiplier.h"
#include "skin/SkinDescription.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ogre
{
class SceneManager;
}

class Skin;

// The process-wide registry of skins: builds them from the skin data file's
// records, updates them once per frame after the muscles, shows and hides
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

    // Stores the scene manager for the skins to come, sets both display flags
    // to their start values and gives the skeleton proxy its hidden look. The
    // multiplier keeps its value.
    void initialise(Ogre::SceneManager* sceneManager);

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

    Ogre::SceneManager* sceneManager;
    std::vector<std::unique_ptr<Skin>> skins;
    bool skinsVisibleNext;
    bool skeletonProxyHidden;
    bool missingMaterialReported;
};
