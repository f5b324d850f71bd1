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
    EXPECT_EQ(skin.boneWeights, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(skin.skinMuscleCount, 1u);
    EXPECT_EQ(skin.muscleNames, std::vector<std::string>{"biceps"});
    EXPECT_EQ(skin.muscleWeights, (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ(skin.influenceCounts, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(skin.influenceMuscles, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(skin.influencePoints, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(skin.influenceWeights, (std::vector<float>{0.125f, -0.2f}));
    EXPECT_NE(skin.origin.find("vorlanSkinData.txt, skin record 1 of 1"), std::string::npos);
}

TEST(SkinDataFile, LineBreaksCarryNoMeaning)
{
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
    const ParseResult result = parse("1 plain 3 0 0 0 0 0 trailing tokens are not read");
    ASSERT_EQ(result.skins.size(), 1u);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_TRUE(result.skins[0].muscleNames.empty());
    EXPECT_TRUE(result.skins[0].boneWeights.empty());
    EXPECT_EQ(result.skins[0].influenceCounts, (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(SkinDataFile, ACountOfZeroReadsAsAMissingFile)
{
    for (const char* text : {"", "0\nleftovers", "skins 1", "\n\n"})
    {
        SCOPED_TRACE(text);
        const ParseResult result = parse(text);
        EXPECT_EQ(result.handed, 0);
        ASSERT_EQ(result.messages.size(), 1u);
        EXPECT_EQ(result.messages[0].text, "Input file cannot be found: vorlanSkinData.txt");
        EXPECT_EQ(result.messages[0].level, Ogre::LML_NORMAL);
    }
}

TEST(SkinDataFile, ANegativeCountReadsNothingAndSaysNothing)
{
    const ParseResult result = parse(std::string("-1 ") + armRecord);
    EXPECT_EQ(result.handed, 0);
    EXPECT_TRUE(result.messages.empty());
}

TEST(SkinDataFile, ABrokenRecordIsRejectedWithItsPlaceAndEarlierRecordsAreKept)
{
    struct Case
    {
        const char* secondRecord;
        const char* expected;
    };
    // The broken record is the file's last, on line 4.
    const Case cases[] = {
        {"leg", "skin record 2 of 2 ('leg'), vertexCount, line 4: the file ends here"},
        {"leg 2 1 thigh 1", "boneWeights of vertex 1, bone 0, line 4: the file ends here"},
        {"leg 2 1 thigh 1 x",
         "boneWeights of vertex 1, bone 0, line 4: expected a decimal number, found 'x'"},
        {"leg 2 1 thigh 1 1 0\n0", "influence count of vertex 1, line 5: the file ends here"},
        {"leg -2 1",
         "vertexCount, line 4: expected a whole number from 0 to 4294967295, found '-2'"},
        {"leg 2 1 thigh 1 1 1 calf 1 1 0 1 0 2.5 1",
         "point index of vertex 1, influence 0, line 4: expected a whole number"},
        {"leg 1 1 thigh nan 0 0",
         "boneWeights of vertex 0, bone 0, line 4: expected a decimal number, found 'nan'"},
        {"leg 1 1 thigh 1e99 0 0", "found '1e99'"},
        {"leg 1 1 thigh 1 0 1 0",
         "point index of vertex 0, influence 0, line 4: the file ends here"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.secondRecord);
        const ParseResult result = parse(std::string("2\n") + armRecord + "\n\n" + c.secondRecord);
        EXPECT_EQ(result.handed, 1);
        ASSERT_EQ(result.skins.size(), 1u);
        EXPECT_EQ(result.skins[0].name, "arm");
        ASSERT_EQ(result.messages.size(), 1u);
        const Message& message = result.messages[0];
        EXPECT_EQ(message.level, Ogre::LML_CRITICAL);
        EXPECT_EQ(message.text.rfind("vorlanSkinData.txt, skin record 2 of 2", 0), 0u)
            << message.text;
        EXPECT_NE(message.text.find(c.expected), std::string::npos) << message.text;
        EXPECT_NE(message.text.find("record rejected and reading stopped"), std::string::npos)
            << message.text;
    }
}

TEST(SkinDataFile, AHugeCountFailsAtTheEndOfTheFileWithoutAllocatingForIt)
{
    const ParseResult result = parse("1 big 4000000000 4000000000 a b");
    EXPECT_EQ(result.handed, 0);
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_NE(result.messages[0].text.find("boneNames, bone 2, line 1: the file ends here"),
              std::string::npos)
        << result.messages[0].text;
}
} // namespace
