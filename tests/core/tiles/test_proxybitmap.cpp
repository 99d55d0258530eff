// Proxy bitmap: plane layout and sizing, the display modes on both the plain
// and the four-wide path (which must agree exactly), scroll, region copies, the
// masked blend, the row adapter and the transfers to and from a filter mask.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/tiles/jfiltermask.h"
#include "core/tiles/jproxybitmap.h"
#include "support/testname.h"

// The oversize cases ask for allocations no machine can give. Under the
// sanitizers such a request must fail the ordinary way (a null result, turned
// into std::bad_alloc) rather than stop the whole run.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Every plane of every pixel a value of its own, so that a byte from the wrong
// plane, row or column shows.
uint8_t marker(int32_t plane, int32_t x, int32_t y) {
    return uint8_t(plane * 61 + x * 7 + y * 29 + 1);
}

uint8_t* planeOf(JProxyBitmap& b, int32_t p) {
    uint8_t* const planes[] = {b.red(), b.green(), b.blue(), b.display()};
    return planes[p];
}

void fillMarkers(JProxyBitmap& b) {
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t y = 0; y < b.height(); ++y)
            for (int32_t x = 0; x < b.width(); ++x)
                planeOf(b, p)[b.offset(x, y)] = marker(p, x, y);
}

void setPixel(JProxyBitmap& b, int32_t x, int32_t y, Rgb c) {
    b.red()[b.offset(x, y)] = c.r;
    b.green()[b.offset(x, y)] = c.g;
    b.blue()[b.offset(x, y)] = c.b;
}

void fillAll(JProxyBitmap& b, Rgb c) {
    for (int32_t y = 0; y < b.height(); ++y)
        for (int32_t x = 0; x < b.width(); ++x)
            setPixel(b, x, y, c);
}

void fillRandom(JProxyBitmap& b, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t y = 0; y < b.height(); ++y)
            for (int32_t x = 0; x < b.width(); ++x)
                planeOf(b, p)[b.offset(x, y)] = uint8_t(rng());
}

// The display formulas written with floor division instead of shifts, as an
// independent statement of the modes.
int32_t floorDiv256(int32_t s) {
    return s >= 0 ? s / 256 : -((-s + 255) / 256);
}
uint8_t referenceDisplay(int32_t mode, int32_t r, int32_t g, int32_t b) {
    const int32_t m = std::max({r, g, b});
    switch (mode) {
        case 1:
            return uint8_t(r);
        case 2:
            return uint8_t(g);
        case 3:
            return uint8_t(b);
        case 4:
            return uint8_t(floorDiv256(76 * r + 150 * g + 29 * b));
        case 5:
            return uint8_t(floorDiv256(128 * r - 107 * g - 20 * b) + 127);
        case 6:
            return uint8_t(floorDiv256(128 * b - 43 * r - 84 * g) + 127);
        case 7:
            return uint8_t(m - r);
        case 8:
            return uint8_t(m - g);
        case 9:
            return uint8_t(m - b);
        case 10:
            return uint8_t(255 - m);
    }
    ADD_FAILURE() << "mode " << mode << " has no display value";
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout and sizing

TEST(JProxyBitmap, StrideIsWidthRoundedUpToSixteenAndPlanesAreAligned) {
    const struct {
        int32_t width, stride;
    } cases[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {31, 32}, {33, 48}, {100, 112}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(JProxyBitmap::strideFor(c.width), c.stride);
        JProxyBitmap b;
        b.resize(c.width, 3);
        EXPECT_EQ(b.width(), c.width);
        EXPECT_EQ(b.height(), 3);
        EXPECT_EQ(b.stride(), c.stride);
        // One block, planes back to back, every row on a 16-byte boundary.
        const int64_t planeBytes = int64_t(c.stride) * 3;
        EXPECT_EQ(b.green(), b.red() + planeBytes);
        EXPECT_EQ(b.blue(), b.green() + planeBytes);
        EXPECT_EQ(b.display(), b.blue() + planeBytes);
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.red() + b.offset(0, y)) % 16, 0u);
        // Fresh planes are all zero, padding included.
        for (int64_t i = 0; i < planeBytes * 4; ++i)
            ASSERT_EQ(b.red()[i], 0) << i;
    }
}

