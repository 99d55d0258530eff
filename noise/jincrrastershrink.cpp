#include "noise/jincrrastershrink.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/jutil.h"

namespace {
const __m128 kAbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));

// For four adjacent outputs x..x+3 of a 5×5 window with taps s apart: the
// absolute sums over the five rows of the column entering each window
// (x + 2s) and of the column leaving it (x - 3s).
inline void enteringAndLeavingColumns(const float* const* rows, int32_t x, int32_t s, __m128& in,
                                      __m128& out) {
    in = _mm_setzero_ps();
    out = _mm_setzero_ps();
    for (int32_t i = 0; i < 5; ++i) {
        in = _mm_add_ps(in, _mm_and_ps(_mm_loadu_ps(rows[i] + x + 2 * s), kAbsMask));
        out = _mm_add_ps(out, _mm_and_ps(_mm_loadu_ps(rows[i] + x - 3 * s), kAbsMask));
    }
}

// Eight-wide twins of the four-wide loops below, for every whole group of
// eight columns from column `from`; each answers the first column left for the
// four-wide loop. Every lane repeats the four-wide loop's operations.

// The differences double(in) - double(out) of eight columns' float sums, as
// the scalar loops form them, the first four in lo and the last four in hi.
J_AVX2 inline void columnDifferences8(__m256 in, __m256 out, __m256d& lo, __m256d& hi) {
    lo = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(in)),
                       _mm256_cvtps_pd(_mm256_castps256_ps128(out)));
    hi = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(in, 1)),
                       _mm256_cvtps_pd(_mm256_extractf128_ps(out, 1)));
}

// Adds eight differences one after another to the running sum in the low half
// of `sum` and answers the eight sums it passes through, in registers: sums
// stored one by one and loaded four at a time would wait for each store.
J_AVX2 inline void runningSums8(__m128d& sum, __m256d d0, __m256d d1, __m256d& lo, __m256d& hi) {
    const __m128d pairs[4] = {_mm256_castpd256_pd128(d0), _mm256_extractf128_pd(d0, 1),
                              _mm256_castpd256_pd128(d1), _mm256_extractf128_pd(d1, 1)};
    __m128d sums[4];
    for (int32_t i = 0; i < 4; ++i) {
        const __m128d first = _mm_add_sd(sum, pairs[i]);
        sum = _mm_add_sd(first, _mm_unpackhi_pd(pairs[i], pairs[i]));
        sums[i] = _mm_unpacklo_pd(first, sum);
    }
    lo = _mm256_set_m128d(sums[1], sums[0]);
    hi = _mm256_set_m128d(sums[3], sums[2]);
}

// Column sums of squares of the local mean of squares, added one by one to the
// running double sum.
J_AVX2 int32_t varianceAvx2(const float* const* rows, int32_t count, int32_t r, int32_t w,
                            double area, double& sum, float* dst) {
    const __m256d divisor = _mm256_set1_pd(area);
    __m128d running = _mm_set_sd(sum);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256 in = _mm256_setzero_ps();
        __m256 out = _mm256_setzero_ps();
        for (int32_t i = 0; i < count; ++i) {
            const __m256 right = _mm256_loadu_ps(rows[i] + x + r);
            const __m256 left = _mm256_loadu_ps(rows[i] + x - r - 1);
            in = _mm256_add_ps(in, _mm256_mul_ps(right, right));
            out = _mm256_add_ps(out, _mm256_mul_ps(left, left));
        }
        __m256d d0, d1, lo, hi;
        columnDifferences8(in, out, d0, d1);
        // Only the running sum is serial; the divisions by the area go four
        // at a time, each rounding as the scalar one.
        runningSums8(running, d0, d1, lo, hi);
        _mm256_storeu_ps(dst + x, _mm256_set_m128(_mm256_cvtpd_ps(_mm256_div_pd(hi, divisor)),
                                                  _mm256_cvtpd_ps(_mm256_div_pd(lo, divisor))));
    }
    sum = _mm_cvtsd_f64(running);
    return x;
}

