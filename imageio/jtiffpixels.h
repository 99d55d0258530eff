#pragma once
// The row layout of the TIFF images this program reads, and the choice of the
// pixel-row converter (core/tiles/jpixelrows.h) for it: 8 or 16 bits per
// sample, grey (one sample, possibly stored white-is-zero), RGB (three) and
// RGB with alpha (four).
//
// Threads: plain functions on the caller's buffers; any thread.

#include <cstdint>

#include "core/jtypes.h"

struct JTiffRowFormat {
    int32_t samples = 3;       // 1 grey, 3 RGB, 4 RGB and alpha
    int32_t bits = 8;          // 8 or 16
    bool whiteIsZero = false;  // grey only: 0 is white

    // Bytes of one row of `width` pixels, in 64 bits.
    int64_t rowBytes(int64_t width) const { return width * samples * (bits / 8); }
};

// 8-bit samples widen by x 257 (255 becomes 65535). Grey fills R, G and B;
// without a fourth sample the pixel is opaque (X = 65535).
void convertTiffRow8(const uint8_t* samples, const JTiffRowFormat& format, int32_t width,
                     JPixel16* out);
// 16-bit samples, already in host byte order.
void convertTiffRow16(const uint16_t* samples, const JTiffRowFormat& format, int32_t width,
                      JPixel16* out);
