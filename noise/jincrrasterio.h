#pragma once
// Operators that move pixels into and out of a row-operator graph: the adapter
// source (16-bit pixels to R G B X floats), the YCrCb and mask extractors, and
// the sink that converts Y, Cr, Cb rows back to 16-bit pixels and writes them.
//
// Threads: as every operator (see jincrraster.h). The adapter source and the
// sink convert through a pixel buffer of the calling thread, so workers
// convert rows side by side. The source's adapter is read by several workers
// at once (it must allow that); the sink enters its destination one worker at
// a time, under its own mutex, which it holds for the adapter call only.

#include "core/jmutex.h"
#include "core/jtypes.h"
#include "core/tiles/jimageadapter.h"
#include "noise/jincrraster.h"

// Columns x0 .. x1 of every row of an adapter as R, G, B, X floats in [0, 1].
class JIncrRaster_AdapterToRGBX : public JIncrRaster {
public:
    JIncrRaster_AdapterToRGBX(JImageAdapter* source, int32_t x0, int32_t x1);

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t) override {}

private:
    JImageAdapter* m_source;  // not owned
    const int32_t m_x0, m_x1;
};

// One of Y (channel 0), Cr (1) or Cb (2) of an R G B X raster.
class JIncrRaster_RGBXToYCrCb : public JIncrRaster {
public:
    JIncrRaster_RGBXToYCrCb(JIncrRaster* source, int32_t channel);

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void acquireSources(int32_t y) override { m_source->acquireRow(y); }

private:
    JIncrRaster* m_source;  // not owned
    const int32_t m_channel;
};

// The fourth float (X) of an R G B X raster, bit for bit.
class JIncrRaster_RGBXToMask : public JIncrRaster {
public:
    explicit JIncrRaster_RGBXToMask(JIncrRaster* source);

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override { m_source->acquireRow(y); }

private:
    JIncrRaster* m_source;  // not owned
};

// Rows of Y, Cr and Cb to n 16-bit pixels with X = 65535, as the sink writes
// them. The plain path clamps to [0, 1] and truncates (yCrCbToPixel); the
// four-wide path rounds to nearest, ties to even, so the two may differ by one
// code. The four-wide path reads and writes n rounded up to a multiple of 4:
// the rows are 16-byte aligned and out has room for that many pixels.
void yCrCbRowToPixels(const float* y, const float* cr, const float* cb, JPixel16* out, int32_t n);
void yCrCbRowToPixelsSse(const float* y, const float* cr, const float* cb, JPixel16* out,
                         int32_t n);

// The sink: converts rows of Y, Cr and Cb to 16-bit pixels (X = 65535) and
// writes columns x0 .. x1 of row y to the destination, taking them from the
// converted row from column `offset` on (the left margin of the computed span).
// Its own rows stay unwritten. The plain path clamps to [0, 1] and truncates;
// the four-wide path rounds to nearest, so the two may differ by one code.
class JIncrRaster_ToRGB : public JIncrRaster {
public:
    // Throws JEx when Cr or Cb differ from Y in size, or when columns offset ..
    // offset + x1 - x0 do not lie within Y's width.
    JIncrRaster_ToRGB(JIncrRaster* y, JIncrRaster* cr, JIncrRaster* cb, JImageAdapter* destination,
                      int32_t x0, int32_t x1, int32_t offset);

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    JImageAdapter* m_destination;  // not owned
    // The calling thread's pixel row, room for the width and four more.
    JPixel16* rowBuffer() const;

    const int32_t m_x0, m_x1, m_offset;
    // Serialises the calls into m_destination; held for one row's copy by
    // every worker in turn, so a worker that finds it held spins first.
    JMutex m_destinationMutex{JMutex::Kind::Adaptive};
    JIncrRaster* const m_y;   // not owned
    JIncrRaster* const m_cr;  // not owned
    JIncrRaster* const m_cb;  // not owned
};
