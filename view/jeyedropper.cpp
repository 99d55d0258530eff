/*
 * Turns a press into an image point, averages the pixels around it in L*a*b* and emits the mean.
 */
#include "view/jeyedropper.h"

#include <algorithm>

#include "core/colour/jcolor.h"
#include "core/tiles/jraster.h"
#include "imageio/jimage.h"
#include "view/jviewport.h"

JEyeDropper::JEyeDropper() : JMouseTool(QCursor(Qt::CrossCursor)) {}

void JEyeDropper::press(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::press(x, y, viewport);
    const JPoint p = viewport.viewToImage(clampToImage(JPoint(x, y), viewport));
    emit sampled(sampleAt(*viewport.image()->baseRaster(), p.x, p.y));
}

JLabCoord JEyeDropper::sampleAt(const JRaster& raster, int32_t x, int32_t y) {
    constexpr int32_t kBlock = 5;
    const int32_t w = raster.width(), h = raster.height();
    JLabCoord sum(0.0f, 0.0f, 0.0f);
    if (w <= 0 || h <= 0)
        return sum;
    // The outer max wins when the raster is narrower than the block. With w 100, x 99 gives
    // columns 95 to 99; with w 3 the columns are 0 to 2. The point one past the last pixel, which
    // clampToImage allows, is pulled in here too.
    const int32_t x0 = std::max(0, std::min(w - kBlock, x - 2));
    const int32_t y0 = std::max(0, std::min(h - kBlock, y - 2));
    const int32_t x1 = std::min(x0 + kBlock, w) - 1;
    const int32_t y1 = std::min(y0 + kBlock, h) - 1;
    JPixel16 row[kBlock];
    int32_t count = 0;
    for (int32_t yy = y0; yy <= y1; ++yy) {
        raster.readSpan(yy, x0, x1, row);
        for (int32_t i = 0; i <= x1 - x0; ++i) {
            JLabCoord lab;
            pixelToLab(lab, row[i]);
            sum.L += lab.L;
            sum.a += lab.a;
            sum.b += lab.b;
            ++count;
        }
    }
    // count is at least 1, because an empty raster has already returned.
    return JLabCoord(sum.L / float(count), sum.a / float(count), sum.b / float(count));
}
