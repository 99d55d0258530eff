/*
 * Converts rows between four-channel 16-bit pixels and interleaved or grey samples, changing
 * channel order and depth on the way. Narrowing keeps the high byte and widening repeats the byte,
 * so 8-bit samples come back unchanged from a round trip. Both grey outputs take their value from
 * one weighted sum and differ only in the shift. The loops keep no state and check no sizes: the
 * caller must supply arrays that hold n pixels in the layout concerned.
 */
#include "core/tiles/jpixelrows.h"

#include <cstring>

namespace {
// Truncates without rounding: 0x12FF becomes 0x12.
inline uint8_t high(uint16_t v) {
    return uint8_t(v >> 8);
}
// Multiplying by 257 puts the byte in both halves, 0x12 becoming 0x1212, so high() recovers it
// exactly.
inline uint16_t widen(uint8_t v) {
    return uint16_t(v * 257u);
}
// Weighted sum of one pixel, at most 65535 * 65536, so it fits 32 bits.
inline uint32_t greySum(const JPixel16& p) {
    using namespace jpixelrows;
    // The unsigned weights keep the arithmetic in unsigned 32 bits; with signed int, white would
    // overflow. A grey pixel of 1000 sums to 1000 * 65536, and a shift by 16 returns 1000.
    return kGreyR * p.r + kGreyG * p.g + kGreyB * p.b;
}
}  // namespace

void pixelsToRgb8(const JPixel16* src, uint8_t* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        dst[3 * i] = high(src[i].r);
        dst[3 * i + 1] = high(src[i].g);
        dst[3 * i + 2] = high(src[i].b);
    }
}

void pixelsToRgb16(const JPixel16* src, uint16_t* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        dst[3 * i] = src[i].r;
        dst[3 * i + 1] = src[i].g;
        dst[3 * i + 2] = src[i].b;
    }
}

// The shift by 24 removes the 16 bits of weight scale and the low byte together: channels of
// 0x1212 give 0x12.
void pixelsToGray8(const JPixel16* src, uint8_t* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = uint8_t(greySum(src[i]) >> 24);
}

void pixelsToGray16(const JPixel16* src, uint16_t* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = uint16_t(greySum(src[i]) >> 16);
}

void pixelsToBgr8(const JPixel16* src, uint8_t* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        dst[3 * i] = high(src[i].b);
        dst[3 * i + 1] = high(src[i].g);
        dst[3 * i + 2] = high(src[i].r);
    }
}

void pixelsToBgra8(const JPixel16* src, uint8_t* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        dst[4 * i] = high(src[i].b);
        dst[4 * i + 1] = high(src[i].g);
        dst[4 * i + 2] = high(src[i].r);
        dst[4 * i + 3] = high(src[i].x);
    }
}

void pixelsToBgr16(const JPixel16* src, uint16_t* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        dst[3 * i] = src[i].b;
        dst[3 * i + 1] = src[i].g;
        dst[3 * i + 2] = src[i].r;
    }
}

void rgb8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = JPixel16{widen(src[3 * i]), widen(src[3 * i + 1]), widen(src[3 * i + 2]), 65535};
}

void rgba8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = JPixel16{widen(src[4 * i]), widen(src[4 * i + 1]), widen(src[4 * i + 2]),
                          widen(src[4 * i + 3])};
}

void rgb16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = JPixel16{src[3 * i], src[3 * i + 1], src[3 * i + 2], 65535};
}

void rgba16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n) {
    // A straight copy works only while JPixel16 is laid out as four 16-bit samples in the order of
    // the file. The test also keeps a negative count from turning into a huge size_t.
    if (n > 0)
        std::memcpy(static_cast<void*>(dst), src, size_t(n) * sizeof(JPixel16));
}

void gray8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const uint16_t v = widen(src[i]);
        dst[i] = JPixel16{v, v, v, 65535};
    }
}

void gray16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = JPixel16{src[i], src[i], src[i], 65535};
}

void grayInverted8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        // Inverted at 8 bits and widened afterwards: a stored 0 becomes 255 and then 65535, a
        // stored 255 becomes 0.
        const uint16_t v = widen(uint8_t(255 - src[i]));
        dst[i] = JPixel16{v, v, v, 65535};
    }
}

void grayInverted16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const uint16_t v = uint16_t(65535 - src[i]);
        dst[i] = JPixel16{v, v, v, 65535};
    }
}

void bgr8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = JPixel16{widen(src[3 * i + 2]), widen(src[3 * i + 1]), widen(src[3 * i]), 65535};
}

void bgr16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = JPixel16{src[3 * i + 2], src[3 * i + 1], src[3 * i], 65535};
}

void fillPixels(const JPixel16& value, JPixel16* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        dst[i] = value;
}
