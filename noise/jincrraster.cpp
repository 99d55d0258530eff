#include "noise/jincrraster.h"

#include <immintrin.h>

#include <cstring>
#include <new>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/jtypes.h"
#include "core/jutil.h"
#include "noise/jrowarena.h"

std::atomic<int32_t> JIncrRaster::s_blurType{0};

void requireSameSize(const JIncrRaster* a, const JIncrRaster* b) {
    if (a->width() != b->width() || a->height() != b->height())
        throw JEx(JTR("Row operators of different sizes cannot be combined"));
}

namespace {
// A row takes microseconds, so most waits for one end soon: the waiter spins
// first, a few microseconds of pauses that need no system call, then yields,
// and only then sleeps, as a futex sleep and wake-up costs more than a row.
constexpr int32_t kSpinRounds = 64;
constexpr int32_t kPausesPerRound = 16;
constexpr int32_t kSpinYields = 64;
// Room behind the right margin: 16 bytes of zeros for four-wide loops that read
// past the last column, slack for the alignment step, for four-wide writes up
// to three floats past the last column, and for the odd-row fills, which copy
// 16 floats beyond the right margin.
constexpr int64_t kSlackFloats = 48;
// Row buffers are made in whole multiples of this many floats (1 KiB), so
// that the operators of strips of slightly different widths share them.
constexpr int64_t kBufferGranule = JRowArena::kGranuleFloats;
}  // namespace

void JIncrRaster::ArenaRelease::operator()(float* p) const {
    JRowArena::instance().give(p, floats);
}

JIncrRaster::RecycleScope::RecycleScope() {
    JRowArena::instance().hold();
}
JIncrRaster::RecycleScope::~RecycleScope() {
    JRowArena::instance().release();
}

JIncrRaster::JIncrRaster(int32_t width, int32_t height) : m_width(width), m_height(height) {
    if (width < 1 || height < 1)
        throw JEx(JTR("Invalid raster size %1 x %2").arg(width).arg(height));
    m_chunkCount = int32_t((int64_t(height) + kChunkRows - 1) / kChunkRows);
    m_chunks = std::make_unique<std::atomic<Chunk*>[]>(size_t(m_chunkCount));
}

JIncrRaster::~JIncrRaster() {
    // Every buffer, in a slot or a pool, goes back to the arena with its chunk
    // or pool.
    for (int32_t i = 0; i < m_chunkCount; ++i)
        freeChunk(m_chunks[size_t(i)].load(std::memory_order_acquire));
}

JIncrRaster::Chunk* JIncrRaster::makeChunk() {
    // From the row arena, as the row buffers: its memory comes in large
    // pages, while the general heap would fault a fresh program's megabytes of
    // slots in 4 KiB at a time, and a recycle scope keeps it for the next
    // strip's operators.
    return new (JRowArena::instance().take(kChunkFloats)) Chunk;
}

void JIncrRaster::freeChunk(Chunk* chunk) {
    if (!chunk)
        return;
    // Emptied first: its row buffers go back to the arena before it does.
    chunk->~Chunk();
    JRowArena::instance().give(reinterpret_cast<float*>(chunk), kChunkFloats);
}

JIncrRaster::Slot* JIncrRaster::findSlot(int32_t y) const {
    Chunk* chunk = m_chunks[size_t(y / kChunkRows)].load(std::memory_order_acquire);
    return chunk ? &chunk->entries[y % kChunkRows] : nullptr;
}

JIncrRaster::Slot& JIncrRaster::slotAt(int32_t y) {
    std::atomic<Chunk*>& entry = m_chunks[size_t(y / kChunkRows)];
    Chunk* chunk = entry.load(std::memory_order_acquire);
    if (!chunk) {
        JMutexLocker lock(&m_mutex);
        chunk = entry.load(std::memory_order_acquire);
        if (!chunk) {
            chunk = makeChunk();
            entry.store(chunk, std::memory_order_release);
        }
    }
    return chunk->entries[y % kChunkRows];
}

int32_t JIncrRaster::mirrorOutside(int64_t i, int32_t n) {
    // One reflection, as every margin column and row of a wide enough raster
    // needs, without the divisions.
    if (i < 0 && -i < n)
        return int32_t(-i);
    if (i >= n && i + 1 < 2 * int64_t(n))
        return int32_t(2 * int64_t(n) - i - 2);
    const int64_t c = i < 0 ? -i : i + 1;
    const int64_t d = c % n;
    const int64_t q = c / n;
    return int32_t((q & 1) ? n - d - 1 : d);
}

