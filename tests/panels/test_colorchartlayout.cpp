// The colour chart's layout on its own: the cell a click selects is the one
// painted under it, for every cell and several widget sizes; clicks beside
// the grid select the nearest edge cell; bars, frames and swatches stay in
// their places.

#include <gtest/gtest.h>

#include <string>

#include "panels/colorchartlayout.h"

namespace {

using L = ColorChartLayout;
using Rect = JRect<int32_t>;

bool overlaps(const Rect& a, const Rect& b) {
    return a.intersects(b);
}

// Widget sizes: the chart's minimum, the panel's usual, odd and tall ones.
const struct {
    int32_t w, h;
} kSizes[] = {{200, 160}, {280, 175}, {201, 161}, {193, 151}, {400, 300}};

TEST(ColorChartLayout, EveryPaintedPixelOfACellSelectsThatCell) {
    for (const auto& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        const L layout(size.w, size.h);
        ASSERT_EQ(layout.rows(), 6);
        ASSERT_EQ(layout.columns(), 12);
        for (int32_t row = 0; row < layout.rows(); ++row)
            for (int32_t column = 0; column < layout.columns(); ++column) {
                const L::Cell c{row, column};
                const Rect r = layout.cell(c);
                ASSERT_EQ(r.width(), L::kCellWidth);
                ASSERT_EQ(r.height(), L::kCellHeight);
                for (int32_t y = r.top; y < r.bottom; ++y)
                    for (int32_t x = r.left; x < r.right; ++x)
                        ASSERT_EQ(layout.cellAt(x, y), c) << x << "," << y;
            }
    }
}

// The grid is centred, with the swatch row's space below it.
TEST(ColorChartLayout, TheGridIsCentredAboveTheSwatchRow) {
    for (const auto& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        const L layout(size.w, size.h);
        const Rect first = layout.cell({0, 0});
        const Rect last = layout.cell({5, 11});
        const int32_t gridRight = first.left + 12 * L::kColumnPitch;
        EXPECT_LE(std::abs(first.left - (size.w - gridRight)), 1);
        const int32_t gridBottom = first.top + 6 * L::kRowPitch + L::kSwatchSpace;
        EXPECT_LE(std::abs(first.top - (size.h - gridBottom)), 1);
        EXPECT_EQ(layout.left(), first.left);
        EXPECT_EQ(layout.top(), first.top);
        // The swatches: below the last row, side by side, never overlapping.
        for (int32_t k = 0; k < L::kMaxSwatches; ++k) {
            const Rect s = layout.swatch(k);
            EXPECT_EQ(s.width(), L::kSwatch);
            EXPECT_EQ(s.bottom, size.h - 2);
            EXPECT_GE(s.top, last.bottom) << k;
            if (k > 0) {
                EXPECT_FALSE(overlaps(s, layout.swatch(k - 1))) << k;
            }
        }
        EXPECT_EQ(layout.swatch(0).left, first.left);
    }
}

// Clicks between, beside and below the cells.
TEST(ColorChartLayout, ClicksOffTheCellsSelectTheNearestEdgeCell) {
    const L layout(200, 160);
    ASSERT_EQ(layout.left(), 4);
    ASSERT_EQ(layout.top(), 5);
    const struct {
        const char* name;
        int32_t x, y;
        L::Cell cell;
    } cases[] = {
        {"widget corner", 0, 0, {0, 0}},
        {"far above and left", -100, -100, {0, 0}},
        {"left edge, third row", 0, 5 + 21 * 2 + 5, {2, 0}},
        {"swatch row, fifth column", 4 + 16 * 4 + 3, 155, {5, 4}},
        {"right of the grid", 199, 5 + 21 * 2 + 5, {2, 11}},
        {"column gap belongs to the left cell", 4 + 15, 5, {0, 0}},
        {"row gap belongs to the upper cell", 4, 5 + 20, {0, 0}},
        {"next cell after both gaps", 4 + 16, 5 + 21, {1, 1}},
        {"one pixel left of the grid", 3, 5, {0, 0}},
    };
    for (const auto& c : cases) {
        const L::Cell got = layout.cellAt(c.x, c.y);
        EXPECT_EQ(got, c.cell) << c.name << ": " << got.row << "," << got.column;
    }
}

TEST(ColorChartLayout, BarsGrowWithTheFactorFromTheCellsBottom) {
    const struct {
        float factor;
        int32_t height;
    } cases[] = {{0.0f, 2}, {0.5f, 6}, {1.0f, 10}, {1.33f, 12}, {1.5f, 14}, {2.0f, 18}};
    const L layout(280, 175);
    for (const auto& c : cases) {
        EXPECT_EQ(L::barHeight(c.factor), c.height) << c.factor;
        for (const L::Cell cell : {L::Cell{0, 0}, L::Cell{5, 11}, L::Cell{2, 7}}) {
            const Rect bar = layout.bar(cell, c.factor);
            const Rect r = layout.cell(cell);
            EXPECT_EQ(bar.height(), c.height);
            EXPECT_EQ(bar.bottom, r.bottom);
            EXPECT_EQ(bar.left, r.left);
            EXPECT_EQ(bar.right, r.right);
        }
    }
}

// The selection frame and the picked-colours mark lie in the gaps around a
// cell, never on a neighbour: a one-pixel outline of the frame runs through
// columns left and right (inclusive) and rows top and bottom.
TEST(ColorChartLayout, FramesAndMarksStayOffTheNeighbours) {
    const L layout(280, 175);
    for (int32_t row = 0; row < layout.rows(); ++row)
        for (int32_t column = 0; column < layout.columns(); ++column) {
            const L::Cell c{row, column};
            const Rect cell = layout.cell(c);
            const Rect f = layout.frame(c);
            EXPECT_EQ(f.left, cell.left - 1);
            EXPECT_EQ(f.top, cell.top - 1);
            EXPECT_EQ(f.right, cell.right);
            EXPECT_EQ(f.bottom, cell.bottom);
            const Rect outline[] = {{f.left, f.top, f.right + 1, f.top + 1},
                                    {f.left, f.bottom, f.right + 1, f.bottom + 1},
                                    {f.left, f.top, f.left + 1, f.bottom + 1},
                                    {f.right, f.top, f.right + 1, f.bottom + 1}};
            const Rect mark = layout.pickedMark(c);
            EXPECT_TRUE(overlaps(mark, cell));
            for (int32_t r2 = 0; r2 < layout.rows(); ++r2)
                for (int32_t c2 = 0; c2 < layout.columns(); ++c2) {
                    const Rect other = layout.cell({r2, c2});
                    for (const Rect& line : outline)
                        EXPECT_FALSE(overlaps(line, other)) << row << "," << column;
                    if (r2 != row || c2 != column) {
                        EXPECT_FALSE(overlaps(mark, other)) << row << "," << column;
                    }
                }
        }
}

}  // namespace