J_AVX2 inline void enteringAndLeavingColumns8(const float* const* rows, int32_t x, int32_t s,
                                              __m256& in, __m256& out) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    in = _mm256_setzero_ps();
    out = _mm256_setzero_ps();
    for (int32_t i = 0; i < 5; ++i) {
        in = _mm256_add_ps(in, _mm256_and_ps(_mm256_loadu_ps(rows[i] + x + 2 * s), absMask));
        out = _mm256_add_ps(out, _mm256_and_ps(_mm256_loadu_ps(rows[i] + x - 3 * s), absMask));
    }
}

// Steps 1, 2 and 4 as the four-wide computeGroupsInRegisters, eight columns a
// pass: each residue's sum still takes its columns' differences one after
// another in column order; the divisions and squares go four and eight at a
// time. The sums are written back for the four-wide loop that follows.
J_AVX2 int32_t stepAbsRegistersAvx2(const float* const* rows, int32_t s, int32_t x, int32_t w,
                                    double* running, float* dst) {
    const __m256d divisor = _mm256_set1_pd(25.0);
    // Step 1: the one sum in the low half; step 2: residues 0 and 1 side by
    // side; step 4: residues 0 to 3 in one register.
    __m128d a = s == 1 ? _mm_set_sd(running[0]) : _mm_loadu_pd(running);
    __m256d q = s == 4 ? _mm256_loadu_pd(running) : _mm256_setzero_pd();
    for (; x + 8 <= w; x += 8) {
        __m256 in, out;
        enteringAndLeavingColumns8(rows, x, s, in, out);
        __m256d d0, d1, lo, hi;
        columnDifferences8(in, out, d0, d1);
        if (s == 4) {
            lo = q = _mm256_add_pd(q, d0);
            hi = q = _mm256_add_pd(q, d1);
        } else if (s == 1) {
            runningSums8(a, d0, d1, lo, hi);
        } else {
            const __m128d pairs[4] = {_mm256_castpd256_pd128(d0), _mm256_extractf128_pd(d0, 1),
                                      _mm256_castpd256_pd128(d1), _mm256_extractf128_pd(d1, 1)};
            __m128d sums[4];
            for (int32_t i = 0; i < 4; ++i)
                sums[i] = a = _mm_add_pd(a, pairs[i]);
            lo = _mm256_set_m128d(sums[1], sums[0]);
            hi = _mm256_set_m128d(sums[3], sums[2]);
        }
        const __m256 means = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_div_pd(hi, divisor)),
                                             _mm256_cvtpd_ps(_mm256_div_pd(lo, divisor)));
        _mm256_storeu_ps(dst + x, _mm256_mul_ps(means, means));
    }
    if (s == 4)
        _mm256_storeu_pd(running, q);
    else if (s == 2)
        _mm_storeu_pd(running, a);
    else
        _mm_store_sd(running, a);
    return x;
}

// The shrinkage rule with the bins' values gathered eight at a time.
struct ShrinkRows {
    const float *band, *cy, *ccr, *ccb, *variance;
    const float *noise, *strength;  // bin values; strength may be null
    float contrast, floor;
};

// As JBinnedTable::binIndex4 per coordinate: product, truncation, low three bits.
J_AVX2 inline __m256i binCoord8(const float* p, __m256 scale, __m256i seven) {
    return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_loadu_ps(p), scale)), seven);
}

