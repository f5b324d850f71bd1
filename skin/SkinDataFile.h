#pragma once

#include "skin/SkinDescription.h"

#include <OgreLog.h>

#include <functional>
#include <iosfwd>
#include <string>

// Reader of the skin data file: a skin count, then one record per skin of
// whitespace-separated tokens (name, vertex and bone counts, bone names and
// weights, muscle count, names and weights, per-vertex muscle influences).
//
// Every record is handed over as soon as it is complete. A record that is cut
// short or holds a token of the wrong kind is rejected with a message naming
// the file, line, record and field; reading stops there, since nothing after
// it can be trusted to start a record, and the records before it are kept.
class SkinDataFile
{
public:
    static constexpr const char* defaultFileName = "vorlanSkinData.txt";

    using RecordHandler = std::function<void(SkinDescription&&)>;
    using MessageHandler = std::function<void(Ogre::LogMessageLevel, const std::string&)>;

    // Reads `input` (named `fileName` in messages) and hands every complete
    // record to `onRecord` in file order, each with `character`. Returns the
    // number of records handed over.
    static int parse(std::istream& input, const std::string& fileName, Ogre::Entity* character,
                     const RecordHandler& onRecord, const MessageHandler& onMessage);

    // Opens `fileName` relative to the working directory and creates one skin
    // per record through SkinManager::createSkin; messages go to the engine
    // log. Engine errors while a skin is built are not caught.
    static void load(Ogre::Entity* character, const std::string& fileName = defaultFileName);
};
