/*
 * Computes simple per-pixel arithmetic on rows of other operators, and measures whole rasters.
 * Work on row y has two halves: acquireSources takes a reference on row y of each input, and
 * computeRow later fetches the same rows through a JRowLease, which gives the references back.
 * Where a vector path exists, computeRow hands over to it before leasing anything; AVX2 code does
 * whole groups of eight and a four-wide loop finishes the row. The measurements instead acquire in
 * the constructor and pull their rows through mean() on the caller's thread.
 */
#include "noise/jincrrasterarith.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/jutil.h"

namespace {
// Eight columns at a time for every whole group of eight, each lane with the
// four-wide loop's operation; answer the first column left for it.
J_AVX2 int32_t subtractAvx2(const float* a, const float* b, int32_t w, float* dst) {
    int32_t x = 0;
    // The bound keeps loads and stores inside the row: for w = 21 this handles columns 0 to 15 and
    // returns 16. The loads are unaligned because rows are aligned to 16 bytes, not 32.
    for (; x + 8 <= w; x += 8)
        _mm256_storeu_ps(dst + x, _mm256_sub_ps(_mm256_loadu_ps(a + x), _mm256_loadu_ps(b + x)));
    return x;
}

J_AVX2 int32_t addAvx2(const float* a, const float* b, int32_t w, float* dst) {
    int32_t x = 0;
    for (; x + 8 <= w; x += 8)
        _mm256_storeu_ps(dst + x, _mm256_add_ps(_mm256_loadu_ps(b + x), _mm256_loadu_ps(a + x)));
    return x;
}

J_AVX2 int32_t blendAvx2(const float* a, const float* b, const float* m, int32_t w, float* dst) {
    const __m256 one = _mm256_set1_ps(1.0f);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256 mv = _mm256_loadu_ps(m + x);
        // Product and sum stay separate operations, as in the four-wide loop; a fused multiply-add
        // would round once instead of twice, and the result would then depend on the CPU.
        _mm256_storeu_ps(
            dst + x, _mm256_add_ps(_mm256_mul_ps(mv, _mm256_loadu_ps(a + x)),
                                   _mm256_mul_ps(_mm256_sub_ps(one, mv), _mm256_loadu_ps(b + x))));
    }
    return x;
}

J_AVX2 int32_t sumAvx2(const float* const* rows, int32_t n, int32_t w, float* dst) {
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        // Sums one group of columns through all rows, so dst is written once. Starting from
        // rows[0] needs n >= 1, which firstInput ensures.
        __m256 acc = _mm256_loadu_ps(rows[0] + x);
        for (int32_t i = 1; i < n; ++i)
            acc = _mm256_add_ps(acc, _mm256_loadu_ps(rows[i] + x));
        _mm256_storeu_ps(dst + x, acc);
    }
    return x;
}
}  // namespace

// ---- constant ---------------------------------------------------------------

void JIncrRaster_Constant::FreeAligned::operator()(float* p) const {
    free16(p);
}

JIncrRaster_Constant::JIncrRaster_Constant(float value, int32_t width, int32_t height)
    : JIncrRaster(width, height) {
    // The four floats past the row are zeros for four-wide readers.
    const size_t n = size_t(width) + 4;
    // The array has no margin on the left, whatever requestMargin asked for: a reader may use
    // columns 0 to width + 3.
    m_row.reset(static_cast<float*>(malloc16(n * sizeof(float))));
    for (size_t i = 0; i < n; ++i)
        m_row.get()[i] = i < size_t(width) ? value : 0.0f;
}

JIncrRaster_Constant::~JIncrRaster_Constant() = default;

// The row index plays no part, so no reflection is needed, and the pointer stays valid as long as
// the operator lives, not just while a reference is held.
const float* JIncrRaster_Constant::getRow(int32_t) {
    return m_row.get();
}

// ---- two-input operators ----------------------------------------------------

JIncrRaster_Subtract::JIncrRaster_Subtract(JIncrRaster* a, JIncrRaster* b)
    : JIncrRaster(a->width(), a->height()), m_a(a), m_b(b) {
    // The base took its size from a alone; b has to agree because the loops read both inputs over
    // that width.
    requireSameSize(a, b);
}

// The lease in computeRow gives these references back, so both functions must name the same rows,
// each the same number of times.
void JIncrRaster_Subtract::acquireSources(int32_t y) {
    m_a->acquireRow(y);
    m_b->acquireRow(y);
}

void JIncrRaster_Subtract::computeRow(int32_t y, float* dst) {
    // Leaves before the lease exists: leasing here as well would release each source row twice for
    // one acquire.
    if (JCpuInfo::simd())
        return computeRowSse(y, dst);
    JRowLease lease;
    const float* a = lease.get(m_a, y);
    const float* b = lease.get(m_b, y);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x)
        dst[x] = a[x] - b[x];
}

