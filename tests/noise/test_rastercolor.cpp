// The operators between a graph and the image store: the raster source
// against the single-pixel conversions, and the pyramid sink driven from
// several threads in any order, whose coarser levels must come out rebuilt.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/tiles/jrasterpyramid.h"
#include "noise/jincrrastercolor.h"
#include "support/funcraster.h"
#include "support/rasterref.h"
#include "support/testtilecache.h"

using rasterref::Image;

struct ChannelCase {
    const char* name;
    int32_t channel;
    // The reference for this channel: it converts one pixel, and the operator must reproduce its
    // result bit for bit.
    float (*single)(const JPixel16&);
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class RasterToYCrCb : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(RasterToYCrCb, EqualsTheSinglePixelConversion) {
    const ChannelCase& k = GetParam();
    TestTileCache cache(8);
    JRaster r(300, 100, cache.get());
    Image ref(300, 100);
    rasterref::fill(ref, 1);
    // Puts the largest code of every component at the first column of the first span, so the top
    // of the range is compared whatever the fill produced.
    ref.at(10, 0) = JPixel16{65535, 65535, 65535, 65535};
    rasterref::writeAll(r, ref);

    // Columns 10 .. 19 of a raster 100 pixels high; then a span across tiles.
    for (const auto& [x0, x1] : {std::pair{10, 19}, std::pair{100, 290}}) {
        // Both ends of the span are inclusive: 10 to 19 gives a width of 10.
        JIncrRaster_RGBToYCrCb op(&r, k.channel, x0, x1);
        EXPECT_EQ(op.width(), x1 - x0 + 1);
        EXPECT_EQ(op.height(), 100);
        // Row-major with the span's width as stride, not the raster's: for the span 10 to 19,
        // pixel (12, 3) is at 3 * 10 + 2 = 32.
        const std::vector<float> all = readAll(&op);
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                ASSERT_EQ(all[size_t(y) * size_t(x1 - x0 + 1) + size_t(x - x0)],
                          k.single(ref.at(x, y)))
                    << x << "," << y;
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Channels, RasterToYCrCb,
                         ::testing::ValuesIn(std::vector<ChannelCase>{
                             {"Y", 0, pixelLuma},
                             {"Cr", 1, pixelCr},
                             {"Cb", 2, pixelCb},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RasterToYCrCbEdges, WhiteAndRefusals) {
    TestTileCache cache(8);
    JRaster r(20, 5, cache.get());
    const std::vector<JPixel16> white(20, JPixel16{65535, 65535, 65535, 65535});
    for (int32_t y = 0; y < 5; ++y)
        r.writeRow(y, white.data());
    // White's Cb is 0.5001, not 0.5; the 1e-6 tolerance is tight enough to tell them apart.
    const float expected[3] = {1.0f, 0.5f, 0.5001f};
    for (int32_t c = 0; c < 3; ++c) {
        JIncrRaster_RGBToYCrCb op(&r, c, 0, 19);
        EXPECT_NEAR(readAll(&op)[0], expected[c], 1e-6f) << c;
    }
    EXPECT_THROW(JIncrRaster_RGBToYCrCb(&r, 3, 0, 19), JEx);
    // The last column is inclusive, so 20 is already one past the end of a raster 20 wide.
    EXPECT_THROW(JIncrRaster_RGBToYCrCb(&r, 0, 0, 20), JEx);
    EXPECT_THROW(JIncrRaster_RGBToYCrCb(&r, 0, -1, 5), JEx);
    // First column after the last: the width would come out as 0.
    EXPECT_THROW(JIncrRaster_RGBToYCrCb(&r, 0, 6, 5), JEx);
}

namespace {

// Y, Cr and Cb of row y, column i, of a smooth colour field with a margin.
float component(int32_t c, int32_t i, int32_t y) {
    // Depends on its arguments alone, so worker threads and the expected image get identical
    // values for the same column and row.
    switch (c) {
        case 0:
            return 0.2f + 0.6f * float((i * 7 + y * 3) % 997) / 997.0f;
        case 1:
            return 0.45f + 0.1f * std::sin(float(i) * 0.01f + float(y) * 0.02f);
        default:
            return 0.5f + 0.08f * std::cos(float(i) * 0.015f - float(y) * 0.01f);
    }
}

// The simd flag selects the conversion path and also the tolerance the result is compared with.
struct SinkCase {
    const char* name;
    bool simd;
    int32_t threads;
};

void PrintTo(const SinkCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class PyramidSink : public ::testing::TestWithParam<SinkCase> {};

// A strip of a 1000 x 700 image, its rows computed by several threads in
// shuffled jobs; level 0 must hold the converted pixels and every coarser
// level its halving.
TEST_P(PyramidSink, WritesLevelZeroAndRebuildsTheLevels) {
    const SinkCase& k = GetParam();
    JSimdScope simd(k.simd);
    TestTileCache cache(24);
    // The strip is 800 columns and the sources 810, five spare on each side. Image column x reads
    // source column x - 100 + 5, so 100 maps to 5 and 899 to 804.
    const int32_t w = 1000, h = 700, x0 = 100, x1 = 899, offset = 5;
    JRasterPyramid p(w, h, cache.get());
    ASSERT_EQ(p.levelCount(), 3);
    FuncRaster y(x1 - x0 + 1 + 2 * offset, h,
                 [](int32_t i, int32_t r) { return component(0, i, r); });
    FuncRaster cr(y.width(), h, [](int32_t i, int32_t r) { return component(1, i, r); });
    FuncRaster cb(y.width(), h, [](int32_t i, int32_t r) { return component(2, i, r); });
    JIncrRaster_YCrCbToRGB sink(&y, &cr, &cb, &p, x0, x1, offset);
    // Every row is acquired before a worker starts; each is then fetched and released exactly
    // once, by whichever thread draws its job.
    for (int32_t r = 0; r < h; ++r)
        sink.acquireRow(r);

    std::vector<int32_t> jobs;
    // Jobs start every 16 rows, giving 44; the last starts at 688 and is cut to 12 rows by the
    // std::min in the worker.
    for (int32_t r = 0; r < h; r += 16)
        jobs.push_back(r);
    std::shuffle(jobs.begin(), jobs.end(), std::mt19937(9));
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // The atomic increment hands each job index to one thread only; a thread stops at its
        // first index past the end.
        for (size_t j; (j = next.fetch_add(1)) < jobs.size();)
            for (int32_t r = jobs[j]; r < std::min(h, jobs[j] + 16); ++r) {
                // The returned row is ignored, because the result is checked in the pyramid.
                sink.getRow(r);
                sink.releaseRow(r);
            }
    };
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < k.threads; ++i)
        threads.emplace_back(worker);
    // The workers use the sink, the job list and the counter by reference, and the pyramid is read
    // below, so all must finish first.
    for (auto& t : threads)
        t.join();

    Image expected(w, h);  // columns outside the strip stay never written
    for (int32_t r = 0; r < h; ++r)
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t i = x - x0 + offset;
            yCrCbToPixel(expected.at(x, r), component(0, i, r), component(1, i, r),
                         component(2, i, r));
        }
    const Image got = rasterref::readAll(*p.level(0));
    // The plain path truncates like yCrCbToPixel; the four-wide path rounds,
    // so it may be one code above.
    const int32_t tolerance = k.simd ? 1 : 0;
    // Runs over the full image width, so a write outside columns 100 to 899 also fails.
    for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x) {
            const JPixel16 a = got.at(x, r), e = expected.at(x, r);
            ASSERT_LE(std::abs(int32_t(a.r) - int32_t(e.r)), tolerance) << x << "," << r;
            ASSERT_LE(std::abs(int32_t(a.g) - int32_t(e.g)), tolerance) << x << "," << r;
            ASSERT_LE(std::abs(int32_t(a.b) - int32_t(e.b)), tolerance) << x << "," << r;
            ASSERT_EQ(a.x, e.x) << x << "," << r;
        }
    // Nothing in this test asks for a rebuild, so driving the sink's rows must have brought every
    // band up to date.
    for (int32_t b = 0; b < p.level(0)->tileRows(); ++b)
        EXPECT_EQ(p.bandState(b), JRasterPyramid::kBandUpdated) << b;
    // Halving starts from the pixels read back, not the expected ones, so the four-wide path's
    // rounding cannot disturb the exact comparison of coarser levels.
    Image half = got;
    for (int32_t i = 1; i < p.levelCount(); ++i) {
        half = rasterref::halve(half);
        EXPECT_TRUE(rasterref::same(half, *p.level(i))) << "level " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PyramidSink,
                         ::testing::ValuesIn(std::vector<SinkCase>{
                             {"PlainOneThread", false, 1},
                             {"PlainThreeThreads", false, 3},
                             {"SimdThreeThreads", true, 3},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PyramidSinkEdges, RefusesMismatchedSources) {
    TestTileCache cache(8);
    JRasterPyramid p(300, 200, cache.get());
    auto f = [](int32_t, int32_t) { return 0.5f; };
    FuncRaster y(300, 200, f), cr(300, 200, f), shortCb(300, 199, f), narrow(299, 200, f);
    FuncRaster tallY(300, 201, f), tallCr(300, 201, f), tallCb(300, 201, f);
    EXPECT_THROW(JIncrRaster_YCrCbToRGB(&y, &cr, &shortCb, &p, 0, 299, 0), JEx);
    EXPECT_THROW(JIncrRaster_YCrCbToRGB(&y, &narrow, &cr, &p, 0, 299, 0), JEx);
    // The three sources agree with each other here; only the pyramid's height of 200 differs from
    // their 201.
    EXPECT_THROW(JIncrRaster_YCrCbToRGB(&tallY, &tallCr, &tallCb, &p, 0, 299, 0), JEx);
    EXPECT_THROW(JIncrRaster_YCrCbToRGB(&y, &cr, &cr, &p, 0, 299, 1), JEx);  // past Y's width
    EXPECT_THROW(JIncrRaster_YCrCbToRGB(&y, &cr, &cr, &p, 1, 300, 0), JEx);  // past the image
    // Still 300 columns, which the sources can supply, so the negative start is the only thing
    // wrong.
    EXPECT_THROW(JIncrRaster_YCrCbToRGB(&y, &cr, &cr, &p, -1, 298, 0), JEx);
}
