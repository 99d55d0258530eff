// The automatic profiler: the region hash (ELF buckets, two chains per entry,
// lookups that list each entry once), the rules that keep the best region of
// a neighbourhood and of a colour, the block statistics and flatness tests on
// hand-made block grids, the window walk with its report lines, progress and
// cancellation, and a synthetic chart photograph whose found regions must each
// lie inside one flat patch.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/tiles/jpixelrect.h"
#include "core/tiles/jraster.h"
#include "noise/jautoprofiler.h"
#include "noise/jcolorchart.h"
#include "noise/jnoiseprofile.h"
#include "noise/jnoisesample.h"
#include "support/gauss.h"
#include "support/memimage.h"
#include "support/noisyscene.h"
#include "support/recordingstatus.h"
#include "support/testtilecache.h"

namespace {
using R = JRect<int32_t>;

uint16_t code(double v) {
    return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

JPixel16 grey(double v) {
    const uint16_t c = code(v);
    return JPixel16{c, c, c, 65535};
}

std::unique_ptr<JPatch> entry(const R& rect, const JLabCoord& colour, float score,
                              float noise = 0.0f) {
    auto p = std::make_unique<JPatch>();
    p->rect = rect;
    p->colour = colour;
    p->score = score;
    p->noiseLevel = noise;
    p->found = true;
    return p;
}

JPatch patch(const R& rect, const JLabCoord& colour, float score = 0.0f, float noise = 0.0f) {
    return *entry(rect, colour, score, noise);
}

std::vector<const JPatch*> everyEntry(JPatchIterator it) {
    std::vector<const JPatch*> out;
    while (it.isValid())
        out.push_back(it.next());
    return out;
}

std::vector<R> entryRects(JPatchIterator it) {
    std::vector<R> out;
    for (const JPatch* e : everyEntry(it))
        out.push_back(e->rect);
    return out;
}

bool sameSet(std::vector<const JPatch*> a, std::vector<const JPatch*> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

bool inside(const R& inner, const R& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

int32_t foundCount(const JAutoProfiler& p) {
    int32_t n = 0;
    for (int32_t i = 0; i < p.candidateCount(); ++i)
        n += p.candidate(i).found ? 1 : 0;
    return n;
}

int32_t foundCountOf(const std::vector<JPatch>& candidates) {
    return int32_t(std::count_if(candidates.begin(), candidates.end(),
                                 [](const JPatch& c) { return c.found; }));
}

int32_t chartIndexOf(const JLabCoord& colour) {
    int32_t row = -1, column = -1;
    JColorChart::instance().nearestPatch(colour, &row, &column);
    return row * JColorChart::kColumns + column;
}

// A source that claims any size, gives every pixel one grey and can fail on a
// chosen row; it holds no pixels, so huge sizes cost nothing until read.
class FlatSource : public JImageAdapter {
public:
    FlatSource(int32_t w, int32_t h, int32_t failRow = -1) : m_w(w), m_h(h), m_failRow(failRow) {}
    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        checkSpan(y, x0, x1);
        if (y == m_failRow)
            throw JEx("read failed");
        std::fill(dst, dst + (x1 - x0 + 1), grey(0.5));
    }
    void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}

private:
    int32_t m_w, m_h, m_failRow;
};

// Noise of standard deviation sigma, independent in R, G and B, over a base colour.
JPixel16 noisy(const double rgb[3], double sigma, Gauss& g) {
    return JPixel16{code(rgb[0] + sigma * g.next()), code(rgb[1] + sigma * g.next()),
                    code(rgb[2] + sigma * g.next()), 65535};
}

void fillNoisy(MemImage& image, const R& r, const double rgb[3], double sigma, Gauss& g) {
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            image.at(x, y) = noisy(rgb, sigma, g);
}

// Rows alternate between two greys in runs of two: every 8-row block holds two
// whole periods, so block means and variances agree and only the direction of
// the structure gives it away.
void fillStripes(MemImage& image, const R& r, double mean, double amplitude, double sigma,
                 Gauss& g) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const double v = mean + ((y - r.top) / 2 % 2 == 0 ? amplitude : -amplitude);
        const double rgb[3] = {v, v, v};
        for (int32_t x = r.left; x < r.right; ++x)
            image.at(x, y) = noisy(rgb, sigma, g);
    }
}

// A Y, Cr, Cb window built block by block: block (i, j) of channel c has the
// mean and variance `stats` gives, as a checkerboard of mean +- sqrt(variance).
// The window has one block more each way, as the grid leaves the last out.
struct BlockStats {
    double mean[3];
    double variance[3];
};
template <typename Stats>
void blockWindow(JPixelRect& window, int32_t bx, int32_t by, Stats stats) {
    window.resize((bx + 1) * 8, (by + 1) * 8);
    for (int32_t y = 0; y < window.height(); ++y)
        for (int32_t x = 0; x < window.width(); ++x) {
            const BlockStats s = stats(std::min(y / 8, by - 1), std::min(x / 8, bx - 1));
            const double sign = (x + y) % 2 == 0 ? 1.0 : -1.0;
            for (int32_t c = 0; c < 3; ++c)
                window.plane(c)[size_t(y) * size_t(window.width()) + size_t(x)] =
                    float(s.mean[c] + sign * std::sqrt(s.variance[c]));
        }
}
}  // namespace

// ---- region hash --------------------------------------------------------------

// Bucket indices worked out by hand and with a second implementation of the
// ELF hash over the keys' little-endian bytes; negative keys bring in the
// high-nibble folding.
TEST(PatchHash, BucketsAreElfHashesOfTheKeyBytes) {
    struct CellCase {
        int32_t buckets, cx, cy, bucket;
    };
    const CellCase cells[] = {
        {4097, 0, 0, 0},       {4097, 1, 0, 16},           {4097, 0, 1, 4096},
        {4097, -1, 0, 527},    {32771, 3, 7, 28720},       {32771, 7, 3, 12400},
        {32771, -1, -1, 4335}, {32771, 1000, 2000, 30517},
    };
    struct ColourCase {
        int32_t buckets, kL, ka, kb, bucket;
    };
    const ColourCase colours[] = {
        {4097, 0, 0, 0, 0},       {4097, -1, -1, -1, 0},  // 16777215 = 4097 x 4095
        {32771, 5, -3, 2, 21081}, {32771, 10, 0, -10, 27599}, {32771, 9, 1, -2, 27708},
    };
    JPatchHash hash;
    for (const CellCase& c : cells) {
        hash.setup(c.buckets, 128, 10.0f);
        EXPECT_EQ(hash.cellBucket(c.cx, c.cy), c.bucket) << c.cx << "," << c.cy;
    }
    for (const ColourCase& c : colours) {
        hash.setup(c.buckets, 128, 10.0f);
        EXPECT_EQ(hash.colourBucket(c.kL, c.ka, c.kb), c.bucket)
            << c.kL << "," << c.ka << "," << c.kb;
    }
}