void JIncrRaster_Subtract::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const float* a = lease.get(m_a, y);
    const float* b = lease.get(m_b, y);
    const int32_t w = width();
    const int32_t from = JCpuInfo::avx2() ? subtractAvx2(a, b, w, dst) : 0;
    // from is 0 or a multiple of 8, so the aligned loads stay valid. The last group may run past
    // the row: with w = 10 it covers columns 8 to 11, and 10 and 11 fall into the writable slack
    // of dst.
    for (int32_t x = from; x < w; x += 4)
        _mm_store_ps(dst + x, _mm_sub_ps(_mm_load_ps(a + x), _mm_load_ps(b + x)));
}

JIncrRaster_Add::JIncrRaster_Add(JIncrRaster* a, JIncrRaster* b)
    : JIncrRaster(a->width(), a->height()), m_a(a), m_b(b) {
    requireSameSize(a, b);
}

void JIncrRaster_Add::acquireSources(int32_t y) {
    m_a->acquireRow(y);
    m_b->acquireRow(y);
}

void JIncrRaster_Add::computeRow(int32_t y, float* dst) {
    if (JCpuInfo::simd())
        return computeRowSse(y, dst);
    JRowLease lease;
    const float* a = lease.get(m_a, y);
    const float* b = lease.get(m_b, y);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x)
        dst[x] = b[x] + a[x];
}

void JIncrRaster_Add::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const float* a = lease.get(m_a, y);
    const float* b = lease.get(m_b, y);
    const int32_t w = width();
    const int32_t from = JCpuInfo::avx2() ? addAvx2(a, b, w, dst) : 0;
    for (int32_t x = from; x < w; x += 4)
        _mm_store_ps(dst + x, _mm_add_ps(_mm_load_ps(b + x), _mm_load_ps(a + x)));
}

JIncrRaster_Scale::JIncrRaster_Scale(JIncrRaster* a, float k)
    : JIncrRaster(a->width(), a->height()), m_a(a), m_k(k) {}

void JIncrRaster_Scale::computeRow(int32_t y, float* dst) {
    JRowLease lease;
    const float* a = lease.get(m_a, y);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x)
        dst[x] = m_k * a[x];
}

JIncrRaster_Enhance::JIncrRaster_Enhance(JIncrRaster* a, JIncrRaster* b, float k)
    : JIncrRaster(a->width(), a->height()), m_a(a), m_b(b), m_k(k) {
    requireSameSize(a, b);
}

void JIncrRaster_Enhance::acquireSources(int32_t y) {
    m_a->acquireRow(y);
    m_b->acquireRow(y);
}

void JIncrRaster_Enhance::computeRow(int32_t y, float* dst) {
    JRowLease lease;
    const float* a = lease.get(m_a, y);
    const float* b = lease.get(m_b, y);
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x)
        dst[x] = (a[x] - b[x]) * m_k;
}

JIncrRaster_Blend::JIncrRaster_Blend(JIncrRaster* a, JIncrRaster* b, JIncrRaster* mask)
    : JIncrRaster(a->width(), a->height()), m_a(a), m_b(b), m_mask(mask) {
    requireSameSize(a, b);
    requireSameSize(a, mask);
}

void JIncrRaster_Blend::acquireSources(int32_t y) {
    m_a->acquireRow(y);
    m_b->acquireRow(y);
    m_mask->acquireRow(y);
}

void JIncrRaster_Blend::computeRow(int32_t y, float* dst) {
    if (JCpuInfo::simd())
        return computeRowSse(y, dst);
    JRowLease lease;
    const float* a = lease.get(m_a, y);
    const float* b = lease.get(m_b, y);
    const float* m = lease.get(m_mask, y);
    const int32_t w = width();
    // The mask is not clamped: 0.25 with a = 8 and b = 4 gives 2 + 3 = 5, while a value outside 0
    // to 1 extrapolates beyond the inputs.
    for (int32_t x = 0; x < w; ++x)
        dst[x] = m[x] * a[x] + (1.0f - m[x]) * b[x];
}

void JIncrRaster_Blend::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const float* a = lease.get(m_a, y);
    const float* b = lease.get(m_b, y);
    const float* m = lease.get(m_mask, y);
    const int32_t w = width();
    const __m128 one = _mm_set1_ps(1.0f);
    const int32_t from = JCpuInfo::avx2() ? blendAvx2(a, b, m, w, dst) : 0;
    for (int32_t x = from; x < w; x += 4) {
        const __m128 mv = _mm_load_ps(m + x);
        _mm_store_ps(dst + x, _mm_add_ps(_mm_mul_ps(mv, _mm_load_ps(a + x)),
                                         _mm_mul_ps(_mm_sub_ps(one, mv), _mm_load_ps(b + x))));
    }
}

// ---- sum --------------------------------------------------------------------

JIncrRaster* JIncrRaster_Sum::firstInput(std::span<JIncrRaster* const> inputs) {
    // Runs inside the base initializer, so an empty or oversized list is refused before inputs[0]
    // is read. The upper limit also bounds the fixed rows arrays in the compute functions.
    if (inputs.empty() || inputs.size() > size_t(kMaxInputs))
        throw JEx(JTR("A sum takes 1 to %1 inputs, not %2").arg(kMaxInputs).arg(inputs.size()));
    return inputs[0];
}

