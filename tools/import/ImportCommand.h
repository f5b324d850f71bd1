#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>

// Input the importer cannot use; the message says what to fix.
struct ImportError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct ImportOptions
{
    std::string character;        // a rigged character, or a BVH motion alone
    std::string motion;           // a BVH motion to play on the character
    std::string animation;        // empty: the longest
    std::string muscles = "auto"; // "auto", "none" or a muscle data file
    std::string boneMap;
    bool force = false;
    std::string output;
};

// The importer: reads a character, stands it in the viewer's world, places
// muscles on it, binds its skins and writes a complete working directory for
// the viewer (configuration and static media copied from `runFolder`, the
// build's working directory, and a launcher `musclesim` that starts the
// viewer there). The directory is built beside the output and renamed into
// place at the end, so a failure leaves nothing half written.
class ImportCommand
{
public:
    static std::string usage();
    // Throws ImportError for a malformed command line; `showHelp` is set for
    // --help.
    static ImportOptions parseArguments(int argc, const char* const* argv, bool& showHelp);

    // Needs the engine's resource managers (HeadlessEngine, or a test's
    // engine) and creates its media in the default resource group, removing
    // them again before it returns. Writes what it does to `report`. Throws
    // ImportError (or the reader's CharacterImportError) for unusable input.
    static void run(const ImportOptions& options, const std::string& runFolder,
                    std::ostream& report);
};
