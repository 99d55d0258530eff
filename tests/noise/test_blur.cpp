// Smoothing operators and the band decomposition. The four-wide directed blur,
// vertical Gaussian and unsharp mask use exact division and the plain loops'
// order of operations, so they give the same bits as the plain paths
// (tolerance 0). Bands plus residual rebuild the source to 1e-5.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterblur.h"
#include "support/funcraster.h"

namespace {
// Unsigned arithmetic wraps modulo 2^32, so negative coordinates are well defined too. The shift
// by 8 leaves 24 bits, which a float holds exactly, and dividing by 2^24 gives a value in [0, 1).
// It depends on the coordinates alone, so threads may call it in any order and a test can
// recompute a pixel it has already filtered.
float hashNoise(int32_t x, int32_t y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) >> 8) / 16777216.0f;
}
// Texture, smooth shading and a hard edge in one image.
float scene(int32_t x, int32_t y) {
    // The hash term adds up to 0.3, the sine swings by 0.2 either way and the edge adds 0.2, so
    // values stay between about 0.1 and 1. The sharpening bounds further down rely on sources
    // within 0 to 1.
    return 0.3f * hashNoise(x, y) + 0.4f * std::sin(0.05f * float(x * y) / 7.0f) * 0.5f + 0.3f +
           (x > 2 * y ? 0.2f : 0.0f);
}

// Taking a plain function pointer means that a lambda passed here must have no captures.
std::vector<float> blurOf(float (*f)(int32_t, int32_t), int32_t w, int32_t h, int32_t step,
                          JSimdWidth simd) {
    // The scope has to outlive both the construction of the blur and the reading of its rows, so
    // that the whole run uses the requested width.
    JSimdScope scope(simd);
    FuncRaster src(w, h, f);
    JIncrRaster_DirectedBlur blur(&src, step);
    return readAll(&blur);
}
}  // namespace

// ---- band decomposition ----------------------------------------------------------

class Decomposition : public testing::TestWithParam<std::tuple<int32_t, bool, JSimdWidth>> {};

