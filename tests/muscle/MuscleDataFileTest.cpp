#include "muscle/MuscleDataFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using V = Ogre::Vector3;

struct Parsed
{
    std::vector<MuscleDescription> records;
    std::vector<std::pair<Ogre::LogMessageLevel, std::string>> messages;
    int returned = 0;
};

Parsed parse(const std::string& text)
{
    Parsed parsed;
    std::istringstream input(text);
    parsed.returned = MuscleDataFile::parse(
        input, "vorlanMuscleData.txt", nullptr,
        [&](MuscleDescription&& record) { parsed.records.push_back(std::move(record)); },
        [&](Ogre::LogMessageLevel level, const std::string& message)
        { parsed.messages.emplace_back(level, message); });
    return parsed;
}

// A record with 3 sections of 4 points: 36 point floats between restLength
// and stiffness, numbered 100, 101, ... so that their order shows.
std::string bicepsRecord(const std::string& separator)
{
    std::ostringstream out;
    out << "biceps" << separator << "upperArm forearm" << separator << "90 0 -45" << separator
        << "0.5 1 1.5" << separator << "2 2.5 3" << separator << "0 1 0" << separator
        << "0.75 2 3 4 12.5" << separator;
    for (int i = 0; i < 36; ++i)
        out << 100 + i << (i % 3 == 2 ? separator : " ");
    out << "10 0.5 1.25 4";
    return out.str();
}

TEST(MuscleDataFile, ReadsEveryFieldInTokenOrderAndScalesTheSpring)
{
    const Parsed parsed = parse("1 30\n" + bicepsRecord(" ") + "\n");
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.returned, 1);
    EXPECT_TRUE(parsed.messages.empty());
    const MuscleDescription& r = parsed.records[0];
    EXPECT_EQ(r.stepRate, 30);
    EXPECT_EQ(r.name, "biceps");
    EXPECT_EQ(r.originBone, "upperArm");
    EXPECT_EQ(r.insertionBone, "forearm");
    EXPECT_EQ(r.orientationAngles, V(90, 0, -45));
    EXPECT_EQ(r.originOffset, V(0.5f, 1, 1.5f));
    EXPECT_EQ(r.insertionOffset, V(2, 2.5f, 3));
    EXPECT_EQ(r.restOffset, V(0, 1, 0));
    EXPECT_EQ(r.bulgeFactor, 0.75f);
    EXPECT_EQ(r.stretchDivisor, 2.0f);
    EXPECT_EQ(r.sectionCount, 3u);
    EXPECT_EQ(r.pointsPerSection, 4u);
    EXPECT_EQ(r.restLength, 12.5f);
    ASSERT_EQ(r.sectionPoints.size(), 12u);
    EXPECT_EQ(r.sectionPoints[0], V(100, 101, 102));
    EXPECT_EQ(r.sectionPoints[5], V(115, 116, 117)); // section 1, point 1
    EXPECT_EQ(r.sectionPoints[11], V(133, 134, 135));
    EXPECT_EQ(r.stiffness, 16.0f);
    EXPECT_EQ(r.damping, 0.4f);
    EXPECT_EQ(r.mass, 1.25f);
    EXPECT_EQ(r.stepFactor, 4u);
}

TEST(MuscleDataFile, LineBreaksCarryNoMeaning)
{
    const Parsed oneLine = parse("2 25 " + bicepsRecord(" ") + " " + bicepsRecord(" "));
    const Parsed split = parse("2\n25\n" + bicepsRecord("\n   ") + "\n\n" + bicepsRecord("\t\n"));
    ASSERT_EQ(oneLine.records.size(), 2u);
    ASSERT_EQ(split.records.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        const MuscleDescription& a = oneLine.records[i];
        const MuscleDescription& b = split.records[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.restOffset, b.restOffset);
        EXPECT_EQ(a.sectionPoints, b.sectionPoints);
        EXPECT_EQ(a.stiffness, b.stiffness);
        EXPECT_EQ(a.stepFactor, b.stepFactor);
    }
}

TEST(MuscleDataFile, ACountOfZeroReadsAsAMissingFile)
{
    for (const char* text : {"0 25", "", "muscles 3", "   "})
    {
        const Parsed parsed = parse(text);
        EXPECT_TRUE(parsed.records.empty()) << text;
        ASSERT_EQ(parsed.messages.size(), 1u) << text;
        EXPECT_EQ(parsed.messages[0].first, Ogre::LML_NORMAL);
        EXPECT_EQ(parsed.messages[0].second, "Input file cannot be found: vorlanMuscleData.txt");
    }
}

TEST(MuscleDataFile, ANegativeCountReadsNothingAndSaysNothing)
{
    const Parsed parsed = parse("-2 25 " + bicepsRecord(" "));
    EXPECT_TRUE(parsed.records.empty());
    EXPECT_TRUE(parsed.messages.empty());
}

TEST(MuscleDataFile, TheStepRateMayBeZeroAndAnythingAfterTheLastRecordIsIgnored)
{
    const Parsed parsed = parse("1 0 " + bicepsRecord(" ") + " trailing words 1 2 3");
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0].stepRate, 0);
    EXPECT_TRUE(parsed.messages.empty());
}

// Replaces the n-th whitespace-separated token (0 = the count) of `text`.
std::string withToken(const std::string& text, int n, const std::string& replacement)
{
    std::istringstream in(text);
    std::ostringstream out;
    std::string token;
    for (int i = 0; in >> token; ++i)
        out << (i ? " " : "") << (i == n ? replacement : token);
    return out.str();
}

