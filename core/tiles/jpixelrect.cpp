/*
 * Loads rectangles of an image into planar float arrays and computes statistics over them. The
 * three fills differ only in the conversion they hand to fillFrom, which sizes the planes through
 * resize and pulls the source in row by row through readRow. All planes are slices of the one
 * block that m_block owns, so the plane pointers change together with it. The statistics read a
 * pointer supplied by the caller but take their extent from the current width and height, so a
 * pointer obtained before a change of size must be fetched again.
 */
#include "core/tiles/jpixelrect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

#include "core/colour/jcolor.h"
#include "core/jex.h"
#include "core/jlargepages.h"

namespace {
// Width or height of a rectangle without overflowing 32 bits; negative spans
// count as empty.
int32_t span(int32_t from, int32_t to) {
    // Subtracted in 64 bits: -2000000000 to 2000000000 gives 4000000000, which is refused below
    // instead of wrapping to a negative width.
    const int64_t n = int64_t(to) - from;
    if (n <= 0)
        return 0;
    if (n > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    return int32_t(n);
}
}  // namespace

namespace {
// From this size on a block is mapped rather than taken from the heap, on
// large pages: the profiler's threads each fill a band of a window this
// large, and a fresh process would otherwise fault it in 4 KiB at a time.
constexpr size_t kMappedBytes = size_t(1) << 20;
}  // namespace

// The byte count doubles as the record of where the block came from: munmap needs the mapped
// length, delete[] needs none.
void JPixelRect::BlockDeleter::operator()(float* p) const {
    if (bytes > 0)
        ::munmap(p, bytes);
    else
        delete[] p;
}

std::unique_ptr<float, JPixelRect::BlockDeleter> JPixelRect::allocBlock(size_t floats) {
    const size_t bytes = floats * sizeof(float);
    // 262144 floats are exactly 1 MiB and are already mapped; 262143 still come from the heap,
    // with a default deleter whose zero selects delete[].
    if (bytes < kMappedBytes)
        return std::unique_ptr<float, BlockDeleter>(new float[floats], BlockDeleter{});
    const int64_t mapped = largePageRounded(int64_t(bytes));
    void* p = mapLargePages(mapped);
    if (!p)
        throw std::bad_alloc();
    // The deleter gets the rounded length, not the requested one, because the whole mapping has to
    // be unmapped.
    return std::unique_ptr<float, BlockDeleter>(static_cast<float*>(p),
                                                BlockDeleter{size_t(mapped)});
}

// m_planeCount is declared before m_planes and so is already clamped when the vector is sized; a
// negative count gives an object without planes.
JPixelRect::JPixelRect(int32_t planeCount)
    : m_planeCount(std::max(planeCount, 0)), m_planes(size_t(m_planeCount), nullptr) {}

// The vector keeps its length and only its entries become null, so plane(i) stays a valid call
// that yields null instead of a dangling pointer.
void JPixelRect::freePlanes() {
    std::fill(m_planes.begin(), m_planes.end(), nullptr);
    m_block.reset();
    m_width = 0;
    m_height = 0;
}

void JPixelRect::resize(int32_t w, int32_t h) {
    if (w == m_width && h == m_height)
        return;
    freePlanes();
    if (w <= 0 || h <= 0 || m_planeCount == 0)
        return;
    const size_t perPlane = size_t(w) * size_t(h);
    // Dividing the limit tests the full byte count without forming a product that could itself
    // overflow.
    if (perPlane > std::numeric_limits<size_t>::max() / sizeof(float) / size_t(m_planeCount))
        throw std::bad_alloc();
    m_block = allocBlock(perPlane * size_t(m_planeCount));
    for (int32_t i = 0; i < m_planeCount; ++i)
        m_planes[size_t(i)] = m_block.get() + perPlane * size_t(i);
    // The size is recorded last: if the allocation throws, the object is still the empty 0 x 0
    // that freePlanes left.
    m_width = w;
    m_height = h;
}

// convert gets one source pixel and references to the floats at the same index in planes 0, 1 and
// 2; further planes are allocated but not written.
template <typename Convert>
void JPixelRect::fillFrom(JImageAdapter& source, const JRect<int32_t>& r, Convert convert) {
    if (m_planeCount < 3)
        throw JEx(JTR("Pixel planes need three channels to be filled."));
    const int32_t w = span(r.left, r.right), h = span(r.top, r.bottom);
    resize(w, h);
    JPixelBuffer row(m_width);
    float* p0 = m_planes[0];
    float* p1 = m_planes[1];
    float* p2 = m_planes[2];
    // For an empty rectangle resize leaves the height at 0, so the null plane pointers taken above
    // are not dereferenced.
    for (int32_t y = 0; y < m_height; ++y) {
        // The rectangle is half open but readRow takes inclusive columns: left 10 and right 14
        // read columns 10..13 into row[0..3].
        source.readRow(r.top + y, r.left, r.right - 1, row.data());
        const size_t base = size_t(y) * size_t(m_width);
        for (int32_t x = 0; x < m_width; ++x)
            convert(row[x], p0[base + size_t(x)], p1[base + size_t(x)], p2[base + size_t(x)]);
    }
}

void JPixelRect::fillYCrCb(JImageAdapter& source, const JRect<int32_t>& r) {
    fillFrom(source, r,
             [](const JPixel16& p, float& y, float& cr, float& cb) { pixelToYCrCb(p, y, cr, cb); });
}

void JPixelRect::fill(JImageAdapter& source, const JRect<int32_t>& r) {
    fillFrom(source, r, [](const JPixel16& p, float& L, float& a, float& b) {
        JLabCoord lab;
        pixelToLab(lab, p);
        L = lab.L;
        a = lab.a;
        b = lab.b;
    });
}

void JPixelRect::fillRGB(JImageAdapter& source, const JRect<int32_t>& r) {
    fillFrom(source, r, [](const JPixel16& p, float& red, float& green, float& blue) {
        red = float(p.r) / 65535.0f;
        green = float(p.g) / 65535.0f;
        blue = float(p.b) / 65535.0f;
    });
}

// Empty rectangles pass, even on the far edge (left = right = w). Once this check has passed,
// right - left and bottom - top cannot overflow.
void JPixelRect::checkRegion(const JRect<int32_t>& r, int32_t w, int32_t h) const {
    if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.left > r.right ||
        r.top > r.bottom)
        throw JEx(JTR("The region %1, %2 to %3, %4 is not inside the pixel planes.")
                      .arg(r.left)
                      .arg(r.top)
                      .arg(r.right)
                      .arg(r.bottom));
}

