/*
 * Holds an image as 8-bit red, green and blue planes plus a display plane derived from them by the
 * current mode. resize places all four in one zeroed block with the same stride, so one offset
 * finds a pixel in each of them. Code that changes colours must have the display bytes recomputed
 * for the area it touched, as blending does through updateDisplay; scroll and copyRegion instead
 * carry the display bytes along with the colours. The adapter at the end presents the colour
 * planes as rows of 16-bit pixels.
 */
#include "core/tiles/jproxybitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kPlanes = 4;

// Inclusive span lo..hi clipped to 0..size - 1; false when nothing is left.
bool clipSpan(int32_t& lo, int32_t& hi, int32_t size) {
    // With size 0, hi ends at -1 or lower while lo is at least 0, so the result is false; a
    // reversed span also fails the final comparison.
    lo = std::max(lo, 0);
    hi = std::min(hi, size - 1);
    return lo <= hi;
}

// The display byte of one pixel. Signed sums and an arithmetic shift, low byte kept.
inline uint8_t displayValue(int32_t mode, int32_t r, int32_t g, int32_t b) {
    switch (mode) {
        case JProxyBitmap::ModeRed:
            return uint8_t(r);
        case JProxyBitmap::ModeGreen:
            return uint8_t(g);
        case JProxyBitmap::ModeBlue:
            return uint8_t(b);
        case JProxyBitmap::ModeLuma:
            // The weights add up to 255, not 256, so white gives 65025 >> 8 = 254 and the result
            // stays within a byte.
            return uint8_t((76 * r + 150 * g + 29 * b) >> 8);
        case JProxyBitmap::ModeCr:
            // The weights add up to 1, so any grey shifts to 0 and shows as 127. Pure red gives
            // 32640 >> 8 = 127 and shows as 254; cyan gives -32385 >> 8 = -127 and shows as 0. The
            // shift has to round downwards for negative sums.
            return uint8_t(((128 * r - 107 * g - 20 * b) >> 8) + 127);
        case JProxyBitmap::ModeCb:
            return uint8_t(((128 * b - 43 * r - 84 * g) >> 8) + 127);
        case JProxyBitmap::ModeRedGap:
            // The distance of red below the largest channel: 200, 50, 250 gives 50, and a pixel
            // whose red is the largest gives 0.
            return uint8_t(std::max({r, g, b}) - r);
        case JProxyBitmap::ModeGreenGap:
            return uint8_t(std::max({r, g, b}) - g);
        case JProxyBitmap::ModeBlueGap:
            return uint8_t(std::max({r, g, b}) - b);
        default:  // ModeInverseMax; the caller filters the modes that change nothing
            return uint8_t(255 - std::max({r, g, b}));
    }
}

void displayRowPlain(int32_t mode, const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d,
                     int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        d[i] = displayValue(mode, r[i], g[i], b[i]);
}

#ifdef __SSE2__
// a * ka + b * kb + c * kc per 16-bit lane. Every mode's sum fits 16 bits: mode
// 4 stays below 65536 read as unsigned, modes 5 and 6 inside -32385..32640.
inline __m128i weighted16(__m128i a, __m128i b, __m128i c, int16_t ka, int16_t kb, int16_t kc) {
    // The low 16 bits of product and sum are the same for signed and unsigned lanes, so an
    // intermediate such as 150 * 255 = 38250 does no harm as long as the caller reads the final
    // sum with the right signedness.
    return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(ka)),
                                       _mm_mullo_epi16(b, _mm_set1_epi16(kb))),
                         _mm_mullo_epi16(c, _mm_set1_epi16(kc)));
}

