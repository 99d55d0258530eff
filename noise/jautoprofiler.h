#pragma once
// The automatic profiler: finds flat square regions of an image by itself, one
// per colour-chart patch, so that a noise profile can be measured without the
// user picking samples.
//
// The image is walked in windows of 1024 pixels stepped by 904 (neighbours
// share 120 pixels). Each window is cut into 8 x 8 blocks whose mean and
// variance of Y, Cr and Cb (and, in full mode, four directional variances of Y)
// are computed once; square regions of 4, 8 and 16 blocks are then flat when
// their block means hardly differ, their block variances agree, and (full mode)
// no direction carries more than twice the variance of another. A spatial and
// colour hash keeps the best region of each neighbourhood and of each colour;
// at the end each kept region goes to the chart patch nearest to its colour,
// where the one with the least luminance noise (full mode) or the most (quick
// mode) wins.
//
// Threads: a profiler, a hash and an iterator are each used by one thread at a
// time, the calling thread. Only a run given more than one thread starts
// threads of its own: each scans whole windows with a JWindowSearch of its
// own, and the calling thread alone keeps the hash, lists the windows and
// talks to the status, taking the windows' regions in the order one thread
// would have found them. Those threads read the source at the same time.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/colour/jlabcoord.h"
#include "core/jtypes.h"
#include "core/tiles/jimageadapter.h"
#include "core/tiles/jpixelrect.h"

class JNoiseProfile;
class JStatus;

// One flat region. Candidates and hash entries share the layout; the two chain
// links are used by hash entries only.
struct JPatch {
    JRect<int32_t> rect;                 // in image pixels
    JLabCoord colour{0.0f, 0.0f, 0.0f};  // of the region's mean Y, Cr, Cb
    float score = 0.0f;                  // Y flatness measure per block; smaller is better
    float noiseLevel = 0.0f;             // mean of the Y block variances
    bool found = false;
    JPatch* nextInCell = nullptr;    // next entry of the same position bucket
    JPatch* nextInColour = nullptr;  // next entry of the same colour bucket
};

// The regions kept so far, each an owned entry that sits in exactly one
// position chain (keyed by its top-left cell) and one colour chain (keyed by
// its L*a*b* cell). Lookups visit only the cells around a region or a colour.
// An entry's rect and colour must not change while it is in the hash, and
// entries must be at most cellSize wide and high for overlapping() to see them.
class JPatchHash {
public:
    // 4097 buckets, position cells of 128 pixels, colour cells of 3 units.
    JPatchHash();
    ~JPatchHash();
    JPatchHash(const JPatchHash&) = delete;
    JPatchHash& operator=(const JPatchHash&) = delete;

    // Empties the hash and takes the new sizes. Throws JEx unless the bucket
    // count and cell size are positive and the colour cell is a positive
    // finite number.
    void setup(int32_t bucketCount, int32_t cellSize, float colourCell);

    int32_t bucketCount() const { return m_bucketCount; }
    int32_t cellSize() const { return m_cellSize; }
    float colourCell() const { return m_colourCell; }

    // The bucket of a position key and of a colour key: the ELF hash of the
    // integers as little-endian bytes, modulo the bucket count.
    int32_t cellBucket(int32_t cx, int32_t cy) const;
    int32_t colourBucket(int32_t kL, int32_t ka, int32_t kb) const;

    // Takes ownership; the entry goes to the front of both of its chains.
    // Returns it, now owned by the hash.
    const JPatch* insert(std::unique_ptr<JPatch> entry);
    // Unlinks an entry of this hash from both chains and deletes it; a pointer
    // that is not an entry here is left alone and false is returned.
    bool remove(const JPatch* entry);
    // Deletes every entry.
    void clear();