J_AVX2 int32_t shrinkAvx2(const ShrinkRows& r, int32_t w, float* dst) {
    const __m256 scale = _mm256_set1_ps(JBinnedTable::kScale);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256 contrast = _mm256_set1_ps(r.contrast);
    const __m256 floor = _mm256_set1_ps(r.floor);
    const __m256 tiny = _mm256_set1_ps(1e-8f);
    const __m256 zero = _mm256_setzero_ps();
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i bins = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(binCoord8(r.cy + x, scale, seven), 6),
                            _mm256_slli_epi32(binCoord8(r.ccr + x, scale, seven), 3)),
            binCoord8(r.ccb + x, scale, seven));
        const __m256 n = _mm256_i32gather_ps(r.noise, bins, 4);
        const __m256 f = r.strength ? _mm256_i32gather_ps(r.strength, bins, 4) : floor;
        const __m256 v = _mm256_max_ps(_mm256_loadu_ps(r.variance + x), tiny);
        const __m256 ratio = _mm256_div_ps(_mm256_sub_ps(v, n), v);
        const __m256 g = _mm256_sqrt_ps(_mm256_max_ps(ratio, zero));
        _mm256_storeu_ps(dst + x,
                         _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(r.band + x), contrast),
                                       _mm256_max_ps(g, f)));
    }
    return x;
}

}  // namespace

// ---- local mean of squares ------------------------------------------------------

JIncrRaster_Variance::JIncrRaster_Variance(JIncrRaster* source, int32_t radius)
    : JIncrRaster(source->width(), source->height()),
      m_source(source),
      m_radius(std::clamp(radius, 1, 5)) {
    source->requestMargin(m_radius + 1);
}

void JIncrRaster_Variance::acquireSources(int32_t y) {
    if (skipOddRows() && (y & 1)) {
        acquireRow(y - 1);
        return;
    }
    for (int32_t k = -m_radius; k <= m_radius; ++k)
        m_source->acquireRow(y + k);
}

void JIncrRaster_Variance::computeRow(int32_t y, float* dst) {
    if (skipOddRows() && (y & 1))
        copyPrevRow(y - 1, dst);
    else if (m_radius >= 3 && JCpuInfo::simd())
        computeRowSse(y, dst);
    else
        computeRowPlain(y, dst);
}

namespace {
// Sum of squares of column x over the window's rows, always in this order, so
// that a column gives the same float whether it enters or leaves the window
// and on either path.
float columnSquares(const float* const* rows, int32_t count, int32_t x) {
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += rows[i][x] * rows[i][x];
    return sum;
}

// The window centred on column -1, where both paths start.
double windowBeforeRow(const float* const* rows, int32_t r) {
    double sum = 0.0;
    for (int32_t x = -1 - r; x <= -1 + r; ++x)
        sum += columnSquares(rows, 2 * r + 1, x);
    return sum;
}
}  // namespace

// The running sum is a double fed with whole-column float sums: every column
// leaves the window with exactly the value it entered with, so the sum does
// not drift along the row. A float sum updated square by square keeps the
// rounding of strong texture and can be off by several times the energy of a
// flat area that follows it, even negative.
void JIncrRaster_Variance::computeRowPlain(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t r = m_radius;
    const float* rows[11];
    for (int32_t k = -r; k <= r; ++k)
        rows[k + r] = lease.get(m_source, y + k);
    const int32_t count = 2 * r + 1;
    const double area = double(count * count);
    double sum = windowBeforeRow(rows, r);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        sum += double(columnSquares(rows, count, x + r)) -
               double(columnSquares(rows, count, x - r - 1));
        dst[x] = float(sum / area);
    }
}

// The column sums of four columns are formed at once, in the plain path's
// order; only adding them to the running sum stays serial. So both paths give
// the same bits. Columns past the row end read the zeros the base keeps after
// the margin and write into the margin, which the base overwrites.
void JIncrRaster_Variance::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t r = m_radius;
    const float* rows[11];
    for (int32_t k = -r; k <= r; ++k)
        rows[k + r] = lease.get(m_source, y + k);
    const int32_t count = 2 * r + 1;
    const double area = double(count * count);
    double sum = windowBeforeRow(rows, r);
    const int32_t w = width();
    alignas(16) float added[4];
    alignas(16) float dropped[4];
    const int32_t from = JCpuInfo::avx2() ? varianceAvx2(rows, count, r, w, area, sum, dst) : 0;
    for (int32_t x = from; x < w; x += 4) {
        __m128 in = _mm_setzero_ps();
        __m128 out = _mm_setzero_ps();
        for (int32_t i = 0; i < count; ++i) {
            const __m128 right = _mm_loadu_ps(rows[i] + x + r);
            const __m128 left = _mm_loadu_ps(rows[i] + x - r - 1);
            in = _mm_add_ps(in, _mm_mul_ps(right, right));
            out = _mm_add_ps(out, _mm_mul_ps(left, left));
        }
        _mm_store_ps(added, in);
        _mm_store_ps(dropped, out);
        for (int32_t k = 0; k < 4; ++k) {
            sum += double(added[k]) - double(dropped[k]);
            dst[x + k] = float(sum / area);
        }
    }
}