TEST(PatchHash, DefaultsAndRefusedSizes) {
    JPatchHash hash;
    EXPECT_EQ(hash.bucketCount(), 4097);
    EXPECT_EQ(hash.cellSize(), 128);
    EXPECT_EQ(hash.colourCell(), 3.0f);
    hash.insert(entry({0, 0, 32, 32}, {50, 0, 0}, 1.0f));
    for (auto [buckets, cell, colour] : {std::tuple{0, 128, 10.0f},
                                         {-5, 128, 10.0f},
                                         {17, 0, 10.0f},
                                         {17, 128, 0.0f},
                                         {17, 128, -1.0f},
                                         {17, 128, std::nanf("")},
                                         {17, 128, INFINITY}})
        EXPECT_THROW(hash.setup(buckets, cell, colour), JEx) << buckets << " " << cell;
    // A refused setup leaves the hash as it was.
    EXPECT_EQ(everyEntry(JPatchIterator(hash)).size(), 1u);
    hash.setup(17, 64, 5.0f);
    EXPECT_FALSE(JPatchIterator(hash).isValid());
}

// With one bucket every key shares the one chain of each kind: an entry
// unlinked from the middle or the end of a chain must leave the others
// reachable through both chains, and lookups must list each entry once even
// though all their keys lead to the same bucket.
TEST(PatchHash, EntriesStayReachableThroughBothChainsWhenBucketsCollide) {
    for (const int32_t buckets : {1, 2, 32771}) {
        JPatchHash hash;
        hash.setup(buckets, 128, 10.0f);
        std::vector<const JPatch*> all;
        for (int32_t i = 0; i < 6; ++i)
            all.push_back(
                hash.insert(entry({i * 40, 0, i * 40 + 32, 32}, {50.0f, 0.0f, 0.0f}, float(i))));
        std::vector<const JPatch*> out{all[0]};  // stale content must go
        hash.overlapping(patch({0, 0, 1000, 1000}, {0, 0, 0}), out);
        EXPECT_TRUE(sameSet(out, all)) << buckets;
        hash.colourNeighbours(patch({}, {55.0f, 0.0f, 0.0f}), out);
        EXPECT_TRUE(sameSet(out, all)) << buckets;

        // First inserted is last in its chains, last inserted first.
        // From the middle of the chains, from their end, from their front.
        const std::vector<const JPatch*> victims{all[2], all[0], all[5]};
        for (const JPatch* gone : victims) {
            EXPECT_TRUE(hash.remove(gone)) << buckets;
            all.erase(std::find(all.begin(), all.end(), gone));
            hash.overlapping(patch({0, 0, 1000, 1000}, {0, 0, 0}), out);
            EXPECT_TRUE(sameSet(out, all)) << buckets;
            hash.colourNeighbours(patch({}, {50.0f, 0.0f, 0.0f}), out);
            EXPECT_TRUE(sameSet(out, all)) << buckets;
            EXPECT_TRUE(sameSet(everyEntry(JPatchIterator(hash)), all)) << buckets;
        }
        // A record that is not an entry of this hash is left alone.
        const JPatch stranger = patch({0, 0, 32, 32}, {50.0f, 0.0f, 0.0f});
        EXPECT_FALSE(hash.remove(&stranger));
        EXPECT_FALSE(hash.remove(nullptr));
        EXPECT_EQ(everyEntry(JPatchIterator(hash)).size(), 3u);
        hash.clear();
        EXPECT_FALSE(JPatchIterator(hash).isValid());
        hash.overlapping(patch({0, 0, 1000, 1000}, {0, 0, 0}), out);
        EXPECT_TRUE(out.empty());
    }
}

// Entries up to one cell wide are found from any rectangle they touch, also
// when they start in the cell to the left or above; touching edges do not
// overlap (right and bottom are exclusive).
TEST(PatchHash, OverlappingLooksIntoTheNeighbouringCells) {
    struct Case {
        R stored, query;
        bool found;
    };
    const Case cases[] = {
        {{0, 0, 128, 128}, {127, 127, 160, 160}, true},      // corner pixel
        {{0, 0, 128, 128}, {128, 0, 160, 32}, false},        // touching edge
        {{100, 100, 228, 228}, {220, 220, 252, 252}, true},  // from the cell up-left
        {{127, 127, 255, 255}, {254, 254, 300, 300}, true},
        {{600, 40, 632, 72}, {500, 40, 540, 72}, false},  // same row, apart
        {{600, 40, 632, 72}, {380, 0, 604, 44}, true},    // query spans cells
        {{0, 300, 128, 428}, {100, 420, 104, 424}, true},
        {{0, 300, 128, 428}, {100, 428, 104, 430}, false},
    };
    for (const int32_t buckets : {1, 7, 32771}) {
        for (const Case& c : cases) {
            JPatchHash hash;
            hash.setup(buckets, 128, 10.0f);
            const JPatch* stored = hash.insert(entry(c.stored, {50, 0, 0}, 1.0f));
            // Entries elsewhere that a lookup walks past in shared buckets.
            for (int32_t k = 0; k < 5; ++k)
                hash.insert(entry({2000 + k * 200, 2000, 2032 + k * 200, 2032}, {50, 0, 0}, 1.0f));
            std::vector<const JPatch*> out;
            hash.overlapping(patch(c.query, {0, 0, 0}), out);
            const std::vector<const JPatch*> expected =
                c.found ? std::vector<const JPatch*>{stored} : std::vector<const JPatch*>{};
            EXPECT_EQ(out, expected) << buckets << ": " << c.query.left << "," << c.query.top;
        }
    }
}

// Colours closer than one colour cell are neighbours, at exactly one cell
// they are not; the 27 cells around a colour reach every colour within a cell,
// also across zero, where truncation makes the middle cell twice as wide.
TEST(PatchHash, ColourNeighboursAreThoseCloserThanOneCell) {
    struct Case {
        JLabCoord stored, query;
        bool found;
    };
    const Case cases[] = {
        {{50, 0, 0}, {59.9f, 0, 0}, true},
        {{50, 0, 0}, {60, 0, 0}, false},
        {{50, 5, 5}, {45, 0, 0}, true},
        {{50, 5, 5}, {44.5f, -1, -1}, false},                // 10.11
        {{59.9f, 9.9f, 9.9f}, {50.1f, 10.1f, 10.1f}, true},  // next cell in all three
        {{39.9f, 19.9f, -19.9f}, {44, 24, -24}, true},
        {{50, -4, 0}, {50, 5, 0}, true},
        {{50, -9.5f, 0}, {50, 0.6f, 0}, false},  // 10.1 across zero
        {{50, -9.5f, 0}, {50, 0.45f, 0}, true},  // 9.95 across zero
        {{50, -9, 0}, {50, 9, 0}, false},        // one key, but 18 apart
        {{50, -19, 0}, {50, -9.5f, 0}, true},
    };
    JPatchHash hash;
    for (const int32_t buckets : {1, 32771}) {
        for (const Case& c : cases) {
            hash.setup(buckets, 128, 10.0f);
            const JPatch* stored = hash.insert(entry({0, 0, 32, 32}, c.stored, 1.0f));
            hash.insert(entry({0, 0, 32, 32}, {95, 90, 90}, 1.0f));
            std::vector<const JPatch*> out;
            hash.colourNeighbours(patch({500, 500, 532, 532}, c.query), out);
            const bool expected = c.stored.distanceSquared(c.query) < 100.0f;
            ASSERT_EQ(expected, c.found) << "case table: " << c.query.L << "," << c.query.a;
            EXPECT_EQ(out,
                      c.found ? std::vector<const JPatch*>{stored} : std::vector<const JPatch*>{})
                << buckets << ": " << c.query.L << "," << c.query.a << "," << c.query.b;
        }
    }
}