TEST_P(Decomposition, BandsPlusResidualRebuildTheSource) {
    const auto [levels, turbo, simd] = GetParam();
    JSimdScope scope(simd);
    const int32_t w = 97, h = 61;
    FuncRaster src(w, h, scene);
    // Five slots cover the larger of the two level counts tested. The test deletes what the
    // builder puts here.
    JIncrRaster* bands[5] = {};
    JIncrRaster* blurs[5] = {};
    buildBandDecomposition(&src, levels, bands, blurs);
    for (int32_t i = 0; i < levels; ++i) {
        EXPECT_EQ(static_cast<JIncrRaster_DirectedBlur*>(blurs[i])->step(), 1 << i);
        // The mode is set before the first row is read, so no row is computed under the other
        // rule.
        blurs[i]->setSkipOddRows(turbo);
    }
    std::vector<JIncrRaster*> parts(bands, bands + levels);
    // With each band being its input minus its blur, the sum telescopes: (s - b0) + (b0 - b1) +
    // ... + b(last) = s. The last blur is the residual that closes it. This holds with turbo as
    // well, because whatever a blur yields is subtracted once and added once, which leaves only
    // rounding.
    parts.push_back(blurs[levels - 1]);
    JIncrRaster_Sum sum{std::span<JIncrRaster* const>(parts)};
    const std::vector<float> out = readAll(&sum);
    float worst = 0.0f;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            worst = std::max(worst, std::fabs(out[size_t(y * w + x)] - scene(x, y)));
    EXPECT_LT(worst, 1e-5f);
    // This must come before the extra read of band 0 below, which asks the source for rows again.
    // A band and its blur share the same source rows, and the count shows that sharing them did
    // not compute any twice.
    EXPECT_EQ(src.counter().rowsNotOnce(), 0);
    // The decomposition is not trivial: the finest band carries detail.
    bands[0]->acquireRow(10);
    // Two neighbouring pixels are added up so that one of them happening to lie near zero does not
    // fail the check.
    EXPECT_GT(std::fabs(bands[0]->getRow(10)[20]) + std::fabs(bands[0]->getRow(10)[21]), 1e-4f);
    bands[0]->releaseRow(10);
    for (int32_t i = 0; i < levels; ++i) {
        EXPECT_EQ(bands[i]->rowsHeld(), 0);
        EXPECT_EQ(blurs[i]->rowsHeld(), 0);
        delete bands[i];
        delete blurs[i];
    }
    EXPECT_EQ(src.rowsHeld(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Decomposition,
    testing::Combine(testing::Values(4, 5), testing::Bool(),
                     testing::ValuesIn(JCpuInfo::availableWidths())),
    [](const testing::TestParamInfo<std::tuple<int32_t, bool, JSimdWidth>>& i) {
        // Yields names such as L4_Turbo_ or L5_Full_ followed by the width's name, so each
        // combination can be selected by itself.
        return "L" + std::to_string(std::get<0>(i.param)) +
               (std::get<1>(i.param) ? "_Turbo" : "_Full") + "_" +
               simdWidthName(std::get<2>(i.param));
    });

TEST(Decomposition, RejectsALevelCountOutOfRange) {
    FuncRaster src(8, 8, scene);
    // One slot is enough, since a count of 0 has to be refused before anything is stored; the null
    // check below confirms that.
    JIncrRaster* bands[1] = {};
    JIncrRaster* blurs[1] = {};
    EXPECT_THROW(buildBandDecomposition(&src, 0, bands, blurs), JEx);
    EXPECT_EQ(bands[0], nullptr);
}

// ---- directed blur ------------------------------------------------------------------

// Every SIMD width the processor has; the eight-wide path leaves each row's
// last columns (fewer than eight) to the four-wide loop.
TEST(DirectedBlur, WidePathsGiveThePlainBits) {
    struct Case {
        int32_t w, h, step;
    };
    // The widths leave different remainders after blocks of eight: 67 leaves 3, 66 leaves 2, 65
    // leaves 1, 70 leaves 6 and 61 leaves 5. The last two rasters are narrower than one block, and
    // 5x3 at step 16 has a step larger than the image, so its taps depend on reflection.
    const Case cases[] = {{67, 40, 1}, {67, 40, 2},  {66, 40, 3}, {65, 40, 4},
                          {70, 33, 8}, {61, 20, 16}, {5, 3, 16},  {1, 1, 2}};
    for (const Case& c : cases) {
        const std::vector<float> plain = blurOf(scene, c.w, c.h, c.step, JSimdWidth::Plain);
        for (JSimdWidth width : JCpuInfo::availableWidths()) {
            const std::vector<float> wide = blurOf(scene, c.w, c.h, c.step, width);
            ASSERT_EQ(plain.size(), wide.size());
            // Differences are counted so that a broken path gives one message per case instead of
            // one per pixel.
            int32_t differing = 0;
            for (size_t i = 0; i < plain.size(); ++i)
                differing += plain[i] != wide[i];
            EXPECT_EQ(differing, 0)
                << c.w << "x" << c.h << " step " << c.step << " " << simdWidthName(width);
        }
    }
}

// Odd rows filled as the mean of their neighbours (turbo) have the plain
// loop's bits on every path, for rows whose width leaves remainders for the
// narrower loops.
TEST(DirectedBlur, TurboOddRowsGiveThePlainBitsOnEveryPath) {
    // Nine rows make the last row, 8, an even one, so each odd row here has a real neighbour on
    // both sides. The reflected case is covered by SkippedOddRowsAverageTheirNeighbours.
    auto turboBlur = [](int32_t w, JSimdWidth simd) {
        JSimdScope scope(simd);
        FuncRaster src(w, 9, scene);
        JIncrRaster_DirectedBlur blur(&src, 2);
        blur.setSkipOddRows(true);
        return readAll(&blur);
    };
    // In blocks of eight, then four, then single columns, 13 is 8 + 4 + 1, 29 is 3 * 8 + 4 + 1,
    // and 2065 is 258 * 8 + 1. Widths 1 and 7 never fill a block of eight.
    for (int32_t w : {1, 7, 13, 29, 97, 2065}) {
        const std::vector<float> plain = turboBlur(w, JSimdWidth::Plain);
        for (JSimdWidth simd : JCpuInfo::availableWidths()) {
            const std::vector<float> wide = turboBlur(w, simd);
            ASSERT_EQ(wide.size(), plain.size());
            // Comparing bytes is stricter than comparing floats: it also tells 0 from -0.
            EXPECT_EQ(std::memcmp(wide.data(), plain.data(), plain.size() * sizeof(float)), 0)
                << "width " << w << " " << simdWidthName(simd);
        }
    }
}

TEST(DirectedBlur, ConstantSourceStaysConstantAtEveryStep) {
    for (JSimdWidth simd : JCpuInfo::availableWidths())
        for (int32_t step : {1, 2, 4, 8, 16}) {
            // A weighted mean of equal samples is that sample whatever the weights or the
            // direction, so a deviation means that the weights and their normalisation disagree.
            // The tolerance allows for rounding in the sum and the division. Step 16 exceeds the 9
            // rows, which brings in reflected rows as well.
            const std::vector<float> out =
                blurOf([](int32_t, int32_t) { return 0.375f; }, 23, 9, step, simd);
            for (float v : out)
                ASSERT_NEAR(v, 0.375f, 1e-6f) << "step " << step;
        }
}

// A lone bright pixel is replaced by the mean of its ring, and gives its
// neighbours almost nothing: its weight is no larger than that of their flat taps.
TEST(DirectedBlur, LoneBrightPixelAndStepEdge) {
    for (JSimdWidth simd : JCpuInfo::availableWidths()) {
        const std::vector<float> dot = blurOf(
            [](int32_t x, int32_t y) { return x == 10 && y == 10 ? 1.0f : 0.0f; }, 21, 21, 1, simd);
        // Exactly zero, not merely small: the ring is all zeros, so any share of the pixel's own
        // value in its result would show.
        EXPECT_EQ(dot[10 * 21 + 10], 0.0f);
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (dx || dy) {
                    EXPECT_LT(dot[size_t((10 + dy) * 21 + 10 + dx)], 1e-6f);
                }

        // Columns 9 and 10 lie on either side of the step. A blur that averaged across it would
        // pull both towards 0.5, while one that follows the edge leaves 0.2 and 0.8 in place.
        const std::vector<float> edge =
            blurOf([](int32_t x, int32_t) { return x < 10 ? 0.2f : 0.8f; }, 21, 7, 2, simd);
        for (int32_t y = 0; y < 7; ++y) {
            EXPECT_NEAR(edge[size_t(y * 21 + 9)], 0.2f, 1e-6f);
            EXPECT_NEAR(edge[size_t(y * 21 + 10)], 0.8f, 1e-6f);
        }
    }
}

// With odd rows skipped, an odd row is the mean of its even neighbours over the
// whole row with its margins, and reads no source rows of its own.
TEST(DirectedBlur, SkippedOddRowsAverageTheirNeighbours) {
    // An even height makes the last row, 7, an odd one, which has no row below it and exercises
    // the reflection.
    FuncRaster src(19, 8, scene);
    JIncrRaster_DirectedBlur blur(&src, 2);
    blur.setSkipOddRows(true);
    JIncrRaster_Scale reader(&blur, 1.0f);
    reader.requestMargin(0);
    blur.requestMargin(3);
    // All rows are acquired before the first is read and released only after the comparisons, so
    // the three row pointers used together below stay valid.
    for (int32_t y = 0; y < 8; ++y)
        blur.acquireRow(y);
    for (int32_t y : {1, 3, 5, 7}) {
        const float* odd = blur.getRow(y);
        const float* above = blur.getRow(y - 1);
        const float* below = blur.getRow(y == 7 ? 6 : y + 1);  // row 8 reflects to 6
        // The range runs from -3 to 21 to include the margin of three requested above. Equality is
        // exact, so the mean must be formed as a sum and then halved.
        for (int32_t x = -3; x < 19 + 3; ++x)
            EXPECT_EQ(odd[x], (below[x] + above[x]) * 0.5f);
    }
    for (int32_t y = 0; y < 8; ++y)
        blur.releaseRow(y);
    EXPECT_EQ(blur.rowsHeld() + src.rowsHeld(), 0);
}

TEST(DirectedBlur, RequestsItsMarginAndRejectsAStepBelowOne) {
    FuncRaster src(8, 8, scene);
    JIncrRaster_DirectedBlur blur(&src, 4);
    // Construction alone makes the request, before any row is read: three times the step, here 3 *
    // 4 = 12.
    EXPECT_EQ(src.margin(), 12);
    EXPECT_THROW(JIncrRaster_DirectedBlur(&src, 0), JEx);
}

// ---- box, vertical Gaussian, Sobel ------------------------------------------------------

TEST(BoxBlur, ClampsItsRadiusAndMatchesABruteForceMean) {
    struct Case {
        int32_t asked, used;
    };
    // The radius is held within 1 to 4, so 0 becomes 1 and 7 becomes 4. The margin follows the
    // radius in use, not the one asked for: asking for 7 requests 4 + 4 = 8 columns.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{7, 4}}) {
        FuncRaster src(29, 12, scene);
        JIncrRaster_BoxBlur box(&src, c.asked);
        EXPECT_EQ(box.radius(), c.used);
        EXPECT_EQ(src.margin(), c.used + 4);
        const std::vector<float> out = readAll(&box);
        const int32_t r = c.used;
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 29; ++x) {
                // Summing in double keeps the reference's own rounding far below the tolerance.
                // Coordinates are mirrored instead of skipped, so border pixels also average (2r +
                // 1)² samples, 81 at radius 4.
                double sum = 0.0;
                for (int32_t j = -r; j <= r; ++j)
                    for (int32_t i = -r; i <= r; ++i)
                        sum += scene(JIncrRaster::mirrorIndex(x + i, 29), src.mirrorRow(y + j));
                EXPECT_NEAR(out[size_t(y * 29 + x)], sum / ((2 * r + 1) * (2 * r + 1)), 1e-5)
                    << "radius " << r << " at " << x << "," << y;
            }
    }
}

