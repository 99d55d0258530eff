#include "noise/jautoprofiler.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "noise/jcolorchart.h"
#include "noise/jnoiseprofile.h"
#include "noise/jnoisesample.h"

namespace {
// ELF hash of the little-endian bytes of a few 32-bit integers.
uint32_t elfHash(const int32_t* values, int32_t count) {
    uint32_t h = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = uint32_t(values[i]);
        for (int32_t k = 0; k < 4; ++k) {
            h = (h << 4) + ((v >> (8 * k)) & 0xFFu);
            const uint32_t g = h & 0xF0000000u;
            if (g != 0) {
                h ^= g >> 24;
                h ^= g;
            }
        }
    }
    return h;
}

// Truncation toward zero that stays defined for every float.
int32_t truncToInt(float v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int32_t clampToInt(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Flatness limits: a channel passes when a^2 + b^2 exceeds its measure.
constexpr float kLumaA = 6.0f, kLumaB = 2.0f;       // below 40
constexpr float kChromaA = 5.0f, kChromaB = 10.0f;  // below 125
// Variances are raised to this floor so that flat blocks still divide.
constexpr float kVarianceFloor = 0.000001f;
// A direction with more than this times the variance of another is structure.
constexpr float kDirectionalRatio = 2.0f;
// Region sides in blocks, smallest first.
constexpr int32_t kRegionSides[] = {4, 8, 16};

constexpr int32_t kProfilerBuckets = 32771;
constexpr int32_t kProfilerCell = 128;
constexpr float kProfilerColourCell = 10.0f;
}  // namespace

// ---- JPatchHash ------------------------------------------------------------

JPatchHash::JPatchHash() {
    setup(4097, 128, 3.0f);
}

JPatchHash::~JPatchHash() {
    clear();
}

void JPatchHash::setup(int32_t bucketCount, int32_t cellSize, float colourCell) {
    if (bucketCount <= 0 || cellSize <= 0 || !(colourCell > 0.0f) || !std::isfinite(colourCell))
        throw JEx(JTR("Invalid region hash sizes: %1 buckets, cell %2, colour cell %3.")
                      .arg(bucketCount)
                      .arg(cellSize)
                      .arg(double(colourCell)));
    clear();
    // Allocate both before replacing either, so a failure leaves the old arrays.
    std::unique_ptr<JPatch*[]> cells(new JPatch*[size_t(bucketCount)]());
    std::unique_ptr<JPatch*[]> colours(new JPatch*[size_t(bucketCount)]());
    m_cellBuckets = std::move(cells);
    m_colourBuckets = std::move(colours);
    m_bucketCount = bucketCount;
    m_cellSize = cellSize;
    m_colourCell = colourCell;
    m_inverseColourCell = 1.0f / colourCell;
}

int32_t JPatchHash::cellBucket(int32_t cx, int32_t cy) const {
    const int32_t key[2] = {cx, cy};
    return int32_t(elfHash(key, 2) % uint32_t(m_bucketCount));
}

int32_t JPatchHash::colourBucket(int32_t kL, int32_t ka, int32_t kb) const {
    const int32_t key[3] = {kL, ka, kb};
    return int32_t(elfHash(key, 3) % uint32_t(m_bucketCount));
}

JPatchHash::ColourKey JPatchHash::colourKey(const JLabCoord& c) const {
    // Entries and lookups key their colours through this one function, so an
    // entry is always met in the cell its lookup computes.
    return {truncToInt(c.L * m_inverseColourCell), truncToInt(c.a * m_inverseColourCell),
            truncToInt(c.b * m_inverseColourCell)};
}

int32_t JPatchHash::cellBucketOf(const JRect<int32_t>& r) const {
    return cellBucket(r.left / m_cellSize, r.top / m_cellSize);
}

int32_t JPatchHash::colourBucketOf(const JLabCoord& c) const {
    const ColourKey k = colourKey(c);
    return colourBucket(k.L, k.a, k.b);
}

const JPatch* JPatchHash::insert(std::unique_ptr<JPatch> entry) {
    JPatch* e = entry.release();
    JPatch*& cellHead = m_cellBuckets[size_t(cellBucketOf(e->rect))];
    e->nextInCell = cellHead;
    cellHead = e;
    JPatch*& colourHead = m_colourBuckets[size_t(colourBucketOf(e->colour))];
    e->nextInColour = colourHead;
    colourHead = e;
    return e;
}

bool JPatchHash::remove(const JPatch* entry) {
    if (!entry || m_bucketCount == 0)
        return false;
    JPatch** cellLink = &m_cellBuckets[size_t(cellBucketOf(entry->rect))];
    while (*cellLink && *cellLink != entry)
        cellLink = &(*cellLink)->nextInCell;
    JPatch** colourLink = &m_colourBuckets[size_t(colourBucketOf(entry->colour))];
    while (*colourLink && *colourLink != entry)
        colourLink = &(*colourLink)->nextInColour;
    if (!*cellLink || !*colourLink)
        return false;
    *cellLink = entry->nextInCell;
    *colourLink = entry->nextInColour;
    delete entry;
    return true;
}

void JPatchHash::clear() {
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        JPatch* e = m_cellBuckets[size_t(i)];
        while (e) {
            JPatch* next = e->nextInCell;
            delete e;
            e = next;
        }
        m_cellBuckets[size_t(i)] = nullptr;
        m_colourBuckets[size_t(i)] = nullptr;
    }
}

