/*
 * Reads muscle descriptions from a stream of tokens: a record count, one step rate shared by the
 * whole file, then the records field by field. A bad value marks its record as skipped while
 * reading goes on through the remaining fields, so further problems are found and the next record
 * starts at the right token. parse() passes finished records to a handler and messages to another;
 * load() connects these to the registry and the log.
 */
#include "muscle/MuscleDataFile.h"

#include "datafile/FieldReader.h"
#include "datafile/NumberToken.h"
#include "datafile/RecordCount.h"
#include "datafile/ReportLimit.h"
#include "datafile/TokenReader.h"
#include "muscle/MuscleManager.h"
#include "muscle/MuscleSweep.h"

#include <OgreLogManager.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace
{
// Outline points are read into a growing array: a count the file does not
// back with data costs no more memory than the file itself.
constexpr std::uint64_t maxReservedPoints = 65536;

// Bounds two products below, the vertex count and the steps per second, both of which are later
// formed in 32 bits.
constexpr std::uint64_t largestUnsigned = std::numeric_limits<std::uint32_t>::max();

// A field of the record, named in messages only, so the name is built only
// for a message.
struct Field
{
    // An index of -1 and a component of 0 mean that the field has none, so a plain field needs
    // only its name.
    const char* name;
    std::int64_t section = -1;
    std::int64_t point = -1;
    char component = 0;

    // The sixth point of the third section gives "sectionPoints[2][5].x" for its first coordinate.
    std::string describe() const
    {
        std::string text = name;
        if (section >= 0)
            text += "[" + std::to_string(section) + "][" + std::to_string(point) + "]";
        if (component)
            text += std::string(".") + component;
        return text;
    }
};

// Above 0, and not so small that the simulation's inverse of it is infinite.
float positiveNumber(FieldReader& reader, const Field& field)
{
    // If number() itself reported a problem, its result says nothing about the file's value, and a
    // range message on top would be misleading.
    const std::size_t problemsBefore = reader.problemCount();
    const float value = reader.number(field);
    if (reader.problemCount() != problemsBefore)
        return value;
    // Written as a negation so that NaN fails as well. The second test catches values such as
    // 1e-39, whose inverse 1e39 exceeds the largest float of about 3.4e38.
    if (!(value > 0))
        reader.skip(field, "must be above 0, found " + reader.token());
    else if (!std::isfinite(1.0f / value))
        reader.skip(field,
                    reader.token() + " is too small: its inverse is beyond single precision");
    return value;
}

// The coordinates are read in separate statements because C++ does not fix the order in which
// constructor arguments are evaluated, and each read consumes a token. `field` is a copy, so
// setting its component does not affect the caller.
Ogre::Vector3 vector(FieldReader& reader, Field field)
{
    field.component = 'x';
    const float x = reader.number(field);
    field.component = 'y';
    const float y = reader.number(field);
    field.component = 'z';
    const float z = reader.number(field);
    return Ogre::Vector3(x, y, z);
}

// The order of the reads is the file format: each takes the next token, so moving one shifts the
// meaning of all that follow.
void readRecord(FieldReader& reader, MuscleDescription& record)
{
    record.name = reader.word(Field{"name"});
    record.originBone = reader.word(Field{"originBone"});
    record.insertionBone = reader.word(Field{"insertionBone"});
    record.orientationAngles = vector(reader, {"orientationAngles"});
    record.originOffset = vector(reader, {"originOffset"});
    record.insertionOffset = vector(reader, {"insertionOffset"});
    record.restOffset = vector(reader, {"restOffset"});
    record.bulgeFactor = reader.number(Field{"bulgeFactor"});
    record.stretchDivisor = positiveNumber(reader, {"stretchDivisor"});

    record.sectionCount = reader.count(Field{"sectionCount"});
    if (record.sectionCount < 1 || record.sectionCount > MuscleSweep::maximumSectionCount)
        reader.skip(Field{"sectionCount"}, std::to_string(record.sectionCount) +
                                               " is outside 1 to " +
                                               std::to_string(MuscleSweep::maximumSectionCount));
    record.pointsPerSection = reader.count(Field{"pointsPerSection"});
    // Two 32-bit factors cannot overflow 64 bits, whereas in 32 bits 70000 x 70000 = 4900000000
    // would wrap to 605032704 and pass the test below.
    const std::uint64_t pointCount = std::uint64_t(record.sectionCount) * record.pointsPerSection;
    if (pointCount > largestUnsigned)
        reader.skip(Field{"pointsPerSection"},
                    std::to_string(record.pointsPerSection) + " points in each of " +
                        std::to_string(record.sectionCount) +
                        " sections are more vertices than a mesh can number");
    record.restLength = positiveNumber(reader, {"restLength"});

    // Once the record is known to be skipped its points are only checked.
    if (reader.isUsable())
        record.sectionPoints.reserve(
            std::min({pointCount, maxReservedPoints, reader.remainingTokenBound() / 3}));
    // One pass over the points, so that a section count with no points per
    // section costs nothing.
    for (std::uint64_t k = 0; k < pointCount; ++k)
    {
        // With 12 points per section, k = 29 is reported as [2][5]. The divisor cannot be zero,
        // since zero points per section make `pointCount` zero and the loop body never runs.
        const Ogre::Vector3 position =
            vector(reader, Field{"sectionPoints", std::int64_t(k / record.pointsPerSection),
                                 std::int64_t(k % record.pointsPerSection)});
        // Tested for every point, because a bad coordinate may make the record unusable halfway
        // through; later points are then read but not stored.
        if (reader.isUsable())
            record.sectionPoints.push_back(position);
    }
    // Assigning a new vector gives back the memory of points gathered before the record failed,
    // which clear() would keep.
    if (!reader.isUsable())
        record.sectionPoints = std::vector<Ogre::Vector3>();

    // The stored spring constants are the file's values scaled once, the
    // product rounded to single precision; the simulation uses the product.
    record.stiffness =
        static_cast<float>(reader.number(Field{"stiffness"}) * MuscleDataFile::stiffnessFactor);
    // A number that fits a float may stop fitting once scaled: 3e38 x 1.6 is 4.8e38.
    if (!std::isfinite(record.stiffness))
        reader.skip(Field{"stiffness"}, reader.token() + " x 1.6 is beyond single precision");
    record.damping =
        static_cast<float>(reader.number(Field{"damping"}) * MuscleDataFile::dampingFactor);
    record.mass = positiveNumber(reader, {"mass"});
    record.stepFactor = reader.unsignedValue(Field{"stepFactor"});
    // The rate is never negative here, so the cast keeps its value. The control point's step
    // length is computed from the same product in 32 bits, where 2000000000 x 3 would wrap to
    // 1705032704 and give a wrong step. A product of 0 is accepted and means the muscle never
    // steps.
    const std::uint64_t stepsPerSecond =
        std::uint64_t(static_cast<std::uint32_t>(record.stepRate)) * record.stepFactor;
    if (stepsPerSecond > largestUnsigned)
        reader.skip(Field{"stepFactor"}, "the step rate " + std::to_string(record.stepRate) +
                                             " x " + std::to_string(record.stepFactor) +
                                             " is more than 4294967295 steps per second");
}

// The step rate of the header: a whole number from 0 up. Anything else gets
// the default with a message; a negative rate would wrap round in the step's
// unsigned product to billions of steps per second, a step so short that the
// muscles would not move.
std::int32_t readStepRate(TokenReader& tokens, const std::string& fileName,
                          const MuscleDataFile::MessageHandler& onMessage)
{
    const std::string usingDefault =
        "; using " + std::to_string(MuscleDataFile::defaultStepRate) + " steps per second";
    if (!tokens.next())
    {
        onMessage(Ogre::LML_CRITICAL, fileName + ", line " + std::to_string(tokens.line()) +
                                          ": the file ends before the step rate" + usingDefault);
        return MuscleDataFile::defaultStepRate;
    }
    std::int64_t value = 0;
    // A token marked as cut is refused without parsing, whatever characters it holds. The upper
    // limit passed to the parser is what makes the narrowing cast below lossless.
    const NumberToken::Status status =
        tokens.isCut() ? NumberToken::Status::NotANumber
                       : NumberToken::parseSigned(tokens.token(), 0,
                                                  std::numeric_limits<std::int32_t>::max(), value);
    if (status == NumberToken::Status::Number)
        return static_cast<std::int32_t>(value);
    const std::string where = fileName + ", line " + std::to_string(tokens.line()) + ": ";
    const std::string found = NumberToken::quoted(tokens.token());
    std::string problem;
    // Any status left after this test is a whole number out of range, and the leading minus tells
    // which side: -5 is negative, 3000000000 is above the limit.
    if (status == NumberToken::Status::NotANumber)
        problem = "the step rate must be a whole number, found " + found;
    else if (tokens.token()[0] == '-')
        problem = "the step rate " + found + " is negative";
    else
        problem = "the step rate " + found + " is above 2147483647";
    onMessage(Ogre::LML_CRITICAL, where + problem + usingDefault);
    return MuscleDataFile::defaultStepRate;
}
} // namespace

