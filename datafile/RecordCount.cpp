/*
 * Turns the reader's next token into one of three outcomes: records to read, no records, or a
 * count that cannot be used. The problem text is filled in for the last of these alone, so a
 * caller looks at the outcome first.
 */
#include "datafile/RecordCount.h"

#include "datafile/NumberToken.h"

#include <limits>

RecordCount RecordCount::read(TokenReader& tokens, const std::string& fileName,
                              const char* recordKind)
{
    RecordCount result;
    if (!tokens.next())
        return result;
    const std::string place =
        fileName + ", line " + std::to_string(tokens.line()) + ": the " + recordKind + " count ";
    const std::string consequence = std::string("; no ") + recordKind + "s are read";
    std::int64_t value = 0;
    // These limits admit every value parseSigned can represent, leaving the 32-bit range to the
    // test below: 3000000000 parses as a Number and fails there. A count of twenty nines comes
    // back OutOfRange with value still 0, so value means something only together with status.
    const NumberToken::Status status =
        tokens.isCut()
            ? NumberToken::Status::NotANumber
            : NumberToken::parseSigned(tokens.token(), std::numeric_limits<std::int64_t>::min() + 1,
                                       std::numeric_limits<std::int64_t>::max(), value);
    if (status == NumberToken::Status::Number && value > 0 &&
        value <= std::numeric_limits<std::int32_t>::max())
    {
        result.outcome = Outcome::Records;
        result.count = static_cast<std::int32_t>(value);
    }
    else if (status == NumberToken::Status::Number && value == 0)
        result.outcome = Outcome::NoRecords;
    else
    {
        result.outcome = Outcome::Unusable;
        const std::string found = NumberToken::quoted(tokens.token());
        if (status == NumberToken::Status::NotANumber)
            result.problem = place + "must be a whole number, found " + found + consequence;
        else if (tokens.token()[0] == '-')
            result.problem = place + found + " is negative" + consequence;
        else
            result.problem = place + found + " is above " +
                             std::to_string(std::numeric_limits<std::int32_t>::max()) + consequence;
    }
    return result;
}
