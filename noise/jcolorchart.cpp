#include "noise/jcolorchart.h"

#include "core/colour/jcolor.h"
#include "core/jex.h"

namespace {
struct Rgb {
    float r, g, b;
};

// The hue of each column.
constexpr Rgb kBase[JColorChart::kColumns] = {
    {1.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.7f, 1.0f, 0.0f},
    {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.7f}, {0.0f, 1.0f, 1.0f}, {0.0f, 0.5f, 1.0f},
    {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.5f}, {0.5f, 0.5f, 0.5f},
};

// How a row turns the column's hue into its patch colour.
enum class Rule { Shade, Mute };
struct RowRule {
    Rule rule;
    double d;
};

// shade(d): darker towards black for d <= 1, a mix towards white above 1.
Rgb shade(const Rgb& c, double d) {
    if (d <= 1.0)
        return {float(d * c.r), float(d * c.g), float(d * c.b)};
    const float t = float(d - 1.0);
    return {t + c.r * (1.0f - t), t + c.g * (1.0f - t), t + c.b * (1.0f - t)};
}

// mute(d): a mix towards middle grey, keeping d of the hue.
Rgb mute(const Rgb& c, double d) {
    const float e = float(1.0 - d);
    return {float(0.5 * e + d * c.r), float(0.5 * e + d * c.g), float(0.5 * e + d * c.b)};
}

// Rows of the first column, of columns 1 .. 10 and of the grey column; the
// red and the grey column have steps of their own.
constexpr RowRule kFirstColumn[JColorChart::kRows] = {
    {Rule::Shade, 0.3}, {Rule::Shade, 0.7}, {Rule::Mute, 0.3},
    {Rule::Shade, 1.1}, {Rule::Shade, 1.5}, {Rule::Shade, 1.7},
};
constexpr RowRule kMiddleColumns[JColorChart::kRows] = {
    {Rule::Shade, 0.4}, {Rule::Mute, 0.3},  {Rule::Shade, 0.8},
    {Rule::Shade, 1.0}, {Rule::Shade, 1.5}, {Rule::Shade, 1.8},
};
constexpr RowRule kGreyColumn[JColorChart::kRows] = {
    {Rule::Shade, 0.1}, {Rule::Shade, 0.5}, {Rule::Shade, 0.9},
    {Rule::Shade, 1.2}, {Rule::Shade, 1.6}, {Rule::Shade, 1.9},
};
}  // namespace

const JColorChart& JColorChart::instance() {
    // Built on first use; the language makes that first call thread-safe.
    static const JColorChart chart;
    return chart;
}

JColorChart::JColorChart() {
    for (int32_t column = 0; column < kColumns; ++column) {
        const RowRule* rules = column == 0              ? kFirstColumn
                               : column == kColumns - 1 ? kGreyColumn
                                                        : kMiddleColumns;
        for (int32_t row = 0; row < kRows; ++row) {
            const RowRule& rule = rules[row];
            const Rgb c = rule.rule == Rule::Shade ? shade(kBase[column], rule.d)
                                                   : mute(kBase[column], rule.d);
            JLabCoord& lab = m_patches[size_t(row)][size_t(column)];
            rgbToLab(c.r, c.g, c.b, lab.L, lab.a, lab.b);
        }
    }
}

JLabCoord JColorChart::patch(int32_t row, int32_t column) const {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
        throw JEx(JTR("Colour chart patch %1, %2 does not exist").arg(row).arg(column));
    return m_patches[size_t(row)][size_t(column)];
}

JLabCoord JColorChart::nearestPatch(const JLabCoord& colour, int32_t* row, int32_t* column) const {
    float best = 1e38f;
    JLabCoord nearest = colour;
    for (int32_t r = 0; r < kRows; ++r)
        for (int32_t c = 0; c < kColumns; ++c) {
            const JLabCoord& p = m_patches[size_t(r)][size_t(c)];
            const float d = p.distanceSquared(colour);
            if (d < best) {
                best = d;
                nearest = p;
                if (row)
                    *row = r;
                if (column)
                    *column = c;
            }
        }
    return nearest;
}

JLabCoord JColorChart::nearestPatch(const JLabCoord& colour) const {
    return nearestPatch(colour, nullptr, nullptr);
}