int32_t JIncrRaster::floatsPerPixel() const {
    switch (m_layout.load(std::memory_order_relaxed)) {
        case RGBX:
            return 4;
        case TwoFloats:
            return 2;
        default:
            return 1;
    }
}

int64_t JIncrRaster::bufferFloats() const {
    return (int64_t(m_width) + 2 * int64_t(m_margin.load(std::memory_order_relaxed))) *
               floatsPerPixel() +
           kSlackFloats;
}

int64_t JIncrRaster::allocFloats() const {
    return (bufferFloats() + kBufferGranule - 1) / kBufferGranule * kBufferGranule;
}

int64_t JIncrRaster::rowOffset() const {
    // The buffer itself is 16-byte aligned, so rounding the offset up to whole
    // groups of four floats aligns the row.
    const int64_t lead = int64_t(m_margin.load(std::memory_order_relaxed)) * floatsPerPixel();
    return (lead + 3) & ~int64_t(3);
}

int32_t JIncrRaster::threadPool() {
    static std::atomic<uint32_t> threads{0};
    thread_local const uint32_t index = threads.fetch_add(1, std::memory_order_relaxed);
    return int32_t(index % kPools);
}

void JIncrRaster::clearPools() {
    for (std::vector<Buffer>& pool : m_pools)
        pool.clear();
}

bool JIncrRaster::takePooledBuffer(Slot& slot) {
    // This thread's own buffers first: the rows it released last are still
    // in its cache, while a buffer another worker wrote would have to move
    // over line by line as it is overwritten. Any other pool's before a new
    // buffer, so that the operator keeps no more buffers than with one pool.
    std::vector<Buffer>* pool = &m_pools[size_t(threadPool())];
    for (size_t i = 0; pool->empty() && i < m_pools.size(); ++i)
        pool = &m_pools[i];
    if (pool->empty())
        return false;
    slot.buffer = std::move(pool->back());
    pool->pop_back();
    slot.row.store(slot.buffer.get() + rowOffset(), std::memory_order_relaxed);
    return true;
}

void JIncrRaster::allocRowBuffer(Slot& slot) {
    // Made without the mutex: a new buffer's first touch faults its pages in,
    // which must not hold up the other threads that use this operator. The
    // arena's buffers start as zeros, so that four-wide loops running over
    // the slack never meet undefined or denormal values.
    const int64_t floats = allocFloats();
    Buffer buffer(JRowArena::instance().take(floats), ArenaRelease(floats));
    JMutexLocker lock(&m_mutex);
    slot.row.store(buffer.get() + rowOffset(), std::memory_order_relaxed);
    slot.buffer = std::move(buffer);
}

void JIncrRaster::freeRowBuffer(Slot& slot) {
    Buffer buffer = std::move(slot.buffer);
    slot.row.store(nullptr, std::memory_order_relaxed);
    if (!buffer)
        return;
    try {
        m_pools[size_t(threadPool())].push_back(std::move(buffer));
    } catch (...) {
        // No room to pool it: the buffer is freed instead.
    }
}

void JIncrRaster::acquireRow(int32_t y) {
    y = mirrorRow(y);
    Slot& slot = slotAt(y);
    // A row that is already referenced only gains one more: no release can
    // be freeing it, since its count never reaches 0 on the way, and its
    // sources are already held. Only the first reference takes the mutex.
    int32_t count = slot.references.load(std::memory_order_relaxed);
    while (count > 0)
        if (slot.references.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed))
            return;
    bool acquireFromSources;
    {
        JMutexLocker lock(&m_mutex);
        // A row that is already computed (asked for without references) needs
        // no sources; sources acquired for it would never be released.
        // Under the mutex, so that a release that is freeing the row (also
        // under it) is either done or not begun.
        const int32_t state = slot.state.load(std::memory_order_acquire);
        acquireFromSources = slot.references.fetch_add(1, std::memory_order_acq_rel) == 0 &&
                             state != Ready && state != Failed;
    }
    if (acquireFromSources)
        acquireSources(y);
}

