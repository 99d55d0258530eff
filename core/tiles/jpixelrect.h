#pragma once
// A small rectangle of an image held as separate float planes of one width and
// height, one plane per channel, so that statistics run over one contiguous
// array at a time. Noise samples fill one with L*a*b* values, the automatic
// profiler with Y, Cr, Cb values of each analysis window and uses others as
// grids of per-block values.
//
// Plane i is width x height floats, row-major (column x, row y at y * width + x).
// While no planes are allocated width and height are 0 and every plane pointer
// is null. Values are undefined after a resize until a fill or copy writes them.
// Statistics of an empty plane or region are 0 (and isUniform is false), not a
// division by zero.
//
// Threads: none of its own; one thread at a time uses an object.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/jtypes.h"
#include "core/tiles/jimageadapter.h"

class JPixelRect {
public:
    // n planes, none allocated yet.
    explicit JPixelRect(int32_t planeCount);
    virtual ~JPixelRect() = default;
    JPixelRect(const JPixelRect&) = delete;
    JPixelRect& operator=(const JPixelRect&) = delete;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t planeCount() const { return m_planeCount; }
    // The plane pointers, planeCount of them; plane(i) is entry i.
    float* const* planes() const { return m_planes.data(); }
    float* plane(int32_t i) const { return m_planes[size_t(i)]; }

    void freePlanes();
    // Keeps planes and contents when the size is unchanged; otherwise frees the
    // planes and allocates them anew, uncleared. A size of zero or less in
    // either direction leaves no planes (0 x 0). A failed allocation throws
    // std::bad_alloc and leaves no planes.
    void resize(int32_t w, int32_t h);
    void setSize(int32_t w, int32_t h) { resize(w, h); }

    // Fills planes 0, 1, 2 from rectangle r of the source (right and bottom
    // exclusive): Y, Cr, Cb.
    void fillYCrCb(JImageAdapter& source, const JRect<int32_t>& r);
    // The same with L*, a*, b*.
    void fill(JImageAdapter& source, const JRect<int32_t>& r);
    // The same with R, G, B over 65535.
    void fillRGB(JImageAdapter& source, const JRect<int32_t>& r);
    // The fills need at least three planes and throw JEx otherwise; an
    // exception of the source leaves the planes sized for r, partly written.

    // Rectangle r of each source plane into this object's planes (resized to
    // r). Throws JEx when r does not lie inside the source planes or the source
    // has fewer planes. Copying from this object itself is allowed.
    void copyFrom(const JPixelRect& source, const JRect<int32_t>& r);

    // Statistics of a plane of this object's size (pass plane(i)).
    float sum(const float* plane) const;
    float mean(const float* plane) const;
    // Population standard deviation (divisor N).
    float stdDev(const float* plane) const;
    // Mean absolute deviation from the mean over 0.6875.
    float meanAbsDev(const float* plane) const;

    // Over rectangle r in plane coordinates; JEx when r is not inside the plane.
    float regionMean(const float* plane, const JRect<int32_t>& r) const;
    // Population variance inside r; its mean goes to `mean`.
    float regionVariance(const float* plane, const JRect<int32_t>& r, float& mean) const;

    // Quadrant test: the spread of the four quadrant means and the ratio of the
    // largest to the smallest quadrant variance (the smallest taken as at least
    // 1) give D = spread^2 + ratio^2; uniform when D < meanLimit^2 +
    // ratioLimit^2. score = D * 16 / sqrt(width * height). Quadrants without
    // values (a plane one pixel wide or high) are left out; an empty plane is
    // not uniform and scores 0.
    bool isUniform(const float* plane, float meanLimit, float ratioLimit, float& score) const;

private:
    template <typename Convert>
    void fillFrom(JImageAdapter& source, const JRect<int32_t>& r, Convert convert);
    void checkRegion(const JRect<int32_t>& r, int32_t w, int32_t h) const;
    int64_t valueCount() const { return int64_t(m_width) * m_height; }

    const int32_t m_planeCount;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // Large blocks (a whole 1024-pixel window takes 12 MiB, a profiling
    // thread's band of one 1.7 MiB) are mapped from the system and unmapped
    // when freed, so that their memory goes back at once: kept in the
    // allocator of the thread that used them, the planes of a profiler's
    // threads would stay resident for the rest of the program.
    struct BlockDeleter {
        BlockDeleter() : bytes(0) {}
        explicit BlockDeleter(size_t mapped) : bytes(mapped) {}
        void operator()(float* p) const;
        size_t bytes;  // of a mapped block; 0 for one from new[]
    };
    static std::unique_ptr<float, BlockDeleter> allocBlock(size_t floats);

    std::unique_ptr<float, BlockDeleter> m_block;  // all planes, one after another
    std::vector<float*> m_planes;                  // into m_block, or null
};