    // Empties `out`, then lists every entry whose rect intersects the patch's.
    void overlapping(const JPatch& patch, std::vector<const JPatch*>& out) const;
    // Empties `out`, then lists every entry whose colour is closer than
    // colourCell to the patch's (squared distance below colourCell squared).
    void colourNeighbours(const JPatch& patch, std::vector<const JPatch*>& out) const;

private:
    friend class JPatchIterator;

    struct ColourKey {
        int32_t L, a, b;
    };
    // Truncated toward zero, as integer division does for the position key;
    // out-of-range values are held at the int32 limits and NaN counts as 0,
    // so no colour makes the conversion undefined.
    ColourKey colourKey(const JLabCoord& c) const;
    int32_t cellBucketOf(const JRect<int32_t>& r) const;
    int32_t colourBucketOf(const JLabCoord& c) const;
    // Walks each listed bucket once (keys may share buckets) through `link`,
    // keeping the entries `accept` agrees to.
    template <typename Accept>
    void collect(std::vector<int32_t>& buckets, const std::unique_ptr<JPatch*[]>& heads,
                 JPatch* JPatch::*link, Accept accept, std::vector<const JPatch*>& out) const;

    std::unique_ptr<JPatch*[]> m_cellBuckets;    // heads of the position chains
    std::unique_ptr<JPatch*[]> m_colourBuckets;  // heads of the colour chains
    int32_t m_bucketCount = 0;
    int32_t m_cellSize = 1;
    float m_colourCell = 1.0f;
    float m_inverseColourCell = 1.0f;
};

// Visits every entry of a hash: position buckets in index order, each chain
// from its front. The hash must not change while an iterator walks it.
class JPatchIterator {
public:
    JPatchIterator() = default;
    explicit JPatchIterator(const JPatchHash& hash) { start(hash); }

    // Stands on the first entry of the first non-empty position bucket.
    void start(const JPatchHash& hash);
    bool isValid() const { return m_current != nullptr; }
    // The current entry (null when not valid); moves on to the next.
    const JPatch* next();

private:
    void skipEmptyBuckets();

    const JPatchHash* m_hash = nullptr;
    int32_t m_bucket = 0;
    const JPatch* m_current = nullptr;
};

// The part of the search that stays inside one window: the window's block
// statistics and its flat regions. No window depends on another here, so the
// profiler's threads each own one of these.
//
// Threads: one thread at a time per object.
class JWindowSearch {
public:
    static constexpr int32_t kBlock = 8;

    bool quickMode() const { return m_quickMode; }
    void setQuickMode(bool quick) { m_quickMode = quick; }

    // Per-block grids of the last window: means and variances of Y, Cr, Cb in
    // planes 0..2; directional variances of Y (horizontal, vertical, falling
    // and rising diagonal) in planes 0..3, full mode only.
    const JPixelRect& means() const { return m_means; }
    const JPixelRect& variances() const { return m_variances; }
    const JPixelRect& directional() const { return m_directional; }

    // Block grid of (w / 8 - 1) x (h / 8 - 1) blocks of a Y, Cr, Cb window:
    // the last full or partial block of each row and column is left out.
    // Windows under 24 pixels in either direction give an empty grid.
    void computeBlockStats(const JPixelRect& window);
    void computeChannelStats(const JPixelRect& window, int32_t channel);
    // Four line variances of Y around block (row i, column j).
    void directionalVariances(const JPixelRect& window, int32_t i, int32_t j);