template <typename Accept>
void JPatchHash::collect(std::vector<int32_t>& buckets, const std::unique_ptr<JPatch*[]>& heads,
                         JPatch* JPatch::*link, Accept accept,
                         std::vector<const JPatch*>& out) const {
    // An entry sits in one bucket only, so walking each bucket once lists it
    // at most once however many keys share that bucket.
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    for (const int32_t b : buckets)
        for (const JPatch* e = heads[size_t(b)]; e; e = e->*link)
            if (accept(*e))
                out.push_back(e);
}

void JPatchHash::overlapping(const JPatch& patch, std::vector<const JPatch*>& out) const {
    out.clear();
    const JRect<int32_t>& r = patch.rect;
    // One cell to the left and above, so that entries up to a cell wide that
    // start there and reach into r are met.
    const int32_t cx0 = clampToInt(int64_t(r.left / m_cellSize) - 1);
    const int32_t cy0 = clampToInt(int64_t(r.top / m_cellSize) - 1);
    const int32_t cx1 = r.right / m_cellSize, cy1 = r.bottom / m_cellSize;
    std::vector<int32_t> buckets;
    const int64_t cells = (int64_t(cx1) - cx0 + 1) * (int64_t(cy1) - cy0 + 1);
    if (cx1 < cx0 || cy1 < cy0) {
        // An unordered rectangle intersects nothing.
    } else if (cells >= m_bucketCount) {
        // A huge rectangle: every bucket, once each.
        for (int32_t b = 0; b < m_bucketCount; ++b)
            buckets.push_back(b);
    } else {
        for (int64_t cy = cy0; cy <= cy1; ++cy)
            for (int64_t cx = cx0; cx <= cx1; ++cx)
                buckets.push_back(cellBucket(int32_t(cx), int32_t(cy)));
    }
    collect(
        buckets, m_cellBuckets, &JPatch::nextInCell,
        [&r](const JPatch& e) { return e.rect.intersects(r); }, out);
}

void JPatchHash::colourNeighbours(const JPatch& patch, std::vector<const JPatch*>& out) const {
    out.clear();
    const JLabCoord& c = patch.colour;
    const ColourKey k = colourKey(c);
    std::vector<int32_t> buckets;
    buckets.reserve(27);
    for (int64_t dL = -1; dL <= 1; ++dL)
        for (int64_t da = -1; da <= 1; ++da)
            for (int64_t db = -1; db <= 1; ++db)
                buckets.push_back(
                    colourBucket(clampToInt(k.L + dL), clampToInt(k.a + da), clampToInt(k.b + db)));
    const float limit = m_colourCell * m_colourCell;
    collect(
        buckets, m_colourBuckets, &JPatch::nextInColour,
        [&c, limit](const JPatch& e) { return e.colour.distanceSquared(c) < limit; }, out);
}

// ---- JPatchIterator ---------------------------------------------------------

void JPatchIterator::start(const JPatchHash& hash) {
    m_hash = &hash;
    m_bucket = 0;
    m_current = nullptr;
    skipEmptyBuckets();
}

void JPatchIterator::skipEmptyBuckets() {
    while (!m_current && m_bucket < m_hash->m_bucketCount)
        m_current = m_hash->m_cellBuckets[size_t(m_bucket++)];
}

const JPatch* JPatchIterator::next() {
    const JPatch* e = m_current;
    if (e) {
        m_current = e->nextInCell;
        skipEmptyBuckets();
    }
    return e;
}

// ---- JAutoProfiler ------------------------------------------------------------

JAutoProfiler::JAutoProfiler()
    : m_candidates(size_t(JColorChart::instance().rows() * JColorChart::instance().columns())) {
    m_hash.setup(kProfilerBuckets, kProfilerCell, kProfilerColourCell);
    reset();
}

JAutoProfiler::~JAutoProfiler() = default;

void JAutoProfiler::reset() {
    m_hash.clear();
    m_analysedWindows.clear();
    for (JPatch& c : m_candidates)
        c.found = false;
}

const JPatch& JAutoProfiler::candidate(int32_t i) const {
    if (i < 0 || i >= candidateCount())
        throw JEx(JTR("There is no profiling candidate %1.").arg(i));
    return m_candidates[size_t(i)];
}

// ---- the window walk ------------------------------------------------------------

