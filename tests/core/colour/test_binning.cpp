// The binned colour table (scalar and four-wide indexing, finalize) and the
// scattered-point interpolator.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/colour/jbinnedtable.h"
#include "core/colour/jpointinterpolator.h"

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Coordinates at and around every bin boundary k / 7.999, and the awkward ones.
std::vector<float> boundaryCoordinates() {
    // Scaled by 7.999, 2.68e8 gives about 2.144e9 and still fits a signed 32-bit integer, while
    // -2.69e8 and 3e8 give about -2.152e9 and 2.400e9 and do not. The two sides of that limit are
    // where a scalar cast and an SSE conversion could part.
    std::vector<float> v = {0.0f,  -0.0f, 1.0f,   0.125f,  -0.2f,    1.2f, kNaN,   kInf,
                            -kInf, 1e10f, -1e10f, 2.68e8f, -2.69e8f, 3e8f, 1e-30f, -1e-30f};
    // k runs past both ends of 0 .. 7, so negative and wrapping bins are met too. The neighbours
    // one float step away catch a product that rounds across the boundary.
    for (int k = -2; k <= 10; ++k) {
        const float t = float(k) / JBinnedTable::kScale;
        v.push_back(t);
        v.push_back(std::nextafter(t, -kInf));
        v.push_back(std::nextafter(t, kInf));
    }
    return v;
}

#ifdef __SSE2__
// The four indices of binIndex4 next to the four scalar ones.
void expectFourWideAgrees(const float* a, const float* b, const float* c) {
    // _mm_store_si128 needs a 16-byte aligned target; the caller's arrays carry no such promise,
    // hence the unaligned loads.
    alignas(16) int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx),
                    JBinnedTable::binIndex4(_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_loadu_ps(c)));
    // A failed ASSERT returns from this helper only, so the calling loop goes on with its next
    // four colours.
    for (int l = 0; l < 4; ++l)
        ASSERT_EQ(idx[l], JBinnedTable::binIndex(a[l], b[l], c[l]))
            << a[l] << " " << b[l] << " " << c[l];
}
#endif
}  // namespace

TEST(JBinnedTable, BinOfOneCoordinate) {
    // The rule behind the rows is truncation of t * 7.999, then the low three bits. -0.2 gives
    // -1.5998, truncated to -1, whose low bits are 7; 1.2 gives 9.5988, so 9 & 7 = 1. NaN and
    // values too large for 32 bits must end in bin 0.
    const struct {
        float t;
        int32_t bin;
    } cases[] = {
        {0.0f, 0},
        {1.0f, 7},
        {0.125f, 0},  // 0.125 * 7.999 < 1
        {-0.2f, 7},
        {1.2f, 1},  // wrapped by the three-bit mask
        {0.5f, 3},
        {kNaN, 0},
        {kInf, 0},
        {-kInf, 0},
        {1e10f, 0},
        {-1e10f, 0},  // beyond the 32-bit range, as the SSE conversion
        {std::nextafter(1.0f / 7.999f, 0.0f), 0},
        {1.0f / 7.999f, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JBinnedTable::binCoord(c.t), c.bin) << c.t;
    // The first coordinate is the most significant: 7 * 64 + 3 * 8 + 0 = 472.
    EXPECT_EQ(JBinnedTable::binIndex(1.0f, 0.5f, 0.0f), 7 * 64 + 3 * 8 + 0);

    // Every bin centre lies in its own bin.
    for (int32_t i = 0; i < JBinnedTable::size(); ++i) {
        float a, b, c;
        JBinnedTable::binCentre(i, a, b, c);
        ASSERT_EQ(JBinnedTable::binIndex(a, b, c), i);
    }
}

#ifdef __SSE2__
TEST(JBinnedTable, FourWideIndexEqualsScalarIndex) {
    const std::vector<float> edges = boundaryCoordinates();
    const size_t n = edges.size();
    for (size_t i = 0; i < n; ++i) {
        // The index wraps modulo n, and as i runs over the whole list, each lane of each
        // coordinate takes every edge value once. The differing offsets keep the three coordinates
        // of a lane from moving together.
        const float a[4] = {edges[i], edges[(i + 1) % n], edges[(i + 2) % n], edges[(i + 3) % n]};
        const float b[4] = {edges[(i + 5) % n], edges[i], edges[(i + 7) % n], edges[(i + 11) % n]};
        const float c[4] = {edges[(i + 13) % n], edges[(i + 3) % n], edges[i], edges[(i + 1) % n]};
        expectFourWideAgrees(a, b, c);
    }

    // The fixed seed repeats the same colours on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> inside(0.0f, 1.0f);
    std::uniform_real_distribution<float> around(-1.5f, 2.5f);
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 1000000 / 4; ++i) {
        float a[4], b[4], c[4];
        for (int l = 0; l < 4; ++l) {
            // The kind of input depends on i, not on the lane, so four lanes share one kind. Of
            // the million colours half are in range, a quarter around it and a quarter raw bits.
            switch (i % 4) {
                case 0:  // the colours the filter sees
                case 1:
                    a[l] = inside(rng), b[l] = inside(rng), c[l] = inside(rng);
                    break;
                case 2:  // out of range
                    a[l] = around(rng), b[l] = around(rng), c[l] = around(rng);
                    break;
                default: {  // any bit pattern: NaNs, infinities, huge and tiny values
                    const uint32_t u[3] = {bits(rng), bits(rng), bits(rng)};
                    // memcpy keeps the 32 bits as they are; a numeric conversion from uint32_t
                    // would never give a NaN or an infinity.
                    std::memcpy(&a[l], &u[0], 4);
                    std::memcpy(&b[l], &u[1], 4);
                    std::memcpy(&c[l], &u[2], 4);
                }
            }
        }
        expectFourWideAgrees(a, b, c);
    }
}

