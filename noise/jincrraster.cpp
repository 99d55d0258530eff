#include "noise/jincrraster.h"

#include <cstring>

#include "core/jex.h"
#include "core/jtypes.h"
#include "core/jutil.h"

std::atomic<int32_t> JIncrRaster::s_blurType{0};

namespace {
// Yields before blocking: most waits end within a few yields, as a row takes
// microseconds, while a futex sleep and wake-up costs more than that.
constexpr int32_t kSpinYields = 64;
// Room behind the right margin: 16 bytes of zeros for four-wide loops that read
// past the last column, slack for the alignment step, for four-wide writes up
// to three floats past the last column, and for the odd-row fills, which copy
// 16 floats beyond the right margin.
constexpr int64_t kSlackFloats = 48;
}  // namespace

void JIncrRaster::FreeAligned::operator()(float* p) const { free16(p); }

JIncrRaster::JIncrRaster(int32_t width, int32_t height) : m_width(width), m_height(height) {
    if (width < 1 || height < 1)
        throw JEx(JTR("Invalid raster size %1 x %2").arg(width).arg(height));
    m_slots = std::make_unique<Slot[]>(size_t(height));
}

JIncrRaster::~JIncrRaster() = default;

int32_t JIncrRaster::mirrorIndex(int64_t i, int32_t n) {
    if (i >= 0 && i < n) return int32_t(i);
    const int64_t c = i < 0 ? -i : i + 1;
    const int64_t d = c % n;
    const int64_t q = c / n;
    return int32_t((q & 1) ? n - d - 1 : d);
}

int32_t JIncrRaster::floatsPerPixel() const {
    switch (m_layout.load(std::memory_order_relaxed)) {
    case RGBX: return 4;
    case TwoFloats: return 2;
    default: return 1;
    }
}

int64_t JIncrRaster::bufferFloats() const {
    return (int64_t(m_width) + 2 * int64_t(m_margin.load(std::memory_order_relaxed))) *
               floatsPerPixel() +
           kSlackFloats;
}

int64_t JIncrRaster::rowOffset() const {
    // The buffer itself is 16-byte aligned, so rounding the offset up to whole
    // groups of four floats aligns the row.
    const int64_t lead = int64_t(m_margin.load(std::memory_order_relaxed)) * floatsPerPixel();
    return (lead + 3) & ~int64_t(3);
}

void JIncrRaster::allocRowBuffer(Slot& slot) {
    Buffer buffer;
    if (!m_pool.empty()) {
        buffer = std::move(m_pool.back());
        m_pool.pop_back();
    } else {
        const size_t bytes = size_t(bufferFloats()) * sizeof(float);
        buffer.reset(static_cast<float*>(malloc16(bytes)));
        // Fresh buffers start as zeros so that four-wide loops running over the
        // slack never meet undefined or denormal values.
        std::memset(buffer.get(), 0, bytes);
    }
    slot.row = buffer.get() + rowOffset();
    slot.buffer = std::move(buffer);
}

void JIncrRaster::freeRowBuffer(Slot& slot) {
    Buffer buffer = std::move(slot.buffer);
    slot.row = nullptr;
    if (!buffer) return;
    try {
        m_pool.push_back(std::move(buffer));
    } catch (...) {
        // No room to pool it: the buffer is freed instead.
    }
}

void JIncrRaster::acquireRow(int32_t y) {
    y = mirrorRow(y);
    Slot& slot = m_slots[size_t(y)];
    bool acquireFromSources;
    {
        JMutexLocker lock(&m_mutex);
        // A row that is already computed (asked for without references) needs
        // no sources; sources acquired for it would never be released.
        const int32_t state = slot.state.load(std::memory_order_acquire);
        acquireFromSources = slot.references++ == 0 && state != Ready && state != Failed;
    }
    if (acquireFromSources) acquireSources(y);
}

void JIncrRaster::releaseRow(int32_t y) {
    y = mirrorRow(y);
    Slot& slot = m_slots[size_t(y)];
    JMutexLocker lock(&m_mutex);
    if (slot.references <= 0) return;
    if (--slot.references > 0) return;
    // A row still being computed by a thread that asked for it without a
    // reference keeps its buffer, as any row computed without reference does.
    if (slot.state.load(std::memory_order_acquire) == Busy) return;
    freeRowBuffer(slot);
    slot.state.store(Empty, std::memory_order_relaxed);
}