// Sixteen display bytes of a weighted mode (4, 5 or 6).
inline __m128i weightedBytes(int32_t mode, __m128i r, __m128i g, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    __m128i half[2];
    for (int32_t h = 0; h < 2; ++h) {
        // Interleaving with zero widens bytes to 16 bits: the first pass takes pixels 0..7, the
        // second 8..15, and the final pack puts them back in that order.
        const __m128i r16 = h ? _mm_unpackhi_epi8(r, zero) : _mm_unpacklo_epi8(r, zero);
        const __m128i g16 = h ? _mm_unpackhi_epi8(g, zero) : _mm_unpacklo_epi8(g, zero);
        const __m128i b16 = h ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
        __m128i v;
        if (mode == JProxyBitmap::ModeLuma) {
            // A logical shift, because sums above 32767 have the top bit set and an arithmetic
            // shift would treat them as negative.
            v = _mm_srli_epi16(weighted16(r16, g16, b16, 76, 150, 29), 8);
        } else {
            // Weights are passed in the order red, green, blue, so the Cb weights appear here in a
            // different order from the expression in displayValue.
            const __m128i s = mode == JProxyBitmap::ModeCr
                                  ? weighted16(r16, g16, b16, 128, -107, -20)
                                  : weighted16(r16, g16, b16, -43, -84, 128);
            // These sums can be negative, so the shift must carry the sign, as the plain version
            // does, before 127 is added.
            v = _mm_add_epi16(_mm_srai_epi16(s, 8), _mm_set1_epi16(127));
        }
        half[h] = v;  // 0..254 in every mode, so the saturating pack keeps it exactly
    }
    return _mm_packus_epi16(half[0], half[1]);
}

// Sixteen pixels at a time, the rest by the plain loop; the same bytes as
// displayRowPlain.
void displayRowSse2(int32_t mode, const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d,
                    int64_t n) {
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // Unaligned loads are required: the rows start on 16-byte boundaries, but an update may
        // begin at any column.
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i vmax = _mm_max_epu8(_mm_max_epu8(vr, vg), vb);
        __m128i out;
        switch (mode) {
            case JProxyBitmap::ModeRed:
                out = vr;
                break;
            case JProxyBitmap::ModeGreen:
                out = vg;
                break;
            case JProxyBitmap::ModeBlue:
                out = vb;
                break;
            case JProxyBitmap::ModeLuma:
            case JProxyBitmap::ModeCr:
            case JProxyBitmap::ModeCb:
                out = weightedBytes(mode, vr, vg, vb);
                break;
            case JProxyBitmap::ModeRedGap:
                // vmax is at least as large as each channel, so the wrapping subtraction never
                // borrows and matches the plain result.
                out = _mm_sub_epi8(vmax, vr);
                break;
            case JProxyBitmap::ModeGreenGap:
                out = _mm_sub_epi8(vmax, vg);
                break;
            case JProxyBitmap::ModeBlueGap:
                out = _mm_sub_epi8(vmax, vb);
                break;
            default:
                // char(-1) sets every byte to 255, from which the maximum is subtracted.
                out = _mm_sub_epi8(_mm_set1_epi8(char(-1)), vmax);
                break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    // Handles the last 0..15 pixels: for n = 37 the loop above stops at i = 32 and five remain.
    displayRowPlain(mode, r + i, g + i, b + i, d + i, n - i);
}
#endif

}  // namespace

int64_t JProxyBitmap::strideFor(int32_t width) {
    // Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32. The 64-bit arithmetic leaves room
    // for widths just below 2^31, whose rounded value no longer fits 32 bits.
    return (int64_t(std::max(width, 0)) + 15) & ~int64_t(15);
}

void JProxyBitmap::release() {
    m_block.reset();
    m_base = m_red = m_green = m_blue = m_display = nullptr;
    m_width = m_height = m_stride = 0;
}