TEST(JBinnedTable, FourWideLookupReadsTheSameBins) {
    JBinnedTable t;
    // Steps of 0.5 are exact in float and differ for each bin, so equal values below mean equal
    // bins.
    for (int32_t i = 0; i < t.size(); ++i)
        t.setValue(i, float(i) * 0.5f);
    // The last lane wraps twice: -0.2 goes to bin 7, 1.2 to bin 1 and 0.7 to bin 5, which is index
    // 7 * 64 + 8 + 5 = 461 and value 230.5.
    const float a[4] = {0.1f, 1.0f, kNaN, -0.2f}, b[4] = {0.9f, 0.0f, 0.5f, 1.2f},
                c[4] = {0.5f, 0.99f, 0.3f, 0.7f};
    alignas(16) float out[4];
    _mm_store_ps(out, t.lookup4(_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_loadu_ps(c)));
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(out[l], t.lookup(a[l], b[l], c[l])) << l;
}
#endif

TEST(JBinnedTable, FinalizeMeansAndFilling) {
    // With no sample there is nothing to interpolate from, and finalize must leave zeros instead
    // of the result of 0 / 0.
    JBinnedTable empty;
    empty.finalize();
    for (int32_t i = 0; i < empty.size(); ++i)
        ASSERT_EQ(empty.value(i), 0.0f);

    JBinnedTable one;
    // Both samples fall into bin (2, 4, 7), index 167, so its mean is (2 + 4) / 2 = 3. As the sole
    // source it then gives 3 to the other bins as well.
    one.add(0.3f, 0.6f, 0.9f, 2.0f);
    one.add(0.31f, 0.61f, 0.91f, 4.0f);
    one.finalize();
    for (int32_t i = 0; i < one.size(); ++i)
        ASSERT_FLOAT_EQ(one.value(i), 3.0f) << i;
    EXPECT_TRUE(one.isFilled(0.3f, 0.6f, 0.9f));
    // finalize keeps the sample count, which is how measured bins stay distinguishable from
    // interpolated ones.
    EXPECT_EQ(one.count(JBinnedTable::binIndex(0.3f, 0.6f, 0.9f)), 2);
    EXPECT_FALSE(one.isFilled(0.0f, 0.0f, 0.0f));  // filled by interpolation only

    // Two filled corners: the bin halfway gets the average, bins near a corner
    // lean to it, and an interpolated bin never feeds another.
    JBinnedTable two;
    two.add(0.0f, 0.0f, 0.0f, 10.0f);  // bin (0, 0, 0)
    two.add(0.0f, 0.0f, 0.6f, 20.0f);  // bin (0, 0, 4)
    two.finalize();
    EXPECT_FLOAT_EQ(two.value(2), 15.0f);  // (0, 0, 2), equally far from both
    EXPECT_LT(two.value(1), 15.0f);
    EXPECT_GT(two.value(1), 10.0f);
    // Bin 7 is 7/8 from the first sample and 3/8 from the second, so it leans to 20.
    EXPECT_GT(two.value(7), 15.0f);
    // A bin with samples keeps its own mean exactly; interpolation must not touch it.
    EXPECT_EQ(two.value(0), 10.0f);
    EXPECT_EQ(two.value(4), 20.0f);
    // (0, 0, 1): distances 1/8 and 3/8 give weights of about 9 : 1.
    const double w1 = 1.0 / (1.0 / 64 + 1e-6), w3 = 1.0 / (9.0 / 64 + 1e-6);
    // At 9 : 1 this is about (9 * 10 + 20) / 10 = 11. The 1e-6 belongs to the expected weight, so
    // a change of the weighting in finalize has to be made here too.
    EXPECT_NEAR(two.value(1), (10 * w1 + 20 * w3) / (w1 + w3), 1e-4);
    EXPECT_FLOAT_EQ(two.minValue(), 10.0f);
    EXPECT_FLOAT_EQ(two.maxValue(), 20.0f);

    two.clear();
    EXPECT_EQ(two.mean(), 0.0f);
    EXPECT_FALSE(two.isBinFilled(0));
}

