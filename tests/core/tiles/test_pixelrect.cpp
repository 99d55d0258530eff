// Pixel planes: sizing, fills from an image, copies and statistics.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/colour/jcolor.h"
#include "core/jex.h"
#include "core/tiles/jpixelrect.h"

namespace {
using R = JRect<int32_t>;

// An image whose pixel at (x, y) is computed, so large windows cost no memory.
// Records every readRow call and can fail on a chosen row.
class PatternImage : public JImageAdapter {
public:
    // Columns x0 to x1 are both included, as in readRow's arguments.
    struct Read {
        int32_t y, x0, x1;
        bool operator==(const Read&) const = default;
    };
    PatternImage(int32_t w, int32_t h) : m_w(w), m_h(h) {}
    // Static, so a test can work out an expected pixel without adding to reads. The casts keep the
    // low 16 bits: at (1927, 0) red is 71299 - 65536 = 5763.
    static JPixel16 pixelAt(int32_t x, int32_t y) {
        return JPixel16{uint16_t(x * 37 + y * 11), uint16_t(x * 5 + y * 301), uint16_t(x ^ y),
                        65535};
    }
    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        // Runs before the span is recorded, so one that it refuses by throwing does not appear in
        // reads.
        checkSpan(y, x0, x1);
        reads.push_back({y, x0, x1});
        // The failing row is already in reads at this point, but nothing has been stored in dst.
        if (y == failAtRow)
            throw JEx("read failed");
        for (int32_t x = x0; x <= x1; ++x)
            dst[x - x0] = pixelAt(x, y);
    }
    void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}

    std::vector<Read> reads;
    // Row -1 lies outside the image, so by default no read fails.
    int32_t failAtRow = -1;

private:
    int32_t m_w, m_h;
};

// A one-plane object holding the given values.
void setPlane(JPixelRect& p, int32_t w, int32_t h, const std::vector<float>& values) {
    // Must come before the copy, as it provides the plane that is written. The values are laid out
    // row by row and must not number more than w * h.
    p.resize(w, h);
    std::copy(values.begin(), values.end(), p.plane(0));
}
}  // namespace

TEST(JPixelRect, SizingKeepsOrDropsPlanes) {
    JPixelRect p(3);
    EXPECT_EQ(p.width(), 0);
    EXPECT_EQ(p.height(), 0);
    EXPECT_EQ(p.planeCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.planes()[i], nullptr);

    p.resize(4, 2);
    float* before = p.plane(1);
    ASSERT_NE(before, nullptr);
    // Index 7 is the last value of a 4 x 2 plane.
    before[7] = 42.0f;
    p.setSize(4, 2);  // same size: same planes, same contents
    EXPECT_EQ(p.plane(1), before);
    EXPECT_EQ(p.plane(1)[7], 42.0f);

    p.resize(2, 4);
    EXPECT_EQ(p.width(), 2);
    EXPECT_EQ(p.height(), 4);
    // One dimension of zero or less empties both: 0 x 5 reports height 0, not 5.
    for (const auto& size : {std::pair{0, 5}, std::pair{5, -1}, std::pair{0, 0}}) {
        p.resize(size.first, size.second);
        EXPECT_EQ(p.width(), 0);
        EXPECT_EQ(p.height(), 0);
        EXPECT_EQ(p.plane(0), nullptr);
    }
    // Planes are needed again here, or freePlanes would have nothing to drop.
    p.resize(3, 3);
    p.freePlanes();
    EXPECT_EQ(p.width(), 0);
    EXPECT_EQ(p.plane(2), nullptr);
}

TEST(JPixelRect, FillReadsTheRectangleRowByRow) {
    PatternImage image(40, 30);
    JPixelRect p(3);
    // Right and bottom are exclusive, so this covers columns 10 to 12 of rows 20 and 21, while the
    // recorded reads name their last column inclusively.
    p.fillRGB(image, R(10, 20, 13, 22));
    EXPECT_EQ(image.reads, (std::vector<PatternImage::Read>{{20, 10, 12}, {21, 10, 12}}));
    ASSERT_EQ(p.width(), 3);
    ASSERT_EQ(p.height(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const JPixel16 px = PatternImage::pixelAt(10 + x, 20 + y);
            EXPECT_EQ(p.plane(0)[y * 3 + x], px.r / 65535.0f);
            EXPECT_EQ(p.plane(2)[y * 3 + x], px.b / 65535.0f);
        }

    JPixelRect lab(3);
    lab.fill(image, R(5, 5, 9, 8));
    JLabCoord want;
    // The last pixel of the 4 x 3 window, image position (8, 7) and plane index 11, shows up a
    // wrong origin or row length.
    pixelToLab(want, PatternImage::pixelAt(5 + 3, 5 + 2));
    EXPECT_EQ(lab.plane(0)[2 * 4 + 3], want.L);
    EXPECT_EQ(lab.plane(1)[2 * 4 + 3], want.a);
    EXPECT_EQ(lab.plane(2)[2 * 4 + 3], want.b);
}

TEST(JPixelRect, FillRgbScalesChannels) {
    struct OnePixel : JImageAdapter {
        int32_t width() const override { return 1; }
        int32_t height() const override { return 1; }
        // Full scale must give exactly 1, which pins the divisor to 65535. With 65536 the blue
        // value would be exactly 0.5 and red would fall short of 1.
        void readRow(int32_t, int32_t, int32_t, JPixel16* dst) override {
            *dst = JPixel16{65535, 0, 32768, 0};
        }
        void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}
    } image;
    JPixelRect p(3);
    p.fillRGB(image, R(0, 0, 1, 1));
    EXPECT_EQ(p.plane(0)[0], 1.0f);
    EXPECT_EQ(p.plane(1)[0], 0.0f);
    EXPECT_EQ(p.plane(2)[0], 32768.0f / 65535.0f);
}