void JPixelRect::copyFrom(const JPixelRect& source, const JRect<int32_t>& r) {
    if (&source == this) {
        // Resizing would free the planes being read: go through a copy.
        JPixelRect copy(m_planeCount);
        // The copy is a different object, so this call takes the ordinary path below. If it
        // throws, nothing here has changed yet.
        copy.copyFrom(*this, r);
        // Block and pointers must be swapped together, since the pointers lead into the block; the
        // old block is freed with the copy.
        std::swap(m_block, copy.m_block);
        std::swap(m_planes, copy.m_planes);
        std::swap(m_width, copy.m_width);
        std::swap(m_height, copy.m_height);
        return;
    }
    if (source.m_planeCount < m_planeCount)
        throw JEx(
            JTR("Cannot copy %1 pixel planes from %2.").arg(m_planeCount).arg(source.m_planeCount));
    // Checked before the resize, so a refused region leaves the destination's planes as they were.
    source.checkRegion(r, source.m_width, source.m_height);
    resize(r.right - r.left, r.bottom - r.top);
    // The width test skips the copying when the region was empty and the plane pointers are null.
    for (int32_t i = 0; i < m_planeCount && m_width > 0; ++i)
        for (int32_t j = 0; j < m_height; ++j)
            std::memcpy(m_planes[size_t(i)] + size_t(j) * size_t(m_width),
                        source.m_planes[size_t(i)] + size_t(j + r.top) * size_t(source.m_width) +
                            size_t(r.left),
                        size_t(m_width) * sizeof(float));
}