TEST(JBinnedTable, MeanAndValueAccess) {
    JBinnedTable t;
    for (int32_t i = 0; i < t.size(); ++i)
        t.setValue(i, float(i));
    // The mean of 0 .. 511 is 255.5, taken over all bins although no count has been set yet.
    EXPECT_FLOAT_EQ(t.mean(), 255.5f);
    t.setCount(5, 3);
    EXPECT_TRUE(t.isBinFilled(5));
    JBinnedTable copy = t;  // a plain value
    copy.setValue(0, 99.0f);
    EXPECT_EQ(t.value(0), 0.0f);
    EXPECT_EQ(copy.lookup(0.0f, 0.0f, 0.0f), 99.0f);
}

TEST(JPointInterpolator, NoPointsAnswersEmpty) {
    JPointInterpolator p;
    EXPECT_EQ(p.nearestIndex(1, 2, 3), -1);
    EXPECT_FALSE(p.nearest(1, 2, 3).has_value());
    // Updates without a point to land on must be dropped silently, and the queries fall back to
    // -1, an empty optional or 0.
    p.accumulate(1, 2, 3, 5.0f);
    p.accumulateMax(1, 2, 3, 5.0f);
    p.setNearest(1, 2, 3, 5.0f);
    EXPECT_EQ(p.size(), 0);
    EXPECT_EQ(p.nearestValue(1, 2, 3), 0.0f);
    EXPECT_FALSE(p.nearestIsFilled(1, 2, 3));
    EXPECT_EQ(p.valueAtNearest(1, 2, 3), 0.0f);
    EXPECT_EQ(p.interpolate(JPointInterpolator::Point{}), 0.0f);
    p.finalize();
    EXPECT_EQ(p.minValue(), 0.0f);
    EXPECT_EQ(p.maxValue(), 0.0f);
}

