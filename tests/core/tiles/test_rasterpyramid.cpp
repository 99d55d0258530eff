// The raster pyramid: level sizes, level updates while level 0 is written
// (whole rows, split spans, strips, several threads in any order) compared
// with an independent halving in memory, with a cache that pages; the band
// protocol's order; rebuilds over a rectangle; extra levels; copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/tiles/jrasterpyramid.h"
#include "support/rasterref.h"
#include "support/testtilecache.h"

using rasterref::Image;
using rasterref::levelsMatch;

namespace {}  // namespace

TEST(RasterPyramid, LevelSizes) {
    TestTileCache cache(4);
    const struct {
        int32_t w, h;
        std::vector<std::pair<int32_t, int32_t>> levels;
    } cases[] = {
        {1000, 1000, {{1000, 1000}, {500, 500}, {250, 250}}},
        {258, 258, {{258, 258}, {129, 129}}},
        {257, 257, {{257, 257}}},
        {300, 200, {{300, 200}}},
        {200, 3000, {{200, 3000}}},
        {6000, 4000, {{6000, 4000}, {3000, 2000}, {1500, 1000}, {750, 500}, {375, 250}}},
        {0, 0, {{0, 0}}},
    };
    for (const auto& c : cases) {
        JRasterPyramid p(c.w, c.h, cache.get());
        ASSERT_EQ(p.levelCount(), int32_t(c.levels.size())) << c.w << "x" << c.h;
        for (int32_t i = 0; i < p.levelCount(); ++i) {
            EXPECT_EQ(p.level(i)->width(), c.levels[size_t(i)].first);
            EXPECT_EQ(p.level(i)->height(), c.levels[size_t(i)].second);
        }
        EXPECT_EQ(p.width(), c.w);
        EXPECT_EQ(p.metadata().width.value(), c.w);
        EXPECT_EQ(p.metadata().height.value(), c.h);
        EXPECT_THROW(p.level(p.levelCount()), JEx);
    }
}

TEST(RasterPyramid, ResizeIsCheckedFirstAndKeepsTheOldPyramidOnFailure) {
    TestTileCache cache(8);
    JRasterPyramid p(300, 300, cache.get());
    Image ref(300, 300);
    rasterref::fill(ref, 1);
    rasterref::writeAll(*p.level(0), ref);
    p.rebuildAllLevels();
    try {
        p.resize(1000000, 1000000);
        ADD_FAILURE() << "a hostile size was accepted";
    } catch (const JEx& e) {
        EXPECT_STREQ(e.what(), "Image too large");
    }
    EXPECT_EQ(p.width(), 300);
    EXPECT_EQ(p.levelCount(), 2);
    EXPECT_EQ(p.metadata().width.value(), 300);
    EXPECT_TRUE(levelsMatch(p, ref));
    EXPECT_THROW(JRasterPyramid(INT32_MAX, INT32_MAX, cache.get()), JEx);

    // The same size keeps the content; another replaces it.
    p.resize(300, 300);
    EXPECT_TRUE(levelsMatch(p, ref));
    p.resize(400, 300);
    EXPECT_TRUE(levelsMatch(p, Image(400, 300)));
}

// The image of the file readers and filter runs: rows written through the
// adapter with the level updates on, through a cache of 16 buffers that pages
// throughout. The levels must equal an independent halving however the rows
// are cut into spans.
enum class WriteMode { UpdateOnWrite, RowDone, SplitSpans, Strips };

