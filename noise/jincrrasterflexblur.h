#pragma once
// Further smoothing operators offered beside the directed blur: the flexible
// blur with ten kernel types (chosen for the band decomposition only through
// the process-wide blur type) and a patch-similarity mean. Plain loops only.
//
// Threads: as every operator (see jincrraster.h).

#include "noise/jincrraster.h"

// Smoothing at step s by one of ten rules (type 1..10) over the taps of source
// rows y - 4s .. y + 4s and columns x - 4s .. x + 4s:
//   1  weighted ring mean, threshold from the smoothest of four 8-tap lines
//   2  four straight paths weighted by their curvature
//   3  weighted ring mean, threshold from the flattest of nine 4-tap groups
//   4  as 2, with four bent paths as well
//   5  weighted 3 x 3 mean, threshold from straight and L-shaped groups
//   6  ring mean weighted by distance from the centre, floored at 0.05
//   7  four straight paths weighted by their change of slope
//   8  separable binomial over 5 x 5 taps
//   9  straight and bent paths weighted by their spread about the centre
//   10 3 x 3 mean weighted by distance from the centre in steps of 0.001
class JIncrRaster_FlexBlur : public JIncrRaster {
public:
    // Throws JEx for a step below 1 or a type outside 1..10.
    JIncrRaster_FlexBlur(JIncrRaster* source, int32_t step, int32_t type);

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_source;  // not owned
    const int32_t m_step;
    const int32_t m_type;
};

// Mean of the pixels within the search radius r, each weighted by the inverse
// of the squared difference between its (2p + 1)² patch and the centre's.
class JIncrRaster_FlexBlur3 : public JIncrRaster {
public:
    // `reserved` is kept but not used. Throws JEx for a negative p or r.
    JIncrRaster_FlexBlur3(JIncrRaster* source, int32_t reserved, int32_t patchRadius,
                          int32_t searchRadius);

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_source;  // not owned
    [[maybe_unused]] const int32_t m_reserved;
    const int32_t m_patch;
    const int32_t m_search;
};
