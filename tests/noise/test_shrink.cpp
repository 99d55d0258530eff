// Variance, shrinkage and mask-blend operators, alone and wired into a whole
// per-channel filter over a noisy synthetic image.
//
// Tolerance between the plain and the four-wide paths: 0 for every operator.
// The four-wide variance paths form the same column sums in the same order and
// feed the same running sums; the four-wide shrink divides exactly and takes
// the same NaN branches as the plain rule; the mask blend does the same
// operations in the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/colour/jbinnedtable.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/tiles/jfiltermask.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterblur.h"
#include "noise/jincrrasterio.h"
#include "noise/jincrrastershrink.h"
#include "support/funcraster.h"
#include "support/memimage.h"

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float hashUnit(int32_t x, int32_t y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) >> 8) / 16777216.0f;
}
// A band-like source: values in [-0.5, 0.5], no structure.
float bandLike(int32_t x, int32_t y) {
    return hashUnit(x, y) - 0.5f;
}

// Value of f at (x, y) after the row and column reflection of the row cache.
double mirrored(float (*f)(int32_t, int32_t), int64_t x, int64_t y, int32_t w, int32_t h) {
    return f(JIncrRaster::mirrorIndex(x, w), JIncrRaster::mirrorIndex(y, h));
}

double varianceReference(float (*f)(int32_t, int32_t), int32_t x, int32_t y, int32_t w, int32_t h,
                         int32_t r) {
    double sum = 0.0;
    for (int32_t i = -r; i <= r; ++i)
        for (int32_t j = -r; j <= r; ++j) {
            const double v = mirrored(f, x + j, y + i, w, h);
            sum += v * v;
        }
    return sum / double((2 * r + 1) * (2 * r + 1));
}

double stepAbsReference(float (*f)(int32_t, int32_t), int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t r, int32_t s) {
    double sum = 0.0;
    for (int32_t i = -r; i <= r; ++i)
        for (int32_t j = -r; j <= r; ++j)
            sum += std::fabs(
                mirrored(f, int64_t(x) + int64_t(j) * s, int64_t(y) + int64_t(i) * s, w, h));
    const double mean = sum / double((2 * r + 1) * (2 * r + 1));
    return mean * mean;
}

template <class Op, class... Args>
std::vector<float> runOn(float (*f)(int32_t, int32_t), int32_t w, int32_t h, JSimdWidth simd,
                         Args... args) {
    JSimdScope scope(simd);
    FuncRaster src(w, h, f);
    Op op(&src, args...);
    std::vector<float> out = readAll(&op);
    EXPECT_EQ(src.rowsHeld(), 0);
    EXPECT_EQ(op.rowsHeld(), 0);
    return out;
}

float maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    float worst = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}
}  // namespace

// ---- local mean of squares -------------------------------------------------------

// Window sizes from the clamped radius; widths that are not multiples of four
// and rows narrower than the window (margins reflected more than once).
TEST(Variance, MatchesTheWindowMeanOfSquaresOnBothPaths) {
    struct Case {
        int32_t w, h, asked, radius;
    };
    const Case cases[] = {{37, 13, 0, 1}, {37, 13, 1, 1}, {38, 13, 2, 2}, {39, 13, 3, 3},
                          {41, 12, 4, 4}, {53, 14, 5, 5}, {53, 14, 9, 5}, {3, 2, 5, 5},
                          {1, 1, 4, 4},   {6, 20, 4, 4}};
    for (const Case& c : cases)
        for (JSimdWidth simd : JCpuInfo::availableWidths()) {
            const std::vector<float> out =
                runOn<JIncrRaster_Variance>(bandLike, c.w, c.h, simd, c.asked);
            double worst = 0.0;
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x)
                    worst = std::max(
                        worst, std::fabs(out[size_t(y * c.w + x)] -
                                         varianceReference(bandLike, x, y, c.w, c.h, c.radius)));
            EXPECT_LT(worst, 1e-6)
                << c.w << "x" << c.h << " radius " << c.asked << " " << simdWidthName(simd);
        }
}