// ---- stepped mean absolute value ---------------------------------------------------

JIncrRaster_VarianceStepAbs::JIncrRaster_VarianceStepAbs(JIncrRaster* source, int32_t radius,
                                                         int32_t step)
    : JIncrRaster(source->width(), source->height()),
      m_source(source),
      m_radius(radius),
      m_step(step) {
    // Any other radius would leave the row as whatever the pooled buffer held.
    if (radius < 1 || radius > 3)
        throw JEx(JTR("Invalid window radius %1").arg(radius));
    // A step whose margin would not fit in 32 bits is refused too.
    const int64_t margin = int64_t(step) * (radius + 1) + 4;
    if (step < 1 || margin > INT32_MAX)
        throw JEx(JTR("Invalid window step %1").arg(step));
    source->requestMargin(int32_t(margin));
}

void JIncrRaster_VarianceStepAbs::acquireSources(int32_t y) {
    if (skipOddRows() && (y & 1)) {
        acquireRow(y - 1);
        return;
    }
    for (int32_t i = -m_radius; i <= m_radius; ++i)
        m_source->acquireRow(y + i * m_step);
}

void JIncrRaster_VarianceStepAbs::computeRow(int32_t y, float* dst) {
    if (skipOddRows() && (y & 1))
        copyPrevRow(y - 1, dst);
    else if (m_radius == 2 && JCpuInfo::simd())
        computeRowSse(y, dst);
    else
        computeRowPlain(y, dst);
}

namespace {
// Sum of |value| of column x over the five rows, always in this order (see
// columnSquares).
float columnAbs5(const float* const* rows, int32_t x) {
    float sum = 0.0f;
    for (int32_t i = 0; i < 5; ++i)
        sum += std::fabs(rows[i][x]);
    return sum;
}

// The 5 x 5 taps at step s around column x, as the sum of their columns.
double fullWindow5(const float* const* rows, int32_t x, int32_t s) {
    double sum = 0.0;
    for (int32_t j = -2; j <= 2; ++j)
        sum += columnAbs5(rows, x + j * s);
    return sum;
}

float squaredMean25(double sum) {
    const float mean = float(sum / 25.0);
    return mean * mean;
}

// Whole groups of eight columns from x on, their column sums formed at once
// and added in column order to their residues' sums; answers the first
// column left.
J_AVX2 int32_t stepAbsGroupsAvx2(const float* const* rows, int32_t s, int32_t x, int32_t w,
                                 double* running, int32_t& residue, float* dst) {
    alignas(32) double differences[8];
    for (; x + 8 <= w; x += 8) {
        __m256 in, out;
        enteringAndLeavingColumns8(rows, x, s, in, out);
        __m256d d0, d1;
        columnDifferences8(in, out, d0, d1);
        _mm256_store_pd(differences, d0);
        _mm256_store_pd(differences + 4, d1);
        // Each sum goes out as it is made: gathered from memory four at a
        // time, the sums would wait for the stores just made.
        for (int32_t k = 0; k < 8; ++k) {
            double& sum = running[residue];
            sum += differences[k];
            dst[x + k] = squaredMean25(sum);
            if (++residue == s)
                residue = 0;
        }
    }
    return x;
}

// One running sum per residue of the column modulo the step; steps up to 64
// keep them on the stack.
class ResidueSums {
public:
    explicit ResidueSums(int32_t n) {
        if (n > kInline)
            m_heap.resize(size_t(n));
        m_sums = n > kInline ? m_heap.data() : m_inline;
    }
    double& operator[](int32_t i) { return m_sums[i]; }

private:
    static constexpr int32_t kInline = 64;
    double m_inline[kInline];
    std::vector<double> m_heap;
    double* m_sums;
};
}  // namespace