namespace {
// The windows of an image in walking order: rows of windows from the top, each
// from the left. Window k is worked out when asked for, so that images of any
// size cost nothing up front.
class WindowGrid {
public:
    WindowGrid(int32_t width, int32_t height)
        : m_width(width),
          m_height(height),
          m_columns(steps(width)),
          m_count(m_columns * steps(height)) {}

    int64_t count() const { return m_count; }
    int64_t x(int64_t k) const { return k % m_columns * JAutoProfiler::kWindowStep; }
    int64_t y(int64_t k) const { return k / m_columns * JAutoProfiler::kWindowStep; }
    JRect<int32_t> rect(int64_t k) const {
        const int64_t left = x(k), top = y(k);
        return JRect<int32_t>(
            int32_t(left), int32_t(top),
            int32_t(std::min<int64_t>(left + JAutoProfiler::kWindowSize, m_width)),
            int32_t(std::min<int64_t>(top + JAutoProfiler::kWindowSize, m_height)));
    }
    // Narrower or lower windows hold no 16-block region and are skipped.
    static bool isAnalysed(const JRect<int32_t>& r) {
        return r.width() >= JAutoProfiler::kMinWindow && r.height() >= JAutoProfiler::kMinWindow;
    }

private:
    // Window origins 0, 904, ... below the side.
    static int64_t steps(int32_t side) {
        return side <= 0 ? 0 : (int64_t(side) - 1) / JAutoProfiler::kWindowStep + 1;
    }

    const int32_t m_width, m_height;
    const int64_t m_columns;
    const int64_t m_count;
};

// What scanning one window gave: its regions in search order, or the failure
// that ended the scan. `analysed` tells whether the window was scanned at all
// (not skipped as too small), failed scans included.
struct WindowScan {
    std::vector<JPatch> found;
    std::exception_ptr failure;
    bool analysed = false;
};

// Reads window r into `pixels` and searches it; never throws.
void scanWindow(JImageAdapter& source, const JRect<int32_t>& r, JWindowSearch& search,
                WindowScan& out) {
    try {
        out.analysed = true;
        search.scan(source, r, out.found);
    } catch (...) {
        out.failure = std::current_exception();
    }
}

// Threads that scan the windows of a grid in order, each claiming the next
// window not yet claimed, at most a few windows ahead of the one the calling
// thread takes next, so that the results waiting stay few.
//
// Threads: take() and the destructor belong to the calling thread; the
// scanning threads touch only their own search, planes and the slots below.
class ParallelScan {
public:
    // Starts `threads` threads. Throws JEx when one cannot be started (those
    // started are stopped first).
    ParallelScan(JImageAdapter& source, const WindowGrid& grid, bool quickMode, int32_t threads)
        : m_source(source), m_grid(grid), m_quickMode(quickMode), m_slots(size_t(2 * threads)) {
        try {
            for (int32_t i = 0; i < threads; ++i)
                m_threads.emplace_back(&ParallelScan::work, this);
        } catch (const std::system_error&) {
            stop();
            throw JEx(JTR("Could not start a profiling thread"));
        }
    }
    // Stops the threads after their present window and joins them.
    ~ParallelScan() { stop(); }
    ParallelScan(const ParallelScan&) = delete;
    ParallelScan& operator=(const ParallelScan&) = delete;

    // Waits for window k, which must be the window after the last one taken,
    // and hands over its scan.
    WindowScan take(int64_t k) {
        std::unique_lock<std::mutex> lock(m_mutex);
        Slot& slot = m_slots[size_t(k % int64_t(m_slots.size()))];
        m_changed.wait(lock, [&slot, k] { return slot.window == k; });
        WindowScan scan = std::move(slot.scan);
        slot = Slot{};
        m_taken = k + 1;
        m_changed.notify_all();
        return scan;
    }

private:
    struct Slot {
        int64_t window = -1;  // the window whose scan waits here; -1 for none
        WindowScan scan;
    };

    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

    // The next window to scan, or -1 when there is none or the threads stop.
    int64_t claim() {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto lookAhead = int64_t(m_slots.size());
        m_changed.wait(lock, [this, lookAhead] {
            return m_stopping || m_failed || m_next >= m_grid.count() ||
                   m_next < m_taken + lookAhead;
        });
        if (m_stopping || m_failed || m_next >= m_grid.count())
            return -1;
        return m_next++;
    }

    void work() {
        JWindowSearch search;
        search.setQuickMode(m_quickMode);
        for (int64_t k = claim(); k >= 0; k = claim()) {
            WindowScan scan;
            const JRect<int32_t> r = m_grid.rect(k);
            if (WindowGrid::isAnalysed(r))
                scanWindow(m_source, r, search, scan);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The windows before this one are claimed already and still
                // come; no later one is worth reading after a failure.
                m_failed = m_failed || scan.failure != nullptr;
                Slot& slot = m_slots[size_t(k % int64_t(m_slots.size()))];
                slot.scan = std::move(scan);
                slot.window = k;
            }
            m_changed.notify_all();
        }
    }