TEST(JProxyBitmap, EmptySizesHoldNoPlanes) {
    const struct {
        int32_t w, h, width, height, stride;
    } cases[] = {
        {0, 5, 0, 5, 0}, {7, 0, 7, 0, 16}, {0, 0, 0, 0, 0}, {-4, 3, 0, 3, 0}, {3, -9, 3, 0, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        JProxyBitmap b;
        b.resize(4, 4);
        b.resize(c.w, c.h);
        EXPECT_EQ(b.width(), c.width);
        EXPECT_EQ(b.height(), c.height);
        EXPECT_EQ(b.stride(), c.stride);
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(b.display(), nullptr);
        // Whole-bitmap operations on no pixels do nothing and do not crash.
        b.setMode(JProxyBitmap::ModeLuma);
        b.clear();
        b.fillTestPattern();
        b.scroll(1, 1);
        b.updateDisplay(0, 10, 0, 10);
    }
    JProxyBitmap fresh;
    EXPECT_EQ(fresh.mode(), 0);
    EXPECT_TRUE(fresh.isNull());
}

TEST(JProxyBitmap, ResizeToTheSameSizeKeepsPlanesAndAnyResizeKeepsTheMode) {
    JProxyBitmap b;
    b.resize(20, 6);
    b.setMode(JProxyBitmap::ModeCb);
    fillMarkers(b);
    const uint8_t* red = b.red();
    b.resize(20, 6);
    EXPECT_EQ(b.red(), red);
    EXPECT_EQ(b.red()[b.offset(19, 5)], marker(0, 19, 5));
    b.resize(21, 6);
    EXPECT_EQ(b.mode(), JProxyBitmap::ModeCb);
    EXPECT_EQ(b.stride(), 32);
    // The display is not recomputed by a resize: the fresh plane stays 0 (mode
    // 6 of black would show 127).
    EXPECT_EQ(b.display()[b.offset(3, 3)], 0);
}

// Sizes whose four planes cannot be addressed must be refused before any
// arithmetic wraps: a wrapped size would allocate a small block and every
// later write would run past it.
TEST(JProxyBitmap, OversizeIsRefusedAndLeavesAnEmptyUsableBitmap) {
    const struct {
        int32_t w, h;
        const char* why;
    } cases[] = {
        {INT32_MAX, 1, "stride does not fit 32 bits"},
        {INT32_MAX - 15, INT32_MAX, "four planes need nearly 2^64 bytes"},
        {1 << 30, 1 << 30, "2^62 bytes: computable but never allocatable"},
        {1 << 26, 1 << 30, "2^58 bytes, and 32-bit products would wrap to 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        JProxyBitmap b;
        b.resize(5, 5);
        b.setMode(JProxyBitmap::ModeRed);
        EXPECT_THROW(b.resize(c.w, c.h), std::bad_alloc);
        EXPECT_EQ(b.width(), 0);
        EXPECT_EQ(b.height(), 0);
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(b.mode(), JProxyBitmap::ModeRed);
        b.resize(3, 2);
        b.fillTestPattern();
        EXPECT_EQ(b.display()[b.offset(2, 1)], 1);  // mode 1: R = y
    }
}

TEST(JProxyBitmap, PixelOffsetsAreSixtyFourBit) {
    JProxyBitmap b;
    b.resize(65536, 1);
    // A plane of 65536 x 65536 would put row 65535 past 2^32 bytes; the offset
    // arithmetic must not wrap even though no such bitmap is allocated here.
    EXPECT_EQ(b.stride(), 65536);
    EXPECT_EQ(b.offset(1, 65535), int64_t(65535) * 65536 + 1);
    EXPECT_EQ(b.offset(INT32_MAX, INT32_MAX), int64_t(INT32_MAX) * 65536 + INT32_MAX);
}

// ---------------------------------------------------------------------------
// Display modes

struct DisplayCase {
    int32_t mode;
    Rgb colour;
    uint8_t display;
    const char* why;
};

void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << "mode " << c.mode << ", (" << int(c.colour.r) << ", " << int(c.colour.g) << ", "
        << int(c.colour.b) << "): " << c.why;
}

class DisplayModes : public testing::TestWithParam<DisplayCase> {};

// A 37-pixel row has two 16-pixel steps and a tail, so the table runs through
// both parts of the four-wide loop and through the plain one.
TEST_P(DisplayModes, PixelGivesTheTabledValueOnBothPaths) {
    const DisplayCase& c = GetParam();
    for (bool simd : {false, true}) {
        SCOPED_TRACE(simd ? "four-wide" : "plain");
        JSimdScope scope(simd);
        JProxyBitmap b;
        b.resize(37, 2);
        fillAll(b, c.colour);
        std::fill(b.display(), b.display() + b.offset(0, 2), uint8_t(0xA5));
        b.setMode(c.mode);
        EXPECT_EQ(b.mode(), c.mode);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 37; ++x)
                ASSERT_EQ(b.display()[b.offset(x, y)], c.display) << x << "," << y;
    }
}

