// musclesim-import: one command from a rigged character (or a motion
// capture) to a working directory the viewer runs in.
#include "tools/character/HeadlessEngine.h"
#include "tools/import/ImportCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    ImportOptions options;
    try
    {
        bool showHelp = false;
        options = ImportCommand::parseArguments(argc, argv, showHelp);
        if (showHelp)
        {
            std::cout << ImportCommand::usage();
            return 0;
        }
    }
    catch (const ImportError& error)
    {
        std::cerr << "musclesim-import: " << error.what() << "\n\n" << ImportCommand::usage();
        return 1;
    }
    try
    {
        HeadlessEngine engine;
        ImportCommand::run(options, MUSCLESIM_RUN_DIR, std::cout);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cerr << "musclesim-import: " << error.what() << "\n";
    }
    return 1;
}
