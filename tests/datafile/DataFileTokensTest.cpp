/*
 * Checks how data file text is read, from the bytes up. TokenReader splits a stream at blanks and
 * tracks lines, NumberToken judges one token as a number, and RecordCount::read takes the leading
 * count through a TokenReader. The tables run row by row, with SCOPED_TRACE naming the row that
 * failed. Bad input is expected back as a status, or as an outcome with a message, and not as an
 * exception.
 */
#include "datafile/NumberToken.h"
#include "datafile/RecordCount.h"
#include "datafile/TokenReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace
{
using Status = NumberToken::Status;

TEST(NumberToken, ADecimalNumberIsTheWholeTokenAndFiniteInSinglePrecision)
{
    struct Case
    {
        const char* token;
        Status status;
        float value;
    };
    const float largest = std::numeric_limits<float>::max();
    const Case cases[] = {
        {"1", Status::Number, 1.0f},
        {"+2.5", Status::Number, 2.5f},
        {"-.5", Status::Number, -0.5f},
        {"5.", Status::Number, 5.0f},
        {"1E3", Status::Number, 1000.0f},
        {"-2e-1", Status::Number, -0.2f},
        {"3.4028234e38", Status::Number, largest},
        // Too small for a float is zero whatever the exponent.
        {"1e-50", Status::Number, 0.0f},
        {"1e-400", Status::Number, 0.0f},
        {"-1e-99999999999999999999", Status::Number, -0.0f},
        {"0e999999", Status::Number, 0.0f},
        {"1e-45", Status::Number, 1e-45f},
        // Too large is out of range, however it is written.
        {"3.5e38", Status::OutOfRange, 0},
        {"1e999", Status::OutOfRange, 0},
        {"-100000000000000000000000000000000000000000", Status::OutOfRange, 0},
        // Not numbers at all.
        {"4.5x", Status::NotANumber, 0},
        {"+-1", Status::NotANumber, 0},
        {"--1", Status::NotANumber, 0},
        {"nan", Status::NotANumber, 0},
        {"inf", Status::NotANumber, 0},
        {"-infinity", Status::NotANumber, 0},
        {"0x1p3", Status::NotANumber, 0},
        {".", Status::NotANumber, 0},
        {"1e", Status::NotANumber, 0},
        {"e5", Status::NotANumber, 0},
        {"1.2.3", Status::NotANumber, 0},
        {"", Status::NotANumber, 0},
        {"1,5", Status::NotANumber, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.token);
        float value = 12345.0f;
        EXPECT_EQ(NumberToken::parseFloat(c.token, value), c.status);
        if (c.status == Status::Number)
        {
            // The comparison is exact. As -0.0f equals 0.0f, the sign bit is compared too, which
            // tells the negative zero due for -1e-99999999999999999999 from a plain one.
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(std::signbit(value), std::signbit(c.value));
        }
    }
    float value = 0;
    // The length 3 is given because a string built from the bare pointer would end at the NUL and
    // leave a valid 1. The literal is in two parts because \02 in one piece would be a single
    // octal escape.
    const std::string withNul("1\0"
                              "2",
                              3);
    EXPECT_EQ(NumberToken::parseFloat(withNul, value), Status::NotANumber);
}

TEST(NumberToken, AWholeNumberHasNoFractionNoExponentAndOneSign)
{
    struct Case
    {
        const char* token;
        Status status;
        std::uint64_t value;
    };
    // A minus sign is accepted as syntax, so -0 is 0 and -1 is out of range rather than malformed.
    // 4294967296 would fit the 64-bit result but lies one above the limit passed below.
    const Case cases[] = {
        {"0", Status::Number, 0},
        {"-0", Status::Number, 0},
        {"+7", Status::Number, 7},
        {"007", Status::Number, 7},
        {"4294967295", Status::Number, 4294967295u},
        {"4294967296", Status::OutOfRange, 0},
        {"99999999999999999999999999", Status::OutOfRange, 0},
        {"-1", Status::OutOfRange, 0},
        {"2x", Status::NotANumber, 0},
        {"1e3", Status::NotANumber, 0},
        {"1.0", Status::NotANumber, 0},
        {"+-1", Status::NotANumber, 0},
        {"+", Status::NotANumber, 0},
        {"nan", Status::NotANumber, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.token);
        std::uint64_t value = 99;
        EXPECT_EQ(NumberToken::parseUnsigned(c.token, 4294967295u, value), c.status);
        if (c.status == Status::Number)
        {
            EXPECT_EQ(value, c.value);
        }
    }
    std::int64_t value = 0;
    // The caller gives both limits: -12 lies within -20 to 20, and -21 is one below.
    EXPECT_EQ(NumberToken::parseSigned("-12", -20, 20, value), Status::Number);
    EXPECT_EQ(value, -12);
    EXPECT_EQ(NumberToken::parseSigned("-21", -20, 20, value), Status::OutOfRange);
}

TEST(NumberToken, MessagesShowControlBytesAndCutLongTokens)
{
    EXPECT_EQ(NumberToken::quoted(std::string("bi\0ceps\x7f", 8)), "'bi\\x00ceps\\x7f'");
    // Of the 150 bytes the first 100 are kept, and the note gives the full length.
    EXPECT_EQ(NumberToken::quoted(std::string(150, 'a')),
              "'" + std::string(100, 'a') + "' (cut; 150 bytes)");
    EXPECT_EQ(NumberToken::findControlByte(std::string("ab\0", 3)), 2);
    EXPECT_EQ(NumberToken::findControlByte("leftBiceps"), -1);
}

struct Token
{
    std::string text;
    std::uint64_t line;
    bool cut;
};

// Drains the reader: next() moves to the following token and returns false at the end, and the
// accessors describe the token it last reached.
std::vector<Token> tokensOf(const std::string& text)
{
    std::istringstream input(text);
    TokenReader reader(input);
    std::vector<Token> tokens;
    while (reader.next())
        tokens.push_back({reader.token(), reader.line(), reader.isCut()});
    return tokens;
}

TEST(TokenReader, BlanksSeparateTokensAndOnlyLineFeedsCountLines)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> tokens;
        std::vector<std::uint64_t> lines;
    };
    const std::string longWord(TokenReader::maximumTokenLength + 10, 'w');
    const Case cases[] = {
        {"spaces and tabs", " a\tb  c ", {"a", "b", "c"}, {1, 1, 1}},
        {"line feeds", "a\n\nb\nc", {"a", "b", "c"}, {1, 3, 4}},
        {"CRLF", "1 25\r\nbiceps\r\n\r\n2.5\r\n", {"1", "25", "biceps", "2.5"}, {1, 1, 2, 4}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "3\nx",
         {"3", "x"},
         {1, 2}},
        {"byte-order mark only at the start", "a \xEF\xBB\xBF", {"a", "\xEF\xBB\xBF"}, {1, 1}},
        {"NUL bytes belong to the token",
         std::string("a\0b c", 5),
         {std::string("a\0b", 3), "c"},
         {1, 1}},
        {"vertical tab and form feed", "a\vb\fc", {"a", "b", "c"}, {1, 1, 1}},
        {"nothing", "  \r\n\t", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<Token> tokens = tokensOf(c.text);
        // Stops here on a mismatch, because the loop indexes the expected lists by the number of
        // tokens read.
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i)
        {
            EXPECT_EQ(tokens[i].text, c.tokens[i]);
            EXPECT_EQ(tokens[i].line, c.lines[i]);
            EXPECT_FALSE(tokens[i].cut);
        }
    }
}

