/*
 * Blurs rows, measures edges, sharpens, and splits a raster into bands of detail. An operator
 * acquires in acquireSources the rows its computeRow will lease, and those that read columns
 * beside x request a margin in their constructor, so the loops need no special case at the row
 * ends. JIncrRaster_Sharpen owns a small graph: a vertical blur that it finishes horizontally, and
 * a Sobel measure smoothed by a box mean for its edge-weighted mode. buildBandDecomposition chains
 * blurs of doubling step and subtracts each from its input. The vector paths repeat the plain
 * loops' order of operations, since float sums depend on it.
 */
#include "noise/jincrrasterblur.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterflexblur.h"

// ---- directed blur ------------------------------------------------------------

namespace {
// Clearing the sign bit gives the absolute value without a branch. The load is unaligned because
// the taps sit at arbitrary column offsets.
J_AVX2 inline __m256 absDiff8(const float* p, __m256 c) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    return _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(p), c), absMask);
}

// The four-wide path's operations eight columns at a time, for every whole
// group of eight; answers the first column left for the four-wide loop.
J_AVX2 int32_t directedBlurAvx2(const float* const r[5], int32_t s, int32_t w, float* dst) {
    // r[0] to r[4] are the source rows y - 2s, y - s, y, y + s and y + 2s.
    const float *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3], *r4 = r[4];
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 k02 = _mm256_set1_ps(0.2f);
    const __m256 k127 = _mm256_set1_ps(1.27f);
    const __m256 tiny = _mm256_set1_ps(1e-10f);
    // One tap's share of the weighted mean, added in the four-wide order.
    auto addTap = [&](const float* p, __m256 d, __m256 threshold, __m256& numerator,
                      __m256& weights) J_AVX2 {
        // The operand order matters for NaN: max then returns its second operand, the threshold,
        // just as the plain loop's comparison does.
        const __m256 weight = _mm256_div_ps(one, _mm256_max_ps(d, threshold));
        numerator = _mm256_add_ps(numerator, _mm256_mul_ps(_mm256_loadu_ps(p), weight));
        weights = _mm256_add_ps(weights, weight);
    };
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256 c = _mm256_loadu_ps(r2 + x);
        // The eight neighbours' distances serve both the direction sums and
        // the weights, so each is formed once.
        const __m256 upLeft = absDiff8(r1 + x - s, c), up = absDiff8(r1 + x, c),
                     upRight = absDiff8(r1 + x + s, c), left = absDiff8(r2 + x - s, c),
                     right = absDiff8(r2 + x + s, c), downLeft = absDiff8(r3 + x - s, c),
                     down = absDiff8(r3 + x, c), downRight = absDiff8(r3 + x + s, c);
        const __m256 vertical = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(absDiff8(r0 + x, c), up), down), absDiff8(r4 + x, c));
        const __m256 horizontal =
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(absDiff8(r2 + x - 2 * s, c), left), right),
                          absDiff8(r2 + x + 2 * s, c));
        const __m256 falling = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(absDiff8(r0 + x - 2 * s, c), upLeft), downRight),
            absDiff8(r4 + x + 2 * s, c));
        const __m256 rising = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(absDiff8(r0 + x + 2 * s, c), upRight), downLeft),
            absDiff8(r4 + x - 2 * s, c));
        const __m256 smoothest =
            _mm256_min_ps(_mm256_min_ps(vertical, horizontal), _mm256_min_ps(falling, rising));
        // With the smoothest line at 0.4 the threshold is 1.27 * (0.2 * 0.4) = 0.1016: closer
        // neighbours share one weight of about 9.84, while one at distance 0.5 gets 2. The tiny
        // term keeps the division finite where the surroundings are flat.
        const __m256 threshold =
            _mm256_add_ps(_mm256_mul_ps(k127, _mm256_mul_ps(k02, smoothest)), tiny);
        __m256 numerator = _mm256_setzero_ps();
        __m256 weights = tiny;
        addTap(r1 + x - s, upLeft, threshold, numerator, weights);
        addTap(r1 + x, up, threshold, numerator, weights);
        addTap(r1 + x + s, upRight, threshold, numerator, weights);
        addTap(r2 + x - s, left, threshold, numerator, weights);
        addTap(r2 + x + s, right, threshold, numerator, weights);
        addTap(r3 + x - s, downLeft, threshold, numerator, weights);
        addTap(r3 + x, down, threshold, numerator, weights);
        addTap(r3 + x + s, downRight, threshold, numerator, weights);
        _mm256_storeu_ps(dst + x, _mm256_div_ps(numerator, weights));
    }
    return x;
}
}  // namespace