// The iterator runs through the position buckets in index order and through
// each chain from its front (the latest insert first).
TEST(PatchHash, IteratorWalksBucketsInOrderAndChainsFromTheFront) {
    JPatchHash hash;
    hash.setup(4097, 128, 10.0f);
    // Cell keys (0, 1), (1, 0) and (0, 0) lie in buckets 4096, 16 and 0.
    const JPatch* a = hash.insert(entry({0, 128, 32, 160}, {10, 0, 0}, 1.0f));
    const JPatch* b = hash.insert(entry({128, 0, 160, 32}, {30, 0, 0}, 1.0f));
    const JPatch* c = hash.insert(entry({0, 0, 32, 32}, {50, 0, 0}, 1.0f));
    const JPatch* d = hash.insert(entry({64, 64, 96, 96}, {70, 0, 0}, 1.0f));
    EXPECT_EQ(everyEntry(JPatchIterator(hash)), (std::vector<const JPatch*>{d, c, b, a}));
    JPatchIterator it;
    it.start(hash);
    while (it.isValid())
        it.next();
    EXPECT_EQ(it.next(), nullptr);
}

// ---- keeping the best regions ---------------------------------------------------

// Each case starts from stored entries, offers one new patch, and names the
// rectangles left in the hash.
TEST(AutoProfilerAddPatch, KeepsTheBestOfEachNeighbourhoodAndColour) {
    struct Stored {
        R rect;
        JLabCoord colour;
        float score;
    };
    struct Case {
        const char* what;
        std::vector<Stored> stored;
        Stored offered;
        std::vector<R> left;
    };
    const R a{0, 0, 64, 64}, b{32, 32, 96, 96}, far{800, 800, 864, 864}, far2{400, 0, 464, 64};
    const JLabCoord grey{50, 0, 0}, near{55, 5, 0}, apart{50, 0, 10}, other{80, -30, 40};
    const std::vector<Case> cases = {
        {"apart in place and colour", {{a, grey, 1}}, {far, other, 5}, {a, far}},
        {"overlapped by a better one", {{a, grey, 1}}, {b, other, 2}, {a}},
        {"overlapped by an equal one", {{a, grey, 2}}, {b, other, 2}, {b}},
        {"overlapping a worse one", {{a, grey, 3}}, {b, other, 2}, {b}},
        {"colour of a better one", {{far, grey, 1}}, {a, near, 2}, {far}},
        {"colour of an equal one", {{far, grey, 2}}, {a, near, 2}, {a}},
        {"colour of worse ones",
         {{far, near, 3}, {far2, JLabCoord{45, -5, 0}, 4}},
         {a, grey, 2},
         {a}},
        {"exactly one colour cell apart", {{far, grey, 1}}, {a, apart, 2}, {far, a}},
        {"one overlap worse, one better",
         {{a, grey, 3}, {R{70, 70, 134, 134}, other, 1}},
         {b, apart, 2},
         {a, R{70, 70, 134, 134}}},
        // The overlapped entry is removed before the colour test refuses the
        // new patch, and stays removed.
        {"overlap removed, colour refuses", {{a, other, 3}, {far, near, 1}}, {b, near, 2}, {far}},
    };
    for (const Case& c : cases) {
        JAutoProfiler profiler;
        for (const Stored& s : c.stored)
            profiler.addPatch(patch(s.rect, s.colour, s.score));
        ASSERT_EQ(entryRects(profiler.patches()).size(), c.stored.size()) << c.what;
        profiler.addPatch(patch(c.offered.rect, c.offered.colour, c.offered.score));
        std::vector<R> got = entryRects(profiler.patches()), want = c.left;
        auto byPlace = [](const R& x, const R& y) {
            return std::tie(x.left, x.top) < std::tie(y.left, y.top);
        };
        std::sort(got.begin(), got.end(), byPlace);
        std::sort(want.begin(), want.end(), byPlace);
        EXPECT_EQ(got, want) << c.what;
    }
}

// Of two regions nearest to the same chart patch, full mode keeps the one with
// less luminance noise and quick mode the one with more; on equal noise the
// first stays.
TEST(AutoProfilerAssign, ChartPatchTakesTheQuietestOrTheNoisiest) {
    struct Case {
        bool quick;
        float first, second;
        bool secondWins;
    };
    const Case cases[] = {
        {false, 2.0f, 1.0f, true}, {false, 1.0f, 2.0f, false}, {false, 1.0f, 1.0f, false},
        {true, 2.0f, 1.0f, false}, {true, 1.0f, 2.0f, true},   {true, 1.0f, 1.0f, false},
    };
    const JColorChart& chart = JColorChart::instance();
    const JLabCoord target = chart.patch(2, 5);
    const JLabCoord c1{target.L + 0.5f, target.a, target.b};
    const JLabCoord c2{target.L, target.a - 0.5f, target.b};
    const int32_t index = 2 * chart.columns() + 5;
    for (const Case& c : cases) {
        JAutoProfiler profiler;
        profiler.setQuickMode(c.quick);
        profiler.assignToChart(patch({0, 0, 32, 32}, c1, 0.5f, c.first));
        profiler.assignToChart(patch({64, 0, 96, 32}, c2, 0.25f, c.second));
        const JPatch& got = profiler.candidate(index);
        ASSERT_TRUE(got.found);
        const bool second = got.rect == R{64, 0, 96, 32};
        EXPECT_EQ(second, c.secondWins) << c.quick << " " << c.first << " " << c.second;
        EXPECT_EQ(got.noiseLevel, second ? c.second : c.first);
        EXPECT_EQ(got.score, second ? 0.25f : 0.5f);
        EXPECT_EQ(got.colour, second ? c2 : c1);
        EXPECT_EQ(foundCount(profiler), 1);
    }
    JAutoProfiler profiler;
    EXPECT_EQ(profiler.candidateCount(), 72);
    EXPECT_THROW(profiler.candidate(-1), JEx);
    EXPECT_THROW(profiler.candidate(72), JEx);
    // A colour no chart patch is near goes nowhere.
    profiler.assignToChart(patch({0, 0, 32, 32}, {std::nanf(""), 0, 0}, 1, 1));
    EXPECT_EQ(foundCount(profiler), 0);
}

// ---- block statistics and flatness ----------------------------------------------

TEST(AutoProfilerBlocks, MeansAndVariancesPerBlockWithAFloor) {
    JPixelRect window(3);
    const int32_t bx = 5, by = 3;
    blockWindow(window, bx, by, [](int32_t i, int32_t j) {
        return BlockStats{{0.1 * i + 0.01 * j, 0.5, 0.25 + 0.01 * i},
                          {0.0001 * (j + 1), 0.0, 0.0004}};
    });
    // A window a few pixels past whole blocks has the same grid.
    for (const int32_t extra : {0, 7}) {
        JPixelRect padded(3);
        padded.resize(window.width() + extra, window.height() + extra);
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t y = 0; y < padded.height(); ++y)
                for (int32_t x = 0; x < padded.width(); ++x)
                    padded.plane(c)[size_t(y * padded.width() + x)] =
                        window.plane(c)[size_t(std::min(y, window.height() - 1) * window.width() +
                                               std::min(x, window.width() - 1))];
        JAutoProfiler profiler;
        profiler.computeBlockStats(padded);
        ASSERT_EQ(profiler.means().width(), bx) << extra;
        ASSERT_EQ(profiler.means().height(), by) << extra;
        ASSERT_EQ(profiler.directional().width(), bx) << extra;
        for (int32_t i = 0; i < by; ++i)
            for (int32_t j = 0; j < bx; ++j) {
                const size_t k = size_t(i * bx + j);
                EXPECT_NEAR(profiler.means().plane(0)[k], 0.1 * i + 0.01 * j, 1e-6);
                EXPECT_NEAR(profiler.variances().plane(0)[k], 0.0001 * (j + 1), 1e-7);
                EXPECT_NEAR(profiler.means().plane(1)[k], 0.5, 1e-6);
                // Exactly flat: raised to the floor.
                EXPECT_EQ(profiler.variances().plane(1)[k], 0.000001f);
                EXPECT_NEAR(profiler.variances().plane(2)[k], 0.0004, 1e-7);
            }
    }
    // Quick mode leaves the directional grid alone; tiny windows give no grid.
    JAutoProfiler quick;
    quick.setQuickMode(true);
    quick.computeBlockStats(window);
    EXPECT_EQ(quick.means().width(), bx);
    EXPECT_EQ(quick.directional().width(), 0);
    JPixelRect tiny(3);
    tiny.resize(23, 200);
    quick.computeBlockStats(tiny);
    EXPECT_EQ(quick.means().width(), 0);
    EXPECT_THROW(quick.testChannel(0, {0, 0, 1, 1}, 6, 2), JEx);
}

