#pragma once
// Row converters between JPixel16 rows (R, G, B, X) and the sample layouts of
// image files. Each takes a source, a destination and a pixel count; counts of
// zero or less convert nothing. Multi-byte samples are in host byte order.
//
// The grey weights 19589, 38443 and 7504 add up to exactly 65536, so a grey
// pixel keeps its value through a grey save: 8-bit and 16-bit grey files
// survive an open-and-save unchanged.
//
// Threads: pure functions; any thread may call them on its own rows.

#include <cstdint>

#include "core/jtypes.h"

namespace jpixelrows {
constexpr uint32_t kGreyR = 19589, kGreyG = 38443, kGreyB = 7504;
static_assert(kGreyR + kGreyG + kGreyB == 65536);
}  // namespace jpixelrows

// To file samples.
void pixelsToRgb8(const JPixel16* src, uint8_t* dst, int64_t n);    // high bytes
void pixelsToRgb16(const JPixel16* src, uint16_t* dst, int64_t n);  // X dropped
void pixelsToGray8(const JPixel16* src, uint8_t* dst, int64_t n);
void pixelsToGray16(const JPixel16* src, uint16_t* dst, int64_t n);
void pixelsToBgr8(const JPixel16* src, uint8_t* dst, int64_t n);
void pixelsToBgra8(const JPixel16* src, uint8_t* dst, int64_t n);
void pixelsToBgr16(const JPixel16* src, uint16_t* dst, int64_t n);

// From file samples. 8-bit values are widened by 257 (255 becomes 65535);
// X is 65535 unless the source has an alpha sample.
void rgb8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n);
void rgba8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n);
void rgb16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n);
void rgba16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n);
void gray8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n);
void gray16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n);
// Grey stored with 0 as white: each value is inverted first.
void grayInverted8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n);
void grayInverted16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n);
void bgr8ToPixels(const uint8_t* src, JPixel16* dst, int64_t n);
void bgr16ToPixels(const uint16_t* src, JPixel16* dst, int64_t n);

// Sets every pixel of a row to `value`.
void fillPixels(const JPixel16& value, JPixel16* dst, int64_t n);