const DisplayCase kDisplayCases[] = {
    {1, {10, 200, 30}, 10, "R"},
    {2, {10, 200, 30}, 200, "G"},
    {3, {10, 200, 30}, 30, "B"},
    {4, {255, 255, 255}, 254, "white luma is 254: the weights add up to 255"},
    {4, {0, 0, 0}, 0, "black luma"},
    {4, {100, 50, 200}, (76 * 100 + 150 * 50 + 29 * 200) >> 8, "mixed luma"},
    {5, {90, 90, 90}, 127, "grey has no Cr"},
    {6, {90, 90, 90}, 127, "grey has no Cb"},
    {5, {255, 0, 0}, 254, "largest Cr"},
    {5, {0, 255, 255}, 0, "smallest Cr: -32385 >> 8 is -127"},
    {5, {0, 0, 1}, 126, "-20 >> 8 is -1: an arithmetic shift, not a division"},
    {6, {0, 0, 255}, 254, "largest Cb"},
    {6, {255, 255, 0}, 0, "smallest Cb"},
    {6, {1, 0, 0}, 126, "-43 >> 8 is -1"},
    {7, {10, 200, 30}, 190, "gap of R to the largest channel"},
    {8, {10, 200, 30}, 0, "G is the largest"},
    {9, {10, 200, 30}, 170, "gap of B"},
    {7, {77, 77, 77}, 0, "grey has no gap"},
    {8, {77, 77, 77}, 0, "grey has no gap"},
    {9, {77, 77, 77}, 0, "grey has no gap"},
    {10, {0, 0, 0}, 255, "black inverted"},
    {10, {3, 250, 9}, 5, "inverse of the largest channel"},
    {0, {10, 200, 30}, 0xA5, "mode 0 leaves the display alone"},
    {11, {10, 200, 30}, 0xA5, "unknown modes leave the display alone"},
    {-1, {10, 200, 30}, 0xA5, "unknown modes leave the display alone"},
};
INSTANTIATE_TEST_SUITE_P(Table, DisplayModes, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<DisplayCase>& i) {
                             const DisplayCase& c = i.param;
                             return "Mode" + numberName(c.mode) + "_R" + numberName(c.colour.r) +
                                    "_G" + numberName(c.colour.g) + "_B" + numberName(c.colour.b);
                         });

// Every mode over a bitmap that holds all 65536 (R, G) pairs with varied B:
// the plain and the four-wide path must give identical bytes (tolerance 0, the
// arithmetic is integer), equal to the floor-division statement of the modes,
// and an update of a sub-rectangle must leave the display outside it alone.
TEST(JProxyBitmap, PlainAndFourWideDisplayAgreeExactlyAndStayInTheirRectangle) {
    JProxyBitmap b;
    b.resize(256, 256);
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x)
            setPixel(b, x, y, {uint8_t(x), uint8_t(y), uint8_t(x * 7 + y * 13)});
    // An unaligned start and 239 columns: 14 steps of 16 and a tail of 15.
    const int32_t y0 = 3, y1 = 250, x0 = 2, x1 = 240;
    for (int32_t mode = 1; mode <= 10; ++mode) {
        SCOPED_TRACE(mode);
        std::vector<uint8_t> results[2];
        for (bool simd : {false, true}) {
            JSimdScope scope(simd);
            b.setMode(mode);
            std::fill(b.display(), b.display() + b.offset(0, 256), uint8_t(0x5A));
            b.updateDisplay(y0, y1, x0, x1);
            results[simd].assign(b.display(), b.display() + b.offset(0, 256));
        }
        EXPECT_EQ(results[0], results[1]);
        const std::vector<uint8_t>& d = results[0];
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x) {
                const bool inside = y >= y0 && y <= y1 && x >= x0 && x <= x1;
                const uint8_t want =
                    inside ? referenceDisplay(mode, x, y, uint8_t(x * 7 + y * 13)) : 0x5A;
                ASSERT_EQ(d[size_t(b.offset(x, y))], want) << x << "," << y;
            }
    }
}