TEST(VBlur, KernelHasSixNPlusOneNormalisedTaps) {
    struct Case {
        float sigma;
        int32_t n;
    };
    // The kernel reaches 3n taps to each side. Sigma 1.2 gives n = 2, hence 13 taps from -6 to 6,
    // and n stays at 3 for sigma 5, hence 19 taps.
    for (const Case c :
         {Case{0.4f, 1}, Case{1.0f, 1}, Case{1.2f, 2}, Case{3.0f, 3}, Case{5.0f, 3}}) {
        const JGaussKernel k(c.sigma);
        EXPECT_EQ(k.n, c.n) << c.sigma;
        double sum = 0.0;
        // The loop spans the widest kernel for each sigma, so a short kernel is also asked for
        // offsets beyond its reach, where it must answer 0 and not read past its taps.
        for (int32_t j = -9; j <= 9; ++j) {
            if (std::abs(j) > 3 * c.n)
                EXPECT_EQ(k.at(j), 0.0f);
            else
                EXPECT_GT(k.at(j), 0.0f);
            sum += k.at(j);
            EXPECT_EQ(k.at(j), k.at(-j));
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    // NaN fails every ordered comparison, so a check written as sigma <= 0 would let it through.
    for (float bad : {0.0f, -1.0f, std::nanf("")})
        EXPECT_THROW(JGaussKernel{bad}, JEx);
}

TEST(VBlur, BothPathsMatchTheKernelSumColumnByColumn) {
    const int32_t w = 37, h = 15;  // two blocks of 16 and a tail of five
    // This raster only supplies mirrorRow for the reference sum; each path below filters a raster
    // of its own.
    FuncRaster src(w, h, scene);
    const std::vector<JSimdWidth> widths = JCpuInfo::availableWidths();
    std::vector<std::vector<float>> out(widths.size());
    for (size_t path = 0; path < widths.size(); ++path) {
        JSimdScope scope(widths[path]);
        FuncRaster s(w, h, scene);
        JIncrRaster_VBlur blur(&s, 1.2f);
        out[path] = readAll(&blur);
    }
    const JGaussKernel k(1.2f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The sum is kept in float and taken from the lowest offset to the highest because the
            // comparison is exact: another order or a wider type could change the last bit. The
            // limit of 6 is 3n for sigma 1.2.
            float sum = 0.0f;
            for (int32_t j = -6; j <= 6; ++j)
                sum = sum + k.at(j) * scene(x, src.mirrorRow(y + j));
            for (size_t path = 0; path < widths.size(); ++path)
                EXPECT_EQ(out[path][size_t(y * w + x)], sum)
                    << x << "," << y << " " << simdWidthName(widths[path]);
        }
}

TEST(Sobel, FlatIsZeroSteepSaturatesRadiusIsClamped) {
    struct Case {
        int32_t asked, margin;
    };
    // The margin is the radius in use plus one, so these values show the radius being held within
    // 1 to 2.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 3}, Case{5, 3}}) {
        FuncRaster flat(12, 6, [](int32_t, int32_t) { return 0.6f; });
        JIncrRaster_Sobel s1(&flat, c.asked, 40.0f);
        EXPECT_EQ(flat.margin(), c.margin);
        for (float v : readAll(&s1))
            EXPECT_EQ(v, 0.0f);
        // By the formula given below, a slope of 0.5 at radius 1 has gx = 4 * 0.5 * 2 = 4 and m =
        // 16 / 16 = 1. Columns 3 to 8 keep clear of the sides, where reflected columns cancel the
        // gradient.
        FuncRaster steep(12, 6, [](int32_t x, int32_t) { return float(x) * 0.5f; });
        JIncrRaster_Sobel s2(&steep, c.asked, 40.0f);
        const std::vector<float> out = readAll(&s2);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 3; x < 9; ++x)
                EXPECT_EQ(out[size_t(y * 12 + x)], 1.0f);
    }
    // A gentle horizontal gradient at radius 1: gx = 4 * 0.01 * 2, m = gx² / 16.
    FuncRaster gentle(12, 6, [](int32_t x, int32_t) { return float(x) * 0.01f; });
    JIncrRaster_Sobel s(&gentle, 1, 1.0f);
    const std::vector<float> out = readAll(&s);
    // Row 2, column 5 is an interior pixel; the expected value is 0.0064 / 16 = 0.0004.
    EXPECT_NEAR(out[2 * 12 + 5], 0.08f * 0.08f / 16.0f, 1e-8f);
}

