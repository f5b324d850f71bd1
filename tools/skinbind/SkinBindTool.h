#pragma once

#include "tools/character/SkinBinder.h"

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ogre
{
class SceneManager;
}

// Input the tool cannot work with; the message says what to fix.
struct SkinBindError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct SkinBindOptions
{
    // Folders holding the skeleton and the meshes; empty: the current folder.
    std::vector<std::string> mediaFolders;
    // A ".skeleton", or a ".mesh" that links the character's skeleton.
    std::string skeleton;
    // The muscle data file; empty: the skins follow their bones only.
    std::string muscleData;
    // Skin mesh names, with or without ".mesh".
    std::vector<std::string> skins;
    std::string output;
    SkinBinder::Settings settings;
    // Leave out skins whose mesh cannot be found instead of failing; with no
    // skin left nothing is written.
    bool skipMissingSkins = false;
};

// The binding tool: loads the character's skeleton in its bind pose, the
// muscles of the muscle data file (swept as they stand in their first frame)
// and the skin meshes through the engine's resource system, binds every skin
// with SkinBinder and writes the skin data file.
class SkinBindTool
{
public:
    static std::string usage();

    // Throws SkinBindError for a malformed command line; `showHelp` is set
    // for --help.
    static SkinBindOptions parseArguments(const std::vector<std::string>& arguments,
                                          bool& showHelp);

    // Meshes and skeletons are looked up in the resource group "General",
    // which the caller has set up; `sceneManager` lends entities for reading
    // vertices. Writes what it did to `report`. Throws SkinBindError for
    // missing or unusable input, before anything is written.
    static void run(const SkinBindOptions& options, Ogre::SceneManager* sceneManager,
                    std::ostream& report);
};
