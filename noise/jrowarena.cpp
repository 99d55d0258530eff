#include "noise/jrowarena.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/jlargepages.h"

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
                const int64_t blockBytes = std::max(kBlockBytes, largePageRounded(bytes));
                m_blocks.reserve(m_blocks.size() + 1);  // before the mapping, which it would leak
                char* base = static_cast<char*>(mapLargePages(blockBytes));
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
