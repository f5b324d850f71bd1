#include "skin/MotionPool.h"

#include <algorithm>
#include <tbb/task_arena.h>

MotionPool& MotionPool::shared()
{
    static MotionPool pool;
    return pool;
}

void MotionPool::reserve(std::size_t count)
{
    const std::size_t threads =
        static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const std::lock_guard<std::mutex> lock(mutex);
    bufferSize = std::max(bufferSize, count);
    for (; bufferCount < threads; ++bufferCount)
    {
        idle.push_back(std::make_unique<Buffer>());
        lastUsers.push_back(-1);
    }
    // A lent buffer grows when it is borrowed next.
    for (const std::unique_ptr<Buffer>& buffer : idle)
        grow(*buffer);
}

MotionPool::Lease MotionPool::borrow(std::size_t count)
{
    const std::lock_guard<std::mutex> lock(mutex);
    bufferSize = std::max(bufferSize, count);
    std::unique_ptr<Buffer> buffer;
    if (idle.empty())
    {
        buffer = std::make_unique<Buffer>();
        ++bufferCount;
    }
    else
    {
        const int thread = tbb::this_task_arena::current_thread_index();
        std::size_t chosen = idle.size() - 1;
        for (std::size_t i = idle.size(); i-- > 0;)
            if (lastUsers[i] == thread)
            {
                chosen = i;
                break;
            }
        buffer = std::move(idle[chosen]);
        idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(chosen));
        lastUsers.erase(lastUsers.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    grow(*buffer);
    return Lease(*this, std::move(buffer));
}

void MotionPool::grow(Buffer& buffer)
{
    if (buffer.size() >= bufferSize)
        return;
    bytes -= buffer.capacity() * sizeof(SkinBlend::Motion);
    buffer.resize(bufferSize);
    bytes += buffer.capacity() * sizeof(SkinBlend::Motion);
}

void MotionPool::giveBack(std::unique_ptr<Buffer> buffer)
{
    const int thread = tbb::this_task_arena::current_thread_index();
    const std::lock_guard<std::mutex> lock(mutex);
    idle.push_back(std::move(buffer));
    lastUsers.push_back(thread);
}

std::size_t MotionPool::memoryBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return bytes;
}
