#pragma once
// A small 8-bit proxy of an image region: three colour planes R, G and B and a
// display plane recomputed from them by one of the display modes below. A proxy
// that carries filter-mask weights keeps the luminance weights in its G plane
// and the chrominance weights in its R plane (JFilterMask::copyToProxy and
// copyFromProxy, and the masked blend, all use that assignment).
//
// Layout: one allocation holds the planes R, G, B and display back to back,
// each `stride` x `height` bytes, from the first 16-byte-aligned address of the
// block. Pixel (x, y) of a plane is the byte at y * stride + x; stride is the
// width rounded up to a multiple of 16, so every plane row starts on a 16-byte
// boundary and can be processed in 16-byte steps. A bitmap with no pixels
// (width or height 0) holds no block and every plane pointer is null.
//
// Display modes (per pixel, integer arithmetic, low byte stored):
//   0 and any value outside 1..10: the display plane is not recomputed
//   1 R, 2 G, 3 B
//   4 (76 R + 150 G + 29 B) >> 8          (white gives 254)
//   5 ((128 R - 107 G - 20 B) >> 8) + 127  (grey gives 127)
//   6 ((128 B - 43 R - 84 G) >> 8) + 127   (grey gives 127)
//   7, 8, 9 max(R, G, B) minus R, G or B
//   10 255 - max(R, G, B)
// The display plane is brought up to date only by setMode, clear,
// fillTestPattern, copyRegion (which copies it) and the masked blend; resize
// and adapter writes leave it as it was, scroll moves it with the colours.
//
// Coordinates that reach outside a bitmap are clipped to it: the parts outside
// are neither read nor written.
//
// Threads: a bitmap has no lock. One thread at a time uses a bitmap and the
// adapters on it; the masked blend reads three bitmaps and writes a fourth,
// none of which another thread may change meanwhile.

#include <cstdint>
#include <memory>

#include "core/jtypes.h"
#include "core/tiles/jimageadapter.h"

class JProxyBitmap {
public:
    // Display modes; other values are kept but leave the display plane alone.
    enum Mode : int32_t {
        ModeNone = 0,
        ModeRed = 1,
        ModeGreen = 2,
        ModeBlue = 3,
        ModeLuma = 4,
        ModeCr = 5,
        ModeCb = 6,
        ModeRedGap = 7,
        ModeGreenGap = 8,
        ModeBlueGap = 9,
        ModeInverseMax = 10,
    };

    JProxyBitmap() = default;
    virtual ~JProxyBitmap() = default;
    JProxyBitmap(const JProxyBitmap&) = delete;
    JProxyBitmap& operator=(const JProxyBitmap&) = delete;

    // Bytes per plane row for a width: rounded up to a multiple of 16.
    static int64_t strideFor(int32_t width);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t stride() const { return m_stride; }
    int32_t mode() const { return m_mode; }
    bool isNull() const { return m_base == nullptr; }

    uint8_t* red() { return m_red; }
    uint8_t* green() { return m_green; }
    uint8_t* blue() { return m_blue; }
    uint8_t* display() { return m_display; }
    const uint8_t* red() const { return m_red; }
    const uint8_t* green() const { return m_green; }
    const uint8_t* blue() const { return m_blue; }
    const uint8_t* display() const { return m_display; }
    // Index of pixel (x, y) in any plane; 64-bit, as a plane may exceed 2 GiB.
    int64_t offset(int32_t x, int32_t y) const { return int64_t(y) * m_stride + x; }

    // Nothing when the size is unchanged. Otherwise the old planes are freed
    // first and new ones of w x h allocated, all bytes 0; the mode is kept and
    // the display plane is not recomputed. Negative sizes count as 0. A size
    // whose planes cannot be addressed, or a failed allocation, throws
    // std::bad_alloc and leaves the bitmap empty (0 x 0, no planes).
    void resize(int32_t w, int32_t h);

    // Sets the mode, then recomputes the display plane of the whole bitmap.
    void setMode(int32_t m);
    // Recomputes the display plane over rows y0..y1 and columns x0..x1
    // (inclusive) by the current mode.
    void updateDisplay(int32_t y0, int32_t y1, int32_t x0, int32_t x1);
    // Every plane byte 0, then the display recomputed (mode 5 shows 127).
    void clear();
    // R = y, G = x, B = x + y, each modulo 256, then the display recomputed.
    void fillTestPattern();

    // Moves the contents of all four planes by (dx, dy): pixel (x, y) goes to
    // (x + dx, y + dy) where that lies inside. The strips the move uncovers are
    // set to 0 in all four planes; the caller refills them.
    void scroll(int32_t dx, int32_t dy);

    // Copies the R, G, B and display bytes of rows y0..y1, columns x0..x1
    // (inclusive) from the source at the same coordinates.
    void copyRegion(const JProxyBitmap& source, int32_t y0, int32_t y1, int32_t x0, int32_t x1);
    // copyRegion of r (right and bottom exclusive).
    void copyRect(const JProxyBitmap& source, const JRect<int32_t>& r);
    // Takes the source's size and every pixel (mode stays this bitmap's own).
    void copyFrom(const JProxyBitmap& source);

private:
    void release();
    // Rows and columns of the whole bitmap, for the full-bitmap updates.
    void updateAll() { updateDisplay(0, m_height - 1, 0, m_width - 1); }

    std::unique_ptr<uint8_t[]> m_block;  // holds the planes from m_base on
    uint8_t* m_base = nullptr;           // first 16-byte-aligned address of m_block
    uint8_t* m_red = nullptr;
    uint8_t* m_green = nullptr;
    uint8_t* m_blue = nullptr;
    uint8_t* m_display = nullptr;
    int32_t m_mode = ModeNone;
    int32_t m_height = 0;
    int32_t m_width = 0;
    int32_t m_stride = 0;
};

// Mixes two proxies into `dest` through Y, Cr, Cb over rectangle r (right and
// bottom exclusive), all four bitmaps addressed at the same coordinates: the
// mask's G byte over 255 weighs the luminance of `first` against `second`, its
// R byte the chrominance. dest's display is recomputed over r afterwards. The
// rectangle is clipped to every one of the four bitmaps. dest may be one of the
// other three.
void blendProxiesByMask(const JProxyBitmap& first, const JProxyBitmap& second,
                        const JProxyBitmap& mask, JProxyBitmap& dest, const JRect<int32_t>& r);

// A proxy bitmap behind the row interface. Reads widen each plane byte by 257
// (0..65535) and leave the caller's X channel alone; writes keep the high byte
// of each channel and ignore X. Neither touches the display plane. A span not
// inside the bitmap is refused with JEx. The bitmap is not owned and must
// outlive the adapter. Threads: as the bitmap.
class JProxyBitmapAdapter : public JImageAdapter {
public:
    explicit JProxyBitmapAdapter(JProxyBitmap& bitmap) : m_bitmap(&bitmap) {}

    int32_t width() const override { return m_bitmap->width(); }
    int32_t height() const override { return m_bitmap->height(); }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override;
    void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) override;

private:
    JProxyBitmap* m_bitmap;  // not owned
};
