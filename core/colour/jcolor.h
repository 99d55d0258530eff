#pragma once
// Colour arithmetic of the whole program: RGB, the YCrCb space the filter works
// in, CIE XYZ and L*a*b*, and single JPixel16 values. Components are floats in
// [0, 1] for R, G, B, Y, Cr and Cb (Cr and Cb centred at 0.5); a 16-bit channel
// maps to [0, 1] by division by 65535. L* runs from 0 to 100.
//
// Only the conversions into RGB clamp (yCrCbToRgb, xyzToRgb and everything built
// on them). Their clamp applies the upper bound first, so a not-a-number becomes
// 1: the same answer as the SSE sequence min(v, 1) then max(v, 0), which the
// four-wide pixel loops use. Float-to-integer conversions therefore only ever see
// values in [0, 65535].
//
// Threads: every function is pure; any thread may call any of them.

#include <cstdint>

#include "core/colour/jlabcoord.h"
#include "core/jtypes.h"

namespace jcolor {
// RGB to YCrCb. The Cb weights add up to 0.0001, so white has Cb 0.5001.
constexpr float kYR = 0.2989f, kYG = 0.5866f, kYB = 0.1145f;
constexpr float kCrR = 0.5f, kCrG = -0.4183f, kCrB = -0.0817f;
constexpr float kCbR = -0.1687f, kCbG = -0.3312f, kCbB = 0.5f;
// YCrCb to RGB.
constexpr float kRCr = 1.4022f, kGCr = -0.7145f, kGCb = -0.3456f, kBCb = 1.771f;
// 1/65535 as 65537 / 2^32.
constexpr float kInv65535 = float(65537.0 / 4294967296.0);

// Clamp to [0, 1] with the upper bound first, so NaN gives 1.
inline float clampUnit(float v) {
    v = v <= 1.0f ? v : 1.0f;
    return v >= 0.0f ? v : 0.0f;
}
}  // namespace jcolor

inline void rgbToYCrCb(float r, float g, float b, float& y, float& cr, float& cb) {
    using namespace jcolor;
    y = kYR * r + kYG * g + kYB * b;
    cr = kCrR * r + kCrG * g + kCrB * b + 0.5f;
    cb = kCbR * r + kCbG * g + kCbB * b + 0.5f;
}

// Each channel clamped to [0, 1]; NaN gives 1.
inline void yCrCbToRgb(float y, float cr, float cb, float& r, float& g, float& b) {
    using namespace jcolor;
    const float dr = cr - 0.5f, db = cb - 0.5f;
    r = clampUnit(y + kRCr * dr);
    g = clampUnit(y + kGCr * dr + kGCb * db);
    b = clampUnit(y + kBCb * db);
}

// Gamma 2.2, then the sRGB-primaries matrix (D65). No clamping.
void rgbToXyz(float r, float g, float b, float& x, float& y, float& z);
// The inverse matrix, each channel clamped to [0, 1], then gamma 1/2.2.
void xyzToRgb(float x, float y, float z, float& r, float& g, float& b);
void xyzToLab(float x, float y, float z, float& L, float& a, float& b);
void labToXyz(float L, float a, float b, float& x, float& y, float& z);
void rgbToLab(float r, float g, float b, float& L, float& a, float& bb);
// Always in [0, 1], as it goes through xyzToRgb.
void labToRgb(const JLabCoord& lab, float& r, float& g, float& b);
void labToYCrCb(const JLabCoord& lab, float& y, float& cr, float& cb);
void yCrCbToLab(float y, float cr, float cb, float& L, float& a, float& b);

// Single pixels.
inline void pixelToYCrCb(const JPixel16& p, float& y, float& cr, float& cb) {
    using jcolor::kInv65535;
    rgbToYCrCb(float(p.r) * kInv65535, float(p.g) * kInv65535, float(p.b) * kInv65535, y, cr, cb);
}

// One component straight from the 16-bit channels: the division by 65535 is
// folded into the weights, so each costs three multiplications and two additions.
inline float pixelLuma(const JPixel16& p) {
    using namespace jcolor;
    return float(p.r) * (kYR / 65535.0f) + float(p.g) * (kYG / 65535.0f) +
           float(p.b) * (kYB / 65535.0f);
}
inline float pixelCr(const JPixel16& p) {
    using namespace jcolor;
    return float(p.r) * (kCrR / 65535.0f) + float(p.g) * (kCrG / 65535.0f) +
           float(p.b) * (kCrB / 65535.0f) + 0.5f;
}
inline float pixelCb(const JPixel16& p) {
    using namespace jcolor;
    return float(p.r) * (kCbR / 65535.0f) + float(p.g) * (kCbG / 65535.0f) +
           float(p.b) * (kCbB / 65535.0f) + 0.5f;
}

// yCrCbToRgb, each channel times 65535 truncated; X = 65535.
inline void yCrCbToPixel(JPixel16& p, float y, float cr, float cb) {
    float r, g, b;
    yCrCbToRgb(y, cr, cb, r, g, b);
    p.r = uint16_t(r * 65535.0f);
    p.g = uint16_t(g * 65535.0f);
    p.b = uint16_t(b * 65535.0f);
    p.x = 65535;
}

void pixelToLab(JLabCoord& lab, const JPixel16& p);
JPixel16 labToPixel(const JLabCoord& lab);

// L* from the pixel's luminance alone.
float pixelLightness(const JPixel16& p);

// Whether the unclamped RGB of the colour lies inside [0, 1] on all three channels.
bool yCrCbInGamut(float y, float cr, float cb);

// Integer variant: y is a 16-bit luma code times 65536, cr and cb are 16-bit
// codes centred at 32768; each channel is truncated toward zero and clamped to
// 0..65535. Products are 64-bit, as y alone may exceed 32 bits.
void yCrCbToRgbFixed(int64_t y, int32_t cr, int32_t cb, int32_t& r, int32_t& g, int32_t& b);

// Whether two sample means count as equal, judged by their pooled spread.
bool similarMeans(float mean1, float variance1, int32_t count1, float mean2, float variance2,
                  int32_t count2);
