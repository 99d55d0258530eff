// Row interface and region adapter: a window maps its rows and columns onto the
// source, passes spans beside the window on, and leaves refusals to the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/jex.h"
#include "core/tiles/jimageadapter.h"
#include "support/memimage.h"

namespace {

// Every source pixel names its own position.
JPixel16 pixelAt(int32_t x, int32_t y) {
    return JPixel16{uint16_t(x), uint16_t(y), uint16_t(x * 7 + y), 65535};
}

class SourceImage : public ::testing::Test {
protected:
    SourceImage() : source(100, 40) {
        for (int32_t y = 0; y < source.height(); ++y)
            for (int32_t x = 0; x < source.width(); ++x)
                source.at(x, y) = pixelAt(x, y);
    }
    MemImage source;
};

// A read of window span (y, x0..x1) must give source row sy, columns sx0..
struct MapCase {
    const char* name;
    int32_t y, x0, x1;
    int32_t sy, sx0;
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.name;
}

class RegionMapping : public SourceImage, public ::testing::WithParamInterface<MapCase> {};

}  // namespace

TEST_F(SourceImage, PlainImageReportsItsOwnColumns) {
    EXPECT_EQ(source.firstColumn(), 0);
    EXPECT_EQ(source.lastColumn(), 99);
    JPixel16 one{};
    source.readRow(3, 42, 42, &one);  // a span of one pixel
    EXPECT_EQ(one, pixelAt(42, 3));
}

TEST_F(SourceImage, RegionSizeAndColumnRange) {
    const JImageRegionAdapter region(&source, JRect<int32_t>(10, 20, 30, 25));
    EXPECT_EQ(region.width(), 20);
    EXPECT_EQ(region.height(), 5);
    // The source's columns 0..99 seen from a window that starts at column 10.
    EXPECT_EQ(region.firstColumn(), -10);
    EXPECT_EQ(region.lastColumn(), 89);
}

TEST_P(RegionMapping, ReadsTheTranslatedSpan) {
    const MapCase& c = GetParam();
    JImageRegionAdapter region(&source, JRect<int32_t>(10, 20, 30, 25));
    const int32_t n = c.x1 - c.x0 + 1;
    std::vector<JPixel16> got(size_t(n) + 1, JPixel16{1, 2, 3, 4});
    region.readRow(c.y, c.x0, c.x1, got.data());
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(got[size_t(i)], pixelAt(c.sx0 + i, c.sy)) << i;
    EXPECT_EQ(got[size_t(n)], (JPixel16{1, 2, 3, 4}));  // exactly n pixels moved
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionMapping,
                         ::testing::Values(MapCase{"WholeFirstRow", 0, 0, 19, 20, 10},
                                           MapCase{"LastRowOnePixel", 4, 19, 19, 24, 29},
                                           MapCase{"FirstPixel", 0, 0, 0, 20, 10},
                                           // Beside the window but inside the source: no clipping.
                                           MapCase{"LeftOfWindow", 2, -10, -1, 22, 0},
                                           MapCase{"RightOfWindowToSourceEnd", 1, 20, 89, 21, 30},
                                           MapCase{"BelowWindow", 10, 0, 3, 30, 10},
                                           MapCase{"AboveWindow", -20, 5, 5, 0, 15}),
                         [](const ::testing::TestParamInfo<MapCase>& info) {
                             return info.param.name;
                         });

TEST_F(SourceImage, RegionWritesLandOnTranslatedPixelsOnly) {
    JImageRegionAdapter region(&source, JRect<int32_t>(10, 20, 30, 25));
    const JPixel16 paint[3] = {{9, 9, 9, 9}, {8, 8, 8, 8}, {7, 7, 7, 7}};
    region.writeRow(2, 3, 5, paint);
    EXPECT_EQ(source.at(13, 22), paint[0]);
    EXPECT_EQ(source.at(15, 22), paint[2]);
    EXPECT_EQ(source.at(12, 22), pixelAt(12, 22));
    EXPECT_EQ(source.at(16, 22), pixelAt(16, 22));
    EXPECT_EQ(source.at(13, 21), pixelAt(13, 21));
    EXPECT_EQ(source.at(3, 2), pixelAt(3, 2));  // not the untranslated place
}

