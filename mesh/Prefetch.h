#pragma once

#include <cstddef>
#include <vector>

// A loop made only of prefetches has no effect the compiler must keep: GCC
// 12 dropped every request of a loop that ran such loops over a list of
// regions, without a word. This marks a request as one to keep; it adds no
// instruction.
inline void keepRequest(const void* line)
{
    asm volatile("" : : "r"(line));
}

// Asks the processor to start loading `bytes` bytes from `data` into its
// caches, one request per 64-byte line. A hint only: it changes no result.
inline void prefetchBytes(const void* data, std::size_t bytes)
{
    const char* begin = static_cast<const char*>(data);
    for (std::size_t offset = 0; offset < bytes; offset += 64)
    {
        __builtin_prefetch(begin + offset);
        keepRequest(begin + offset);
    }
}

// The same for memory about to be written: the lines arrive ready to be
// changed.
inline void prefetchBytesForWriting(void* data, std::size_t bytes)
{
    char* begin = static_cast<char*>(data);
    for (std::size_t offset = 0; offset < bytes; offset += 64)
    {
        __builtin_prefetch(begin + offset, 1);
        keepRequest(begin + offset);
    }
}

template <typename T> void prefetchArray(const std::vector<T>& values)
{
    prefetchBytes(values.data(), values.size() * sizeof(T));
}