TEST(Variance, WidePathsGiveThePlainBits) {
    for (int32_t r : {3, 4, 5})
        for (int32_t w : {1, 7, 8, 9, 15, 16, 17, 64, 301})
            for (JSimdWidth width : JCpuInfo::availableWidths()) {
                const auto plain =
                    runOn<JIncrRaster_Variance>(bandLike, w, 12, JSimdWidth::Plain, r);
                const auto wide = runOn<JIncrRaster_Variance>(bandLike, w, 12, width, r);
                EXPECT_EQ(maxAbsDiff(plain, wide), 0.0f)
                    << "radius " << r << " width " << w << " " << simdWidthName(width);
            }
}

TEST(Variance, ClampsTheRadiusAndRequestsItsMargin) {
    for (auto [asked, radius] : {std::pair{-3, 1}, {0, 1}, {3, 3}, {9, 5}}) {
        FuncRaster src(20, 20, bandLike);
        JIncrRaster_Variance op(&src, asked);
        EXPECT_EQ(op.radius(), radius);
        EXPECT_EQ(src.margin(), radius + 1);
    }
}

// A band of zeros gives zeros, a constant band c gives c^2 (within rounding of
// the running sum).
TEST(Variance, ZeroAndConstantBands) {
    for (JSimdWidth simd : JCpuInfo::availableWidths())
        for (int32_t r : {1, 3, 5}) {
            const auto zeros =
                runOn<JIncrRaster_Variance>([](int32_t, int32_t) { return 0.0f; }, 29, 9, simd, r);
            for (float v : zeros)
                ASSERT_EQ(v, 0.0f);
            const auto constant =
                runOn<JIncrRaster_Variance>([](int32_t, int32_t) { return -0.3f; }, 29, 9, simd, r);
            for (float v : constant)
                ASSERT_NEAR(v, 0.09f, 1e-6f) << "radius " << r;
        }
}

TEST(Variance, SkippedOddRowsCopyTheRowAbove) {
    for (JSimdWidth simd : JCpuInfo::availableWidths()) {
        JSimdScope scope(simd);
        FuncRaster src(23, 11, bandLike);
        JIncrRaster_Variance op(&src, 4);
        op.setSkipOddRows(true);
        const std::vector<float> out = readAll(&op);
        for (int32_t y = 1; y < 11; y += 2)
            for (int32_t x = 0; x < 23; ++x)
                ASSERT_EQ(out[size_t(y * 23 + x)], out[size_t((y - 1) * 23 + x)]);
        // Even rows are still the real window means.
        EXPECT_NEAR(out[size_t(4 * 23 + 7)], varianceReference(bandLike, 7, 4, 23, 11, 4), 1e-6);
        EXPECT_EQ(src.rowsHeld() + op.rowsHeld(), 0);
    }
}

// ---- stepped mean absolute value ------------------------------------------------------

TEST(VarianceStepAbs, MatchesTheSquaredMeanAbsoluteValueOnBothPaths) {
    struct Case {
        int32_t w, h, radius, step;
    };
    const Case cases[] = {{37, 13, 1, 1}, {37, 13, 1, 3}, {37, 30, 3, 1}, {37, 30, 3, 2},
                          {45, 20, 2, 1}, {45, 20, 2, 2}, {46, 20, 2, 3}, {47, 20, 2, 4},
                          {61, 30, 2, 5}, {70, 40, 2, 8}, {9, 9, 2, 8},   {6, 5, 2, 3},
                          {1, 1, 2, 2},   {21, 17, 2, 17}};
    for (const Case& c : cases)
        for (JSimdWidth simd : JCpuInfo::availableWidths()) {
            const std::vector<float> out =
                runOn<JIncrRaster_VarianceStepAbs>(bandLike, c.w, c.h, simd, c.radius, c.step);
            double worst = 0.0;
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x)
                    worst = std::max(worst, std::fabs(out[size_t(y * c.w + x)] -
                                                      stepAbsReference(bandLike, x, y, c.w, c.h,
                                                                       c.radius, c.step)));
            EXPECT_LT(worst, 1e-6) << c.w << "x" << c.h << " radius " << c.radius << " step "
                                   << c.step << " " << simdWidthName(simd);
        }
}

