/*
 * Feeds muscle data texts to MuscleDataFile::parse and checks the records and log messages that
 * come back through its two callbacks. The input is a stream of whitespace-separated tokens: a
 * muscle count, a step rate, then one record after another, whose outline length follows from its
 * own two counts. muscleRecord writes such records with chosen fields replaced, and the local
 * parse collects what the reader delivers. The failure tests rest on one rule: a record with a
 * value out of range is dropped alone, while a token that leaves the reader's place in the stream
 * uncertain ends the reading.
 */
#include "muscle/MuscleDataFile.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace
{
using V = Ogre::Vector3;

// What one run of the reader delivered, in the order of the callbacks, kept so that a test can
// look at it after the reader has returned.
struct Parsed
{
    std::vector<MuscleDescription> records;
    std::vector<std::pair<Ogre::LogMessageLevel, std::string>> messages;
    int returned = 0;

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const MuscleDescription& record : records)
            result.push_back(record.name);
        return result;
    }
    std::string allMessages() const
    {
        std::string text;
        for (const auto& message : messages)
            text += message.second + "\n";
        return text;
    }
};

Parsed parse(const std::string& text)
{
    Parsed parsed;
    std::istringstream input(text);
    // Both lambdas refer to the local result, so they may not be called after this function
    // returns. The expected messages below repeat the file name given here, so the two must change
    // together.
    parsed.returned = MuscleDataFile::parse(
        input, "vorlanMuscleData.txt", nullptr,
        [&](MuscleDescription&& record) { parsed.records.push_back(std::move(record)); },
        [&](Ogre::LogMessageLevel level, const std::string& message)
        { parsed.messages.emplace_back(level, message); });
    return parsed;
}

// One record, field by field; `fields` replaces any of them by name
// ("sectionPoints" replaces the first point float). The outline has
// sectionCount × pointsPerSection points numbered 100, 101, ... so that their
// order shows; the counts used for it are the ones in `counts`, which default
// to the fields' values.
std::string muscleRecord(const std::string& name, std::map<std::string, std::string> fields = {},
                         std::pair<int, int> counts = {-1, -1}, const std::string& separator = " ")
{
    // Defaults that pass the reader's checks, so that a test's replacement is the one thing wrong
    // with a record. Stiffness and damping are as written in the file, before scaling.
    std::map<std::string, std::string> values = {{"originBone", "upperArm"},
                                                 {"insertionBone", "forearm"},
                                                 {"orientationAngles", "90 0 -45"},
                                                 {"originOffset", "0.5 1 1.5"},
                                                 {"insertionOffset", "2 2.5 3"},
                                                 {"restOffset", "0 1 0"},
                                                 {"bulgeFactor", "0.75"},
                                                 {"stretchDivisor", "2"},
                                                 {"sectionCount", "3"},
                                                 {"pointsPerSection", "4"},
                                                 {"restLength", "12.5"},
                                                 {"stiffness", "10"},
                                                 {"damping", "0.5"},
                                                 {"mass", "1.25"},
                                                 {"stepFactor", "4"}};
    // An unknown name lands in the map but is not written out, so a misspelt field leaves the
    // record at its defaults without an error.
    for (const auto& [field, value] : fields)
        values[field] = value;
    // Counts are passed explicitly where std::stoi cannot serve: it throws on 4294967295, which
    // does not fit an int, and reads 1e30 as 1.
    const int sections = counts.first >= 0 ? counts.first : std::stoi(values["sectionCount"]);
    const int points = counts.second >= 0 ? counts.second : std::stoi(values["pointsPerSection"]);
    std::ostringstream out;
    out << name;
    // The order of the names is the order of the tokens in the file; the text holds no field names
    // the reader could go by.
    for (const char* field : {"originBone", "insertionBone", "orientationAngles", "originOffset",
                              "insertionOffset", "restOffset", "bulgeFactor", "stretchDivisor",
                              "sectionCount", "pointsPerSection", "restLength"})
        out << separator << values[field];
    // Three floats a point: 3 sections of 4 points give 36 numbers, 100 to 135, and point k starts
    // at 100 + 3k.
    for (int i = 0; i < 3 * sections * points; ++i)
    {
        out << (i % 3 == 0 ? separator : " ");
        out << (i == 0 && fields.count("sectionPoints") ? fields["sectionPoints"]
                                                        : std::to_string(100 + i));
    }
    for (const char* field : {"stiffness", "damping", "mass", "stepFactor"})
        out << separator << values[field];
    return out.str();
}