    // Rows top .. top + count - 1 of a window's Y, Cr and Cb planes, each row
    // `stride` floats after the one above: what the statistics of a band of
    // block rows read, so that a window need not be held whole.
    struct Rows {
        const float* planes[3] = {};
        int64_t stride = 0;
        int32_t width = 0, height = 0;  // of the whole window
        int32_t top = 0, count = 0;
    };
    // Sizes the block grids for a window of w x h pixels (computeBlockStats'
    // rule).
    void setGrid(int32_t w, int32_t h);
    // The window rows [first, second) that the statistics of block rows
    // i0 .. i1 read.
    static std::pair<int32_t, int32_t> rowsOfBlocks(int32_t i0, int32_t i1);
    // The statistics of every channel of block rows i0 .. i1 of the grid set
    // for the window. Throws JEx when `rows` does not hold what they read.
    void computeBlockRows(const Rows& rows, int32_t i0, int32_t i1);
    // Reads window r of the source into Y, Cr and Cb a band of block rows at
    // a time, computes the block statistics and appends the window's regions
    // as searchWindow does: the same grids and regions as filling the whole
    // window, computeBlockStats and searchWindow, with a band of the window in
    // memory instead of all of it. Every row of r is read.
    void scan(JImageAdapter& source, const JRect<int32_t>& r, std::vector<JPatch>& found);
    // Block rows per band of a scan: a band of a full window is about 1.7 MiB.
    static constexpr int32_t kBandBlockRows = 16;

    // Regions are in block units (right and bottom exclusive) and must lie
    // inside the block grid (JEx otherwise).
    struct ChannelTest {
        bool passed = false;
        float measure = 0.0f;          // variance ratio^2 + mean spread^2, scaled by 100
        float meanOfMeans = 0.0f;      // mean of the block means
        float meanOfVariances = 0.0f;  // mean of the block variances
    };
    // Passes when a^2 + b^2 is larger than the measure.
    ChannelTest testChannel(int32_t channel, const JRect<int32_t>& region, float a, float b) const;
    // Y, then Cr and Cb; on success fills the patch's score, noiseLevel and
    // colour.
    bool testRegion(const JRect<int32_t>& region, JPatch& patch) const;
    // Whether one direction carries more than twice the variance of another
    // (always false in quick mode).
    bool isDirectional(const JRect<int32_t>& region) const;

    // Appends the flat regions without direction of 4, 8 and 16 blocks of the
    // current grid, in search order, as found patches in image pixels (the
    // window's origin at (x, y)).
    void searchWindow(int32_t x, int32_t y, std::vector<JPatch>& found) const;
    void searchRegions(int32_t size, int32_t x, int32_t y, std::vector<JPatch>& found) const;

private:
    void checkRegion(const JRect<int32_t>& region) const;
    void computeChannelRows(const Rows& rows, int32_t channel, int32_t i0, int32_t i1);
    void directionalRows(const Rows& rows, int32_t i, int32_t j);

    JPixelRect m_band{3};  // the rows of the present band of a scan
    JPixelRect m_means{3};
    JPixelRect m_variances{3};
    JPixelRect m_directional{4};
    bool m_quickMode = false;
};

class JAutoProfiler {
public:
    // Windows of this size, stepped so that neighbours share 120 pixels.
    static constexpr int32_t kWindowSize = 1024;
    static constexpr int32_t kWindowStep = 904;
    // Narrower or lower windows are skipped: they hold no 16-block region.
    static constexpr int32_t kMinWindow = 128;
    static constexpr int32_t kBlock = JWindowSearch::kBlock;
    // Most threads a run scans with (no more than there are windows): each
    // holds a band of a window (JWindowSearch::scan).
    static constexpr int32_t kMaxThreads = 16;

    JAutoProfiler();
    ~JAutoProfiler();
    JAutoProfiler(const JAutoProfiler&) = delete;
    JAutoProfiler& operator=(const JAutoProfiler&) = delete;

    // Empties the hash, the candidates and the list of analysed windows.
    void reset();

    // Searches the whole source (which must deliver every row and column) and
    // fills the candidates. Each analysed window is added to analysedWindows()
    // in walking order; nothing is printed. With a status: "Profiling
    // image...", one update per window and a cancel query; the status is ended
    // on every way out, exceptions of the source included. Returns false when
    // cancelled, with every candidate empty. An image without a window of at
    // least 128 x 128 pixels gives no candidates and true. Throws JEx for a
    // null source.
    //
    // `threads` scan windows at once (at most kMaxThreads); callers pass the
    // filter engine's worker count. 1 or less scans on the calling thread
    // alone; with more, the source's readRow is called from that many threads
    // at once, so the source must allow it. Candidates, hash, analysed windows
    // and status calls are the same for every thread count; a failure of the
    // source is rethrown on the calling thread when its window's turn comes,
    // after that window is listed, as with one thread.
    bool run(JImageAdapter* source, bool quickMode, JStatus* status, int32_t threads);