struct WriteCase {
    const char* name;
    WriteMode mode;
    bool simd;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class PyramidWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PyramidWrite, LevelsEqualAnIndependentHalving) {
    const WriteCase& k = GetParam();
    JSimdScope simd(k.simd);
    TestTileCache cache(16);
    const int32_t w = 1000, h = 1000;
    Image ref(w, h);
    rasterref::fillGradient(ref);
    JRasterPyramid p(w, h, cache.get());
    ASSERT_EQ(p.levelCount(), 3);
    JRasterPyramidAdapter a(&p);
    a.setUpdateLevels(true);
    switch (k.mode) {
        case WriteMode::UpdateOnWrite:
            a.setUpdateOnWrite(true);
            for (int32_t y = 0; y < h; ++y)
                a.writeRow(y, 0, w - 1, ref.row(y));
            break;
        case WriteMode::RowDone:
            for (int32_t y = 0; y < h; ++y) {
                a.writeRow(y, 0, w - 1, ref.row(y));
                a.rowDone(y, 0, w - 1);
            }
            break;
        case WriteMode::SplitSpans:
            // Two spans that share tile column 2; each reports its own columns.
            for (int32_t y = 0; y < h; ++y) {
                a.writeRow(y, 0, 300, ref.row(y));
                a.rowDone(y, 0, 300);
                a.writeRow(y, 301, w - 1, ref.row(y) + 301);
                a.rowDone(y, 301, w - 1);
            }
            break;
        case WriteMode::Strips:
            // A whole strip top to bottom before the next, as the filter writes.
            for (const auto& [x0, x1] : {std::pair{0, 599}, std::pair{600, w - 1}})
                for (int32_t y = 0; y < h; ++y) {
                    a.writeRow(y, x0, x1, ref.row(y) + x0);
                    a.rowDone(y, x0, x1);
                }
            break;
    }
    EXPECT_TRUE(levelsMatch(p, ref));
    EXPECT_GT(cache.store().writes.load(), 0);  // it did page
}

