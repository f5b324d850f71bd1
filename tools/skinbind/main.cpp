// skinbind: binds skin meshes to a character's bones and muscles and writes
// the skin data file. Runs the engine without a render system or window.
#include "tools/skinbind/SkinBindTool.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>

#include <iostream>
#include <memory>

namespace
{
// The engine parts that load meshes and skeletons, with a quiet log: the
// tool reports its own errors.
class HeadlessEngine
{
public:
    explicit HeadlessEngine(const std::vector<std::string>& mediaFolders)
    {
        logManager = std::make_unique<Ogre::LogManager>();
        logManager->createLog("skinbind.log", true, false, true);
        root = std::make_unique<Ogre::Root>("", "", "");
        bufferManager = std::make_unique<Ogre::DefaultHardwareBufferManager>();
        Ogre::MaterialManager::getSingleton().initialise();
        sceneManager = root->createSceneManager();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        for (const std::string& folder : mediaFolders)
            groups.addResourceLocation(folder, "FileSystem", "General");
        groups.initialiseResourceGroup("General");
    }

    ~HeadlessEngine()
    {
        root.reset();
        bufferManager.reset();
        logManager.reset();
    }

    Ogre::SceneManager* sceneManager = nullptr;

private:
    std::unique_ptr<Ogre::LogManager> logManager;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> bufferManager;
    std::unique_ptr<Ogre::Root> root;
};
} // namespace

int main(int argc, char** argv)
{
    SkinBindOptions options;
    try
    {
        bool showHelp = false;
        options =
            SkinBindTool::parseArguments(std::vector<std::string>(argv + 1, argv + argc), showHelp);
        if (showHelp)
        {
            std::cout << SkinBindTool::usage();
            return 0;
        }
    }
    catch (const SkinBindError& error)
    {
        std::cerr << "skinbind: " << error.what() << "\n\n" << SkinBindTool::usage();
        return 2;
    }
    if (options.mediaFolders.empty())
        options.mediaFolders.push_back(".");

    try
    {
        HeadlessEngine engine(options.mediaFolders);
        SkinBindTool::run(options, engine.sceneManager, std::cout);
        return 0;
    }
    catch (const SkinBindError& error)
    {
        std::cerr << "skinbind: " << error.what() << "\n";
    }
    catch (const Ogre::Exception& error)
    {
        std::cerr << "skinbind: " << error.getDescription() << "\n";
    }
    return 1;
}