// On a vertical ramp of slope g every line but the horizontal one sees five
// values k g apart: variance 2 g^2, summed over 49 lines and divided by 64.
// The first block row and column take the second's values.
TEST(AutoProfilerBlocks, DirectionalVariancesOfARampAndOfTheFirstBlocks) {
    const double g = 0.001;
    JPixelRect window(3);
    window.resize(64, 64);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                window.plane(c)[size_t(y * 64 + x)] = float(0.2 + g * y);
    JAutoProfiler profiler;
    profiler.computeBlockStats(window);
    const JPixelRect& d = profiler.directional();
    const double expected = 49.0 * 2.0 * g * g / 64.0;
    for (int32_t k = 0; k < d.width() * d.height(); ++k) {
        EXPECT_NEAR(d.plane(0)[k], 0.0, expected * 1e-3);
        for (int32_t plane = 1; plane < 4; ++plane)
            EXPECT_NEAR(d.plane(plane)[k], expected, expected * 0.01) << plane;
    }
    Gauss gauss(7);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t k = 0; k < 64 * 64; ++k)
            window.plane(c)[k] = float(0.5 + 0.01 * gauss.next());
    profiler.computeBlockStats(window);
    const int32_t bx = d.width();
    for (int32_t plane = 0; plane < 4; ++plane) {
        const float* p = d.plane(plane);
        for (int32_t k = 0; k < bx; ++k) {
            EXPECT_EQ(p[k], p[bx + k]) << "row 0, column " << k;
            EXPECT_EQ(p[k * bx], p[k * bx + 1]) << "column 0, row " << k;
        }
        EXPECT_NE(p[bx + 1], p[2 * bx + 2]);
    }
}

// The Y test passes below 40 and the Cr and Cb tests below 125, with the mean
// spread and the variance ratio both scaled by 100.
TEST(AutoProfilerBlocks, FlatnessLimitsOfEachChannel) {
    struct Case {
        const char* what;
        int32_t channel;  // the channel given a spread and a ratio
        double spread;    // between the block means
        double ratio;     // largest over smallest block variance
        bool passes;
    };
    const Case cases[] = {
        {"Y spread 0.07", 0, 0.07, 1.0, false},               // 49 + 1
        {"Y spread 0.05", 0, 0.05, 1.0, true},                // 25 + 1
        {"Y spread 0.05, ratio 3.8", 0, 0.05, 3.8, true},     // 25 + 14.4
        {"Y spread 0.05, ratio 3.95", 0, 0.05, 3.95, false},  // 25 + 15.6
        {"Y ratio 6.2", 0, 0.0, 6.2, true},                   // 38.4
        {"Y ratio 6.4", 0, 0.0, 6.4, false},                  // 41
        {"Cr spread 0.11", 1, 0.11, 1.0, true},               // 121 + 1
        {"Cr spread 0.12", 1, 0.12, 1.0, false},              // 144 + 1
        {"Cb ratio 11", 2, 0.0, 11.0, true},                  // 121
        {"Cb ratio 11.3", 2, 0.0, 11.3, false},               // 127.7
    };
    const double base = 0.0004;  // scaled by 100: 0.04, above the 0.01 floor
    for (const Case& c : cases) {
        JPixelRect window(3);
        blockWindow(window, 8, 8, [&c, base](int32_t i, int32_t j) {
            BlockStats s{{0.4, 0.5, 0.52}, {base, base, base}};
            // One block carries the spread, another the larger variance.
            if (i == 1 && j == 2)
                s.mean[c.channel] += c.spread;
            if (i == 3 && j == 0)
                s.variance[c.channel] = base * c.ratio;
            return s;
        });
        JAutoProfiler profiler;
        profiler.computeBlockStats(window);
        const R region{0, 0, 4, 4};
        const JAutoProfiler::ChannelTest t = profiler.testChannel(
            c.channel, region, c.channel == 0 ? 6.0f : 5.0f, c.channel == 0 ? 2.0f : 10.0f);
        const double measure = c.ratio * c.ratio + (100 * c.spread) * (100 * c.spread);
        EXPECT_NEAR(t.measure, measure, measure * 1e-3 + 1e-3) << c.what;
        EXPECT_EQ(t.passed, c.passes) << c.what;
        JPatch p;
        EXPECT_EQ(profiler.testRegion(region, p), c.passes) << c.what;
        // Outside the region the odd blocks change nothing.
        EXPECT_TRUE(profiler.testRegion({4, 4, 8, 8}, p)) << c.what;
    }
}

// A passing region reports its Y measure per block as the score, the mean of
// its Y block variances as the noise level and the colour of its mean Y, Cr, Cb.
TEST(AutoProfilerBlocks, PassingRegionGetsScoreNoiseAndColour) {
    JPixelRect window(3);
    blockWindow(window, 10, 10, [](int32_t i, int32_t j) {
        const double v = (i + j) % 2 == 0 ? 0.0004 : 0.0008;
        return BlockStats{{0.45 + 0.0001 * i, 0.47, 0.53}, {v, 0.0001, 0.0001}};
    });
    JAutoProfiler profiler;
    profiler.computeBlockStats(window);
    JPatch p;
    const R region{2, 2, 10, 10};
    ASSERT_TRUE(profiler.testRegion(region, p));
    const double spread = 100 * 0.0007, ratio = 2.0;
    EXPECT_NEAR(p.score, (ratio * ratio + spread * spread) / 64.0, 1e-4);
    EXPECT_NEAR(p.noiseLevel, 0.0006, 1e-7);
    JPixel16 pixel;
    yCrCbToPixel(pixel, 0.45f + 0.00055f, 0.47f, 0.53f);
    JLabCoord lab;
    pixelToLab(lab, pixel);
    EXPECT_LT(p.colour.distance(lab), 0.05f);
    EXPECT_THROW(profiler.testRegion({8, 8, 11, 11}, p), JEx);
    EXPECT_THROW(profiler.testRegion({-1, 0, 3, 4}, p), JEx);
    EXPECT_THROW(profiler.testChannel(3, region, 6, 2), JEx);
}