INSTANTIATE_TEST_SUITE_P(Modes, PyramidWrite,
                         ::testing::ValuesIn(std::vector<WriteCase>{
                             {"UpdateOnWrite", WriteMode::UpdateOnWrite, false},
                             {"UpdateOnWriteSimd", WriteMode::UpdateOnWrite, true},
                             {"RowDone", WriteMode::RowDone, false},
                             {"SplitSpans", WriteMode::SplitSpans, true},
                             {"Strips", WriteMode::Strips, false},
                             {"StripsSimd", WriteMode::Strips, true},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RasterPyramid, AdapterWithoutFlagsLeavesTheLevelsAlone) {
    TestTileCache cache(16);
    JRasterPyramid p(300, 300, cache.get());
    Image ref(300, 300);
    rasterref::fill(ref, 2);
    JRasterPyramidAdapter a(&p);
    a.setUpdateOnWrite(true);  // without updateLevels this does nothing
    for (int32_t y = 0; y < 300; ++y) {
        a.writeRow(y, 0, 299, ref.row(y));
        a.rowDone(y, 0, 299);
    }
    EXPECT_TRUE(rasterref::same(ref, *p.level(0)));
    EXPECT_TRUE(rasterref::same(Image(150, 150), *p.level(1)));
    EXPECT_THROW(a.writeRow(300, 0, 1, ref.row(0)), JEx);
}

// Which rows of the coarser levels each call updates. Level 0 holds a
// constant throughout, the levels start as zeros, and the calls are made one
// after another on one pyramid, so each adds to what the earlier ones did.
TEST(RasterPyramid, UpdateForRowReachesAsFarAsTheRowCompletes) {
    TestTileCache cache(32);
    const JPixel16 v{400, 800, 1200, 1600};
    JRasterPyramid p(1000, 1000, cache.get());
    const std::vector<JPixel16> row(1000, v);
    for (int32_t y = 0; y < 1000; ++y)
        p.level(0)->writeRow(y, row.data());
    using Ranges = std::vector<std::pair<int32_t, int32_t>>;  // [first, end) rows holding v
    struct Case {
        int32_t row;
        Ranges level1, level2;
    };
    const Case cases[] = {
        {126, {}, {}},
        {127, {{0, 64}}, {}},          // upper half of tile row 0 of level 1 only
        {255, {{0, 128}}, {{0, 64}}},  // tile row 0 of level 1 passed on
        // The last, partial band goes down every level; level 2 averages it
        // with the rows of level 1 that bands 3 to 6 have not filled yet.
        {999, {{0, 128}, {448, 500}}, {{0, 64}, {224, 250}}},
    };
    for (const Case& c : cases) {
        p.updateLevelsForRow(c.row, 0, 999);
        for (int32_t lv = 1; lv <= 2; ++lv) {
            const Ranges& want = lv == 1 ? c.level1 : c.level2;
            const JRaster& level = *p.level(lv);
            std::vector<JPixel16> column(size_t(level.height()));
            level.readColumn(level.width() / 2, column.data());
            for (int32_t y = 0; y < level.height(); ++y) {
                const bool inRange = std::any_of(want.begin(), want.end(), [&](const auto& r) {
                    return y >= r.first && y < r.second;
                });
                const JPixel16 got = column[size_t(y)];
                ASSERT_TRUE(inRange ? got == v : !(got == v))
                    << "after row " << c.row << ", level " << lv << " row " << y;
            }
        }
    }
}

TEST(RasterPyramid, AutomaticUpdatesCanBeSwitchedOff) {
    TestTileCache cache(16);
    JRasterPyramid p(400, 400, cache.get());
    Image ref(400, 400);
    rasterref::fill(ref, 3);
    rasterref::writeAll(*p.level(0), ref);
    p.setAutoUpdateLevels(false);
    for (int32_t y = 0; y < 400; ++y)
        p.updateLevelsForRow(y, 0, 399);
    EXPECT_TRUE(rasterref::same(Image(200, 200), *p.level(1)));
    p.setAutoUpdateLevels(true);
    for (int32_t y = 0; y < 400; ++y)
        p.updateLevelsForRow(y, 0, 399);
    EXPECT_TRUE(levelsMatch(p, ref));
}

// Band 0 counts as passed on; band 2 is finished before band 1. Band 2 must
// wait, and the call that finishes band 1 passes on both, top down.
TEST(RasterPyramid, BandsArePassedOnFromTheTopDown) {
    TestTileCache cache(32);
    const int32_t w = 300, h = 600;
    JRasterPyramid p(w, h, cache.get());  // levels 300 x 600 and 150 x 300
    ASSERT_EQ(p.levelCount(), 2);
    Image ref(w, h);
    rasterref::fill(ref, 4);
    p.resetBands(128);
    EXPECT_EQ(p.bandState(0), JRasterPyramid::kBandUpdated);
    EXPECT_EQ(p.bandState(1), JRasterPyramid::kBandPending);
    auto finishBand = [&](int32_t b, bool reverse) {
        std::vector<int32_t> rows;
        for (int32_t y = b * 128; y < std::min(h, b * 128 + 128); ++y)
            rows.push_back(y);
        if (reverse)
            std::reverse(rows.begin(), rows.end());
        for (int32_t y : rows) {
            p.level(0)->writeRow(y, ref.row(y));
            p.bandRowDone(y, 0, w - 1);
        }
    };
    // Band 2's last row comes first; the band is not written until all are.
    p.level(0)->writeRow(383, ref.row(383));
    p.bandRowDone(383, 0, w - 1);
    EXPECT_EQ(p.bandState(2), JRasterPyramid::kBandPending);
    finishBand(2, true);
    EXPECT_EQ(p.bandState(2), JRasterPyramid::kBandWritten);
    EXPECT_TRUE(rasterref::same(Image(150, 300), *p.level(1)));  // nothing passed on yet

    finishBand(1, false);
    EXPECT_EQ(p.bandState(1), JRasterPyramid::kBandUpdated);
    EXPECT_EQ(p.bandState(2), JRasterPyramid::kBandUpdated);
    EXPECT_EQ(p.bandState(3), JRasterPyramid::kBandPending);
    finishBand(4, false);  // the last, partial band waits for band 3
    EXPECT_EQ(p.bandState(4), JRasterPyramid::kBandWritten);
    finishBand(3, false);
    EXPECT_EQ(p.bandState(4), JRasterPyramid::kBandUpdated);

    // Band 0 was never written here, so level 1 over it stays as it was.
    const Image half = rasterref::halve(ref);
    const Image got = rasterref::readAll(*p.level(1));
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 150; ++x)
            ASSERT_EQ(got.at(x, y), y < 64 ? JPixel16{} : half.at(x, y)) << x << "," << y;

    EXPECT_THROW(p.bandRowDone(600, 0, w - 1), JEx);
    JRasterPyramid fresh(w, h, cache.get());
    EXPECT_THROW(fresh.bandRowDone(0, 0, w - 1), JEx);  // no resetBands yet
}

// Workers finish rows in any order and report them from their threads.
TEST(RasterPyramid, BandProtocolFromSeveralThreadsInAnyOrder) {
    TestTileCache cache(24, true);
    cache.get()->setWriteDelay(0);
    const int32_t w = 700, h = 1100;
    JRasterPyramid p(w, h, cache.get());
    Image ref(w, h);
    rasterref::fill(ref, 5);
    p.resetBands(0);
    // Jobs of 16 consecutive rows, handed out shuffled.
    std::mt19937 rng(5);
    std::vector<int32_t> jobs;
    for (int32_t y = 0; y < h; y += 16)
        jobs.push_back(y);
    std::shuffle(jobs.begin(), jobs.end(), rng);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t j; (j = next.fetch_add(1)) < jobs.size();) {
            for (int32_t y = jobs[j]; y < std::min(h, jobs[j] + 16); ++y) {
                p.level(0)->writeRow(y, ref.row(y));
                p.bandRowDone(y, 0, w - 1);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < 3; ++i)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();
    for (int32_t b = 0; b < p.level(0)->tileRows(); ++b)
        EXPECT_EQ(p.bandState(b), JRasterPyramid::kBandUpdated) << b;
    EXPECT_TRUE(levelsMatch(p, ref));
}

TEST(RasterPyramid, RebuildOverARectangle) {
    TestTileCache cache(24);
    const int32_t w = 1100, h = 700;
    JRasterPyramid p(w, h, cache.get());
    ASSERT_EQ(p.levelCount(), 3);
    Image ref(w, h);
    rasterref::fill(ref, 6);
    rasterref::writeAll(*p.level(0), ref);
    p.rebuildAllLevels();
    EXPECT_TRUE(levelsMatch(p, ref));

    // A dab across a tile corner, changed in level 0 only; then rebuilt.
    const JRect<int32_t> dab(250, 120, 262, 131);
    for (int32_t y = dab.top; y < dab.bottom; ++y) {
        for (int32_t x = dab.left; x < dab.right; ++x)
            ref.at(x, y) = JPixel16{65535, 0, 9, 65535};
        p.level(0)->writeSpan(y, dab.left, dab.right - 1, ref.row(y) + dab.left);
    }
    p.rebuildLevels(dab);
    EXPECT_TRUE(levelsMatch(p, ref));
}

TEST(RasterPyramid, ExtraLevelsGoDownToOnePixel) {
    TestTileCache cache(16);
    JRasterPyramid p(300, 520, cache.get());
    ASSERT_EQ(p.levelCount(), 2);  // 150 x 260 is the last natural level
    Image ref(300, 520);
    rasterref::fill(ref, 7);
    rasterref::writeAll(*p.level(0), ref);
    p.rebuildAllLevels();
    p.ensureLevels(11);
    ASSERT_EQ(p.levelCount(), 11);
    const std::pair<int32_t, int32_t> sizes[] = {{300, 520}, {150, 260}, {75, 130}, {37, 65},
                                                 {18, 32},   {9, 16},    {4, 8},    {2, 4},
                                                 {1, 2},     {1, 1},     {1, 1}};
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(p.level(i)->width(), sizes[i].first) << i;
        EXPECT_EQ(p.level(i)->height(), sizes[i].second) << i;
    }
    // Down to 2 x 4 the plain halving; below it the missing column repeats.
    Image expected = ref;
    for (int32_t i = 1; i < 8; ++i) {
        expected = rasterref::halve(expected);
        ASSERT_TRUE(rasterref::same(expected, *p.level(i))) << "level " << i;
    }
    const Image l7 = rasterref::readAll(*p.level(7));
    Image l8(1, 2);
    for (int32_t y = 0; y < 2; ++y) {
        Image quad(2, 2);
        quad.at(0, 0) = l7.at(0, 2 * y);
        quad.at(1, 0) = l7.at(1, 2 * y);
        quad.at(0, 1) = l7.at(0, 2 * y + 1);
        quad.at(1, 1) = l7.at(1, 2 * y + 1);
        l8.at(0, y) = rasterref::halve(quad).at(0, 0);
    }
    EXPECT_TRUE(rasterref::same(l8, *p.level(8)));
    Image quad(2, 2);
    quad.at(0, 0) = quad.at(1, 0) = l8.at(0, 0);
    quad.at(0, 1) = quad.at(1, 1) = l8.at(0, 1);
    EXPECT_TRUE(rasterref::same(rasterref::halve(quad), *p.level(9)));
    EXPECT_TRUE(rasterref::same(rasterref::readAll(*p.level(9)), *p.level(10)));

    // Updates reach the extra levels too.
    for (int32_t y = 0; y < 520; ++y)
        p.updateLevelsForRow(y, 0, 299);
    EXPECT_TRUE(rasterref::same(l8, *p.level(8)));
}