void JIncrRaster_VarianceStepAbs::computeFullWindows(const float* const* rows, float* dst) const {
    const int32_t r = m_radius;
    const int32_t s = m_step;
    const int32_t taps = 2 * r + 1;
    const float count = float(taps * taps);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        float sum = 0.0f;
        for (int32_t i = 0; i < taps; ++i)
            for (int32_t j = -r; j <= r; ++j)
                sum += std::fabs(rows[i][x + j * s]);
        const float mean = sum / count;
        dst[x] = mean * mean;
    }
}

// Radius 2: the first `step` columns are summed in full; every later column
// moves the window of its residue one step on, dropping the column 3 steps to
// its left and adding the one 2 steps to its right. The sums are doubles fed
// with whole-column float sums, so they do not drift (see the local mean of
// squares).
void JIncrRaster_VarianceStepAbs::computeRowPlain(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t r = m_radius;
    const int32_t s = m_step;
    const float* rows[7];
    for (int32_t i = -r; i <= r; ++i)
        rows[i + r] = lease.get(m_source, y + i * s);
    if (r != 2)
        return computeFullWindows(rows, dst);

    const int32_t w = width();
    const int32_t first = std::min(s, w);
    ResidueSums running(first);
    for (int32_t x = 0; x < first; ++x) {
        running[x] = fullWindow5(rows, x, s);
        dst[x] = squaredMean25(running[x]);
    }
    int32_t residue = 0;  // of column s, then of every following column
    for (int32_t x = first; x < w; ++x) {
        double& sum = running[residue];
        sum += double(columnAbs5(rows, x + 2 * s)) - double(columnAbs5(rows, x - 3 * s));
        dst[x] = squaredMean25(sum);
        if (++residue == s)
            residue = 0;
    }
}

// As the plain path up to the first multiple of four at or after the step,
// then four columns at a time: their column sums are formed at once, in the
// plain path's order, and added in column order to the running sum of each
// column's residue. With a step below four, columns of one group share a
// residue; the column order then moves that sum through them one after
// another. Both paths give the same bits.
// Steps 1, 2 and 4 (the finest levels) from column `from` on, a multiple of
// four where every residue's sum starts: the four columns of a group fall on
// one residue (step 1), on two twice (step 2) or on four once (step 4), so the
// residues' sums stay in registers, two doubles to a register, and each still
// takes its columns' differences one after another in column order. The
// divisions and squares go four at a time. The same bits as the plain path.
void JIncrRaster_VarianceStepAbs::computeGroupsInRegisters(const float* const* rows,
                                                           const double* running, int32_t from,
                                                           float* dst) const {
    const int32_t s = m_step;
    const int32_t w = width();
    if (from >= w)
        return;  // a row narrower than the first group: all done
    const __m128d divisor = _mm_set1_pd(25.0);
    // Step 1: the one sum in the low half; steps 2 and 4: residues 0 and 1
    // (then 2 and 3) side by side.
    __m128d a = s == 1 ? _mm_set_sd(running[0]) : _mm_loadu_pd(running);
    __m128d b = s == 4 ? _mm_loadu_pd(running + 2) : _mm_setzero_pd();
    for (int32_t x = from; x < w; x += 4) {
        __m128 in, out;
        enteringAndLeavingColumns(rows, x, s, in, out);
        const __m128d dLo = _mm_sub_pd(_mm_cvtps_pd(in), _mm_cvtps_pd(out));
        const __m128d dHi =
            _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(in, in)), _mm_cvtps_pd(_mm_movehl_ps(out, out)));
        __m128d lo, hi;
        if (s == 1) {
            const __m128d s0 = _mm_add_sd(a, dLo);
            const __m128d s1 = _mm_add_sd(s0, _mm_unpackhi_pd(dLo, dLo));
            const __m128d s2 = _mm_add_sd(s1, dHi);
            a = _mm_add_sd(s2, _mm_unpackhi_pd(dHi, dHi));
            lo = _mm_unpacklo_pd(s0, s1);
            hi = _mm_unpacklo_pd(s2, a);
        } else if (s == 2) {
            lo = a = _mm_add_pd(a, dLo);
            hi = a = _mm_add_pd(a, dHi);
        } else {
            lo = a = _mm_add_pd(a, dLo);
            hi = b = _mm_add_pd(b, dHi);
        }
        const __m128 means = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(lo, divisor)),
                                           _mm_cvtpd_ps(_mm_div_pd(hi, divisor)));
        _mm_store_ps(dst + x, _mm_mul_ps(means, means));
    }
}

