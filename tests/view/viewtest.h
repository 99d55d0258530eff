#pragma once
// Helpers for the widget tests of the image views: the offscreen application
// with HOME in a temporary folder, documents filled by a function, and pixels
// read from grabbed widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

#include "imageio/jimage.h"
#include "process/appsettings.h"
#include "support/globaltilecache.h"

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

// A test of widgets over documents in the process's tile cache.
class ViewTest : public GlobalTileCacheTest {};

// The test program's main: offscreen widgets, HOME (and so the settings
// store of the one application context) in a folder of its own.
inline int runTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    QApplication app(argc, argv);
    AppSettings::create();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    AppSettings::destroy();
    return result;
}

}  // namespace viewtest