// The taps reach 2 * step columns to each side, and the four-wide loop computes up to three
// columns past the row: step 4 needs 11 columns and gets 12.
JIncrRaster_DirectedBlur::JIncrRaster_DirectedBlur(JIncrRaster* source, int32_t step)
    : JIncrRaster(source->width(), source->height()), m_source(source), m_step(step) {
    if (step < 1)
        throw JEx(JTR("Invalid blur step %1").arg(step));
    source->requestMargin(2 * step + 4);
}

// A skipped odd row depends on rows of this raster, not of the source. Its neighbours are even, so
// acquiring them recurses one level and stops. At height 10, row 9 asks for rows 8 and 10, and 10
// reflects to 8, so both references fall on the same row.
void JIncrRaster_DirectedBlur::acquireSources(int32_t y) {
    if (skipOddRows() && (y & 1)) {
        acquireRow(y - 1);
        acquireRow(y + 1);
        return;
    }
    // The rows are a step apart, not adjacent: step 4 at row 20 takes 12, 16, 20, 24 and 28. Rows
    // outside the raster are reflected by acquireRow.
    for (int32_t k = -2; k <= 2; ++k)
        m_source->acquireRow(y + k * m_step);
}

// Has to branch on the same condition as acquireSources, or it would read rows that were not
// acquired for it. averageRows releases the two own rows itself.
void JIncrRaster_DirectedBlur::computeRow(int32_t y, float* dst) {
    if (skipOddRows() && (y & 1))
        averageRows(y - 1, y + 1, dst);
    else if (JCpuInfo::simd())
        computeRowSse(y, dst);
    else
        computeRowPlain(y, dst);
}

void JIncrRaster_DirectedBlur::computeRowPlain(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t s = m_step;
    const float* r0 = lease.get(m_source, y - 2 * s);
    const float* r1 = lease.get(m_source, y - s);
    const float* r2 = lease.get(m_source, y);
    const float* r3 = lease.get(m_source, y + s);
    const float* r4 = lease.get(m_source, y + 2 * s);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        const float c = r2[x];
        // Four lines through the centre; the centre's own term is zero.
        const float vertical = std::fabs(r0[x] - c) + std::fabs(r1[x] - c) + std::fabs(r3[x] - c) +
                               std::fabs(r4[x] - c);
        const float horizontal = std::fabs(r2[x - 2 * s] - c) + std::fabs(r2[x - s] - c) +
                                 std::fabs(r2[x + s] - c) + std::fabs(r2[x + 2 * s] - c);
        const float falling = std::fabs(r0[x - 2 * s] - c) + std::fabs(r1[x - s] - c) +
                              std::fabs(r3[x + s] - c) + std::fabs(r4[x + 2 * s] - c);
        const float rising = std::fabs(r0[x + 2 * s] - c) + std::fabs(r1[x + s] - c) +
                             std::fabs(r3[x - s] - c) + std::fabs(r4[x - 2 * s] - c);
        // The line that varies least sets the tolerance, so contrast across an edge does not raise
        // it: beside a sharp vertical edge the vertical sum stays small, and pixels from the far
        // side get little weight.
        const float smoothest = std::min(std::min(vertical, horizontal), std::min(falling, rising));
        const float scale = 0.2f * smoothest;
        const float threshold = 1.27f * scale + 1e-10f;
        // The centre is not among the taps, so a lone spike disappears: for a 1 in a field of 0
        // each line sums to 4, the threshold is 1.016, the eight neighbours weigh the same and the
        // result is 0.
        const float ring[8] = {r1[x - s], r1[x],     r1[x + s], r2[x - s],
                               r2[x + s], r3[x - s], r3[x],     r3[x + s]};
        float numerator = 0.0f;
        float weights = 1e-10f;
        for (float v : ring) {
            const float d = std::fabs(v - c);
            const float weight = 1.0f / (d > threshold ? d : threshold);
            numerator = numerator + v * weight;
            weights = weights + weight;
        }
        dst[x] = numerator / weights;
    }
}