// Whole profiler windows, the second of the same size (planes kept), and
// nothing on standard output.
TEST(JPixelRect, FillYCrCbFillsWindowsSilently) {
    PatternImage image(2000, 1100);
    JPixelRect p(3);
    testing::internal::CaptureStdout();
    p.fillYCrCb(image, R(904, 0, 1928, 1024));
    // Rows 76 to 1099 end on the image's last row. With the planes kept, values left from the
    // first window would show up in the checks below.
    p.fillYCrCb(image, R(0, 76, 1024, 1100));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(p.width(), 1024);
    ASSERT_EQ(p.height(), 1024);
    float y, cr, cb;
    pixelToYCrCb(PatternImage::pixelAt(17, 76 + 1000), y, cr, cb);
    EXPECT_EQ(p.plane(0)[1000 * 1024 + 17], y);
    EXPECT_EQ(p.plane(1)[1000 * 1024 + 17], cr);
    EXPECT_EQ(p.plane(2)[1000 * 1024 + 17], cb);
}

TEST(JPixelRect, FillFailuresPropagate) {
    PatternImage image(20, 20);
    // The rectangle below covers rows 5 to 8, so one row is read before the failure.
    image.failAtRow = 6;
    JPixelRect p(3);
    EXPECT_THROW(p.fill(image, R(0, 5, 8, 9)), JEx);
    EXPECT_EQ(p.width(), 8);  // sized for the rectangle, partly written
    EXPECT_EQ(p.height(), 4);
    // Turned off again so that the next exception can only come from the range: columns 15 to 24
    // pass the last column, 19.
    image.failAtRow = -1;
    EXPECT_THROW(p.fill(image, R(15, 0, 25, 2)), JEx);  // outside the image

    JPixelRect two(2);
    // The rectangle is valid here; two planes cannot take three channels.
    EXPECT_THROW(two.fillRGB(image, R(0, 0, 2, 2)), JEx);
}

TEST(JPixelRect, CopyFromTakesASubRectangle) {
    JPixelRect src(2);
    src.resize(5, 4);
    // Each value is its own index, y * 5 + x, with 100 added in the second plane, so the expected
    // numbers show where they came from.
    for (int i = 0; i < 20; ++i) {
        src.plane(0)[i] = float(i);
        src.plane(1)[i] = float(100 + i);
    }
    JPixelRect dst(2);
    // Row 2 starts at index 10, so columns 1 to 3 give 11, 12, 13, and row 3 gives 16, 17, 18.
    dst.copyFrom(src, R(1, 2, 4, 4));
    ASSERT_EQ(dst.width(), 3);
    ASSERT_EQ(dst.height(), 2);
    EXPECT_EQ(std::vector<float>(dst.plane(0), dst.plane(0) + 6),
              (std::vector<float>{11, 12, 13, 16, 17, 18}));
    EXPECT_EQ(dst.plane(1)[5], 118.0f);

    // The object shrinks from 5 x 4 to 2 x 2 while it is also the source, so the old values must
    // survive until they are copied. Index 1 * 5 + 3 = 8 comes first.
    src.copyFrom(src, R(3, 1, 5, 3));  // from itself
    EXPECT_EQ(std::vector<float>(src.plane(0), src.plane(0) + 4),
              (std::vector<float>{8, 9, 13, 14}));

    EXPECT_THROW(dst.copyFrom(src, R(0, 0, 3, 3)), JEx);  // beyond the 2 x 2 source
    EXPECT_THROW(dst.copyFrom(src, R(-1, 0, 1, 1)), JEx);
    JPixelRect three(3);
    EXPECT_THROW(three.copyFrom(src, R(0, 0, 1, 1)), JEx);  // source has 2 planes
}

