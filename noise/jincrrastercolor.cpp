/*
 * Connects a row graph to tiled images at both ends: the source turns stored pixels into one float
 * channel, and the sink turns three channel rows back into pixels and stores them. Both
 * constructors check columns, channel and sizes up front, so the row computations index their
 * buffers without further tests. In the sink, a row passes from its three inputs through the
 * shared pixel buffer to level 0, and only then is it reported to the pyramid.
 */
#include "noise/jincrrastercolor.h"

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "noise/jincrrasterio.h"

namespace {

// Both ends are inclusive, so columns 10 to 19 give 10. A span that passes has at least one pixel
// and at most the raster's width.
int32_t checkedSpanWidth(const JRaster* raster, int32_t x0, int32_t x1) {
    if (x0 < 0 || x1 < x0 || x1 >= raster->width())
        throw JEx(JTR("Columns %1 to %2 do not fit a row of %3 pixels")
                      .arg(x0)
                      .arg(x1)
                      .arg(raster->width()));
    return x1 - x0 + 1;
}

}  // namespace

// ---- raster source ----------------------------------------------------------

JIncrRaster_RGBToYCrCb::JIncrRaster_RGBToYCrCb(JRaster* raster, int32_t channel, int32_t x0,
                                               int32_t x1)
    : JIncrRaster(checkedSpanWidth(raster, x0, x1), raster->height()),
      m_raster(raster),
      m_channel(channel),
      m_x0(x0),
      m_x1(x1),
      m_pixels(int64_t(x1) - x0 + 5) {
    if (channel < 0 || channel > 2)
        throw JEx(JTR("Invalid colour channel %1").arg(channel));
}

JIncrRaster_RGBToYCrCb::~JIncrRaster_RGBToYCrCb() = default;

void JIncrRaster_RGBToYCrCb::computeRow(int32_t y, float* dst) {
    // Held until the last pixel is converted, not just for the read, because another row would
    // overwrite the shared buffer.
    JMutexLocker lock(&m_bufferMutex);
    m_raster->readSpan(y, m_x0, m_x1, m_pixels.data());
    const JPixel16* p = m_pixels.data();
    const int32_t w = width();
    switch (m_channel) {
        case 0:
            for (int32_t x = 0; x < w; ++x)
                dst[x] = pixelLuma(p[x]);
            break;
        case 1:
            for (int32_t x = 0; x < w; ++x)
                dst[x] = pixelCr(p[x]);
            break;
        // Only channel 2 gets here, as the constructor rejects values outside 0 to 2.
        default:
            for (int32_t x = 0; x < w; ++x)
                dst[x] = pixelCb(p[x]);
            break;
    }
}

// ---- pyramid sink -----------------------------------------------------------

JIncrRaster_YCrCbToRGB::JIncrRaster_YCrCbToRGB(JIncrRaster* y, JIncrRaster* cr, JIncrRaster* cb,
                                               JRasterPyramid* pyramid, int32_t x0, int32_t x1,
                                               int32_t offset)
    : JIncrRaster(y->width(), y->height()),
      m_offset(offset),
      m_x0(x0),
      m_x1(x1),
      m_pyramid(pyramid),
      m_level0(pyramid->level(0)),
      m_pixels(int64_t(y->width()) + 4),
      m_y(y),
      m_cr(cr),
      m_cb(cb) {
    for (const JIncrRaster* c : {cr, cb}) {
        if (c->width() != y->width() || c->height() != y->height())
            throw JEx(JTR("Row operators of different sizes cannot be combined"));
    }
    if (y->height() != m_level0->height())
        throw JEx(JTR("Rows of %1 pixels cannot fill an image %2 pixels high")
                      .arg(y->height())
                      .arg(m_level0->height()));
    // Called for its throw alone; it also ensures a span of at least one pixel for the sum below.
    checkedSpanWidth(m_level0, x0, x1);
    // Summed in 64 bits so that a large offset cannot overflow. With a row of 100 pixels and
    // columns 0 to 95, offset 4 just fits (4 + 96 = 100) and 5 throws.
    if (offset < 0 || int64_t(offset) + (int64_t(x1) - x0 + 1) > y->width())
        throw JEx(
            JTR("Columns %1 to %2 do not fit a row of %3 pixels").arg(x0).arg(x1).arg(y->width()));
    // Comes last, so that a rejected argument leaves the pyramid's band state untouched.
    m_pyramid->resetBands(0);
}

JIncrRaster_YCrCbToRGB::~JIncrRaster_YCrCbToRGB() = default;

void JIncrRaster_YCrCbToRGB::acquireSources(int32_t y) {
    m_y->acquireRow(y);
    m_cr->acquireRow(y);
    m_cb->acquireRow(y);
}

void JIncrRaster_YCrCbToRGB::computeRow(int32_t y, float* dst) {
    if (JCpuInfo::simd()) {
        computeRowSse(y, dst);
        return;
    }
    convertAndWrite(y, false);
}

void JIncrRaster_YCrCbToRGB::computeRowSse(int32_t y, float*) {
    convertAndWrite(y, true);
}

// The inner scope ends both the lock and the lease before the pyramid is told. The source rows are
// fetched before locking, so the mutex covers only conversion and write.
void JIncrRaster_YCrCbToRGB::convertAndWrite(int32_t y, bool simd) {
    {
        JRowLease lease;
        const float* ly = lease.get(m_y, y);
        const float* lcr = lease.get(m_cr, y);
        const float* lcb = lease.get(m_cb, y);
        JMutexLocker lock(&m_bufferMutex);
        if (simd)
            yCrCbRowToPixelsSse(ly, lcr, lcb, m_pixels.data(), width());
        else
            yCrCbRowToPixels(ly, lcr, lcb, m_pixels.data(), width());
        // The full row was converted, but only the span is stored: with offset 4, converted pixel
        // 4 lands in column m_x0.
        m_level0->writeSpan(y, m_x0, m_x1, m_pixels.data() + m_offset);
    }
    // Outside the operator's mutex: the pyramid serialises the level updates.
    m_pyramid->bandRowDone(y, m_x0, m_x1);
}
