// The profile that the automatic profiler makes of a chart photograph, used
// through the filter engine, against a profile measured by hand on the same
// chart squares: on flat squares that neither profile measured it must take
// out as much noise, and on squares of fine low-contrast detail it must not
// smooth more or less than the hand-made one.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "noise/jautoprofiler.h"
#include "noise/jcolorchart.h"
#include "noise/jdenoiser.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "noise/jnoisesample.h"
#include "support/gauss.h"
#include "support/memimage.h"
#include "support/noisyscene.h"

namespace {
using R = JRect<int32_t>;

uint16_t code(double v) {
    return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

R inset(const R& r, int32_t d) {
    return {r.left + d, r.top + d, r.right - d, r.bottom - d};
}

bool inside(const R& inner, const R& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Fifteen chart colours, each as a measuring square of 150 pixels and a
// held-out square of 100 pixels with the same colour and noise, plus six
// detail squares (a chart colour under a fine grey texture of 4-pixel cells),
// all on a coarse random texture that is never flat.
//
// The image is 1026 pixels square, so the profiler analyses one window of
// 1024 (the windows at 904 are 122 pixels and skipped) and no square is cut
// by a window edge. Within that window a measuring square holds regions of 16
// blocks, a held-out square only regions of 8, so the profiler always prefers
// the measuring square of a colour and the held-out squares stay unmeasured.
struct ChartWithHeldOutSquares {
    static constexpr int32_t kSide = 150, kHeldOutSide = 100, kPitch = 171, kGrid = 6;
    static constexpr int32_t kColours = 15, kDetailSquares = 6;
    // Noise of R, G and B, each growing with the channel's value as a
    // sensor's does, so that the profile's colour model matters.
    static constexpr double kSigma[3] = {0.012, 0.008, 0.016};
    static double sigma(int32_t channel, double value) { return kSigma[channel] * (0.5 + value); }
    // Standard deviation of the detail texture, added to R, G and B alike:
    // about three times the Y noise, which the filter is to keep.
    static constexpr double kDetailSigma = 0.02;

    std::unique_ptr<MemImage> image;
    std::unique_ptr<MemImage> clean;  // the detail squares without noise
    std::vector<JLabCoord> colours;
    std::vector<R> measuring, heldOut;  // by colour
    std::vector<R> detail;

    // Spread over the six shades and most hues of the chart, grey included.
    static int32_t chartIndex(int32_t i) { return i * 72 / kColours + i % 3; }
    static int32_t detailColour(int32_t d) { return d * 5 / 2; }

    static R slot(int32_t k, int32_t side) {
        const int32_t x = (k % kGrid) * kPitch + (kPitch - side) / 2;
        const int32_t y = (k / kGrid) * kPitch + (kPitch - side) / 2;
        return {x, y, x + side, y + side};
    }

    ChartWithHeldOutSquares() {
        const int32_t size = kGrid * kPitch;
        image = std::make_unique<MemImage>(size, size);
        clean = std::make_unique<MemImage>(size, size);
        Gauss gauss(31337);

        const int32_t tw = size / 6 + 1;
        std::vector<JPixel16> texture;
        for (int32_t k = 0; k < tw * tw; ++k)
            texture.push_back(JPixel16{code(gauss.uniform()), code(gauss.uniform()),
                                       code(gauss.uniform()), 65535});
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                image->at(x, y) = texture[size_t((y / 6) * tw + x / 6)];

        // offset(x, y) is added to the colour's R, G and B before the noise.
        auto fill = [&](const R& sq, const JLabCoord& lab, auto offset) {
            float rgb[3];
            labToRgb(lab, rgb[0], rgb[1], rgb[2]);
            for (int32_t y = sq.top; y < sq.bottom; ++y)
                for (int32_t x = sq.left; x < sq.right; ++x) {
                    uint16_t noisy[3], base[3];
                    for (int32_t c = 0; c < 3; ++c) {
                        const double v = rgb[c] + offset(x - sq.left, y - sq.top);
                        base[c] = code(v);
                        noisy[c] = code(v + sigma(c, v) * gauss.next());
                    }
                    image->at(x, y) = JPixel16{noisy[0], noisy[1], noisy[2], 65535};
                    clean->at(x, y) = JPixel16{base[0], base[1], base[2], 65535};
                }
        };

        const JColorChart& chart = JColorChart::instance();
        auto flat = [](int32_t, int32_t) { return 0.0; };
        for (int32_t i = 0; i < kColours; ++i) {
            const int32_t k = chartIndex(i);
            colours.push_back(chart.patch(k / chart.columns(), k % chart.columns()));
            measuring.push_back(slot(2 * i, kSide));
            heldOut.push_back(slot(2 * i + 1, kHeldOutSide));
            fill(measuring.back(), colours.back(), flat);
            fill(heldOut.back(), colours.back(), flat);
        }
        constexpr int32_t kCells = kSide / 4 + 1;
        for (int32_t d = 0; d < kDetailSquares; ++d) {
            std::vector<double> cells;
            for (int32_t k = 0; k < kCells * kCells; ++k)
                cells.push_back(kDetailSigma * gauss.next());
            detail.push_back(slot(2 * kColours + d, kSide));
            fill(detail.back(), colours[size_t(detailColour(d))], [&cells](int32_t x, int32_t y) {
                return cells[size_t((y / 4) * kCells + x / 4)];
            });
        }
    }
};

const ChartWithHeldOutSquares& chartPhoto() {
    static const ChartWithHeldOutSquares photo;
    return photo;
}

// Factory settings for the profile, sharpening off: sharpening raises what is
// left of the noise by the same factor for every profile and would only blur
// the comparison.
std::unique_ptr<MemImage> denoise(MemImage& source, const JNoiseProfile& profile) {
    JFilterSettings settings;
    settings.setUsmAmount(1.0f);
    settings.computeTables(&profile);
    auto out = std::make_unique<MemImage>(source.width(), source.height());
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(2);
    EXPECT_TRUE(
        engine.filterRegion(&source, {0, 0, source.width(), source.height()}, out.get(), nullptr));
    return out;
}

// Standard deviation of Y, Cr and Cb within each square's interior (16
// pixels from its edges, where the coarse bands no longer see the texture
// around it), pooled over the squares.
std::array<double, 3> flatNoise(const MemImage& image, const std::vector<R>& squares) {
    std::array<double, 3> pooled{};
    int64_t n = 0;
    for (const R& sq : squares) {
        const R r = inset(sq, 16);
        std::array<double, 3> sum{}, sum2{};
        int64_t m = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const auto v = scene::yCrCb(image.at(x, y));
                for (size_t c = 0; c < 3; ++c) {
                    sum[c] += v[c];
                    sum2[c] += v[c] * v[c];
                }
                ++m;
            }
        for (size_t c = 0; c < 3; ++c)
            pooled[c] += sum2[c] - sum[c] * sum[c] / double(m);
        n += m;
    }
    for (size_t c = 0; c < 3; ++c)
        pooled[c] = std::sqrt(pooled[c] / double(n));
    return pooled;
}

// Root mean square of the Y difference from the clean picture within the
// detail squares' interiors: the noise left plus the detail lost.
double detailError(const MemImage& image, const ChartWithHeldOutSquares& photo) {
    double sum2 = 0.0;
    int64_t n = 0;
    for (const R& sq : photo.detail) {
        const R r = inset(sq, 16);
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const double d =
                    scene::yCrCb(image.at(x, y))[0] - scene::yCrCb(photo.clean->at(x, y))[0];
                sum2 += d * d;
                ++n;
            }
    }
    return std::sqrt(sum2 / double(n));
}

// A profile of the same samples with every measured noise level scaled.
void scaledProfile(const JNoiseProfile& from, double factor, JNoiseProfile& to) {
    for (int32_t i = 0; i < from.sampleCount(); ++i) {
        JNoiseSample s = from.sample(i);
        for (auto& channel : s.noise)
            for (float& level : channel)
                if (level > 0.0f)
                    level = float(level * factor);
        to.appendSample(s);
    }
    to.recompute();
}

struct Outcome {
    std::array<double, 3> flat;  // Y, Cr, Cb noise left on the held-out squares
    double detail;               // Y error on the detail squares
};

Outcome filterWith(const JNoiseProfile& profile) {
    const ChartWithHeldOutSquares& photo = chartPhoto();
    const auto out = denoise(*photo.image, profile);
    return {flatNoise(*out, photo.heldOut), detailError(*out, photo)};
}
}  // namespace

