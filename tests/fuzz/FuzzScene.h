#pragma once

// The headless engine under the fuzz targets: a window-less Ogre with the
// demo media the build generates (character, locator and muscle meshes, skin
// mesh), the character entity with its fight animation, and a way to put the
// scene back as it was after each input, so that every input meets the same
// engine state.

#include <OgreResource.h>

#include <set>
#include <string>

class FuzzScene
{
public:
    // The one scene of the process, created on first call. Exits the process
    // with a message when the demo media cannot be found.
    static FuzzScene& get();

    Ogre::SceneManager* sceneManager() const { return scene; }
    Ogre::Entity* character() const { return characterEntity; }
    // The folder holding the program's working directory (data files) of the
    // build whose media are used.
    const std::string& runFolder() const { return runDir; }

    // Advances the fight animation by `seconds` and applies it to the bones,
    // as the frame loop does between two frames.
    void animate(float seconds);

    // What exists before an input; restore() removes whatever the input added
    // (scene objects, scene nodes, resource groups, meshes) and puts the animation back to its
    // start, so the next input finds the same meshes, names and pose.
    struct Snapshot
    {
        std::set<std::string> entities;
        std::set<std::string> manualObjects;
        std::set<Ogre::SceneNode*> nodes;
        std::set<std::string> groups;
        std::set<Ogre::ResourceHandle> meshes;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot& before);

private:
    FuzzScene();
    void applyAnimation();

    std::string runDir;
    Ogre::SceneManager* scene;
    Ogre::Entity* characterEntity;
    Ogre::AnimationState* fight;
};