// An unchanged size returns early and keeps the contents; a different one gives zeroed planes. If
// it throws, the object is left empty, because release has already run.
void JProxyBitmap::resize(int32_t w, int32_t h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == m_width && h == m_height)
        return;
    // The old planes go first so that old and new never have to fit at once.
    release();
    const int64_t stride = strideFor(w);
    // Width 2147483647 would need a stride of 2147483648, one more than m_stride can hold.
    if (stride > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    // stride and h are below 2^31, so one plane's size fits 64 bits; the four
    // planes and the alignment slack must fit what the machine can address.
    const int64_t planeBytes = stride * h;
    constexpr uint64_t kAddressable =
        std::min<uint64_t>(uint64_t(std::numeric_limits<ptrdiff_t>::max()),
                           uint64_t(std::numeric_limits<size_t>::max()));
    // Dividing the limit avoids overflow in the product; the 15 is the slack that alignment may
    // use up.
    if (uint64_t(planeBytes) > (kAddressable - 15) / kPlanes)
        throw std::bad_alloc();
    if (planeBytes > 0) {
        const size_t blockBytes = size_t(planeBytes) * kPlanes + 15;
        // The trailing parentheses zero the block, padding included.
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockBytes]());
        if (!block)
            throw std::bad_alloc();
        const uintptr_t address = reinterpret_cast<uintptr_t>(block.get());
        // An address 8 past a boundary moves on by 8; an aligned one gives 16 % 16 = 0 and stays.
        // The step is at most 15, which the slack covers.
        uint8_t* base = block.get() + ((16 - address % 16) % 16);
        m_block = std::move(block);
        m_base = base;
        m_red = base;
        m_green = m_red + planeBytes;
        m_blue = m_green + planeBytes;
        m_display = m_blue + planeBytes;
    }
    // Also recorded when one side is 0 and no block exists, so repeating that resize returns
    // early.
    m_width = w;
    m_height = h;
    m_stride = int32_t(stride);
}

// Any number is accepted. For one outside ModeRed..ModeInverseMax updateDisplay returns at once
// and the display plane keeps its bytes.
void JProxyBitmap::setMode(int32_t m) {
    m_mode = m;
    updateAll();
}

// Rows and columns are inclusive and may reach beyond the image, since they are clipped here. The
// colour planes must already hold their final values for the area.
void JProxyBitmap::updateDisplay(int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
    if (m_mode < ModeRed || m_mode > ModeInverseMax || isNull())
        return;
    if (!clipSpan(y0, y1, m_height) || !clipSpan(x0, x1, m_width))
        return;
    const int64_t n = int64_t(x1) - x0 + 1;
#ifdef __SSE2__
    // Chosen once per call; both functions share a signature and produce the same bytes, so the
    // processor affects only speed.
    const auto row = JCpuInfo::simd() ? displayRowSse2 : displayRowPlain;
#else
    const auto row = displayRowPlain;
#endif
    for (int32_t y = y0; y <= y1; ++y) {
        const int64_t at = offset(x0, y);
        row(m_mode, m_red + at, m_green + at, m_blue + at, m_display + at, n);
    }
}

void JProxyBitmap::clear() {
    // The offset of the row just past the end is the size of one plane, padding included; the
    // planes lie back to back, so one memset clears all four.
    if (!isNull())
        std::memset(m_base, 0, size_t(offset(0, m_height)) * kPlanes);
    updateAll();
}

void JProxyBitmap::fillTestPattern() {
    for (int32_t y = 0; y < m_height; ++y) {
        const int64_t at = offset(0, y);
        for (int32_t x = 0; x < m_width; ++x) {
            // The casts wrap at 256, so the ramps repeat: x = 200 and y = 100 give blue 300 - 256
            // = 44.
            m_red[at + x] = uint8_t(y);
            m_green[at + x] = uint8_t(x);
            m_blue[at + x] = uint8_t(int64_t(x) + y);
        }
    }
    updateAll();
}

