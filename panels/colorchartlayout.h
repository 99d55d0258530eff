#pragma once
// Where the noise filter's colour chart puts its parts in a widget of a given
// size: one cell per chart patch (a bar whose height is the patch's filter
// factor), centred as a grid, and below it a row of swatches of the selected
// sample's colour and its picked colours. Painting and clicks both ask this
// one layout, so a click always selects the cell drawn under it.
//
// Rectangles are right and bottom exclusive, in the widget's pixels.
//
// Threads: any; a plain value.

#include <cstdint>

#include "core/jtypes.h"
#include "noise/jcolorchart.h"

class ColorChartLayout {
public:
    static constexpr int32_t kColumnPitch = 16;
    static constexpr int32_t kRowPitch = 21;
    static constexpr int32_t kCellWidth = 15;
    static constexpr int32_t kCellHeight = 20;
    // The space under the grid that the swatch row takes.
    static constexpr int32_t kSwatchSpace = 24;
    static constexpr int32_t kSwatch = 20;
    static constexpr int32_t kSwatchPitch = 22;
    // The swatch row's top, counted up from the widget's bottom.
    static constexpr int32_t kSwatchRowRise = 22;
    // Swatches after the first few picked colours are left out.
    static constexpr int32_t kMaxSwatches = 8;

    struct Cell {
        int32_t row = 0;
        int32_t column = 0;
        bool operator==(const Cell&) const = default;
    };

    ColorChartLayout(int32_t width, int32_t height, int32_t rows = JColorChart::kRows,
                     int32_t columns = JColorChart::kColumns);

    int32_t rows() const { return m_rows; }
    int32_t columns() const { return m_columns; }
    // The grid's top-left corner.
    int32_t left() const { return m_left; }
    int32_t top() const { return m_top; }

    // The cell of a patch, and what is drawn in it: the bar of a factor
    // (0 .. 2, 1 neutral: half height plus two pixels), the frame of the
    // selected cell (just outside it, for a one-pixel outline), and the mark
    // of a sample with picked colours (at the cell's bottom centre). The
    // frame is the rectangle a one-pixel outline is drawn around.
    JRect<int32_t> cell(Cell c) const;
    JRect<int32_t> bar(Cell c, float factor) const;
    JRect<int32_t> frame(Cell c) const;
    JRect<int32_t> pickedMark(Cell c) const;
    // The height of a factor's bar: the full 18 pixels at factor 2.
    static int32_t barHeight(float factor);

    // The k-th swatch of the row below the grid; swatch 0 holds the sample's
    // own colour until a first picked colour is drawn over it.
    JRect<int32_t> swatch(int32_t k) const;

    // The cell a click at (x, y) selects: the one under it, or the nearest
    // cell of the edge for a click beside or below the grid.
    Cell cellAt(int32_t x, int32_t y) const;

private:
    int32_t m_height;
    int32_t m_rows;
    int32_t m_columns;
    int32_t m_left;
    int32_t m_top;
};