void JIncrRaster::releaseRow(int32_t y) {
    y = mirrorRow(y);
    Slot* const found = findSlot(y);
    // No slot, no reference to drop.
    if (!found)
        return;
    Slot& slot = *found;
    // Only the last reference needs the mutex: it frees the buffer.
    int32_t count = slot.references.load(std::memory_order_relaxed);
    do {
        if (count <= 0)
            return;
    } while (!slot.references.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed));
    if (count > 1)
        return;
    JMutexLocker lock(&m_mutex);
    // Taken again meanwhile (the driver acquiring the next rows): the row
    // stays, computed, and its new holder relies on that.
    if (slot.references.load(std::memory_order_acquire) != 0)
        return;
    // A row still being computed by a thread that asked for it without a
    // reference keeps its buffer, as any row computed without reference does.
    if (isBeingComputed(slot.state.load(std::memory_order_acquire)))
        return;
    freeRowBuffer(slot);
    slot.state.store(Empty, std::memory_order_relaxed);
}

const float* JIncrRaster::getRow(int32_t y) {
    y = mirrorRow(y);
    Slot& slot = slotAt(y);
    // A computed row is read without the mutex: the caller's reference keeps
    // it from being freed, and Ready is stored after the row is filled.
    if (slot.state.load(std::memory_order_acquire) == Ready) {
        float* const ready = slot.row.load(std::memory_order_relaxed);
        if (ready)
            return ready;
    }
    bool compute = false;
    bool pooled = false;
    {
        // An Empty row is claimed (Busy) by this thread; a pooled buffer is
        // taken at once, else a buffer is made after unlocking.
        JMutexLocker lock(&m_mutex);
        if (slot.state.load(std::memory_order_relaxed) == Empty) {
            slot.state.store(Busy, std::memory_order_relaxed);
            compute = true;
            pooled = takePooledBuffer(slot);
        }
    }
    // Computed, or being computed by another thread.
    if (!compute)
        return waitForRow(slot);
    float* row = nullptr;
    try {
        if (!pooled)
            allocRowBuffer(slot);
        row = slot.row.load(std::memory_order_relaxed);
        computeRow(y, row);
        fillMargins(row);
    } catch (...) {
        {
            JMutexLocker lock(&m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
        }
        finishRow(slot, Failed);
        throw;
    }
    finishRow(slot, Ready);
    return row;
}

void JIncrRaster::finishRow(Slot& slot, SlotState state) {
    if (slot.state.exchange(state, std::memory_order_acq_rel) == Awaited)
        slot.state.notify_all();
}

const float* JIncrRaster::waitForRow(Slot& slot) {
    int32_t state = slot.state.load(std::memory_order_acquire);
    for (int32_t i = 0; isBeingComputed(state) && i < kSpinRounds; ++i) {
        for (int32_t k = 0; k < kPausesPerRound; ++k)
            _mm_pause();
        state = slot.state.load(std::memory_order_acquire);
    }
    for (int32_t i = 0; isBeingComputed(state) && i < kSpinYields; ++i) {
        yieldThread();
        state = slot.state.load(std::memory_order_acquire);
    }
    while (isBeingComputed(state)) {
        // Marked before sleeping, so that finishRow knows to wake; a failed
        // exchange has reloaded the state.
        if (state == Busy &&
            !slot.state.compare_exchange_weak(state, Awaited, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            continue;
        slot.state.wait(Awaited, std::memory_order_acquire);
        state = slot.state.load(std::memory_order_acquire);
    }
    if (state == Failed) {
        std::exception_ptr failure;
        {
            JMutexLocker lock(&m_mutex);
            failure = m_failure;
        }
        if (failure)
            std::rethrow_exception(failure);
        throw JEx(JTR("A filter row could not be computed"));
    }
    // Stored before Ready was, by the computing thread.
    return slot.row.load(std::memory_order_relaxed);
}

void JIncrRaster::fillMargins(float* row) const {
    const int32_t k = floatsPerPixel();
    const int32_t m = m_margin.load(std::memory_order_relaxed);
    const int64_t w = m_width;
    for (int32_t i = 1; i <= m; ++i) {
        const float* left = row + int64_t(mirrorIndex(-i, m_width)) * k;
        const float* right = row + int64_t(mirrorIndex(w - 1 + i, m_width)) * k;
        // A pixel is one to four floats: copied in place, not by a library call.
        float* const leftMargin = row - int64_t(i) * k;
        float* const rightMargin = row + (w - 1 + i) * k;
        for (int32_t f = 0; f < k; ++f) {
            leftMargin[f] = left[f];
            rightMargin[f] = right[f];
        }
    }
    std::memset(row + (w + m) * k, 0, 4 * sizeof(float));
}

void JIncrRaster::requestMargin(int32_t m) {
    JMutexLocker lock(&m_mutex);
    if (m > m_margin.load(std::memory_order_relaxed))
        m_margin.store(m, std::memory_order_relaxed);
    clearPools();
}

int32_t JIncrRaster::margin() const {
    return m_margin.load(std::memory_order_relaxed);
}

void JIncrRaster::setLayout(int32_t layout) {
    if (layout < OneFloat || layout > TwoFloats)
        throw JEx(JTR("Invalid pixel layout %1").arg(layout));
    JMutexLocker lock(&m_mutex);
    m_layout.store(layout, std::memory_order_relaxed);
    clearPools();
}

void JIncrRaster::clearPool() {
    JMutexLocker lock(&m_mutex);
    clearPools();
}

int32_t JIncrRaster::rowsHeld() const {
    JMutexLocker lock(&m_mutex);
    int32_t n = 0;
    for (int32_t y = 0; y < m_height; ++y) {
        const Slot* slot = findSlot(y);
        if (slot && slot->buffer)
            ++n;
    }
    return n;
}

int32_t JIncrRaster::pooledBuffers() const {
    JMutexLocker lock(&m_mutex);
    size_t n = 0;
    for (const std::vector<Buffer>& pool : m_pools)
        n += pool.size();
    return int32_t(n);
}

int32_t JIncrRaster::references(int32_t y) const {
    JMutexLocker lock(&m_mutex);
    const Slot* slot = findSlot(mirrorRow(y));
    return slot ? slot->references.load(std::memory_order_acquire) : 0;
}

void JIncrRaster::setBlurType(int32_t type) {
    s_blurType.store(type, std::memory_order_relaxed);
}
int32_t JIncrRaster::blurType() {
    return s_blurType.load(std::memory_order_relaxed);
}

void JIncrRaster::computeRow(int32_t, float*) {}

namespace {
// Floats copied beyond the right margin by the odd-row fills.
int64_t fillTail(int32_t k) {
    return 16 * int64_t(k < 2 ? k : 2);
}

// The four-wide mean's two operations eight floats at a time over i .. end
// (exclusive) while eight fit; answers the first index left.
J_AVX2 int64_t averageAvx2(const float* rowA, const float* rowB, int64_t i, int64_t end,
                           float* dst) {
    const __m256 half = _mm256_set1_ps(0.5f);
    for (; i + 8 <= end; i += 8)
        _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(rowB + i),
                                                              _mm256_loadu_ps(rowA + i)),
                                                half));
    return i;
}
}  // namespace

