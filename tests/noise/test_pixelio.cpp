// Moving pixels into and out of an operator graph: the adapter source, the
// YCrCb and mask extractors and the sink, alone and as a graph pulled by many
// threads. The four-wide source, extractor and mask paths give the same bits as
// the plain ones; the sink's four-wide path rounds where the plain one
// truncates, so the two differ by at most one code.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterio.h"
#include "support/funcraster.h"
#include "support/memimage.h"

namespace {
// The expected values multiply by this rounded constant instead of dividing by 65535, because the
// two can differ in the last bit and the tests below compare floats exactly.
constexpr float kToUnit = float(1.0 / 65535.0);

// Deterministic pixels covering the whole 16-bit range.
void fillNoise(MemImage& image, uint32_t seed) {
    // The generator relies on unsigned 32-bit wraparound. It hands out the upper 16 bits because
    // the low bits of such a sequence repeat after short periods.
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return uint16_t(s >> 16);
    };
    for (JPixel16& p : image.pixels())
        p = JPixel16{next(), next(), next(), next()};
}

// Keep the order of the terms: float addition is not associative, and the extractor test compares
// this sum with exact equality.
float lumaOf(float r, float g, float b) {
    return 0.5866f * g + 0.2989f * r + 0.1145f * b;
}
float crOf(float r, float g, float b) {
    return 0.5f * r - 0.4183f * g - 0.0817f * b + 0.5f;
}
// Here the weights leave 0.0001 over, so white gives about 0.5001 and not exactly 0.5.
float cbOf(float r, float g, float b) {
    return -0.1687f * r - 0.3312f * g + 0.5f * b + 0.5f;
}

uint16_t codePlain(float v) {
    // The negated comparison is also true for not-a-number, which therefore becomes 1 and then
    // 65535; a plain v > 1.0f would let it through to the integer conversion.
    if (!(v <= 1.0f))
        v = 1.0f;
    if (v < 0.0f)
        v = 0.0f;
    return uint16_t(v * 65535.0f);
}
uint16_t codeRounded(float v) {
    v = v * 65535.0f;
    if (!(v <= 65535.0f))
        v = 65535.0f;
    if (v < 0.0f)
        v = 0.0f;
    // In the default rounding mode a tie goes to the even code: 0.5 scales to 32767.5 and gives
    // 32768 here, where codePlain cuts it to 32767.
    return uint16_t(std::nearbyint(v));
}

// With cr and cb at 0.5 both differences are zero and r, g and b all equal y, which the sink test
// uses to predict its pixels from luma alone.
JPixel16 fromYCrCb(float y, float cr, float cb, bool simd) {
    const float dr = cr - 0.5f, db = cb - 0.5f;
    const float r = y + 1.4022f * dr;
    const float g = y - 0.7145f * dr - 0.3456f * db;
    const float b = y + 1.771f * db;
    auto code = simd ? codeRounded : codePlain;
    return JPixel16{code(r), code(g), code(b), 65535};
}

// The whole path for one pixel, by the formulas, one pixel at a time.
JPixel16 reference(const JPixel16& p, bool simd) {
    const float r = float(p.r) * kToUnit, g = float(p.g) * kToUnit, b = float(p.b) * kToUnit;
    return fromYCrCb(lumaOf(r, g, b), crOf(r, g, b), cbOf(r, g, b), simd);
}

std::string pathName(const testing::TestParamInfo<JSimdWidth>& info) {
    return simdWidthName(info.param);
}

// Every path the machine has: plain, four-wide, eight-wide.
const auto kPaths = testing::ValuesIn(JCpuInfo::availableWidths());

// Four-wide and eight-wide share one expectation, the rounded codes; only the plain path
// truncates.
bool wide(JSimdWidth width) {
    return width != JSimdWidth::Plain;
}
}  // namespace

class PixelGraph : public testing::TestWithParam<JSimdWidth> {};

