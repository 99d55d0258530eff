// Tile-level undo of brush strokes, on a pyramid in a cache small enough to
// page: the merge beyond four steps, undo and redo of everything against
// checksums and an independent image, the pixels before the oldest step,
// one saved copy per tile and step, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "core/jex.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jsparseundo.h"
#include "support/rasterref.h"
#include "support/testtilecache.h"

using rasterref::Image;
using rasterref::levelsMatch;

namespace {

using TileSet = std::set<std::pair<int32_t, int32_t>>;

// A pyramid holding a known image, a store attached to it, and the same
// strokes painted on a plain copy.
class SparseUndoTest : public ::testing::Test {
protected:
    static constexpr int32_t kW = 1000, kH = 600;  // levels 1000, 500 and 250 wide

    SparseUndoTest() : cache(16), pyramid(kW, kH, cache.get()), original(kW, kH), image(kW, kH) {
        rasterref::fill(original, 1);
        rasterref::writeAll(*pyramid.level(0), original);
        pyramid.rebuildAllLevels();
        image = original;
        undo.attach(&pyramid);
    }

    // A stroke of square dabs along a line, each dab written row by row
    // through the store, with the levels rebuilt over it as the brush does.
    TileSet stroke(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dabs, uint16_t tone) {
        TileSet tiles;
        undo.beginStep();
        const int32_t r = 9;
        std::vector<JPixel16> row(size_t(2 * r + 1));
        for (int32_t i = 0; i < dabs; ++i) {
            const int32_t cx = x0 + (x1 - x0) * i / std::max(dabs - 1, 1);
            const int32_t cy = y0 + (y1 - y0) * i / std::max(dabs - 1, 1);
            JRect<int32_t> dab(cx - r, cy - r, cx + r + 1, cy + r + 1);
            dab.intersect(JRect<int32_t>(0, 0, kW, kH));
            for (int32_t y = dab.top; y < dab.bottom; ++y) {
                for (int32_t x = dab.left; x < dab.right; ++x) {
                    JPixel16& p = image.at(x, y);
                    p = JPixel16{uint16_t(p.r / 2 + tone), uint16_t(tone), uint16_t(p.b ^ tone),
                                 65535};
                    row[size_t(x - dab.left)] = p;
                    tiles.insert({y / kTileSize, x / kTileSize});
                }
                undo.writeSpan(y, dab.left, dab.right - 1, row.data());
            }
            pyramid.rebuildLevels(dab);
        }
        return tiles;
    }

    uint64_t sum(int32_t level) const { return rasterref::checksum(*pyramid.level(level)); }

    TestTileCache cache;
    JRasterPyramid pyramid;
    JSparseUndo undo;
    Image original;
    Image image;  // what the pyramid's level 0 should hold
};

}  // namespace

TEST_F(SparseUndoTest, FiveStrokesUndoneAndRedoneThroughFourSteps) {
    const uint64_t before0 = sum(0), before1 = sum(1);
    // Strokes 1 and 2 overlap, so their merge must keep stroke 1's copies.
    const TileSet s1 = stroke(20, 30, 700, 90, 40, 1000);
    const TileSet s2 = stroke(600, 60, 980, 400, 30, 2000);
    const TileSet s3 = stroke(100, 500, 300, 590, 10, 3000);
    const TileSet s4 = stroke(0, 0, 999, 599, 60, 4000);
    const TileSet s5 = stroke(500, 300, 510, 310, 3, 5000);
    EXPECT_TRUE(levelsMatch(pyramid, image));
    const Image painted = image;
    const uint64_t after0 = sum(0), after1 = sum(1);

    EXPECT_EQ(undo.undoCount(), 4);
    EXPECT_EQ(undo.redoCount(), 0);
    TileSet merged = s1;
    merged.insert(s2.begin(), s2.end());
    ASSERT_LT(merged.size(), s1.size() + s2.size()) << "the strokes should share tiles";
    EXPECT_EQ(undo.savedTileCount(), int64_t(merged.size() + s3.size() + s4.size() + s5.size()));

    // Before the oldest step held: the image before stroke 1.
    std::mt19937 rng(3);
    std::vector<JPixel16> span(kW);
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t y = int32_t(rng() % kH);
        int32_t a = int32_t(rng() % kW), b = int32_t(rng() % kW);
        if (a > b)
            std::swap(a, b);
        undo.readOriginalSpan(y, a, b, span.data());
        for (int32_t x = a; x <= b; ++x)
            ASSERT_EQ(span[size_t(x - a)], original.at(x, y)) << x << "," << y;
    }

    undo.undoAll();
    EXPECT_EQ(undo.undoCount(), 0);
    EXPECT_EQ(undo.redoCount(), 4);
    EXPECT_EQ(sum(0), before0);
    EXPECT_EQ(sum(1), before1);
    EXPECT_TRUE(levelsMatch(pyramid, original));

    undo.redoAll();
    EXPECT_EQ(undo.undoCount(), 4);
    EXPECT_EQ(sum(0), after0);
    EXPECT_EQ(sum(1), after1);
    EXPECT_TRUE(levelsMatch(pyramid, painted));
}

