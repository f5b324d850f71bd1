#include "datafile/NumberToken.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Sign and digits of a whole number; the magnitude saturates at the largest
// 64-bit value, which is out of every field's range.
bool splitWhole(std::string_view token, bool& negative, std::uint64_t& magnitude)
{
    std::size_t i = 0;
    negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    if (i == token.size())
        return false;
    magnitude = 0;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    for (; i < token.size(); ++i)
    {
        if (!isDigit(token[i]))
            return false;
        const unsigned digit = static_cast<unsigned>(token[i] - '0');
        magnitude = magnitude > (largest - digit) / 10 ? largest : magnitude * 10 + digit;
    }
    return true;
}

// Checks the decimal form and finds the power of ten of the first non-zero
// digit after the exponent is applied (saturated), for telling an underflow
// from an overflow. False when the form is wrong.
bool checkDecimal(std::string_view token, bool& allZero, std::int64_t& leadingPower)
{
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    std::size_t digits = 0;
    std::int64_t integerDigits = 0;   // significant digits before the point
    std::int64_t zerosAfterPoint = 0; // zeros between the point and the first non-zero digit
    bool seenNonZero = false;
    for (; i < token.size() && isDigit(token[i]); ++i, ++digits)
    {
        seenNonZero = seenNonZero || token[i] != '0';
        if (seenNonZero)
            ++integerDigits;
    }
    if (i < token.size() && token[i] == '.')
        for (++i; i < token.size() && isDigit(token[i]); ++i, ++digits)
        {
            if (!seenNonZero && token[i] == '0')
                ++zerosAfterPoint;
            seenNonZero = seenNonZero || token[i] != '0';
        }
    if (digits == 0)
        return false;
    std::int64_t exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E'))
    {
        ++i;
        bool negative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            negative = token[i++] == '-';
        if (i == token.size())
            return false;
        for (; i < token.size(); ++i)
        {
            if (!isDigit(token[i]))
                return false;
            if (exponent < 1000000)
                exponent = exponent * 10 + (token[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    if (i != token.size())
        return false;
    allZero = !seenNonZero;
    leadingPower = (integerDigits > 0 ? integerDigits - 1 : -zerosAfterPoint - 1) + exponent;
    return true;
}
} // namespace

namespace NumberToken
{
Status parseUnsigned(std::string_view token, std::uint64_t maximum, std::uint64_t& value)
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!splitWhole(token, negative, magnitude))
        return Status::NotANumber;
    if (magnitude == 0)
    {
        value = 0;
        return Status::Number;
    }
    if (negative || magnitude > maximum)
        return Status::OutOfRange;
    value = magnitude;
    return Status::Number;
}

Status parseSigned(std::string_view token, std::int64_t minimum, std::int64_t maximum,
                   std::int64_t& value)
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!splitWhole(token, negative, magnitude))
        return Status::NotANumber;
    // Both limits lie well inside 64 bits for every field that uses this.
    constexpr std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (magnitude > limit)
        return Status::OutOfRange;
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (signedValue < minimum || signedValue > maximum)
        return Status::OutOfRange;
    value = signedValue;
    return Status::Number;
}

Status parseFloat(std::string_view token, float& value)
{
    bool allZero = false;
    std::int64_t leadingPower = 0;
    if (!checkDecimal(token, allZero, leadingPower))
        return Status::NotANumber;
    const bool negative = token[0] == '-';
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const char* last = token.data() + token.size();
    // from_chars takes no '+', and "-0" and "-.5" as they are.
    auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc() && result.ptr == last && std::isfinite(value))
        return Status::Number;
    if (allZero)
    {
        value = negative ? -0.0f : 0.0f;
        return Status::Number;
    }
    if (leadingPower >= 0)
        return Status::OutOfRange;
    // Below the smallest float: the nearest float is a denormal or zero,
    // which the double conversion gives when double still holds the value.
    double wide = 0.0;
    const auto wideResult = std::from_chars(first, last, wide);
    value = wideResult.ec == std::errc() ? static_cast<float>(wide) : 0.0f;
    if (negative && value == 0.0f)
        value = -0.0f;
    return Status::Number;
}

std::string quoted(std::string_view token)
{
    constexpr std::size_t shown = 100;
    static const char hex[] = "0123456789abcdef";
    std::string text = "'";
    for (std::size_t i = 0; i < token.size() && i < shown; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c < 32 || c == 127)
        {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
        else
            text += static_cast<char>(c);
    }
    text += "'";
    if (token.size() > shown)
        text += " (cut; " + std::to_string(token.size()) + " bytes)";
    return text;
}

std::int64_t findControlByte(std::string_view word)
{
    for (std::size_t i = 0; i < word.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c < 32 || c == 127)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}
} // namespace NumberToken
