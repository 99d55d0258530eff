#include "noise/jincrrasterio.h"

#include <immintrin.h>

#include <cstring>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"

namespace {
// The single-precision value of 1/65535.
constexpr float kToUnit = float(1.0 / 65535.0);

void requireLayout(const JIncrRaster* source, int32_t layout) {
    if (source->layout() != layout)
        throw JEx(JTR("A row operator was given a source of the wrong pixel layout"));
}

}  // namespace

// ---- adapter source ---------------------------------------------------------

JIncrRaster_AdapterToRGBX::JIncrRaster_AdapterToRGBX(JImageAdapter* source, int32_t x0, int32_t x1)
    : JIncrRaster(x1 - x0 + 1, source->height()), m_source(source), m_x0(x0), m_x1(x1) {
    setLayout(RGBX);
}

void JIncrRaster_AdapterToRGBX::computeRow(int32_t y, float* dst) {
    // One buffer per thread, kept between rows: workers read side by side.
    thread_local JPixelBuffer pixels;
    const int64_t needed = int64_t(m_x1) - m_x0 + 9;
    if (pixels.count() < needed)
        pixels.resize(needed);
    m_source->readRow(y, m_x0, m_x1, pixels.data());
    const JPixel16* p = pixels.data();
    const int32_t w = width();
    if (JCpuInfo::simd()) {
        // Two pixels per load; the buffer has room for the pixel past the end,
        // and the row for the four floats it gives.
        const __m128i zero = _mm_setzero_si128();
        const __m128 scale = _mm_set1_ps(kToUnit);
        for (int32_t x = 0; x < w; x += 2) {
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            _mm_store_ps(dst + 4 * x,
                         _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(two, zero)), scale));
            _mm_store_ps(dst + 4 * x + 4,
                         _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(two, zero)), scale));
        }
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        dst[4 * x + 0] = float(p[x].r) * kToUnit;
        dst[4 * x + 1] = float(p[x].g) * kToUnit;
        dst[4 * x + 2] = float(p[x].b) * kToUnit;
        dst[4 * x + 3] = float(p[x].x) * kToUnit;
    }
}

// ---- YCrCb and mask ---------------------------------------------------------

JIncrRaster_RGBXToYCrCb::JIncrRaster_RGBXToYCrCb(JIncrRaster* source, int32_t channel)
    : JIncrRaster(source->width(), source->height()), m_source(source), m_channel(channel) {
    requireLayout(source, RGBX);
    if (channel < 0 || channel > 2)
        throw JEx(JTR("Invalid colour channel %1").arg(channel));
}

void JIncrRaster_RGBXToYCrCb::computeRow(int32_t y, float* dst) {
    if (JCpuInfo::simd()) {
        computeRowSse(y, dst);
        return;
    }
    JRowLease lease;
    const float* p = lease.get(m_source, y);
    const int32_t w = width();
    switch (m_channel) {
        case 0:
            for (int32_t x = 0; x < w; ++x)
                dst[x] = 0.5866f * p[4 * x + 1] + 0.2989f * p[4 * x] + 0.1145f * p[4 * x + 2];
            break;
        case 1:
            for (int32_t x = 0; x < w; ++x)
                dst[x] = 0.5f * p[4 * x] - 0.4183f * p[4 * x + 1] - 0.0817f * p[4 * x + 2] + 0.5f;
            break;
        default:
            for (int32_t x = 0; x < w; ++x)
                dst[x] = -0.1687f * p[4 * x] - 0.3312f * p[4 * x + 1] + 0.5f * p[4 * x + 2] + 0.5f;
            break;
    }
}

