/*
 * Feeds short texts in the skin data format to SkinDataFile::parse and checks both the skins it
 * delivers and what it reports. The local parse() wraps a text in a stream, collects skins and
 * messages through two callbacks, and returns them with the number SkinDataFile::parse gives back.
 * Several tests build on armRecord, a valid record; one puts damaged records after it to see
 * whether reading carries on or stops. Message texts are part of what is checked, so rewording one
 * in the parser can fail a test.
 */
#include "skin/SkinDataFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
struct Message
{
    Ogre::LogMessageLevel level;
    std::string text;
};

// handed is the parser's own return value, while skins holds what actually arrived, in order of
// arrival; a test can compare the two.
struct ParseResult
{
    int handed = 0;
    std::vector<SkinDescription> skins;
    std::vector<Message> messages;
};

ParseResult parse(const std::string& text)
{
    ParseResult result;
    std::istringstream input(text);
    // Both callbacks write into the local result by reference, so they are usable only while this
    // function runs. The skin arrives as an rvalue and is moved on, which spares copying its
    // arrays.
    result.handed = SkinDataFile::parse(
        input, SkinDataFile::defaultFileName, nullptr,
        [&](SkinDescription&& skin) { result.skins.push_back(std::move(skin)); },
        [&](Ogre::LogMessageLevel level, const std::string& message) {
            result.messages.push_back({level, message});
        });
    return result;
}

// B = 2 vertices, C = 1 bone, G = 1 muscle; vertex 0 has no influence,
// vertex 1 has two.
const char* const armRecord = "arm 2 1 upperArm 0.25 0.75 1 biceps 0.5 1.5 0 2 0 3 0.125 0 4 -2e-1";

