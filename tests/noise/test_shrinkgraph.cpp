// The whole per-pixel filter wired by hand: an image through the RGBX source
// and the Y, Cr, Cb extractors, a five-level band decomposition per channel,
// the local energy of every band (mean of squares for Y, stepped mean absolute
// value for Cr and Cb), shrinkage against constant noise tables indexed by the
// level-1 blurs of the three channels, and the sum of the shrunk bands and the
// residual. The synthetic image holds flat squares of several colours meeting
// in step edges, a fine sine grating, and Gaussian noise of sigma 0.02 per RGB
// channel from a fixed seed.
//
// The noise tables hold twice the energy that pure noise of the same sigma
// leaves in each band: flat areas then stay below them nearly everywhere and
// keep the floor, 1 - strength, while structure rises above them.
//
// The four-wide graph gives the plain graph's bits: every operator in it does.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "core/colour/jbinnedtable.h"
#include "core/jcpuinfo.h"
#include "core/tiles/jfiltermask.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterblur.h"
#include "noise/jincrrasterio.h"
#include "noise/jincrrastershrink.h"
#include "support/funcraster.h"
#include "support/memimage.h"

namespace {
constexpr int32_t kLevels = 5;
constexpr int32_t kSquare = 64;
constexpr int32_t kW = 3 * kSquare, kH = 2 * kSquare;
constexpr float kSigma = 0.02f;

struct Rgb {
    float r, g, b;
};
// Squares in reading order; the last one holds the grating over mid grey.
constexpr Rgb kSquares[6] = {{0.20f, 0.25f, 0.55f}, {0.70f, 0.60f, 0.30f}, {0.45f, 0.45f, 0.45f},
                             {0.80f, 0.25f, 0.25f}, {0.15f, 0.30f, 0.20f}, {0.50f, 0.50f, 0.50f}};
constexpr int32_t kGratingSquare = 5;
constexpr float kGratingAmplitude = 0.1f;
constexpr float kGratingPeriod = 5.0f;

int32_t squareOf(int32_t x, int32_t y) {
    return (y / kSquare) * 3 + x / kSquare;
}

Rgb cleanPixel(int32_t x, int32_t y) {
    const int32_t sq = squareOf(x, y);
    Rgb c = kSquares[sq];
    if (sq == kGratingSquare) {
        const float wave = kGratingAmplitude *
                           std::sin(2.0f * std::numbers::pi_v<float> * float(x) / kGratingPeriod);
        c = {c.r + wave, c.g + wave, c.b + wave};
    }
    return c;
}

uint16_t to16(float v) {
    return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

// The scene, or (flat) one grey square over the whole image, with or without
// noise from the given seed.
std::unique_ptr<MemImage> makeImage(bool flat, bool noisy, uint32_t seed) {
    auto image = std::make_unique<MemImage>(kW, kH);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, kSigma);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            Rgb c = flat ? Rgb{0.45f, 0.45f, 0.45f} : cleanPixel(x, y);
            if (noisy)
                c = {c.r + noise(rng), c.g + noise(rng), c.b + noise(rng)};
            image->at(x, y) = JPixel16{to16(c.r), to16(c.g), to16(c.b), 65535};
        }
    return image;
}

using NoiseTables = std::array<std::array<JBinnedTable, kLevels>, 3>;

// The filter graph of one image; owns every operator.
class ShrinkGraph {
public:
    ShrinkGraph(JImageAdapter* image, const NoiseTables& noise,
                const std::array<float, 3>& strength) {
        auto* rgbx = keep(new JIncrRaster_AdapterToRGBX(image, 0, image->width() - 1));
        JIncrRaster* bands[3][kLevels];
        JIncrRaster* blurs[3][kLevels];
        for (int32_t c = 0; c < 3; ++c) {
            m_channel[c] = keep(new JIncrRaster_RGBXToYCrCb(rgbx, c));
            buildBandDecomposition(m_channel[c], kLevels, bands[c], blurs[c]);
            for (int32_t l = 0; l < kLevels; ++l) {
                keep(bands[c][l]);
                keep(blurs[c][l]);
            }
        }
        for (int32_t c = 0; c < 3; ++c) {
            std::vector<JIncrRaster*> parts;
            for (int32_t l = 0; l < kLevels; ++l) {
                JIncrRaster* energy =
                    c == 0 ? static_cast<JIncrRaster*>(new JIncrRaster_Variance(bands[c][l], 4))
                           : new JIncrRaster_VarianceStepAbs(bands[c][l], 2, l + 1);
                keep(energy);
                m_energy[c][l] = energy;
                auto* shrink =
                    new JIncrRaster_Shrink(bands[c][l], blurs[0][1], blurs[1][1], blurs[2][1],
                                           energy, &noise[c][size_t(std::min(l, 4))], nullptr);
                keep(shrink);
                shrink->setFloor(1.0f - strength[size_t(c)]);
                shrink->setContrast(1.0f);
                parts.push_back(shrink);
            }
            parts.push_back(blurs[c][kLevels - 1]);
            m_out[c] = keep(new JIncrRaster_Sum(std::span<JIncrRaster* const>(parts)));
        }
    }
    ~ShrinkGraph() {
        // Consumers before their sources.
        while (!m_ops.empty())
            m_ops.pop_back();
    }