// Same taps, sums, constants and exact divisions as the plain loop, four
// columns at a time; up to three columns past the row end are computed into the
// margin, which the base overwrites. With AVX2 the whole groups of eight come
// first and the four-wide loop does the rest, so no load reaches further than
// the four-wide path's.
void JIncrRaster_DirectedBlur::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t s = m_step;
    const float* rows[5];
    for (int32_t k = -2; k <= 2; ++k)
        rows[k + 2] = lease.get(m_source, y + k * s);
    const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
    const int32_t w = width();
    const int32_t from = JCpuInfo::avx2() ? directedBlurAvx2(rows, s, w, dst) : 0;
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 k02 = _mm_set1_ps(0.2f);
    const __m128 k127 = _mm_set1_ps(1.27f);
    const __m128 tiny = _mm_set1_ps(1e-10f);
    // from is 0 or a multiple of 8, so r2 + x and dst + x stay 16-byte aligned. The taps shifted
    // by s need not be, hence the unaligned loads.
    for (int32_t x = from; x < w; x += 4) {
        const __m128 c = _mm_load_ps(r2 + x);
        auto dist = [&](const float* p) {
            return _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(p), c), absMask);
        };
        const __m128 vertical = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(dist(r0 + x), dist(r1 + x)), dist(r3 + x)), dist(r4 + x));
        const __m128 horizontal = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(dist(r2 + x - 2 * s), dist(r2 + x - s)), dist(r2 + x + s)),
            dist(r2 + x + 2 * s));
        const __m128 falling = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(dist(r0 + x - 2 * s), dist(r1 + x - s)), dist(r3 + x + s)),
            dist(r4 + x + 2 * s));
        const __m128 rising = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(dist(r0 + x + 2 * s), dist(r1 + x + s)), dist(r3 + x - s)),
            dist(r4 + x - 2 * s));
        const __m128 smoothest =
            _mm_min_ps(_mm_min_ps(vertical, horizontal), _mm_min_ps(falling, rising));
        const __m128 threshold = _mm_add_ps(_mm_mul_ps(k127, _mm_mul_ps(k02, smoothest)), tiny);
        __m128 numerator = _mm_setzero_ps();
        __m128 weights = tiny;
        // The order of the taps is part of the result: it has to match ring in the plain loop and
        // the addTap calls of the AVX2 path, or the sums could round differently.
        const float* taps[8] = {r1 + x - s, r1 + x,     r1 + x + s, r2 + x - s,
                                r2 + x + s, r3 + x - s, r3 + x,     r3 + x + s};
        for (const float* p : taps) {
            const __m128 v = _mm_loadu_ps(p);
            const __m128 d = _mm_and_ps(_mm_sub_ps(v, c), absMask);
            const __m128 weight = _mm_div_ps(one, _mm_max_ps(d, threshold));
            numerator = _mm_add_ps(numerator, _mm_mul_ps(v, weight));
            weights = _mm_add_ps(weights, weight);
        }
        _mm_store_ps(dst + x, _mm_div_ps(numerator, weights));
    }
}

// ---- box mean -----------------------------------------------------------------

JIncrRaster_BoxBlur::JIncrRaster_BoxBlur(JIncrRaster* source, int32_t radius)
    : JIncrRaster(source->width(), source->height()),
      m_source(source),
      m_radius(std::clamp(radius, 1, 4)) {
    // The running window reads from column -1 - radius to width - 1 + radius. The clamp also
    // bounds rows[9] in computeRow: a radius of 7 becomes 4, which takes nine rows.
    source->requestMargin(m_radius + 4);
}

// As in the directed blur, a skipped odd row holds its two even neighbours in this raster, and
// those hold the source rows.
void JIncrRaster_BoxBlur::acquireSources(int32_t y) {
    if (skipOddRows() && (y & 1)) {
        acquireRow(y - 1);
        acquireRow(y + 1);
        return;
    }
    for (int32_t k = -m_radius; k <= m_radius; ++k)
        m_source->acquireRow(y + k);
}