TEST_F(SourceImage, NestedRegionsAddTheirOffsets) {
    JImageRegionAdapter outer(&source, JRect<int32_t>(10, 20, 60, 40));
    JImageRegionAdapter inner(&outer, JRect<int32_t>(5, 3, 15, 8));
    JPixel16 p[2];
    inner.readRow(1, 0, 1, p);
    EXPECT_EQ(p[0], pixelAt(15, 24));
    EXPECT_EQ(p[1], pixelAt(16, 24));
    EXPECT_EQ(inner.firstColumn(), -5);  // only the window's own source is known
    EXPECT_EQ(inner.lastColumn(), 44);
}

TEST_F(SourceImage, SpansOutsideTheSourceAreRefused) {
    JImageRegionAdapter region(&source, JRect<int32_t>(10, 20, 30, 25));
    struct Span {
        int32_t y, x0, x1;
    };
    std::vector<JPixel16> buf(200);
    const Span bad[] = {{0, -11, 0}, {0, 0, 90}, {-21, 0, 0}, {20, 0, 0}, {0, 5, 4}};
    for (const Span& s : bad) {
        EXPECT_THROW(region.readRow(s.y, s.x0, s.x1, buf.data()), JEx)
            << s.y << " " << s.x0 << ".." << s.x1;
        EXPECT_THROW(region.writeRow(s.y, s.x0, s.x1, buf.data()), JEx)
            << s.y << " " << s.x0 << ".." << s.x1;
    }
    // A window far out: the translation itself would leave the 32-bit range.
    JImageRegionAdapter far(&source,
                            JRect<int32_t>(INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX));
    EXPECT_THROW(far.readRow(0, 10, 10, buf.data()), JEx);
    EXPECT_THROW(far.readRow(10, 0, 0, buf.data()), JEx);
    EXPECT_THROW(far.writeRow(0, 10, 10, buf.data()), JEx);
    // Nothing was written by the refused calls.
    for (int32_t y = 0; y < source.height(); ++y)
        for (int32_t x = 0; x < source.width(); ++x)
            ASSERT_EQ(source.at(x, y), pixelAt(x, y)) << x << "," << y;
}

TEST_F(SourceImage, RowDoneStaysWithTheRegion) {
    {
        auto region = std::make_unique<JImageRegionAdapter>(&source, JRect<int32_t>(0, 0, 5, 5));
        region->rowDone(0, 0, 4);
        region->rowDone(1, 0, 4);
    }  // deleting the region leaves the source alone
    EXPECT_EQ(source.rowsDone(), 0);
    source.rowDone(0, 0, 4);  // the source itself would have counted it
    EXPECT_EQ(source.rowsDone(), 1);
    JPixel16 p;
    source.readRow(1, 1, 1, &p);
    EXPECT_EQ(p, pixelAt(1, 1));
}

// Blocks of rows through an image without tiles: one whole span a row, top
// down, through the image's own row calls.
TEST_F(SourceImage, BlocksOfRowsGoRowByRowThroughTheRowCalls) {
    std::vector<int32_t> rows;
    source.readRows(5, 8, 10, 19, [&](int32_t y, int32_t x0, int32_t x1, const JPixel16* src) {
        rows.push_back(y);
        EXPECT_EQ(x0, 10);
        EXPECT_EQ(x1, 19);
        for (int32_t x = x0; x <= x1; ++x)
            EXPECT_EQ(src[x - x0], pixelAt(x, y));
    });
    EXPECT_EQ(rows, (std::vector<int32_t>{5, 6, 7, 8}));

    source.writeRows(30, 31, 0, 99, [](int32_t y, int32_t x0, int32_t x1, JPixel16* dst) {
        for (int32_t x = x0; x <= x1; ++x)
            dst[x - x0] = pixelAt(y, x);
    });
    EXPECT_EQ(source.at(7, 31), pixelAt(31, 7));
    EXPECT_EQ(source.at(7, 32), pixelAt(7, 32));

    auto never = [](int32_t, int32_t, int32_t, JPixel16*) { ADD_FAILURE(); };
    source.writeRows(3, 2, 0, 99, never);  // no rows: nothing
    EXPECT_THROW(source.writeRows(0, 1, 5, 4, never), JEx);
    EXPECT_THROW(source.writeRows(39, 40, 0, 99,
                                  [](int32_t, int32_t x0, int32_t x1, JPixel16* d) {
                                      std::fill(d, d + (x1 - x0 + 1), JPixel16{});
                                  }),
                 JEx);
}