void JIncrRaster_VarianceStepAbs::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t s = m_step;
    const float* rows[5];
    for (int32_t i = -2; i <= 2; ++i)
        rows[i + 2] = lease.get(m_source, y + i * s);

    const int32_t w = width();
    const int32_t full = std::min(s, w);
    const int32_t grouped = std::min((s + 3) & ~3, w);
    ResidueSums running(full);
    for (int32_t x = 0; x < full; ++x) {
        running[x] = fullWindow5(rows, x, s);
        dst[x] = squaredMean25(running[x]);
    }
    int32_t residue = 0;
    for (int32_t x = full; x < grouped; ++x) {
        double& sum = running[residue];
        sum += double(columnAbs5(rows, x + 2 * s)) - double(columnAbs5(rows, x - 3 * s));
        dst[x] = squaredMean25(sum);
        if (++residue == s)
            residue = 0;
    }
    if (s == 1 || s == 2 || s == 4) {
        int32_t from = grouped;
        if (JCpuInfo::avx2() && from < w)
            from = stepAbsRegistersAvx2(rows, s, from, w, &running[0], dst);
        computeGroupsInRegisters(rows, &running[0], from, dst);
        return;
    }
    alignas(16) float added[4];
    alignas(16) float dropped[4];
    int32_t x = grouped;
    if (JCpuInfo::avx2())
        x = stepAbsGroupsAvx2(rows, s, x, w, &running[0], residue, dst);
    for (; x < w; x += 4) {
        __m128 in, out;
        enteringAndLeavingColumns(rows, x, s, in, out);
        _mm_store_ps(added, in);
        _mm_store_ps(dropped, out);
        for (int32_t k = 0; k < 4; ++k) {
            double& sum = running[residue];
            sum += double(added[k]) - double(dropped[k]);
            dst[x + k] = squaredMean25(sum);
            if (++residue == s)
                residue = 0;
        }
    }
}

// ---- shrinkage --------------------------------------------------------------------

JIncrRaster_Shrink::JIncrRaster_Shrink(JIncrRaster* band, JIncrRaster* yColour,
                                       JIncrRaster* crColour, JIncrRaster* cbColour,
                                       JIncrRaster* variance, const JBinnedTable* noise,
                                       const JBinnedTable* colourStrength)
    : JIncrRaster(band->width(), band->height()),
      m_band(band),
      m_y(yColour),
      m_cr(crColour),
      m_cb(cbColour),
      m_variance(variance),
      m_noise(noise),
      m_colourStrength(colourStrength) {
    if (!noise)
        throw JEx(JTR("The shrink operator needs a noise table"));
    for (const JIncrRaster* other : {yColour, crColour, cbColour, variance})
        requireSameSize(band, other);
}

void JIncrRaster_Shrink::acquireSources(int32_t y) {
    m_band->acquireRow(y);
    m_y->acquireRow(y);
    m_cr->acquireRow(y);
    m_cb->acquireRow(y);
    m_variance->acquireRow(y);
}

void JIncrRaster_Shrink::computeRow(int32_t y, float* dst) {
    const JCpuInfo& cpu = JCpuInfo::instance();
    if (!cpu.useSimd())
        computeRowPlain(y, dst);
    else if (cpu.hasSSE2())
        computeRowSse(y, dst);
    else
        computeRowSseScalarLookup(y, dst);
}