TEST(RasterPyramid, AssignCopiesPixelsAndLevelsButNotMetadata) {
    TestTileCache cache(16);
    JRasterPyramid src(600, 300, cache.get());
    Image ref(600, 300);
    rasterref::fill(ref, 8);
    rasterref::writeAll(*src.level(0), ref);
    src.rebuildAllLevels();
    src.metadata().orientation.set(6);
    src.setOrigin(JPoint(5, 6));

    JRasterPyramid copy(0, 0, cache.get());
    copy.setAutoUpdateLevels(false);  // a copy is whole all the same
    copy.assign(src);
    EXPECT_EQ(copy.width(), 600);
    EXPECT_EQ(copy.levelCount(), src.levelCount());
    EXPECT_TRUE(levelsMatch(copy, ref));
    EXPECT_FALSE(copy.metadata().orientation.isSet());
    EXPECT_EQ(copy.metadata().width.value(), 600);
    EXPECT_EQ(copy.origin(), JPoint(0, 0));

    // Into a pyramid that held another image of the same size.
    Image other(600, 300);
    rasterref::fill(other, 9);
    rasterref::writeAll(*src.level(0), other);
    src.rebuildAllLevels();
    copy.assign(src);
    EXPECT_TRUE(levelsMatch(copy, other));
}