    JImageAdapter& m_source;
    const WindowGrid& m_grid;
    const bool m_quickMode;
    // Guards the claim counters, the flags and the slots; the calling thread
    // waits on m_changed for a window's slot, the scanning threads for room
    // ahead.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;  // window k's scan waits in slot k % size
    int64_t m_next = 0;         // the next window to claim
    int64_t m_taken = 0;        // windows before this one were taken
    bool m_stopping = false;
    bool m_failed = false;
    std::vector<std::thread> m_threads;
};
// One sample measured on each rectangle, in order, by up to `threads`
// threads (the calling thread among them). Each sample is measured wholly by
// one thread, so its values are those one thread gets. When measurements
// fail, the failure of the first rectangle in order is rethrown, as one
// thread would have, after every thread has ended. Threads that cannot be
// started leave their share to the others.
std::vector<JNoiseSample> measureSamples(JImageAdapter& source,
                                         const std::vector<JRect<int32_t>>& rects,
                                         int32_t threads) {
    std::vector<JNoiseSample> samples(rects.size());
    std::vector<std::exception_ptr> failures(rects.size());
    std::atomic<size_t> next{0};
    auto measure = [&]() noexcept {
        for (size_t i = next++; i < rects.size(); i = next++) {
            try {
                samples[i].measure(&source, rects[i]);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    const size_t helpers =
        rects.size() < 2 ? 0 : std::min<size_t>(size_t(std::max(threads, 1)), rects.size()) - 1;
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t k = 0; k < helpers; ++k) {
        try {
            pool.emplace_back(measure);
        } catch (const std::system_error&) {
            break;
        }
    }
    measure();
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return samples;
}
}  // namespace

bool JAutoProfiler::run(JImageAdapter* source, bool quickMode, JStatus* status, int32_t threads) {
    if (!source)
        throw JEx(JTR("No image to profile."));
    reset();
    setQuickMode(quickMode);
    const int32_t width = source->width(), height = source->height();
    const WindowGrid grid(width, height);

    // Progress counts pixels; images beyond the int range report in coarser
    // steps so that the counts never overflow.
    const int64_t pixels = std::max<int64_t>(int64_t(std::max(width, 0)) * std::max(height, 0), 0);
    const int64_t unit = pixels / std::numeric_limits<int32_t>::max() + 1;
    const JStatusGuard ending(status);
    if (status)
        status->begin(JTR("Profiling image..."), int(pixels / unit));

    // One window at a time on the calling thread, or scanned ahead by threads
    // and taken here in the same order.
    std::unique_ptr<ParallelScan> scanners;
    const int64_t scanThreads = std::min<int64_t>({threads, grid.count(), kMaxThreads});
    if (scanThreads > 1)
        scanners = std::make_unique<ParallelScan>(*source, grid, quickMode, int32_t(scanThreads));
    for (int64_t k = 0; k < grid.count(); ++k) {
        if (status) {
            status->update(int((grid.x(k) + int64_t(width) * grid.y(k)) / unit));
            if (status->isCancelled())
                return false;
        }
        WindowScan scan;
        const JRect<int32_t> r = grid.rect(k);
        if (scanners)
            scan = scanners->take(k);
        else if (WindowGrid::isAnalysed(r))
            scanWindow(*source, r, m_search, scan);
        if (scan.analysed)
            m_analysedWindows.push_back(r);
        if (scan.failure)
            std::rethrow_exception(scan.failure);
        addPatches(scan.found);
    }
    assignAll();
    return true;
}

void JAutoProfiler::searchWindow(int32_t x, int32_t y) {
    m_regions.clear();
    m_search.searchWindow(x, y, m_regions);
    addPatches(m_regions);
}

void JAutoProfiler::searchRegions(int32_t size, int32_t x, int32_t y) {
    m_regions.clear();
    m_search.searchRegions(size, x, y, m_regions);
    addPatches(m_regions);
}

void JAutoProfiler::addPatches(const std::vector<JPatch>& found) {
    for (const JPatch& p : found)
        addPatch(p);
}

void JAutoProfiler::addPatch(const JPatch& p) {
    m_hash.overlapping(p, m_found);
    for (const JPatch* e : m_found)
        if (e->score < p.score)
            return;
    for (const JPatch* e : m_found)
        m_hash.remove(e);
    // Removed overlapping entries stay removed even when a colour neighbour
    // then refuses p.
    m_hash.colourNeighbours(p, m_found);
    for (const JPatch* e : m_found)
        if (e->score < p.score)
            return;
    for (const JPatch* e : m_found)
        m_hash.remove(e);
    auto entry = std::make_unique<JPatch>();
    entry->rect = p.rect;
    entry->colour = p.colour;
    entry->score = p.score;
    entry->noiseLevel = p.noiseLevel;
    entry->found = p.found;
    m_hash.insert(std::move(entry));
}

void JAutoProfiler::assignToChart(const JPatch& entry) {
    const JColorChart& chart = JColorChart::instance();
    int32_t row = -1, column = -1;
    chart.nearestPatch(entry.colour, &row, &column);
    if (row < 0 || column < 0)
        return;  // a colour no patch is near (not a number): nowhere to go
    JPatch& c = m_candidates[size_t(row * chart.columns() + column)];
    const bool take = !c.found || (quickMode() ? entry.noiseLevel > c.noiseLevel
                                               : entry.noiseLevel < c.noiseLevel);
    if (!take)
        return;
    c.rect = entry.rect;
    c.colour = entry.colour;
    c.score = entry.score;
    c.noiseLevel = entry.noiseLevel;
    c.found = true;
}

void JAutoProfiler::assignAll() {
    for (JPatchIterator it(m_hash); it.isValid();)
        assignToChart(*it.next());
}

// ---- profiling an image -------------------------------------------------------

bool JAutoProfiler::profileImage(JImageAdapter* source, JNoiseProfile* profile, bool quickMode,
                                 JStatus* status, int32_t threads) {
    if (!source || !profile)
        throw JEx(JTR("No image or no profile to profile into."));
    JAutoProfiler profiler;
    if (!profiler.run(source, quickMode, status, threads))
        return false;
    // Every sample is measured before the profile is touched, so that a source
    // failing half-way leaves the profile as it was.
    std::vector<JRect<int32_t>> rects;
    for (const JPatch& c : profiler.m_candidates)
        if (c.found)
            rects.push_back(c.rect);
    const std::vector<JNoiseSample> samples = measureSamples(*source, rects, threads);
    profile->clear();
    profile->setPath(QString());
    for (const JNoiseSample& s : samples)
        profile->appendSample(s);
    profile->recompute();
    return true;
}

// ---- JWindowSearch ---------------------------------------------------------------

void JWindowSearch::setGrid(int32_t w, int32_t h) {
    // Below three blocks each way the directional lines of the second block
    // would leave the window: no grid at all.
    const bool fits = w >= 3 * kBlock && h >= 3 * kBlock;
    const int32_t bx = fits ? w / kBlock - 1 : 0;
    const int32_t by = fits ? h / kBlock - 1 : 0;
    m_means.setSize(bx, by);
    m_variances.setSize(bx, by);
    if (!m_quickMode)
        m_directional.setSize(bx, by);
}

std::pair<int32_t, int32_t> JWindowSearch::rowsOfBlocks(int32_t i0, int32_t i1) {
    // A block's own rows, and the directional lines two rows above and below
    // the rows of the block (the first block row borrows the second's).
    const int32_t top = i0 < 1 ? 0 : kBlock * i0 - 2;
    const int32_t bottom = kBlock * std::max(i1, 1) + kBlock + 1;
    return {top, bottom};
}

namespace {
JWindowSearch::Rows wholeWindow(const JPixelRect& window) {
    JWindowSearch::Rows rows;
    for (int32_t c = 0; c < 3 && c < window.planeCount(); ++c)
        rows.planes[c] = window.plane(c);
    rows.stride = window.width();
    rows.width = window.width();
    rows.height = window.height();
    rows.count = window.height();
    return rows;
}
}  // namespace

void JWindowSearch::computeBlockStats(const JPixelRect& window) {
    if (window.planeCount() < 3)
        throw JEx(JTR("A profiling window needs three channels."));
    setGrid(window.width(), window.height());
    if (m_means.height() > 0)
        computeBlockRows(wholeWindow(window), 0, m_means.height() - 1);
}

void JWindowSearch::computeBlockRows(const Rows& rows, int32_t i0, int32_t i1) {
    for (int32_t c = 0; c < 3; ++c)
        computeChannelRows(rows, c, i0, i1);
}

void JWindowSearch::computeChannelStats(const JPixelRect& window, int32_t channel) {
    if (m_means.width() == 0 || m_means.height() == 0)
        return;
    if (window.planeCount() < 3)
        throw JEx(JTR("The profiling window does not match its block grid."));
    computeChannelRows(wholeWindow(window), channel, 0, m_means.height() - 1);
}

void JWindowSearch::computeChannelRows(const Rows& rows, int32_t channel, int32_t i0, int32_t i1) {
    const int32_t bx = m_means.width(), by = m_means.height();
    if (bx == 0 || by == 0)
        return;
    const int32_t needBottom = rowsOfBlocks(i0, i1).second;
    if (channel < 0 || channel > 2 || !rows.planes[channel] ||
        int64_t(bx + 1) * kBlock > rows.width || int64_t(by + 1) * kBlock > rows.height ||
        rows.stride < rows.width || i0 < 0 || i1 >= by || i0 > i1 || rows.top > kBlock * i0 ||
        int64_t(rows.top) + rows.count < std::min(needBottom, rows.height))
        throw JEx(JTR("The profiling window does not match its block grid."));
    const float* plane = rows.planes[channel];
    float* means = m_means.plane(channel);
    float* variances = m_variances.plane(channel);
    const bool directional = !m_quickMode && channel == 0;
    if (directional && (m_directional.width() != bx || m_directional.height() != by))
        throw JEx(JTR("The profiling window does not match its block grid."));
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = 0; j < bx; ++j) {
            double sum = 0, sumSquares = 0;
            for (int32_t r = 0; r < kBlock; ++r) {
                const float* row = plane + (int64_t(kBlock) * i + r - rows.top) * rows.stride +
                                   int64_t(kBlock) * j;
                for (int32_t c = 0; c < kBlock; ++c) {
                    sum += row[c];
                    sumSquares += double(row[c]) * row[c];
                }
            }
            const float mean = float(sum / 64.0);
            float variance = float(sumSquares / 64.0 - double(mean) * mean);
            if (!(variance > kVarianceFloor))
                variance = kVarianceFloor;
            means[size_t(i) * size_t(bx) + size_t(j)] = mean;
            variances[size_t(i) * size_t(bx) + size_t(j)] = variance;
            if (directional)
                directionalRows(rows, i, j);
        }
    }
}

