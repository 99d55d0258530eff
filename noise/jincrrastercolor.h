#pragma once
// Row operators that connect a graph directly with the image store: one that
// yields Y, Cr or Cb of a column span of a tiled raster, and a sink that
// writes Y, Cr and Cb rows as 16-bit pixels into level 0 of a pyramid and
// lets the pyramid rebuild its coarser levels band by band.
//
// Threads: as every operator (see jincrraster.h). Each shares one pixel buffer
// among all rows and holds its own mutex from the conversion through the
// raster call, so the raster is entered by one worker at a time per operator.
// Locks nest from the operator towards the image only.

#include "core/jmutex.h"
#include "core/jtypes.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "noise/jincrraster.h"

// One of Y (channel 0), Cr (1) or Cb (2) of columns x0 .. x1 of a raster, one
// float per pixel: pixelLuma, pixelCr or pixelCb.
class JIncrRaster_RGBToYCrCb : public JIncrRaster {
public:
    // Throws JEx for another channel or columns outside the raster.
    JIncrRaster_RGBToYCrCb(JRaster* raster, int32_t channel, int32_t x0, int32_t x1);
    ~JIncrRaster_RGBToYCrCb() override;

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t) override {}

private:
    JRaster* m_raster;  // not owned
    const int32_t m_channel;
    const int32_t m_x0, m_x1;
    JPixelBuffer m_pixels;
    JMutex m_bufferMutex;  // guards m_pixels and the calls into m_raster
};

// The sink into a pyramid: converts row y of Y, Cr and Cb like the sink of
// jincrrasterio.h, writes columns x0 .. x1 of row y of level 0 from converted
// column `offset` on, and reports the row to the pyramid's band protocol. Its
// own rows stay unwritten. Rows may be computed in any order on any threads.
class JIncrRaster_YCrCbToRGB : public JIncrRaster {
public:
    // Starts the pyramid's band protocol from row 0. Throws JEx when Cr or Cb
    // differ from Y in size, when Y is not as high as the pyramid, or when
    // columns offset .. offset + x1 - x0 do not lie within Y's width or
    // columns x0 .. x1 not within the pyramid.
    JIncrRaster_YCrCbToRGB(JIncrRaster* y, JIncrRaster* cr, JIncrRaster* cb,
                           JRasterPyramid* pyramid, int32_t x0, int32_t x1, int32_t offset);
    ~JIncrRaster_YCrCbToRGB() override;

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override;
    virtual void computeRowSse(int32_t y, float* dst);

private:
    void convertAndWrite(int32_t y, bool simd);

    const int32_t m_offset;
    const int32_t m_x0, m_x1;
    JRasterPyramid* m_pyramid;  // not owned
    JRaster* m_level0;          // level 0 of m_pyramid
    JPixelBuffer m_pixels;
    JMutex m_bufferMutex;     // guards m_pixels and the calls into m_level0
    JIncrRaster* const m_y;   // not owned
    JIncrRaster* const m_cr;  // not owned
    JIncrRaster* const m_cb;  // not owned
};