// The comparisons are written as "a > b ? a : b" because that is what the
// four-wide maximum computes, NaN included (it answers b): a NaN variance
// becomes 1e-8, a NaN ratio 0, so all paths agree bit for bit.
void JIncrRaster_Shrink::computeRowPlain(int32_t y, float* dst) {
    JRowLease lease;
    const float* band = lease.get(m_band, y);
    const float* cy = lease.get(m_y, y);
    const float* ccr = lease.get(m_cr, y);
    const float* ccb = lease.get(m_cb, y);
    const float* variance = lease.get(m_variance, y);
    const float contrast = m_contrast;
    const float floor = m_floor;
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        const float n = m_noise->lookup(cy[x], ccr[x], ccb[x]);
        const float f = m_colourStrength ? m_colourStrength->lookup(cy[x], ccr[x], ccb[x]) : floor;
        const float v = variance[x] > 1e-8f ? variance[x] : 1e-8f;
        const float ratio = (v - n) / v;
        const float g = std::sqrt(ratio > 0.0f ? ratio : 0.0f);
        dst[x] = band[x] * contrast * (g > f ? g : f);
    }
}

void JIncrRaster_Shrink::computeRowSse(int32_t y, float* dst) {
    computeFourWide<true>(y, dst);
}

void JIncrRaster_Shrink::computeRowSseScalarLookup(int32_t y, float* dst) {
    computeFourWide<false>(y, dst);
}

// Four columns at a time from column 0, up to three past the row end (the base
// keeps zeros there and overwrites the margin written). The division is exact,
// as in the plain rule: with the processor's approximate reciprocal a ratio of
// 1 could come out above 1 and amplify a band that floor 1 must pass unchanged.
template <bool kFourWideIndex>
void JIncrRaster_Shrink::computeFourWide(int32_t y, float* dst) {
    JRowLease lease;
    const float* band = lease.get(m_band, y);
    const float* cy = lease.get(m_y, y);
    const float* ccr = lease.get(m_cr, y);
    const float* ccb = lease.get(m_cb, y);
    const float* variance = lease.get(m_variance, y);
    const __m128 contrast = _mm_set1_ps(m_contrast);
    const __m128 floor = _mm_set1_ps(m_floor);
    const __m128 tiny = _mm_set1_ps(1e-8f);
    const __m128 zero = _mm_setzero_ps();
    const float* noiseValues = m_noise->values();
    const float* strengthValues = m_colourStrength ? m_colourStrength->values() : nullptr;
    const int32_t w = width();
    int32_t from = 0;
    if (kFourWideIndex && JCpuInfo::avx2()) {
        const ShrinkRows rows{band,           cy,         ccr,    ccb, variance, noiseValues,
                              strengthValues, m_contrast, m_floor};
        from = shrinkAvx2(rows, w, dst);
    }
    for (int32_t x = from; x < w; x += 4) {
        __m128 n;
        __m128 f = floor;
        if constexpr (kFourWideIndex) {
            alignas(16) int32_t bins[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(bins),
                            JBinnedTable::binIndex4(_mm_load_ps(cy + x), _mm_load_ps(ccr + x),
                                                    _mm_load_ps(ccb + x)));
            n = _mm_setr_ps(noiseValues[bins[0]], noiseValues[bins[1]], noiseValues[bins[2]],
                            noiseValues[bins[3]]);
            if (strengthValues)
                f = _mm_setr_ps(strengthValues[bins[0]], strengthValues[bins[1]],
                                strengthValues[bins[2]], strengthValues[bins[3]]);
        } else {
            auto lookup = [&](const JBinnedTable* t, int32_t k) {
                return t->lookup(cy[x + k], ccr[x + k], ccb[x + k]);
            };
            n = _mm_setr_ps(lookup(m_noise, 0), lookup(m_noise, 1), lookup(m_noise, 2),
                            lookup(m_noise, 3));
            if (m_colourStrength)
                f = _mm_setr_ps(lookup(m_colourStrength, 0), lookup(m_colourStrength, 1),
                                lookup(m_colourStrength, 2), lookup(m_colourStrength, 3));
        }
        const __m128 v = _mm_max_ps(_mm_load_ps(variance + x), tiny);
        const __m128 ratio = _mm_div_ps(_mm_sub_ps(v, n), v);
        const __m128 g = _mm_sqrt_ps(_mm_max_ps(ratio, zero));
        _mm_store_ps(dst + x,
                     _mm_mul_ps(_mm_mul_ps(_mm_load_ps(band + x), contrast), _mm_max_ps(g, f)));
    }
}