TEST(TokenReader, ALongTokenIsCutAndTokensRunAcrossBlocks)
{
    // Tokens that straddle the 64 KiB blocks, and one far longer than kept.
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    text += std::string(200000, 'w') + " end";
    std::istringstream input(text);
    TokenReader reader(input);
    for (int i = 0; i < 30000; ++i)
    {
        ASSERT_TRUE(reader.next());
        ASSERT_EQ(reader.token(), std::to_string(i));
        ASSERT_EQ(reader.line(), std::uint64_t(i / 10 + 1));
    }
    // The long word comes back once, shortened to the maximum. Its remainder is skipped rather
    // than returned as further tokens, so the next token is end, with the cut flag cleared.
    ASSERT_TRUE(reader.next());
    EXPECT_TRUE(reader.isCut());
    EXPECT_EQ(reader.token().size(), TokenReader::maximumTokenLength);
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.token(), "end");
    EXPECT_FALSE(reader.isCut());
    EXPECT_FALSE(reader.next());
}

TEST(TokenReader, TheRemainingTokenBoundFollowsTheUnreadBytes)
{
    // Tokens need a blank between them, so n unread bytes hold at most about n / 2. The limits
    // checked are n / 2 + 1: 503 for all 1004 bytes, 501 once abc and its blank are gone.
    std::istringstream input("abc " + std::string(1000, ' '));
    TokenReader reader(input);
    EXPECT_LE(reader.remainingTokenBound(), 503u);
    ASSERT_TRUE(reader.next());
    EXPECT_LE(reader.remainingTokenBound(), 501u);
}

TEST(RecordCount, OneRuleForTheCountOfBothFiles)
{
    using Outcome = RecordCount::Outcome;
    struct Case
    {
        std::string text;
        Outcome outcome;
        std::int32_t count;
        std::string problem;
    };
    // A zero count and a text without tokens both mean no records, while an unusable count carries
    // a message. A negative count is reported as negative even when its size is far out of range,
    // as in -99999999999999999999999.
    const Case cases[] = {
        {"", Outcome::NoRecords, 0, ""},
        {" \r\n ", Outcome::NoRecords, 0, ""},
        {"0 25", Outcome::NoRecords, 0, ""},
        {"+0", Outcome::NoRecords, 0, ""},
        {"\xEF\xBB\xBF"
         "3\r\n",
         Outcome::Records, 3, ""},
        {"2147483647", Outcome::Records, 2147483647, ""},
        {"2x", Outcome::Unusable, 0,
         "f, line 1: the muscle count must be a whole number, found '2x'"},
        {"\n\nnan", Outcome::Unusable, 0,
         "f, line 3: the muscle count must be a whole number, found 'nan'"},
        {"inf", Outcome::Unusable, 0, "must be a whole number, found 'inf'"},
        {"1e30", Outcome::Unusable, 0, "must be a whole number, found '1e30'"},
        {"+-1", Outcome::Unusable, 0, "must be a whole number, found '+-1'"},
        {"muscles", Outcome::Unusable, 0, "must be a whole number, found 'muscles'"},
        {std::string("1\0", 2), Outcome::Unusable, 0, "found '1\\x00'"},
        {"-1", Outcome::Unusable, 0, "the muscle count '-1' is negative; no muscles are read"},
        {"-99999999999999999999999", Outcome::Unusable, 0, "is negative"},
        {"4294967295", Outcome::Unusable, 0,
         "the muscle count '4294967295' is above 2147483647; no muscles are read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::istringstream input(c.text);
        TokenReader tokens(input);
        const RecordCount count = RecordCount::read(tokens, "f", "muscle");
        EXPECT_EQ(count.outcome, c.outcome);
        EXPECT_EQ(count.count, c.count);
        // The expected text is searched for within the message, so a row may give the whole
        // sentence or just the telling part.
        EXPECT_NE(count.problem.find(c.problem), std::string::npos) << count.problem;
    }
}
} // namespace
