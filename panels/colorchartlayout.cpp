/*
 * Lays out a grid of cells and a row of swatches in pixels, from an origin fixed at construction.
 * Bars, frames and picked marks are derived from cell(), so they move with it, while cellAt() uses
 * the same origin and pitches to turn a point back into a cell.
 */
#include "panels/colorchartlayout.h"

#include <algorithm>

ColorChartLayout::ColorChartLayout(int32_t width, int32_t height, int32_t rows, int32_t columns)
    : m_height(height),
      m_rows(rows),
      m_columns(columns),
      m_left((width - kColumnPitch * columns) / 2),
      m_top((height - kRowPitch * rows - kSwatchSpace) / 2) {}

JRect<int32_t> ColorChartLayout::cell(Cell c) const {
    const int32_t x = m_left + kColumnPitch * c.column;
    const int32_t y = m_top + kRowPitch * c.row;
    return {x, y, x + kCellWidth, y + kCellHeight};
}

int32_t ColorChartLayout::barHeight(float factor) {
    const float share = factor / 2.0f;
    // The fraction is cut off: factor 0 gives 2, 1 gives 10 and 2 gives 18.
    return int32_t(16.0f * share + 2.0f);
}

JRect<int32_t> ColorChartLayout::bar(Cell c, float factor) const {
    const JRect<int32_t> r = cell(c);
    return {r.left, r.bottom - barHeight(factor), r.right, r.bottom};
}

JRect<int32_t> ColorChartLayout::frame(Cell c) const {
    const JRect<int32_t> r = cell(c);
    return {r.left - 1, r.top - 1, r.right, r.bottom};
}

JRect<int32_t> ColorChartLayout::pickedMark(Cell c) const {
    const JRect<int32_t> r = cell(c);
    return {r.left + 7, r.top + 19, r.left + 9, r.top + 21};
}

JRect<int32_t> ColorChartLayout::swatch(int32_t k) const {
    const int32_t x = m_left + kSwatchPitch * k;
    // Measured up from the bottom edge, so the row count does not move the swatches.
    const int32_t y = m_height - kSwatchRowRise;
    return {x, y, x + kSwatch, y + kSwatch};
}

ColorChartLayout::Cell ColorChartLayout::cellAt(int32_t x, int32_t y) const {
    Cell c;
    // Points outside the grid land in the nearest edge cell; std::clamp needs at least one column
    // here and one row below.
    c.column = std::clamp((x - m_left) / kColumnPitch, 0, m_columns - 1);
    c.row = std::clamp((y - m_top) / kRowPitch, 0, m_rows - 1);
    return c;
}