// ---- unsharp mask --------------------------------------------------------------------------

TEST(Sharpen, AmountOneReproducesTheSourceOnBothPaths) {
    for (JSimdWidth simd : JCpuInfo::availableWidths()) {
        JSimdScope scope(simd);
        FuncRaster src(41, 17, scene);
        // The neutral amount is 1, not 0.
        JIncrRaster_Sharpen sharpen(&src, 1.2f, 1.0f);
        const std::vector<float> out = readAll(&sharpen);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 41; ++x)
                EXPECT_NEAR(out[size_t(y * 41 + x)], scene(x, y), 1e-6f);
        EXPECT_EQ(src.rowsHeld(), 0);
    }
}

// With suppress halos an output stays within half the distance of its source
// value to 0 or 1: 0.9 within [0.85, 0.95], and 0 and 1 unchanged.
TEST(Sharpen, HaloClampBoundsTheResultAndBothPathsAgree) {
    // Each value fills two columns and the sequence shifts by one step per row, so extremes meet
    // mid-tones both across and down. At (5, 3), for example, the index is (2 + 3) % 7 = 5, which
    // gives 0.9.
    auto pattern = [](int32_t x, int32_t y) {
        const float values[] = {0.0f, 1.0f, 0.9f, 0.1f, 0.5f, 0.9f, 0.0f};
        return values[size_t((x / 2 + y) % 7)];
    };
    const std::vector<JSimdWidth> widths = JCpuInfo::availableWidths();
    std::vector<std::vector<float>> out(widths.size());
    for (size_t path = 0; path < widths.size(); ++path) {
        JSimdScope scope(widths[path]);
        FuncRaster src(33, 11, pattern);
        JIncrRaster_Sharpen sharpen(&src, 2.0f, 6.0f);
        sharpen.setSuppressHalos(true);
        out[path] = readAll(&sharpen);
    }
    for (size_t path = 1; path < widths.size(); ++path)
        EXPECT_EQ(out[0], out[path]) << simdWidthName(widths[path]);
    // An operator that returned its source unchanged would satisfy the bounds below; this count
    // shows that sharpening did push pixels against them.
    int32_t clamped = 0;
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 33; ++x) {
            const float o = pattern(x, y), v = out[0][size_t(y * 33 + x)];
            // g is the distance to the nearer end of the range. For 0.5 it is 0.5, which allows
            // 0.25 to 0.75; for 0 and 1 it is 0, which leaves no room to move.
            const float g = std::min(o, 1.0f - o);
            EXPECT_GE(v, o - 0.5f * g) << x << "," << y;
            EXPECT_LE(v, o + 0.5f * g) << x << "," << y;
            if (o == 0.9f) {
                EXPECT_TRUE(v >= 0.85f - 1e-6f && v <= 0.95f + 1e-6f);
                clamped += std::fabs(v - 0.95f) < 1e-6f || std::fabs(v - 0.85f) < 1e-6f;
            }
            if (o == 0.0f || o == 1.0f) {
                EXPECT_EQ(v, o);
            }
        }
    EXPECT_GT(clamped, 0);  // the pattern does reach the bounds
}

