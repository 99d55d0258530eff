/*
 * Moves pixel rectangles one row at a time between callbacks and an image, and forwards row access
 * to another adapter at a fixed offset. writeRows lets the callback fill a buffer before it calls
 * writeRow; readRows calls readRow before the callback. Column ranges include both ends, and a
 * reversed one throws unless there are no rows to do.
 */
#include "core/tiles/jimageadapter.h"

#include "core/jex.h"

void JImageAdapter::checkSpan(int32_t y, int32_t x0, int32_t x1) const {
    if (y < 0 || y >= height() || x0 < 0 || x1 < x0 || x1 >= width())
        throw JEx(
            JTR("Pixel span outside the image: row %1, columns %2..%3").arg(y).arg(x0).arg(x1));
}

void JImageAdapter::writeRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                              const JRowSpanFill& fill) {
    if (y1 < y0)
        return;
    if (x1 < x0)
        checkSpan(y0, x0, x1);  // refuses; writeRow and readRow check the rest
    JPixelBuffer row(int64_t(x1) - x0 + 1);
    for (int32_t y = y0; y <= y1; ++y) {
        fill(y, x0, x1, row.data());
        writeRow(y, x0, x1, row.data());
    }
}

void JImageAdapter::readRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                             const JRowSpanUse& use) {
    if (y1 < y0)
        return;
    if (x1 < x0)
        checkSpan(y0, x0, x1);  // refuses; writeRow and readRow check the rest
    // The next row overwrites this buffer, so the callback must copy any pixels it wants to keep.
    JPixelBuffer row(int64_t(x1) - x0 + 1);
    for (int32_t y = y0; y <= y1; ++y) {
        readRow(y, x0, x1, row.data());
        use(y, x0, x1, row.data());
    }
}

int32_t JImageRegionAdapter::shifted(int32_t v, int32_t by) {
    // Added in 64 bits so that a sum outside the 32-bit range is caught instead of overflowing.
    const int64_t r = int64_t(v) + by;
    if (r < INT32_MIN || r > INT32_MAX)
        throw JEx(JTR("Pixel position outside the image: %1").arg(r));
    return int32_t(r);
}

void JImageRegionAdapter::readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) {
    m_source->readRow(shifted(y, m_top), shifted(x0, m_left), shifted(x1, m_left), dst);
}

void JImageRegionAdapter::writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) {
    m_source->writeRow(shifted(y, m_top), shifted(x0, m_left), shifted(x1, m_left), src);
}
