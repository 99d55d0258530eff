#pragma once
// While a KeepFreedMemory lives, freed memory stays with the allocator, and
// only blocks of more than 32 MiB (the most the allocator allows as its
// mapping threshold) are mapped on their own. Otherwise a reading that frees
// more than the allocator's threshold hands its pages back to the system,
// and the next reading pays for touching fresh pages again (on some machines
// many times the reader's own work): a time measured then is the system's
// handing out pages rather than the code's own work, and at the larger of
// two sizes only.
//
// Threads: made and ended on the thread that measures, while no other
// thread allocates.

#include <malloc.h>

class KeepFreedMemory {
public:
    KeepFreedMemory() {
        mallopt(M_TRIM_THRESHOLD, kKept);
        mallopt(M_MMAP_THRESHOLD, kMapped);
    }
    ~KeepFreedMemory() {
        mallopt(M_TRIM_THRESHOLD, kDefault);
        mallopt(M_MMAP_THRESHOLD, kDefault);
    }
    KeepFreedMemory(const KeepFreedMemory&) = delete;
    KeepFreedMemory& operator=(const KeepFreedMemory&) = delete;

private:
    static constexpr int kKept = 1 << 30;
    static constexpr int kMapped = 32 << 20;
    // The allocator's default for both.
    static constexpr int kDefault = 128 << 10;
};
