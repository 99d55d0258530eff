#include "core/metadata/jrational.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int64_t kFieldMax = INT32_MAX;
constexpr double kCloseEnough = 1e-4;

// Last k in [lo, hi] for which pred holds, given pred(lo) holds and pred turns
// false at most once.
template <typename Pred>
int64_t lastTrue(int64_t lo, int64_t hi, Pred pred) {
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (pred(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// First k in [lo, hi] for which pred holds, given pred(hi) holds and pred turns
// true at most once.
template <typename Pred>
int64_t firstTrue(int64_t lo, int64_t hi, Pred pred) {
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return hi;
}
}  // namespace

int64_t JRational::gcd(int64_t a, int64_t b) {
    int64_t r = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        const int64_t t = r % b;
        r = b;
        b = t;
    }
    return r;
}

void JRational::set(int32_t numerator, int32_t denominator) {
    m_numerator = numerator;
    m_denominator = denominator;
    normalize();
}

void JRational::normalize() {
    int64_t n = m_numerator, d = m_denominator;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    if (d != 0) {
        for (int pass = 0; pass < 2; ++pass) {
            const int64_t g = gcd(n, d);
            if (g > 1) {
                n /= g;
                d /= g;
            }
            if (n <= kFieldMax && d <= kFieldMax)
                break;
            // Negating INT32_MIN: pin to the nearest value that fits, then
            // reduce once more.
            n = std::min(n, kFieldMax);
            d = std::min(d, kFieldMax);
        }
    }
    m_numerator = int32_t(n);
    m_denominator = int32_t(d);
}

JRational JRational::fromDouble(double x) {
    if (!std::isfinite(x) || std::fabs(x) <= 1e-20)
        return JRational();
    if (x < 0) {
        JRational r = fromDouble(-x);
        r.m_numerator = -r.m_numerator;
        return r;
    }

    // The descent: each mediant of the two bounds replaces the upper bound when
    // it lies above x, else the lower one. Several mediants in a row on the same
    // side form the run base + k * step, k = 1, 2, ...; along a run the values
    // move monotonically toward x, so its end, its first close-enough mediant
    // and its best mediant are each found by bisection over k.
    int64_t lowN = 0, lowD = 1, upN = 1, upD = 0;
    int64_t bestN = 0, bestD = 1;
    double bestError = 1.0;
    auto above = [x](int64_t n, int64_t d) { return double(n) / double(d) > x; };
    auto error = [x](int64_t n, int64_t d) { return std::fabs(double(n) / double(d) - x) / x; };

    while (bestError > kCloseEnough) {
        const bool runAbove = above(lowN + upN, lowD + upD);
        const int64_t stepN = runAbove ? lowN : upN, stepD = runAbove ? lowD : upD;
        const int64_t baseN = runAbove ? upN : lowN, baseD = runAbove ? upD : lowD;
        int64_t kLimit = kFieldMax;
        if (stepN > 0)
            kLimit = std::min(kLimit, (kFieldMax - baseN) / stepN);
        if (stepD > 0)
            kLimit = std::min(kLimit, (kFieldMax - baseD) / stepD);
        if (kLimit < 1)
            break;  // the next mediant would not fit 32 bits

        auto errorAt = [&](int64_t k) { return error(baseN + k * stepN, baseD + k * stepD); };
        int64_t end = lastTrue(1, kLimit, [&](int64_t k) {
            return above(baseN + k * stepN, baseD + k * stepD) == runAbove;
        });
        if (errorAt(end) <= kCloseEnough)
            end = firstTrue(1, end, [&](int64_t k) { return errorAt(k) <= kCloseEnough; });

        const double endError = errorAt(end);
        if (endError < bestError) {
            // A step-by-step walk keeps the first mediant that reached the run's
            // smallest error.
            const int64_t k = firstTrue(1, end, [&](int64_t j) { return errorAt(j) <= endError; });
            bestN = baseN + k * stepN;
            bestD = baseD + k * stepD;
            bestError = endError;
        }
        if (runAbove) {
            upN = baseN + end * stepN;
            upD = baseD + end * stepD;
        } else {
            lowN = baseN + end * stepN;
            lowD = baseD + end * stepD;
        }
    }
    return JRational(int32_t(bestN), int32_t(bestD));
}