    // The windows the last run analysed (in image pixels, right and bottom
    // exclusive), in walking order: up to the cancel or the failing window,
    // which is listed.
    const std::vector<JRect<int32_t>>& analysedWindows() const { return m_analysedWindows; }

    // One candidate per chart patch, index row x columns + column.
    int32_t candidateCount() const { return int32_t(m_candidates.size()); }
    // Throws JEx for an index out of range.
    const JPatch& candidate(int32_t i) const;
    // Every region kept by the last run.
    JPatchIterator patches() const { return JPatchIterator(m_hash); }

    // Runs a profiler over the source with `threads` (as run does) and, when
    // the run was not cancelled, replaces the profile's samples by one sample
    // measured on each found candidate (in candidate order; with more than
    // one thread the samples are measured side by side, each by one thread,
    // to the same values), clears its path and recomputes it. Returns false
    // when cancelled; the profile is then untouched, as it is when a
    // measurement throws (the first failing candidate's exception). Throws
    // JEx for a null source or profile.
    static bool profileImage(JImageAdapter* source, JNoiseProfile* profile, bool quickMode,
                             JStatus* status, int32_t threads);

    // ---- the steps of the search -----------------------------------------
    // Public so that each can be checked on hand-made block grids; run() calls
    // them in this order. The window steps are those of JWindowSearch, on the
    // profiler's own grids.
    using ChannelTest = JWindowSearch::ChannelTest;

    bool quickMode() const { return m_search.quickMode(); }
    void setQuickMode(bool quick) { m_search.setQuickMode(quick); }
    const JPixelRect& means() const { return m_search.means(); }
    const JPixelRect& variances() const { return m_search.variances(); }
    const JPixelRect& directional() const { return m_search.directional(); }
    void computeBlockStats(const JPixelRect& window) { m_search.computeBlockStats(window); }
    void computeChannelStats(const JPixelRect& window, int32_t channel) {
        m_search.computeChannelStats(window, channel);
    }
    void directionalVariances(const JPixelRect& window, int32_t i, int32_t j) {
        m_search.directionalVariances(window, i, j);
    }
    ChannelTest testChannel(int32_t channel, const JRect<int32_t>& region, float a, float b) const {
        return m_search.testChannel(channel, region, a, b);
    }
    bool testRegion(const JRect<int32_t>& region, JPatch& patch) const {
        return m_search.testRegion(region, patch);
    }
    bool isDirectional(const JRect<int32_t>& region) const {
        return m_search.isDirectional(region);
    }

    // The regions of the current grid, each through addPatch in search order.
    void searchWindow(int32_t x, int32_t y);
    void searchRegions(int32_t size, int32_t x, int32_t y);

    // Keeps p unless an overlapping entry or an entry of a near colour scores
    // better (smaller); on equal scores p wins.
    void addPatch(const JPatch& p);
    // Hands one region to the candidate of the chart patch nearest its colour.
    void assignToChart(const JPatch& entry);
    // Every hash entry to assignToChart, in iterator order.
    void assignAll();

private:
    void addPatches(const std::vector<JPatch>& found);

    std::vector<JPatch> m_candidates;               // chart rows x columns
    std::vector<JRect<int32_t>> m_analysedWindows;  // by the last run, in walking order
    JWindowSearch m_search;
    JPatchHash m_hash;
    std::vector<const JPatch*> m_found;  // scratch list of addPatch
    std::vector<JPatch> m_regions;       // scratch list of searchWindow
};
