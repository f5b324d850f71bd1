#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// The token stream both data files are made of: words separated by blanks
// (space, tab, line feed, carriage return, vertical tab, form feed), whose
// order alone carries meaning. A UTF-8 byte-order mark at the very start is
// skipped, and a carriage return is a blank like any other, so files saved on
// Windows read the same.
//
// The input is read in blocks of 64 KiB and scanned byte by byte: the cost is
// linear in the file and the memory is the block plus the longest token kept,
// which is capped. A longer token is consumed whole but only its first
// `maximumTokenLength` bytes are kept, and it is marked as cut: no name or
// number of either file comes near that length, so callers reject it.
class TokenReader
{
public:
    static constexpr std::size_t maximumTokenLength = 4096;

    explicit TokenReader(std::istream& input);

    // Moves to the next token; false at the end of the input (the token is
    // then empty).
    bool next();

    const std::string& token() const { return current; }
    // Line (from 1) on which the current token starts; at the end of the
    // input, the last line.
    std::uint64_t line() const { return tokenLine; }
    // The token was longer than maximumTokenLength and is kept cut short.
    bool isCut() const { return cut; }

    // At most how many more tokens the input can hold (a token and its blank
    // take two bytes), or the largest value when the size is not known. Lets
    // a reader size an array without trusting a count read from the file.
    std::uint64_t remainingTokenBound() const;

private:
    bool refill();

    std::istream& input;
    std::vector<char> block;
    std::size_t position = 0;
    std::size_t filled = 0;
    // Bytes read from the input so far, and its total size when known.
    std::uint64_t consumed = 0;
    std::uint64_t totalBytes;
    bool sizeKnown = false;
    bool atStart = true;

    std::string current;
    bool cut = false;
    std::uint64_t lineNumber = 1;
    std::uint64_t tokenLine = 1;
};