void JWindowSearch::directionalVariances(const JPixelRect& window, int32_t i, int32_t j) {
    if (window.planeCount() < 1)
        throw JEx(JTR("The profiling window does not match its block grid."));
    directionalRows(wholeWindow(window), i, j);
}

namespace {
// Steps along the four lines: horizontal, vertical, falling and rising diagonal.
constexpr int32_t kLineDr[4] = {0, 1, 1, 1};
constexpr int32_t kLineDc[4] = {1, 0, 1, -1};

// The variance of the five values of each line through the 7 x 7 points of a
// block, summed per direction, one point at a time.
void lineVariancesPlain(const float* plane, int64_t stride, int32_t r0, int32_t c0,
                        double totals[4]) {
    auto at = [plane, stride](int32_t r, int32_t c) { return plane[r * stride + c]; };
    for (int32_t r = r0; r <= r0 + 6; ++r) {
        for (int32_t c = c0; c <= c0 + 6; ++c) {
            for (int32_t d = 0; d < 4; ++d) {
                float v[5];
                float sum = 0.0f;
                for (int32_t k = -2; k <= 2; ++k) {
                    v[k + 2] = at(r + k * kLineDr[d], c + k * kLineDc[d]);
                    sum += v[k + 2];
                }
                const float m = 0.2f * sum;
                float squares = 0.0f;
                for (const float value : v)
                    squares += (value - m) * (value - m);
                totals[d] += 0.2f * squares;
            }
        }
    }
}

// The same four points of a row at once: each lane does the plain loop's
// float operations in the same order, and the lanes are added to the totals
// in the plain loop's order, so the totals are the same bits.
inline __m128 lineVariance4(const float* plane, int64_t stride, int32_t r, int32_t c, int32_t d) {
    const __m128 fifth = _mm_set1_ps(0.2f);
    __m128 v[5];
    __m128 sum = _mm_setzero_ps();
    for (int32_t k = -2; k <= 2; ++k) {
        v[k + 2] = _mm_loadu_ps(plane + (r + k * kLineDr[d]) * stride + (c + k * kLineDc[d]));
        sum = _mm_add_ps(sum, v[k + 2]);
    }
    const __m128 m = _mm_mul_ps(fifth, sum);
    __m128 squares = _mm_setzero_ps();
    for (const __m128 value : v) {
        const __m128 t = _mm_sub_ps(value, m);
        squares = _mm_add_ps(squares, _mm_mul_ps(t, t));
    }
    return _mm_mul_ps(fifth, squares);
}

void lineVariancesSse(const float* plane, int64_t stride, int32_t r0, int32_t c0,
                      double totals[4]) {
    // Columns c0 .. c0 + 3 and c0 + 3 .. c0 + 6; the second's first lane
    // repeats the first's last and is not added again.
    alignas(16) float left[4], right[4];
    for (int32_t r = r0; r <= r0 + 6; ++r) {
        for (int32_t d = 0; d < 4; ++d) {
            _mm_store_ps(left, lineVariance4(plane, stride, r, c0, d));
            _mm_store_ps(right, lineVariance4(plane, stride, r, c0 + 3, d));
            double t = totals[d];
            t += left[0];
            t += left[1];
            t += left[2];
            t += left[3];
            t += right[1];
            t += right[2];
            t += right[3];
            totals[d] = t;
        }
    }
}

// The eight points c0 - 1 .. c0 + 6 of a row at once, lane by lane as the
// four-wide path; the first lane lies outside the block and is not added.
// Starting one point to the left keeps every load inside the columns the
// four-wide path reads (c0 is at least 8, the lines reach 2 to either side).
J_AVX2 inline __m256 lineVariance8(const float* plane, int64_t stride, int32_t r, int32_t c,
                                   int32_t d) {
    const __m256 fifth = _mm256_set1_ps(0.2f);
    __m256 v[5];
    __m256 sum = _mm256_setzero_ps();
    for (int32_t k = -2; k <= 2; ++k) {
        v[k + 2] = _mm256_loadu_ps(plane + (r + k * kLineDr[d]) * stride + (c + k * kLineDc[d]));
        sum = _mm256_add_ps(sum, v[k + 2]);
    }
    const __m256 m = _mm256_mul_ps(fifth, sum);
    __m256 squares = _mm256_setzero_ps();
    for (const __m256 value : v) {
        const __m256 t = _mm256_sub_ps(value, m);
        squares = _mm256_add_ps(squares, _mm256_mul_ps(t, t));
    }
    return _mm256_mul_ps(fifth, squares);
}

J_AVX2 void lineVariancesAvx2(const float* plane, int64_t stride, int32_t r0, int32_t c0,
                              double totals[4]) {
    alignas(32) float lanes[8];
    for (int32_t r = r0; r <= r0 + 6; ++r) {
        for (int32_t d = 0; d < 4; ++d) {
            _mm256_store_ps(lanes, lineVariance8(plane, stride, r, c0 - 1, d));
            double t = totals[d];
            for (int32_t k = 1; k < 8; ++k)
                t += lanes[k];
            totals[d] = t;
        }
    }
}
}  // namespace