TEST_F(SparseUndoTest, UndoRedoUndoOfOneStroke) {
    stroke(50, 50, 400, 200, 20, 700);
    const Image afterFirst = image;
    stroke(300, 100, 900, 500, 30, 9000);
    const Image afterSecond = image;

    undo.undo();
    EXPECT_TRUE(levelsMatch(pyramid, afterFirst));
    const uint64_t undone = sum(0);
    undo.redo();
    EXPECT_TRUE(levelsMatch(pyramid, afterSecond));
    undo.undo();
    EXPECT_EQ(sum(0), undone);
    EXPECT_TRUE(levelsMatch(pyramid, afterFirst));

    // A new stroke drops the redo step.
    ASSERT_EQ(undo.redoCount(), 1);
    undo.beginStep();
    EXPECT_EQ(undo.redoCount(), 0);
    undo.redo();  // nothing to redo: nothing happens
    EXPECT_TRUE(levelsMatch(pyramid, afterFirst));
}

TEST_F(SparseUndoTest, EachTileIsSavedOncePerStep) {
    // Forty dabs over the same few tiles.
    const TileSet tiles = stroke(250, 250, 262, 262, 40, 100);
    EXPECT_EQ(tiles.size(), 4u);
    EXPECT_EQ(undo.savedTileCount(), 4);
    // The next stroke saves them again, as they are now.
    stroke(250, 250, 262, 262, 5, 200);
    EXPECT_EQ(undo.savedTileCount(), 8);
    undo.undo();
    undo.undo();
    EXPECT_TRUE(levelsMatch(pyramid, original));
}

TEST_F(SparseUndoTest, OriginalSpansComeFromTheLiveTileWhereNoStepHoldsOne) {
    stroke(10, 10, 20, 20, 2, 500);  // tile (0, 0) only
    // Changed behind the store's back: a tile no step holds is read live.
    const JPixel16 live{3, 3, 3, 3};
    pyramid.level(0)->writeSpan(300, 600, 600, &live);
    const JPixel16 guard{7, 7, 7, 7};
    std::vector<JPixel16> span(12, guard);
    undo.readOriginalSpan(300, 595, 604, span.data());
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(span[size_t(i)], 595 + i == 600 ? live : original.at(595 + i, 300));
    EXPECT_EQ(span[10], guard);  // exactly x1 - x0 + 1 pixels
    // Across the saved tile into the live one next to it.
    std::vector<JPixel16> wide(130, guard);
    undo.readOriginalSpan(15, 12, 140, wide.data());
    for (int32_t x = 12; x <= 140; ++x)
        EXPECT_EQ(wide[size_t(x - 12)], original.at(x, 15)) << x;
    EXPECT_EQ(wide[129], guard);
}

TEST_F(SparseUndoTest, RefusesWhatItCannotDo) {
    const JPixel16 p[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    JPixel16 out[2];
    // No step open yet: the stroke must not be painted unsaved.
    EXPECT_THROW(undo.writeSpan(5, 0, 1, p), JEx);
    undo.beginStep();
    EXPECT_THROW(undo.writeSpan(kH, 0, 1, p), JEx);
    EXPECT_THROW(undo.writeSpan(5, kW - 1, kW, p), JEx);
    EXPECT_THROW(undo.writeSpan(5, 3, 2, p), JEx);
    EXPECT_THROW(undo.readOriginalSpan(-1, 0, 1, out), JEx);
    EXPECT_EQ(undo.savedTileCount(), 0);
    EXPECT_TRUE(levelsMatch(pyramid, original));

    JSparseUndo detached;
    EXPECT_EQ(detached.pyramid(), nullptr);
    detached.beginStep();
    EXPECT_THROW(detached.writeSpan(0, 0, 1, p), JEx);
    EXPECT_THROW(detached.readOriginalSpan(0, 0, 1, out), JEx);
    detached.undo();  // nothing to undo on either
    detached.redo();
}

TEST_F(SparseUndoTest, AttachingAgainDropsTheHistory) {
    stroke(100, 100, 800, 500, 20, 1234);
    stroke(100, 100, 300, 300, 5, 4321);
    const Image painted = image;
    stroke(200, 400, 500, 450, 5, 999);
    undo.undo();  // one step on each side
    image = painted;
    ASSERT_GT(undo.savedTileCount(), 0);
    JRasterPyramid other(300, 300, cache.get());
    undo.attach(&other);
    EXPECT_EQ(undo.pyramid(), &other);
    EXPECT_EQ(undo.undoCount(), 0);
    EXPECT_EQ(undo.redoCount(), 0);
    EXPECT_EQ(undo.savedTileCount(), 0);
    undo.attach(nullptr);
    EXPECT_EQ(undo.pyramid(), nullptr);
    // The image keeps its strokes; only their undo is gone.
    EXPECT_TRUE(levelsMatch(pyramid, image));
}