// Positive dx moves the picture right and positive dy moves it down. At width 100, dx = 30 keeps
// 70 columns and moves 0..69 to 30..99, while dx = -30 moves 30..99 to 0..69.
void JProxyBitmap::scroll(int32_t dx, int32_t dy) {
    if (isNull() || (dx == 0 && dy == 0))
        return;
    // 64-bit, so that a move by INT32_MIN has a magnitude.
    const int64_t adx = dx < 0 ? -int64_t(dx) : int64_t(dx);
    const int64_t ady = dy < 0 ? -int64_t(dy) : int64_t(dy);
    // A move by the full width or more leaves nothing, and the clamp keeps the count from going
    // negative.
    const int64_t keptColumns = std::max<int64_t>(m_width - adx, 0);
    const int64_t keptRows = std::max<int64_t>(m_height - ady, 0);
    const int64_t srcX = dx < 0 ? adx : 0, dstX = dx > 0 ? adx : 0;
    const int64_t srcY = dy < 0 ? ady : 0, dstY = dy > 0 ? ady : 0;
    // The moved block lands on rows keptTop..keptBottom - 1 and columns
    // keptLeft..keptRight - 1; everything else is uncovered.
    const int64_t keptTop = dstY, keptBottom = dstY + keptRows;
    const int64_t keptLeft = dstX, keptRight = dstX + keptColumns;

    uint8_t* const planes[kPlanes] = {m_red, m_green, m_blue, m_display};
    for (uint8_t* plane : planes) {
        if (keptRows > 0 && keptColumns > 0) {
            // Rows from the far side of the move, so that no row is overwritten
            // before it has been read; memmove handles the overlap inside a row.
            for (int64_t k = 0; k < keptRows; ++k) {
                // With five rows and dy = 2, row 2 goes to 4, then 1 to 3, then 0 to 2; starting
                // at the top would overwrite row 2 before it was read.
                const int64_t i = dy > 0 ? keptRows - 1 - k : k;
                std::memmove(plane + (dstY + i) * m_stride + dstX,
                             plane + (srcY + i) * m_stride + srcX, size_t(keptColumns));
            }
        }
        // Clearing has to follow the move, because the uncovered strip can still hold pixels that
        // the move reads.
        for (int64_t y = 0; y < m_height; ++y) {
            uint8_t* row = plane + y * m_stride;
            // The test for no kept columns must come first: for a move beyond the width keptLeft
            // exceeds the row, and the partial clearing below would run past its end.
            if (y < keptTop || y >= keptBottom || keptColumns == 0) {
                std::memset(row, 0, size_t(m_width));
                continue;
            }
            std::memset(row, 0, size_t(keptLeft));
            std::memset(row + keptRight, 0, size_t(m_width - keptRight));
        }
    }
}

void JProxyBitmap::copyRegion(const JProxyBitmap& source, int32_t y0, int32_t y1, int32_t x0,
                              int32_t x1) {
    // Copying onto itself would change nothing, and memcpy does not allow overlapping ranges.
    if (&source == this || isNull() || source.isNull())
        return;
    // Clipped to the smaller of the two images, so their sizes may differ; pixels outside the
    // common area stay as they are.
    if (!clipSpan(y0, y1, std::min(m_height, source.m_height)) ||
        !clipSpan(x0, x1, std::min(m_width, source.m_width)))
        return;
    const size_t n = size_t(int64_t(x1) - x0 + 1);
    const uint8_t* const from[kPlanes] = {source.m_red, source.m_green, source.m_blue,
                                          source.m_display};
    uint8_t* const to[kPlanes] = {m_red, m_green, m_blue, m_display};
    for (int32_t p = 0; p < kPlanes; ++p)
        for (int32_t y = y0; y <= y1; ++y)
            std::memcpy(to[p] + offset(x0, y), from[p] + source.offset(x0, y), n);
}

void JProxyBitmap::copyRect(const JProxyBitmap& source, const JRect<int32_t>& r) {
    // A non-empty rectangle has right > left, so right - 1 cannot wrap.
    if (r.isEmpty())
        return;
    copyRegion(source, r.top, r.bottom - 1, r.left, r.right - 1);
}

void JProxyBitmap::copyFrom(const JProxyBitmap& source) {
    if (&source == this)
        return;
    resize(source.m_width, source.m_height);
    // Sizes now match, so the whole image is copied. For an empty source the last indices are -1,
    // but copyRegion returns before using them.
    copyRegion(source, 0, m_height - 1, 0, m_width - 1);
}

