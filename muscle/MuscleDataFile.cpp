#include "muscle/MuscleDataFile.h"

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
// Outline points are read one by one into a growing array, so a count that
// the file does not back with data costs no more memory than the file itself.
constexpr std::uint64_t initialPointReserve = 65536;

// Thrown by FieldReader when a field cannot be read or used; caught in parse.
struct FieldProblem
{
    std::string field;
    std::string problem;
};

// Reads the fields of one record (or of the header) from the token stream
// with the standard extraction for each type, and turns any failure into a
// FieldProblem that names the field and what the file holds there.
class FieldReader
{
public:
    explicit FieldReader(std::istream& input) : input(input) {}

    std::string word(const std::string& field)
    {
        std::string value;
        if (!(input >> value))
            throw FieldProblem{field, "expected a word, found the end of the file"};
        return value;
    }

    float number(const std::string& field) { return extract<float>(field, "a number"); }

    float positiveNumber(const std::string& field)
    {
        const float value = number(field);
        if (!(value > 0))
            throw FieldProblem{field, "must be above 0, found " + text(value)};
        return value;
    }

    Ogre::Vector3 vector(const std::string& field)
    {
        const float x = number(field + ".x");
        const float y = number(field + ".y");
        const float z = number(field + ".z");
        return Ogre::Vector3(x, y, z);
    }

    std::uint32_t count(const std::string& field)
    {
        // The standard extraction wraps "-3" round to a huge count.
        input >> std::ws;
        if (input.peek() == '-')
            throw FieldProblem{field, "expected a whole number of at least 0, found '" +
                                          nextToken() + "'"};
        return extract<std::uint32_t>(field, "a whole number of at least 0");
    }

    std::int32_t integer(const std::string& field)
    {
        return extract<std::int32_t>(field, "a whole number");
    }

    static std::string text(float value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

private:
    template <typename T> T extract(const std::string& field, const char* expected)
    {
        input >> std::ws;
        const std::istream::pos_type start = input.tellg();
        T value{};
        if (input >> value)
            return value;
        // Show the token that failed, not whatever follows the characters the
        // extraction consumed.
        input.clear();
        if (start != std::istream::pos_type(-1))
            input.seekg(start);
        throw FieldProblem{field, std::string("expected ") + expected + ", found " + found()};
    }

    std::string found()
    {
        const std::string token = nextToken();
        return token.empty() ? std::string("the end of the file") : "'" + token + "'";
    }

    std::string nextToken()
    {
        input.clear();
        std::string token;
        input >> token;
        return token;
    }

    std::istream& input;
};

std::string indexed(const std::string& field, std::uint32_t index)
{
    return field + "[" + std::to_string(index) + "]";
}

void readRecord(FieldReader& reader, MuscleDescription& record)
{
    record.name = reader.word("name");
    record.originBone = reader.word("originBone");
    record.insertionBone = reader.word("insertionBone");
    record.orientationAngles = reader.vector("orientationAngles");
    record.originOffset = reader.vector("originOffset");
    record.insertionOffset = reader.vector("insertionOffset");
    record.restOffset = reader.vector("restOffset");
    record.bulgeFactor = reader.number("bulgeFactor");
    record.stretchDivisor = reader.positiveNumber("stretchDivisor");

    record.sectionCount = reader.count("sectionCount");
    if (record.sectionCount < 1 || record.sectionCount > MuscleSweep::maximumSectionCount)
        throw FieldProblem{"sectionCount", std::to_string(record.sectionCount) +
                                               " is outside 1 to " +
                                               std::to_string(MuscleSweep::maximumSectionCount)};
    record.pointsPerSection = reader.count("pointsPerSection");
    const std::uint64_t pointCount = std::uint64_t(record.sectionCount) * record.pointsPerSection;
    if (pointCount > std::numeric_limits<std::uint32_t>::max())
        throw FieldProblem{"pointsPerSection",
                           std::to_string(record.pointsPerSection) + " points in each of " +
                               std::to_string(record.sectionCount) +
                               " sections are more vertices than a mesh can number"};
    record.restLength = reader.positiveNumber("restLength");

    record.sectionPoints.reserve(std::min(pointCount, initialPointReserve));
    for (std::uint32_t section = 0; section < record.sectionCount; ++section)
        for (std::uint32_t point = 0; point < record.pointsPerSection; ++point)
            record.sectionPoints.push_back(
                reader.vector(indexed(indexed("sectionPoints", section), point)));

    // The stored spring constants are in the file's units scaled once, the
    // product rounded to single precision.
    record.stiffness = static_cast<float>(reader.number("stiffness") * 1.6);
    record.damping = static_cast<float>(reader.number("damping") * 0.8);
    record.mass = reader.positiveNumber("mass");
    record.stepFactor = reader.count("stepFactor");
}

std::string place(const std::string& fileName, int record, int recordCount,
                  const std::string& muscleName)
{
    std::string where = "Muscle data file " + fileName;
    if (record < 0)
        return where + ", header";
    where += ", record " + std::to_string(record + 1) + " of " + std::to_string(recordCount);
    if (!muscleName.empty())
        where += " (muscle '" + muscleName + "')";
    return where;
}
} // namespace

int MuscleDataFile::parse(std::istream& input, const std::string& fileName, Ogre::Entity* character,
                          const RecordHandler& onRecord, const MessageHandler& onMessage)
{
    int muscleCount = 0;
    if (!(input >> muscleCount))
        muscleCount = 0;
    if (muscleCount == 0)
    {
        onMessage(Ogre::LML_NORMAL, "Input file cannot be found: " + fileName);
        return 0;
    }
    if (muscleCount < 0)
        return 0;

    FieldReader reader(input);
    std::int32_t stepRate = defaultStepRate;
    try
    {
        stepRate = reader.integer("stepRate");
        if (stepRate < 0)
            throw FieldProblem{"stepRate", "must be 0 or above, found " + std::to_string(stepRate)};
    }
    catch (const FieldProblem& problem)
    {
        onMessage(Ogre::LML_CRITICAL, place(fileName, -1, muscleCount, "") + ", field " +
                                          problem.field + ": " + problem.problem +
                                          ". No muscles are read.");
        return 0;
    }

    int created = 0;
    for (int index = 0; index < muscleCount; ++index)
    {
        MuscleDescription record;
        record.character = character;
        record.stepRate = stepRate;
        try
        {
            readRecord(reader, record);
        }
        catch (const FieldProblem& problem)
        {
            const int skipped = muscleCount - index;
            onMessage(Ogre::LML_CRITICAL,
                      place(fileName, index, muscleCount, record.name) + ", field " +
                          problem.field + ": " + problem.problem + ". Skipping " +
                          (skipped == 1 ? std::string("this record")
                                        : "this record and the " + std::to_string(skipped - 1) +
                                              " after it") +
                          ".");
            return created;
        }
        onRecord(std::move(record));
        ++created;
    }
    return created;
}

void MuscleDataFile::load(Ogre::Entity* character, MuscleManager& registry,
                          const std::string& fileName)
{
    std::ifstream input(fileName);
    parse(
        input, fileName, character,
        [&registry](MuscleDescription&& record) { registry.createMuscle(std::move(record)); },
        [](Ogre::LogMessageLevel level, const std::string& message)
        { Ogre::LogManager::getSingleton().logMessage(message, level); });
}