// Radii outside 1..3 would leave rows uncomputed; steps below 1 have no window.
TEST(VarianceStepAbs, RefusesRadiiAndStepsWithoutAWindow) {
    FuncRaster src(20, 20, bandLike);
    for (auto [radius, step] : {std::pair{0, 1}, {4, 1}, {-1, 2}, {2, 0}, {2, -3}, {2, 1 << 30}})
        EXPECT_THROW(JIncrRaster_VarianceStepAbs(&src, radius, step), JEx) << radius << " " << step;
    EXPECT_EQ(src.margin(), 0);
    JIncrRaster_VarianceStepAbs op(&src, 2, 3);
    EXPECT_EQ(src.margin(), 3 + 2 * 3 + 4);
}

TEST(VarianceStepAbs, ConstantBandGivesItsSquareAtEveryStep) {
    for (JSimdWidth simd : JCpuInfo::availableWidths())
        for (int32_t radius : {1, 2, 3})
            for (int32_t step : {1, 2, 3, 5, 16}) {
                const auto out = runOn<JIncrRaster_VarianceStepAbs>(
                    [](int32_t, int32_t) { return -0.25f; }, 50, 7, simd, radius, step);
                for (float v : out)
                    ASSERT_NEAR(v, 0.0625f, 1e-6f) << radius << " " << step;
            }
}

// The four-wide path keeps one running sum per residue; a sum that strayed
// into another residue's column would show on a source whose columns differ
// by residue. Widths around multiples of four and of the step.
TEST(VarianceStepAbs, WidePathsGiveThePlainBits) {
    auto striped = [](int32_t x, int32_t y) { return float(x % 7) * 0.07f - 0.2f * float(y % 3); };
    for (int32_t step = 1; step <= 9; ++step)
        for (int32_t w : {2, 4 * step - 1, 4 * step, 4 * step + 7, 4 * step + 8, 83, 2001})
            for (JSimdWidth width : JCpuInfo::availableWidths()) {
                const auto plain =
                    runOn<JIncrRaster_VarianceStepAbs>(+striped, w, 12, JSimdWidth::Plain, 2, step);
                const auto wide =
                    runOn<JIncrRaster_VarianceStepAbs>(+striped, w, 12, width, 2, step);
                EXPECT_EQ(maxAbsDiff(plain, wide), 0.0f)
                    << "step " << step << " width " << w << " " << simdWidthName(width);
            }
}

TEST(VarianceStepAbs, SkippedOddRowsCopyTheRowAbove) {
    for (JSimdWidth simd : JCpuInfo::availableWidths()) {
        JSimdScope scope(simd);
        FuncRaster src(31, 10, bandLike);
        JIncrRaster_VarianceStepAbs op(&src, 2, 3);
        op.setSkipOddRows(true);
        const std::vector<float> out = readAll(&op);
        for (int32_t y = 1; y < 10; y += 2)
            for (int32_t x = 0; x < 31; ++x)
                ASSERT_EQ(out[size_t(y * 31 + x)], out[size_t((y - 1) * 31 + x)]);
        EXPECT_EQ(src.rowsHeld() + op.rowsHeld(), 0);
    }
}

// ---- shrinkage ---------------------------------------------------------------------------

namespace {
// The three row paths of the shrink operator, run through a subclass that
// picks one; the operator itself picks by the processor record.
enum class ShrinkPath { Plain, FourWideIndex, ScalarLookup, EightWideIndex };

class ShrinkOn : public JIncrRaster_Shrink {
public:
    template <class... Args>
    ShrinkOn(ShrinkPath path, Args... args) : JIncrRaster_Shrink(args...), m_path(path) {}

protected:
    void computeRow(int32_t y, float* dst) override {
        switch (m_path) {
            case ShrinkPath::Plain:
                return computeRowPlain(y, dst);
            case ShrinkPath::FourWideIndex:
            case ShrinkPath::EightWideIndex:
                return computeRowSse(y, dst);
            case ShrinkPath::ScalarLookup:
                return computeRowSseScalarLookup(y, dst);
        }
    }

private:
    ShrinkPath m_path;
};

constexpr ShrinkPath kPaths[] = {ShrinkPath::Plain, ShrinkPath::FourWideIndex,
                                 ShrinkPath::ScalarLookup, ShrinkPath::EightWideIndex};

JBinnedTable constantTable(float value) {
    JBinnedTable t;
    for (int32_t i = 0; i < JBinnedTable::size(); ++i)
        t.setValue(i, value);
    return t;
}

struct ShrinkInputs {
    FuncRaster::Func band, y, cr, cb, variance;
};

std::vector<float> shrinkRows(ShrinkPath path, int32_t w, int32_t h, const ShrinkInputs& in,
                              const JBinnedTable& noise, const JBinnedTable* strength, float floor,
                              float contrast) {
    // The four-wide row path runs its groups of eight eight-wide where the
    // processor has AVX2 and the switch is on.
    JSimdScope scope(path == ShrinkPath::EightWideIndex ? JSimdWidth::Eight : JSimdWidth::Four);
    FuncRaster band(w, h, in.band), y(w, h, in.y), cr(w, h, in.cr), cb(w, h, in.cb),
        variance(w, h, in.variance);
    ShrinkOn op(path, &band, &y, &cr, &cb, &variance, &noise, strength);
    op.setFloor(floor);
    op.setContrast(contrast);
    std::vector<float> out = readAll(&op);
    EXPECT_EQ(band.rowsHeld() + y.rowsHeld() + cr.rowsHeld() + cb.rowsHeld() + variance.rowsHeld() +
                  op.rowsHeld(),
              0);
    return out;
}

float bandValue(int32_t x, int32_t y) {
    return 0.05f * float(x - 3) - 0.01f * float(y);
}
}  // namespace