TEST(JProxyBitmap, UpdateDisplayClipsToTheBitmap) {
    JProxyBitmap b;
    b.resize(5, 4);
    fillAll(b, {9, 8, 7});
    b.setMode(JProxyBitmap::ModeRed);
    std::fill(b.display(), b.display() + b.offset(0, 4), uint8_t(0));
    b.updateDisplay(-100, 100, INT32_MIN, INT32_MAX);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(b.display()[b.offset(x, y)], 9);
    // Reversed or outside spans change nothing.
    std::fill(b.display(), b.display() + b.offset(0, 4), uint8_t(0));
    b.updateDisplay(3, 1, 0, 4);
    b.updateDisplay(0, 3, 5, 9);
    b.updateDisplay(-5, -1, 0, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(b.display()[b.offset(x, y)], 0);
}

TEST(JProxyBitmap, ClearAndTestPatternRecomputeTheDisplay) {
    JProxyBitmap b;
    b.resize(300, 260);  // past 256 both ways, so the modulo shows
    fillMarkers(b);
    b.setMode(JProxyBitmap::ModeCr);
    b.clear();
    for (int32_t y = 0; y < 260; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const int64_t i = b.offset(x, y);
            ASSERT_EQ(b.red()[i] | b.green()[i] | b.blue()[i], 0);
            ASSERT_EQ(b.display()[i], 127);
        }
    b.setMode(JProxyBitmap::ModeBlue);
    b.fillTestPattern();
    for (int32_t y = 0; y < 260; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const int64_t i = b.offset(x, y);
            ASSERT_EQ(b.red()[i], y % 256);
            ASSERT_EQ(b.green()[i], x % 256);
            ASSERT_EQ(b.blue()[i], (x + y) % 256);
            ASSERT_EQ(b.display()[i], (x + y) % 256);
        }
}

// ---------------------------------------------------------------------------
// Scroll

struct ScrollCase {
    int32_t dx, dy;
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
    *os << "by " << c.dx << ", " << c.dy;
}

class Scroll : public testing::TestWithParam<ScrollCase> {};

// Every pixel whose source lies inside carries that source's bytes in all four
// planes; the uncovered strips are 0. A 21 x 9 bitmap has a padded stride, so
// a move that ran into the padding or mixed up rows would show.
TEST_P(Scroll, MovesAllFourPlanesAndZeroesTheUncoveredStrips) {
    const ScrollCase& c = GetParam();
    JProxyBitmap b;
    b.resize(21, 9);
    fillMarkers(b);
    b.scroll(c.dx, c.dy);
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 21; ++x) {
                const int64_t sx = int64_t(x) - c.dx, sy = int64_t(y) - c.dy;
                const bool inside = sx >= 0 && sx < 21 && sy >= 0 && sy < 9;
                const uint8_t want = inside ? marker(p, int32_t(sx), int32_t(sy)) : 0;
                ASSERT_EQ(planeOf(b, p)[b.offset(x, y)], want)
                    << "plane " << p << " at " << x << "," << y;
            }
}

INSTANTIATE_TEST_SUITE_P(Moves, Scroll,
                         testing::Values(ScrollCase{0, 0}, ScrollCase{0, 1}, ScrollCase{0, -1},
                                         ScrollCase{1, 0}, ScrollCase{-1, 0}, ScrollCase{3, -2},
                                         ScrollCase{-5, 4}, ScrollCase{7, 7}, ScrollCase{-20, -8},
                                         ScrollCase{21, 0}, ScrollCase{0, -9},
                                         ScrollCase{INT32_MIN, 0}, ScrollCase{INT32_MAX, INT32_MAX},
                                         ScrollCase{0, INT32_MIN}),
                         [](const testing::TestParamInfo<ScrollCase>& i) {
                             return "Dx" + numberName(i.param.dx) + "_Dy" + numberName(i.param.dy);
                         });

// ---------------------------------------------------------------------------
// Region copies

TEST(JProxyBitmap, CopyRegionUsesEachBitmapsOwnStrideAndClips) {
    JProxyBitmap source, dest;
    source.resize(40, 10);  // stride 48
    dest.resize(20, 12);    // stride 32
    fillMarkers(source);
    for (int32_t p = 0; p < 4; ++p)
        std::fill(planeOf(dest, p), planeOf(dest, p) + dest.offset(0, 12), uint8_t(0xEE));
    struct Case {
        JRect<int32_t> rect;
        JRect<int32_t> copied;  // the part inside both bitmaps
    };
    const Case cases[] = {
        {{2, 1, 9, 4}, {2, 1, 9, 4}},
        {{15, 8, 60, 30}, {15, 8, 20, 10}},  // beyond both: dest's width, source's height
        {{-3, -2, 1, 1}, {0, 0, 1, 1}},      // before both
        {{INT32_MIN, 5, INT32_MAX, 6}, {0, 5, 20, 6}},
        {{5, 5, 5, 9}, {0, 0, 0, 0}},  // empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right
                                        << "," << c.rect.bottom);
        for (int32_t p = 0; p < 4; ++p)
            std::fill(planeOf(dest, p), planeOf(dest, p) + dest.offset(0, 12), uint8_t(0xEE));
        dest.copyRect(source, c.rect);
        for (int32_t p = 0; p < 4; ++p)
            for (int32_t y = 0; y < 12; ++y)
                for (int32_t x = 0; x < 20; ++x) {
                    const uint8_t want = c.copied.contains(x, y) ? marker(p, x, y) : 0xEE;
                    ASSERT_EQ(planeOf(dest, p)[dest.offset(x, y)], want)
                        << "plane " << p << " at " << x << "," << y;
                }
    }
    // copyRegion takes inclusive rows and columns.
    dest.copyRegion(source, 9, 9, 19, 19);
    EXPECT_EQ(dest.display()[dest.offset(19, 9)], marker(3, 19, 9));
}

