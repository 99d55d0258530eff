// Noise samples measured on synthetic patches whose noise is known: the level-0
// value is proportional to the true noise whatever the grey level, coarser
// levels carry less, each channel sees its own share, the patch size decides
// how many levels are measured, and the 72-byte stream form is exact. The
// four-wide operator paths give the same bits as the plain ones, so samples
// measured with SIMD on and off are compared with tolerance zero.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterblur.h"
#include "noise/jincrrasterio.h"
#include "noise/jnoisesample.h"
#include "support/gauss.h"
#include "support/memimage.h"

namespace {
constexpr int32_t kC = JNoiseSample::kChannels;
constexpr int32_t kL = JNoiseSample::kLevels;

uint16_t code(double v) {
    return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

// A flat colour plus one Gaussian field n per pixel, added to R, G and B with
// the given weights: equal weights give noise in Y alone.
// (MemImage cannot move, so images travel by pointer.)
std::unique_ptr<MemImage> noisyPatch(int32_t w, int32_t h, const double base[3],
                                     const double weight[3], double sigma, uint32_t seed) {
    auto image = std::make_unique<MemImage>(w, h);
    Gauss gauss(seed);
    for (JPixel16& p : image->pixels()) {
        const double n = sigma * gauss.next();
        p = JPixel16{code(base[0] + weight[0] * n), code(base[1] + weight[1] * n),
                     code(base[2] + weight[2] * n), 65535};
    }
    return image;
}

std::unique_ptr<MemImage> greyNoise(int32_t w, int32_t h, double grey, double sigma,
                                    uint32_t seed) {
    const double base[3] = {grey, grey, grey}, weight[3] = {1, 1, 1};
    return noisyPatch(w, h, base, weight, sigma, seed);
}

// Pixels of rectangle r of the source as an image of its own.
std::unique_ptr<MemImage> copyOf(const MemImage& source, const JRect<int32_t>& r) {
    auto out = std::make_unique<MemImage>(r.width(), r.height());
    for (int32_t y = 0; y < r.height(); ++y)
        for (int32_t x = 0; x < r.width(); ++x)
            out->at(x, y) = source.at(r.left + x, r.top + y);
    return out;
}

JNoiseSample measured(MemImage& image, const JRect<int32_t>& r) {
    JNoiseSample s;
    s.measure(&image, r);
    return s;
}

JNoiseSample measured(MemImage& image) {
    return measured(image, JRect<int32_t>(0, 0, image.width(), image.height()));
}

int32_t measuredLevels(const JNoiseSample& s, int32_t channel) {
    int32_t n = 0;
    while (n < kL && s.noise[channel][n] >= 0.0f)
        ++n;
    return n;
}

// Everything but the rectangle, bit for bit.
bool sameValues(const JNoiseSample& a, const JNoiseSample& b) {
    const float av[] = {a.meanY, a.meanCr, a.meanCb, a.meanR, a.meanG,
                        a.meanB, a.lab.L,  a.lab.a,  a.lab.b};
    const float bv[] = {b.meanY, b.meanCr, b.meanCb, b.meanR, b.meanG,
                        b.meanB, b.lab.L,  b.lab.a,  b.lab.b};
    return std::memcmp(av, bv, sizeof av) == 0 &&
           std::memcmp(a.noise, b.noise, sizeof a.noise) == 0;
}

bool sameSample(const JNoiseSample& a, const JNoiseSample& b) {
    return a.rect == b.rect && sameValues(a, b);
}
}  // namespace

// ---- noise measurement ---------------------------------------------------------

// The measured level-0 noise is the true noise times one constant, whatever
// the noise level and the grey it sits on; the coarser bands of white noise
// carry less and less.
TEST(NoiseSampleMeasure, LevelZeroIsProportionalToTrueNoise) {
    const double sigmas[] = {0.005, 0.01, 0.02, 0.05};
    const double greys[] = {0.25, 0.5, 0.75};
    struct Result {
        double sigma, grey, ratio;
    };
    std::vector<Result> results;
    uint32_t seed = 11;
    for (double sigma : sigmas)
        for (double grey : greys) {
            auto image = greyNoise(96, 96, grey, sigma, seed++);
            const JNoiseSample s = measured(*image);
            ASSERT_EQ(measuredLevels(s, 0), kL);
            for (int32_t l = 1; l < kL; ++l)
                EXPECT_LT(s.noise[0][l], s.noise[0][l - 1])
                    << "level " << l << " sigma " << sigma << " grey " << grey;
            // Equal noise in R, G and B is noise in Y only.
            for (int32_t c = 1; c < kC; ++c)
                EXPECT_LT(s.noise[c][0], sigma / 100) << "channel " << c;
            results.push_back({sigma, grey, s.noise[0][0] / sigma});
        }
    double mean = 0;
    for (const Result& r : results)
        mean += r.ratio / double(results.size());
    for (const Result& r : results)
        EXPECT_NEAR(r.ratio, mean, 0.05 * mean)
            << "sigma " << r.sigma << " grey " << r.grey << " ratio " << r.ratio;
    // The finest band's mean absolute value of white noise is about 0.63
    // sigma; the divisor 0.6875 turns it into a level of about 0.92 sigma. A
    // level that missed the division, or took a coarser band, lands far off.
    EXPECT_GT(mean, 0.85);
    EXPECT_LT(mean, 1.0);
}

// Every measured level, not only the finest, is its band's mean absolute
// value over 0.6875: profiles compare levels with each other, so they must
// share one scale. The band values here come from a decomposition built
// directly on the patch.
TEST(NoiseSampleMeasure, EveryLevelUsesTheSameDivisor) {
    auto image = greyNoise(60, 60, 0.5, 0.02, 17);
    const double base[3] = {0.5, 0.4, 0.6}, weight[3] = {1.0, -0.5, 0.3};
    auto coloured = noisyPatch(60, 60, base, weight, 0.03, 18);
    for (MemImage* patch : {image.get(), coloured.get()}) {
        const JNoiseSample s = measured(*patch);
        for (int32_t c = 0; c < kC; ++c) {
            JIncrRaster_AdapterToRGBX rgbx(patch, 0, patch->width() - 1);
            JIncrRaster_RGBXToYCrCb plane(&rgbx, c);
            JIncrRaster* bands[kL] = {};
            JIncrRaster* blurs[kL] = {};
            buildBandDecomposition(&plane, kL, bands, blurs);
            for (int32_t l = 0; l < kL; ++l) {
                float mean;
                {
                    JIncrRaster_MeanAbs meter(bands[l]);
                    mean = meter.mean();
                }
                EXPECT_FLOAT_EQ(s.noise[c][l] * 0.6875f, mean) << "channel " << c << " level " << l;
            }
            for (int32_t l = kL - 1; l >= 0; --l) {
                delete bands[l];
                delete blurs[l];
            }
        }
    }
}

// Noise added to one of R, G, B reaches Y, Cr and Cb in the proportions of
// that primary's weights, so each channel is measured from its own plane in
// the order Y, Cr, Cb.
TEST(NoiseSampleMeasure, EachChannelMeasuresItsOwnPlane) {
    struct Case {
        const char* name;
        double weight[3];
        double share[3];  // |weight of the primary| in Y, Cr, Cb
    };
    const Case cases[] = {
        {"red", {1, 0, 0}, {0.2989, 0.5, 0.1687}},
        {"green", {0, 1, 0}, {0.5866, 0.4183, 0.3312}},
        {"blue", {0, 0, 1}, {0.1145, 0.0817, 0.5}},
    };
    const double base[3] = {0.5, 0.5, 0.5};
    for (const Case& c : cases) {
        auto image = noisyPatch(80, 80, base, c.weight, 0.04, 5);
        const JNoiseSample s = measured(*image);
        for (int32_t ch = 1; ch < kC; ++ch) {
            const double expected = c.share[ch] / c.share[0];
            EXPECT_NEAR(s.noise[ch][0] / s.noise[0][0], expected, 0.02 * expected)
                << c.name << " channel " << ch;
        }
    }
}

TEST(NoiseSampleMeasure, UniformPatchIsNoiseFreeAtEveryMeasuredLevel) {
    for (int32_t side : {20, 60}) {
        MemImage image(side, side);
        const JPixel16 colour{40000, 21000, 9000, 65535};
        std::fill(image.pixels().begin(), image.pixels().end(), colour);
        const JNoiseSample s = measured(image);
        for (int32_t c = 0; c < kC; ++c) {
            ASSERT_EQ(measuredLevels(s, c), JNoiseSample::measurableLevels(side));
            for (int32_t l = 0; l < measuredLevels(s, c); ++l)
                EXPECT_NEAR(s.noise[c][l], 0.0f, 1e-6f) << c << " " << l;
        }
        JLabCoord lab;
        pixelToLab(lab, colour);
        EXPECT_NEAR(s.lab.L, lab.L, 1e-4f);
        EXPECT_NEAR(s.lab.a, lab.a, 1e-4f);
        EXPECT_NEAR(s.lab.b, lab.b, 1e-4f);
        // The RGB and YCrCb means come back from the Lab mean.
        const float r = colour.r / 65535.0f, g = colour.g / 65535.0f, b = colour.b / 65535.0f;
        EXPECT_NEAR(s.meanR, r, 2e-3f);
        EXPECT_NEAR(s.meanG, g, 2e-3f);
        EXPECT_NEAR(s.meanB, b, 2e-3f);
        float y, cr, cb;
        rgbToYCrCb(r, g, b, y, cr, cb);
        EXPECT_NEAR(s.meanY, y, 2e-3f);
        EXPECT_NEAR(s.meanCr, cr, 2e-3f);
        EXPECT_NEAR(s.meanCb, cb, 2e-3f);
    }
}

// The colour is the mean of the pixels' Lab values, not the Lab value of the
// mean RGB: for a patch of two colours the two differ clearly.
TEST(NoiseSampleMeasure, ColourIsTheMeanInLab) {
    MemImage image(30, 20);
    const JPixel16 dark{6000, 3000, 2000, 65535}, light{60000, 62000, 30000, 65535};
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x)
            image.at(x, y) = x < 15 ? dark : light;
    const JNoiseSample s = measured(image);
    JLabCoord a, b;
    pixelToLab(a, dark);
    pixelToLab(b, light);
    EXPECT_NEAR(s.lab.L, (a.L + b.L) / 2, 1e-3f);
    EXPECT_NEAR(s.lab.a, (a.a + b.a) / 2, 1e-3f);
    EXPECT_NEAR(s.lab.b, (a.b + b.b) / 2, 1e-3f);
}