// The rule at one noise level, on every path: what a pixel keeps for its local
// energy against the expected noise.
TEST(Shrink, KeepsTheFractionTheRuleGives) {
    struct Case {
        const char* name;
        float variance, noise, floor, contrast;
        float gain;  // expected out / (band * contrast)
    };
    const float sqrt075 = std::sqrt(0.75f);
    const Case cases[] = {
        {"no energy: the floor", 0.0f, 0.01f, 0.45f, 1.0f, 0.45f},
        {"energy 4n: sqrt(0.75)", 0.04f, 0.01f, 0.45f, 1.5f, sqrt075},
        {"floor above the gain wins", 0.04f, 0.01f, 0.9f, 1.0f, 0.9f},
        {"energy equal to the noise", 0.01f, 0.01f, 0.3f, 1.0f, 0.3f},
        {"full strength removes the band", 0.005f, 0.01f, 0.0f, 1.0f, 0.0f},
        {"no noise keeps the band", 0.02f, 0.0f, 0.2f, 0.7f, 1.0f},
        {"huge energy keeps nearly all", 1e6f, 0.01f, 0.0f, 1.0f, 1.0f},
        {"negative variance counts as 1e-8", -0.5f, 0.01f, 0.25f, 1.0f, 0.25f},
        {"NaN variance counts as 1e-8", kNaN, 0.01f, 0.35f, 2.0f, 0.35f},
        {"floor 1 passes at no energy", 0.0f, 0.01f, 1.0f, 1.0f, 1.0f},
        {"floor 1 passes at huge energy", 1e30f, 0.01f, 1.0f, 1.0f, 1.0f},
        {"floor 1 passes with NaN energy", kNaN, 0.01f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const JBinnedTable noise = constantTable(c.noise);
        const float variance = c.variance;
        const ShrinkInputs in{bandValue, [](int32_t x, int32_t) { return 0.1f * float(x % 10); },
                              [](int32_t, int32_t y) { return 0.2f * float(y); },
                              [](int32_t x, int32_t) { return 1.0f - 0.07f * float(x); },
                              [variance](int32_t, int32_t) { return variance; }};
        for (ShrinkPath path : kPaths) {
            const std::vector<float> out =
                shrinkRows(path, 13, 5, in, noise, nullptr, c.floor, c.contrast);
            for (int32_t y = 0; y < 5; ++y)
                for (int32_t x = 0; x < 13; ++x) {
                    const float band = bandValue(x, y);
                    const float expected = band * c.contrast * c.gain;
                    EXPECT_NEAR(out[size_t(y * 13 + x)], expected, 1e-6f * std::fabs(band) + 1e-9f)
                        << c.name << ", path " << int(path) << " at " << x << "," << y;
                }
        }
    }
}

// With contrast 1 and floor 1 the band comes back bit for bit, whatever the
// variance (a gain computed above 1 would amplify it).
TEST(Shrink, ContrastOneFloorOnePassesTheBandUnchanged) {
    const JBinnedTable noise = constantTable(0.013f);
    const ShrinkInputs in{
        bandLike, hashUnit, [](int32_t x, int32_t y) { return hashUnit(y, x); },
        [](int32_t x, int32_t) { return 0.01f * float(x); },
        [](int32_t x, int32_t y) { return 1e-4f * float((x * 31 + y * 17) % 97); }};
    for (ShrinkPath path : kPaths) {
        const std::vector<float> out = shrinkRows(path, 45, 6, in, noise, nullptr, 1.0f, 1.0f);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 45; ++x)
                ASSERT_EQ(out[size_t(y * 45 + x)], bandLike(x, y));
    }
}

