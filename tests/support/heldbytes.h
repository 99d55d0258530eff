#pragma once
// The bytes a test program holds on the heap, and the most it held, as the
// allocation functions the program defines over its own count them. Each
// test program that measures memory replaces the allocator as its code under
// test allocates (operator new, or malloc itself) and tells this count of
// each block; the tests then ask for the peak while a function runs.
//
// Threads: any thread may allocate; the counts are atomics.

#include <atomic>
#include <cstdint>

namespace heldbytes {

inline std::atomic<int64_t> g_held{0};  // bytes in blocks not yet freed
inline std::atomic<int64_t> g_peak{0};  // the most held since the last peak began

inline void allocated(int64_t n) {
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

}  // namespace heldbytes