TEST(JPixelRect, PlaneStatistics) {
    JPixelRect p(1);
    setPlane(p, 2, 1, {1, 3});
    EXPECT_EQ(p.sum(p.plane(0)), 4.0f);
    EXPECT_EQ(p.mean(p.plane(0)), 2.0f);
    EXPECT_EQ(p.stdDev(p.plane(0)), 1.0f);  // divisor N
    // Both values lie 1 from the mean 2; that average deviation is then divided by 0.6875.
    EXPECT_FLOAT_EQ(p.meanAbsDev(p.plane(0)), 1.0f / 0.6875f);

    // Small differences on a large offset: extended-precision sums keep them.
    setPlane(p, 4, 1, {1e8f, 1.0f, -1e8f, 2.0f});
    // Floats near 1e8 are 8 apart, so a single-precision running sum would lose the 1 and end at
    // 2.
    EXPECT_EQ(p.sum(p.plane(0)), 3.0f);

    setPlane(p, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    float m = -1;
    EXPECT_FLOAT_EQ(p.regionMean(p.plane(0), R(1, 1, 3, 3)), 7.0f);
    // Squared distances from 7 are 4, 1, 1 and 4, so 10 / 4 = 2.5. The mean comes back through m.
    EXPECT_FLOAT_EQ(p.regionVariance(p.plane(0), R(1, 1, 3, 3), m), 2.5f);  // {5,6,8,9}
    EXPECT_FLOAT_EQ(m, 7.0f);
    EXPECT_EQ(p.regionVariance(p.plane(0), R(2, 2, 2, 3), m), 0.0f);  // empty region
    EXPECT_EQ(m, 0.0f);
    EXPECT_THROW(p.regionMean(p.plane(0), R(0, 0, 4, 1)), JEx);
    // A reversed rectangle is an error, unlike the empty one above, which gives 0.
    EXPECT_THROW(p.regionMean(p.plane(0), R(2, 0, 1, 1)), JEx);

    // Never sized, so the plane is null and the count is 0; the results must be 0 rather than a
    // division by zero.
    JPixelRect empty(1);
    EXPECT_EQ(empty.sum(empty.plane(0)), 0.0f);
    EXPECT_EQ(empty.mean(empty.plane(0)), 0.0f);
    EXPECT_EQ(empty.stdDev(empty.plane(0)), 0.0f);
    EXPECT_EQ(empty.meanAbsDev(empty.plane(0)), 0.0f);
}

TEST(JPixelRect, QuadrantUniformity) {
    JPixelRect p(1);
    float score = -1;

    setPlane(p, 4, 4, std::vector<float>(16, 5.0f));  // constant
    EXPECT_TRUE(p.isUniform(p.plane(0), 1.0f, 0.0f, score));
    EXPECT_EQ(score, 0.0f);
    // The comparison is strict: a score of 0 does not pass a limit of 0.
    EXPECT_FALSE(p.isUniform(p.plane(0), 0.0f, 0.0f, score));

    // 5 x 3: quadrants 2 x 1, 3 x 1, 2 x 2 and 3 x 2, so the middle column and
    // row belong to the right and bottom quadrants. Columns 2 and 3 hold 9 and
    // row 0 is one higher:
    //   1 1 10 10 1
    //   0 0  9  9 0
    //   0 0  9  9 0
    std::vector<float> v(15, 0.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            v[size_t(y * 5 + x)] = (x == 2 || x == 3 ? 9.0f : 0.0f) + (y == 0 ? 1.0f : 0.0f);
    setPlane(p, 5, 3, v);
    // Quadrant means 1, 7, 0, 6 and variances 0, 18, 0, 18: spread 7, ratio 18.
    const float d = 7.0f * 7.0f + 18.0f * 18.0f;
    // The limit is the sum of the squared thresholds, 100 + 289 = 389. With 16 as the second it is
    // 100 + 256 = 356.
    EXPECT_TRUE(p.isUniform(p.plane(0), 10.0f, 17.0f, score));   // 373 < 389
    EXPECT_FALSE(p.isUniform(p.plane(0), 10.0f, 16.0f, score));  // 373 >= 356
    EXPECT_FLOAT_EQ(score, d * 16.0f / std::sqrt(15.0f));

    // The NaN sits in the top left quadrant and must make the test fail however large the
    // thresholds are.
    v[0] = std::numeric_limits<float>::quiet_NaN();
    setPlane(p, 5, 3, v);
    EXPECT_FALSE(p.isUniform(p.plane(0), 1e30f, 1e30f, score));

    // The lone pixel falls in the bottom right quadrant. Were the empty ones counted as mean 0,
    // the spread of 4 would give 16, above the limit of 2.
    setPlane(p, 1, 1, {4.0f});  // three quadrants without values
    EXPECT_TRUE(p.isUniform(p.plane(0), 1.0f, 1.0f, score));
    setPlane(p, 1, 3, {4.0f, 4.0f, 8.0f});
    // The top holds {4} and the bottom {4, 8}. The spread of 2 squared is 4, already above the
    // limit 1 + 1.
    EXPECT_FALSE(p.isUniform(p.plane(0), 1.0f, 1.0f, score));  // means 4 and 6
    p.freePlanes();
    // Having no pixels counts as not uniform, although the score is 0 as for a constant plane.
    EXPECT_FALSE(p.isUniform(p.plane(0), 1.0f, 1.0f, score));
    EXPECT_EQ(score, 0.0f);
}