void JIncrRaster_BoxBlur::computeRow(int32_t y, float* dst) {
    if (skipOddRows() && (y & 1)) {
        averageRows(y - 1, y + 1, dst);
        return;
    }
    JRowLease lease;
    const int32_t r = m_radius;
    const float* rows[9];
    for (int32_t k = -r; k <= r; ++k)
        rows[k + r] = lease.get(m_source, y + k);
    const int32_t count = 2 * r + 1;
    const float area = float(count * count);
    // The first window is centred on column -1, so that the loop can slide into column 0 as into
    // the columns after it. At radius 2 it covers columns -3 to 1 of five rows.
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t x = -1 - r; x <= -1 + r; ++x)
            sum += rows[i][x];
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        // Sliding takes 2 * count additions and subtractions per column instead of count * count
        // additions, 10 against 25 at radius 2. Rounding errors travel along the row but not into
        // the next, since each row sums its first window afresh.
        for (int32_t i = 0; i < count; ++i) {
            sum = sum - rows[i][x - r - 1];
            sum = sum + rows[i][x + r];
        }
        dst[x] = sum / area;
    }
}

// ---- vertical Gaussian --------------------------------------------------------

JGaussKernel::JGaussKernel(float sigma) {
    // The negated comparison refuses NaN as well as zero and negative values; isfinite adds
    // infinity.
    if (!(sigma > 0.0f) || !std::isfinite(sigma))
        throw JEx(JTR("Invalid blur radius %1").arg(double(sigma)));
    // The kernel has 3n taps on each side of the centre: sigma 0.5 gives n = 1 and 7 taps, 1.2
    // gives n = 2 and 13, and above 2 it stays at n = 3 and 19, the size of the fixed arrays that
    // hold rows and taps. A wide sigma is therefore cut off at nine rows.
    n = std::clamp(int32_t(std::ceil(sigma)), 1, 3);
    std::fill(std::begin(taps), std::end(taps), 0.0f);
    const float twoSigmaSquared = 2.0f * sigma * sigma;
    float sum = 0.0f;
    for (int32_t j = -3 * n; j <= 3 * n; ++j) {
        // Tap j sits at index j + 9, so the centre is at 9 whatever n is, and taps beyond 3n
        // remain zero.
        taps[size_t(j + 9)] = std::exp(-float(j * j) / twoSigmaSquared);
        sum += taps[size_t(j + 9)];
    }
    // Scaling the taps to a sum of 1 keeps a flat area at its level although the tails are cut
    // off. At sigma 1 the raw sum is about 2.506 and the centre tap becomes 0.399.
    for (int32_t j = -3 * n; j <= 3 * n; ++j)
        taps[size_t(j + 9)] /= sum;
}

// Requests no margin on the source, since each column is read straight up and down. A consumer
// that reads sideways, as the sharpening does, raises the margin of this operator instead. The
// kernel's constructor refuses an invalid sigma.
JIncrRaster_VBlur::JIncrRaster_VBlur(JIncrRaster* source, float sigma)
    : JIncrRaster(source->width(), source->height()),
      m_source(source),
      m_sigma(sigma),
      m_kernel(sigma) {}

void JIncrRaster_VBlur::acquireSources(int32_t y) {
    const int32_t reach = 3 * m_kernel.n;
    for (int32_t j = -reach; j <= reach; ++j)
        m_source->acquireRow(y + j);
}

void JIncrRaster_VBlur::computeRow(int32_t y, float* dst) {
    if (JCpuInfo::simd())
        return computeRowSse(y, dst);
    JRowLease lease;
    const int32_t reach = 3 * m_kernel.n;
    // Room for the widest kernel: n = 3 reaches nine rows up and down, 19 with the centre.
    const float* rows[19];
    for (int32_t j = -reach; j <= reach; ++j)
        rows[j + reach] = lease.get(m_source, y + j);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        float sum = 0.0f;
        for (int32_t j = -reach; j <= reach; ++j)
            sum = sum + m_kernel.at(j) * rows[j + reach][x];
        dst[x] = sum;
    }
}