TEST(JPointInterpolator, NearestAndUpdates) {
    JPointInterpolator p;
    p.addPoint(0, 0, 0);
    p.addPoint(2, 0, 0);
    p.addPoint(10, 10, 10);
    EXPECT_EQ(p.nearestIndex(1, 0, 0), 0);  // tie goes to the lower index
    EXPECT_EQ(p.nearestIndex(1.01f, 0, 0), 1);
    EXPECT_EQ(p.nearest(9, 9, 9)->x, 10.0f);

    // Both samples are nearest to point 0. They stay a sum with count 2 until finalize divides: (2
    // + 6) / 2 = 4.
    p.accumulate(0.1f, 0, 0, 2.0f);
    p.accumulate(-0.1f, 0, 0, 6.0f);
    p.accumulateMax(2, 0, 0, 3.0f);
    // A smaller sample changes neither the maximum nor the count, so finalize later divides 3 by
    // 1.
    p.accumulateMax(2, 0, 0, 1.0f);
    EXPECT_EQ(p.point(1).value, 3.0f);
    EXPECT_EQ(p.point(1).count, 1);
    EXPECT_FALSE(p.nearestIsFilled(9, 9, 9));
    // Point 2 is closest but has no samples. Of the others, point 1 at squared distance 211 beats
    // point 0 at 243.
    EXPECT_EQ(p.valueAtNearest(9, 9, 9), 3.0f);  // the nearest with samples
    p.finalize();
    EXPECT_EQ(p.point(0).value, 4.0f);
    EXPECT_EQ(p.point(0).count, 2);
    EXPECT_FALSE(p.isFilled(2));
    // Point 2 is filled from squared distances 300 and 264, so it lands nearer to 3 than to 4, at
    // about 3.4.
    EXPECT_GT(p.point(2).value, 3.0f);
    EXPECT_LT(p.point(2).value, 4.0f);
    EXPECT_EQ(p.minValue(), p.point(1).value);

    p.setNearest(10, 10, 10, 7.0f);
    EXPECT_EQ(p.nearestValue(10, 10, 10), 7.0f);
    EXPECT_TRUE(p.isFilled(2));
    // Clearing drops values and counts but keeps the positions, so the same points can be filled
    // again.
    p.clearValues();
    EXPECT_EQ(p.size(), 3);
    EXPECT_EQ(p.maxValue(), 0.0f);
    p.finalize();  // without samples everything becomes 0
    EXPECT_EQ(p.point(2).value, 0.0f);
}

TEST(JPointInterpolator, WeightsFallWithTheSixthPowerOfDistance) {
    JPointInterpolator p;
    p.addPoint(0, 0, 0);
    p.addPoint(3, 0, 0);
    // With values 1 and 0 the interpolated result is simply the first point's share of the weight.
    p.setNearest(0, 0, 0, 1.0f);
    p.setNearest(3, 0, 0, 0.0f);
    // Query at x = 1: squared distances 1 and 4, so the weights are 4^3 : 1.
    JPointInterpolator::Point q;
    q.x = 1;
    EXPECT_NEAR(p.interpolate(q), 64.0 / 65.0, 1e-6);
    // Despite its name the total is a sum of squared distances, 1 + 4.
    EXPECT_NEAR(p.totalDistance(q), 5.0, 1e-9);
}

TEST(JPointInterpolator, MetricDecidesTheNearestPoint) {
    JPointInterpolator p;
    p.addPoint(0, 0, 0);  // lightness apart
    p.addPoint(1.5f, 1.5f, 0);
    // Unweighted, the squared distances are 1 and 0.25 + 2.25 = 2.5, so point 0 wins.
    EXPECT_EQ(p.nearestIndex(1, 0, 0), 0);
    // A metric that weighs the first axis 2.5 times, as the colour cells do.
    p.setMetric([](const JPointInterpolator::Point& a, const JPointInterpolator::Point& b) {
        const double dx = 2.5 * (a.x - b.x), dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    });
    // Now point 0 is at 2.5 * 2.5 = 6.25 and point 1 at 1.5625 + 2.25 = 3.8125, which turns the
    // order round.
    EXPECT_EQ(p.nearestIndex(1, 0, 0), 1);
    // A null metric brings the default distance back instead of leaving nothing to call.
    p.setMetric(nullptr);
    EXPECT_EQ(p.nearestIndex(1, 0, 0), 0);
}