int MuscleDataFile::parse(std::istream& input, const std::string& fileName, Ogre::Entity* character,
                          const RecordHandler& onRecord, const MessageHandler& onMessage)
{
    TokenReader tokens(input);
    const RecordCount header = RecordCount::read(tokens, fileName, "muscle");
    // A file without records is an ordinary case and logged at normal level, while an unusable
    // count is critical. Both return 0 before the step rate is read.
    if (header.outcome == RecordCount::Outcome::NoRecords)
    {
        onMessage(Ogre::LML_NORMAL, RecordCount::missingFileMessage(fileName));
        return 0;
    }
    if (header.outcome == RecordCount::Outcome::Unusable)
    {
        onMessage(Ogre::LML_CRITICAL, header.problem);
        return 0;
    }
    const std::int32_t stepRate = readStepRate(tokens, fileName, onMessage);

    return FieldReader::readRecords<MuscleDescription>(
        tokens, fileName, "muscle", header.count,
        [&]
        {
            // Every record starts from a fresh description, so no value carries over from the one
            // before. The step rate has to be set here, ahead of readRecord(), which multiplies it
            // by the step factor.
            MuscleDescription record;
            record.character = character;
            record.stepRate = stepRate;
            return record;
        },
        readRecord, onRecord,
        [&](const std::string& message) { onMessage(Ogre::LML_CRITICAL, message); });
}

void MuscleDataFile::load(Ogre::Entity* character, MuscleManager& registry,
                          const std::string& fileName)
{
    auto log = [](Ogre::LogMessageLevel level, const std::string& message)
    { Ogre::LogManager::getSingleton().logMessage(message, level); };
    // Limits only the muscles that were read well but refused by the registry. Messages about the
    // file's contents go straight to the log through parse().
    ReportLimit rejected(
        [&](const std::string& line) { log(Ogre::LML_CRITICAL, line); },
        "muscles of " + fileName +
            " skipped for reasons like those above (the viewer cannot build them)");
    // Opening is not tested here: a stream that failed to open delivers no tokens, and parse()
    // deals with that through the outcome of the record count.
    std::ifstream input(fileName, std::ios::binary);
    parse(
        input, fileName, character,
        [&](MuscleDescription&& record)
        {
            registry.addMuscle(std::move(record), [&](const std::string& line)
                               { rejected.add([&] { return line; }); });
        },
        log);
    // Has to follow parse(), because the refusals it sums up arrive from the record handler during
    // that call.
    rejected.finish();
}