namespace {
// Columns from 0 in passes of 32, then 8, while they fit, with the kernel's
// taps in the same order; answers the first column not done.
J_AVX2 int32_t vblurAvx2(const float* const* rows, const float* kernel, int32_t taps, int32_t w,
                         float* dst) {
    __m256 k[19];
    for (int32_t t = 0; t < taps; ++t)
        k[t] = _mm256_set1_ps(kernel[t]);
    int32_t x = 0;
    // Four accumulators go through the taps together, so a source row is read in runs of 32
    // floats, while each column still adds its taps from the top row down.
    for (; x + 32 <= w; x += 32) {
        __m256 a = _mm256_setzero_ps(), b = a, c = a, d = a;
        for (int32_t t = 0; t < taps; ++t) {
            const float* p = rows[t] + x;
            a = _mm256_add_ps(a, _mm256_mul_ps(k[t], _mm256_loadu_ps(p)));
            b = _mm256_add_ps(b, _mm256_mul_ps(k[t], _mm256_loadu_ps(p + 8)));
            c = _mm256_add_ps(c, _mm256_mul_ps(k[t], _mm256_loadu_ps(p + 16)));
            d = _mm256_add_ps(d, _mm256_mul_ps(k[t], _mm256_loadu_ps(p + 24)));
        }
        _mm256_storeu_ps(dst + x, a);
        _mm256_storeu_ps(dst + x + 8, b);
        _mm256_storeu_ps(dst + x + 16, c);
        _mm256_storeu_ps(dst + x + 24, d);
    }
    for (; x + 8 <= w; x += 8) {
        __m256 a = _mm256_setzero_ps();
        for (int32_t t = 0; t < taps; ++t)
            a = _mm256_add_ps(a, _mm256_mul_ps(k[t], _mm256_loadu_ps(rows[t] + x)));
        _mm256_storeu_ps(dst + x, a);
    }
    return x;
}

// The unsharp mask's horizontal blur and blend, eight columns at a time for
// every whole group of eight; answers the first column not done.
J_AVX2 int32_t sharpenAvx2(const float* o, const float* b, const float* kernel, int32_t reach,
                           float amountValue, bool suppressHalos, int32_t w, float* dst) {
    // The kernel is packed here: tap j is at j + reach, not at the fixed centre that JGaussKernel
    // uses, so the caller must copy it with the same reach.
    __m256 k[19];
    for (int32_t j = -reach; j <= reach; ++j)
        k[j + reach] = _mm256_set1_ps(kernel[j + reach]);
    const __m256 amount = _mm256_set1_ps(amountValue);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256 blurred = _mm256_setzero_ps();
        // Reads up to reach columns beside the group; at the row ends these lie in the margin that
        // the constructor requested on the vertical blur.
        for (int32_t j = -reach; j <= reach; ++j)
            blurred =
                _mm256_add_ps(blurred, _mm256_mul_ps(k[j + reach], _mm256_loadu_ps(b + x + j)));
        const __m256 ov = _mm256_loadu_ps(o + x);
        __m256 result = _mm256_add_ps(blurred, _mm256_mul_ps(_mm256_sub_ps(ov, blurred), amount));
        if (suppressHalos) {
            const __m256 g = _mm256_min_ps(ov, _mm256_sub_ps(one, ov));
            result = _mm256_min_ps(result, _mm256_add_ps(ov, _mm256_mul_ps(half, g)));
            result = _mm256_max_ps(result, _mm256_sub_ps(ov, _mm256_mul_ps(half, g)));
        }
        _mm256_storeu_ps(dst + x, result);
    }
    return x;
}
}  // namespace

