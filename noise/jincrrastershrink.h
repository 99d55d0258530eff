#pragma once
// Operators that decide, pixel by pixel, how much of a band is noise: two
// measures of a band's local energy (mean of squares over a square window, and
// the squared mean absolute value over a window of spread taps), the shrinkage
// that scales the band by how far that energy exceeds the noise expected at the
// pixel's colour, and the blend that brings back the unfiltered channel under a
// painted mask.
//
// Threads: as every operator (see jincrraster.h). Parameters, gains, flags and
// the table selector are set by the driver before the first row is acquired;
// the tables and the mask must outlive the operators and stay unchanged while
// rows are computed. The variance and shrink operators use only local storage;
// the mask blend shares one weight row among all rows and guards it with its
// own mutex.

#include <memory>

#include "core/colour/jbinnedtable.h"
#include "core/jmutex.h"
#include "core/tiles/jfiltermask.h"
#include "noise/jincrraster.h"

// Local mean of squares over a (2r + 1) x (2r + 1) window, r clamped to 1..5,
// kept as a running sum along the row (two columns touched per pixel). The
// mean is not subtracted: a band's mean is near zero, so its mean of squares
// stands for its variance. With skipOddRows an odd row is a copy of the row
// above. The four-wide path (radii 3..5) forms four column sums at once and
// gives the same bits as the plain one.
class JIncrRaster_Variance : public JIncrRaster {
public:
    JIncrRaster_Variance(JIncrRaster* source, int32_t radius);
    int32_t radius() const { return m_radius; }

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void computeRowPlain(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_source;  // not owned
    const int32_t m_radius;
};

// (mean of |value| over the (2r + 1) x (2r + 1) taps at step s)^2, for radius
// 1, 2 or 3. Radius 2 keeps one running sum per residue of the column modulo
// the step, so every column moves its own window by one step. With
// skipOddRows an odd row is a copy of the row above. The four-wide path
// (radius 2) forms four column sums at once and gives the same bits as the
// plain one.
class JIncrRaster_VarianceStepAbs : public JIncrRaster {
public:
    // Throws JEx for a radius outside 1..3 or a step below 1.
    JIncrRaster_VarianceStepAbs(JIncrRaster* source, int32_t radius, int32_t step);
    int32_t radius() const { return m_radius; }
    int32_t step() const { return m_step; }

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void computeRowPlain(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    void computeFullWindows(const float* const* rows, float* dst) const;
    void computeGroupsInRegisters(const float* const* rows, const double* running, int32_t from,
                                  float* dst) const;

    JIncrRaster* const m_source;  // not owned
    const int32_t m_radius;
    const int32_t m_step;
};

// Shrinkage of one band. For each pixel, with n the noise table's value and f
// the colour-strength table's value (or the floor without that table) at the
// pixel's colour (Y, Cr, Cb), and v = max(variance, 1e-8):
//   g = sqrt(max(0, (v - n) / v)),  out = band * contrast * max(g, f).
// So energy at or below the expected noise keeps the fraction f of the band,
// energy far above it keeps nearly all of it.
// Three row paths, chosen on every call: plain; four-wide with four-wide bin
// indexing (SSE2); four-wide with one table lookup per pixel (processors
// without SSE2). All three divide exactly and give the same bits; NaN inputs
// take the same branches on all of them (a NaN variance counts as 1e-8).
class JIncrRaster_Shrink : public JIncrRaster {
public:
    // Every raster has the band's size; the noise table is required, the
    // colour-strength table may be null. Throws JEx otherwise. The tables are
    // not owned.
    JIncrRaster_Shrink(JIncrRaster* band, JIncrRaster* yColour, JIncrRaster* crColour,
                       JIncrRaster* cbColour, JIncrRaster* variance, const JBinnedTable* noise,
                       const JBinnedTable* colourStrength);

    void setContrast(float contrast) { m_contrast = contrast; }
    void setFloor(float floor) { m_floor = floor; }
    float contrast() const { return m_contrast; }
    float floor() const { return m_floor; }

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    virtual void computeRowSseScalarLookup(int32_t y, float* dst);
    void computeRowPlain(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    template <bool kFourWideIndex>
    void computeFourWide(int32_t y, float* dst);

    JIncrRaster* const m_band;                   // not owned
    JIncrRaster* const m_y;                      // not owned
    JIncrRaster* const m_cr;                     // not owned
    JIncrRaster* const m_cb;                     // not owned
    JIncrRaster* const m_variance;               // not owned
    const JBinnedTable* const m_noise;           // not owned, never null
    const JBinnedTable* const m_colourStrength;  // not owned, may be null
    float m_contrast = 1.0f;
    float m_floor = 1.0f;
};

// Blend of the filtered channel with the unfiltered one under a painted mask:
// out = w * unfiltered + (1 - w) * filtered, w the mask's weight (0..1) of the
// luminance table (selector 0) or the chrominance table (any other selector)
// at image row y and columns x0 .. x1. A row without runs in the selected
// table, or any row with pass-through set, is the filtered row and does not
// read the unfiltered one. The four-wide path gives the same bits.
class JIncrRaster_FilterMask : public JIncrRaster {
public:
    // Throws JEx for a null mask, x1 < x0, or rasters whose width is not
    // x1 - x0 + 1 or whose sizes differ. The mask is not owned.
    JIncrRaster_FilterMask(JIncrRaster* unfiltered, JIncrRaster* filtered, const JFilterMask* mask,
                           int32_t x0, int32_t x1);
    ~JIncrRaster_FilterMask() override;

    void setChroma(int32_t selector) { m_selector = selector; }
    void setPassThrough(bool on) { m_passThrough = on; }

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override;

private:
    struct FreeAligned {
        void operator()(float* p) const;
    };
    // Whether row y blends, which decides the rows acquired and read.
    bool blendsRow(int32_t y) const;
    void decodeWeights(int32_t y) const;

    const int32_t m_x0, m_x1;
    // Guards m_weights: every blended row decodes its weights into it.
    mutable JMutex m_weightMutex;
    std::unique_ptr<float, FreeAligned> m_weights;  // x1 - x0 + 1 weights, then 3 zeros
    JIncrRaster* const m_unfiltered;                // not owned
    JIncrRaster* const m_filtered;                  // not owned
    const JFilterMask* const m_mask;                // not owned
    bool m_passThrough = false;
    int32_t m_selector = 0;
};