// Eight threads pull interleaved row ranges of a source, extract, sink graph:
// every pixel matches the formulas, every operator row is computed exactly
// once, and no row buffer is left afterwards.
TEST_P(PixelGraph, EightThreadsMatchTheFormulasAndComputeEachRowOnce) {
    // The expected codes depend on this width while the rows are computed on worker threads, so
    // the choice has to hold there too.
    JSimdScope simd(GetParam());
    const int32_t w = 2500, h = 1200;
    MemImage source(w, h);
    fillNoise(source, 7);
    MemImage dest(w, h);
    // The fill has alpha 4 while the reference has 65535, so a pixel the sink skips counts as a
    // mismatch whatever its colour.
    for (JPixel16& p : dest.pixels())
        p = JPixel16{1, 2, 3, 4};

    // Spans include both ends, hence w - 1. All three extractors pull from this one source, so a
    // row computed separately for each of them would show in its row counter.
    Counted<JIncrRaster_AdapterToRGBX> rgbx(&source, 0, w - 1);
    Counted<JIncrRaster_RGBXToYCrCb> y(&rgbx, 0);
    Counted<JIncrRaster_RGBXToYCrCb> cr(&rgbx, 1);
    Counted<JIncrRaster_RGBXToYCrCb> cb(&rgbx, 2);
    Counted<JIncrRaster_ToRGB> sink(&y, &cr, &cb, &dest, 0, w - 1, 0);
    // Every sink row is acquired before a worker starts; each is later released once, by the
    // thread that pulled it.
    for (int32_t row = 0; row < h; ++row)
        sink.acquireRow(row);

    const int32_t threads = 8, chunk = 16;
    std::vector<std::thread> workers;
    // t is captured by value because the loop changes it while earlier workers are still running.
    for (int32_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Thread 1, for example, takes rows 16 to 31, then 144 to 159. The 1200 rows make 75
            // chunks, so threads 0 to 2 get ten and the others nine.
            for (int32_t start = t * chunk; start < h; start += threads * chunk)
                for (int32_t row = start; row < std::min(h, start + chunk); ++row) {
                    sink.getRow(row);
                    sink.releaseRow(row);
                }
        });
    // The joins must come before the checks, which read the pixels and row counters without any
    // lock.
    for (std::thread& t : workers)
        t.join();

    // Every wrong pixel is counted, but only the first four are reported one by one.
    int64_t mismatches = 0;
    for (int32_t row = 0; row < h; ++row)
        for (int32_t x = 0; x < w; ++x)
            if (!(dest.at(x, row) == reference(source.at(x, row), wide(GetParam()))) &&
                ++mismatches < 5)
                ADD_FAILURE() << "pixel " << x << "," << row;
    EXPECT_EQ(mismatches, 0);

    for (const RowCounter* c :
         {&rgbx.counter(), &y.counter(), &cr.counter(), &cb.counter(), &sink.counter()})
        EXPECT_EQ(c->rowsNotOnce(), 0);
    // The list type is spelled out because the pointers have different operator types, from which
    // a bare braced list could not deduce one.
    for (const JIncrRaster* op :
         std::initializer_list<const JIncrRaster*>{&rgbx, &y, &cr, &cb, &sink})
        EXPECT_EQ(op->rowsHeld(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, PixelGraph, kPaths, pathName);

class PixelOps : public testing::TestWithParam<JSimdWidth> {};

TEST_P(PixelOps, AdapterSourceScalesTheColumnsOfItsSpan) {
    JSimdScope simd(GetParam());
    MemImage image(13, 3);
    fillNoise(image, 3);
    // Column 4 lies in all three spans, at index 4, 0 and 1, so each of them meets both extreme
    // codes and 32768, the first with its top bit set.
    image.at(4, 1) = JPixel16{0, 65535, 1, 32768};
    for (auto [x0, x1] : {std::pair{0, 12}, std::pair{4, 4}, std::pair{3, 9}}) {
        JIncrRaster_AdapterToRGBX op(&image, x0, x1);
        EXPECT_EQ(op.layout(), JIncrRaster::RGBX);
        // This must stop the test on failure, since the loop below indexes the row by the
        // operator's width.
        ASSERT_EQ(op.width(), x1 - x0 + 1);
        op.acquireRow(1);
        const float* row = op.getRow(1);
        for (int32_t i = 0; i < op.width(); ++i) {
            const JPixel16& p = image.at(x0 + i, 1);
            EXPECT_EQ(row[4 * i + 0], float(p.r) * kToUnit);
            EXPECT_EQ(row[4 * i + 1], float(p.g) * kToUnit);
            EXPECT_EQ(row[4 * i + 2], float(p.b) * kToUnit);
            EXPECT_EQ(row[4 * i + 3], float(p.x) * kToUnit);
        }
        op.releaseRow(1);
    }
}

TEST_P(PixelOps, ExtractorsMatchTheFormulasAndCopyTheMaskBits) {
    JSimdScope simd(GetParam());
    // Eleven columns are two groups of four and three left over, so the wide paths have a
    // remainder to handle.
    MemImage image(11, 2);
    fillNoise(image, 5);
    JIncrRaster_AdapterToRGBX rgbx(&image, 0, 10);
    JIncrRaster_RGBXToYCrCb y(&rgbx, 0), cr(&rgbx, 1), cb(&rgbx, 2);
    JIncrRaster_RGBXToMask mask(&rgbx);
    const std::vector<float> ys = readAll(&y), crs = readAll(&cr), cbs = readAll(&cb),
                             masks = readAll(&mask);
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t x = 0; x < 11; ++x) {
            const JPixel16& p = image.at(x, row);
            const float r = float(p.r) * kToUnit, g = float(p.g) * kToUnit,
                        b = float(p.b) * kToUnit;
            const size_t i = size_t(row * 11 + x);
            EXPECT_EQ(ys[i], lumaOf(r, g, b));
            EXPECT_EQ(crs[i], crOf(r, g, b));
            EXPECT_EQ(cbs[i], cbOf(r, g, b));
            const float alpha = float(p.x) * kToUnit;
            // Comparing bytes is stricter than float equality, which would accept -0.0 for 0.0.
            EXPECT_EQ(std::memcmp(&masks[i], &alpha, 4), 0);
        }
    EXPECT_EQ(rgbx.rowsHeld(), 0);
}