// Horizontal stripes are structure in full mode and go unnoticed in quick
// mode; a perfectly flat grid has all four sums at the floor and is not.
TEST(AutoProfilerBlocks, DirectionalTestSeesStripesInFullModeOnly) {
    JPixelRect stripes(3), flat(3);
    stripes.resize(128, 128);
    flat.resize(128, 128);
    Gauss gauss(3);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t y = 0; y < 128; ++y)
            for (int32_t x = 0; x < 128; ++x) {
                const size_t k = size_t(y * 128 + x);
                stripes.plane(c)[k] = float((y / 2 % 2 ? 0.45 : 0.55) + 0.01 * gauss.next());
                flat.plane(c)[k] = 0.5f;
            }
    JAutoProfiler profiler;
    const R region{2, 2, 10, 10};
    profiler.computeBlockStats(stripes);
    JPatch p;
    EXPECT_TRUE(profiler.testRegion(region, p));  // as flat as can be, block by block
    EXPECT_TRUE(profiler.isDirectional(region));
    profiler.computeBlockStats(flat);
    EXPECT_FALSE(profiler.isDirectional(region));
    profiler.setQuickMode(true);
    profiler.computeBlockStats(stripes);
    EXPECT_FALSE(profiler.isDirectional(region));
}

namespace {
// Reads through to an image and counts how often each row was read.
class RowCounter : public JImageAdapter {
public:
    explicit RowCounter(JImageAdapter& image)
        : m_image(image), m_reads(size_t(image.height()), 0) {}
    int32_t width() const override { return m_image.width(); }
    int32_t height() const override { return m_image.height(); }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        ++m_reads[size_t(y)];
        m_image.readRow(y, x0, x1, dst);
    }
    void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}
    const std::vector<int32_t>& reads() const { return m_reads; }

private:
    JImageAdapter& m_image;
    std::vector<int32_t> m_reads;
};

bool samePlanes(const JPixelRect& a, const JPixelRect& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.planeCount() != b.planeCount())
        return false;
    const size_t bytes = size_t(a.width()) * size_t(a.height()) * sizeof(float);
    for (int32_t c = 0; c < a.planeCount(); ++c)
        if (bytes > 0 && std::memcmp(a.plane(c), b.plane(c), bytes) != 0)
            return false;
    return true;
}

MemImage& sceneImage();

// The scene in tiles, paging through a cache of a few dozen tiles.
JRaster& sceneRaster() {
    static TestTileCache cache(48);
    static const std::unique_ptr<JRaster> raster = [] {
        auto r =
            std::make_unique<JRaster>(sceneImage().width(), sceneImage().height(), cache.get());
        JPixelBuffer row(sceneImage().width());
        for (int32_t y = 0; y < r->height(); ++y) {
            sceneImage().readRow(y, 0, r->width() - 1, row.data());
            r->writeRow(y, row.data());
        }
        return r;
    }();
    return *raster;
}

bool samePatches(const std::vector<JPatch>& a, const std::vector<JPatch>& b);
}  // namespace

// A window read a band of block rows at a time, with the four-wide line
// variances, gives the very bits of the whole window read at once with the
// plain loops: its block grids, its regions and their order. Full windows,
// the image's right and bottom windows (narrow, low, not a whole number of
// blocks), one under three blocks wide and quick mode; every row of the
// window is read.
TEST(AutoProfilerScan, BandsGiveTheWholeWindowsBits) {
    const R windows[] = {{0, 0, 1024, 1024},       {904, 904, 1928, 1900}, {2712, 0, 3000, 1024},
                         {1808, 1808, 2832, 1900}, {100, 100, 123, 400},   {40, 60, 175, 203}};
    for (const bool quick : {false, true}) {
        for (const R& r : windows) {
            SCOPED_TRACE(testing::Message() << "quick " << quick << " window " << r.left << ","
                                            << r.top << " " << r.width() << "x" << r.height());
            JWindowSearch whole;
            whole.setQuickMode(quick);
            std::vector<JPatch> wholeFound;
            {
                JSimdScope plain(false);
                JPixelRect pixels(3);
                pixels.fillYCrCb(sceneImage(), r);
                whole.computeBlockStats(pixels);
                whole.searchWindow(r.left, r.top, wholeFound);
            }
            // Row by row, and in blocks from tiles whose edges the windows
            // cross.
            RowCounter counter(sceneImage());
            JRasterAdapter tiled(&sceneRaster());
            for (JImageAdapter* source :
                 {static_cast<JImageAdapter*>(&counter), static_cast<JImageAdapter*>(&tiled)}) {
                JWindowSearch banded;
                banded.setQuickMode(quick);
                std::vector<JPatch> bandFound;
                {
                    JSimdScope wide(true);  // the widest the processor has
                    banded.scan(*source, r, bandFound);
                }
                EXPECT_TRUE(samePlanes(whole.means(), banded.means()));
                EXPECT_TRUE(samePlanes(whole.variances(), banded.variances()));
                EXPECT_TRUE(samePlanes(whole.directional(), banded.directional()));
                EXPECT_TRUE(samePatches(wholeFound, bandFound));
            }
            for (int32_t y = r.top; y < r.bottom; ++y)
                ASSERT_GE(counter.reads()[size_t(y)], 1) << "row " << y;
        }
    }
    // The scene has flat regions, so the comparison above compared some.
    JWindowSearch search;
    std::vector<JPatch> found;
    search.scan(sceneImage(), windows[0], found);
    EXPECT_FALSE(found.empty());
}

// The four- and eight-wide line variances add up, direction by direction, to
// the plain loop's bits also on values far apart in size.
TEST(AutoProfilerBlocks, WideLineVariancesAreThePlainLoopsBits) {
    JPixelRect window(3);
    window.resize(200, 136);
    Gauss gauss(17);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t k = 0; k < window.width() * window.height(); ++k)
            window.plane(c)[size_t(k)] = float(std::ldexp(0.5 + 0.3 * gauss.next(), -(k % 23)));
    JWindowSearch plain;
    {
        JSimdScope off(false);
        plain.computeBlockStats(window);
    }
    ASSERT_GT(plain.directional().width(), 0);
    for (JSimdWidth width : JCpuInfo::availableWidths()) {
        JWindowSearch wide;
        JSimdScope on(width);
        wide.computeBlockStats(window);
        EXPECT_TRUE(samePlanes(plain.directional(), wide.directional())) << simdWidthName(width);
    }
}

// ---- whole runs -------------------------------------------------------------------