TEST(RasterPyramid, CopyStoredTilesTakesOnlyTilesWithContent) {
    TestTileCache cache(16);
    JRasterPyramid p(600, 300, cache.get());
    Image ref(600, 300);
    rasterref::fill(ref, 10);
    rasterref::writeAll(*p.level(0), ref);
    p.rebuildAllLevels();
    JRaster patch(600, 300, cache.get());
    const JPixel16 white{65535, 65535, 65535, 65535};
    patch.writeSpan(200, 300, 300, &white);  // tile (1, 2)
    p.copyStoredTiles(patch);
    for (int32_t y = 128; y < 256; ++y)
        for (int32_t x = 256; x < 384; ++x)
            ref.at(x, y) = JPixel16{};
    ref.at(300, 200) = white;
    EXPECT_TRUE(levelsMatch(p, ref));
}

TEST(RasterPyramid, DiscardWithReleaseEmptiesEveryLevel) {
    TestTileCache cache(16);
    JRasterPyramid p(600, 300, cache.get());
    Image ref(600, 300);
    rasterref::fill(ref, 11);
    rasterref::writeAll(*p.level(0), ref);
    p.rebuildAllLevels();
    p.discardTiles(true);
    EXPECT_TRUE(levelsMatch(p, Image(600, 300)));
}