TEST_P(PixelOps, SinkWritesOnlyItsSpanFromTheOffsetWithOpaqueAlpha) {
    JSimdScope simd(GetParam());
    const int32_t w = 10;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Luma by column, including values outside [0, 1] and not-a-number.
    const float luma[w] = {0.1f, 0.2f, -0.5f, 1.7f, nan, 0.25f, 0.999f, 0.0f, 1.0f, 0.6f};
    FuncRaster fy(w, 2, [&](int32_t x, int32_t) { return luma[x]; });
    FuncRaster fc(w, 2, [](int32_t, int32_t) { return 0.5f; });
    JIncrRaster_Constant half(0.5f, w, 2);
    MemImage dest(20, 2);
    const JPixel16 sentinel{7, 7, 7, 7};
    for (JPixel16& p : dest.pixels())
        p = sentinel;
    // Six columns are written, 11 to 16, from luma[2] to luma[7]: a group of four and two more.
    // Column 14, for example, takes luma[5], 0.25.
    const int32_t x0 = 11, x1 = 16, offset = 2;
    JIncrRaster_ToRGB sink(&fy, &fc, &half, &dest, x0, x1, offset);
    // Only row 1 is pulled, so row 0 must keep the sentinel.
    sink.acquireRow(1);
    sink.getRow(1);
    sink.releaseRow(1);
    for (int32_t x = 0; x < 20; ++x) {
        if (x < x0 || x > x1) {
            EXPECT_EQ(dest.at(x, 1), sentinel) << x;
            continue;
        }
        const float v = luma[offset + x - x0];
        EXPECT_EQ(dest.at(x, 1), fromYCrCb(v, 0.5f, 0.5f, wide(GetParam()))) << x;
        EXPECT_EQ(dest.at(x, 1).x, 65535);
    }
    for (int32_t x = 0; x < 20; ++x)
        EXPECT_EQ(dest.at(x, 0), sentinel);
    EXPECT_EQ(dest.at(x0, 1).r, 0);          // -0.5 clamps to 0
    EXPECT_EQ(dest.at(x0 + 1, 1).r, 65535);  // 1.7 clamps to 65535
    EXPECT_EQ(dest.at(x0 + 2, 1).r, 65535);  // not-a-number gives 65535
}