TEST(SkinDataFile, ReadsTheFieldsOfARecordInTokenOrder)
{
    const ParseResult result = parse(std::string("1\n") + armRecord);
    ASSERT_EQ(result.handed, 1);
    ASSERT_EQ(result.skins.size(), 1u);
    EXPECT_TRUE(result.messages.empty());
    const SkinDescription& skin = result.skins[0];
    EXPECT_EQ(skin.name, "arm");
    EXPECT_EQ(skin.vertexCount, 2u);
    EXPECT_EQ(skin.boneCount, 1u);
    EXPECT_EQ(skin.boneNames, std::vector<std::string>{"upperArm"});
    // Bone weights follow the bone names, vertexCount x boneCount of them: 2 x 1 here, so 0.25
    // belongs to vertex 0 and 0.75 to vertex 1.
    EXPECT_EQ(skin.boneWeights, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(skin.skinMuscleCount, 1u);
    EXPECT_EQ(skin.muscleNames, std::vector<std::string>{"biceps"});
    EXPECT_EQ(skin.muscleWeights, (std::vector<float>{0.5f, 1.5f}));
    // The record ends with a count per vertex, each followed by that many triples of muscle, point
    // and weight. The 0 gives vertex 0 nothing, the 2 gives vertex 1 the triples (0, 3, 0.125) and
    // (0, 4, -2e-1). They land in three parallel arrays without offsets, so a vertex's part is
    // found by summing the counts before it.
    EXPECT_EQ(skin.influenceCounts, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(skin.influenceMuscles, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(skin.influencePoints, (std::vector<std::uint32_t>{3, 4}));
    // The comparison is exact: -2e-1 must be rounded to the very float that the literal -0.2f
    // stands for.
    EXPECT_EQ(skin.influenceWeights, (std::vector<float>{0.125f, -0.2f}));
    EXPECT_EQ(skin.origin, "vorlanSkinData.txt, line 2, skin record 1 of 1 ('arm')");
}

TEST(SkinDataFile, LineBreaksCarryNoMeaning)
{
    // Two copies are needed to show that the end of a record is found by counting tokens; the
    // break between them is just another separator.
    std::string oneTokenPerLine = std::string("2\n") + armRecord + "\n" + armRecord;
    for (char& c : oneTokenPerLine)
        if (c == ' ')
            c = '\n';
    const ParseResult split = parse(oneTokenPerLine);
    const ParseResult flat = parse(std::string("  2 ") + armRecord + "\t" + armRecord + " ");
    ASSERT_EQ(split.skins.size(), 2u);
    ASSERT_EQ(flat.skins.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s)
    {
        EXPECT_EQ(split.skins[s].boneWeights, flat.skins[s].boneWeights);
        EXPECT_EQ(split.skins[s].muscleNames, flat.skins[s].muscleNames);
        EXPECT_EQ(split.skins[s].influencePoints, flat.skins[s].influencePoints);
        EXPECT_EQ(split.skins[s].influenceWeights, flat.skins[s].influenceWeights);
    }
}

TEST(SkinDataFile, ARecordWithoutMusclesStillHasOneInfluenceCountPerVertex)
{
    // After the vertex count 3, the zeros are the bone count, the muscle count and three influence
    // counts. Without bones and muscles no names or weights stand between them. Reading ends with
    // the one announced record, so the words behind it raise no message.
    const ParseResult result = parse("1 plain 3 0 0 0 0 0 trailing tokens are not read");
    ASSERT_EQ(result.skins.size(), 1u);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_TRUE(result.skins[0].muscleNames.empty());
    EXPECT_TRUE(result.skins[0].boneWeights.empty());
    EXPECT_EQ(result.skins[0].influenceCounts, (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(SkinDataFile, AByteOrderMarkAndCarriageReturnsSimplyWork)
{
    // The literal is split before the 1 because a hex escape takes in all hex digits that follow;
    // \xBF1 would be read as one escape.
    std::string windows = std::string("\xEF\xBB\xBF"
                                      "1\r\n") +
                          armRecord + "\r\n";
    // Puts a carriage return behind each token, where it would spoil a number if it stayed
    // attached. The loop ends because the replacement contains no blank.
    for (std::size_t at = windows.find(' '); at != std::string::npos; at = windows.find(' '))
        windows.replace(at, 1, "\r\n");
    const ParseResult result = parse(windows);
    ASSERT_EQ(result.skins.size(), 1u);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.skins[0].influenceWeights, (std::vector<float>{0.125f, -0.2f}));
}

// The first token follows the muscle data file's rule (the datafile tests
// hold the whole table): only a missing file, an empty one or 0 is "cannot be
// found".
TEST(SkinDataFile, TheCountIsAWholeTokenAndOnlyZeroReadsAsAMissingFile)
{
    struct Case
    {
        std::string text;
        Ogre::LogMessageLevel level;
        std::string message;
    };
    // The blank separates the record from the count put in front of it. Because a valid record
    // follows, a parser that took 2x for 2 would hand over a skin and fail the check on handed.
    const std::string record = std::string(" ") + armRecord;
    const Case cases[] = {
        {"", Ogre::LML_NORMAL, "Input file cannot be found: vorlanSkinData.txt"},
        {"\n\n", Ogre::LML_NORMAL, "Input file cannot be found: vorlanSkinData.txt"},
        {"0\nleftovers", Ogre::LML_NORMAL, "Input file cannot be found: vorlanSkinData.txt"},
        {"2x" + record, Ogre::LML_CRITICAL,
         "vorlanSkinData.txt, line 1: the skin count must be a whole number, found '2x'; no "
         "skins are read"},
        {"skins 1", Ogre::LML_CRITICAL, "must be a whole number, found 'skins'"},
        {"-1" + record, Ogre::LML_CRITICAL, "the skin count '-1' is negative"},
        {"1e30" + record, Ogre::LML_CRITICAL, "found '1e30'"},
        {"4294967295" + record, Ogre::LML_CRITICAL, "is above 2147483647"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 12));
        const ParseResult result = parse(c.text);
        EXPECT_EQ(result.handed, 0);
        ASSERT_EQ(result.messages.size(), 1u);
        EXPECT_EQ(result.messages[0].level, c.level);
        EXPECT_NE(result.messages[0].text.find(c.message), std::string::npos)
            << result.messages[0].text;
    }
}

// A record whose tokens are all of the right kind is skipped alone when a
// value is out of range; a token of the wrong kind (or a count out of range)
// stops the reading, keeping what came before.
TEST(SkinDataFile, ABadRecordIsSkippedOrStopsTheReadingAndNamesItsPlace)
{
    struct Case
    {
        std::string secondRecord;
        bool skipped; // else reading stops
        std::string expected;
    };
    // With 0 vertices the record needs no weights and no influence counts, so the names and a
    // final muscle count of 0 complete it. The parser can read past it, which is why it is
    // skipped.
    std::string manyBones = "leg 0 65537";
    for (int i = 0; i < 65537; ++i)
        manyBones += " b";
    manyBones += " 0";
    // What matters is whether the parser still knows where the next record begins. A point index
    // of 4294967296 is one bad value among a known number of tokens; the same number as
    // vertexCount would decide how many tokens follow, so reading stops. Two texts contain a zero
    // byte and pass their lengths, 20 and 22, because std::string would otherwise end there; the
    // lengths must follow a change of the text. In \0005 the escape takes three octal digits and
    // leaves the 5 as a character.
    const Case cases[] = {
        // Skipped: the file stays in step.
        {"leg 1 1 thigh 1e99 0 0", true,
         "field boneWeights of vertex 0, bone 0: '1e99' is beyond single precision"},
        {"leg 1 0 1 calf -1e39 0", true,
         "field muscleWeights of vertex 0, muscle 0: '-1e39' is beyond single precision"},
        {"leg 1 0 1 calf 1 1 0 4294967296 1", true,
         "field point index of vertex 0, influence 0: '4294967296' is outside 0 to 4294967295"},
        {"leg 1 0 1 calf 1 1 -1 0 1", true,
         "field muscle index of vertex 0, influence 0: '-1' is outside 0 to 4294967295"},
        {"leg 1 0 1 calf 1 1 0 0 1e40", true,
         "field influence weight of vertex 0, influence 0: '1e40' is beyond single precision"},
        {std::string("leg 1 1 th\0igh 1 0 0", 20), true,
         "field boneNames, bone 0: 'th\\x00igh' holds a control byte at byte 2"},
        {"leg 1 1 thigh 1 1 c\x01lf 1 0", true, "'c\\x01lf' holds a control byte at byte 1"},
        {manyBones, true, "field boneCount: 65537 is more bones than a skeleton can have"},
        // Reading stops: the file is out of step.
        {"leg", false,
         "field vertexCount: expected a whole number from 0 to 4294967295, found "
         "the end of the file"},
        {"leg 2 1 thigh 1", false,
         "field boneWeights of vertex 1, bone 0: expected a decimal number, found the end"},
        {"leg 2 1 thigh 1 x", false,
         "field boneWeights of vertex 1, bone 0: expected a decimal number, found 'x'"},
        {"leg 2 1 thigh 1 1 0\n0", false,
         "field influence count of vertex 1: expected a whole number from 0 to 4294967295, found "
         "the end of the file"},
        {"leg -2 1", false,
         "field vertexCount: expected a whole number from 0 to 4294967295, found '-2'"},
        {"leg 4294967296 1", false, "field vertexCount: expected a whole number"},
        {"leg 1e3 1", false, "found '1e3'"},
        {"leg 2 1 thigh 1 1 1 calf 1 1 0 1 0 2.5 1", false,
         "field point index of vertex 1, influence 0: expected a whole number from 0 to "
         "4294967295, found '2.5'"},
        {"leg 1 1 thigh nan 0 0", false,
         "field boneWeights of vertex 0, bone 0: expected a decimal number, found 'nan'"},
        {"leg 1 1 thigh 0.5x 0 0", false, "found '0.5x'"},
        {"leg 1 1 thigh +-1 0 0", false, "found '+-1'"},
        {"leg 1 1 thigh inf 0 0", false, "found 'inf'"},
        {std::string("leg 1 1 thigh 0.\0005 0 0", 22), false, "found '0.\\x005'"},
        {"leg 1 1 thigh 1 0 1 0", false,
         "field point index of vertex 0, influence 0: expected a whole number from 0 to "
         "4294967295, found the end of the file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.secondRecord);
        const ParseResult result = parse(std::string("3\n") + armRecord + "\n\n" + c.secondRecord +
                                         "\n" + (c.skipped ? "plain 1 0 0 0" : ""));
        ASSERT_EQ(result.messages.size(), 1u);
        const Message& message = result.messages[0];
        EXPECT_EQ(message.level, Ogre::LML_CRITICAL);
        EXPECT_EQ(message.text.find("vorlanSkinData.txt, line "), 0u) << message.text;
        EXPECT_NE(message.text.find("skin record 2 of 3 ('leg'), field "), std::string::npos)
            << message.text;
        EXPECT_NE(message.text.find(c.expected), std::string::npos) << message.text;
        ASSERT_GE(result.skins.size(), 1u);
        EXPECT_EQ(result.skins[0].name, "arm");
        if (c.skipped)
        {
            ASSERT_EQ(result.skins.size(), 2u);
            EXPECT_EQ(result.skins[1].name, "plain");
            EXPECT_EQ(result.skins[1].origin,
                      "vorlanSkinData.txt, line 5, skin record 3 of 3 ('plain')");
            EXPECT_NE(message.text.find("; record skipped"), std::string::npos) << message.text;
        }
        else
        {
            // The 1 comes from the announced count, 3 - 2, and not from the text, which has no
            // third record in these cases.
            EXPECT_EQ(result.skins.size(), 1u);
            EXPECT_NE(message.text.find("; reading stops here, this record and the 1 after it "
                                        "are not read"),
                      std::string::npos)
                << message.text;
        }
    }
}

// Hostile sizes: counts the file does not back cost what the file holds.
TEST(SkinDataFile, HostileCountsCostNoMoreThanTheFileHolds)
{
    // Vertices times bones is 16 x 10^18 weights, so room must not be set aside on the counts'
    // word. The end of the file after two names is what gets reported, although the bone count is
    // also too large.
    const ParseResult bones = parse("1 big 4000000000 4000000000 a b");
    EXPECT_EQ(bones.handed, 0);
    ASSERT_EQ(bones.messages.size(), 1u);
    EXPECT_NE(bones.messages[0].text.find("field boneNames, bone 2: expected a word, found the "
                                          "end of the file"),
              std::string::npos)
        << bones.messages[0].text;

    const ParseResult influences = parse("1 big 1 0 0 4294967295 0 0 1");
    ASSERT_EQ(influences.messages.size(), 1u);
    EXPECT_NE(influences.messages[0].text.find("field muscle index of vertex 0, influence 1: "
                                               "expected a whole number from 0 to 4294967295, "
                                               "found the end of the file"),
              std::string::npos)
        << influences.messages[0].text;

    // Many bad records: a few lines and a total.
    std::string file = "20";
    // Each record is complete but has a weight beyond single precision, so it is skipped and
    // reading goes on. Eight messages describe single records and a ninth covers the other 20 - 8
    // = 12.
    for (int i = 0; i < 20; ++i)
        file += " s" + std::to_string(i) + " 1 1 bone 1e99 0 0";
    const ParseResult flood = parse(file);
    EXPECT_EQ(flood.handed, 0);
    ASSERT_EQ(flood.messages.size(), 9u);
    EXPECT_EQ(
        flood.messages.back().text,
        "12 further skin records of vorlanSkinData.txt skipped for problems like those above");
}
} // namespace