// Both tables follow the pixel's colour bin, including colours outside
// [0, 1] and NaN, on every path. The noise table is 0.01 in the lower half of
// the Y axis and 0.08 in the upper half; the variance is 0.04, so the lower
// half keeps sqrt(0.75) and the upper half the floor. The colour-strength
// table, when given, replaces the floor by a value per Cb bin.
TEST(Shrink, TablesFollowThePixelColour) {
    struct Colour {
        float y;
        bool lowerHalf;  // Y bin 0..3
        float cb;
        int32_t cbBin;
    };
    const Colour colours[] = {
        {0.0f, true, 0.0f, 0},    {0.4f, true, 0.2f, 1},    {0.5f, true, 0.5f, 3},
        {0.51f, false, 0.51f, 4}, {1.0f, false, 1.0f, 7},   {-0.2f, false, -0.2f, 7},
        {1.2f, true, 1.2f, 1},    {kNaN, true, kNaN, 0},    {0.875f, false, 0.7f, 5},
        {0.3f, true, 0.9f, 7},    {0.99f, false, 0.126f, 1}};
    const int32_t n = int32_t(std::size(colours));
    JBinnedTable noise;
    JBinnedTable strength;
    for (int32_t i = 0; i < JBinnedTable::size(); ++i) {
        noise.setValue(i, (i >> 6) < 4 ? 0.01f : 0.08f);
        strength.setValue(i, 0.05f * float(i & 7));
    }
    const ShrinkInputs in{bandValue, [&](int32_t x, int32_t) { return colours[x].y; },
                          [](int32_t, int32_t y) { return 0.3f * float(y); },
                          [&](int32_t x, int32_t) { return colours[x].cb; },
                          [](int32_t, int32_t) { return 0.04f; }};
    for (bool withStrength : {false, true})
        for (ShrinkPath path : kPaths) {
            const std::vector<float> out =
                shrinkRows(path, n, 3, in, noise, withStrength ? &strength : nullptr, 0.45f, 1.0f);
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < n; ++x) {
                    const Colour& c = colours[x];
                    const float f = withStrength ? 0.05f * float(c.cbBin) : 0.45f;
                    const float g = c.lowerHalf ? std::sqrt(0.75f) : 0.0f;
                    EXPECT_NEAR(out[size_t(y * n + x)], bandValue(x, y) * std::max(g, f), 1e-6f)
                        << "colour " << x << (withStrength ? " with strengths" : "") << ", path "
                        << int(path);
                }
        }
}

// Random colours (some outside [0, 1], some NaN), energies and tables: the
// three paths give the same bits, and the operator's own choice is one of them.
TEST(Shrink, AllPathsGiveTheSameBits) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    JBinnedTable noise;
    JBinnedTable strength;
    for (int32_t i = 0; i < JBinnedTable::size(); ++i) {
        noise.setValue(i, 0.02f * u(rng));
        strength.setValue(i, u(rng));
    }
    auto colour = [](int32_t salt) {
        return [salt](int32_t x, int32_t y) {
            const float v = 1.6f * hashUnit(x + salt, y) - 0.3f;
            return (x * 13 + y + salt) % 41 == 0 ? kNaN : v;
        };
    };
    const ShrinkInputs in{bandLike, colour(1), colour(2), colour(3), [](int32_t x, int32_t y) {
                              return 0.03f * hashUnit(y, x + 5) * hashUnit(x, y + 9) - 0.001f;
                          }};
    for (const JBinnedTable* table :
         {static_cast<const JBinnedTable*>(nullptr), static_cast<const JBinnedTable*>(&strength)}) {
        const auto plain = shrinkRows(ShrinkPath::Plain, 67, 9, in, noise, table, 0.4f, 1.3f);
        for (ShrinkPath path :
             {ShrinkPath::FourWideIndex, ShrinkPath::ScalarLookup, ShrinkPath::EightWideIndex}) {
            const auto wide = shrinkRows(path, 67, 9, in, noise, table, 0.4f, 1.3f);
            ASSERT_EQ(plain.size(), wide.size());
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(plain[i]), std::bit_cast<uint32_t>(wide[i]))
                    << "pixel " << i << ", path " << int(path);
        }
        for (JSimdWidth simd : JCpuInfo::availableWidths()) {
            JSimdScope scope(simd);
            FuncRaster band(67, 9, in.band), y(67, 9, in.y), cr(67, 9, in.cr), cb(67, 9, in.cb),
                variance(67, 9, in.variance);
            JIncrRaster_Shrink op(&band, &y, &cr, &cb, &variance, &noise, table);
            op.setFloor(0.4f);
            op.setContrast(1.3f);
            EXPECT_EQ(maxAbsDiff(readAll(&op), plain), 0.0f);
        }
    }
}