TEST(JProxyBitmap, CopyFromTakesSizeAndPixelsButKeepsTheMode) {
    JProxyBitmap source, dest;
    source.resize(33, 7);
    fillMarkers(source);
    source.setMode(0);
    dest.setMode(JProxyBitmap::ModeLuma);
    dest.copyFrom(source);
    EXPECT_EQ(dest.width(), 33);
    EXPECT_EQ(dest.height(), 7);
    EXPECT_EQ(dest.mode(), JProxyBitmap::ModeLuma);
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 33; ++x)
                ASSERT_EQ(planeOf(dest, p)[dest.offset(x, y)], marker(p, x, y));
    dest.copyFrom(dest);  // from itself: nothing changes
    EXPECT_EQ(dest.blue()[dest.offset(32, 6)], marker(2, 32, 6));
    JProxyBitmap empty;
    dest.copyFrom(empty);
    EXPECT_EQ(dest.width(), 0);
    EXPECT_TRUE(dest.isNull());
}

// ---------------------------------------------------------------------------
// Masked blend

namespace {
struct Ycc {
    float y, cr, cb;
};
Ycc yccOf(const JProxyBitmap& b, int32_t x, int32_t y) {
    JPixel16 p;
    p.r = uint16_t(b.red()[b.offset(x, y)] * 257);
    p.g = uint16_t(b.green()[b.offset(x, y)] * 257);
    p.b = uint16_t(b.blue()[b.offset(x, y)] * 257);
    Ycc c;
    pixelToYCrCb(p, c.y, c.cr, c.cb);
    return c;
}
}  // namespace

// A grey first image and a coloured second one, so that luminance and
// chrominance can be told apart in the result. The colours are chosen so that
// every mix stays inside the RGB cube (no clamping). The result's Y, Cr and Cb
// must match the weighted mix to within the 8-bit quantisation of the result
// (one step, 1/255, per channel).
TEST(JProxyBlend, MaskWeighsLuminanceByItsGreenAndChrominanceByItsRed) {
    const Rgb first = {200, 200, 200}, second = {120, 80, 60};
    const struct {
        uint8_t maskR, maskG;
        const char* why;
    } cases[] = {
        {0, 255, "luminance of the first, chrominance of the second"},
        {255, 0, "luminance of the second, chrominance of the first"},
        {255, 255, "all of the first"},
        {0, 0, "all of the second"},
        {128, 64, "partial weights"},
    };
    JProxyBitmap a, b, m, d;
    for (JProxyBitmap* x : {&a, &b, &m, &d})
        x->resize(6, 4);
    fillAll(a, first);
    fillAll(b, second);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fillAll(m, {c.maskR, c.maskG, 0});
        d.clear();
        blendProxiesByMask(a, b, m, d, JRect<int32_t>(0, 0, 6, 4));
        const Ycc ya = yccOf(a, 0, 0), yb = yccOf(b, 0, 0), yd = yccOf(d, 5, 3);
        const float lum = c.maskG / 255.0f, chr = c.maskR / 255.0f;
        const float tolerance = 1.5f / 255.0f;
        EXPECT_NEAR(yd.y, lum * ya.y + (1 - lum) * yb.y, tolerance);
        EXPECT_NEAR(yd.cr, chr * ya.cr + (1 - chr) * yb.cr, tolerance);
        EXPECT_NEAR(yd.cb, chr * ya.cb + (1 - chr) * yb.cb, tolerance);
    }
    // The whole weights give back the sources to within one 8-bit step.
    fillAll(m, {255, 255, 0});
    blendProxiesByMask(a, b, m, d, JRect<int32_t>(0, 0, 6, 4));
    EXPECT_NEAR(d.red()[d.offset(2, 2)], 200, 1);
    EXPECT_NEAR(d.blue()[d.offset(2, 2)], 200, 1);
    fillAll(m, {0, 0, 0});
    blendProxiesByMask(a, b, m, d, JRect<int32_t>(0, 0, 6, 4));
    EXPECT_NEAR(d.red()[d.offset(2, 2)], 120, 1);
    EXPECT_NEAR(d.green()[d.offset(2, 2)], 80, 1);
    EXPECT_NEAR(d.blue()[d.offset(2, 2)], 60, 1);
}

