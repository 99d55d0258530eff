#pragma once
// The row interface through which the engine, the noise samples, the profiler
// and the file readers and writers move pixels. Every transfer is one span of
// one row; columns x0..x1 are inclusive and the caller owns the pixel array.
// The file readers and writers move whole blocks of rows through
// writeRows and readRows, which a tiled image serves tile by tile, with one
// lock of its tiles for the block, instead of copying every row through a
// buffer of the caller's.
//
// Threads: the interface adds no locking; realisations that workers call at the
// same time guard themselves.

#include <functional>

#include "core/jtypes.h"

// Fills one span of one row: every pixel of dst[0 .. x1 - x0].
using JRowSpanFill = std::function<void(int32_t y, int32_t x0, int32_t x1, JPixel16* dst)>;
// Reads one span of one row, src[0 .. x1 - x0].
using JRowSpanUse = std::function<void(int32_t y, int32_t x0, int32_t x1, const JPixel16* src)>;

class JImageAdapter {
public:
    virtual ~JImageAdapter() = default;

    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) = 0;
    virtual void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) = 0;
    // Rows y0..y1, columns x0..x1, written from or read into the spans that
    // fill and use are given: row by row from the top, each row's spans from
    // the left, together covering x0..x1 once. The pointers are valid only
    // during the call. Base: one row at a time through writeRow and readRow.
    virtual void writeRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                           const JRowSpanFill& fill);
    virtual void readRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1, const JRowSpanUse& use);
    // The writer has finished columns x0..x1 of row y for good.
    virtual void rowDone(int32_t /*y*/, int32_t /*x0*/, int32_t /*x1*/) {}
    // Columns, in this adapter's coordinates, at which readRow can deliver.
    virtual int32_t firstColumn() const { return 0; }
    virtual int32_t lastColumn() const { return width() - 1; }

protected:
    // For realisations: throws JEx when the span is not inside the image.
    void checkSpan(int32_t y, int32_t x0, int32_t x1) const;
};

// The receiving side of a file read: a reader calls it once, when it knows the
// image's size and that it can read the image, before any pixel is decoded.
// It may refuse by throwing JEx; otherwise it answers the rows to fill, of
// exactly that size, which stay valid until the read ends.
using JImageTarget = std::function<JImageAdapter&(int32_t width, int32_t height)>;

// A rectangular window of another adapter, seen as an image of its own. Pure
// coordinate translation: no clipping, and rowDone is not passed on; spans
// beside the window reach the source's pixels there, and the source refuses
// what lies outside it. The source is not owned and must outlive the window.
// Threads: no state of its own changes, so it is as safe as its source.
class JImageRegionAdapter : public JImageAdapter {
public:
    JImageRegionAdapter(JImageAdapter* source, const JRect<int32_t>& region)
        : m_source(source),
          m_left(region.left),
          m_top(region.top),
          m_width(region.width()),
          m_height(region.height()) {}

    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    // Row y of the window is row y + top of the source, column x is x + left.
    // A span whose source coordinates do not fit in 32 bits is refused with JEx.
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override;
    void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) override;
    int32_t firstColumn() const override { return -m_left; }
    int32_t lastColumn() const override { return m_source->width() - m_left - 1; }

private:
    static int32_t shifted(int32_t v, int32_t by);

    JImageAdapter* m_source;  // not owned
    const int32_t m_left, m_top, m_width, m_height;
};