// The smaller side decides how many levels are measured; the rest stay -1 in
// every channel. Patches are cut from a larger noisy image at an offset.
TEST(NoiseSampleMeasure, PatchSizeDecidesTheMeasuredLevels) {
    struct Case {
        int32_t w, h, levels;
    };
    const Case cases[] = {{2, 2, 1},    {14, 14, 1}, {15, 15, 2}, {22, 22, 2}, {23, 23, 3},
                          {38, 38, 3},  {39, 39, 4}, {54, 54, 4}, {55, 55, 5}, {100, 14, 1},
                          {14, 100, 1}, {70, 23, 3}, {9, 60, 1},  {3, 5, 1}};
    auto image = greyNoise(120, 120, 0.5, 0.02, 3);
    for (const Case& c : cases) {
        const JNoiseSample s = measured(*image, JRect<int32_t>(7, 5, 7 + c.w, 5 + c.h));
        EXPECT_EQ(JNoiseSample::measurableLevels(std::min(c.w, c.h)), c.levels);
        for (int32_t ch = 0; ch < kC; ++ch) {
            EXPECT_EQ(measuredLevels(s, ch), c.levels) << c.w << "x" << c.h << " channel " << ch;
            for (int32_t l = c.levels; l < kL; ++l)
                EXPECT_EQ(s.noise[ch][l], -1.0f);
        }
        for (int32_t l = 0; l < c.levels; ++l)
            EXPECT_GT(s.noise[0][l], 0.0f);
    }
}

