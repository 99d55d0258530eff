#pragma once
// Further smoothing operators offered beside the directed blur: the flexible
// blur with ten kernel types (chosen for the band decomposition only through
// the process-wide blur type) and a patch-similarity mean.
//
// Threads: as every operator (see jincrraster.h).

#include "noise/jincrraster.h"

// Smoothing at step s by one of ten rules (type 1..10), over source rows
// y - 4s .. y + 4s.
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