TEST(Sharpen, EdgeWeightedRuleRunsAndReleasesWhatItAcquires) {
    FuncRaster src(25, 9, scene);
    JIncrRaster_Sharpen sharpen(&src, 1.0f, 2.0f);
    sharpen.setEdgeWeighted(true);
    sharpen.setSuppressHalos(true);
    const std::vector<float> out = readAll(&sharpen);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 25; ++x) {
            // The bounds are not symmetric: a pixel may fall by half of its value but rise by only
            // a twentieth of its distance to 1. A source of 0.6 may end anywhere from 0.3 to 0.62.
            const float o = scene(x, y), v = out[size_t(y * 25 + x)];
            EXPECT_GE(v, 0.5f * o - 1e-6f);
            EXPECT_LE(v, o + 0.05f * (1.0f - o) + 1e-6f);
        }
    EXPECT_EQ(src.rowsHeld(), 0);
    // Beyond the buffers counted above, this looks at each row's references, so an acquire without
    // its matching release shows up with the row it belongs to.
    for (int32_t y = 0; y < 9; ++y)
        EXPECT_EQ(src.references(y), 0);
}

// ---- rasters of one row ---------------------------------------------------------------------

TEST(Blurs, OneRowRasterReflectsEveryRowOffsetToRowZero) {
    auto flat = [](int32_t, int32_t) { return 0.25f; };
    FuncRaster src(9, 1, flat);
    std::vector<std::unique_ptr<JIncrRaster>> ops;
    ops.push_back(std::make_unique<JIncrRaster_DirectedBlur>(&src, 4));
    ops.push_back(std::make_unique<JIncrRaster_BoxBlur>(&src, 3));
    ops.push_back(std::make_unique<JIncrRaster_VBlur>(&src, 2.5f));
    ops.push_back(std::make_unique<JIncrRaster_Sharpen>(&src, 2.5f, 3.0f));
    for (auto& op : ops)
        for (float v : readAll(op.get()))
            EXPECT_NEAR(v, 0.25f, 1e-6f);
    // Built after the others have read rows, but its margin of 3 is below the 12 that the directed
    // blur at step 4 has already requested.
    JIncrRaster_Sobel sobel(&src, 2, 40.0f);
    for (float v : readAll(&sobel))
        EXPECT_EQ(v, 0.0f);
    // The total equals the count of row 0, so no reflected offset was ever computed as a row of
    // its own. Row 0 itself may be computed several times, as the operators are read one after
    // another.
    EXPECT_EQ(src.counter().total(), src.counter().count(0));
}

