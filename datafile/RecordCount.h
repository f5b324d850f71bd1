#pragma once

#include "datafile/TokenReader.h"

#include <cstdint>
#include <string>

// The record count both data files start with. A missing or unreadable file,
// an empty one and a count of 0 all mean "no records" and get the one message
// a user of either file knows, "Input file cannot be found: <file>". Any other
// first token that is not a count from 1 to 2147483647 is reported as what it
// is, naming the file, the line and the token.
struct RecordCount
{
    enum class Outcome
    {
        Records,   // `count` records follow
        NoRecords, // report `missingFileMessage`
        Unusable,  // report `problem`; no records are read
    };

    Outcome outcome = Outcome::NoRecords;
    std::int32_t count = 0;
    std::string problem;

    // `recordKind`: "muscle" or "skin", for the problem text.
    static RecordCount read(TokenReader& tokens, const std::string& fileName,
                            const char* recordKind);

    static std::string missingFileMessage(const std::string& fileName)
    {
        return "Input file cannot be found: " + fileName;
    }
};