void JWindowSearch::directionalRows(const Rows& rows, int32_t i, int32_t j) {
    // The first block row and column borrow from the second, whose lines stay
    // inside the window.
    const int32_t r0 = kBlock * std::max(i, 1), c0 = kBlock * std::max(j, 1);
    if (i < 0 || j < 0 || i >= m_directional.height() || j >= m_directional.width() ||
        r0 + 8 >= rows.height || c0 + 8 >= rows.width || !rows.planes[0] ||
        rows.stride < rows.width || rows.top > r0 - 2 || rows.top + rows.count < r0 + 9)
        throw JEx(JTR("The profiling window does not match its block grid."));
    // Rows of the band, so that the lines' rows count from its top.
    const float* plane = rows.planes[0];
    double totals[4] = {0, 0, 0, 0};
    if (JCpuInfo::avx2())
        lineVariancesAvx2(plane, rows.stride, r0 - rows.top, c0, totals);
    else if (JCpuInfo::simd())
        lineVariancesSse(plane, rows.stride, r0 - rows.top, c0, totals);
    else
        lineVariancesPlain(plane, rows.stride, r0 - rows.top, c0, totals);
    // Divided by the block's 64 pixels although 49 lines are summed; only the
    // ratios between directions matter.
    const size_t at0 = size_t(i) * size_t(m_directional.width()) + size_t(j);
    for (int32_t d = 0; d < 4; ++d)
        m_directional.plane(d)[at0] = float(totals[d] * (1.0 / 64.0));
}

