#pragma once
// Smoothing operators of the noise filter and the band decomposition built on
// them: the edge-directed blur, the box mean, the vertical Gaussian, the Sobel
// edge strength and the unsharp mask that sharpens the filtered luminance.
//
// Threads: as every operator (see jincrraster.h). Kernels and parameters are
// fixed at construction; row computations use only local storage. Flags
// (skipOddRows, suppress halos, edge-weighted) are set by the driver before
// the first row is acquired.

#include <memory>

#include "noise/jincrraster.h"

// Edge-directed blur at step s: a weighted mean of the eight ring taps of the
// 3 x 3 neighbourhood at step s, each weighted by the inverse of its distance
// in value from the centre, with the distance floored at a threshold taken from
// the smoothest of four lines through the centre. Flat areas get a near
// uniform mean; across an edge the far side gets small weights.
// The four-wide path gives the same bits as the plain one.
class JIncrRaster_DirectedBlur : public JIncrRaster {
public:
    // Throws JEx for a step below 1.
    JIncrRaster_DirectedBlur(JIncrRaster* source, int32_t step);
    int32_t step() const { return m_step; }

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void computeRowPlain(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_source;  // not owned
    const int32_t m_step;
};

// Mean over a (2r + 1) x (2r + 1) window, r clamped to 1..4, as a running sum
// along the row.
class JIncrRaster_BoxBlur : public JIncrRaster {
public:
    JIncrRaster_BoxBlur(JIncrRaster* source, int32_t radius);
    int32_t radius() const { return m_radius; }

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_source;  // not owned
    const int32_t m_radius;
};

// The normalised Gaussian kernel of 6n + 1 taps, n = ceil(sigma) clamped to
// 1..3, stored from index -9 to +9 (taps beyond 3n are zero).
struct JGaussKernel {
    // Throws JEx for a sigma that is not a positive number.
    explicit JGaussKernel(float sigma);
    float at(int32_t j) const { return taps[size_t(j + 9)]; }
    int32_t n;
    float taps[19];
};

// Vertical Gaussian: column by column over 6n + 1 source rows.
class JIncrRaster_VBlur : public JIncrRaster {
public:
    JIncrRaster_VBlur(JIncrRaster* source, float sigma);
    const JGaussKernel& kernel() const { return m_kernel; }

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_source;  // not owned
    const float m_sigma;
    const JGaussKernel m_kernel;
};

// Squared Sobel gradient magnitude (radius 1 or 2), normalised and times
// scale, saturating at 1.
class JIncrRaster_Sobel : public JIncrRaster {
public:
    JIncrRaster_Sobel(JIncrRaster* source, int32_t radius, float scale);

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_source;  // not owned
    const int32_t m_radius;
    const float m_scale;
};

// Unsharp mask: blurred + (source - blurred) * amount, the blur a separable
// Gaussian of the given sigma. With suppress halos the result stays within half
// the distance of the source value to 0 or 1. The edge-weighted rule scales the
// amount by a smoothed edge strength instead.
class JIncrRaster_Sharpen : public JIncrRaster {
public:
    JIncrRaster_Sharpen(JIncrRaster* source, float sigma, float amount);
    ~JIncrRaster_Sharpen() override;
    void setSuppressHalos(bool on) { m_suppressHalos = on; }
    void setEdgeWeighted(bool on) { m_edgeWeighted = on; }

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    void computeEdgeWeighted(int32_t y, float* dst);

    bool m_suppressHalos = false;
    bool m_edgeWeighted = false;
    std::unique_ptr<JIncrRaster> m_vblur;
    std::unique_ptr<JIncrRaster> m_sobel;
    std::unique_ptr<JIncrRaster> m_box;
    JIncrRaster* const m_source;  // not owned
    const float m_sigma;
    const float m_amount;
    const JGaussKernel m_kernel;
};

// Splits source into `levels` band-pass layers: blurs[i] is the blur at step
// 2^i of the previous level (source for i = 0), bands[i] the previous level
// minus blurs[i]. The bands plus blurs[levels - 1] add up to the source. The
// caller owns every operator put into the two arrays. On failure nothing is
// left in them. Throws JEx for levels outside 1..16.
void buildBandDecomposition(JIncrRaster* source, int32_t levels, JIncrRaster** bands,
                            JIncrRaster** blurs);