namespace {
// The wide paths' three weights per channel, each channel's terms in the
// plain loop's order: Y weighs G, R, B; Cr and Cb weigh R, G, B.
struct ChannelWeights {
    float k0, k1, k2;
};
// The negative weights are subtracted there, so they appear here as positive.
constexpr ChannelWeights kChannelWeights[3] = {{jcolor::kYG, jcolor::kYR, jcolor::kYB},
                                               {jcolor::kCrR, -jcolor::kCrG, -jcolor::kCrB},
                                               {jcolor::kCbR, -jcolor::kCbG, jcolor::kCbB}};

// The four-wide path's operations eight pixels at a time: pixels 0..3 in the
// low half and 4..7 in the high half, each half transposed as the four-wide
// loop transposes; answers the first pixel left for it.
J_AVX2 int32_t rgbxToYCrCbAvx2(const float* p, int32_t w, int32_t channel, float* dst) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const ChannelWeights& k = kChannelWeights[channel];
    const __m256 k0 = _mm256_set1_ps(k.k0), k1 = _mm256_set1_ps(k.k1), k2 = _mm256_set1_ps(k.k2);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256 a01 = _mm256_loadu_ps(p + 4 * x), a23 = _mm256_loadu_ps(p + 4 * x + 8);
        const __m256 a45 = _mm256_loadu_ps(p + 4 * x + 16), a67 = _mm256_loadu_ps(p + 4 * x + 24);
        // Pixel i beside pixel i + 4.
        const __m256 p04 = _mm256_permute2f128_ps(a01, a45, 0x20);
        const __m256 p15 = _mm256_permute2f128_ps(a01, a45, 0x31);
        const __m256 p26 = _mm256_permute2f128_ps(a23, a67, 0x20);
        const __m256 p37 = _mm256_permute2f128_ps(a23, a67, 0x31);
        const __m256 rg01 = _mm256_unpacklo_ps(p04, p15), rg23 = _mm256_unpacklo_ps(p26, p37);
        const __m256 bx01 = _mm256_unpackhi_ps(p04, p15), bx23 = _mm256_unpackhi_ps(p26, p37);
        const __m256 r = _mm256_shuffle_ps(rg01, rg23, 0x44);
        const __m256 g = _mm256_shuffle_ps(rg01, rg23, 0xEE);
        const __m256 b = _mm256_shuffle_ps(bx01, bx23, 0x44);
        __m256 out;
        if (channel == 0)
            out = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k0, g), _mm256_mul_ps(k1, r)),
                                _mm256_mul_ps(k2, b));
        else if (channel == 1)
            out = _mm256_add_ps(
                _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(k0, r), _mm256_mul_ps(k1, g)),
                              _mm256_mul_ps(k2, b)),
                half);
        else
            out = _mm256_add_ps(
                _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(k0, r), _mm256_mul_ps(k1, g)),
                              _mm256_mul_ps(k2, b)),
                half);
        _mm256_storeu_ps(dst + x, out);
    }
    return x;
}
}  // namespace

// The same operations in the same order as the plain loop, four pixels at a
// time after a transpose, so both paths give identical bits.
void JIncrRaster_RGBXToYCrCb::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const float* p = lease.get(m_source, y);
    const int32_t w = width();
    const __m128 half = _mm_set1_ps(0.5f);
    const ChannelWeights& k = kChannelWeights[m_channel];
    const __m128 k0 = _mm_set1_ps(k.k0), k1 = _mm_set1_ps(k.k1), k2 = _mm_set1_ps(k.k2);
    const int32_t from = JCpuInfo::avx2() ? rgbxToYCrCbAvx2(p, w, m_channel, dst) : 0;
    for (int32_t x = from; x < w; x += 4) {
        __m128 r = _mm_load_ps(p + 4 * x);
        __m128 g = _mm_load_ps(p + 4 * x + 4);
        __m128 b = _mm_load_ps(p + 4 * x + 8);
        __m128 a = _mm_load_ps(p + 4 * x + 12);
        _MM_TRANSPOSE4_PS(r, g, b, a);
        __m128 out;
        if (m_channel == 0)
            out = _mm_add_ps(_mm_add_ps(_mm_mul_ps(k0, g), _mm_mul_ps(k1, r)), _mm_mul_ps(k2, b));
        else if (m_channel == 1)
            out = _mm_add_ps(
                _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(k0, r), _mm_mul_ps(k1, g)), _mm_mul_ps(k2, b)),
                half);
        else
            out = _mm_add_ps(
                _mm_add_ps(_mm_sub_ps(_mm_mul_ps(k0, r), _mm_mul_ps(k1, g)), _mm_mul_ps(k2, b)),
                half);
        _mm_store_ps(dst + x, out);
    }
}

JIncrRaster_RGBXToMask::JIncrRaster_RGBXToMask(JIncrRaster* source)
    : JIncrRaster(source->width(), source->height()), m_source(source) {
    requireLayout(source, RGBX);
}

void JIncrRaster_RGBXToMask::computeRow(int32_t y, float* dst) {
    JRowLease lease;
    const float* p = lease.get(m_source, y);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x)
        std::memcpy(dst + x, p + 4 * x + 3, sizeof(float));
}

// ---- sink -------------------------------------------------------------------