// Only the rectangle (clipped to all four bitmaps) is written, and dest's
// display follows its new colours there and nowhere else.
TEST(JProxyBlend, WritesOnlyTheClippedRectangleAndUpdatesItsDisplay) {
    JProxyBitmap a, b, m, d;
    a.resize(10, 8);
    b.resize(9, 8);  // the narrowest decides the clip
    m.resize(10, 7);
    d.resize(10, 8);
    fillAll(a, {250, 10, 10});
    fillAll(b, {10, 10, 250});
    fillAll(m, {255, 255, 0});
    fillMarkers(d);
    d.setMode(0);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 10; ++x)
            d.display()[d.offset(x, y)] = 0x33;
    d.setMode(JProxyBitmap::ModeRed);
    const JRect<int32_t> inside(4, 3, 9, 7);  // of the rectangle below, inside all four
    blendProxiesByMask(a, b, m, d, JRect<int32_t>(4, 3, 50, 50));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const int64_t i = d.offset(x, y);
            if (inside.contains(x, y)) {
                EXPECT_NEAR(d.red()[i], 250, 1) << x << "," << y;
                EXPECT_EQ(d.display()[i], d.red()[i]) << x << "," << y;
            } else {
                EXPECT_EQ(d.red()[i], marker(0, x, y)) << x << "," << y;
                EXPECT_EQ(d.display()[i], marker(0, x, y)) << x << "," << y;
            }
        }
    // Nothing at all for a rectangle outside, reversed or empty.
    fillMarkers(d);
    for (const JRect<int32_t>& r : {JRect<int32_t>(20, 0, 30, 5), JRect<int32_t>(5, 5, 2, 2),
                                    JRect<int32_t>(INT32_MIN, INT32_MIN, 0, 0)})
        blendProxiesByMask(a, b, m, d, r);
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 10; ++x)
                ASSERT_EQ(planeOf(d, p)[d.offset(x, y)], marker(p, x, y));
}

// Each pixel reads its three sources before it writes dest, so dest may be
// any one of them and the result is the same as into a bitmap of its own.
TEST(JProxyBlend, DestinationMayBeOneOfTheSources) {
    JProxyBitmap a, b, m, expected;
    for (JProxyBitmap* x : {&a, &b, &m, &expected})
        x->resize(23, 5);
    fillRandom(a, 1);
    fillRandom(b, 2);
    fillRandom(m, 3);
    const JRect<int32_t> r(1, 1, 22, 5);
    blendProxiesByMask(a, b, m, expected, r);
    for (int32_t which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        JProxyBitmap ca, cb, cm;
        ca.copyFrom(a);
        cb.copyFrom(b);
        cm.copyFrom(m);
        JProxyBitmap& dest = which == 0 ? ca : which == 1 ? cb : cm;
        blendProxiesByMask(ca, cb, cm, dest, r);
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const int64_t i = dest.offset(x, y);
                ASSERT_EQ(dest.red()[i], expected.red()[i]) << x << "," << y;
                ASSERT_EQ(dest.green()[i], expected.green()[i]) << x << "," << y;
                ASSERT_EQ(dest.blue()[i], expected.blue()[i]) << x << "," << y;
            }
    }
}

// ---------------------------------------------------------------------------
// Row adapter

