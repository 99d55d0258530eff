// Arithmetic operators and the two raster measurements. The four-wide paths do
// the same operations in the same order as the plain loops, so the two give the
// same bits (tolerance 0).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "noise/jincrrasterarith.h"
#include "support/funcraster.h"

namespace {
// Widths that are not multiples of four catch four-wide overruns.
constexpr int32_t kW = 13, kH = 5;
// Also sampled beyond the raster's width: the sum test shifts x by the input's index.
float fa(int32_t x, int32_t y) {
    return std::sin(0.7f * float(x) + 1.3f * float(y));
}
float fb(int32_t x, int32_t y) {
    return 0.25f * float(x) - 0.1f * float(y * y);
}
// Blend weights in steps of 0.1 from 0 to 1, both ends included: (0, 0) gives 0, and (3, 0) gives
// 21 % 11 = 10, hence 1.
float fm(int32_t x, int32_t y) {
    return float((x * 7 + y * 3) % 11) / 10.0f;
}

// One row of the operator table. make returns a new operator that the caller must delete, and
// expected computes one pixel from the values of a, b and m at the same place.
struct ArithCase {
    const char* name;
    std::function<JIncrRaster*(JIncrRaster*, JIncrRaster*, JIncrRaster*)> make;
    std::function<float(float, float, float)> expected;
};

// Results are compared with EXPECT_EQ, so a formula must round as its operator does; rearranging
// one algebraically can change the last bit. Enhance with a = 0.5 and b = 0.25 gives 0.25 * 2.5 =
// 0.625.
const ArithCase kCases[] = {
    {"Subtract",
     [](JIncrRaster* a, JIncrRaster* b, JIncrRaster*) { return new JIncrRaster_Subtract(a, b); },
     [](float a, float b, float) { return a - b; }},
    {"Add", [](JIncrRaster* a, JIncrRaster* b, JIncrRaster*) { return new JIncrRaster_Add(a, b); },
     [](float a, float b, float) { return b + a; }},
    {"Scale",
     [](JIncrRaster* a, JIncrRaster*, JIncrRaster*) { return new JIncrRaster_Scale(a, -1.5f); },
     [](float a, float, float) { return -1.5f * a; }},
    {"Enhance",
     [](JIncrRaster* a, JIncrRaster* b, JIncrRaster*) {
         return new JIncrRaster_Enhance(a, b, 2.5f);
     },
     [](float a, float b, float) { return (a - b) * 2.5f; }},
    {"Blend",
     [](JIncrRaster* a, JIncrRaster* b, JIncrRaster* m) { return new JIncrRaster_Blend(a, b, m); },
     [](float a, float b, float m) { return m * a + (1.0f - m) * b; }},
};
}  // namespace

// Fixture for the tests that run once per SIMD width. The plain TEST cases below share its name
// but not the fixture, and take no width.
class Arith : public testing::TestWithParam<JSimdWidth> {};

TEST_P(Arith, EveryOperatorMatchesItsFormulaPixelByPixel) {
    // A named local, so that it lasts to the end of the test and covers both making and reading
    // the operators.
    JSimdScope simd(GetParam());
    for (const ArithCase& c : kCases) {
        // The inputs live on the stack and are declared before op, so op, which was given plain
        // pointers to them, is destroyed first.
        FuncRaster a(kW, kH, fa), b(kW, kH, fb), m(kW, kH, fm);
        std::unique_ptr<JIncrRaster> op(c.make(&a, &b, &m));
        const std::vector<float> out = readAll(op.get());
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                EXPECT_EQ(out[size_t(y * kW + x)], c.expected(fa(x, y), fb(x, y), fm(x, y)))
                    << c.name << " at " << x << "," << y;
        // Checked while op is still alive, so the rows must have been let go by the reading
        // itself, not by a destructor.
        EXPECT_EQ(a.rowsHeld() + b.rowsHeld() + m.rowsHeld() + op->rowsHeld(), 0) << c.name;
    }
}

