#pragma once
// The bytes a test program holds on the heap, and the most it held, as the
// allocation functions the program defines over its own count them. Each
// test program that measures memory replaces the allocator as its code under
// test allocates (operator new, or malloc itself) and tells this count of
// each block; the tests then ask for the peak while a function runs, or for
// all it allocated.
//
// Threads: any thread may allocate; the counts are atomics.

#include <atomic>
#include <cstdint>

namespace heldbytes {

inline std::atomic<int64_t> g_held{0};  // bytes in blocks not yet freed
inline std::atomic<int64_t> g_peak{0};  // the most held since the last peak began
// Every block allocated, freed since or not, and their bytes: what a function
// allocates and frees again before it returns shows only here.
inline std::atomic<int64_t> g_blocks{0};
inline std::atomic<int64_t> g_allocatedBytes{0};

inline void allocated(int64_t n) {
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    g_allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    const int64_t now = g_held.fetch_add(n, std::memory_order_relaxed) + n;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void freed(int64_t n) {
    g_held.fetch_sub(n, std::memory_order_relaxed);
}

// The most held while `f` runs, beyond what was held when it began.
template <typename F>
int64_t peakWhile(F&& f) {
    const int64_t before = g_held.load();
    g_peak.store(before);
    f();
    return g_peak.load() - before;
}

// What a function allocated: how many blocks and their bytes in all, freed
// or not, and the most it held at once beyond what was held when it began.
struct Tally {
    int64_t blocks = 0;
    int64_t bytes = 0;
    int64_t peak = 0;
};

template <typename F>
Tally tallyWhile(F&& f) {
    const int64_t blocks = g_blocks.load();
    const int64_t bytes = g_allocatedBytes.load();
    const int64_t peak = peakWhile(f);
    return {g_blocks.load() - blocks, g_allocatedBytes.load() - bytes, peak};
}

}  // namespace heldbytes