// Same order of products and sums as the plain loop: 16 columns per pass while
// they fit, then four at a time (up to three past the row end, into the zeros
// and slack that follow every source row). With AVX2 the passes of 32 and 8
// columns come first.
void JIncrRaster_VBlur::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t reach = 3 * m_kernel.n;
    const int32_t taps = 2 * reach + 1;
    const float* rows[19];
    __m128 k[19];
    for (int32_t j = -reach; j <= reach; ++j) {
        rows[j + reach] = lease.get(m_source, y + j);
        k[j + reach] = _mm_set1_ps(m_kernel.at(j));
    }
    const int32_t w = width();
    int32_t x = 0;
    if (JCpuInfo::avx2()) {
        float kernel[19];
        for (int32_t j = -reach; j <= reach; ++j)
            kernel[j + reach] = m_kernel.at(j);
        x = vblurAvx2(rows, kernel, taps, w, dst);
    }
    // After the AVX2 passes at most seven columns remain and this loop does nothing; without AVX2
    // it does the bulk of a wide row.
    for (; x + 16 <= w; x += 16) {
        __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
        for (int32_t t = 0; t < taps; ++t) {
            const float* p = rows[t] + x;
            a = _mm_add_ps(a, _mm_mul_ps(k[t], _mm_load_ps(p)));
            b = _mm_add_ps(b, _mm_mul_ps(k[t], _mm_load_ps(p + 4)));
            c = _mm_add_ps(c, _mm_mul_ps(k[t], _mm_load_ps(p + 8)));
            d = _mm_add_ps(d, _mm_mul_ps(k[t], _mm_load_ps(p + 12)));
        }
        _mm_store_ps(dst + x, a);
        _mm_store_ps(dst + x + 4, b);
        _mm_store_ps(dst + x + 8, c);
        _mm_store_ps(dst + x + 12, d);
    }
    for (; x < w; x += 4) {
        __m128 a = _mm_setzero_ps();
        for (int32_t t = 0; t < taps; ++t)
            a = _mm_add_ps(a, _mm_mul_ps(k[t], _mm_load_ps(rows[t] + x)));
        _mm_store_ps(dst + x, a);
    }
}

// ---- Sobel ---------------------------------------------------------------------

JIncrRaster_Sobel::JIncrRaster_Sobel(JIncrRaster* source, int32_t radius, float scale)
    : JIncrRaster(source->width(), source->height()),
      m_source(source),
      m_radius(std::clamp(radius, 1, 2)),
      m_scale(scale) {
    // The clamp leaves radius 1 or 2, the two cases computeRow has kernels for; each reads radius
    // columns to either side.
    source->requestMargin(m_radius + 1);
}

void JIncrRaster_Sobel::acquireSources(int32_t y) {
    for (int32_t k = -m_radius; k <= m_radius; ++k)
        m_source->acquireRow(y + k);
}

void JIncrRaster_Sobel::computeRow(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t w = width();
    if (m_radius == 1) {
        const float* a = lease.get(m_source, y - 1);
        const float* b = lease.get(m_source, y);
        const float* c = lease.get(m_source, y + 1);
        for (int32_t x = 0; x < w; ++x) {
            const float gx =
                (a[x - 1] - a[x + 1]) + 2.0f * (b[x - 1] - b[x + 1]) + (c[x - 1] - c[x + 1]);
            const float gy =
                (a[x - 1] + 2.0f * a[x] + a[x + 1]) - (c[x - 1] + 2.0f * c[x] + c[x + 1]);
            // A vertical step of height 1 gives a gradient of 4, squared 16, which 0.0625 brings
            // to 1 before m_scale applies. No square root is taken, so a step of half the height
            // gives 0.25.
            dst[x] = std::min(1.0f, (gx * gx + gy * gy) * 0.0625f * m_scale);
        }
        return;
    }
    // outer weighs the line two away from the centre and inner the line next to it. They sum to 14
    // and 9, so a step of height 1 gives a gradient of 23, and the divisor 529 below is its
    // square.
    static constexpr float outer[5] = {2, 3, 4, 3, 2};
    static constexpr float inner[5] = {1, 2, 3, 2, 1};
    const float* r[5];
    for (int32_t k = -2; k <= 2; ++k)
        r[k + 2] = lease.get(m_source, y + k);
    for (int32_t x = 0; x < w; ++x) {
        // Each side summed in the same order as its opposite, so that a flat
        // source gives exactly zero.
        float top = 0.0f, bottom = 0.0f, left = 0.0f, right = 0.0f;
        for (int32_t j = 0; j < 5; ++j) {
            const int32_t col = x + j - 2;
            top += outer[j] * r[0][col] + inner[j] * r[1][col];
            bottom += outer[j] * r[4][col] + inner[j] * r[3][col];
            left += outer[j] * r[j][x - 2] + inner[j] * r[j][x - 1];
            right += outer[j] * r[j][x + 2] + inner[j] * r[j][x + 1];
        }
        const float gy = top - bottom;
        const float gx = left - right;
        // With the scale of 40 that the sharpening passes, a step of 0.16 already gives 0.0256 *
        // 40 = 1.024 and is capped at 1.
        dst[x] = std::min(1.0f, (gx * gx + gy * gy) / 529.0f * m_scale);
    }
}

