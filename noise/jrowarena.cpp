#include "noise/jrowarena.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// The large pages of the system (2 MiB on x86-64).
constexpr int64_t kLargePage = int64_t(2) << 20;

// bytes (a multiple of kLargePage) mapped at a large-page boundary, zeros,
// with the advice to back them by large pages (ignored where the system has
// none); null when the system refuses.
char* mapBlock(int64_t bytes) {
    const size_t reserved = size_t(bytes + kLargePage);
    void* p = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + uintptr_t(kLargePage) - 1) & ~uintptr_t(kLargePage - 1);
    // The slack before and after the aligned block goes back at once.
    if (aligned > start)
        munmap(p, aligned - start);
    if (const size_t tail = start + reserved - (aligned + size_t(bytes)))
        munmap(reinterpret_cast<void*>(aligned + size_t(bytes)), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), size_t(bytes), MADV_HUGEPAGE);
#endif
    return reinterpret_cast<char*>(aligned);
}
}  // namespace

void JRowArena::unmapBlock(const Block& block) {
    // Mapped again later for something else, the range must not stay poisoned.
    ASAN_UNPOISON_MEMORY_REGION(block.base, size_t(block.bytes));
    munmap(block.base, size_t(block.bytes));
}

JRowArena& JRowArena::instance() {
    static JRowArena* const arena = new JRowArena;
    return *arena;
}

int64_t JRowArena::roundedFloats(int64_t floats) {
    const int64_t n = std::max<int64_t>(floats, 1);
    return (n + kGranuleFloats - 1) / kGranuleFloats * kGranuleFloats;
}

float* JRowArena::take(int64_t floats) {
    const int64_t n = roundedFloats(floats);
    const int64_t bytes = n * int64_t(sizeof(float));
    char* p = nullptr;
    int64_t clear = 0;  // leading bytes of the buffer that may hold non-zeros
    {
        JMutexLocker lock(&m_mutex);
        const auto listed = m_free.find(n);
        if (listed != m_free.end() && !listed->second.empty()) {
            p = reinterpret_cast<char*>(listed->second.back());
            listed->second.pop_back();
            clear = bytes;
        } else {
            while (m_carving < m_blocks.size() &&
                   m_blocks[m_carving].bytes - m_blocks[m_carving].used < bytes)
                ++m_carving;
            if (m_carving == m_blocks.size()) {
                const int64_t blockBytes =
                    std::max(kBlockBytes, (bytes + kLargePage - 1) / kLargePage * kLargePage);
                m_blocks.reserve(m_blocks.size() + 1);  // before the mapping, which it would leak
                char* base = mapBlock(blockBytes);
                if (!base)
                    throw std::bad_alloc();
                // Under the address sanitizer only the buffers out may be
                // touched, so a loop that runs past its row is still caught.
                ASAN_POISON_MEMORY_REGION(base, size_t(blockBytes));
                m_blocks.push_back(Block{base, blockBytes, 0, 0});
            }
            Block& block = m_blocks[m_carving];
            p = block.base + block.used;
            clear = std::clamp<int64_t>(block.dirty - block.used, 0, bytes);
            block.used += bytes;
            block.dirty = std::max(block.dirty, block.used);
        }
        m_peakOut = std::max(m_peakOut, ++m_out);
        ASAN_UNPOISON_MEMORY_REGION(p, size_t(bytes));
    }
    // Outside the mutex: clearing faults pages in, which must not hold up the
    // other workers.
    if (clear > 0)
        std::memset(p, 0, size_t(clear));
    return reinterpret_cast<float*>(p);
}

void JRowArena::give(float* buffer, int64_t floats) {
    if (!buffer)
        return;
    std::vector<Block> unmapped;
    {
        JMutexLocker lock(&m_mutex);
        ASAN_POISON_MEMORY_REGION(buffer, size_t(roundedFloats(floats)) * sizeof(float));
        try {
            m_free[roundedFloats(floats)].push_back(buffer);
        } catch (...) {
            // No room to list it: its memory waits until the arena is idle.
        }
        --m_out;
        trimIfIdle(unmapped);
    }
    for (const Block& b : unmapped)
        unmapBlock(b);
}

void JRowArena::hold() {
    JMutexLocker lock(&m_mutex);
    ++m_holds;
}

void JRowArena::release() {
    std::vector<Block> unmapped;
    {
        JMutexLocker lock(&m_mutex);
        --m_holds;
        trimIfIdle(unmapped);
    }
    for (const Block& b : unmapped)
        unmapBlock(b);
}

void JRowArena::trimIfIdle(std::vector<Block>& unmapped) {
    if (m_out != 0 || m_holds != 0)
        return;
    m_free.clear();
    const size_t kept = std::min(m_blocks.size(), size_t(kKeptBlocks));
    try {
        unmapped.assign(m_blocks.begin() + std::ptrdiff_t(kept), m_blocks.end());
    } catch (...) {
        return;  // the blocks stay mapped until the next idle moment
    }
    m_blocks.resize(kept);
    for (Block& b : m_blocks)
        b.used = 0;
    m_carving = 0;
}

int64_t JRowArena::mappedBytes() const {
    JMutexLocker lock(&m_mutex);
    int64_t n = 0;
    for (const Block& b : m_blocks)
        n += b.bytes;
    return n;
}

int64_t JRowArena::buffersOut() const {
    JMutexLocker lock(&m_mutex);
    return m_out;
}

int64_t JRowArena::peakBuffersOut() const {
    JMutexLocker lock(&m_mutex);
    return m_peakOut;
}

void JRowArena::resetPeak() {
    JMutexLocker lock(&m_mutex);
    m_peakOut = m_out;
}

int32_t JRowArena::freeBuffers() const {
    JMutexLocker lock(&m_mutex);
    size_t n = 0;
    for (const auto& [floats, list] : m_free)
        n += list.size();
    return int32_t(n);
}