TEST_P(Arith, SumAddsItsInputsInOrder) {
    JSimdScope simd(GetParam());
    std::vector<std::unique_ptr<FuncRaster>> inputs;
    std::vector<JIncrRaster*> pointers;
    // Input i is fa shifted by i columns and scaled by 1, 2, 4, 8 or 16; input 7 has shift 7 and
    // factor 4. The mixed magnitudes make rounding depend on the order of addition. kMaxInputs
    // must be at least 15, or the largest span below would run past the pointers.
    for (int32_t i = 0; i < JIncrRaster_Sum::kMaxInputs; ++i) {
        inputs.push_back(std::make_unique<FuncRaster>(
            kW, kH, [i](int32_t x, int32_t y) { return fa(x + i, y) * float(1 << (i % 5)); }));
        // The raster is on the heap, so this pointer stays valid when the inputs vector grows.
        pointers.push_back(inputs.back().get());
    }
    for (int32_t n : {1, 2, 7, 15}) {
        JIncrRaster_Sum sum(std::span<JIncrRaster* const>(pointers.data(), size_t(n)));
        const std::vector<float> out = readAll(&sum);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                // Input 0 has shift 0 and factor 1, so the total starts from plain fa and adds the
                // others in index order.
                float expected = fa(x, y);
                for (int32_t i = 1; i < n; ++i)
                    expected = expected + fa(x + i, y) * float(1 << (i % 5));
                EXPECT_EQ(out[size_t(y * kW + x)], expected) << n << " inputs at " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Arith, testing::ValuesIn(JCpuInfo::availableWidths()),
                         [](const testing::TestParamInfo<JSimdWidth>& i) {
                             // The name becomes part of the test's name, so it must be unique per
                             // width and hold only letters, digits and underscores.
                             return simdWidthName(i.param);
                         });

TEST(Arith, RejectsInputsThatDoNotFit) {
    // One raster differs only in width and the other only in height, so each dimension is checked
    // by itself.
    FuncRaster a(kW, kH, fa), narrow(kW - 1, kH, fa), shorter(kW, kH - 1, fa);
    EXPECT_THROW(JIncrRaster_Subtract(&a, &narrow), JEx);
    EXPECT_THROW(JIncrRaster_Add(&a, &shorter), JEx);
    EXPECT_THROW(JIncrRaster_Blend(&a, &a, &narrow), JEx);
    // All sixteen entries have the same size, so only their number can be the reason for the
    // exception.
    std::vector<JIncrRaster*> many(16, &a);
    EXPECT_THROW(JIncrRaster_Sum{std::span<JIncrRaster* const>(many)}, JEx);
    EXPECT_THROW(JIncrRaster_Sum{std::span<JIncrRaster* const>()}, JEx);
    JIncrRaster* mixed[] = {&a, &narrow};
    EXPECT_THROW(JIncrRaster_Sum{std::span<JIncrRaster* const>(mixed)}, JEx);
}

TEST(Arith, ConstantHandsOutOneRowForEveryRow) {
    JIncrRaster_Constant c(0.5f, 6, 4);
    c.acquireRow(2);
    const float* row = c.getRow(2);
    // Row -7 lies outside the four rows and was not acquired, yet it must give the same pointer.
    EXPECT_EQ(c.getRow(-7), row);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(row) % 16, 0u);
    for (int32_t x = 0; x < 6; ++x)
        EXPECT_EQ(row[x], 0.5f);
    // Four zeros must follow the six pixels. A four-wide load at x = 4 covers columns 4 to 7 and
    // so reaches into them.
    for (int32_t x = 6; x < 10; ++x)
        EXPECT_EQ(row[x], 0.0f);
    c.releaseRow(2);
    EXPECT_EQ(c.rowsHeld(), 0);
}

// The whole-raster measurement covers all columns but the last and all rows but
// the last, and divides by the pixel count plus 0.0001.
TEST(Arith, MeanAbsAndMeanSqrOfTheWholeRaster) {
    // Multiples of 0.125 this small, and their squares, are exact in binary, so the sums carry no
    // rounding error and the means can be compared exactly.
    auto f = [](int32_t x, int32_t y) { return float(x - 2 * y) * 0.125f; };
    FuncRaster src(10, 10, f);
    double abs = 0.0, sqr = 0.0;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            abs += std::fabs(double(f(x, y)));
            sqr += double(f(x, y)) * f(x, y);
        }
    {
        JIncrRaster_MeanAbs mean(&src);
        // The constructor already references the rows it will read; row 9, the last, is not among
        // them. This has to be checked before mean() reads the rows.
        EXPECT_EQ(src.references(3), 1);
        EXPECT_EQ(src.references(9), 0);
        EXPECT_EQ(mean.mean(), float(abs / 81.0001));
        EXPECT_EQ(mean.mean(), float(abs / 81.0001));  // same value again
        EXPECT_EQ(src.rowsHeld(), 0);
    }
    {
        JIncrRaster_MeanSqr mean(&src);
        EXPECT_EQ(mean.mean(), float(sqr / 81.0001));
    }
    EXPECT_EQ(src.references(3), 0);
}

TEST(Arith, MeanAbsOfARegion) {
    FuncRaster src(8, 6, [](int32_t x, int32_t y) { return float(x * y) - 5.0f; });
    // Right and bottom are exclusive, and a given region is measured in full: columns 2 to 4 of
    // rows 1 and 2. The absolute values 3, 2, 1 and 1, 1, 3 add up to 11, and 11 / 6.0001 is about
    // 1.833.
    JIncrRaster_MeanAbs mean(&src, JRect<int32_t>(2, 1, 5, 3));
    double abs = 0.0;
    for (int32_t y = 1; y < 3; ++y)
        for (int32_t x = 2; x < 5; ++x)
            abs += std::fabs(double(x * y) - 5.0);
    EXPECT_EQ(mean.mean(), float(abs / 6.0001));
    // The right edge of 9 is past the raster's 8 columns, so the constructor throws.
    EXPECT_THROW(JIncrRaster_MeanAbs(&src, JRect<int32_t>(2, 1, 9, 3)), JEx);
    // An empty region measures 0 rather than dividing by zero.
    JIncrRaster_MeanAbs none(&src, JRect<int32_t>(3, 2, 3, 2));
    EXPECT_EQ(none.mean(), 0.0f);
}

// A measurement destroyed before it has read its rows gives their references back.
TEST(Arith, UnreadMeasurementReleasesItsRows) {
    FuncRaster src(4, 4, fa);
    { JIncrRaster_MeanAbs mean(&src); }
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(src.references(y), 0);
}
