#pragma once
// The fixed grid of 6 rows by 12 columns of reference colours over which
// profiles, filter settings and the automatic profiler keep their per-colour
// data. Each column is a hue (column 11 grey); the rows run from dark shades
// through muted tones to tints towards white. Row and column are the
// coordinates every user indexes its per-patch data by.
//
// Threads: instance() builds the chart on its first call, safely also when two
// threads make that call at once; after that it never changes and any thread
// may read it.

#include <array>
#include <cstdint>

#include "core/colour/jlabcoord.h"

class JColorChart {
public:
    static constexpr int32_t kRows = 6;
    static constexpr int32_t kColumns = 12;

    // The one chart, destroyed at process exit.
    static const JColorChart& instance();

    JColorChart(const JColorChart&) = delete;
    JColorChart& operator=(const JColorChart&) = delete;

    int32_t rows() const { return kRows; }
    int32_t columns() const { return kColumns; }

    // The colour of a patch. Throws JEx for a row or column out of range.
    JLabCoord patch(int32_t row, int32_t column) const;

    // The patch nearest to `colour` by squared Lab distance, visited row by
    // row and column by column, so the earlier patch wins a tie; its row and
    // column go to the outputs that are not null. A colour whose distance to
    // every patch is not below 1e38 (not a number, or beyond the float range)
    // leaves the outputs unchanged and returns `colour` itself, so callers
    // that index with the outputs initialise them first.
    JLabCoord nearestPatch(const JLabCoord& colour, int32_t* row, int32_t* column) const;
    // The nearest patch's colour alone.
    JLabCoord nearestPatch(const JLabCoord& colour) const;

private:
    JColorChart();

    std::array<std::array<JLabCoord, kColumns>, kRows> m_patches;  // [row][column]
};