TEST(MuscleDataFile, ReadsEveryFieldInTokenOrderAndScalesTheSpring)
{
    const Parsed parsed = parse("1 30\n" + muscleRecord("biceps") + "\n");
    ASSERT_EQ(parsed.records.size(), 1u) << parsed.allMessages();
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
    // Sections lie one after another, so point 1 of section 1 is index 1 × 4 + 1 = 5, and its
    // first float is 100 + 3 × 5 = 115.
    EXPECT_EQ(r.sectionPoints[5], V(115, 116, 117)); // section 1, point 1
    EXPECT_EQ(r.sectionPoints[11], V(133, 134, 135));
    // The file's stiffness of 10 is multiplied by 1.6 and its damping of 0.5 by 0.8, so the record
    // holds scaled values, not those written in the file.
    EXPECT_EQ(r.stiffness, 16.0f);
    EXPECT_EQ(r.damping, 0.4f);
    EXPECT_EQ(r.mass, 1.25f);
    EXPECT_EQ(r.stepFactor, 4u);
    EXPECT_EQ(r.origin, "vorlanMuscleData.txt, line 2, muscle record 1 of 1 ('biceps')");
}

TEST(MuscleDataFile, LineBreaksByteOrderMarkAndCarriageReturnsCarryNoMeaning)
{
    // Words behind the last counted record are ignored without a message: the count, not the end
    // of the file, ends the reading.
    const Parsed oneLine =
        parse("2 25 " + muscleRecord("a") + " " + muscleRecord("b") + " trailing words 1 2");
    const Parsed split = parse("2\n25\n" + muscleRecord("a", {}, {-1, -1}, "\n   ") + "\n\n" +
                               muscleRecord("b", {}, {-1, -1}, "\t\n"));
    // The byte order mark stands in a literal of its own because a hex escape takes in all hex
    // digits that follow and would swallow the 2.
    const Parsed windows = parse("\xEF\xBB\xBF"
                                 "2\r\n25\r\n" +
                                 muscleRecord("a", {}, {-1, -1}, "\r\n") + "\r\n" +
                                 muscleRecord("b", {}, {-1, -1}, "\r\n") + "\r\n");
    // oneLine is in the list too, and first, so that its two records are confirmed before the
    // others are compared with them.
    for (const Parsed* parsed : {&oneLine, &split, &windows})
    {
        ASSERT_EQ(parsed->records.size(), 2u) << parsed->allMessages();
        EXPECT_TRUE(parsed->messages.empty()) << parsed->allMessages();
        for (int i = 0; i < 2; ++i)
        {
            const MuscleDescription& a = oneLine.records[i];
            const MuscleDescription& b = parsed->records[i];
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.restOffset, b.restOffset);
            EXPECT_EQ(a.sectionPoints, b.sectionPoints);
            EXPECT_EQ(a.stiffness, b.stiffness);
            EXPECT_EQ(a.stepFactor, b.stepFactor);
        }
    }
}