// A rectangle is clipped to the image; measuring it through the image gives
// the bits of measuring the same pixels as an image of their own, with SIMD
// off and on alike.
TEST(NoiseSampleMeasure, RectangleIsClippedAndMeasuredInPlace) {
    struct Case {
        JRect<int32_t> asked, clipped;
    };
    const Case cases[] = {
        {{10, 12, 70, 60}, {10, 12, 70, 60}},
        {{40, 50, 200, 300}, {40, 50, 90, 80}},
        {{-20, -5, 30, 25}, {0, 0, 30, 25}},
        {{-1000, -1000, 1000, 1000}, {0, 0, 90, 80}},
    };
    auto image = greyNoise(90, 80, 0.4, 0.03, 21);
    for (const Case& c : cases) {
        auto own = copyOf(*image, c.clipped);
        JNoiseSample first;
        for (bool simd : {false, true}) {
            const JSimdScope scope(simd);
            const JNoiseSample inPlace = measured(*image, c.asked);
            const JNoiseSample alone = measured(*own);
            EXPECT_EQ(inPlace.rect, c.clipped);
            EXPECT_TRUE(sameValues(inPlace, alone)) << c.asked.left << "," << c.asked.top;
            if (!simd)
                first = inPlace;
            else
                EXPECT_TRUE(sameSample(first, inPlace)) << "four-wide differs";
        }
    }
}