JIncrRaster_ToRGB::JIncrRaster_ToRGB(JIncrRaster* y, JIncrRaster* cr, JIncrRaster* cb,
                                     JImageAdapter* destination, int32_t x0, int32_t x1,
                                     int32_t offset)
    : JIncrRaster(y->width(), y->height()),
      m_destination(destination),
      m_x0(x0),
      m_x1(x1),
      m_offset(offset),
      m_y(y),
      m_cr(cr),
      m_cb(cb) {
    requireSameSize(y, cr);
    requireSameSize(y, cb);
    if (offset < 0 || x1 < x0 || int64_t(offset) + (int64_t(x1) - x0 + 1) > y->width())
        throw JEx(
            JTR("Columns %1 to %2 do not fit a row of %3 pixels").arg(x0).arg(x1).arg(y->width()));
}

void JIncrRaster_ToRGB::acquireSources(int32_t y) {
    m_y->acquireRow(y);
    m_cr->acquireRow(y);
    m_cb->acquireRow(y);
}

void JIncrRaster_ToRGB::computeRow(int32_t y, float* dst) {
    if (JCpuInfo::simd()) {
        computeRowSse(y, dst);
        return;
    }
    JRowLease lease;
    const float* ly = lease.get(m_y, y);
    const float* lcr = lease.get(m_cr, y);
    const float* lcb = lease.get(m_cb, y);
    JPixel16* pixels = rowBuffer();
    yCrCbRowToPixels(ly, lcr, lcb, pixels, width());
    JMutexLocker lock(&m_destinationMutex);
    m_destination->writeRow(y, m_x0, m_x1, pixels + m_offset);
}

void JIncrRaster_ToRGB::computeRowSse(int32_t y, float*) {
    JRowLease lease;
    const float* ly = lease.get(m_y, y);
    const float* lcr = lease.get(m_cr, y);
    const float* lcb = lease.get(m_cb, y);
    JPixel16* pixels = rowBuffer();
    yCrCbRowToPixelsSse(ly, lcr, lcb, pixels, width());
    JMutexLocker lock(&m_destinationMutex);
    m_destination->writeRow(y, m_x0, m_x1, pixels + m_offset);
}

JPixel16* JIncrRaster_ToRGB::rowBuffer() const {
    // One buffer per thread, kept between rows, apart from the source's (the
    // rows read above may have read the source on this thread): workers
    // convert side by side and only the destination call is taken in turn.
    thread_local JPixelBuffer pixels;
    const int64_t needed = int64_t(width()) + 4;
    if (pixels.count() < needed)
        pixels.resize(needed);
    return pixels.data();
}

namespace {
// Clamps to [0, 1] upper bound first, so that not-a-number gives 1 rather than
// an undefined conversion; then scales and truncates.
uint16_t unitTo16(float v) {
    if (!(v <= 1.0f))
        v = 1.0f;
    if (v < 0.0f)
        v = 0.0f;
    return uint16_t(v * 65535.0f);
}
}  // namespace

namespace {
// Y, Cr, Cb back to R, G, B: R = Y + kRFromCr (Cr - 0.5), G = Y - kGFromCr
// (Cr - 0.5) - kGFromCb (Cb - 0.5), B = Y + kBFromCb (Cb - 0.5), in this order
// on every path; G's weights are the colour space's, negated.
constexpr float kRFromCr = jcolor::kRCr, kGFromCr = -jcolor::kGCr;
constexpr float kGFromCb = -jcolor::kGCb, kBFromCb = jcolor::kBCb;
}  // namespace

void yCrCbRowToPixels(const float* y, const float* cr, const float* cb, JPixel16* out, int32_t w) {
    for (int32_t i = 0; i < w; ++i) {
        const float dr = cr[i] - 0.5f;
        const float db = cb[i] - 0.5f;
        out[i].r = unitTo16(y[i] + kRFromCr * dr);
        out[i].g = unitTo16(y[i] - kGFromCr * dr - kGFromCb * db);
        out[i].b = unitTo16(y[i] + kBFromCb * db);
        out[i].x = 65535;
    }
}

