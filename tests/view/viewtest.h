#pragma once
// Helpers for the widget tests of the image views: the fixture, documents
// filled by a function, and pixels read from grabbed widgets.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <functional>

#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "process/settings/appsettings.h"
#include "support/guitest.h"
#include "support/tempdir.h"

namespace viewtest {

using PixelFunc = std::function<JPixel16(int32_t x, int32_t y)>;

inline void fillPyramid(JRasterPyramid& pyramid, const PixelFunc& f) {
    JRaster& level0 = *pyramid.level(0);
    std::vector<JPixel16> row(size_t(pyramid.width()));
    for (int32_t y = 0; y < pyramid.height(); ++y) {
        for (int32_t x = 0; x < pyramid.width(); ++x)
            row[size_t(x)] = f(x, y);
        level0.writeRow(y, row.data());
    }
    pyramid.rebuildAllLevels();
}

inline std::unique_ptr<JImage> makeImage(int32_t w, int32_t h, const PixelFunc& f) {
    auto image = std::make_unique<JImage>(w, h);
    fillPyramid(*image->pyramid(), f);
    return image;
}

// Every channel's high byte tells the pixel apart: R the column, G the row.
inline JPixel16 gradient(int32_t x, int32_t y) {
    return JPixel16{uint16_t(x * 3 * 256 + 0x55), uint16_t(y * 5 * 256 + 0x66), 0x8077, 65535};
}

inline JPixel16 pixelAt(const JRaster& r, int32_t x, int32_t y) {
    JPixel16 p;
    r.readSpan(y, x, x, &p);
    return p;
}

inline QImage shot(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb rgbOf(const JPixel16& p) {
    return qRgb(p.r >> 8, p.g >> 8, p.b >> 8);
}

// The widget fixture of the program (offscreen, HOME in a folder of the
// test's own) with the settings store of the process layer in that HOME and
// the process's tile cache started small, so that it pages for real. Objects
// holding tiles must be gone by the end of the test body.
class ViewTest : public GuiTest {
protected:
    static constexpr int64_t kBuffers = 8;

    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(m_cacheDir.isValid());
        g_tileCache.init(m_cacheDir.file("scratch.tmp"), kBuffers * kTileBytes, false, false);
        AppSettings::create();
    }
    void TearDown() override {
        g_tileCache.shutdown();
        GuiTest::TearDown();
    }

private:
    TestDir m_cacheDir;
};

}  // namespace viewtest
