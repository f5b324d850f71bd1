#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a number is in both data files. A token is read whole: it is a number
// only if every byte of it belongs to the number, so "4.5x", "2x" or "+-1" are
// not numbers, and neither are "nan", "inf" or hexadecimal forms.
//
// - A whole number is an optional sign and decimal digits.
// - A decimal number is an optional sign, digits with an optional point
//   (at least one digit), and an optional exponent "e" or "E", sign, digits.
//
// A number of the right form may still be out of range for its field; that
// is a different problem (the file is in step, the value is wrong) and gets
// its own status. A decimal number too small for single precision rounds to
// zero (or a denormal) whatever its exponent; one too large is out of range.
namespace NumberToken
{
enum class Status
{
    Number,
    NotANumber,
    OutOfRange,
};

// A whole number from 0 to `maximum`. "-0" is 0; a negative number or one
// above `maximum` is OutOfRange.
Status parseUnsigned(std::string_view token, std::uint64_t maximum, std::uint64_t& value);

// A whole number from `minimum` to `maximum`.
Status parseSigned(std::string_view token, std::int64_t minimum, std::int64_t maximum,
                   std::int64_t& value);

// A decimal number whose value is finite in single precision.
Status parseFloat(std::string_view token, float& value);

// The token as a message shows it: in single quotes, bytes below 32 and 127
// as \xNN (a NUL byte shows as \x00), cut after 100 bytes with its length.
std::string quoted(std::string_view token);

// The first byte of `word` that no name may hold (a NUL or another control
// byte), or -1.
std::int64_t findControlByte(std::string_view word);
} // namespace NumberToken