TEST(JProxyBitmapAdapter, ReadsWidenBy257AndWritesKeepTheHighByte) {
    JProxyBitmap b;
    b.resize(19, 3);
    fillMarkers(b);
    JProxyBitmapAdapter adapter(b);
    EXPECT_EQ(adapter.width(), 19);
    EXPECT_EQ(adapter.height(), 3);
    EXPECT_EQ(adapter.firstColumn(), 0);
    EXPECT_EQ(adapter.lastColumn(), 18);

    setPixel(b, 4, 1, {200, 0, 255});
    std::vector<JPixel16> row(19);
    for (JPixel16& p : row)
        p.x = 1234;
    adapter.readRow(1, 0, 18, row.data());
    EXPECT_EQ(row[4], (JPixel16{51400, 0, 65535, 1234}));  // X as the caller had it
    EXPECT_EQ(row[7].g, marker(1, 7, 1) * 257);

    // Every channel whose high byte is 200 stores 200: no rounding.
    const struct {
        uint16_t channel;
        uint8_t stored;
    } writes[] = {{51400, 200}, {51200, 200}, {51455, 200}, {51199, 199}, {65535, 255}, {255, 0}};
    std::vector<JPixel16> out;
    for (const auto& w : writes)
        out.push_back({w.channel, w.channel, w.channel, 7});
    const uint8_t displayBefore = b.display()[b.offset(3, 2)];
    adapter.writeRow(2, 3, 3 + int32_t(out.size()) - 1, out.data());
    for (size_t i = 0; i < out.size(); ++i) {
        const int64_t at = b.offset(3 + int32_t(i), 2);
        EXPECT_EQ(b.red()[at], writes[i].stored) << writes[i].channel;
        EXPECT_EQ(b.green()[at], writes[i].stored);
        EXPECT_EQ(b.blue()[at], writes[i].stored);
    }
    EXPECT_EQ(b.display()[b.offset(3, 2)], displayBefore);  // display untouched
    EXPECT_EQ(b.red()[b.offset(2, 2)], marker(0, 2, 2));    // neighbours untouched
    EXPECT_EQ(b.red()[b.offset(9, 2)], marker(0, 9, 2));
}

TEST(JProxyBitmapAdapter, RefusesSpansOutsideTheBitmap) {
    JProxyBitmap b;
    b.resize(10, 4);
    fillMarkers(b);
    JProxyBitmapAdapter adapter(b);
    const struct {
        int32_t y, x0, x1;
    } spans[] = {{-1, 0, 9}, {4, 0, 9},         {0, -1, 3},        {0, 5, 10},
                 {0, 6, 5},  {INT32_MIN, 0, 0}, {0, 0, INT32_MAX}, {0, INT32_MIN, INT32_MAX}};
    std::vector<JPixel16> row(16);
    for (const auto& s : spans) {
        SCOPED_TRACE(testing::Message() << s.y << ": " << s.x0 << ".." << s.x1);
        EXPECT_THROW(adapter.readRow(s.y, s.x0, s.x1, row.data()), JEx);
        EXPECT_THROW(adapter.writeRow(s.y, s.x0, s.x1, row.data()), JEx);
    }
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(b.red()[b.offset(x, y)], marker(0, x, y));
    // A bitmap without pixels refuses every span.
    JProxyBitmap empty;
    JProxyBitmapAdapter none(empty);
    EXPECT_THROW(none.readRow(0, 0, 0, row.data()), JEx);
}

// ---------------------------------------------------------------------------
// Transfers with a filter mask

namespace {
// What a byte reads back as once stored in the mask.
uint8_t quantised(uint8_t b) {
    return JFilterMask::valueToByte(b >> 2);
}
uint8_t lumaByte(int32_t x, int32_t y) {
    return uint8_t(x * 9 + y * 31 + 4);
}
uint8_t chromaByte(int32_t x, int32_t y) {
    return uint8_t(255 - x * 5 - y * 17);
}
void paintMask(JFilterMask& mask) {
    for (int32_t y = 0; y < mask.rows(); ++y) {
        std::vector<uint8_t> l, c;
        for (int32_t x = 0; x < mask.width(); ++x) {
            l.push_back(lumaByte(x, y));
            c.push_back(chromaByte(x, y));
        }
        mask.writeRowBytes(y, 0, mask.width() - 1, l.data(), c.data());
    }
}
}  // namespace

struct TransferCase {
    JPoint offset;
    JRect<int32_t> rect;
    const char* why;
};

const TransferCase kTransferCases[] = {
    {{10, 5}, {2, 1, 25, 10}, "inside the mask"},
    {{-4, -3}, {0, 0, 30, 12}, "top-left part beside the mask"},
    {{35, 15}, {0, 0, 30, 12}, "bottom-right part beside the mask"},
    {{0, 0}, {-5, -5, 100, 100}, "rectangle beyond the proxy"},
    {{INT32_MAX, INT32_MIN}, {0, 0, 30, 12}, "offsets at the ends of the 32-bit range"},
    {{INT32_MIN, 0}, {3, 3, 9, 9}, "offset that would wrap below"},
};

void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << "offset (" << c.offset.x << ", " << c.offset.y << "), rect (" << c.rect.left << ", "
        << c.rect.top << ", " << c.rect.right << ", " << c.rect.bottom << "): " << c.why;
}

class MaskTransfer : public testing::TestWithParam<TransferCase> {};

