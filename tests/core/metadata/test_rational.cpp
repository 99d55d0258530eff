// Fractions: normalisation and the best short fraction of a real number.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "core/metadata/jrational.h"

namespace {
struct Fraction {
    int32_t n, d;
};

// The descent one mediant at a time, as the fraction search is defined; the
// reference for the jumping implementation. Stops before a field would leave
// 32 bits, like the real one.
Fraction stepwiseDescent(double x) {
    int64_t ln = 0, ld = 1, un = 1, ud = 0, bn = 0, bd = 1;
    double bestError = 1.0;
    while (bestError > 1e-4) {
        const int64_t mn = ln + un, md = ld + ud;
        if (mn > INT32_MAX || md > INT32_MAX)
            break;
        const double v = double(mn) / double(md);
        if (v > x) {
            un = mn;
            ud = md;
        } else {
            ln = mn;
            ld = md;
        }
        const double e = std::fabs(v - x) / x;
        if (e < bestError) {
            bestError = e;
            bn = mn;
            bd = md;
        }
    }
    const JRational r{int32_t(bn), int32_t(bd)};
    return {r.numerator(), r.denominator()};
}
}  // namespace

TEST(JRational, FromDoubleCases) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        Fraction f;
    } cases[] = {
        {0.008, {1, 125}},
        {0.3, {3, 10}},
        {-0.25, {-1, 4}},
        {1e-21, {0, 1}},
        {3.14159265, {289, 92}},  // first within 1e-4, not 355/113
        {1.0 / 250, {1, 250}},
        {1.0 / 60, {1, 60}},
        {2.5, {5, 2}},
        {0.0, {0, 1}},
        {std::nan(""), {0, 1}},
        {inf, {0, 1}},
        {-inf, {0, 1}},
        // No fraction within reach of 32 bits is closer than 0/1 in relative error.
        {1e-12, {0, 1}},
        {-1e-12, {0, 1}},
        // The closest the descent gets before the numerator leaves 32 bits.
        {1e12, {INT32_MAX, 1}},
        {-1e12, {-INT32_MAX, 1}},
        {1e9, {999900000, 1}},  // the first k/1 within the relative error
        {1e300, {0, 1}},
        {std::numeric_limits<double>::denorm_min(), {0, 1}},
    };
    for (const auto& c : cases) {
        const JRational r(c.x);
        EXPECT_EQ(r.numerator(), c.f.n) << c.x;
        EXPECT_EQ(r.denominator(), c.f.d) << c.x;
    }
}

TEST(JRational, JumpsGiveTheStepwiseResult) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> exponent(-4.0, 4.0);
    for (int i = 0; i < 3000; ++i) {
        const double x = std::pow(10.0, exponent(rng));
        const Fraction want = stepwiseDescent(x);
        const JRational got(x);
        ASSERT_EQ(got.numerator(), want.n) << x;
        ASSERT_EQ(got.denominator(), want.d) << x;
        ASSERT_LE(std::fabs(got.toDouble() - x) / x, 1e-4) << x;
    }
    // Values with long runs: a tiny exposure time and a big count.
    for (double x : {1.0 / 8000, 1.0 / 30000, 12345.678, 99999.5, 1.0 + 1e-4, 1.0 - 1e-4}) {
        const Fraction want = stepwiseDescent(x);
        const JRational got(x);
        EXPECT_EQ(got.numerator(), want.n) << x;
        EXPECT_EQ(got.denominator(), want.d) << x;
    }
}

TEST(JRational, Normalize) {
    const struct {
        int32_t n, d;
        Fraction f;
    } cases[] = {
        {4, -6, {-2, 3}},
        {0, 5, {0, 1}},
        {0, -5, {0, 1}},
        {3, 0, {3, 0}},
        {-3, 0, {-3, 0}},
        {10, 4, {5, 2}},
        {-10, -4, {5, 2}},
        {INT32_MIN, 2, {-1073741824, 1}},
        {INT32_MIN, -2, {1073741824, 1}},
        {INT32_MIN, INT32_MIN, {1, 1}},
        // Not representable after the sign change: pinned to the nearest fit.
        {INT32_MIN, -1, {INT32_MAX, 1}},
        {1, INT32_MIN, {-1, INT32_MAX}},
    };
    for (const auto& c : cases) {
        JRational r(c.n, c.d);
        EXPECT_EQ(r.numerator(), c.f.n) << c.n << "/" << c.d;
        EXPECT_EQ(r.denominator(), c.f.d) << c.n << "/" << c.d;
    }
    EXPECT_EQ(JRational(3, 0).toDouble(), 0.0);
    EXPECT_EQ(JRational(-7, 2).toInt(), -3);
    EXPECT_EQ(JRational().denominator(), 1);
    EXPECT_EQ(JRational::gcd(-12, 18), 6);
    EXPECT_EQ(JRational::gcd(INT32_MIN, 0), 2147483648LL);
}