    JIncrRaster* channel(int32_t c) const { return m_channel[c]; }
    JIncrRaster* energy(int32_t c, int32_t l) const { return m_energy[c][l]; }
    JIncrRaster* output(int32_t c) const { return m_out[c]; }
    template <class T>
    T* keep(T* op) {
        m_ops.emplace_back(op);
        return op;
    }

private:
    std::vector<std::unique_ptr<JIncrRaster>> m_ops;
    JIncrRaster* m_channel[3] = {};
    JIncrRaster* m_energy[3][kLevels] = {};
    JIncrRaster* m_out[3] = {};
};

// Noise tables from the mean energy that pure noise of the same sigma leaves
// in every band of a flat grey image (away from its borders), times headroom.
NoiseTables calibrate(float headroom) {
    const auto flat = makeImage(true, true, 99);
    NoiseTables zero{};
    ShrinkGraph graph(flat.get(), zero, {0.0f, 0.0f, 0.0f});
    NoiseTables tables;
    const JRect<int32_t> inner(24, 24, kW - 24, kH - 24);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < kLevels; ++l) {
            JIncrRaster_MeanAbs mean(graph.energy(c, l), inner);
            const float value = headroom * mean.mean();
            for (int32_t i = 0; i < JBinnedTable::size(); ++i)
                tables[c][l].setValue(i, value);
        }
    return tables;
}

struct Plane {
    std::vector<float> v;
    float at(int32_t x, int32_t y) const { return v[size_t(y * kW + x)]; }
};

Plane readPlane(JIncrRaster* op) {
    return Plane{readAll(op)};
}

// Standard deviation of a - b over the interiors of the five flat squares
// (16 pixels away from their edges).
double flatNoise(const Plane& a, const Plane& b) {
    double sum = 0, sum2 = 0;
    int64_t n = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const int32_t ix = x % kSquare, iy = y % kSquare;
            if (squareOf(x, y) == kGratingSquare || ix < 16 || ix >= 48 || iy < 16 || iy >= 48)
                continue;
            const double d = double(a.at(x, y)) - b.at(x, y);
            sum += d;
            sum2 += d * d;
            ++n;
        }
    const double mean = sum / double(n);
    return std::sqrt(sum2 / double(n) - mean * mean);
}

// A step edge between two flat squares: pixels (x, y) along it on the low
// side and (x + dx, y + dy) the mirrored pixel on the high side, at distance d
// in pixels from the boundary (d = 0 the pixels next to it).
struct Edge {
    const char* name;
    int32_t x0, y0;  // first pixel on the high side next to the boundary
    bool vertical;   // a vertical boundary: the edge runs down the rows
};
// Every edge between two flat squares; their Y steps are 0.15 to 0.35.
constexpr Edge kEdges[] = {{"top left | top middle", 64, 0, true},
                           {"top middle | top right", 128, 0, true},
                           {"bottom left | bottom middle", 64, 64, true},
                           {"top left / bottom left", 0, 64, false},
                           {"top middle / bottom middle", 64, 64, false}};

// Mean difference across the edge between the pixels 2..5 away from the
// boundary on either side, over the edge's length without its 8 end pixels.
double contrastAway(const Plane& p, const Edge& e) {
    double sum = 0;
    int64_t n = 0;
    for (int32_t t = 8; t < kSquare - 8; ++t)
        for (int32_t d = 2; d <= 5; ++d) {
            if (e.vertical)
                sum += p.at(e.x0 + d, e.y0 + t) - p.at(e.x0 - 1 - d, e.y0 + t);
            else
                sum += p.at(e.x0 + t, e.y0 + d) - p.at(e.x0 + t, e.y0 - 1 - d);
            ++n;
        }
    return sum / double(n);
}

// Correlation with the grating's sine over the grating's interior.
double gratingAmplitude(const Plane& p) {
    double sum = 0;
    for (int32_t y = kSquare + 16; y < 2 * kSquare - 16; ++y)
        for (int32_t x = 2 * kSquare + 16; x < 3 * kSquare - 16; ++x)
            sum += p.at(x, y) * std::sin(2.0 * std::numbers::pi * x / kGratingPeriod);
    return sum;
}

struct Filtered {
    Plane clean[3], noisy[3], out[3];
};

Filtered runFilter(const NoiseTables& tables, const std::array<float, 3>& strength) {
    const auto clean = makeImage(false, false, 0);
    const auto noisy = makeImage(false, true, 7);
    const NoiseTables none{};
    ShrinkGraph cleanGraph(clean.get(), none, {0.0f, 0.0f, 0.0f});
    ShrinkGraph graph(noisy.get(), tables, strength);
    Filtered f;
    for (int32_t c = 0; c < 3; ++c) {
        f.clean[c] = readPlane(cleanGraph.channel(c));
        f.noisy[c] = readPlane(graph.channel(c));
        f.out[c] = readPlane(graph.output(c));
    }
    return f;
}
}  // namespace