// The fixture itself: colours far enough apart for the profiler to keep one
// region of each (it merges colours closer than 10 units).
TEST(AutoProfileEngine, ChartColoursAreDistinct) {
    const ChartWithHeldOutSquares& photo = chartPhoto();
    for (size_t i = 0; i < photo.colours.size(); ++i)
        for (size_t j = i + 1; j < photo.colours.size(); ++j)
            EXPECT_GT(photo.colours[i].distance(photo.colours[j]), 12.0f) << i << " " << j;
}

// The profile measured on the chart is the same, sample for sample and in the
// same order, whatever the number of threads the profiler scans with.
TEST(AutoProfileEngine, SameSamplesOnAnyThreadCount) {
    const ChartWithHeldOutSquares& photo = chartPhoto();
    auto samplesWith = [&photo](int32_t threads) {
        JNoiseProfile profile;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(
            JAutoProfiler::profileImage(photo.image.get(), &profile, false, nullptr, threads));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        std::vector<JNoiseSample> samples;
        for (int32_t i = 0; i < profile.sampleCount(); ++i)
            samples.push_back(profile.sample(i));
        return samples;
    };
    const std::vector<JNoiseSample> one = samplesWith(1);
    ASSERT_GE(one.size(), size_t(ChartWithHeldOutSquares::kColours - 1));
    for (const int32_t threads : {2, 8}) {
        const std::vector<JNoiseSample> many = samplesWith(threads);
        ASSERT_EQ(many.size(), one.size()) << threads;
        for (size_t k = 0; k < one.size(); ++k) {
            EXPECT_EQ(many[k].rect, one[k].rect) << threads << " " << k;
            EXPECT_EQ(std::memcmp(many[k].noise, one[k].noise, sizeof one[k].noise), 0)
                << threads << " " << k;
        }
    }
}

