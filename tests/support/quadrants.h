#pragma once
// Small 16-bit test images for the whole-image steps: four flat, noisy
// quadrants (the profiler finds flat patches, the filter has noise to take)
// and a texture with no flat region (the profiler must give up), with the
// helpers that read a written file back and measure what noise is left.

#include <QString>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/tiles/jraster.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "support/memimage.h"

inline uint16_t to16(float v) {
    return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

// Four flat quadrants of different colours with seeded noise.
inline std::unique_ptr<MemImage> quadrants(int32_t w, int32_t h, uint32_t seed) {
    static const float colours[4][3] = {
        {0.25f, 0.30f, 0.55f}, {0.70f, 0.60f, 0.40f}, {0.45f, 0.45f, 0.45f}, {0.30f, 0.55f, 0.35f}};
    auto image = std::make_unique<MemImage>(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float* c = colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            image->at(x, y) = JPixel16{to16(c[0] + noise(rng)), to16(c[1] + noise(rng)),
                                       to16(c[2] + noise(rng)), 65535};
        }
    return image;
}

// Blocks of 4 x 4 pixels of random grey: no region is flat.
inline std::unique_ptr<MemImage> texture(int32_t w, int32_t h, uint32_t seed) {
    auto image = std::make_unique<MemImage>(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> level(0.05f, 0.95f);
    std::vector<float> blocks(size_t(w / 4 + 1));
    for (int32_t y = 0; y < h; ++y) {
        if (y % 4 == 0)
            for (float& b : blocks)
                b = level(rng);
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t v = to16(blocks[size_t(x / 4)]);
            image->at(x, y) = JPixel16{v, v, v, 65535};
        }
    }
    return image;
}

// The file's pixels as our reader opens them.
inline std::unique_ptr<MemImage> readPixels(const QString& path) {
    JImage doc(1, 1);
    readImageFile(path, doc, JLoadMode::Open, nullptr);
    auto out = std::make_unique<MemImage>(doc.width(), doc.height());
    for (int32_t y = 0; y < doc.height(); ++y)
        doc.baseRaster()->readRow(y, &out->at(0, y));
    return out;
}

// Standard deviation of green inside the top-left quadrant, 16 pixels from
// its edges.
inline double quadrantNoise(const MemImage& image) {
    double sum = 0, sum2 = 0;
    int64_t n = 0;
    for (int32_t y = 16; y < image.height() / 2 - 16; ++y)
        for (int32_t x = 16; x < image.width() / 2 - 16; ++x) {
            const double v = image.at(x, y).g / 65535.0;
            sum += v;
            sum2 += v * v;
            ++n;
        }
    const double mean = sum / double(n);
    return std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean));
}