class ShrinkGraphTest : public testing::TestWithParam<JSimdWidth> {};

// Luminance strengths from light to strong with the chroma strength fixed:
// flat-area noise falls to 1 - strength (plus the small part of the noise the
// unshrunk residual carries), while edges and the grating stay.
TEST_P(ShrinkGraphTest, RemovesFlatNoiseAndKeepsEdges) {
    JSimdScope simd(GetParam());
    const NoiseTables tables = calibrate(2.0f);
    for (float strength : {0.3f, 0.55f, 0.8f}) {
        const Filtered f = runFilter(tables, {strength, 0.8f, 0.8f});
        const double input = flatNoise(f.noisy[0], f.clean[0]);
        EXPECT_NEAR(input, 0.0134, 0.001);  // sigma 0.02 per RGB channel, as Y
        EXPECT_NEAR(flatNoise(f.out[0], f.clean[0]) / input, 1.0 - strength, 0.03)
            << "Y strength " << strength;
        for (int32_t c = 1; c < 3; ++c)
            EXPECT_NEAR(flatNoise(f.out[c], f.clean[c]) / flatNoise(f.noisy[c], f.clean[c]), 0.2,
                        0.03)
                << "channel " << c;
        for (const Edge& e : kEdges) {
            const double clean = contrastAway(f.clean[0], e);
            ASSERT_GT(std::fabs(clean), 0.14) << e.name;
            EXPECT_GE(contrastAway(f.out[0], e) / clean, 0.97)
                << e.name << ", Y strength " << strength;
        }
        EXPECT_GE(gratingAmplitude(f.out[0]) / gratingAmplitude(f.clean[0]), 0.75)
            << "Y strength " << strength;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ShrinkGraphTest, testing::ValuesIn(JCpuInfo::availableWidths()),
                         [](const testing::TestParamInfo<JSimdWidth>& i) {
                             return simdWidthName(i.param);
                         });

TEST(ShrinkGraph, WidePathsGiveThePlainBits) {
    NoiseTables tables;
    {
        JSimdScope plain(false);
        tables = calibrate(2.0f);
    }
    const std::vector<JSimdWidth> widths = JCpuInfo::availableWidths();
    std::vector<Filtered> results(widths.size());
    for (size_t path = 0; path < widths.size(); ++path) {
        JSimdScope scope(widths[path]);
        results[path] = runFilter(tables, {0.55f, 0.8f, 0.8f});
    }
    for (size_t path = 1; path < widths.size(); ++path)
        for (int32_t c = 0; c < 3; ++c) {
            size_t differing = 0;
            for (size_t i = 0; i < results[0].out[c].v.size(); ++i)
                differing += results[0].out[c].v[i] != results[path].out[c].v[i];
            EXPECT_EQ(differing, 0u) << "channel " << c << " " << simdWidthName(widths[path]);
        }
}

// Four workers pulling interleaved rows of the three outputs and of a mask
// blend on Y (whose shared weight row is decoded by every painted row) give
// the bits of one thread.
TEST(ShrinkGraph, ThreadsGiveTheOneThreadResult) {
    const NoiseTables tables = calibrate(2.0f);
    const auto noisy = makeImage(false, true, 7);
    JFilterMask mask;
    mask.init(kW, kH);
    std::vector<uint8_t> luma(kW), chroma(kW, 0);
    for (int32_t y = 0; y < kH; y += 3) {
        for (int32_t x = 0; x < kW; ++x)
            luma[size_t(x)] = uint8_t((x * 7 + y) & 255);
        mask.writeRowBytes(y, 0, kW - 1, luma.data(), chroma.data());
    }
    auto run = [&](int32_t threads) {
        ShrinkGraph graph(noisy.get(), tables, {0.55f, 0.8f, 0.8f});
        JIncrRaster_FilterMask* blend = graph.keep(
            new JIncrRaster_FilterMask(graph.channel(0), graph.output(0), &mask, 0, kW - 1));
        JIncrRaster* outs[3] = {blend, graph.output(1), graph.output(2)};
        for (JIncrRaster* o : outs)
            for (int32_t y = 0; y < kH; ++y)
                o->acquireRow(y);
        std::vector<float> planes(size_t(3) * kW * kH);
        std::vector<std::thread> workers;
        for (int32_t t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int32_t y = t; y < kH; y += threads)
                    for (int32_t c = 0; c < 3; ++c) {
                        const float* row = outs[c]->getRow(y);
                        std::copy(row, row + kW, planes.begin() + (int64_t(c) * kH + y) * kW);
                        outs[c]->releaseRow(y);
                    }
            });
        for (std::thread& w : workers)
            w.join();
        for (JIncrRaster* o : outs)
            EXPECT_EQ(o->rowsHeld(), 0);
        return planes;
    };
    const std::vector<float> one = run(1);
    const std::vector<float> four = run(4);
    ASSERT_EQ(one.size(), four.size());
    size_t differing = 0;
    for (size_t i = 0; i < one.size(); ++i)
        differing += one[i] != four[i];
    EXPECT_EQ(differing, 0u);
}
