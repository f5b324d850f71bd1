/*
 * Splits an input stream into blank-separated tokens, holding one at a time. next() skips blanks
 * while counting line feeds, then gathers the token from the block, calling refill() whenever
 * position reaches filled, so a token may span blocks.
 */
#include "datafile/TokenReader.h"

#include <limits>

namespace
{
constexpr std::size_t blockSize = 64 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

TokenReader::TokenReader(std::istream& input)
    : input(input), block(blockSize), totalBytes(std::numeric_limits<std::uint64_t>::max())
{
    // The size of a file or string stream, when its buffer can seek; a pipe
    // cannot, and then nothing caps reservations but their fixed limit.
    if (std::streambuf* buffer = input.rdbuf())
    {
        // Measuring leaves the read position at the end, so it must go back to start before the
        // first read; bytes ahead of start are not counted.
        const auto start = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        const auto end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
        if (start != std::streampos(-1) && end != std::streampos(-1) && end >= start)
        {
            buffer->pubseekpos(start, std::ios_base::in);
            totalBytes = static_cast<std::uint64_t>(end - start);
            sizeKnown = true;
        }
    }
}

bool TokenReader::refill()
{
    // A short read puts the stream in a failed state: that last partial block is still scanned,
    // and the following call ends here.
    if (!input)
        return false;
    input.read(block.data(), static_cast<std::streamsize>(block.size()));
    filled = static_cast<std::size_t>(input.gcount());
    position = 0;
    consumed += filled;
    if (atStart)
    {
        atStart = false;
        static const char byteOrderMark[] = "\xEF\xBB\xBF";
        if (filled >= 3 && block[0] == byteOrderMark[0] && block[1] == byteOrderMark[1] &&
            block[2] == byteOrderMark[2])
            position = 3;
    }
    return position < filled;
}

bool TokenReader::next()
{
    current.clear();
    cut = false;
    // Skip blanks.
    for (;;)
    {
        if (position == filled && !refill())
        {
            tokenLine = lineNumber;
            return false;
        }
        const char c = block[position];
        if (!isBlank(c))
            break;
        if (c == '\n')
            ++lineNumber;
        ++position;
    }
    tokenLine = lineNumber;
    // Take the token, in runs within the block.
    for (;;)
    {
        const std::size_t start = position;
        while (position < filled && !isBlank(block[position]))
            ++position;
        // The limit holds across blocks: with 3000 bytes kept and a run of 2000, room is 1096, so
        // 1096 bytes are appended and cut is set.
        const std::size_t room = maximumTokenLength - current.size();
        const std::size_t run = position - start;
        current.append(block.data() + start, run < room ? run : room);
        if (run > room)
            cut = true;
        if (position < filled || !refill())
            return true;
    }
}

std::uint64_t TokenReader::remainingTokenBound() const
{
    if (!sizeKnown)
        return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t unread = totalBytes > consumed ? totalBytes - consumed : 0;
    // Rounded up because the last token needs no blank after it: the 5 bytes of "1 2 3" give (5 +
    // 1) / 2 = 3.
    return (unread + (filled - position) + 1) / 2;
}