JIncrRaster_Sum::JIncrRaster_Sum(std::span<JIncrRaster* const> inputs)
    : JIncrRaster(firstInput(inputs)->width(), firstInput(inputs)->height()),
      m_inputs(inputs.begin(), inputs.end()) {
    for (JIncrRaster* input : m_inputs)
        requireSameSize(m_inputs[0], input);
}

// An input listed twice is acquired twice here and leased twice in computeRow, so its references
// still balance.
void JIncrRaster_Sum::acquireSources(int32_t y) {
    for (JIncrRaster* input : m_inputs)
        input->acquireRow(y);
}

void JIncrRaster_Sum::computeRow(int32_t y, float* dst) {
    if (JCpuInfo::simd())
        return computeRowSse(y, dst);
    JRowLease lease;
    const float* rows[kMaxInputs] = {};
    const int32_t n = int32_t(m_inputs.size());
    for (int32_t i = 0; i < n; ++i)
        rows[i] = lease.get(m_inputs[size_t(i)], y);
    const int32_t w = width();
    // Starts from a copy of the first row and adds the others row by row, so each column is still
    // ((r0 + r1) + r2) and so on; another order could round differently.
    std::memcpy(dst, rows[0], size_t(w) * sizeof(float));
    for (int32_t i = 1; i < n; ++i)
        for (int32_t x = 0; x < w; ++x)
            dst[x] = dst[x] + rows[i][x];
}

void JIncrRaster_Sum::computeRowSse(int32_t y, float* dst) {
    JRowLease lease;
    const float* rows[kMaxInputs] = {};
    const int32_t n = int32_t(m_inputs.size());
    for (int32_t i = 0; i < n; ++i)
        rows[i] = lease.get(m_inputs[size_t(i)], y);
    const int32_t w = width();
    // Each column adds its inputs in the same order as the plain loop.
    const int32_t from = JCpuInfo::avx2() ? sumAvx2(rows, n, w, dst) : 0;
    for (int32_t x = from; x < w; x += 4) {
        __m128 acc = _mm_load_ps(rows[0] + x);
        for (int32_t i = 1; i < n; ++i)
            acc = _mm_add_ps(acc, _mm_load_ps(rows[i] + x));
        _mm_store_ps(dst + x, acc);
    }
}

// ---- measurements -------------------------------------------------------------

JIncrRaster_MeanAbs::JIncrRaster_MeanAbs(JIncrRaster* source)
    : JIncrRaster_MeanAbs(source, JRect<int32_t>(0, 0, source->width() - 1, source->height() - 1),
                          false) {}

JIncrRaster_MeanAbs::JIncrRaster_MeanAbs(JIncrRaster* source, const JRect<int32_t>& region)
    : JIncrRaster_MeanAbs(source, region, false) {}

JIncrRaster_MeanAbs::JIncrRaster_MeanAbs(JIncrRaster* source, const JRect<int32_t>& region,
                                         bool squares)
    : JIncrRaster(source->width(), source->height()),
      m_source(source),
      m_region(region),
      m_squares(squares),
      m_nextRow(region.top) {
    // right is exclusive and may equal the width. The check comes before the loop that acquires,
    // so a refused region leaves no references behind. Rows are not bounded here because
    // acquireRow and getRow reflect them.
    if (region.left < 0 || region.right > source->width() || region.left > region.right ||
        region.top > region.bottom)
        throw JEx(JTR("The measured region does not lie within the raster"));
    for (int32_t y = region.top; y < region.bottom; ++y)
        m_source->acquireRow(y);
}

// Calls into the source, so the source has to outlive the measurement.
JIncrRaster_MeanAbs::~JIncrRaster_MeanAbs() {
    // Rows not read yet (none after a complete measurement) still hold their
    // references, also after a read that threw.
    for (int32_t y = m_nextRow; y < m_region.bottom; ++y)
        m_source->releaseRow(y);
}

float JIncrRaster_MeanAbs::mean() {
    // m_nextRow moves on only after a row is summed and released. If getRow throws, that row still
    // counts as held, and a later call or the destructor continues from it.
    for (; m_nextRow < m_region.bottom; ++m_nextRow) {
        const float* row = m_source->getRow(m_nextRow);
        for (int32_t x = m_region.left; x < m_region.right; ++x)
            m_sum += m_squares ? double(row[x]) * row[x] : std::fabs(double(row[x]));
        m_source->releaseRow(m_nextRow);
    }
    const float count = float(m_region.area());
    // A sum of 12 over 4 pixels gives 12 / 4.0001, about 2.99993; the small term also keeps an
    // empty region from dividing zero by zero.
    return float(m_sum / (double(count) + 0.0001));
}

JIncrRaster_MeanSqr::JIncrRaster_MeanSqr(JIncrRaster* source)
    : JIncrRaster_MeanAbs(source, JRect<int32_t>(0, 0, source->width() - 1, source->height() - 1),
                          true) {}
