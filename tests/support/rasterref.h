#pragma once
// Reference images for tests of the tiled raster and pyramid: pixels from a
// seed, an independent 2 x 2 reduction in plain memory, and comparisons that
// name the first pixel that differs.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include <vector>

#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"

namespace rasterref {

// Pixels in plain memory, row after row; a copyable value.
struct Image {
    Image(int32_t w, int32_t h) : m_w(w), m_h(h), m_pixels(size_t(int64_t(w) * h)) {}
    int32_t width() const { return m_w; }
    int32_t height() const { return m_h; }
    JPixel16& at(int32_t x, int32_t y) { return m_pixels[size_t(int64_t(y) * m_w + x)]; }
    const JPixel16& at(int32_t x, int32_t y) const {
        return m_pixels[size_t(int64_t(y) * m_w + x)];
    }
    JPixel16* row(int32_t y) { return &at(0, y); }
    const JPixel16* row(int32_t y) const { return &at(0, y); }
    const std::vector<JPixel16>& pixels() const { return m_pixels; }

private:
    int32_t m_w, m_h;
    std::vector<JPixel16> m_pixels;
};

// Every channel differs from pixel to pixel and from seed to seed.
inline JPixel16 pixelAt(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return JPixel16{uint16_t(h), uint16_t(h >> 16), uint16_t(h * 31u), uint16_t((h >> 7) ^ 0xA5A5)};
}

inline void fill(Image& m, uint32_t seed) {
    for (int32_t y = 0; y < m.height(); ++y)
        for (int32_t x = 0; x < m.width(); ++x)
            m.at(x, y) = pixelAt(x, y, seed);
}

// A smooth ramp, as a photograph's sky would be.
inline void fillGradient(Image& m) {
    for (int32_t y = 0; y < m.height(); ++y)
        for (int32_t x = 0; x < m.width(); ++x)
            m.at(x, y) = JPixel16{uint16_t(x * 65), uint16_t(y * 65), uint16_t((x + y) * 32),
                                  uint16_t(65535 - x - y)};
}

// Each output pixel is the four input pixels' sum divided by 4, rounded down;
// sides half the input's, rounded down.
inline Image halve(const Image& m) {
    Image out(m.width() / 2, m.height() / 2);
    for (int32_t y = 0; y < out.height(); ++y) {
        for (int32_t x = 0; x < out.width(); ++x) {
            const JPixel16 p[4] = {m.at(2 * x, 2 * y), m.at(2 * x + 1, 2 * y),
                                   m.at(2 * x, 2 * y + 1), m.at(2 * x + 1, 2 * y + 1)};
            uint32_t s[4] = {0, 0, 0, 0};
            for (const JPixel16& q : p) {
                s[0] += q.r;
                s[1] += q.g;
                s[2] += q.b;
                s[3] += q.x;
            }
            out.at(x, y) = JPixel16{uint16_t(s[0] / 4), uint16_t(s[1] / 4), uint16_t(s[2] / 4),
                                    uint16_t(s[3] / 4)};
        }
    }
    return out;
}

inline void writeAll(JRaster& r, const Image& m) {
    for (int32_t y = 0; y < m.height(); ++y)
        r.writeRow(y, m.row(y));
}

inline Image readAll(const JRaster& r) {
    Image m(r.width(), r.height());
    for (int32_t y = 0; y < r.height(); ++y)
        r.readRow(y, m.row(y));
    return m;
}

inline std::string describe(const JPixel16& p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.x) + ")";
}

// Success, or the first pixel that differs.
inline ::testing::AssertionResult same(const Image& expected, const Image& actual) {
    if (expected.width() != actual.width() || expected.height() != actual.height()) {
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    }
    for (int32_t y = 0; y < expected.height(); ++y) {
        for (int32_t x = 0; x < expected.width(); ++x) {
            if (!(expected.at(x, y) == actual.at(x, y))) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << describe(actual.at(x, y))
                       << ", expected " << describe(expected.at(x, y));
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same(const Image& expected, const JRaster& actual) {
    return same(expected, readAll(actual));
}

// The base image and its successive halvings, `count` levels in all.
inline std::vector<Image> referenceLevels(const Image& base, int32_t count) {
    std::vector<Image> levels{base};
    while (int32_t(levels.size()) < count)
        levels.push_back(halve(levels.back()));
    return levels;
}

// Every level of the pyramid against the reference levels of `base`.
inline ::testing::AssertionResult levelsMatch(const JRasterPyramid& p, const Image& base) {
    const auto ref = referenceLevels(base, p.levelCount());
    for (int32_t i = 0; i < p.levelCount(); ++i) {
        auto r = same(ref[size_t(i)], *p.level(i));
        if (!r)
            return r << " (level " << i << ")";
    }
    return ::testing::AssertionSuccess();
}

inline uint64_t checksum(const JRaster& r) {
    const Image m = readAll(r);
    uint64_t h = 1469598103934665603ull;
    for (const JPixel16& p : m.pixels()) {
        for (uint16_t c : {p.r, p.g, p.b, p.x})
            h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

}  // namespace rasterref
