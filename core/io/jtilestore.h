#pragma once
// What the tile cache needs of its backing store: 131072-byte slots, one per
// tile, handed out and taken back, read and written by number. The scratch
// file is the real store; tests inject stores that fail on purpose.
//
// Threads: every operation may be called from any thread at once.

#include <cstdint>

class JTileStore {
public:
    static constexpr int64_t kSlotBytes = 131072;

    virtual ~JTileStore() = default;

    // A free slot, growing the store when none is free. Throws JEx when the
    // store cannot grow (disk full).
    virtual int32_t allocSlot() = 0;
    virtual void freeSlot(int32_t n) = 0;
    virtual void sortFreeSlots() = 0;

    // One tile read or written by an evicting or loading thread.
    virtual void readTile(int32_t n, void* buffer) = 0;
    virtual void writeTile(int32_t n, const void* buffer) = 0;
    // The writer thread's pass: several writeSlot calls, then finishAccess.
    virtual void writeSlot(int32_t n, const void* buffer) = 0;
    virtual void finishAccess() = 0;
};