INSTANTIATE_TEST_SUITE_P(Paths, PixelOps, kPaths, pathName);

// This case takes no width parameter and runs once, since it compares two paths with each other.
TEST(PixelOps, PlainAndFourWideSinkDifferByAtMostOneCode) {
    MemImage source(257, 4);
    fillNoise(source, 11);
    MemImage out[2] = {MemImage(257, 4), MemImage(257, 4)};
    for (int32_t path = 0; path < 2; ++path) {
        JSimdScope simd(path == 1);
        JIncrRaster_AdapterToRGBX rgbx(&source, 0, 256);
        JIncrRaster_RGBXToYCrCb y(&rgbx, 0), cr(&rgbx, 1), cb(&rgbx, 2);
        JIncrRaster_ToRGB sink(&y, &cr, &cb, &out[path], 0, 256, 0);
        readAll(&sink);
    }
    int32_t worst = 0;
    for (size_t i = 0; i < out[0].pixels().size(); ++i) {
        const JPixel16 &a = out[0].pixels()[i], &b = out[1].pixels()[i];
        // Alpha is left out. A scaled value of 100.7 becomes 100 when truncated and 101 when
        // rounded, the largest gap allowed.
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
    EXPECT_LE(worst, 1);
}

TEST(PixelOps, RejectsMisfitArguments) {
    MemImage image(8, 2);
    JIncrRaster_AdapterToRGBX rgbx(&image, 0, 7);
    FuncRaster plain(8, 2, [](int32_t, int32_t) { return 0.0f; });
    FuncRaster narrow(7, 2, [](int32_t, int32_t) { return 0.0f; });
    EXPECT_THROW(JIncrRaster_RGBXToYCrCb(&plain, 0), JEx);  // not R G B X
    EXPECT_THROW(JIncrRaster_RGBXToYCrCb(&rgbx, 3), JEx);
    // Braces are needed here: with parentheses the statement would parse as the declaration of a
    // reference named plain.
    EXPECT_THROW(JIncrRaster_RGBXToMask{&plain}, JEx);
    // The span 0 to 6 fits even the narrow input, which leaves the unequal widths as the only
    // fault.
    EXPECT_THROW(JIncrRaster_ToRGB(&plain, &narrow, &plain, &image, 0, 6, 0), JEx);
    EXPECT_THROW(JIncrRaster_ToRGB(&plain, &plain, &plain, &image, 0, 7, 1), JEx);  // past the row
    EXPECT_THROW(JIncrRaster_ToRGB(&plain, &plain, &plain, &image, 0, 3, -1), JEx);
    // The outer parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_THROW((JIncrRaster_AdapterToRGBX{&image, 5, 4}), JEx);
}

// An adapter that refuses a span fails the row, and the failure reaches the
// thread that asked for the sink's row, two operators further down.
TEST(PixelOps, AdapterFailureReachesTheCaller) {
    MemImage image(8, 3);
    MemImage dest(8, 3);
    JIncrRaster_AdapterToRGBX rgbx(&image, 0, 8);  // one column past the image
    JIncrRaster_RGBXToYCrCb y(&rgbx, 0);
    // The constant takes its size from y, so the sink's inputs agree and construction succeeds;
    // the error then appears only in getRow.
    JIncrRaster_Constant half(0.5f, y.width(), y.height());
    JIncrRaster_ToRGB sink(&y, &half, &half, &dest, 0, 7, 0);
    sink.acquireRow(0);
    EXPECT_THROW(sink.getRow(0), JEx);
    // The failed getRow does not give back the reference from acquireRow, so the caller still
    // releases it; only then can the counts below be zero.
    sink.releaseRow(0);
    EXPECT_EQ(rgbx.references(0) + y.references(0), 0);
}
