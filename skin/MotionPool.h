#pragma once

#include "skin/SkinBlend.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Room for the motions that a skin's deformation forms and then blends, lent
// to one deformation at a time.
//
// A deformation forms every motion it reads anew, so nothing in them need
// outlive it: skins deformed one after another on a core write and read the
// same buffer, which stays in that core's caches. A buffer of their own each
// was fetched from memory, rewritten and written back every frame: about a
// third of the bytes the skins of a large workload moved.
//
// The pool lends a thread the buffer it gave back last, likely still in its
// core's caches, or else the buffer given back last by any thread. It holds
// as many buffers as deformations ever ran at once: one per core that
// deforms, and one more only where a thread waiting for its skin's tasks has
// picked up another skin meanwhile; that frame allocates the extra buffer,
// later frames reuse it. Every buffer can hold the motions of the largest
// skin reserved so far.
class MotionPool
{
    using Buffer = std::vector<SkinBlend::Motion>;

public:
    // The buffer of one deformation, returned to the pool when the lease ends.
    class Lease
    {
    public:
        Lease(MotionPool& pool, std::unique_ptr<Buffer> buffer)
            : pool(&pool), buffer(std::move(buffer))
        {
        }
        ~Lease() { pool->giveBack(std::move(buffer)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        SkinBlend::Motion* data() const { return buffer->data(); }

    private:
        MotionPool* pool;
        std::unique_ptr<Buffer> buffer;
    };

    // The pool the skins share. Created on first call and kept until the
    // process exits.
    static MotionPool& shared();

    // Makes every buffer hold at least `count` motions, and the pool hold a
    // buffer for each thread that may deform at once, so that frames need
    // not allocate. Call when a deformation is built.
    void reserve(std::size_t count);

    // A buffer of at least `count` motions, for the caller alone until the
    // lease ends. Thread-safe.
    Lease borrow(std::size_t count);

    // Bytes of every buffer, lent or not.
    std::size_t memoryBytes() const;

private:
    // Called with the mutex held.
    void grow(Buffer& buffer);
    void giveBack(std::unique_ptr<Buffer> buffer);

    // A buffer not lent, and the thread (tbb's index in its arena) that
    // gave it back.
    struct Idle
    {
        std::unique_ptr<Buffer> buffer;
        int lastUser;
    };

    mutable std::mutex mutex;
    std::vector<Idle> idle;
    std::size_t bufferCount = 0;
    // Motions every buffer is made to hold, and bytes of all buffers.
    std::size_t bufferSize = 0;
    std::size_t bytes = 0;
};