void JWindowSearch::scan(JImageAdapter& source, const JRect<int32_t>& r,
                         std::vector<JPatch>& found) {
    const int32_t w = r.width(), h = r.height();
    setGrid(w, h);
    const int32_t by = m_means.height();
    int32_t i0 = 0;
    for (;;) {
        const int32_t i1 = std::min(by, i0 + kBandBlockRows) - 1;
        const bool last = i1 >= by - 1;
        // The last band also reads the rows under the grid, as a whole
        // window would.
        const auto [top, below] = rowsOfBlocks(i0, i1);
        const int32_t bottom = last ? h : std::min(h, below);
        // Grown, never shrunk: the bands of every window fit after the first.
        if (m_band.width() < w || m_band.height() < bottom - top)
            m_band.resize(std::max(w, m_band.width()), std::max(bottom - top, m_band.height()));
        const int64_t stride = m_band.width();
        float* y = m_band.plane(0);
        float* cr = m_band.plane(1);
        float* cb = m_band.plane(2);
        // As a block: a tiled image locks each tile once for the band, not
        // once for each of its rows.
        const int64_t bandTop = int64_t(r.top) + top;
        source.readRows(r.top + top, r.top + bottom - 1, r.left, r.right - 1,
                        [&](int32_t row, int32_t x0, int32_t x1, const JPixel16* src) {
                            const int64_t base = (row - bandTop) * stride + (x0 - r.left);
                            for (int32_t x = 0; x <= x1 - x0; ++x)
                                pixelToYCrCb(src[x], y[base + x], cr[base + x], cb[base + x]);
                        });
        if (by == 0)
            break;
        Rows rows;
        rows.planes[0] = y;
        rows.planes[1] = cr;
        rows.planes[2] = cb;
        rows.stride = stride;
        rows.width = w;
        rows.height = h;
        rows.top = top;
        rows.count = bottom - top;
        computeBlockRows(rows, i0, i1);
        if (last)
            break;
        i0 = i1 + 1;
    }
    searchWindow(r.left, r.top, found);
}