// Proxy pixel (x, y) meets mask pixel (x + offset.x, y + offset.y). Mask pixels
// that do not exist read as 0; proxy pixels outside the rectangle, the B plane
// and the display stay as they were.
TEST_P(MaskTransfer, CopyToProxyPutsLuminanceInGreenAndChrominanceInRed) {
    const TransferCase& c = GetParam();
    JFilterMask mask;
    mask.init(50, 20);
    paintMask(mask);
    JProxyBitmap proxy;
    proxy.resize(30, 12);
    fillMarkers(proxy);
    mask.copyToProxy(c.offset, c.rect, proxy);
    JRect<int32_t> inside = c.rect;
    inside.intersect(JRect<int32_t>(0, 0, 30, 12));
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            const int64_t i = proxy.offset(x, y);
            const int64_t mx = int64_t(x) + c.offset.x, my = int64_t(y) + c.offset.y;
            const bool inMask = mx >= 0 && mx < 50 && my >= 0 && my < 20;
            uint8_t wantG = marker(1, x, y), wantR = marker(0, x, y);
            if (inside.contains(x, y)) {
                wantG = inMask ? quantised(lumaByte(int32_t(mx), int32_t(my))) : 0;
                wantR = inMask ? quantised(chromaByte(int32_t(mx), int32_t(my))) : 0;
            }
            ASSERT_EQ(proxy.green()[i], wantG) << x << "," << y;
            ASSERT_EQ(proxy.red()[i], wantR) << x << "," << y;
            ASSERT_EQ(proxy.blue()[i], marker(2, x, y));
            ASSERT_EQ(proxy.display()[i], marker(3, x, y));
        }
}

// The reverse: the rectangle's G and R bytes land in the mask's luminance and
// chrominance rows; mask pixels the rectangle does not reach keep their
// weights, and proxy pixels beside the mask are dropped.
TEST_P(MaskTransfer, CopyFromProxyPaintsGreenAsLuminanceAndRedAsChrominance) {
    const TransferCase& c = GetParam();
    JFilterMask mask;
    mask.init(50, 20);
    paintMask(mask);
    JProxyBitmap proxy;
    proxy.resize(30, 12);
    fillMarkers(proxy);
    mask.copyFromProxy(c.offset, c.rect, proxy);
    JRect<int32_t> inside = c.rect;
    inside.intersect(JRect<int32_t>(0, 0, 30, 12));
    for (int32_t my = 0; my < 20; ++my) {
        std::vector<uint8_t> l(50), ch(50);
        mask.readRowBytes(my, 0, 49, l.data(), ch.data());
        for (int32_t mx = 0; mx < 50; ++mx) {
            const int64_t x = int64_t(mx) - c.offset.x, y = int64_t(my) - c.offset.y;
            const bool fromProxy = x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN &&
                                   y <= INT32_MAX && inside.contains(int32_t(x), int32_t(y));
            const uint8_t wantL = fromProxy ? marker(1, int32_t(x), int32_t(y)) : lumaByte(mx, my);
            const uint8_t wantC =
                fromProxy ? marker(0, int32_t(x), int32_t(y)) : chromaByte(mx, my);
            ASSERT_EQ(l[size_t(mx)], quantised(wantL)) << mx << "," << my;
            ASSERT_EQ(ch[size_t(mx)], quantised(wantC)) << mx << "," << my;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MaskTransfer, testing::ValuesIn(kTransferCases),
                         [](const testing::TestParamInfo<TransferCase>& i) {
                             return "Offset" + numberName(i.param.offset.x) + "_" +
                                    numberName(i.param.offset.y);
                         });

// A weight painted through a proxy and read back through another one arrives
// as the mask stores it; an all-zero proxy empties the mask again.
TEST(MaskTransfer, RoundTripThroughTheMask) {
    JFilterMask mask;
    mask.init(40, 6);
    JProxyBitmap in, out;
    in.resize(40, 6);
    out.resize(40, 6);
    fillRandom(in, 9);
    const JRect<int32_t> all(0, 0, 40, 6);
    mask.copyFromProxy(JPoint(0, 0), all, in);
    mask.copyToProxy(JPoint(0, 0), all, out);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const int64_t i = in.offset(x, y);
            ASSERT_EQ(out.green()[i], quantised(in.green()[i]));
            ASSERT_EQ(out.red()[i], quantised(in.red()[i]));
        }
    JProxyBitmap zero;
    zero.resize(40, 6);
    mask.copyFromProxy(JPoint(0, 0), all, zero);
    EXPECT_TRUE(mask.isEmpty());
}
