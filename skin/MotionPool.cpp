/*
 * Lends scratch buffers to deformations and takes them back when their lease ends. One mutex
 * guards the idle list, the common size and the byte count. Lent buffers are absent from the list
 * but still counted, and catch up with a larger size when next borrowed.
 */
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
    // Counts lent buffers too, so repeated calls add only what is lacking: with 8 threads and 6
    // buffers, two are made.
    for (; bufferCount < threads; ++bufferCount)
        idle.push_back({std::make_unique<Buffer>(), -1});
    // A lent buffer grows when it is borrowed next.
    for (const Idle& entry : idle)
        grow(*entry.buffer);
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
        auto chosen =
            std::find_if(idle.rbegin(), idle.rend(),
                         [thread](const Idle& entry) { return entry.lastUser == thread; });
        if (chosen == idle.rend())
            chosen = idle.rbegin();
        buffer = std::move(chosen->buffer);
        // A reverse iterator's base() lies one element further on; stepping first makes it point
        // at the chosen entry itself.
        idle.erase(std::next(chosen).base());
    }
    grow(*buffer);
    return Lease(*this, std::move(buffer));
}

void MotionPool::grow(Buffer& buffer)
{
    if (buffer.size() >= bufferSize)
        return;
    // Resizing may reallocate, so the old capacity is taken off and the new one added.
    bytes -= buffer.capacity() * sizeof(SkinBlend::Motion);
    buffer.resize(bufferSize);
    bytes += buffer.capacity() * sizeof(SkinBlend::Motion);
}

void MotionPool::giveBack(std::unique_ptr<Buffer> buffer)
{
    const int thread = tbb::this_task_arena::current_thread_index();
    const std::lock_guard<std::mutex> lock(mutex);
    idle.push_back({std::move(buffer), thread});
}

std::size_t MotionPool::memoryBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return bytes;
}
