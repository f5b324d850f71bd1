#pragma once

#include "datafile/NumberToken.h"
#include "datafile/ReportLimit.h"
#include "datafile/TokenReader.h"

#include <cstdint>
#include <functional>
#include <string>

// Reads the fields of one record of either data file, sorting what can go
// wrong into the two outcomes both readers share:
//
// - The file is out of step: the end of the file inside the record, or a
//   token that is not a number of the kind due (a word, "4.5x", "nan"), or a
//   count that sizes the record (how many values follow) out of its range.
//   The field reader throws ReadingStops; the reader reports it and reads no
//   further, since nothing after it can be trusted to start a record.
// - The record is in step but the viewer cannot use it: a number of the right
//   kind with a value out of range (beyond single precision, a negative
//   whole number, one above 4294967295), a name with a control byte, or
//   whatever the reader adds through skip(). The record's length is still
//   known, so the reader reads it to its end, keeps nothing of it, reports it
//   and goes on with the next.
//
// A field is named only when a message needs it: `field` is anything with a
// describe() returning the name, such as a small struct of indices.
class FieldReader
{
public:
    struct ReadingStops
    {
        std::string field;
        std::string problem;
    };

    explicit FieldReader(TokenReader& tokens) : tokens(tokens) {}

    template <typename Field> std::string word(const Field& field)
    {
        next(field, "a word");
        if (tokens.isCut())
            skip(field, "a word longer than " + std::to_string(TokenReader::maximumTokenLength) +
                            " bytes, " + NumberToken::quoted(tokens.token()));
        else if (const std::int64_t at = NumberToken::findControlByte(tokens.token()); at >= 0)
            skip(field, NumberToken::quoted(tokens.token()) + " holds a control byte at byte " +
                            std::to_string(at));
        return tokens.token();
    }

    template <typename Field> float number(const Field& field)
    {
        next(field, decimalNumber);
        float value = 0.0f;
        switch (tokens.isCut() ? NumberToken::Status::NotANumber
                               : NumberToken::parseFloat(tokens.token(), value))
        {
        case NumberToken::Status::NotANumber:
            stop(field, decimalNumber);
        case NumberToken::Status::OutOfRange:
            skip(field, NumberToken::quoted(tokens.token()) + " is beyond single precision");
            break;
        case NumberToken::Status::Number:
            break;
        }
        return value;
    }

    // A count that says how many values follow in the record.
    template <typename Field> std::uint32_t count(const Field& field)
    {
        next(field, wholeNumber);
        std::uint64_t value = 0;
        if (tokens.isCut() || NumberToken::parseUnsigned(tokens.token(), largestUnsigned, value) !=
                                  NumberToken::Status::Number)
            stop(field, wholeNumber);
        return static_cast<std::uint32_t>(value);
    }

    // A whole number from 0 to 4294967295 that sizes nothing.
    template <typename Field> std::uint32_t unsignedValue(const Field& field)
    {
        next(field, wholeNumber);
        std::uint64_t value = 0;
        switch (tokens.isCut() ? NumberToken::Status::NotANumber
                               : NumberToken::parseUnsigned(tokens.token(), largestUnsigned, value))
        {
        case NumberToken::Status::NotANumber:
            stop(field, wholeNumber);
        case NumberToken::Status::OutOfRange:
            skip(field, NumberToken::quoted(tokens.token()) + " is outside 0 to 4294967295");
            break;
        case NumberToken::Status::Number:
            break;
        }
        return static_cast<std::uint32_t>(value);
    }

    // Marks the record as one to skip; the first problem is the one reported.
    template <typename Field> void skip(const Field& field, const std::string& problem)
    {
        if (problems++ == 0)
        {
            firstProblem = "field " + field.describe() + ": " + problem;
            problemLine = tokens.line();
        }
    }

    // "<file>, line L, <kind> record R of N ('name')", the place every message
    // about a record starts with; `record` counts from 0.
    static std::string recordPlace(const std::string& fileName, std::uint64_t line,
                                   const char* kind, int record, int recordCount,
                                   const std::string& name);
    // The message for a record at `place` whose reading stopped, with the
    // number of records after it that are therefore not read.
    static std::string stopMessage(const std::string& place, const ReadingStops& stops,
                                   int recordsAfter);

    // Reads `recordCount` records one after another: `readRecord(reader,
    // record)` fills a `Record` made by `newRecord()` (one with a `name` and an
    // `origin`); every usable record gets its origin (its place) and goes to
    // `handRecord`, every skipped one is reported (8 lines and a total), and a
    // record whose reading stops ends it with a report. Returns the number of
    // records handed over.
    template <typename Record, typename NewRecord, typename ReadRecord, typename HandRecord>
    static int readRecords(TokenReader& tokens, const std::string& fileName, const char* kind,
                           int recordCount, const NewRecord& newRecord,
                           const ReadRecord& readRecord, const HandRecord& handRecord,
                           const ReportLimit::Report& report)
    {
        ReportLimit skipped(report, std::string(kind) + " records of " + fileName +
                                        " skipped for problems like those above");
        int handed = 0;
        for (int index = 0; index < recordCount; ++index)
        {
            Record record = newRecord();
            FieldReader reader(tokens);
            auto place = [&](std::uint64_t line)
            { return recordPlace(fileName, line, kind, index, recordCount, record.name); };
            try
            {
                readRecord(reader, record);
            }
            catch (const ReadingStops& stops)
            {
                skipped.finish();
                report(stopMessage(place(reader.line()), stops, recordCount - index - 1));
                return handed;
            }
            if (!reader.isUsable())
            {
                skipped.add(
                    [&] {
                        return place(reader.getProblemLine()) + ", " + reader.describeProblems() +
                               "; record skipped";
                    });
                continue;
            }
            record.origin = place(reader.getFirstLine());
            handRecord(std::move(record));
            ++handed;
        }
        skipped.finish();
        return handed;
    }

    bool isUsable() const { return problems == 0; }
    std::size_t problemCount() const { return problems; }
    // "field F: problem" and, when there were more, how many.
    std::string describeProblems() const;
    std::uint64_t getProblemLine() const { return problemLine; }
    // Line of the record's first token, and of the token last read.
    std::uint64_t getFirstLine() const { return firstLine; }
    std::uint64_t line() const { return tokens.line(); }
    const std::string& token() const { return tokens.token(); }
    std::uint64_t remainingTokenBound() const { return tokens.remainingTokenBound(); }

private:
    static constexpr std::uint64_t largestUnsigned = 4294967295u;
    static constexpr const char* wholeNumber = "a whole number from 0 to 4294967295";
    static constexpr const char* decimalNumber = "a decimal number";

    template <typename Field> void next(const Field& field, const char* expected)
    {
        if (!tokens.next())
            throw ReadingStops{field.describe(),
                               std::string("expected ") + expected + ", found the end of the file"};
        if (firstLine == 0)
            firstLine = tokens.line();
    }

    template <typename Field> [[noreturn]] void stop(const Field& field, const char* expected)
    {
        throw ReadingStops{field.describe(), std::string("expected ") + expected + ", found " +
                                                 NumberToken::quoted(tokens.token())};
    }

    TokenReader& tokens;
    std::size_t problems = 0;
    std::string firstProblem;
    std::uint64_t problemLine = 0;
    std::uint64_t firstLine = 0;
};