namespace {
// The four-wide path's operations eight pixels at a time; the codes are
// clamped to 0 .. 65535 before packing, so packing without sign gives the
// four-wide path's bias trick's values. Answers the first pixel left.
J_AVX2 int32_t yCrCbToPixelsAvx2(const float* y, const float* cr, const float* cb, JPixel16* out,
                                 int32_t w) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 top = _mm256_set1_ps(65535.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 kr = _mm256_set1_ps(kRFromCr), kgr = _mm256_set1_ps(kGFromCr);
    const __m256 kgb = _mm256_set1_ps(kGFromCb), kb = _mm256_set1_ps(kBFromCb);
    const __m256i alpha = _mm256_set1_epi32(65535);
    auto toCode = [&](__m256 v) J_AVX2 {
        v = _mm256_max_ps(_mm256_min_ps(_mm256_mul_ps(v, top), top), zero);
        return _mm256_cvtps_epi32(v);
    };
    int32_t i = 0;
    for (; i + 8 <= w; i += 8) {
        const __m256 ly = _mm256_loadu_ps(y + i);
        const __m256 dr = _mm256_sub_ps(_mm256_loadu_ps(cr + i), half);
        const __m256 db = _mm256_sub_ps(_mm256_loadu_ps(cb + i), half);
        const __m256i r = toCode(_mm256_add_ps(ly, _mm256_mul_ps(kr, dr)));
        const __m256i g = toCode(
            _mm256_sub_ps(_mm256_sub_ps(ly, _mm256_mul_ps(kgr, dr)), _mm256_mul_ps(kgb, db)));
        const __m256i b = toCode(_mm256_add_ps(ly, _mm256_mul_ps(kb, db)));
        // Each half as the four-wide loop: pixels 0..3 low, 4..7 high.
        const __m256i rg = _mm256_packus_epi32(r, g);
        const __m256i bx = _mm256_packus_epi32(b, alpha);
        const __m256i rb = _mm256_unpacklo_epi16(rg, bx);
        const __m256i gx = _mm256_unpackhi_epi16(rg, bx);
        const __m256i p01 = _mm256_unpacklo_epi16(rb, gx);  // pixels 0 1 | 4 5
        const __m256i p23 = _mm256_unpackhi_epi16(rb, gx);  // pixels 2 3 | 6 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute2x128_si256(p01, p23, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4),
                            _mm256_permute2x128_si256(p01, p23, 0x31));
    }
    return i;
}
}  // namespace

void yCrCbRowToPixelsSse(const float* y, const float* cr, const float* cb, JPixel16* out,
                         int32_t w) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 top = _mm_set1_ps(65535.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 kr = _mm_set1_ps(kRFromCr), kgr = _mm_set1_ps(kGFromCr);
    const __m128 kgb = _mm_set1_ps(kGFromCb), kb = _mm_set1_ps(kBFromCb);
    // SSE2 packs only to signed 16 bits: work 32768 lower, flip the top bit back.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    const __m128i alpha = _mm_set1_epi32(65535 - 32768);
    auto toCode = [&](__m128 v) {
        // minps returns its second operand for not-a-number, so it becomes 65535.
        v = _mm_max_ps(_mm_min_ps(_mm_mul_ps(v, top), top), zero);
        return _mm_sub_epi32(_mm_cvtps_epi32(v), bias);
    };
    for (int32_t i = JCpuInfo::avx2() ? yCrCbToPixelsAvx2(y, cr, cb, out, w) : 0; i < w; i += 4) {
        const __m128 ly = _mm_load_ps(y + i);
        const __m128 dr = _mm_sub_ps(_mm_load_ps(cr + i), half);
        const __m128 db = _mm_sub_ps(_mm_load_ps(cb + i), half);
        const __m128i r = toCode(_mm_add_ps(ly, _mm_mul_ps(kr, dr)));
        const __m128i g =
            toCode(_mm_sub_ps(_mm_sub_ps(ly, _mm_mul_ps(kgr, dr)), _mm_mul_ps(kgb, db)));
        const __m128i b = toCode(_mm_add_ps(ly, _mm_mul_ps(kb, db)));
        const __m128i rg = _mm_packs_epi32(r, g);       // r0..r3 g0..g3
        const __m128i bx = _mm_packs_epi32(b, alpha);   // b0..b3 x0..x3
        const __m128i rb = _mm_unpacklo_epi16(rg, bx);  // r0 b0 r1 b1 ...
        const __m128i gx = _mm_unpackhi_epi16(rg, bx);  // g0 x0 g1 x1 ...
        const __m128i p01 = _mm_xor_si128(_mm_unpacklo_epi16(rb, gx), flip);
        const __m128i p23 = _mm_xor_si128(_mm_unpackhi_epi16(rb, gx), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), p01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2), p23);
    }
}