// On flat squares neither profile measured, the automatic profile leaves the
// same noise in Y, Cr and Cb as the hand-made one, and on fine detail it
// keeps as much; a profile four times too quiet or too noisy does not.
//
// Measured, alike on both SIMD paths: flat noise Y, Cr, Cb unfiltered 0.00581,
// 0.00639, 0.00719; hand-made profile 0.00262, 0.00163, 0.00183 (the floor
// 1 - strength of the factory settings); automatic profile the same to four
// digits. Detail error unfiltered 0.00573, hand-made 0.00531, automatic
// 0.00531 (ratio 0.9996). The profiles differ only in which 128 or 134 pixels
// of each square they measured. The tolerance of 10 % leaves room for that
// and for other noise (seeds 7, 99 and 2026 pass too), while the profile with
// a quarter of the noise leaves 1.83 to 2.70 times the flat noise and the one
// with four times the noise 1.57 times the detail error. Flat noise alone
// cannot show a profile that is too noisy: with the right one every flat band
// already keeps only the floor fraction, so twice or four times the noise
// changes it by under 0.01 %.
class AutoProfileEngineSimd : public testing::TestWithParam<JSimdWidth> {};

TEST_P(AutoProfileEngineSimd, FiltersAsWellAsAProfileMeasuredByHand) {
    JSimdScope simd(GetParam());
    const ChartWithHeldOutSquares& photo = chartPhoto();
    MemImage& image = *photo.image;

    JNoiseProfile automatic;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(JAutoProfiler::profileImage(&image, &automatic, false, nullptr, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The run profileImage makes analyses the chart as one whole window.
    JAutoProfiler profiler;
    ASSERT_TRUE(profiler.run(&image, false, nullptr, 1));
    EXPECT_EQ(profiler.analysedWindows(), std::vector<R>{R(0, 0, 1024, 1024)});
    // Every sample in a measuring square, so the held-out and detail squares
    // are as new to this profile as to the hand-made one.
    EXPECT_GE(automatic.sampleCount(), ChartWithHeldOutSquares::kColours - 1);
    for (int32_t i = 0; i < automatic.sampleCount(); ++i) {
        const R& r = automatic.sample(i).rect;
        EXPECT_TRUE(std::any_of(photo.measuring.begin(), photo.measuring.end(),
                                [&r](const R& sq) { return inside(r, sq); }))
            << "sample at " << r.left << "," << r.top;
    }

    // As a user would: one sample per measuring square, 8 pixels in from its edges.
    JNoiseProfile byHand;
    for (const R& sq : photo.measuring) {
        JNoiseSample s;
        s.measure(&image, inset(sq, 8));
        byHand.appendSample(s);
    }
    byHand.recompute();

    constexpr double kTolerance = 1.10;
    auto within = [](double a, double b) { return a <= kTolerance * b && b <= kTolerance * a; };

    const std::array<double, 3> unfiltered = flatNoise(image, photo.heldOut);
    const Outcome hand = filterWith(byHand);
    const Outcome automaticResult = filterWith(automatic);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_LT(hand.flat[c], 0.6 * unfiltered[c]) << "channel " << c;
        EXPECT_TRUE(within(automaticResult.flat[c], hand.flat[c]))
            << "channel " << c << ": automatic " << automaticResult.flat[c] << ", by hand "
            << hand.flat[c];
    }
    EXPECT_LT(hand.detail, detailError(image, photo));
    EXPECT_TRUE(within(automaticResult.detail, hand.detail))
        << "automatic " << automaticResult.detail << ", by hand " << hand.detail;

    // A profile four times too quiet leaves flat noise; one four times too
    // noisy smooths the detail away.
    JNoiseProfile tooQuiet, tooNoisy;
    scaledProfile(byHand, 0.25, tooQuiet);
    scaledProfile(byHand, 4.0, tooNoisy);
    const Outcome quiet = filterWith(tooQuiet);
    const Outcome noisy = filterWith(tooNoisy);
    for (size_t c = 0; c < 3; ++c)
        EXPECT_GT(quiet.flat[c], kTolerance * hand.flat[c]) << "channel " << c;
    EXPECT_GT(noisy.detail, kTolerance * hand.detail);
}

INSTANTIATE_TEST_SUITE_P(Paths, AutoProfileEngineSimd,
                         testing::ValuesIn(JCpuInfo::availableWidths()),
                         [](const testing::TestParamInfo<JSimdWidth>& i) {
                             return simdWidthName(i.param);
                         });
