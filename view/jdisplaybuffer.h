#pragma once
// The rendered picture of one view widget: an RGB32 image of the widget's size
// into which the viewport renders rows, and which the widget's paint event
// copies to the screen. Qt paints widgets only inside paint events, so the
// picture is kept here between them.
//
// Pixels are 0xFFRRGGBB words; the alpha byte is always 0xFF, as the copy to
// the screen ignores it.
//
// Threads: GUI thread only. Owned by its viewport.

#include <QImage>
#include <cstdint>

class JDisplayBuffer {
public:
    int32_t width() const { return m_image.width(); }
    int32_t height() const { return m_image.height(); }
    const QImage& image() const { return m_image; }
    // Sets one pixel; points outside the picture are ignored.
    void plot(int32_t x, int32_t y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width() && y < height())
            scanLine(y)[x] = colour;
    }

    // A new picture of that size filled with one colour, unless the size is
    // unchanged (then the content stays).
    void resize(int32_t width, int32_t height, uint32_t fill);
    // The pixels of one row, width() of them; the row must exist.
    uint32_t* scanLine(int32_t row) { return reinterpret_cast<uint32_t*>(m_image.scanLine(row)); }
    // Moves the content by (dx, dy); what moves out is lost, and the pixels
    // uncovered keep their old values for the caller to render again.
    void scroll(int32_t dx, int32_t dy);

private:
    QImage m_image;
};