const float* JIncrRaster::getRow(int32_t y) {
    y = mirrorRow(y);
    Slot& slot = m_slots[size_t(y)];
    float* row = nullptr;
    bool compute = false;
    {
        JMutexLocker lock(&m_mutex);
        if (!slot.row) {
            allocRowBuffer(slot);
            slot.state.store(Busy, std::memory_order_relaxed);
            compute = true;
        }
        row = slot.row;
    }
    // Computed, or being computed by another thread.
    if (!compute) return waitForRow(slot, row);
    try {
        computeRow(y, row);
        fillMargins(row);
    } catch (...) {
        {
            JMutexLocker lock(&m_mutex);
            if (!m_failure) m_failure = std::current_exception();
        }
        slot.state.store(Failed, std::memory_order_release);
        slot.state.notify_all();
        throw;
    }
    slot.state.store(Ready, std::memory_order_release);
    slot.state.notify_all();
    return row;
}

const float* JIncrRaster::waitForRow(Slot& slot, float* row) {
    int32_t state = slot.state.load(std::memory_order_acquire);
    for (int32_t i = 0; state == Busy && i < kSpinYields; ++i) {
        yieldThread();
        state = slot.state.load(std::memory_order_acquire);
    }
    while (state == Busy) {
        slot.state.wait(Busy, std::memory_order_acquire);
        state = slot.state.load(std::memory_order_acquire);
    }
    if (state == Failed) {
        std::exception_ptr failure;
        {
            JMutexLocker lock(&m_mutex);
            failure = m_failure;
        }
        if (failure) std::rethrow_exception(failure);
        throw JEx(JTR("A filter row could not be computed"));
    }
    return row;
}

void JIncrRaster::fillMargins(float* row) const {
    const int32_t k = floatsPerPixel();
    const int32_t m = m_margin.load(std::memory_order_relaxed);
    const int64_t w = m_width;
    for (int32_t i = 1; i <= m; ++i) {
        const float* left = row + int64_t(mirrorIndex(-i, m_width)) * k;
        const float* right = row + int64_t(mirrorIndex(w - 1 + i, m_width)) * k;
        std::memcpy(row - int64_t(i) * k, left, size_t(k) * sizeof(float));
        std::memcpy(row + (w - 1 + i) * k, right, size_t(k) * sizeof(float));
    }
    std::memset(row + (w + m) * k, 0, 4 * sizeof(float));
}

void JIncrRaster::requestMargin(int32_t m) {
    JMutexLocker lock(&m_mutex);
    if (m > m_margin.load(std::memory_order_relaxed)) m_margin.store(m, std::memory_order_relaxed);
    m_pool.clear();
}

int32_t JIncrRaster::margin() const { return m_margin.load(std::memory_order_relaxed); }

void JIncrRaster::setLayout(int32_t layout) {
    if (layout < OneFloat || layout > TwoFloats)
        throw JEx(JTR("Invalid pixel layout %1").arg(layout));
    JMutexLocker lock(&m_mutex);
    m_layout.store(layout, std::memory_order_relaxed);
    m_pool.clear();
}

void JIncrRaster::clearPool() {
    JMutexLocker lock(&m_mutex);
    m_pool.clear();
}

int32_t JIncrRaster::rowsHeld() const {
    JMutexLocker lock(&m_mutex);
    int32_t n = 0;
    for (int32_t y = 0; y < m_height; ++y)
        if (m_slots[size_t(y)].buffer) ++n;
    return n;
}

int32_t JIncrRaster::pooledBuffers() const {
    JMutexLocker lock(&m_mutex);
    return int32_t(m_pool.size());
}

int32_t JIncrRaster::references(int32_t y) const {
    JMutexLocker lock(&m_mutex);
    return m_slots[size_t(mirrorRow(y))].references;
}

void JIncrRaster::setBlurType(int32_t type) { s_blurType.store(type, std::memory_order_relaxed); }
int32_t JIncrRaster::blurType() { return s_blurType.load(std::memory_order_relaxed); }

void JIncrRaster::computeRow(int32_t, float*) {}

namespace {
// Floats copied beyond the right margin by the odd-row fills.
int64_t fillTail(int32_t k) { return 16 * int64_t(k < 2 ? k : 2); }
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
    for (int64_t i = -m; i < n - m; ++i) dst[i] = (rowB[i] + rowA[i]) * 0.5f;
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