void JWindowSearch::checkRegion(const JRect<int32_t>& region) const {
    if (region.left < 0 || region.top < 0 || region.right > m_means.width() ||
        region.bottom > m_means.height() || region.isEmpty())
        throw JEx(JTR("The region %1, %2 to %3, %4 is not inside the block grid.")
                      .arg(region.left)
                      .arg(region.top)
                      .arg(region.right)
                      .arg(region.bottom));
}

JWindowSearch::ChannelTest JWindowSearch::testChannel(int32_t channel, const JRect<int32_t>& region,
                                                      float a, float b) const {
    checkRegion(region);
    if (channel < 0 || channel > 2)
        throw JEx(JTR("There is no channel %1.").arg(channel));
    const int32_t bx = m_means.width();
    const float* means = m_means.plane(channel);
    const float* variances = m_variances.plane(channel);
    float minMean = 1e6f, maxMean = -1e6f, minVar = 1e6f, maxVar = -1e6f;
    double sumMeans = 0, sumVariances = 0;
    for (int32_t i = region.top; i < region.bottom; ++i) {
        for (int32_t j = region.left; j < region.right; ++j) {
            const size_t k = size_t(i) * size_t(bx) + size_t(j);
            minMean = std::min(minMean, means[k]);
            maxMean = std::max(maxMean, means[k]);
            minVar = std::min(minVar, variances[k]);
            maxVar = std::max(maxVar, variances[k]);
            sumMeans += means[k];
            sumVariances += variances[k];
        }
    }
    minMean *= 100.0f;
    maxMean *= 100.0f;
    minVar *= 100.0f;
    maxVar *= 100.0f;
    const float denominator = minVar < 0.01f ? 0.01f : minVar;
    const float ratio = maxVar / denominator;
    const float spread = maxMean - minMean;
    ChannelTest t;
    t.measure = ratio * ratio + spread * spread;
    const double n = double(region.area());
    t.meanOfMeans = float(sumMeans / n);
    t.meanOfVariances = float(sumVariances / n);
    t.passed = a * a + b * b > t.measure;
    return t;
}

bool JWindowSearch::testRegion(const JRect<int32_t>& region, JPatch& patch) const {
    const ChannelTest y = testChannel(0, region, kLumaA, kLumaB);
    if (!y.passed)
        return false;
    const ChannelTest cr = testChannel(1, region, kChromaA, kChromaB);
    if (!cr.passed)
        return false;
    const ChannelTest cb = testChannel(2, region, kChromaA, kChromaB);
    if (!cb.passed)
        return false;
    patch.score = float(double(y.measure) / double(region.area()));
    patch.noiseLevel = y.meanOfVariances;
    JPixel16 p;
    yCrCbToPixel(p, y.meanOfMeans, cr.meanOfMeans, cb.meanOfMeans);
    pixelToLab(patch.colour, p);
    return true;
}

bool JWindowSearch::isDirectional(const JRect<int32_t>& region) const {
    if (m_quickMode)
        return false;
    checkRegion(region);
    if (m_directional.width() != m_means.width() || m_directional.height() != m_means.height())
        throw JEx(JTR("The directional statistics were not computed."));
    const int32_t bx = m_directional.width();
    double sums[4];
    for (int32_t d = 0; d < 4; ++d) {
        sums[d] = kVarianceFloor;
        const float* plane = m_directional.plane(d);
        for (int32_t i = region.top; i < region.bottom; ++i)
            for (int32_t j = region.left; j < region.right; ++j)
                sums[d] += plane[size_t(i) * size_t(bx) + size_t(j)];
    }
    const double n = double(region.area());
    const double smallest = *std::min_element(sums, sums + 4) / n;
    const double largest = *std::max_element(sums, sums + 4) / n;
    const double denominator = smallest > kVarianceFloor ? smallest : kVarianceFloor;
    return largest / denominator > kDirectionalRatio;
}

void JWindowSearch::searchWindow(int32_t x, int32_t y, std::vector<JPatch>& found) const {
    for (const int32_t side : kRegionSides)
        searchRegions(side, x, y, found);
}

void JWindowSearch::searchRegions(int32_t size, int32_t x, int32_t y,
                                  std::vector<JPatch>& found) const {
    const int32_t bx = m_means.width(), by = m_means.height();
    for (int32_t top = 0; top < by - size; top += 2) {
        for (int32_t left = 0; left < bx - size; left += 2) {
            const JRect<int32_t> region(left, top, left + size, top + size);
            JPatch p;
            if (!testRegion(region, p) || isDirectional(region))
                continue;
            p.rect = region;
            p.rect.scale(kBlock).translate(x, y);
            p.found = true;
            found.push_back(p);
        }
    }
}