// Mixes first and second inside r, clipped to what all four bitmaps have in common. Brightness and
// colour are weighted separately: the mask's green drives Y and its red drives Cr and Cb, where
// 255 takes first and 0 takes second.
void blendProxiesByMask(const JProxyBitmap& first, const JProxyBitmap& second,
                        const JProxyBitmap& mask, JProxyBitmap& dest, const JRect<int32_t>& r) {
    JRect<int32_t> area = r;
    const JProxyBitmap* const all[] = {&first, &second, &mask, &dest};
    for (const JProxyBitmap* b : all)
        area.intersect(JRect<int32_t>(0, 0, b->width(), b->height()));
    if (area.isEmpty() || first.isNull() || second.isNull() || mask.isNull() || dest.isNull())
        return;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            // One offset per bitmap, since the four may have different widths and therefore
            // different strides.
            const int64_t ia = first.offset(x, y), ib = second.offset(x, y);
            const int64_t im = mask.offset(x, y), id = dest.offset(x, y);
            JPixel16 a, b;
            a.r = uint16_t(first.red()[ia] * 257);
            a.g = uint16_t(first.green()[ia] * 257);
            a.b = uint16_t(first.blue()[ia] * 257);
            b.r = uint16_t(second.red()[ib] * 257);
            b.g = uint16_t(second.green()[ib] * 257);
            b.b = uint16_t(second.blue()[ib] * 257);
            a.x = b.x = 65535;
            float ya, cra, cba, yb, crb, cbb;
            pixelToYCrCb(a, ya, cra, cba);
            pixelToYCrCb(b, yb, crb, cbb);
            // A mask green of 51 gives c = 0.2, so Y is one fifth from first and four fifths from
            // second.
            const double c = mask.green()[im] / 255.0;
            const double d = mask.red()[im] / 255.0;
            JPixel16 out;
            yCrCbToPixel(out, float(c * ya + (1 - c) * yb), float(d * cra + (1 - d) * crb),
                         float(d * cba + (1 - d) * cbb));
            // Written only after all three sources of this pixel were read, so
            // dest may be one of them.
            dest.red()[id] = uint8_t(out.r >> 8);
            dest.green()[id] = uint8_t(out.g >> 8);
            dest.blue()[id] = uint8_t(out.b >> 8);
        }
    }
    // The area is half open and updateDisplay is inclusive, hence the - 1. Running it after the
    // loop covers the whole area in one call.
    dest.updateDisplay(area.top, area.bottom - 1, area.left, area.right - 1);
}

// The span is checked before any plane pointer is formed, as offset is used here without clipping.
void JProxyBitmapAdapter::readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) {
    checkSpan(y, x0, x1);
    const int64_t at = m_bitmap->offset(x0, y);
    const uint8_t* r = m_bitmap->red() + at;
    const uint8_t* g = m_bitmap->green() + at;
    const uint8_t* b = m_bitmap->blue() + at;
    const int64_t n = int64_t(x1) - x0 + 1;
    for (int64_t i = 0; i < n; ++i) {
        // Times 257 maps 255 to 65535, and the shift by 8 in writeRow undoes it exactly.
        dst[i].r = uint16_t(r[i] * 257);
        dst[i].g = uint16_t(g[i] * 257);
        dst[i].b = uint16_t(b[i] * 257);
    }
}

// Stores the high byte of each colour. This method does not touch the display plane, which needs a
// separate update once the rows are written.
void JProxyBitmapAdapter::writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) {
    checkSpan(y, x0, x1);
    const int64_t at = m_bitmap->offset(x0, y);
    uint8_t* r = m_bitmap->red() + at;
    uint8_t* g = m_bitmap->green() + at;
    uint8_t* b = m_bitmap->blue() + at;
    const int64_t n = int64_t(x1) - x0 + 1;
    for (int64_t i = 0; i < n; ++i) {
        r[i] = uint8_t(src[i].r >> 8);
        g[i] = uint8_t(src[i].g >> 8);
        b[i] = uint8_t(src[i].b >> 8);
    }
}