// The first token is read by one rule in both data files: only a missing
// file, an empty one or a count of 0 reads as "cannot be found".
TEST(MuscleDataFile, TheCountIsAWholeTokenAndOnlyZeroReadsAsAMissingFile)
{
    const std::string record = " 25 " + muscleRecord("biceps");
    struct Case
    {
        std::string text;
        Ogre::LogMessageLevel level;
        std::string message;
    };
    // An empty file, one with just a byte order mark and whitespace, and a count of 0 give the
    // same normal message; the rest are critical. The token must be a whole number to its last
    // character, so 2x is not read as 2. 4294967295 is compared with the limit 2147483647 rather
    // than wrapped to -1, so it is reported as too large and not as negative.
    const Case cases[] = {
        {"", Ogre::LML_NORMAL, "Input file cannot be found: vorlanMuscleData.txt"},
        {"\xEF\xBB\xBF \r\n", Ogre::LML_NORMAL, "Input file cannot be found: vorlanMuscleData.txt"},
        {"0" + record, Ogre::LML_NORMAL, "Input file cannot be found: vorlanMuscleData.txt"},
        {"2x" + record, Ogre::LML_CRITICAL,
         "vorlanMuscleData.txt, line 1: the muscle count must be a whole number, found '2x'; "
         "no muscles are read"},
        {"muscles 3", Ogre::LML_CRITICAL, "must be a whole number, found 'muscles'"},
        {"1e30" + record, Ogre::LML_CRITICAL, "must be a whole number, found '1e30'"},
        {"nan" + record, Ogre::LML_CRITICAL, "must be a whole number, found 'nan'"},
        {"inf" + record, Ogre::LML_CRITICAL, "must be a whole number, found 'inf'"},
        {"+-1" + record, Ogre::LML_CRITICAL, "must be a whole number, found '+-1'"},
        {"-1" + record, Ogre::LML_CRITICAL,
         "vorlanMuscleData.txt, line 1: the muscle count '-1' is negative; no muscles are read"},
        {"4294967295" + record, Ogre::LML_CRITICAL,
         "the muscle count '4294967295' is above 2147483647; no muscles are read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 12));
        const Parsed parsed = parse(c.text);
        EXPECT_TRUE(parsed.records.empty());
        // Exactly one message: a refused count must not be followed by complaints about the
        // records behind it.
        ASSERT_EQ(parsed.messages.size(), 1u) << parsed.allMessages();
        EXPECT_EQ(parsed.messages[0].first, c.level);
        EXPECT_NE(parsed.messages[0].second.find(c.message), std::string::npos)
            << parsed.messages[0].second;
    }
}

TEST(MuscleDataFile, AStepRateThatCannotBeReadIsTwentyFiveWithAMessage)
{
    const std::string record = muscleRecord("biceps");
    struct Case
    {
        std::string header;
        std::int32_t stepRate;
        std::string message; // empty: none
    };
    // Zero and a leading plus sign are accepted. The rest fall back on 25 with one message,
    // whether the token is no whole number, negative or one past 2147483647.
    const Case cases[] = {
        {"1 0", 0, ""},
        {"1 +40", 40, ""},
        {"1 fast", 25,
         "vorlanMuscleData.txt, line 1: the step rate must be a whole number, found 'fast'; "
         "using 25 steps per second"},
        {"1 25x", 25, "the step rate must be a whole number, found '25x'"},
        {"1 2.5", 25, "the step rate must be a whole number, found '2.5'"},
        {"1 -25", 25, "the step rate '-25' is negative; using 25 steps per second"},
        {"1 2147483648", 25, "the step rate '2147483648' is above 2147483647"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.header);
        const Parsed parsed = parse(c.header + "\n" + record);
        // The record survives a bad step rate: the token is used up whatever it holds, so the name
        // is still next.
        ASSERT_EQ(parsed.records.size(), 1u) << parsed.allMessages();
        EXPECT_EQ(parsed.records[0].stepRate, c.stepRate);
        if (c.message.empty())
            EXPECT_TRUE(parsed.messages.empty()) << parsed.allMessages();
        else
        {
            ASSERT_EQ(parsed.messages.size(), 1u) << parsed.allMessages();
            EXPECT_EQ(parsed.messages[0].first, Ogre::LML_CRITICAL);
            EXPECT_NE(parsed.messages[0].second.find(c.message), std::string::npos)
                << parsed.messages[0].second;
        }
    }

    // A file that ends after the count: the default, then the missing record.
    const Parsed cut = parse("1\n");
    // The same end of file is reported twice, once for the header and once for the first record,
    // since a missing step rate does not stop the reading.
    ASSERT_EQ(cut.messages.size(), 2u) << cut.allMessages();
    EXPECT_NE(cut.messages[0].second.find("the file ends before the step rate; using 25"),
              std::string::npos);
    EXPECT_NE(cut.messages[1].second.find("muscle record 1 of 1, field name: expected a word, "
                                          "found the end of the file"),
              std::string::npos)
        << cut.messages[1].second;
}

// A record whose tokens are all of the right kind is skipped alone when a
// value is out of range; a token of the wrong kind (or a count that leaves
// the record's length unknown) stops the reading, keeping what came before.
TEST(MuscleDataFile, ABadRecordIsSkippedOrStopsTheReadingAndNamesItsPlace)
{
    struct Case
    {
        std::string what;
        std::map<std::string, std::string> fields;
        std::pair<int, int> counts; // outline written; -1: as the fields say
        bool skipped;               // else reading stops
        std::string expected;
    };
    // The length is given because construction from a bare literal would end at the NUL after
    // three characters.
    const std::string nulName("sec\0ond", 7);
    // What decides between skipping and stopping is whether the start of the next record is still
    // known. 4294967296 skips the record as a stepFactor, one token whatever its value, but stops
    // the reading as pointsPerSection, since the outline's length is then unknown. 101 sections
    // are written out in full and can be passed over, and 4294967295 sections of 0 points have no
    // outline to pass. Some limits come from arithmetic: 3e38 × 1.6 = 4.8e38 exceeds the float
    // range of about 3.4e38, and 25 × 200000000 = 5000000000 exceeds 4294967295.
    const std::vector<Case> cases = {
        // Skipped: the file stays in step.
        {"sectionCount 0",
         {{"sectionCount", "0"}},
         {-1, -1},
         true,
         "field sectionCount: 0 is outside 1 to 100"},
        {"sectionCount 101",
         {{"sectionCount", "101"}, {"pointsPerSection", "1"}},
         {-1, -1},
         true,
         "field sectionCount: 101 is outside 1 to 100"},
        {"billions of sections of no points",
         {{"sectionCount", "4294967295"}, {"pointsPerSection", "0"}},
         {0, 0},
         true,
         "field sectionCount: 4294967295 is outside 1 to 100"},
        {"restLength below 0",
         {{"restLength", "-12.5"}},
         {-1, -1},
         true,
         "field restLength: must be above 0, found -12.5"},
        {"restLength 0",
         {{"restLength", "0"}},
         {-1, -1},
         true,
         "field restLength: must be above 0, found 0"},
        {"stretchDivisor 0",
         {{"stretchDivisor", "0"}},
         {-1, -1},
         true,
         "field stretchDivisor: must be above 0, found 0"},
        {"mass 0", {{"mass", "0"}}, {-1, -1}, true, "field mass: must be above 0, found 0"},
        {"mass whose inverse is infinite",
         {{"mass", "1e-45"}},
         {-1, -1},
         true,
         "field mass: 1e-45 is too small: its inverse is beyond single precision"},
        {"stiffness infinite once scaled",
         {{"stiffness", "3e38"}},
         {-1, -1},
         true,
         "field stiffness: 3e38 x 1.6 is beyond single precision"},
        {"a point beyond single precision",
         {{"sectionPoints", "1e999"}},
         {-1, -1},
         true,
         "field sectionPoints[0][0].x: '1e999' is beyond single precision"},
        {"stepFactor above 32 bits",
         {{"stepFactor", "4294967296"}},
         {-1, -1},
         true,
         "field stepFactor: '4294967296' is outside 0 to 4294967295"},
        {"negative stepFactor",
         {{"stepFactor", "-1"}},
         {-1, -1},
         true,
         "field stepFactor: '-1' is outside 0 to 4294967295"},
        {"steps per second above 32 bits",
         {{"stepFactor", "200000000"}},
         {-1, -1},
         true,
         "field stepFactor: the step rate 25 x 200000000 is more than 4294967295 steps per "
         "second"},
        {"NUL byte in a bone name",
         {{"originBone", std::string("upper\0Arm", 9)}},
         {-1, -1},
         true,
         "field originBone: 'upper\\x00Arm' holds a control byte at byte 5"},
        {"two problems",
         {{"mass", "0"}, {"restLength", "0"}},
         {-1, -1},
         true,
         "field restLength: must be above 0, found 0 (and 1 more problems)"},
        // Reading stops: the file is out of step.
        {"a word for a number",
         {{"orientationAngles", "90 left -45"}},
         {-1, -1},
         false,
         "field orientationAngles.y: expected a decimal number, found 'left'"},
        {"number prefix in the last field",
         {{"stepFactor", "4.5x"}},
         {-1, -1},
         false,
         "field stepFactor: expected a whole number from 0 to 4294967295, found '4.5x'"},
        {"number prefix",
         {{"bulgeFactor", "0.75x"}},
         {-1, -1},
         false,
         "field bulgeFactor: expected a decimal number, found '0.75x'"},
        {"nan",
         {{"damping", "nan"}},
         {-1, -1},
         false,
         "field damping: expected a decimal number, found 'nan'"},
        {"inf",
         {{"stiffness", "inf"}},
         {-1, -1},
         false,
         "field stiffness: expected a decimal number, found 'inf'"},
        {"two signs",
         {{"stepFactor", "+-1"}},
         {-1, -1},
         false,
         "field stepFactor: expected a whole number from 0 to 4294967295, found '+-1'"},
        {"NUL byte in a number",
         {{"mass", std::string("1\0"
                               "25",
                               4)}},
         {-1, -1},
         false,
         "field mass: expected a decimal number, found '1\\x0025'"},
        {"negative sectionCount",
         {{"sectionCount", "-3"}},
         {3, 4},
         false,
         "field sectionCount: expected a whole number from 0 to 4294967295, found '-3'"},
        {"exponent in a count",
         {{"pointsPerSection", "1e30"}},
         {3, 4},
         false,
         "field pointsPerSection: expected a whole number from 0 to 4294967295, found '1e30'"},
        {"count above 32 bits",
         {{"pointsPerSection", "4294967296"}},
         {3, 4},
         false,
         "field pointsPerSection: expected a whole number from 0 to 4294967295, found "
         "'4294967296'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = "4 25\n" + muscleRecord("first") + "\n" +
                                 muscleRecord("second", c.fields, c.counts) + "\n" +
                                 muscleRecord("third") + "\n" + muscleRecord("fourth") + "\n";
        const Parsed parsed = parse(file);
        // One message for the bad record, even where two fields are wrong: restLength precedes
        // mass in the file, so it is named and mass is merely counted.
        ASSERT_EQ(parsed.messages.size(), 1u) << parsed.allMessages();
        EXPECT_EQ(parsed.messages[0].first, Ogre::LML_CRITICAL);
        const std::string& message = parsed.messages[0].second;
        EXPECT_NE(message.find("vorlanMuscleData.txt, line 3, muscle record 2 of 4 ('second'), " +
                               c.expected),
                  std::string::npos)
            << message;
        if (c.skipped)
        {
            // The names after the gap come out right only if the reader used up exactly the bad
            // record's tokens; one too few or too many would put another token in their place.
            EXPECT_EQ(parsed.names(), (std::vector<std::string>{"first", "third", "fourth"}));
            EXPECT_NE(message.find("; record skipped"), std::string::npos) << message;
            // A skipped record keeps its number: 'fourth' stays record 4 of 4 although it is the
            // third one delivered.
            EXPECT_EQ(parsed.records.back().origin,
                      "vorlanMuscleData.txt, line 5, muscle record 4 of 4 ('fourth')");
        }
        else
        {
            EXPECT_EQ(parsed.names(), std::vector<std::string>{"first"});
            EXPECT_NE(message.find("; reading stops here, this record and the 2 after it are not "
                                   "read"),
                      std::string::npos)
                << message;
        }
    }

    // A control byte in the name itself shows in the place, escaped.
    const Parsed nul = parse("2 25 " + muscleRecord(nulName) + " " + muscleRecord("next"));
    EXPECT_EQ(nul.names(), std::vector<std::string>{"next"});
    ASSERT_EQ(nul.messages.size(), 1u);
    // Bytes count from 0: s, e and c are bytes 0 to 2, so the NUL is byte 3.
    EXPECT_NE(nul.messages[0].second.find(
                  "muscle record 1 of 2 ('sec\\x00ond'), field name: 'sec\\x00ond' holds a "
                  "control byte at byte 3; record skipped"),
              std::string::npos)
        << nul.messages[0].second;
}

TEST(MuscleDataFile, ACutFileEndsWithAMessageNotWithGarbage)
{
    // Searching from the back finds the 135 of the second record, its very last coordinate. The
    // cut falls one character earlier and drops the space too, so the text ends in 134 and the z
    // is missing.
    const std::string full = "2 25 " + muscleRecord("biceps") + " " + muscleRecord("triceps");
    // Cut the second record inside its last point.
    const Parsed cut = parse(full.substr(0, full.rfind("135") - 1));
    EXPECT_EQ(cut.names(), std::vector<std::string>{"biceps"});
    ASSERT_EQ(cut.messages.size(), 1u);
    // Indices count from 0, so [2][3] is the last point of 3 sections of 4. No record follows this
    // one, so the message speaks of this record alone.
    EXPECT_NE(cut.messages[0].second.find(
                  "muscle record 2 of 2 ('triceps'), field sectionPoints[2][3].z: expected a "
                  "decimal number, found the end of the file; reading stops here, this record "
                  "is not read"),
              std::string::npos)
        << cut.messages[0].second;

    const Parsed noSecond = parse("2 25 " + muscleRecord("biceps"));
    ASSERT_EQ(noSecond.records.size(), 1u);
    EXPECT_NE(noSecond.messages.at(0).second.find(
                  "muscle record 2 of 2, field name: expected a word, found the end of the file"),
              std::string::npos)
        << noSecond.messages[0].second;
}

// Hostile sizes: a count the file does not back costs what the file holds,
// and a skipped record keeps none of its points.
TEST(MuscleDataFile, HostileCountsCostNoMoreThanTheFileHolds)
{
    // 40 million points per section, but the file ends after 40 floats.
    const Parsed parsed = parse("2000000000 25 " +
                                muscleRecord("biceps", {{"pointsPerSection", "40000000"}}, {1, 4}));
    // Neither count may be used to reserve memory up front: 2000000000 records or 40 million
    // points would be asked for on behalf of a text of a few hundred bytes.
    EXPECT_TRUE(parsed.records.empty());
    ASSERT_EQ(parsed.messages.size(), 1u);
    // The outline written is 1 × 4 points, 12 numbers, and the four fields behind it are read as
    // coordinates too. These 16 values fill points 0 to 4 and the x of point 5, so the y of point
    // 5 is the first one missing.
    EXPECT_NE(parsed.messages[0].second.find(
                  "muscle record 1 of 2000000000 ('biceps'), field sectionPoints[0][5].y: "
                  "expected a decimal number, found the end of the file"),
              std::string::npos)
        << parsed.messages[0].second;

    // Many bad records: a few lines and a total.
    std::string file = "30 25";
    // Only m29 has a valid mass, and it comes last, so it arrives just if reading goes on after
    // the single messages have ceased.
    for (int i = 0; i < 30; ++i)
        file += " " + muscleRecord("m" + std::to_string(i), {{"mass", i == 29 ? "1" : "0"}});
    const Parsed flood = parse(file);
    EXPECT_EQ(flood.names(), std::vector<std::string>{"m29"});
    // 29 records are bad: the first eight are reported one by one, and the ninth message stands
    // for the other 29 - 8 = 21.
    ASSERT_EQ(flood.messages.size(), 9u) << flood.allMessages();
    EXPECT_EQ(flood.messages.back().second,
              "21 further muscle records of vorlanMuscleData.txt skipped for problems like those "
              "above");
}
} // namespace