TEST(Shrink, RefusesAMissingNoiseTableAndMismatchedSizes) {
    FuncRaster a(10, 4, bandLike), b(10, 4, bandLike), narrow(9, 4, bandLike),
        short_(10, 3, bandLike);
    const JBinnedTable noise = constantTable(0.01f);
    EXPECT_THROW(JIncrRaster_Shrink(&a, &b, &b, &b, &b, nullptr, nullptr), JEx);
    EXPECT_THROW(JIncrRaster_Shrink(&a, &narrow, &b, &b, &b, &noise, nullptr), JEx);
    EXPECT_THROW(JIncrRaster_Shrink(&a, &b, &b, &b, &short_, &noise, nullptr), JEx);
    JIncrRaster_Shrink ok(&a, &b, &b, &b, &b, &noise, nullptr);
    EXPECT_EQ(ok.floor(), 1.0f);
    EXPECT_EQ(ok.contrast(), 1.0f);
}

// ---- mask blend ------------------------------------------------------------------------

namespace {
float unfilteredValue(int32_t x, int32_t y) {
    return 0.1f + 0.01f * float(x + 3 * y);
}
float filteredValue(int32_t x, int32_t y) {
    return 0.9f - 0.02f * float(x * y % 7);
}

// A mask of 40 x 8 pixels: luma row 2 painted 255 over columns 10..29, luma
// row 3 a ramp, chroma row 5 painted 130; every other row empty.
struct PaintedMask {
    JFilterMask mask;
    PaintedMask() {
        mask.init(40, 8);
        std::vector<uint8_t> luma(40, 0), chroma(40, 0);
        for (int32_t x = 10; x < 30; ++x)
            luma[size_t(x)] = 255;
        mask.writeRowBytes(2, 0, 39, luma.data(), chroma.data());
        for (int32_t x = 0; x < 40; ++x)
            luma[size_t(x)] = uint8_t(x * 6);
        mask.writeRowBytes(3, 0, 39, luma.data(), chroma.data());
        std::fill(luma.begin(), luma.end(), 0);
        std::fill(chroma.begin(), chroma.end(), 130);
        mask.writeRowBytes(5, 0, 39, luma.data(), chroma.data());
    }
};
}  // namespace

// A strip of columns 7..29 of the mask; rows without runs copy the filtered row
// and never compute the unfiltered one; painted rows blend by the weights.
TEST(FilterMask, BlendsPaintedRowsAndCopiesEmptyOnes) {
    PaintedMask painted;
    const int32_t x0 = 7, x1 = 29, w = x1 - x0 + 1, h = 8;
    for (int32_t selector : {0, 1})
        for (JSimdWidth simd : JCpuInfo::availableWidths()) {
            JSimdScope scope(simd);
            FuncRaster unfiltered(w, h, unfilteredValue), filtered(w, h, filteredValue);
            JIncrRaster_FilterMask op(&unfiltered, &filtered, &painted.mask, x0, x1);
            op.setChroma(selector);
            const std::vector<float> out = readAll(&op);
            std::vector<float> weights(static_cast<size_t>(w));
            for (int32_t y = 0; y < h; ++y) {
                const bool blends = selector == 0 ? (y == 2 || y == 3) : y == 5;
                if (selector == 0)
                    painted.mask.decodeLumaRow(y, x0, x1, weights.data());
                else
                    painted.mask.decodeChromaRow(y, x0, x1, weights.data());
                EXPECT_EQ(unfiltered.counter().count(y), blends ? 1 : 0) << "row " << y;
                for (int32_t x = 0; x < w; ++x) {
                    const float wt = weights[size_t(x)];
                    const float expected =
                        blends ? wt * unfilteredValue(x, y) + (1.0f - wt) * filteredValue(x, y)
                               : filteredValue(x, y);
                    ASSERT_EQ(out[size_t(y * w + x)], expected)
                        << "selector " << selector << " at " << x << "," << y;
                }
            }
            // Weight 1 restores the unfiltered pixel, weight 0 keeps the filtered one.
            if (selector == 0) {
                EXPECT_EQ(out[size_t(2 * w + (15 - x0))], unfilteredValue(15 - x0, 2));
                EXPECT_EQ(out[size_t(2 * w + 0)], filteredValue(0, 2));
            }
            EXPECT_EQ(unfiltered.rowsHeld() + filtered.rowsHeld() + op.rowsHeld(), 0);
        }
}

