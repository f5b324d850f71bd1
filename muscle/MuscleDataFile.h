#pragma once

#include "muscle/MuscleDescription.h"

#include <OgreLog.h>

#include <functional>
#include <istream>
#include <string>

class MuscleManager;

// Reader of the muscle data file, "vorlanMuscleData.txt" in the working
// directory: whitespace-separated tokens whose order alone gives them meaning
// (line breaks carry none). A count of records and a step rate, then per
// record: name, origin bone, insertion bone; orientation angles, origin
// offset, insertion offset and rest offset as x y z; bulgeFactor,
// stretchDivisor, sectionCount, pointsPerSection, restLength; the
// sectionCount × pointsPerSection outline points as x y z, section 0 first;
// stiffness, damping, mass, stepFactor. Stiffness is multiplied by 1.6 and
// damping by 0.8 on reading.
//
// Numbers are read by the rules of datafile/NumberToken.h, tokens by
// datafile/TokenReader.h (the skin data file's reader uses the same). A
// missing file, an empty one or a count of 0 is reported as "Input file
// cannot be found: <file>"; any other count that is not a whole number from 1
// up gets a message of its own and gives no muscles. A step rate that is not a
// whole number from 0 up is reported and replaced by 25.
//
// Every message names the file, the line, the record, the muscle and the
// field. A record whose tokens are all of the right kind but whose values the
// viewer cannot use (sectionCount outside 1 to 100, more outline points than
// 32-bit vertex numbers, restLength, mass or stretchDivisor not above 0 or so
// small that their inverse is infinite, a value beyond single precision before
// or after scaling, a name with a control byte) is skipped and reading goes on:
// its length is known from its counts. A token of the wrong kind where a
// number is due, or the end of the file inside a record, stops the reading:
// the file is out of step from there on. The records before it are kept.
class MuscleDataFile
{
public:
    static constexpr const char* defaultFileName = "vorlanMuscleData.txt";
    // The step rate when the header gives none.
    static constexpr std::int32_t defaultStepRate = 25;
    // What the reader multiplies the file's stiffness and damping by.
    static constexpr double stiffnessFactor = 1.6;
    static constexpr double dampingFactor = 0.8;

    using RecordHandler = std::function<void(MuscleDescription&&)>;
    using MessageHandler = std::function<void(Ogre::LogMessageLevel, const std::string&)>;

    // Reads `input` (named `fileName` in messages) and hands every complete,
    // usable record to `onRecord` in file order, each with `character` and its
    // `origin`. Returns the number of records handed over. Time and memory are
    // linear in the input; nothing is reserved on a count's word alone.
    static int parse(std::istream& input, const std::string& fileName, Ogre::Entity* character,
                     const RecordHandler& onRecord, const MessageHandler& onMessage);

    // Opens `fileName` relative to the working directory and adds one muscle
    // per record to `registry` (MuscleManager::addMuscle: a record the viewer
    // cannot build is rejected with a message and the rest goes on); messages
    // go to the engine log.
    static void load(Ogre::Entity* character, MuscleManager& registry,
                     const std::string& fileName = defaultFileName);
};