void JIncrRaster::copyPrevRow(int32_t r, float* dst) {
    JRowLease lease;
    const float* src = lease.get(this, r);
    const int32_t k = floatsPerPixel();
    const int64_t m = int64_t(margin()) * k;
    const int64_t n = (int64_t(m_width) + 2 * int64_t(margin())) * k + fillTail(k);
    std::memcpy(dst - m, src - m, size_t(n) * sizeof(float));
}

void JIncrRaster::averageRows(int32_t a, int32_t b, float* dst) {
    JRowLease lease;
    const float* rowA = lease.get(this, a);
    const float* rowB = lease.get(this, b);
    const int32_t k = floatsPerPixel();
    const int64_t m = int64_t(margin()) * k;
    const int64_t n = (int64_t(m_width) + 2 * int64_t(margin())) * k + fillTail(k);
    int64_t i = -m;
    const int64_t end = n - m;
    if (JCpuInfo::simd()) {
        // Eight, then four at a time, the same two operations per float; the
        // span starts at the margin, which need not be 16-byte aligned.
        if (JCpuInfo::avx2())
            i = averageAvx2(rowA, rowB, i, end, dst);
        const __m128 half = _mm_set1_ps(0.5f);
        for (; i + 4 <= end; i += 4)
            _mm_storeu_ps(
                dst + i,
                _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(rowB + i), _mm_loadu_ps(rowA + i)), half));
    }
    for (; i < end; ++i)
        dst[i] = (rowB[i] + rowA[i]) * 0.5f;
}

JRowLease::~JRowLease() {
    for (int32_t i = 0; i < m_count; ++i) {
        const Entry& e = i < kInline ? m_inline[size_t(i)] : m_more[size_t(i - kInline)];
        e.source->releaseRow(e.y);
    }
}

const float* JRowLease::get(JIncrRaster* source, int32_t y) {
    if (m_count < kInline)
        m_inline[size_t(m_count)] = Entry{source, y};
    else
        m_more.push_back(Entry{source, y});
    ++m_count;
    return source->getRow(y);
}