float JPixelRect::sum(const float* plane) const {
    // Accumulated wider than float, because a float total beyond 2^24 no longer registers an added
    // 1.
    long double total = 0;
    const int64_t n = valueCount();
    for (int64_t i = 0; i < n; ++i)
        total += plane[i];
    return float(total);
}

float JPixelRect::mean(const float* plane) const {
    const int64_t n = valueCount();
    return n == 0 ? 0.0f : sum(plane) / float(n);
}

float JPixelRect::stdDev(const float* plane) const {
    const int64_t n = valueCount();
    if (n == 0)
        return 0.0f;
    const double m = mean(plane);
    double acc = 0;
    for (int64_t i = 0; i < n; ++i)
        acc += (plane[i] - m) * (plane[i] - m);
    return float(std::sqrt(acc / double(n)));
}

float JPixelRect::meanAbsDev(const float* plane) const {
    const int64_t n = valueCount();
    if (n == 0)
        return 0.0f;
    const double m = mean(plane);
    double acc = 0;
    for (int64_t i = 0; i < n; ++i)
        acc += std::fabs(plane[i] - m);
    // For the values 1 and 3 the mean is 2, both deviations are 1, and the result is 1 / 0.6875,
    // about 1.45.
    return float(acc / double(n) / 0.6875);
}

float JPixelRect::regionMean(const float* plane, const JRect<int32_t>& r) const {
    checkRegion(r, m_width, m_height);
    const int64_t k = r.area();
    if (k == 0)
        return 0.0f;
    double total = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            total += plane[size_t(y) * size_t(m_width) + size_t(x)];
    return float(total / double(k));
}

float JPixelRect::regionVariance(const float* plane, const JRect<int32_t>& r, float& mean) const {
    // The mean is written even for an empty region, as 0, so the caller can read it in every case
    // that does not throw.
    mean = regionMean(plane, r);
    const int64_t k = r.area();
    if (k == 0)
        return 0.0f;
    double acc = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const double d = plane[size_t(y) * size_t(m_width) + size_t(x)] - double(mean);
            acc += d * d;
        }
    return float(acc / double(k));
}

bool JPixelRect::isUniform(const float* plane, float meanLimit, float ratioLimit,
                           float& score) const {
    // An odd row or column goes to the lower or right quadrants: width 5 splits into columns 0..1
    // and 2..4.
    const int32_t hw = m_width / 2, hh = m_height / 2;
    const JRect<int32_t> quadrants[4] = {
        {0, 0, hw, hh}, {hw, 0, m_width, hh}, {0, hh, hw, m_height}, {hw, hh, m_width, m_height}};
    float minMean = 0, maxMean = 0, minVar = 0, maxVar = 0;
    bool any = false, notANumber = false;
    for (const auto& q : quadrants) {
        if (q.isEmpty())
            continue;
        float m;
        const float v = regionVariance(plane, q, m);
        notANumber = notANumber || std::isnan(m) || std::isnan(v);
        if (!any) {
            minMean = maxMean = m;
            minVar = maxVar = v;
            any = true;
        } else {
            minMean = std::min(minMean, m);
            maxMean = std::max(maxMean, m);
            minVar = std::min(minVar, v);
            maxVar = std::max(maxVar, v);
        }
    }
    if (!any) {
        score = 0.0f;
        return false;
    }
    const float spread = maxMean - minMean;
    // Means from 10 to 13 and variances from 0.5 to 4 give spread 3 and ratio 4 / 1, so D is 25;
    // limits 3 and 5 allow up to 34, so the plane is uniform. The floor of 1 also prevents a
    // division by zero on flat quadrants.
    const float ratio = maxVar / std::max(minVar, 1.0f);
    // min and max would skip a NaN quadrant; it must make the plane non-uniform.
    const float d =
        notANumber ? std::numeric_limits<float>::quiet_NaN() : spread * spread + ratio * ratio;
    score = float(double(d) * 16.0 / std::sqrt(double(valueCount())));
    const float a2 = meanLimit * meanLimit, b2 = ratioLimit * ratioLimit;
    return d < a2 + b2;  // false for NaN
}