// ---- unsharp mask ----------------------------------------------------------------

JIncrRaster_Sharpen::JIncrRaster_Sharpen(JIncrRaster* source, float sigma, float amount)
    : JIncrRaster(source->width(), source->height()),
      m_vblur(std::make_unique<JIncrRaster_VBlur>(source, sigma)),
      m_sobel(std::make_unique<JIncrRaster_Sobel>(source, 2, 40.0f)),
      m_box(std::make_unique<JIncrRaster_BoxBlur>(m_sobel.get(), 2)),
      m_source(source),
      m_sigma(sigma),
      m_amount(amount),
      m_kernel(sigma) {
    // The horizontal pass reads 3n columns to each side of the vertical blur's rows, and the
    // four-wide loop goes up to three columns further. For sigma 1.2, n is 2 and the margin 10.
    const int32_t margin = 3 * m_kernel.n + 4;
    source->requestMargin(margin);
    m_vblur->requestMargin(margin);
}

JIncrRaster_Sharpen::~JIncrRaster_Sharpen() = default;

// m_edgeWeighted decides here which rows are held and in computeRow which are leased, so it must
// not change between acquiring a row and computing it. With it off, no Sobel or box row is
// acquired.
void JIncrRaster_Sharpen::acquireSources(int32_t y) {
    m_source->acquireRow(y);
    m_vblur->acquireRow(y);
    if (m_edgeWeighted)
        m_box->acquireRow(y);
}

void JIncrRaster_Sharpen::computeRow(int32_t y, float* dst) {
    if (m_edgeWeighted)
        return computeEdgeWeighted(y, dst);
    if (JCpuInfo::simd())
        return computeRowSse(y, dst);
    JRowLease lease;
    const float* o = lease.get(m_source, y);
    const float* b = lease.get(m_vblur.get(), y);
    const int32_t reach = 3 * m_kernel.n;
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        // The rows of m_vblur are already blurred vertically; this pass along the row completes
        // the two-dimensional Gaussian.
        float blurred = 0.0f;
        for (int32_t j = -reach; j <= reach; ++j)
            blurred = blurred + m_kernel.at(j) * b[x + j];
        // An amount of 1 gives back the source apart from rounding, a larger one exaggerates the
        // difference from the blur, and 0 gives the blur itself. Source 0.6, blur 0.5 and amount 4
        // give 0.9.
        float result = blurred + (o[x] - blurred) * m_amount;
        if (m_suppressHalos) {
            // For a source within 0 to 1 the change is limited to half the distance to the nearer
            // end. At 0.6, g is 0.4 and the result stays between 0.4 and 0.8, so the 0.9 above
            // becomes 0.8.
            const float g = std::min(o[x], 1.0f - o[x]);
            result = std::min(result, o[x] + 0.5f * g);
            result = std::max(result, o[x] - 0.5f * g);
        }
        dst[x] = result;
    }
}

void JIncrRaster_Sharpen::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const float* o = lease.get(m_source, y);
    const float* b = lease.get(m_vblur.get(), y);
    const int32_t reach = 3 * m_kernel.n;
    __m128 k[19];
    for (int32_t j = -reach; j <= reach; ++j)
        k[j + reach] = _mm_set1_ps(m_kernel.at(j));
    const __m128 amount = _mm_set1_ps(m_amount);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    const int32_t w = width();
    int32_t from = 0;
    if (JCpuInfo::avx2()) {
        float kernel[19];
        for (int32_t j = -reach; j <= reach; ++j)
            kernel[j + reach] = m_kernel.at(j);
        from = sharpenAvx2(o, b, kernel, reach, m_amount, m_suppressHalos, w, dst);
    }
    // Only o and dst are read and written at aligned columns; b is read at x + j, which is aligned
    // for every fourth j, so it needs unaligned loads.
    for (int32_t x = from; x < w; x += 4) {
        __m128 blurred = _mm_setzero_ps();
        for (int32_t j = -reach; j <= reach; ++j)
            blurred = _mm_add_ps(blurred, _mm_mul_ps(k[j + reach], _mm_loadu_ps(b + x + j)));
        const __m128 ov = _mm_load_ps(o + x);
        __m128 result = _mm_add_ps(blurred, _mm_mul_ps(_mm_sub_ps(ov, blurred), amount));
        if (m_suppressHalos) {
            const __m128 g = _mm_min_ps(ov, _mm_sub_ps(one, ov));
            result = _mm_min_ps(result, _mm_add_ps(ov, _mm_mul_ps(half, g)));
            result = _mm_max_ps(result, _mm_sub_ps(ov, _mm_mul_ps(half, g)));
        }
        _mm_store_ps(dst + x, result);
    }
}