// Every analysed window is listed, in walking order, and nothing is printed;
// windows under 128 pixels in either direction are skipped, and regions never
// leave the image.
TEST(AutoProfilerRun, ListsEachAnalysedWindowAndSkipsNarrowOnes) {
    struct Case {
        int32_t w, h;
        std::vector<R> windows;
    };
    const Case cases[] = {
        {1000, 128, {{0, 0, 1000, 128}}},  // second window 96 wide
        {1030, 128, {{0, 0, 1024, 128}}},  // 126 wide
        {1032, 128, {{0, 0, 1024, 128}, {904, 0, 1032, 128}}},
        {128, 1032, {{0, 0, 128, 1024}, {0, 904, 128, 1032}}},
        {127, 600, {}},
        {600, 127, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        FlatSource source(c.w, c.h);
        JAutoProfiler profiler;
        RecordingStatus status;
        testing::internal::CaptureStdout();
        const bool done = profiler.run(&source, false, &status, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(done);
        EXPECT_EQ(out, "") << c.w << " x " << c.h;
        EXPECT_EQ(profiler.analysedWindows(), c.windows) << c.w << " x " << c.h;
        EXPECT_EQ(status.begins, 1);
        EXPECT_EQ(status.ends, 1);
        EXPECT_EQ(status.text, "Profiling image...");
        EXPECT_EQ(status.total, c.w * c.h);
        // A flat grey fills the one candidate nearest to it, or nothing at all
        // when no window was analysed.
        EXPECT_EQ(foundCount(profiler), c.windows.empty() ? 0 : 1) << c.w << " x " << c.h;
        for (const JPatch* e : everyEntry(profiler.patches()))
            EXPECT_TRUE(inside(e->rect, R{0, 0, c.w, c.h})) << c.w << " x " << c.h;
    }
    JAutoProfiler profiler;
    EXPECT_THROW(profiler.run(nullptr, false, nullptr, 1), JEx);
}

// A flat grey image: every region passes with the same colour, larger regions
// score better, and on equal scores the later region wins, so exactly the last
// 16-block region of the last window remains and fills the grey's candidate.
TEST(AutoProfilerRun, FlatGreyLeavesTheLastLargestRegion) {
    MemImage image(256, 256);
    std::fill(image.pixels().begin(), image.pixels().end(), grey(0.5));
    JLabCoord lab;
    pixelToLab(lab, grey(0.5));
    for (const bool quick : {false, true}) {
        JAutoProfiler profiler;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(profiler.run(&image, quick, nullptr, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // Grid 31 x 31; 16-block regions start at block 0, 2, .. 14.
        const R last{112, 112, 240, 240};
        EXPECT_EQ(entryRects(profiler.patches()), std::vector<R>{last}) << quick;
        ASSERT_EQ(foundCount(profiler), 1);
        const JPatch& c = profiler.candidate(chartIndexOf(lab));
        EXPECT_TRUE(c.found);
        EXPECT_EQ(c.rect, last);
        EXPECT_EQ(c.noiseLevel, 0.000001f);
        EXPECT_LT(c.colour.distance(lab), 0.05f);  // through 16-bit codes and back
    }
}

// Stripes pass the block flatness tests; full mode turns them away by their
// direction, quick mode keeps them.
TEST(AutoProfilerRun, StripesAreRejectedInFullModeOnly) {
    MemImage image(256, 256);
    Gauss gauss(11);
    fillStripes(image, {0, 0, 256, 256}, 0.5, 0.05, 0.01, gauss);
    for (const bool quick : {false, true}) {
        JAutoProfiler profiler;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(profiler.run(&image, quick, nullptr, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(everyEntry(profiler.patches()).empty(), !quick) << quick;
        EXPECT_EQ(foundCount(profiler), quick ? 1 : 0) << quick;
    }
}

// Progress counts pixels: one update per window at x + width y, then a cancel
// query. A cancelled run stops at once with every candidate empty, and the
// status is ended on every way out, a failing source included.
TEST(AutoProfilerRun, ProgressCancellationAndFailuresEndTheStatus) {
    MemImage image(300, 1100);
    std::fill(image.pixels().begin(), image.pixels().end(), grey(0.3));
    {
        RecordingStatus status;
        JAutoProfiler profiler;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(profiler.run(&image, false, &status, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(status.total, 300 * 1100);
        EXPECT_EQ(status.steps, (std::vector<int>{0, 300 * 904}));
        EXPECT_EQ(status.queries, 2);
        EXPECT_EQ(status.ends, 1);
        EXPECT_EQ(foundCount(profiler), 1);
    }
    for (const int cancelAt : {1, 2}) {
        RecordingStatus status;
        status.cancelFromQuery = cancelAt;
        JAutoProfiler profiler;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(profiler.run(&image, false, &status, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(profiler.analysedWindows().size(), size_t(cancelAt - 1));
        EXPECT_EQ(status.ends, 1) << cancelAt;
        EXPECT_EQ(foundCount(profiler), 0) << cancelAt;
        // The profiler can be run again after a cancelled run.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(profiler.run(&image, false, nullptr, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(foundCount(profiler), 1);
    }
    {
        FlatSource failing(300, 300, 200);
        RecordingStatus status;
        JAutoProfiler profiler;
        testing::internal::CaptureStdout();
        EXPECT_THROW(profiler.run(&failing, false, &status, 1), JEx);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(profiler.analysedWindows(), std::vector<R>{R(0, 0, 300, 300)});
        EXPECT_EQ(status.ends, 1);
    }
    {
        // Pixel counts beyond the int range report in coarser steps; cancelled
        // before any window is read.
        FlatSource huge(100000, 100000);
        RecordingStatus status;
        status.cancelFromQuery = 1;
        JAutoProfiler profiler;
        EXPECT_FALSE(profiler.run(&huge, false, &status, 1));
        EXPECT_GT(status.total, 1000000000);
        EXPECT_EQ(status.steps, std::vector<int>{0});
        EXPECT_EQ(status.ends, 1);
    }
}

// ---- the chart photograph -----------------------------------------------------------

namespace {
// The 72 chart colours as noisy flat squares of 150 pixels, plus a striped and
// a gradient square, on a coarse random texture that is never flat.
struct ChartPhoto {
    static constexpr int32_t kSide = 150, kGap = 24, kPitch = kSide + kGap;
    static constexpr int32_t kSlotColumns = 10, kSlotRows = 8;
    // A brown 18.5 units from the nearest chart colour.
    static constexpr double kOdd[3] = {0.45, 0.35, 0.25};
    std::unique_ptr<MemImage> image;
    std::vector<R> chartPatches;  // by chart index
    R striped, gradient;

    static R slot(int32_t k) {
        const int32_t x = kGap / 2 + (k % kSlotColumns) * kPitch;
        const int32_t y = kGap / 2 + (k / kSlotColumns) * kPitch;
        return {x, y, x + kSide, y + kSide};
    }

    explicit ChartPhoto(double sigma) {
        image = std::make_unique<MemImage>(kSlotColumns * kPitch, kSlotRows * kPitch);
        Gauss gauss(2024);
        // Squares of 6 pixels in random colours.
        std::vector<JPixel16> texture;
        const int32_t tw = image->width() / 6 + 1, th = image->height() / 6 + 1;
        for (int32_t k = 0; k < tw * th; ++k)
            texture.push_back(JPixel16{code(gauss.uniform()), code(gauss.uniform()),
                                       code(gauss.uniform()), 65535});
        for (int32_t y = 0; y < image->height(); ++y)
            for (int32_t x = 0; x < image->width(); ++x)
                image->at(x, y) = texture[size_t((y / 6) * tw + x / 6)];

        const JColorChart& chart = JColorChart::instance();
        for (int32_t k = 0; k < chart.rows() * chart.columns(); ++k) {
            float r, g, b;
            labToRgb(chart.patch(k / chart.columns(), k % chart.columns()), r, g, b);
            const double rgb[3] = {r, g, b};
            chartPatches.push_back(slot(k));
            fillNoisy(*image, chartPatches.back(), rgb, sigma, gauss);
        }
        // Both odd squares are coloured away from every chart colour, so that
        // a region of theirs, once let in, would keep its own hash entry.
        striped = slot(72);
        for (int32_t y = striped.top; y < striped.bottom; ++y) {
            const double d = (y - striped.top) / 2 % 2 == 0 ? 0.05 : -0.05;
            const double rgb[3] = {kOdd[0] + d, kOdd[1] + d, kOdd[2] + d};
            for (int32_t x = striped.left; x < striped.right; ++x)
                image->at(x, y) = noisy(rgb, sigma, gauss);
        }
        gradient = slot(73);
        for (int32_t y = gradient.top; y < gradient.bottom; ++y)
            for (int32_t x = gradient.left; x < gradient.right; ++x) {
                const double v = 0.6 * (x - gradient.left) / kSide - 0.3;
                const double rgb[3] = {kOdd[0] + v, kOdd[1] + v, kOdd[2] + v};
                image->at(x, y) = noisy(rgb, sigma, gauss);
            }
    }
};
}  // namespace

// Full mode on the chart photograph: most chart cells get a region, every
// region the profiler keeps lies inside one flat chart square, the striped
// and the gradient square are never used, and each candidate lies in the
// square of its own chart colour.
TEST(AutoProfilerChart, FullModeFindsOneFlatRegionPerChartColour) {
    const ChartPhoto photo(0.01);
    JAutoProfiler profiler;
    RecordingStatus status;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(profiler.run(photo.image.get(), false, &status, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(profiler.analysedWindows(), (std::vector<R>{{0, 0, 1024, 1024},
                                                          {904, 0, 1740, 1024},
                                                          {0, 904, 1024, 1392},
                                                          {904, 904, 1740, 1392}}));

    auto flatSquareOf = [&photo](const R& r) {
        for (size_t k = 0; k < photo.chartPatches.size(); ++k)
            if (inside(r, photo.chartPatches[k]))
                return int32_t(k);
        return -1;
    };
    for (const JPatch* e : everyEntry(profiler.patches())) {
        EXPECT_GE(flatSquareOf(e->rect), 0) << e->rect.left << "," << e->rect.top;
        EXPECT_FALSE(e->rect.intersects(photo.striped));
        EXPECT_FALSE(e->rect.intersects(photo.gradient));
    }
    int32_t found = 0;
    for (int32_t i = 0; i < profiler.candidateCount(); ++i) {
        const JPatch& c = profiler.candidate(i);
        if (!c.found)
            continue;
        ++found;
        EXPECT_EQ(flatSquareOf(c.rect), i) << "candidate " << i;
        EXPECT_GE(c.rect.width(), 64) << "candidate " << i;
    }
    // Three pairs of chart colours lie 10 units or less apart, and the hash
    // keeps one region per 10-unit colour neighbourhood.
    EXPECT_GE(found, 68);
    JLabCoord odd;
    rgbToLab(float(ChartPhoto::kOdd[0]), float(ChartPhoto::kOdd[1]), float(ChartPhoto::kOdd[2]),
             odd.L, odd.a, odd.b);
    EXPECT_GT(odd.distance(JColorChart::instance().nearestPatch(odd)), 15.0f);
}

// ---- profiling an image ---------------------------------------------------------------

namespace {
// Reads through to an image until `limit` rows have been read, then fails.
// Reads through to an image until `limit` rows have been read, then fails;
// any number of threads may read at once.
class FailingAfter : public JImageAdapter {
public:
    FailingAfter(JImageAdapter& image, int64_t limit) : m_image(image), m_limit(limit) {}
    int32_t width() const override { return m_image.width(); }
    int32_t height() const override { return m_image.height(); }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        if (++m_reads > m_limit)
            throw JEx("read failed");
        m_image.readRow(y, x0, x1, dst);
    }
    void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}

private:
    JImageAdapter& m_image;
    int64_t m_limit;
    std::atomic<int64_t> m_reads{0};
};

// Four chart colours as noisy squares on texture: one window, four candidates.
std::unique_ptr<MemImage> fourSquares(std::vector<R>& squares) {
    const int32_t cells[4][2] = {{1, 4}, {3, 0}, {4, 8}, {2, 11}};
    auto image = std::make_unique<MemImage>(2 * ChartPhoto::kPitch, 2 * ChartPhoto::kPitch);
    Gauss gauss(99);
    for (int32_t y = 0; y < image->height(); ++y)
        for (int32_t x = 0; x < image->width(); ++x)
            image->at(x, y) = JPixel16{code(gauss.uniform()), code(gauss.uniform()),
                                       code(gauss.uniform()), 65535};
    squares.clear();
    for (int32_t k = 0; k < 4; ++k) {
        float r, g, b;
        labToRgb(JColorChart::instance().patch(cells[k][0], cells[k][1]), r, g, b);
        const double rgb[3] = {r, g, b};
        const int32_t x = ChartPhoto::kGap / 2 + (k % 2) * ChartPhoto::kPitch;
        const int32_t y = ChartPhoto::kGap / 2 + (k / 2) * ChartPhoto::kPitch;
        squares.push_back({x, y, x + ChartPhoto::kSide, y + ChartPhoto::kSide});
        fillNoisy(*image, squares.back(), rgb, 0.01, gauss);
    }
    return image;
}

// A profile holding one sample and a path, to see what profileImage replaces.
void fillOld(JNoiseProfile& profile, MemImage& image) {
    JNoiseSample old;
    old.measure(&image, {0, 0, 40, 40});
    profile.appendSample(old);
    profile.setPath("/profiles/old.nzp");
    profile.recompute();
}

bool sameNoise(const JNoiseSample& a, const JNoiseSample& b) {
    return a.rect == b.rect && a.lab == b.lab && std::memcmp(a.noise, b.noise, sizeof a.noise) == 0;
}
}  // namespace

// The profile's samples become one sample per found candidate, in candidate
// order, each measured on the candidate's rectangle; the old samples and the
// path go, and the model is rebuilt from the new samples.
TEST(AutoProfilerProfileImage, OneMeasuredSamplePerCandidate) {
    std::vector<R> squares;
    const auto image = fourSquares(squares);
    for (const bool quick : {false, true}) {
        JNoiseProfile profile;
        fillOld(profile, *image);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(JAutoProfiler::profileImage(image.get(), &profile, quick, nullptr, 1));
        JAutoProfiler profiler;
        ASSERT_TRUE(profiler.run(image.get(), quick, nullptr, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // neither run prints
        EXPECT_EQ(profiler.analysedWindows(), std::vector<R>{R(0, 0, 348, 348)});
        std::vector<JNoiseSample> byHand;
        for (int32_t i = 0; i < profiler.candidateCount(); ++i)
            if (profiler.candidate(i).found) {
                JNoiseSample s;
                s.measure(image.get(), profiler.candidate(i).rect);
                byHand.push_back(s);
            }
        ASSERT_EQ(byHand.size(), 4u) << quick;
        ASSERT_EQ(profile.sampleCount(), 4) << quick;
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(sameNoise(profile.sample(k), byHand[size_t(k)])) << quick << " " << k;
            const R& r = profile.sample(k).rect;
            EXPECT_EQ(std::count_if(squares.begin(), squares.end(),
                                    [&r](const R& sq) { return inside(r, sq); }),
                      1);
        }
        EXPECT_TRUE(profile.path().isEmpty());
        EXPECT_TRUE(profile.name().isEmpty());
        EXPECT_GT(profile.maxNoise(0), 0.0f);
        EXPECT_EQ(profile.highestLevel(), 4);
    }
}

// A cancelled run, and a source that fails while the samples are measured,
// leave the profile as it was; an image too small for a window empties it.
TEST(AutoProfilerProfileImage, CancelledOrFailedRunsLeaveTheProfile) {
    std::vector<R> squares;
    const auto image = fourSquares(squares);
    auto untouched = [&image](const JNoiseProfile& p) {
        JNoiseProfile expected;
        fillOld(expected, *image);
        return p.sampleCount() == 1 && sameNoise(p.sample(0), expected.sample(0)) &&
               p.path() == "/profiles/old.nzp" && p.name() == "old";
    };
    {
        JNoiseProfile profile;
        fillOld(profile, *image);
        RecordingStatus status;
        status.cancelFromQuery = 1;
        EXPECT_FALSE(JAutoProfiler::profileImage(image.get(), &profile, false, &status, 1));
        EXPECT_TRUE(untouched(profile));
        EXPECT_EQ(status.ends, 1);
    }
    // The run gets every row it reads; the measuring that follows fails, on
    // one thread and on several measuring side by side.
    int64_t runReads = 0;
    {
        RowCounter counter(*image);
        JAutoProfiler profiler;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(profiler.run(&counter, false, nullptr, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        for (const int32_t reads : counter.reads())
            runReads += reads;
        std::vector<JPatch> candidates;
        for (int32_t i = 0; i < profiler.candidateCount(); ++i)
            candidates.push_back(profiler.candidate(i));
        ASSERT_GE(foundCountOf(candidates), 2);
    }
    for (const int32_t threads : {1, 4}) {
        FailingAfter failing(*image, runReads);
        JNoiseProfile profile;
        fillOld(profile, *image);
        RecordingStatus status;
        testing::internal::CaptureStdout();
        EXPECT_THROW(JAutoProfiler::profileImage(&failing, &profile, false, &status, threads), JEx)
            << threads;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(untouched(profile)) << threads;
        EXPECT_EQ(status.ends, 1) << threads;
    }
    {
        MemImage small(120, 400);
        JNoiseProfile profile;
        fillOld(profile, *image);
        EXPECT_TRUE(JAutoProfiler::profileImage(&small, &profile, false, nullptr, 1));
        EXPECT_EQ(profile.sampleCount(), 0);
        EXPECT_TRUE(profile.path().isEmpty());
        EXPECT_EQ(profile.maxNoise(0), 0.0f);
    }
    JNoiseProfile profile;
    EXPECT_THROW(JAutoProfiler::profileImage(nullptr, &profile, false, nullptr, 1), JEx);
    EXPECT_THROW(JAutoProfiler::profileImage(image.get(), nullptr, false, nullptr, 1), JEx);
}

// ---- thread counts ----------------------------------------------------------------------

namespace {
// What a run shows from outside: what it printed, the windows it analysed,
// its status calls, the regions it kept in iterator order and its candidates.
struct RunRecord {
    bool done = false;
    bool threw = false;
    std::string out;
    std::vector<R> windows;
    std::vector<int> steps;
    int queries = 0, ends = 0;
    int foreignCalls = 0;  // status calls from other threads than the caller's
    std::vector<JPatch> entries, candidates;
};

RunRecord recordRun(JImageAdapter& image, bool quick, int32_t threads, int cancelAt) {
    RunRecord r;
    RecordingStatus status;
    status.cancelFromQuery = cancelAt;
    JAutoProfiler profiler;
    testing::internal::CaptureStdout();
    try {
        r.done = profiler.run(&image, quick, &status, threads);
    } catch (const JEx&) {
        r.threw = true;
    }
    r.out = testing::internal::GetCapturedStdout();
    r.windows = profiler.analysedWindows();
    r.steps = status.steps;
    r.queries = status.queries;
    r.ends = status.ends;
    r.foreignCalls = status.foreignCalls.load();
    for (const JPatch* e : everyEntry(profiler.patches()))
        r.entries.push_back(*e);
    for (int32_t i = 0; i < profiler.candidateCount(); ++i)
        r.candidates.push_back(profiler.candidate(i));
    return r;
}

// Field by field; the chain links differ between runs.
bool samePatches(const std::vector<JPatch>& a, const std::vector<JPatch>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const JPatch& x, const JPatch& y) {
        return x.rect == y.rect && x.colour == y.colour && x.score == y.score &&
               x.noiseLevel == y.noiseLevel && x.found == y.found;
    });
}

// The engine's test scene, 4 x 3 windows: more windows than two threads may
// run ahead, so that their slots are used again.
MemImage& sceneImage() {
    static const std::unique_ptr<MemImage> image = scene::makeImage(3000, 1900, true);
    return *image;
}
}  // namespace

class AutoProfilerThreads : public testing::TestWithParam<int32_t> {};

// Any thread count finds what one thread finds, in the same order, analyses
// the same windows, prints nothing and makes the same status calls: also when
// cancelled part way, and when the source fails in a window that others are
// read beside.
TEST_P(AutoProfilerThreads, SameRegionsWindowsAndProgressAsOneThread) {
    const int32_t threads = GetParam();
    const ChartPhoto chart(0.01);
    FlatSource flat(1900, 1100);
    FlatSource failing(1900, 1100, 1000);  // in the second row of windows
    FlatSource oddSize(1032, 1040);        // one analysed and three skipped windows
    struct Case {
        const char* what;
        JImageAdapter* image;
        bool quick;
        int cancelAt;
        bool throws;
    };
    const Case cases[] = {
        {"chart, full", chart.image.get(), false, -1, false},
        {"chart, quick", chart.image.get(), true, -1, false},
        {"scene, full", &sceneImage(), false, -1, false},
        {"scene, quick", &sceneImage(), true, -1, false},
        {"scene, cancelled at once", &sceneImage(), false, 1, false},
        {"scene, cancelled at window 7", &sceneImage(), false, 7, false},
        {"flat grey", &flat, false, -1, false},
        {"failing source", &failing, false, -1, true},
        {"skipped windows", &oddSize, true, -1, false},
    };
    for (const Case& c : cases) {
        const RunRecord one = recordRun(*c.image, c.quick, 1, c.cancelAt);
        const RunRecord many = recordRun(*c.image, c.quick, threads, c.cancelAt);
        ASSERT_EQ(one.threw, c.throws) << c.what;
        EXPECT_EQ(many.done, one.done) << c.what;
        EXPECT_EQ(many.threw, one.threw) << c.what;
        EXPECT_EQ(one.out, "") << c.what;
        EXPECT_EQ(many.out, "") << c.what;
        EXPECT_EQ(many.windows, one.windows) << c.what;
        EXPECT_EQ(many.steps, one.steps) << c.what;
        EXPECT_EQ(many.queries, one.queries) << c.what;
        EXPECT_EQ(many.ends, 1) << c.what;
        EXPECT_EQ(many.foreignCalls, 0) << c.what;
        EXPECT_TRUE(samePatches(many.entries, one.entries)) << c.what;
        EXPECT_TRUE(samePatches(many.candidates, one.candidates)) << c.what;
        if (c.cancelAt < 0 && !c.throws) {
            EXPECT_GE(foundCountOf(one.candidates), 1) << c.what;
        }
    }

    // profileImage measures the same samples in the same order.
    JNoiseProfile byOne, byMany;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(JAutoProfiler::profileImage(&sceneImage(), &byOne, false, nullptr, 1));
    ASSERT_TRUE(JAutoProfiler::profileImage(&sceneImage(), &byMany, false, nullptr, threads));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_GE(byOne.sampleCount(), 4);
    ASSERT_EQ(byMany.sampleCount(), byOne.sampleCount());
    for (int32_t k = 0; k < byOne.sampleCount(); ++k)
        EXPECT_TRUE(sameNoise(byMany.sample(k), byOne.sample(k))) << k;
}

INSTANTIATE_TEST_SUITE_P(Counts, AutoProfilerThreads, testing::Values(2, 8),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return "threads" + std::to_string(info.param);
                         });
