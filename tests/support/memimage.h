#pragma once
// An image held in memory behind the row interface, for tests and benchmarks.
// Spans outside the image are refused with JEx. Different rows may be used by
// different threads at once.

#include <atomic>
#include <vector>

#include "core/tiles/jimageadapter.h"

class MemImage : public JImageAdapter {
public:
    MemImage(int32_t w, int32_t h) : m_w(w), m_h(h), m_pixels(size_t(int64_t(w) * h)) {}

    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        checkSpan(y, x0, x1);
        const JPixel16* row = &at(x0, y);
        std::copy(row, row + (x1 - x0 + 1), dst);
    }
    void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) override {
        checkSpan(y, x0, x1);
        std::copy(src, src + (x1 - x0 + 1), &at(x0, y));
    }
    void rowDone(int32_t, int32_t, int32_t) override { m_rowsDone.fetch_add(1); }

    JPixel16& at(int32_t x, int32_t y) { return m_pixels[size_t(int64_t(y) * m_w + x)]; }
    const JPixel16& at(int32_t x, int32_t y) const {
        return m_pixels[size_t(int64_t(y) * m_w + x)];
    }
    std::vector<JPixel16>& pixels() { return m_pixels; }
    const std::vector<JPixel16>& pixels() const { return m_pixels; }
    int64_t rowsDone() const { return m_rowsDone.load(); }

private:
    int32_t m_w, m_h;
    std::vector<JPixel16> m_pixels;
    std::atomic<int64_t> m_rowsDone{0};
};
