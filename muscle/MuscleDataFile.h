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
// A count that does not read as a positive number is reported as "Input file
// cannot be found: <file>" and gives no muscles. A record cut short, a word
// where a number is due, or a value the simulation cannot use (sectionCount
// outside 1 to 100, restLength, mass or stretchDivisor not above 0, a
// negative count where an unsigned one is due) is reported with the file, the
// record, the muscle's name and the field; the records before it are kept and
// the rest of the file is skipped, since the token stream cannot be resynchronised.
class MuscleDataFile
{
public:
    static constexpr const char* defaultFileName = "vorlanMuscleData.txt";
    // The step rate when the header gives none.
    static constexpr std::int32_t defaultStepRate = 25;

    using RecordHandler = std::function<void(MuscleDescription&&)>;
    using MessageHandler = std::function<void(Ogre::LogMessageLevel, const std::string&)>;

    // Reads `input` (named `fileName` in messages) and hands every complete,
    // usable record to `onRecord` in file order, each with `character`.
    // Returns the number of records handed over.
    static int parse(std::istream& input, const std::string& fileName, Ogre::Entity* character,
                     const RecordHandler& onRecord, const MessageHandler& onMessage);

    // Opens `fileName` relative to the working directory and creates one
    // muscle per record on `registry`; messages go to the engine log. Engine
    // errors while a muscle is built are not caught.
    static void load(Ogre::Entity* character, MuscleManager& registry,
                     const std::string& fileName = defaultFileName);
};