// ---- many threads over vertical kernels ----------------------------------------------------

namespace {
struct ThreadedResult {
    std::vector<float> values;
    int32_t rowsNotOnce = 0;  // over the source and every blur and band
    int32_t rowsLeft = 0;     // buffers still held afterwards
};

// Four levels of bands built by hand from counting operators, summed again, and
// pulled by `threads` threads that take interleaved ranges of four rows, so
// that neighbouring rows, which share source rows through the blurs' vertical
// taps, are computed on different threads at the same time.
ThreadedResult pullDecomposition(int32_t threads, bool turbo) {
    const int32_t w = 150, h = 160, levels = 4;
    // Declaration order matters here: locals are destroyed in reverse, so the sum goes first, then
    // the bands, then the blurs and the source last, and operators go before the inputs they point
    // to.
    FuncRaster src(w, h, scene);
    std::vector<std::unique_ptr<Counted<JIncrRaster_DirectedBlur>>> blurs;
    std::vector<std::unique_ptr<Counted<JIncrRaster_Subtract>>> bands;
    std::vector<JIncrRaster*> parts;
    JIncrRaster* previous = &src;
    for (int32_t i = 0; i < levels; ++i) {
        blurs.push_back(std::make_unique<Counted<JIncrRaster_DirectedBlur>>(previous, 1 << i));
        blurs.back()->setSkipOddRows(turbo);
        // The band takes the same input as the blur just made, so `previous` may move on to that
        // blur only after the band is built.
        bands.push_back(
            std::make_unique<Counted<JIncrRaster_Subtract>>(previous, blurs.back().get()));
        parts.push_back(bands.back().get());
        previous = blurs.back().get();
    }
    parts.push_back(previous);
    JIncrRaster_Sum sum{std::span<JIncrRaster* const>(parts)};
    // Every row is acquired before any thread starts. The references then keep a shared source row
    // alive until its last reader is done, whichever thread finishes first, which is what lets
    // each row be computed just once.
    for (int32_t y = 0; y < h; ++y)
        sum.acquireRow(y);
    ThreadedResult result;
    // Sized before the threads start, so that each can write its own rows without a lock and
    // without the storage moving.
    result.values.resize(size_t(w) * h);
    std::vector<std::thread> workers;
    // Thread t takes four rows from 4t and then skips those of the others: of eight threads,
    // thread 3 takes rows 12 to 15, 44 to 47 and so on. The index is captured by value because the
    // loop changes it while threads are already running.
    for (int32_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int32_t start = 4 * t; start < h; start += 4 * threads)
                for (int32_t y = start; y < std::min(h, start + 4); ++y) {
                    const float* row = sum.getRow(y);
                    std::copy(row, row + w, result.values.begin() + ptrdiff_t(y) * w);
                    // Released only after the copy, since the row's buffer may be reused once its
                    // last reference is gone.
                    sum.releaseRow(y);
                }
        });
    // The counters and values are read only after every join, which makes the workers' writes
    // visible to this thread.
    for (std::thread& t : workers)
        t.join();
    result.rowsNotOnce = src.counter().rowsNotOnce();
    result.rowsLeft = src.rowsHeld() + sum.rowsHeld();
    for (int32_t i = 0; i < levels; ++i) {
        result.rowsNotOnce +=
            blurs[size_t(i)]->counter().rowsNotOnce() + bands[size_t(i)]->counter().rowsNotOnce();
        result.rowsLeft += blurs[size_t(i)]->rowsHeld() + bands[size_t(i)]->rowsHeld();
    }
    return result;
}
}  // namespace

class ThreadedDecomposition : public testing::TestWithParam<bool> {};

TEST_P(ThreadedDecomposition, EightThreadsGiveTheOneThreadResultComputingEachRowOnce) {
    const ThreadedResult one = pullDecomposition(1, GetParam());
    const ThreadedResult eight = pullDecomposition(8, GetParam());
    EXPECT_EQ(one.rowsNotOnce, 0);
    EXPECT_EQ(eight.rowsNotOnce, 0);
    EXPECT_EQ(eight.rowsLeft, 0);
    // Exact equality over 150 * 160 values: the order in which threads reach the rows must not
    // affect a single result.
    EXPECT_TRUE(one.values == eight.values);
}

INSTANTIATE_TEST_SUITE_P(Turbo, ThreadedDecomposition, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "Turbo" : "Full";
                         });
