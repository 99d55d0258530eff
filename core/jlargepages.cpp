#include "core/jlargepages.h"

#include <sys/mman.h>

#include <algorithm>

int64_t largePageRounded(int64_t bytes) {
    const int64_t n = std::max<int64_t>(bytes, 1);
    return (n + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
}

void* mapLargePages(int64_t bytes) {
    // One large page more than asked for, so that an aligned start lies inside.
    const size_t length = size_t(bytes);
    const size_t reserved = length + size_t(kLargePageBytes);
    void* p = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned =
        (start + uintptr_t(kLargePageBytes) - 1) & ~uintptr_t(kLargePageBytes - 1);
    // The slack before and after the aligned range goes back at once.
    if (aligned > start)
        munmap(p, aligned - start);
    if (const size_t tail = start + reserved - (aligned + length))
        munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}