TEST(FilterMask, PassThroughCopiesTheFilteredRows) {
    PaintedMask painted;
    FuncRaster unfiltered(40, 8, unfilteredValue), filtered(40, 8, filteredValue);
    JIncrRaster_FilterMask op(&unfiltered, &filtered, &painted.mask, 0, 39);
    op.setPassThrough(true);
    const std::vector<float> out = readAll(&op);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(out[size_t(y * 40 + x)], filteredValue(x, y));
    EXPECT_EQ(unfiltered.counter().total(), 0);
}

TEST(FilterMask, RefusesAMissingMaskAndColumnsThatDoNotFit) {
    PaintedMask painted;
    FuncRaster a(10, 4, bandLike), b(10, 4, bandLike), other(10, 5, bandLike);
    EXPECT_THROW(JIncrRaster_FilterMask(&a, &b, nullptr, 0, 9), JEx);
    EXPECT_THROW(JIncrRaster_FilterMask(&a, &b, &painted.mask, 0, 10), JEx);
    EXPECT_THROW(JIncrRaster_FilterMask(&a, &b, &painted.mask, 5, 4), JEx);
    EXPECT_THROW(JIncrRaster_FilterMask(&a, &other, &painted.mask, 0, 9), JEx);
    EXPECT_NO_THROW(JIncrRaster_FilterMask(&a, &b, &painted.mask, 30, 39));
}

// ---- long rows -----------------------------------------------------------------------------

namespace {
// A strip row of 2000 pixels: strong texture in the left half, a nearly flat
// right half whose energy is a millionth of the texture's.
float textureThenFlat(int32_t x, int32_t y) {
    return (x < 1000 ? 0.5f : 5e-4f) * (2.0f * hashUnit(x, y) - 1.0f);
}
}  // namespace

// The running sums carry a window along the whole row. Rounding left over
// from the texture must not swamp the flat half's small energy: every pixel
// has its own window's value to a relative 1e-5.
TEST(LongRow, RunningSumsDoNotDriftAfterStrongTexture) {
    const int32_t w = 2000, h = 9;
    for (JSimdWidth simd : JCpuInfo::availableWidths()) {
        for (int32_t r : {1, 4, 5}) {
            const auto out = runOn<JIncrRaster_Variance>(textureThenFlat, w, h, simd, r);
            double worst = 0.0;
            for (int32_t x = 0; x < w; ++x) {
                const double ref = varianceReference(textureThenFlat, x, 4, w, h, r);
                worst = std::max(worst, std::fabs(out[size_t(4 * w + x)] - ref) / ref);
            }
            EXPECT_LT(worst, 1e-5) << "Variance radius " << r << " " << simdWidthName(simd);
        }
        for (int32_t step : {1, 3, 4}) {
            const auto out =
                runOn<JIncrRaster_VarianceStepAbs>(textureThenFlat, w, h, simd, 2, step);
            double worst = 0.0;
            for (int32_t x = 0; x < w; ++x) {
                const double ref = stepAbsReference(textureThenFlat, x, 4, w, h, 2, step);
                worst = std::max(worst, std::fabs(out[size_t(4 * w + x)] - ref) / ref);
            }
            EXPECT_LT(worst, 1e-5) << "VarianceStepAbs step " << step << " " << simdWidthName(simd);
        }
    }
}