// The first `count` whitespace-separated tokens of `text`.
std::string firstTokens(const std::string& text, int count)
{
    std::istringstream in(text);
    std::ostringstream out;
    std::string token;
    for (int i = 0; i < count && in >> token; ++i)
        out << (i ? " " : "") << token;
    return out.str();
}

// Token numbers in "3 25 <record> <record> <record>": a record is 3 words,
// 15 floats and 2 counts, then its 36 point floats (from token 20 on), then
// 4 more values.
constexpr int recordTokens = 3 + 15 + 2 + 36 + 4;
constexpr int secondRecord = 2 + recordTokens;

TEST(MuscleDataFile, ABrokenRecordNamesItsPlaceAndKeepsTheRecordsBeforeIt)
{
    std::string file = "3 25";
    for (const char* name : {"first", "second", "third"})
        file += " " + withToken(bicepsRecord(" "), 0, name);

    struct Case
    {
        int token; // within the second record
        std::string replacement;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {4, "left", "field orientationAngles.y: expected a number, found 'left'"},
        {14, "x", "field restOffset.z: expected a number, found 'x'"},
        {17, "0", "field sectionCount: 0 is outside 1 to 100"},
        {17, "101", "field sectionCount: 101 is outside 1 to 100"},
        {17, "-3", "field sectionCount: expected a whole number of at least 0, found '-3'"},
        {18, "-4", "field pointsPerSection: expected a whole number of at least 0, found '-4'"},
        {18, "4294967295", "field pointsPerSection: 4294967295 points in each of 3 sections"},
        {19, "-12.5", "field restLength: must be above 0, found -12.5"},
        {19, "0", "field restLength: must be above 0, found 0"},
        {16, "0", "field stretchDivisor: must be above 0, found 0"},
        {16, "-1", "field stretchDivisor: must be above 0, found -1"},
        {20 + 7, "1e999", "field sectionPoints[0][2].y: expected a number, found '1e999'"},
        {20 + 36 + 2, "0", "field mass: must be above 0, found 0"},
        {20 + 36 + 3, "four",
         "field stepFactor: expected a whole number of at least 0, found 'four'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.replacement + " at token " + std::to_string(c.token));
        const Parsed parsed = parse(withToken(file, secondRecord + c.token, c.replacement));
        ASSERT_EQ(parsed.records.size(), 1u);
        EXPECT_EQ(parsed.records[0].name, "first");
        ASSERT_EQ(parsed.messages.size(), 1u);
        EXPECT_EQ(parsed.messages[0].first, Ogre::LML_CRITICAL);
        const std::string& message = parsed.messages[0].second;
        EXPECT_NE(message.find("Muscle data file vorlanMuscleData.txt, record 2 of 3 (muscle "
                               "'second'), " +
                               c.expected),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("Skipping this record and the 1 after it."), std::string::npos)
            << message;
    }
}

TEST(MuscleDataFile, ATruncatedFileEndsWithAMessageNotWithGarbage)
{
    const std::string record = bicepsRecord(" ");
    const std::string full = "2 25 " + record + " " + withToken(record, 0, "triceps");
    // Cut the second record one float before its last point is complete.
    const Parsed cutInPoints = parse(firstTokens(full, 2 + recordTokens + 20 + 35));
    ASSERT_EQ(cutInPoints.records.size(), 1u);
    ASSERT_EQ(cutInPoints.messages.size(), 1u);
    EXPECT_NE(cutInPoints.messages[0].second.find(
                  "record 2 of 2 (muscle 'triceps'), field sectionPoints[2][3].z: expected a "
                  "number, found the end of the file. Skipping this record."),
              std::string::npos)
        << cutInPoints.messages[0].second;

    const Parsed noSecond = parse("2 25 " + record);
    ASSERT_EQ(noSecond.records.size(), 1u);
    EXPECT_NE(noSecond.messages.at(0).second.find(
                  "record 2 of 2, field name: expected a word, found the end of the file"),
              std::string::npos)
        << noSecond.messages[0].second;
}

TEST(MuscleDataFile, AHugeCountOrPointCountCostsNoMoreThanTheFileHolds)
{
    // 40 million points per section, but the file ends after 40 floats.
    const Parsed parsed = parse("2000000000 25 " + withToken(bicepsRecord(" "), 18, "40000000"));
    EXPECT_TRUE(parsed.records.empty());
    ASSERT_EQ(parsed.messages.size(), 1u);
    EXPECT_NE(parsed.messages[0].second.find("record 1 of 2000000000 (muscle 'biceps'), field "
                                             "sectionPoints[0][13].y: expected a number, found "
                                             "the end of the file"),
              std::string::npos)
        << parsed.messages[0].second;
}

TEST(MuscleDataFile, ABrokenHeaderReadsNoMuscles)
{
    const std::string record = bicepsRecord(" ");
    for (const auto& [text, expected] :
         {std::pair<std::string, std::string>{"2 fast " + record,
                                              "field stepRate: expected a whole number, found "
                                              "'fast'"},
          {"2 -25 " + record, "field stepRate: must be 0 or above, found -25"},
          {"2\n", "field stepRate: expected a whole number, found the end of the file"}})
    {
        const Parsed parsed = parse(text);
        EXPECT_TRUE(parsed.records.empty()) << text;
        ASSERT_EQ(parsed.messages.size(), 1u) << text;
        EXPECT_NE(parsed.messages[0].second.find("Muscle data file vorlanMuscleData.txt, header, " +
                                                 expected),
                  std::string::npos)
            << parsed.messages[0].second;
    }
}
} // namespace
