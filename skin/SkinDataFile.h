#pragma once

#include "skin/SkinDescription.h"

#include <OgreLog.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

// Reader of the skin data file: a skin count, then one record per skin of
// whitespace-separated tokens (name, vertex and bone counts, bone names and
// weights, muscle count, names and weights, per-vertex muscle influences).
//
// Tokens and numbers follow the same rules as in the muscle data file
// (datafile/TokenReader.h, datafile/NumberToken.h, datafile/FieldReader.h),
// and so does the count: a missing file, an empty one or a count of 0 is
// "Input file cannot be found: <file>", any other count that is not a whole
// number from 1 up gets a message of its own. Every record is handed over as
// soon as it is complete. Every message names the file, the line, the record,
// the skin and the field. A record whose tokens are all of the right kind but
// whose values cannot be used (a weight beyond single precision, an index
// that is negative or above 4294967295, more bones than a skeleton can have,
// a name with a control byte) is skipped and reading goes on. A token of the
// wrong kind where a number is due, or the end of the file inside a record,
// stops the reading: nothing after it can be trusted to start a record. The
// records before it are kept.
class SkinDataFile
{
public:
    static constexpr const char* defaultFileName = "vorlanSkinData.txt";
    // The engine numbers a skeleton's bones with 16 bits.
    static constexpr std::uint32_t maximumBoneCount = 65536;

    using RecordHandler = std::function<void(SkinDescription&&)>;
    using MessageHandler = std::function<void(Ogre::LogMessageLevel, const std::string&)>;

    // Reads `input` (named `fileName` in messages) and hands every complete,
    // usable record to `onRecord` in file order, each with `character` and its
    // `origin`. Returns the number of records handed over. Time and memory are
    // linear in the input; nothing is reserved on a count's word alone.
    static int parse(std::istream& input, const std::string& fileName, Ogre::Entity* character,
                     const RecordHandler& onRecord, const MessageHandler& onMessage);

    // Opens `fileName` relative to the working directory and creates one skin
    // per record through SkinManager::createSkin (a record the viewer cannot
    // build is rejected with a message and the rest goes on); messages go to
    // the engine log.
    static void load(Ogre::Entity* character, const std::string& fileName = defaultFileName);
};
