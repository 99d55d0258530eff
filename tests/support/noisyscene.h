#pragma once
// A synthetic noisy photograph for the engine's tests and benchmark (header
// only; the including target links the engine library).
//
// The clean scene is a checkerboard-like grid of flat cells of kCell pixels in
// six colours, so that every cell meets cells of other colours in step edges.
// Noise is Gaussian with sigma kSigma per R, G and B channel (on values in
// 0..1), drawn from a generator seeded per row, so any image of the same seed
// holds the same noise whatever its size or the order rows are made in.
// profileFromScene measures noise samples on the interiors of flat cells of
// every colour and builds a profile from them, as a user would with the
// sampling tool.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "noise/jnoiseprofile.h"
#include "noise/jnoisesample.h"
#include "tests/support/memimage.h"

namespace scene {

constexpr int32_t kCell = 64;
constexpr float kSigma = 0.02f;
constexpr int32_t kColours = 6;

struct Rgb {
    float r, g, b;
};
// Luma (Y) 0.25, 0.60, 0.40, 0.76, 0.16, 0.50: cells whose indices differ by
// 1 or 2 (mod 6) differ in Y by 0.1 or more.
constexpr Rgb kPalette[kColours] = {{0.20f, 0.22f, 0.50f}, {0.70f, 0.60f, 0.35f},
                                    {0.40f, 0.40f, 0.40f}, {0.85f, 0.75f, 0.55f},
                                    {0.25f, 0.12f, 0.10f}, {0.35f, 0.55f, 0.60f}};

// Neighbours across a vertical or horizontal edge always differ: the index
// moves by 1 or 2 (mod 6) from one cell to the next along a row or column.
inline int32_t colourOf(int32_t x, int32_t y) {
    const int32_t cx = x / kCell, cy = y / kCell;
    return (cx + 2 * cy) % kColours;
}

inline uint16_t to16(float v) {
    return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

inline void fillRow(MemImage& image, int32_t y, bool noisy, uint32_t seed) {
    std::mt19937 rng(seed * 2654435761u + uint32_t(y));
    std::normal_distribution<float> noise(0.0f, kSigma);
    for (int32_t x = 0; x < image.width(); ++x) {
        Rgb c = kPalette[colourOf(x, y)];
        if (noisy)
            c = {c.r + noise(rng), c.g + noise(rng), c.b + noise(rng)};
        image.at(x, y) = JPixel16{to16(c.r), to16(c.g), to16(c.b), 65535};
    }
}

inline std::unique_ptr<MemImage> makeImage(int32_t w, int32_t h, bool noisy, uint32_t seed = 7) {
    auto image = std::make_unique<MemImage>(w, h);
    for (int32_t y = 0; y < h; ++y)
        fillRow(*image, y, noisy, seed);
    return image;
}

// The clean scene's pixel, as stored.
inline JPixel16 cleanPixel(int32_t x, int32_t y) {
    const Rgb c = kPalette[colourOf(x, y)];
    return JPixel16{to16(c.r), to16(c.g), to16(c.b), 65535};
}

// ---- measures of a filtered scene -------------------------------------------

// Y, Cr and Cb of a 16-bit pixel with the engine's coefficients.
inline std::array<double, 3> yCrCb(const JPixel16& p) {
    const double r = p.r / 65535.0, g = p.g / 65535.0, b = p.b / 65535.0;
    return {0.2989 * r + 0.5866 * g + 0.1145 * b, 0.5 * r - 0.4183 * g - 0.0817 * b,
            -0.1687 * r - 0.3312 * g + 0.5 * b};
}

// Standard deviation of (image - clean scene) in Y, Cr and Cb over the
// interiors of all cells (16 pixels away from their edges).
inline std::array<double, 3> flatNoise(const MemImage& image) {
    std::array<double, 3> sum{}, sum2{};
    int64_t n = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        const int32_t iy = y % kCell;
        if (iy < 16 || iy >= kCell - 16)
            continue;
        for (int32_t x = 0; x < image.width(); ++x) {
            const int32_t ix = x % kCell;
            if (ix < 16 || ix >= kCell - 16)
                continue;
            const auto a = yCrCb(image.at(x, y)), b = yCrCb(cleanPixel(x, y));
            for (size_t c = 0; c < 3; ++c) {
                sum[c] += a[c] - b[c];
                sum2[c] += (a[c] - b[c]) * (a[c] - b[c]);
            }
            ++n;
        }
    }
    std::array<double, 3> sd{};
    for (size_t c = 0; c < 3; ++c) {
        const double mean = sum[c] / double(n);
        sd[c] = std::sqrt(sum2[c] / double(n) - mean * mean);
    }
    return sd;
}

// Every vertical cell edge at least minStep high in the clean scene's Y: its
// height in the image (the mean Y difference between the pixels 2..5 columns
// away on either side, over the edge's rows without 8 at each end) over its
// clean height.
inline std::vector<double> edgeRatios(const MemImage& image, double minStep = 0.09) {
    std::vector<double> ratios;
    for (int32_t cy = 0; cy < image.height() / kCell; ++cy)
        for (int32_t ex = kCell; ex + 6 < image.width(); ex += kCell) {
            const int32_t top = cy * kCell;
            const double clean = yCrCb(cleanPixel(ex, top))[0] - yCrCb(cleanPixel(ex - 1, top))[0];
            if (std::fabs(clean) < minStep)
                continue;
            double sum = 0;
            int32_t n = 0;
            for (int32_t y = top + 8; y < top + kCell - 8; ++y)
                for (int32_t d = 2; d <= 5; ++d) {
                    sum += yCrCb(image.at(ex + d, y))[0] - yCrCb(image.at(ex - 1 - d, y))[0];
                    ++n;
                }
            ratios.push_back(sum / n / clean);
        }
    return ratios;
}

// The interior of cell (cx, cy), far enough from its edges that every level
// of the band decomposition can be measured on it.
inline JRect<int32_t> cellInterior(int32_t cx, int32_t cy) {
    constexpr int32_t kInset = 4;
    return JRect<int32_t>(cx * kCell + kInset, cy * kCell + kInset, (cx + 1) * kCell - kInset,
                          (cy + 1) * kCell - kInset);
}

// One sample per colour (and per further cell up to `perColour`), taken from
// the cells of the first rows of the image, then the model rebuilt.
inline void profileFromScene(JImageAdapter* image, JNoiseProfile& profile, int32_t perColour = 2) {
    int32_t taken[kColours] = {};
    const int32_t cellsX = image->width() / kCell, cellsY = image->height() / kCell;
    for (int32_t cy = 0; cy < cellsY; ++cy)
        for (int32_t cx = 0; cx < cellsX; ++cx) {
            const int32_t colour = colourOf(cx * kCell, cy * kCell);
            if (taken[colour] >= perColour)
                continue;
            JNoiseSample sample;
            sample.measure(image, cellInterior(cx, cy));
            profile.appendSample(sample);
            ++taken[colour];
        }
    profile.recompute();
}

}  // namespace scene