// Patches below 2 x 2 after clipping are refused and the sample keeps what it
// had.
TEST(NoiseSampleMeasure, RefusesPatchesBelowTwoByTwo) {
    const JRect<int32_t> refused[] = {
        {5, 5, 6, 6},          // one pixel
        {5, 5, 6, 30},         // one column
        {5, 5, 30, 6},         // one row
        {5, 5, 5, 30},         // empty
        {30, 30, 5, 5},        // reversed
        {100, 100, 120, 120},  // outside
        {-10, 0, 1, 20},       // one column left after clipping
        {0, 39, 20, 60},       // one row left after clipping
    };
    auto image = greyNoise(40, 40, 0.5, 0.02, 8);
    JNoiseSample s = measured(*image, JRect<int32_t>(2, 3, 30, 33));
    const JNoiseSample before = s;
    for (const JRect<int32_t>& r : refused) {
        EXPECT_THROW(s.measure(image.get(), r), JEx) << r.left << "," << r.top << "," << r.right;
        EXPECT_TRUE(sameSample(s, before));
    }
    MemImage thin(1, 30);
    EXPECT_THROW(s.measureChannel(&thin, 0), JEx);
    EXPECT_THROW(s.measureChannel(image.get(), 3), JEx);
    EXPECT_THROW(s.measureChannel(image.get(), -1), JEx);
    EXPECT_TRUE(sameSample(s, before));
}

// ---- stream form ---------------------------------------------------------------

namespace {
QByteArray written(const JNoiseSample& s, QDataStream::ByteOrder order,
                   QDataStream::FloatingPointPrecision precision) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(order);
    out.setFloatingPointPrecision(precision);
    s.write(out);
    // The caller's setting survives the call.
    EXPECT_EQ(out.floatingPointPrecision(), precision);
    return bytes;
}
}  // namespace

TEST(NoiseSampleStream, RoundTripsBitForBit) {
    auto image = greyNoise(60, 40, 0.6, 0.02, 31);
    const JNoiseSample original = measured(*image, JRect<int32_t>(3, 4, 43, 28));
    ASSERT_EQ(measuredLevels(original, 0), 3);
    for (auto order : {QDataStream::BigEndian, QDataStream::LittleEndian})
        for (auto precision : {QDataStream::SinglePrecision, QDataStream::DoublePrecision}) {
            const QByteArray bytes = written(original, order, precision);
            ASSERT_EQ(bytes.size(), JNoiseSample::kStreamBytes);
            JNoiseSample back;
            back.rect = JRect<int32_t>(1, 2, 3, 4);
            QDataStream in(bytes);
            in.setByteOrder(order);
            in.setFloatingPointPrecision(precision);
            back.read(in);
            EXPECT_EQ(in.status(), QDataStream::Ok);
            EXPECT_TRUE(in.atEnd());
            EXPECT_EQ(in.floatingPointPrecision(), precision);
            // Colour and noise as written, the means recomputed from the colour,
            // and the reader's own rectangle.
            EXPECT_TRUE(sameValues(back, original)) << order << " " << precision;
            EXPECT_EQ(back.rect, JRect<int32_t>(1, 2, 3, 4));
        }
}

// Byte layout: L*, a*, b*, then Y, Cr and Cb levels 0 .. 4, big-endian IEEE
// single floats; levels not measured as -1.
TEST(NoiseSampleStream, LayoutIsEighteenSingleFloats) {
    JNoiseSample s;
    s.lab = JLabCoord(50.0f, -2.5f, 0.25f);
    const float y[kL] = {0.5f, 0.25f, -1, -1, -1};
    const float cr[kL] = {2.0f, 1.0f, -1, -1, -1};
    const float cb[kL] = {0.125f, -1, -1, -1, -1};
    std::copy(y, y + kL, s.noise[0]);
    std::copy(cr, cr + kL, s.noise[1]);
    std::copy(cb, cb + kL, s.noise[2]);
    // clang-format off
    const QByteArray expected = QByteArray::fromHex(
        "42480000" "c0200000" "3e800000"                        // lab
        "3f000000" "3e800000" "bf800000" "bf800000" "bf800000"  // Y
        "40000000" "3f800000" "bf800000" "bf800000" "bf800000"  // Cr
        "3e000000" "bf800000" "bf800000" "bf800000" "bf800000"  // Cb
    );
    // clang-format on
    EXPECT_EQ(written(s, QDataStream::BigEndian, QDataStream::DoublePrecision).toHex(),
              expected.toHex());
}

TEST(NoiseSampleStream, ShortStreamLeavesTheSampleUnchanged) {
    auto image = greyNoise(30, 30, 0.3, 0.01, 41);
    const JNoiseSample source = measured(*image);
    auto other = greyNoise(25, 25, 0.7, 0.04, 42);
    JNoiseSample target = measured(*other);
    const JNoiseSample before = target;
    const QByteArray bytes = written(source, QDataStream::BigEndian, QDataStream::SinglePrecision);
    for (int32_t length : {0, 4, 12, 71}) {
        QDataStream in(bytes.left(length));
        target.read(in);
        EXPECT_EQ(in.status(), QDataStream::ReadPastEnd) << length;
        EXPECT_TRUE(sameSample(target, before)) << length;
    }
}