// Varies the amount from pixel to pixel with the box-smoothed edge measure, so that flat areas are
// sharpened little and strong edges fully. It runs as plain code on any CPU, which is why
// computeRow tests for this mode before the vector path.
void JIncrRaster_Sharpen::computeEdgeWeighted(int32_t y, float* dst) {
    JRowLease lease;
    const float* o = lease.get(m_source, y);
    const float* b = lease.get(m_vblur.get(), y);
    const float* e = lease.get(m_box.get(), y);
    const int32_t reach = 3 * m_kernel.n;
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        float blurred = 0.0f;
        for (int32_t j = -reach; j <= reach; ++j)
            blurred = blurred + m_kernel.at(j) * b[x + j];
        // With m_amount 3 a flat spot (e = 0) gets 0.15 * 2 + 1 = 1.3 and a full edge (e = 1) gets
        // 3. Weighting m_amount - 1 rather than m_amount keeps an amount of 1 neutral whatever e
        // is.
        const float amount = (0.85f * e[x] + 0.15f) * (m_amount - 1.0f) + 1.0f;
        float result = blurred + (o[x] - blurred) * amount;
        if (m_suppressHalos) {
            // The limits are uneven here: brightening stops at 5% of the distance to 1, darkening
            // at half the source value. For 0.6 the range is 0.3 to 0.62.
            result = std::min(result, o[x] + 0.05f * (1.0f - o[x]));
            result = std::max(result, 0.5f * o[x]);
        }
        dst[x] = result;
    }
}

// ---- band decomposition ------------------------------------------------------------

void buildBandDecomposition(JIncrRaster* source, int32_t levels, JIncrRaster** bands,
                            JIncrRaster** blurs) {
    if (levels < 1 || levels > 16)
        throw JEx(JTR("Invalid number of decomposition levels %1").arg(levels));
    // The operators are held here until all levels exist: if a constructor throws, the finished
    // ones are freed and the caller's arrays are untouched. The limit of 16 levels is the size of
    // these arrays.
    std::unique_ptr<JIncrRaster> madeBands[16];
    std::unique_ptr<JIncrRaster> madeBlurs[16];
    // Read once, so that a change of the process-wide setting during the loop cannot mix blur
    // types within one decomposition.
    const int32_t type = JIncrRaster::blurType();
    JIncrRaster* previous = source;
    for (int32_t i = 0; i < levels; ++i) {
        // The step doubles per level: 1, 2, 4 and 8 for four levels. Each blur also works on the
        // output of the one before, so the area behind a pixel grows quickly while the number of
        // taps stays small.
        const int32_t step = 1 << i;
        if (type >= 1 && type <= 10)
            madeBlurs[i] = std::make_unique<JIncrRaster_FlexBlur>(previous, step, type);
        else
            madeBlurs[i] = std::make_unique<JIncrRaster_DirectedBlur>(previous, step);
        // A band is what its blur took away from the level before, so the bands and the last blur
        // add up to the source again, apart from rounding.
        madeBands[i] = std::make_unique<JIncrRaster_Subtract>(previous, madeBlurs[i].get());
        previous = madeBlurs[i].get();
    }
    // Nothing in this loop throws, so ownership passes as a whole. The caller then has to delete
    // both sets, and because a band keeps a plain pointer to its blur and to the level before, its
    // rows may be read only while those exist.
    for (int32_t i = 0; i < levels; ++i) {
        bands[i] = madeBands[i].release();
        blurs[i] = madeBlurs[i].release();
    }
}
