#pragma once

#include <cstddef>
#include <vector>

// Bytes a container holds on the heap, counted by capacity (what is reserved,
// not only what is used), for the memory figures of the simulation's objects.
template <typename T> std::size_t heapBytes(const std::vector<T>& values)
{
    return values.capacity() * sizeof(T);
}

template <typename T> std::size_t heapBytes(const std::vector<std::vector<T>>& lists)
{
    std::size_t bytes = lists.capacity() * sizeof(std::vector<T>);
    for (const std::vector<T>& list : lists)
        bytes += heapBytes(list);
    return bytes;
}
