#pragma once
// The memory of the row operators' buffers. Buffers are carved from large
// blocks mapped from the system, aligned to large pages and asking for them,
// and a buffer given back waits in a list of its size for the next one taken.
//
// Why not the general allocator: a fresh program's filter makes thousands of
// row buffers of a few KiB at once on every worker; the allocator grows each
// thread's heap page range by page range (a system call each time) and the
// first touch of every 4 KiB page is a fault of its own, all while the
// workers contend for the same address space. A block of large pages costs
// one fault per 2 MiB, and it is mapped already zeroed, so a buffer carved
// from its untouched part needs no clearing either.
//
// Blocks stay while any buffer is out or any hold (a JIncrRaster::RecycleScope)
// is alive, so the next graph's operators take the buffers of the one before.
// When the last buffer comes back with no hold alive, every list is emptied
// and all blocks but the first kKeptBlocks go back to the system.
//
// Threads: every operation may be called from any thread; one mutex guards the
// blocks and lists, and is never held while memory is cleared or faulted in.

#include <cstdint>
#include <map>
#include <vector>

#include "core/jmutex.h"

class JRowArena {
public:
    // Floats per granule: every buffer is a whole number of 1 KiB. Fine enough
    // that a strip's row (about 8.5 KiB) wastes little, coarse enough that the
    // rows of the next strip, a few columns wider, mostly fall in the same
    // size and reuse the buffers; and it keeps every buffer off the cache
    // lines of its neighbours.
    static constexpr int64_t kGranuleFloats = 256;
    // Bytes of one block (buffers larger than that get a block of their own).
    static constexpr int64_t kBlockBytes = int64_t(8) << 20;
    // Blocks kept mapped while idle, so that a small graph built again and
    // again (a preview) does not map and fault its memory every time.
    static constexpr int32_t kKeptBlocks = 1;

    // The process-wide arena, never destroyed (buffers may come back during
    // static destruction).
    static JRowArena& instance();

    // A 16-byte aligned buffer of `floats` floats (rounded up to whole
    // granules), all zeros. Throws std::bad_alloc when the system has no memory.
    [[nodiscard]] float* take(int64_t floats);
    // Gives back a buffer from take with the same count; null is ignored.
    void give(float* buffer, int64_t floats);
    // Holds the blocks while idle (nested holds count).
    void hold();
    void release();

    // Inspection, for tests and diagnostics.
    int64_t mappedBytes() const;
    int64_t buffersOut() const;
    int32_t freeBuffers() const;
    // The most buffers out at once since the last reset (to those out now).
    int64_t peakBuffersOut() const;
    void resetPeak();

    // A count rounded up to whole granules.
    static int64_t roundedFloats(int64_t floats);

private:
    JRowArena() = default;
    struct Block {
        char* base;
        int64_t bytes;
        int64_t used;   // carved so far
        int64_t dirty;  // bytes from the start that may hold non-zeros
    };
    // Whether the arena is idle (nothing out, no hold); then it is trimmed.
    void trimIfIdle(std::vector<Block>& unmapped);
    static void unmapBlock(const Block& block);

    // Guards every field below. Every worker takes it for each buffer it
    // makes or frees, for a few instructions: it spins before sleeping.
    mutable JMutex m_mutex{JMutex::Kind::Adaptive};
    std::vector<Block> m_blocks;
    size_t m_carving = 0;  // the block buffers are carved from next
    std::map<int64_t, std::vector<float*>> m_free;
    int64_t m_out = 0;
    int64_t m_peakOut = 0;
    int32_t m_holds = 0;
};