// ---- mask blend ---------------------------------------------------------------------

void JIncrRaster_FilterMask::FreeAligned::operator()(float* p) const {
    free16(p);
}

JIncrRaster_FilterMask::JIncrRaster_FilterMask(JIncrRaster* unfiltered, JIncrRaster* filtered,
                                               const JFilterMask* mask, int32_t x0, int32_t x1)
    : JIncrRaster(unfiltered->width(), unfiltered->height()),
      m_x0(x0),
      m_x1(x1),
      m_unfiltered(unfiltered),
      m_filtered(filtered),
      m_mask(mask) {
    if (!mask)
        throw JEx(JTR("The mask blend needs a mask"));
    requireSameSize(unfiltered, filtered);
    if (x1 < x0 || int64_t(x1) - x0 + 1 != unfiltered->width())
        throw JEx(JTR("Mask columns %1 .. %2 do not match a row of %3 pixels")
                      .arg(x0)
                      .arg(x1)
                      .arg(unfiltered->width()));
    // Three zeros after the weights for the four-wide blend's last group.
    const size_t n = size_t(unfiltered->width()) + 4;
    m_weights.reset(static_cast<float*>(malloc16(n * sizeof(float))));
    std::memset(m_weights.get(), 0, n * sizeof(float));
}

JIncrRaster_FilterMask::~JIncrRaster_FilterMask() = default;

bool JIncrRaster_FilterMask::blendsRow(int32_t y) const {
    if (m_passThrough)
        return false;
    return m_selector == 0 ? !m_mask->isLumaRowEmpty(y) : !m_mask->isChromaRowEmpty(y);
}

void JIncrRaster_FilterMask::decodeWeights(int32_t y) const {
    if (m_selector == 0)
        m_mask->decodeLumaRow(y, m_x0, m_x1, m_weights.get());
    else
        m_mask->decodeChromaRow(y, m_x0, m_x1, m_weights.get());
}

void JIncrRaster_FilterMask::acquireSources(int32_t y) {
    m_filtered->acquireRow(y);
    if (blendsRow(y))
        m_unfiltered->acquireRow(y);
}

void JIncrRaster_FilterMask::computeRow(int32_t y, float* dst) {
    JRowLease lease;
    const float* filtered = lease.get(m_filtered, y);
    const int32_t w = width();
    if (!blendsRow(y)) {
        std::memcpy(dst, filtered, size_t(w) * sizeof(float));
        return;
    }
    const float* unfiltered = lease.get(m_unfiltered, y);
    JMutexLocker lock(&m_weightMutex);
    decodeWeights(y);
    const float* weight = m_weights.get();
    if (JCpuInfo::simd()) {
        const __m128 one = _mm_set1_ps(1.0f);
        for (int32_t x = 0; x < w; x += 4) {
            const __m128 wt = _mm_load_ps(weight + x);
            _mm_store_ps(dst + x,
                         _mm_add_ps(_mm_mul_ps(wt, _mm_load_ps(unfiltered + x)),
                                    _mm_mul_ps(_mm_sub_ps(one, wt), _mm_load_ps(filtered + x))));
        }
    } else {
        for (int32_t x = 0; x < w; ++x)
            dst[x] = weight[x] * unfiltered[x] + (1.0f - weight[x]) * filtered[x];
    }
}
