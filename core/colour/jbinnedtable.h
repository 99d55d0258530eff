#pragma once
// A table over the colour cube: three coordinates in [0, 1] are divided into
// 8 x 8 x 8 bins. Samples are added into bins; finalize turns each bin into the
// mean of its samples and fills the empty bins by inverse-distance weighting
// from the filled ones. Noise profiles and filter settings build their
// colour-indexed tables with it; the shrink operator of the filter looks a
// value up for every pixel, one at a time or four at a time.
//
// A coordinate t falls into bin q(t) = trunc(float(t * 7.999)) & 7. For t in
// [0, 1] that is floor(7.999 t): 1.0 lands in bin 7, 0.125 in bin 0. Outside
// [0, 1] the three-bit mask wraps (-0.2 gives 7, 1.2 gives 1). NaN, and products
// beyond the 32-bit range, convert to INT32_MIN, which is what the SSE2
// truncating conversion yields, so they land in bin 0 on both paths.
//
// Threads: one thread fills and finalises a table; afterwards any number of
// threads may read it at once (lookup, lookup4, value), as nothing is written.

#include <array>
#include <climits>
#include <cstdint>

#ifdef __SSE__
#include <xmmintrin.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

class JBinnedTable {
public:
    static constexpr int32_t kBins = 512;
    static constexpr float kScale = 7.999f;

    JBinnedTable() = default;

    // Both set every value and count to 0.
    void clear();
    void reset() { clear(); }

    // Bin of one coordinate along one axis (0..7), with no branch.
    static int32_t binCoord(float t) {
        const float p = t * kScale;  // rounded to single precision, as binIndex4 does
#ifdef __SSE__
        // The processor's truncating conversion is defined for every input and
        // answers INT32_MIN for NaN and out-of-range values.
        const int32_t q = _mm_cvttss_si32(_mm_set_ss(p));
#else
        const int32_t q = (p >= -2147483648.0f && p < 2147483648.0f) ? int32_t(p) : INT32_MIN;
#endif
        return q & 7;
    }
    static int32_t binIndex(float a, float b, float c) {
        return (binCoord(a) << 6) | (binCoord(b) << 3) | binCoord(c);
    }

    void add(float a, float b, float c, float v) {
        const int32_t i = binIndex(a, b, c);
        m_values[size_t(i)] += v;
        m_counts[size_t(i)] += 1;
    }

    // Bin means, then inverse-distance values for the empty bins. Bins filled
    // this way keep count 0: they never serve as sources and stay unfilled.
    void finalize();

    float lookup(float a, float b, float c) const {
        return m_values[size_t(binIndex(a, b, c))];
    }

#ifdef __SSE2__
    // Indices of four coordinate triples at once; lane for lane the same as
    // binIndex, including NaN and values outside [0, 1].
    static __m128i binIndex4(__m128 a, __m128 b, __m128 c) {
        const __m128 scale = _mm_set1_ps(kScale);
        const __m128i seven = _mm_set1_epi32(7);
        const __m128i qa = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(a, scale)), seven);
        const __m128i qb = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(b, scale)), seven);
        const __m128i qc = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(c, scale)), seven);
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(qa, 6), _mm_slli_epi32(qb, 3)), qc);
    }
    // The four bin values of four triples: lookup for the four-pixel path.
    __m128 lookup4(__m128 a, __m128 b, __m128 c) const {
        alignas(16) int32_t idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), binIndex4(a, b, c));
        return _mm_setr_ps(m_values[size_t(idx[0])], m_values[size_t(idx[1])],
                           m_values[size_t(idx[2])], m_values[size_t(idx[3])]);
    }
#endif

    bool isFilled(float a, float b, float c) const {
        return m_counts[size_t(binIndex(a, b, c))] > 0;
    }

    static constexpr int32_t size() {
        return kBins;
    }
    // Bin i, 0 <= i < 512; the caller keeps i in range.
    float value(int32_t i) const {
        return m_values[size_t(i)];
    }
    void setValue(int32_t i, float v) {
        m_values[size_t(i)] = v;
    }
    int32_t count(int32_t i) const {
        return m_counts[size_t(i)];
    }
    void setCount(int32_t i, int32_t n) {
        m_counts[size_t(i)] = n;
    }
    bool isBinFilled(int32_t i) const {
        return m_counts[size_t(i)] > 0;
    }
    const float* values() const {
        return m_values.data();
    }

    // Mean of the 512 values.
    float mean() const;
    float minValue() const;
    float maxValue() const;

    // Inverse-distance value at bin (i, j, k) from the bins with samples; 0
    // when no bin has any.
    float interpolate(int32_t i, int32_t j, int32_t k) const;

    // Coordinates of the centre of bin i.
    static void binCentre(int32_t i, float& a, float& b, float& c);

private:
    alignas(16) std::array<float, kBins> m_values{};
    std::array<int32_t, kBins> m_counts{};
};
