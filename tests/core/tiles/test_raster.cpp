// The tiled raster: tile geometry, spans and column spans against a plain
// image in memory (with a cache small enough to page), refusal of spans
// outside the raster, size limits, never-written tiles, tile copies, the
// half-size reduction on both paths, placed rows and concurrent writers.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/tiles/jraster.h"
#include "support/rasterref.h"
#include "support/testtilecache.h"

using rasterref::Image;

namespace {

// The pixels of one locked tile, for checks of where a pixel lands.
JPixel16 tilePixel(JRaster& r, int32_t row, int32_t column, int32_t offset) {
    JTile* t = r.tileRow(row);
    r.cache()->lock(t, column, column);
    const JPixel16 p = t[column].pixels()[offset];
    r.cache()->unlock(t, column, column);
    return p;
}

}  // namespace

TEST(Raster, TileGeometry) {
    TestTileCache cache(8);
    JRaster r(129, 128, cache.get());
    EXPECT_EQ(r.tileColumns(), 2);
    EXPECT_EQ(r.tileRows(), 1);
    const JPixel16 marker{1, 2, 3, 4};
    r.writeSpan(0, 128, 128, &marker);
    EXPECT_EQ(tilePixel(r, 0, 1, 0), marker);

    // Pixel (x, y) at offset (y mod 128) x 128 + (x mod 128) of tile (y / 128, x / 128).
    JRaster big(300, 300, cache.get());
    big.writeSpan(260, 135, 135, &marker);
    EXPECT_EQ(tilePixel(big, 2, 1, 4 * 128 + 7), marker);
    for (int32_t r0 = 0; r0 < 3; ++r0)
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(big.tile(r0, c)->row, r0);
            EXPECT_EQ(big.tile(r0, c)->column, c);
        }
    EXPECT_EQ(JRaster::tileRect(2, 1), JRect<int32_t>(128, 256, 256, 384));
}

TEST(Raster, SpanAcrossThreeTilesTakesItsShareOfEach) {
    TestTileCache cache(8);
    JRaster r(400, 10, cache.get());
    // Each pixel says which tile column it was written into.
    for (int32_t c = 0; c < r.tileColumns(); ++c) {
        JTile* t = r.tileRow(0);
        cache.get()->lock(t, c, c);
        std::fill_n(t[c].pixels(), kTilePixels, JPixel16{uint16_t(c), 0, 0, 0});
        cache.get()->unlockModified(t, c, c);
    }
    std::vector<JPixel16> span(201);
    r.readSpan(5, 100, 300, span.data());
    int32_t perTile[4] = {0, 0, 0, 0};
    for (const JPixel16& p : span)
        ++perTile[p.r];
    EXPECT_EQ(perTile[0], 28);
    EXPECT_EQ(perTile[1], 128);
    EXPECT_EQ(perTile[2], 45);
    EXPECT_EQ(perTile[3], 0);
}

