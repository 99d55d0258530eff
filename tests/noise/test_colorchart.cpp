// The colour chart: its patches follow the row rules from their column hues,
// every patch is its own nearest patch, ties go to the patch met first row by
// row, and colours too far from every patch leave the outputs alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/colour/jcolor.h"
#include "core/jex.h"
#include "noise/jcolorchart.h"

namespace {
JLabCoord labOf(float r, float g, float b) {
    JLabCoord lab;
    rgbToLab(r, g, b, lab.L, lab.a, lab.b);
    return lab;
}

bool sameBits(const JLabCoord& a, const JLabCoord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

TEST(ColorChart, IsOneGridOfSixByTwelve) {
    const JColorChart& chart = JColorChart::instance();
    EXPECT_EQ(&chart, &JColorChart::instance());
    EXPECT_EQ(chart.rows(), 6);
    EXPECT_EQ(chart.columns(), 12);
    for (auto [row, column] : {std::pair{-1, 0}, {6, 0}, {0, -1}, {0, 12}, {100000, 5}})
        EXPECT_THROW(chart.patch(row, column), JEx) << row << "," << column;
}

// Patches against R, G, B worked out by hand from the column hue and the row
// rule. The first two are exact; the others allow for float rounding in the
// mixes.
TEST(ColorChart, PatchesFollowTheRowRules) {
    struct Case {
        int32_t row, column;
        float r, g, b;
        float tolerance;
    };
    const Case cases[] = {
        {3, 1, 1.0f, 0.5f, 0.0f, 0.0f},       // shade(1.0) of orange
        {1, 4, 0.35f, 0.65f, 0.35f, 0.0f},    // mute(0.3) of green
        {0, 0, 0.3f, 0.0f, 0.0f, 1e-3f},      // shade(0.3) of red
        {1, 0, 0.7f, 0.0f, 0.0f, 1e-3f},      // shade(0.7)
        {2, 0, 0.65f, 0.35f, 0.35f, 1e-3f},   // mute(0.3)
        {3, 0, 1.0f, 0.1f, 0.1f, 1e-3f},      // shade(1.1): a tenth towards white
        {5, 0, 1.0f, 0.7f, 0.7f, 1e-3f},      // shade(1.7)
        {0, 7, 0.0f, 0.2f, 0.4f, 1e-3f},      // shade(0.4) of azure
        {2, 5, 0.0f, 0.8f, 0.56f, 1e-3f},     // shade(0.8) of spring green
        {1, 9, 0.65f, 0.35f, 0.65f, 1e-3f},   // mute(0.3) of magenta
        {4, 8, 0.5f, 0.5f, 1.0f, 1e-3f},      // shade(1.5) of blue
        {5, 3, 0.94f, 1.0f, 0.8f, 1e-3f},     // shade(1.8) of yellow-green
        {5, 10, 1.0f, 0.8f, 0.9f, 1e-3f},     // shade(1.8) of rose
        {0, 11, 0.05f, 0.05f, 0.05f, 1e-3f},  // shade(0.1) of grey
        {3, 11, 0.6f, 0.6f, 0.6f, 1e-3f},     // shade(1.2)
        {5, 11, 0.95f, 0.95f, 0.95f, 1e-3f},  // shade(1.9)
    };
    const JColorChart& chart = JColorChart::instance();
    for (const Case& c : cases) {
        const JLabCoord expected = labOf(c.r, c.g, c.b);
        const JLabCoord got = chart.patch(c.row, c.column);
        if (c.tolerance == 0.0f) {
            EXPECT_TRUE(sameBits(got, expected)) << c.row << "," << c.column;
            continue;
        }
        EXPECT_NEAR(got.L, expected.L, c.tolerance) << c.row << "," << c.column;
        EXPECT_NEAR(got.a, expected.a, c.tolerance) << c.row << "," << c.column;
        EXPECT_NEAR(got.b, expected.b, c.tolerance) << c.row << "," << c.column;
    }
}

TEST(ColorChart, LastColumnRunsFromDarkToLightGrey) {
    const JColorChart& chart = JColorChart::instance();
    for (int32_t row = 0; row < chart.rows(); ++row) {
        const JLabCoord p = chart.patch(row, chart.columns() - 1);
        EXPECT_NEAR(p.a, 0.0f, 0.01f) << row;
        EXPECT_NEAR(p.b, 0.0f, 0.01f) << row;
        if (row > 0) {
            EXPECT_GT(p.L, chart.patch(row - 1, chart.columns() - 1).L) << row;
        }
    }
}

TEST(ColorChart, EveryPatchIsItsOwnNearest) {
    const JColorChart& chart = JColorChart::instance();
    for (int32_t row = 0; row < chart.rows(); ++row)
        for (int32_t column = 0; column < chart.columns(); ++column) {
            const JLabCoord p = chart.patch(row, column);
            int32_t r = -1, c = -1;
            const JLabCoord nearest = chart.nearestPatch(p, &r, &c);
            EXPECT_EQ(r, row);
            EXPECT_EQ(c, column);
            EXPECT_TRUE(sameBits(nearest, p)) << row << "," << column;
            EXPECT_TRUE(sameBits(chart.nearestPatch(p), p)) << row << "," << column;
        }
}

// Midpoints of two patches that are exactly equidistant from both and nearer
// than every other patch: the patch met first, row by row, wins.
TEST(ColorChart, TieGoesToTheEarlierPatch) {
    const JColorChart& chart = JColorChart::instance();
    const int32_t n = chart.rows() * chart.columns();
    auto at = [&](int32_t i) { return chart.patch(i / chart.columns(), i % chart.columns()); };
    int32_t ties = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            const JLabCoord p = at(i), q = at(j);
            const JLabCoord m((p.L + q.L) / 2, (p.a + q.a) / 2, (p.b + q.b) / 2);
            const float d = p.distanceSquared(m);
            if (d != q.distanceSquared(m))
                continue;
            bool others = false;
            for (int32_t k = 0; k < n; ++k)
                others |= k != i && k != j && at(k).distanceSquared(m) <= d;
            if (others)
                continue;
            ++ties;
            int32_t r = -1, c = -1;
            chart.nearestPatch(m, &r, &c);
            EXPECT_EQ(r * chart.columns() + c, i) << "tie of " << i << " and " << j;
        }
    ASSERT_GT(ties, 0) << "the chart offers no exact tie to test";
}

// A colour whose distance to every patch is not below 1e38 (not a number, or
// overflowing) finds no patch: the outputs keep what the caller put there.
TEST(ColorChart, UnmatchableColourLeavesOutputsAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const JLabCoord colours[] = {
        {nan, 0.0f, 0.0f}, {50.0f, nan, 0.0f}, {1e30f, 0.0f, 0.0f}, {0.0f, -1e20f, 0.0f}};
    const JColorChart& chart = JColorChart::instance();
    for (const JLabCoord& colour : colours) {
        int32_t r = 3, c = 7;
        chart.nearestPatch(colour, &r, &c);
        EXPECT_EQ(r, 3);
        EXPECT_EQ(c, 7);
    }
    // Far away but inside the limit, some patch is still found.
    int32_t r = -1, c = -1;
    chart.nearestPatch(JLabCoord(1e18f, 0.0f, 0.0f), &r, &c);
    EXPECT_TRUE(r >= 0 && r < chart.rows() && c >= 0 && c < chart.columns()) << r << "," << c;
}