// Random row and column spans, written and read back against the same
// operations on a plain image. Results must not depend on the cache size.
struct SpanCase {
    const char* name;
    int32_t width, height;
    int64_t buffers;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class RasterSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(RasterSpans, MatchAPlainImage) {
    const SpanCase& k = GetParam();
    TestTileCache cache(k.buffers);
    JRaster r(k.width, k.height, cache.get());
    Image ref(k.width, k.height);  // a new raster reads as zeros
    EXPECT_TRUE(rasterref::same(ref, r));

    std::mt19937 rng(uint32_t(k.width * 7 + k.height));
    std::vector<JPixel16> buf(size_t(std::max(k.width, k.height)));
    for (int32_t step = 0; step < 400; ++step) {
        const bool column = rng() % 3 == 0;
        const int32_t along = column ? k.height : k.width;
        const int32_t across = column ? k.width : k.height;
        int32_t a = int32_t(rng() % uint32_t(along)), b = int32_t(rng() % uint32_t(along));
        if (a > b)
            std::swap(a, b);
        const int32_t at = int32_t(rng() % uint32_t(across));
        const int32_t n = b - a + 1;
        if (rng() % 2) {
            for (int32_t i = 0; i < n; ++i)
                buf[size_t(i)] = rasterref::pixelAt(i, step, uint32_t(step));
            if (column) {
                r.writeColumnSpan(at, a, b, buf.data());
                for (int32_t i = 0; i < n; ++i)
                    ref.at(at, a + i) = buf[size_t(i)];
            } else {
                r.writeSpan(at, a, b, buf.data());
                for (int32_t i = 0; i < n; ++i)
                    ref.at(a + i, at) = buf[size_t(i)];
            }
        } else {
            if (column)
                r.readColumnSpan(at, a, b, buf.data());
            else
                r.readSpan(at, a, b, buf.data());
            for (int32_t i = 0; i < n; ++i) {
                const JPixel16 want = column ? ref.at(at, a + i) : ref.at(a + i, at);
                ASSERT_EQ(buf[size_t(i)], want)
                    << (column ? "column " : "row ") << at << " from " << a << " at " << i;
            }
        }
    }
    // Blocks of rows, tile row by tile row: the spans come row by row from
    // the left and cover the block once.
    for (int32_t step = 0; step < 60; ++step) {
        int32_t y0 = int32_t(rng() % uint32_t(k.height)), y1 = int32_t(rng() % uint32_t(k.height));
        int32_t x0 = int32_t(rng() % uint32_t(k.width)), x1 = int32_t(rng() % uint32_t(k.width));
        if (y0 > y1)
            std::swap(y0, y1);
        if (x0 > x1)
            std::swap(x0, x1);
        int32_t nextY = y0, nextX = x0;
        auto inOrder = [&](int32_t y, int32_t a, int32_t b) {
            EXPECT_EQ(y, nextY);
            EXPECT_EQ(a, nextX);
            EXPECT_LE(a, b);
            EXPECT_LE(b, x1);
            EXPECT_EQ(a / kTileSize, b / kTileSize);  // inside one tile
            nextX = b + 1;
            if (nextX > x1) {
                nextX = x0;
                ++nextY;
            }
        };
        if (rng() % 2) {
            r.writeBlock(y0, y1, x0, x1, [&](int32_t y, int32_t a, int32_t b, JPixel16* dst) {
                inOrder(y, a, b);
                for (int32_t x = a; x <= b; ++x)
                    ref.at(x, y) = dst[x - a] = rasterref::pixelAt(x, y, uint32_t(step + 1000));
            });
        } else {
            r.readBlock(y0, y1, x0, x1, [&](int32_t y, int32_t a, int32_t b, const JPixel16* src) {
                inOrder(y, a, b);
                for (int32_t x = a; x <= b; ++x)
                    ASSERT_EQ(src[x - a], ref.at(x, y)) << x << ", " << y;
            });
        }
        EXPECT_EQ(nextY, y1 + 1);
    }
    EXPECT_THROW(r.writeBlock(0, k.height, 0, 0, [](int32_t, int32_t, int32_t, JPixel16*) {}), JEx);
    EXPECT_THROW(r.readBlock(0, 0, 0, k.width, [](int32_t, int32_t, int32_t, const JPixel16*) {}),
                 JEx);
    EXPECT_TRUE(rasterref::same(ref, r));
    std::vector<JPixel16> col(size_t(k.height));
    for (int32_t x = 0; x < k.width; x += 37) {
        r.readColumn(x, col.data());
        for (int32_t y = 0; y < k.height; ++y)
            ASSERT_EQ(col[size_t(y)], ref.at(x, y));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RasterSpans,
                         ::testing::ValuesIn(std::vector<SpanCase>{
                             {"OneTile", 100, 90, 64},
                             {"ExactTiles", 256, 256, 64},
                             {"RaggedEdges", 517, 391, 64},
                             {"Paging", 517, 391, 3},
                             {"TallNarrow", 3, 700, 2},
                             {"WideShort", 1300, 2, 4},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Raster, SpansOutsideAreRefusedBeforeAPixelMoves) {
    TestTileCache cache(8);
    JRaster r(300, 200, cache.get());
    Image ref(300, 200);
    rasterref::fill(ref, 5);
    rasterref::writeAll(r, ref);
    std::vector<JPixel16> buf(400, JPixel16{9, 9, 9, 9});

    struct Span {
        int32_t at, first, last;
    };
    const Span rows[] = {{-1, 0, 10},
                         {200, 0, 10},
                         {0, -1, 10},
                         {0, 10, 300},
                         {0, 20, 10},
                         {199, 299, 300},
                         {0, INT32_MIN, INT32_MAX}};
    for (const Span& s : rows) {
        EXPECT_THROW(r.readSpan(s.at, s.first, s.last, buf.data()), JEx);
        EXPECT_THROW(r.writeSpan(s.at, s.first, s.last, buf.data()), JEx);
    }
    const Span columns[] = {{-1, 0, 10}, {300, 0, 10}, {0, -1, 10}, {0, 10, 200}, {0, 20, 10}};
    for (const Span& s : columns) {
        EXPECT_THROW(r.readColumnSpan(s.at, s.first, s.last, buf.data()), JEx);
        EXPECT_THROW(r.writeColumnSpan(s.at, s.first, s.last, buf.data()), JEx);
    }
    EXPECT_THROW(r.readRow(200, buf.data()), JEx);
    EXPECT_THROW(r.writeRow(-1, buf.data()), JEx);
    EXPECT_THROW(r.readColumn(300, buf.data()), JEx);
    EXPECT_THROW(r.writeColumn(-1, buf.data()), JEx);

    JRaster other(300, 200, cache.get());
    EXPECT_THROW(r.copyTile(2, 0, other), JEx);
    EXPECT_THROW(r.copyTile(0, 3, other), JEx);
    EXPECT_THROW(r.copyTileRow(-1, other), JEx);
    JRaster otherGrid(400, 200, cache.get());
    EXPECT_THROW(r.copyTile(0, 0, otherGrid), JEx);
    EXPECT_THROW(r.copyTileRow(0, otherGrid), JEx);
    JRaster dst(10, 10, cache.get());
    EXPECT_THROW(dst.copyRect(r, JRect<int32_t>(250, 0, 301, 10)), JEx);
    EXPECT_THROW(dst.copyRect(r, JRect<int32_t>(-1, 0, 10, 10)), JEx);
    EXPECT_EQ(dst.width(), 10);  // a refused copy leaves the target alone

    EXPECT_TRUE(rasterref::same(ref, r));
}

TEST(Raster, SizeIsCheckedBeforeAnythingIsAllocated) {
    TestTileCache cache(8);
    JRaster r(200, 100, cache.get());
    Image ref(200, 100);
    rasterref::fill(ref, 1);
    rasterref::writeAll(r, ref);

    const struct {
        int32_t w, h;
    } tooLarge[] = {{1000000, 1000000},
                    {INT32_MAX, 200},
                    {200, INT32_MAX},
                    {INT32_MAX, INT32_MAX},
                    {int32_t(JRaster::kMaxTiles / 64 * 128 + 1), 64 * 128}};
    for (const auto& s : tooLarge) {
        try {
            r.resize(s.w, s.h);
            ADD_FAILURE() << s.w << " x " << s.h << " was accepted";
        } catch (const JEx& e) {
            EXPECT_STREQ(e.what(), "Image too large");
        }
        EXPECT_THROW(JRaster(s.w, s.h, cache.get()), JEx);
    }
    EXPECT_THROW(r.resize(-1, 10), JEx);
    EXPECT_THROW(r.resize(10, -1), JEx);
    // The raster is as it was.
    EXPECT_EQ(r.width(), 200);
    EXPECT_EQ(r.height(), 100);
    EXPECT_TRUE(rasterref::same(ref, r));
}

TEST(Raster, ResizeKeepsContentOnlyAtTheSameSize) {
    TestTileCache cache(4);
    JRaster r(300, 300, cache.get());
    Image ref(300, 300);
    rasterref::fill(ref, 2);
    rasterref::writeAll(r, ref);
    r.resize(300, 300);
    EXPECT_TRUE(rasterref::same(ref, r));
    r.resize(300, 301);
    EXPECT_TRUE(rasterref::same(Image(300, 301), r));
}

// With a small cache the buffers of a freed image are reused at once; a new
// raster must not show their pixels.
TEST(Raster, NeverWrittenTilesReadAsZeros) {
    TestTileCache cache(4);
    Image ref(500, 300);
    rasterref::fill(ref, 3);
    {
        JRaster old(500, 300, cache.get());
        rasterref::writeAll(old, ref);
    }
    JRaster fresh(500, 300, cache.get());
    EXPECT_TRUE(rasterref::same(Image(500, 300), fresh));

    JRaster r(500, 300, cache.get());
    rasterref::writeAll(r, ref);
    r.discardTiles(true);
    EXPECT_TRUE(rasterref::same(Image(500, 300), r));
    r.freeTiles();
    EXPECT_EQ(r.width(), 0);
    r.resize(500, 300);
    EXPECT_TRUE(rasterref::same(Image(500, 300), r));
}

// Without release the tiles only become clean: their buffers and content stay.
TEST(Raster, DiscardWithoutReleaseKeepsTheGrid) {
    TestTileCache cache(8);
    JRaster r(512, 128, cache.get());
    Image ref(512, 128);
    rasterref::fill(ref, 4);
    rasterref::writeAll(r, ref);
    r.discardTiles(false);
    for (int32_t c = 0; c < r.tileColumns(); ++c) {
        EXPECT_EQ(r.tile(0, c)->state.load(), JTile::kClean);
        EXPECT_NE(r.tile(0, c)->pixels(), nullptr);
    }
    EXPECT_TRUE(rasterref::same(ref, r));
}

// A scratch disk that fills while a filter writes its output: that write
// fails, but the image already held stays readable, to be shown or saved
// elsewhere, both before and after the output is discarded. The discarded
// output is never written, so it cannot fail every later eviction.
TEST(Raster, FullScratchDiskFailsOnlyTheWriteThatNeededSpace) {
    TestTileCache cache(4);
    cache.store().allocFailure.arm(7, true);  // room for six tiles
    JRaster image(3 * kTileSize, 2 * kTileSize, cache.get());
    Image ref(image.width(), image.height());
    rasterref::fill(ref, 8);
    rasterref::writeAll(image, ref);

    JRaster output(image.width(), image.height(), cache.get());
    Image filtered(image.width(), image.height());
    rasterref::fill(filtered, 9);
    try {
        rasterref::writeAll(output, filtered);
        ADD_FAILURE() << "the output fitted";
    } catch (const JEx& e) {
        EXPECT_EQ(e.message(), "Couldn't increase size of scratch file: injected");
    }
    EXPECT_TRUE(rasterref::same(ref, image));
    EXPECT_LE(cache.buffers(), 4 + image.tileColumns());  // one tile row locked at a time

    output.discardTiles(false);
    const int64_t buffers = cache.buffers();
    EXPECT_TRUE(rasterref::same(ref, image));
    EXPECT_EQ(cache.buffers(), buffers);  // the output's buffers serve the reads
    cache.get()->setWriteDelay(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(cache.get()->writeAgedTiles(64));  // no dirty tile left to write
}

TEST(Raster, TileCopies) {
    TestTileCache cache(6);
    Image ref(300, 260);
    rasterref::fill(ref, 6);
    JRaster src(300, 260, cache.get());
    rasterref::writeAll(src, ref);

    JRaster copy(1, 1, cache.get());
    copy.assign(src);
    EXPECT_TRUE(rasterref::same(ref, copy));

    JRaster rows(300, 260, cache.get());
    rows.copyTileRow(1, src);
    rows.copyTile(0, 2, src);
    Image expected(300, 260);
    for (int32_t y = 0; y < 260; ++y)
        for (int32_t x = 0; x < 300; ++x)
            if ((y >= 128 && y < 256) || (y < 128 && x >= 256))
                expected.at(x, y) = ref.at(x, y);
    EXPECT_TRUE(rasterref::same(expected, rows));

    JRaster sparse(300, 260, cache.get());
    const JPixel16 one{7, 7, 7, 7};
    sparse.writeSpan(130, 5, 5, &one);  // tile (1, 0) holds content, no other does
    JRaster target(300, 260, cache.get());
    rasterref::writeAll(target, ref);
    EXPECT_FALSE(target.copyTileIfStored(0, 0, sparse));
    EXPECT_TRUE(target.copyTileIfStored(1, 0, sparse));
    Image afterSparse = ref;
    for (int32_t y = 128; y < 256; ++y)
        for (int32_t x = 0; x < 128; ++x)
            afterSparse.at(x, y) = JPixel16{};
    afterSparse.at(5, 130) = one;
    EXPECT_TRUE(rasterref::same(afterSparse, target));

    JRaster rect(1, 1, cache.get());
    rect.copyRect(src, JRect<int32_t>(37, 100, 291, 259));
    Image part(254, 159);
    for (int32_t y = 0; y < 159; ++y)
        for (int32_t x = 0; x < 254; ++x)
            part.at(x, y) = ref.at(x + 37, y + 100);
    EXPECT_TRUE(rasterref::same(part, rect));
    // Into itself: the rectangle of what it was.
    rect.copyRect(rect, JRect<int32_t>(4, 3, 134, 150));
    Image inner(130, 147);
    for (int32_t y = 0; y < 147; ++y)
        for (int32_t x = 0; x < 130; ++x)
            inner.at(x, y) = part.at(x + 4, y + 3);
    EXPECT_TRUE(rasterref::same(inner, rect));
}

// The four-wide path must give the plain path's bits, also where the sums of
// four channels reach the top of the range and for odd lengths.
TEST(Raster, ReductionPathsAgreeBitForBit) {
    std::mt19937 rng(11);
    for (int32_t n : {1, 2, 3, 4, 5, 7, 8, 9, 128, 131}) {
        std::vector<JPixel16> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            a[size_t(i)] = rasterref::pixelAt(i, 0, rng());
            b[size_t(i)] =
                i % 3 == 0 ? JPixel16{65535, 65535, 65535, 65535} : rasterref::pixelAt(i, 1, rng());
        }
        if (n >= 2)
            a[0] = a[1] = b[0] = b[1] = JPixel16{65535, 65535, 65535, 65535};
        const JPixel16 guard{1, 2, 3, 4};
        std::vector<JPixel16> plain(size_t(n / 2 + 1), guard), sse(size_t(n / 2 + 1), guard);
        {
            JSimdScope off(false);
            JRaster::reduce2x2(a.data(), b.data(), plain.data(), n);
        }
        {
            JSimdScope on(true);
            JRaster::reduce2x2(a.data(), b.data(), sse.data(), n);
        }
        EXPECT_EQ(plain, sse) << n;
        EXPECT_EQ(plain[size_t(n / 2)], guard) << "wrote past n / 2 pixels for " << n;
        for (int32_t k = 0; k + 1 < n; k += 2) {
            const uint32_t r = (uint32_t(a[size_t(k)].r) + a[size_t(k + 1)].r + b[size_t(k)].r +
                                b[size_t(k + 1)].r) /
                               4;
            EXPECT_EQ(plain[size_t(k / 2)].r, r);
        }
    }
}

TEST(Raster, ReduceFromMatchesAPlainHalving) {
    TestTileCache cache(6);
    for (bool simd : {false, true}) {
        JSimdScope scope(simd);
        Image ref(517, 300);
        rasterref::fill(ref, 8);
        JRaster src(517, 300, cache.get());
        rasterref::writeAll(src, ref);
        JRaster half(1, 1, cache.get());
        half.reduceFrom(src, JRect<int32_t>(0, 0, 517, 300));
        EXPECT_TRUE(rasterref::same(rasterref::halve(ref), half)) << simd;

        // A rectangle reduces only the tiles it touches.
        JRaster part(258, 150, cache.get());
        part.reduceFrom(src, JRect<int32_t>(130, 10, 131, 11));
        const Image full = rasterref::halve(ref);
        const Image got = rasterref::readAll(part);
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 258; ++x) {
                const bool inTile = x >= 64 && x < 128 && y < 64;
                ASSERT_EQ(got.at(x, y), inTile ? full.at(x, y) : JPixel16{}) << x << "," << y;
            }
    }
}

TEST(Raster, PlacedRowsClipToTheRaster) {
    TestTileCache cache(4);
    JRaster r(20, 10, cache.get());
    Image ref(20, 10);
    rasterref::fill(ref, 9);
    rasterref::writeAll(r, ref);
    const JPixel16 blank{1, 1, 1, 1};
    struct Case {
        int32_t y, x0, x1, ox, oy;
    };
    const Case cases[] = {
        {5, 0, 40, 10, 0},    // raster inside the requested columns
        {5, 29, 40, 10, 0},   // exactly one column covered: the raster's last
        {5, 0, 10, 10, 0},    // exactly one column covered: the raster's first
        {3, 15, 18, 10, 0},   // requested columns inside the raster
        {12, 0, 40, 10, 3},   // row below the raster
        {2, 0, 40, 10, 3},    // row above the raster
        {5, 0, 9, 10, 0},     // columns left of the raster
        {5, 30, 40, 10, 0},   // columns right of the raster
        {5, -20, 5, -10, 0},  // raster partly left of the image
    };
    for (const Case& c : cases) {
        const int32_t n = c.x1 - c.x0 + 1;
        std::vector<JPixel16> dst(size_t(n), blank), work(size_t(n + 20));
        r.readPlacedRow(c.y, c.x0, c.x1, c.ox, c.oy, dst.data(), work.data());
        for (int32_t i = 0; i < n; ++i) {
            const int32_t rx = c.x0 + i - c.ox, ry = c.y - c.oy;
            const bool on = rx >= 0 && rx < 20 && ry >= 0 && ry < 10;
            EXPECT_EQ(dst[size_t(i)], on ? ref.at(rx, ry) : blank)
                << "case y=" << c.y << " x0=" << c.x0 << " at " << i;
        }
    }
}

TEST(Raster, TestPatternAndLumaNormalisation) {
    TestTileCache cache(4);
    JRaster r(300, 20, cache.get());
    r.fillTestPattern();
    std::vector<JPixel16> row(300);
    r.readRow(17, row.data());
    EXPECT_EQ(row[0], (JPixel16{uint16_t(17 * 4096), uint16_t(17 * 256), 0, 65535}));
    EXPECT_EQ(row[290],
              (JPixel16{uint16_t(17 * 4096), uint16_t(307 * 256), uint16_t(290 * 4096), 65535}));

    // A grey ramp, so that no channel clips when the luma is rescaled.
    Image ref(300, 20);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const uint16_t v = uint16_t(x * 200 + y * 10);
            ref.at(x, y) = JPixel16{v, v, v, 0};
        }
    rasterref::writeAll(r, ref);
    r.normalizeLuma();
    double sum = 0, squares = 0;
    const Image out = rasterref::readAll(r);
    for (const JPixel16& p : out.pixels())
        sum += pixelLuma(p);
    const double mean = sum / double(out.pixels().size());
    for (const JPixel16& p : out.pixels())
        squares += (pixelLuma(p) - mean) * (pixelLuma(p) - mean);
    EXPECT_NEAR(mean, 0.5, 0.001);
    EXPECT_NEAR(std::sqrt(squares / double(out.pixels().size())), 0.15, 0.001);
    for (const JPixel16& p : out.pixels())
        ASSERT_EQ(p.x, 65535);
}

// Two threads write alternate rows of the same tiles through a cache that
// pages; every pixel must arrive. Run under ThreadSanitizer as well.
TEST(Raster, TwoThreadsWriteDifferentRowsOfOneRaster) {
    TestTileCache cache(6, true);
    cache.get()->setWriteDelay(0);  // the writer thread pages tiles out meanwhile
    const int32_t w = 700, h = 300;
    JRaster r(w, h, cache.get());
    Image ref(w, h);
    rasterref::fill(ref, 10);
    auto writer = [&](int32_t parity) {
        for (int32_t pass = 0; pass < 2; ++pass)
            for (int32_t y = parity; y < h; y += 2) {
                // The second pass writes each row in two spans that share a tile.
                if (pass == 0) {
                    r.writeRow(y, ref.row(y));
                } else {
                    r.writeSpan(y, 0, 300, ref.row(y));
                    r.writeSpan(y, 301, w - 1, ref.row(y) + 301);
                }
            }
    };
    std::thread even(writer, 0), odd(writer, 1);
    even.join();
    odd.join();
    EXPECT_TRUE(rasterref::same(ref, r));
}

TEST(RasterAdapter, PassesSpansThrough) {
    TestTileCache cache(4);
    JRaster r(200, 50, cache.get());
    JRasterAdapter a(&r);
    EXPECT_EQ(a.width(), 200);
    EXPECT_EQ(a.height(), 50);
    const JPixel16 p[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    a.writeRow(7, 127, 129, p);
    JPixel16 back[3];
    r.readSpan(7, 127, 129, back);
    EXPECT_TRUE(std::equal(p, p + 3, back));
    EXPECT_THROW(a.readRow(50, 0, 1, back), JEx);
    EXPECT_EQ(a.firstColumn(), 0);
    EXPECT_EQ(a.lastColumn(), 199);
}
