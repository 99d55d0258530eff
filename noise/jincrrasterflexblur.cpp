/*
 * Smooths rows of a float raster in two ways: by one of ten rules over taps spaced a step apart,
 * or by a mean that favours pixels whose surrounding patches look alike. Both constructors check
 * their parameters, then ask the source for a margin, because the pixel loops read past the row's
 * ends without testing. acquireSources names the source rows that computeRow then leases, so the
 * row ranges in the two must stay equal. Apart from those rows, a result depends only on values
 * fixed at construction.
 */
#include "noise/jincrrasterflexblur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/jex.h"

// The source must not be null: its size is read before any check runs.
JIncrRaster_FlexBlur::JIncrRaster_FlexBlur(JIncrRaster* source, int32_t step, int32_t type)
    : JIncrRaster(source->width(), source->height()), m_source(source), m_step(step), m_type(type) {
    if (step < 1)
        throw JEx(JTR("Invalid blur step %1").arg(step));
    // This range lets the switch in computeRow treat its default case as types 2, 4, 7 and 9 only.
    if (type < 1 || type > 10)
        throw JEx(JTR("Invalid blur type %1").arg(type));
    // The widest rule, type 1, reads four steps to each side, so the margin must be at least 4 *
    // step.
    source->requestMargin(4 * step + 4);
}

void JIncrRaster_FlexBlur::acquireSources(int32_t y) {
    // All nine rows are named for every type, though only type 1 looks further than two steps out.
    for (int32_t k = -4; k <= 4; ++k)
        m_source->acquireRow(y + k * m_step);
}

namespace {
// A path through the centre: near taps m1, m2 one step each side, far taps f1,
// f2 two steps out, as (row, column) offsets in steps.
struct Path {
    // Each side is stored near tap first, then far tap; the initialisers below rely on this order.
    int32_t m1r, m1c, f1r, f1c, m2r, m2c, f2r, f2c;
};
// Vertical, horizontal, falling and rising diagonal.
constexpr Path kStraight[4] = {{-1, 0, -2, 0, 1, 0, 2, 0},
                               {0, -1, 0, -2, 0, 1, 0, 2},
                               {-1, -1, -2, -2, 1, 1, 2, 2},
                               {-1, 1, -2, 2, 1, -1, 2, -2}};
// Up and right, up and left, left and down, right and down.
constexpr Path kBent[4] = {{-1, 0, -2, 0, 0, 1, 0, 2},
                           {-1, 0, -2, 0, 0, -1, 0, -2},
                           {0, -1, 0, -2, 1, 0, 2, 0},
                           {0, 1, 0, 2, 1, 0, 2, 0}};
// The eight taps around the centre, in the order of the ring means.
constexpr int32_t kRing[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                 {0, 1},   {1, -1}, {1, 0},  {1, 1}};
// Directions of the four straight lines, for lines longer than a path.
constexpr int32_t kLine[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

// Weighted mean over taps, weight 1 / max(|v - c|, floor), or the type 10 rule.
template <class Taps>
float weightedMean(const Taps& at, float c, float floorValue, float start, bool withCentre) {
    // The centre c only sets the weights unless withCentre is true, so a lone outlier is replaced
    // entirely by its neighbours' mean.
    float numerator = 0.0f, weights = start;
    auto add = [&](float v) {
        const float d = std::fabs(v - c);
        // The floor keeps a tap equal to c from dividing by zero and caps its weight. With a floor
        // of 0.05, a difference of 0.02 weighs 20 and one of 0.2 weighs 5.
        const float weight = 1.0f / (d > floorValue ? d : floorValue);
        numerator = numerator + v * weight;
        weights = weights + weight;
    };
    for (const auto& t : kRing) {
        if (withCentre && t[0] == 0 && t[1] == 1)
            add(c);  // row 0 in order: left, centre, right
        add(at(t[0], t[1]));
    }
    return numerator / weights;
}
}  // namespace

void JIncrRaster_FlexBlur::computeRow(int32_t y, float* dst) {
    JRowLease lease;
    const float* rows[9];
    for (int32_t k = -4; k <= 4; ++k)
        rows[k + 4] = lease.get(m_source, y + k * m_step);
    const int32_t s = m_step;
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        // Rows are already a step apart, so only the column offset is multiplied. With s = 2 and x
        // = 0, v(1, -2) reads row y + 2, column -4, which lies in the margin.
        auto v = [&](int32_t i, int32_t j) { return rows[i + 4][x + j * s]; };
        const float c = v(0, 0);
        float out = c;
        switch (m_type) {
            case 1: {
                float smallest = 1e38f;
                // Each line sums eight differences from the centre, and the smallest sum wins, so
                // a line running along an edge keeps the threshold low.
                for (const auto& d : kLine) {
                    float sum = 0.0f;
                    for (int32_t k = 1; k <= 4; ++k)
                        sum += std::fabs(v(-k * d[0], -k * d[1]) - c) +
                               std::fabs(v(k * d[0], k * d[1]) - c);
                    smallest = std::min(smallest, sum);
                }
                // Eight differences of 0.01 sum to 0.08 and give a floor of about 0.017; the added
                // 1e-10 keeps it above zero on a flat line.
                out = weightedMean(v, c, 0.21167089f * smallest + 1e-10f, 1e-10f, false);
                break;
            }
            case 3: {
                float smallest = 1e38f;
                auto group = [&](std::initializer_list<std::pair<int32_t, int32_t>> taps) {
                    float sum = 0.0f;
                    for (auto [i, j] : taps)
                        sum += std::fabs(v(i, j) - c);
                    // Four differences of 0.01 sum to 0.04 and give 0.008.
                    smallest = std::min(smallest, sum * 0.2f);
                };
                for (const Path& p : kStraight)
                    group({{p.f1r, p.f1c}, {p.m1r, p.m1c}, {p.m2r, p.m2c}, {p.f2r, p.f2c}});
                // One 2 x 2 block of taps in each diagonal quadrant.
                for (int32_t a : {-1, 1})
                    for (int32_t b : {-1, 1})
                        group({{a, b}, {a, 2 * b}, {2 * a, b}, {2 * a, 2 * b}});
                group({{-1, -1}, {-1, 1}, {1, -1}, {1, 1}});
                out = weightedMean(v, c, std::max(smallest, 1e-8f), 1e-8f, false);
                break;
            }
            case 5: {
                float smallest = 1e38f;
                auto group = [&](std::initializer_list<std::pair<int32_t, int32_t>> taps) {
                    float sum = 0.0f;
                    for (auto [i, j] : taps)
                        sum += std::fabs(v(i, j) - c);
                    smallest = std::min(smallest, sum);
                };
                for (const Path& p : kStraight)
                    group({{p.f1r, p.f1c}, {p.m1r, p.m1c}, {p.m2r, p.m2c}, {p.f2r, p.f2c}});
                // Each L joins a vertical and a horizontal arm of two taps, which suits a centre
                // lying on a corner.
                for (int32_t a : {-1, 1})
                    for (int32_t b : {-1, 1})
                        group({{a, 0}, {2 * a, 0}, {0, b}, {0, 2 * b}});
                // The centre differs from itself by zero, so it always gets the largest weight,
                // one over the floor.
                out = weightedMean(v, c, 0.254f * smallest + 1e-10f, 1e-10f, true);
                break;
            }
            case 6:
                out = weightedMean(v, c, 0.05f, 1e-8f, false);
                break;
            case 10: {
                float numerator = 0.0f, weights = 1e-8f;
                for (int32_t i = -1; i <= 1; ++i)
                    for (int32_t j = -1; j <= 1; ++j) {
                        const float t = v(i, j);
                        // Differences up to 0.001 weigh 1, and one of 0.004 weighs 0.25. The
                        // centre is among the nine taps and weighs 1, so the divisor cannot
                        // vanish.
                        const float weight = 1.0f / std::max(std::fabs(t - c) / 0.001f, 1.0f);
                        numerator = numerator + t * weight;
                        weights = weights + weight;
                    }
                out = numerator / weights;
                break;
            }
            case 8: {
                // The five factors sum to 1, so a constant area passes unchanged and no division
                // is needed.
                static constexpr float kBinomial[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
                float sum = 0.0f;
                for (int32_t i = -2; i <= 2; ++i) {
                    float row = 0.0f;
                    for (int32_t j = -2; j <= 2; ++j)
                        row += kBinomial[j + 2] * v(i, j);
                    sum += kBinomial[i + 2] * row;
                }
                out = sum;
                break;
            }
            default: {  // the path rules 2, 4, 7 and 9
                const bool bent = m_type == 4 || m_type == 9;
                float sum = 0.0f, weights = 0.0f;
                auto path = [&](const Path& p, bool straight) {
                    const float m1 = v(p.m1r, p.m1c), m2 = v(p.m2r, p.m2c);
                    const float f1 = v(p.f1r, p.f1c), f2 = v(p.f2r, p.f2c);
                    float weight, term;
                    if (m_type == 7) {
                        // Second differences at the centre and at both near taps. The weight peaks
                        // when they agree, so a ramp and an even curve both score high: taps 4, 1,
                        // 0, 1, 4 give -2 three times.
                        const float k0 = 2.0f * c - m1 - m2;
                        const float k1 = 2.0f * m1 - f1 - c;
                        const float k2 = 2.0f * m2 - c - f2;
                        weight = 1.0f / ((k0 - k1) * (k0 - k1) + (k0 - k2) * (k0 - k2) + 1e-8f);
                        sum += weight * (m1 + m2) / 2.0f + ((m1 - f1) + (m2 - f2)) / 4.0f;
                        weights += weight;
                        return;
                    }
                    const float h = 2.0f * c - f1 - f2;
                    if (m_type == 9) {
                        // Mean squared difference from the centre, so a ramp is penalised here:
                        // steps of 0.1 give 0.025 and a weight of about 40.
                        weight = 1.0f / (((m1 - c) * (m1 - c) + (f1 - c) * (f1 - c) +
                                          (m2 - c) * (m2 - c) + (f2 - c) * (f2 - c)) /
                                             4.0f +
                                         1e-8f);
                    } else {
                        // How far each near tap lies from the midpoint of the centre and its far
                        // tap. A straight ramp gives zero for these and for h, hence the top
                        // weight of 1e8; a centre 0.1 above flat taps gives 0.045 and about 22.
                        const float e1 = m1 - (c + f1) / 2.0f;
                        const float e2 = m2 - (c + f2) / 2.0f;
                        weight = 1.0f / (h * h + e1 * e1 + e2 * e2 + 1e-8f);
                    }
                    term = straight ? weight * (m1 + m2) / 2.0f + h / 4.0f
                                    : weight * ((m1 + m2) / 2.0f + h / 4.0f);
                    sum += term;
                    weights += weight;
                };
                for (const Path& p : kStraight)
                    path(p, true);
                // Bent paths add to the same sums, so all eight compete in one mean.
                if (bent)
                    for (const Path& p : kBent)
                        path(p, false);
                out = sum / weights;
                break;
            }
        }
        dst[x] = out;
    }
}

// ---- patch-similarity mean -----------------------------------------------------

JIncrRaster_FlexBlur3::JIncrRaster_FlexBlur3(JIncrRaster* source, int32_t reserved,
                                             int32_t patchRadius, int32_t searchRadius)
    : JIncrRaster(source->width(), source->height()),
      m_source(source),
      m_reserved(reserved),
      m_patch(patchRadius),
      m_search(searchRadius) {
    if (patchRadius < 0 || searchRadius < 0)
        throw JEx(JTR("Invalid patch radii %1 and %2").arg(patchRadius).arg(searchRadius));
    // A patch around the furthest candidate reaches patchRadius + searchRadius pixels from x.
    source->requestMargin(patchRadius + searchRadius + 5);
}

void JIncrRaster_FlexBlur3::acquireSources(int32_t y) {
    const int32_t reach = m_patch + m_search;
    for (int32_t k = -reach; k <= reach; ++k)
        m_source->acquireRow(y + k);
}

void JIncrRaster_FlexBlur3::computeRow(int32_t y, float* dst) {
    JRowLease lease;
    const int32_t reach = m_patch + m_search;
    // Index 0 holds row y - reach, which is why at() adds reach to its row offset.
    std::vector<const float*> rows(size_t(2 * reach + 1));
    for (int32_t k = -reach; k <= reach; ++k)
        rows[size_t(k + reach)] = lease.get(m_source, y + k);
    auto at = [&](int32_t i, int32_t x) { return rows[size_t(i + reach)][x]; };
    const int32_t p = m_patch, r = m_search;
    const int32_t w = width();
    for (int32_t x = 0; x < w; ++x) {
        double numerator = 0.0, weights = 0.0;
        // Work per pixel grows with both radii squared: r = 3 and p = 1 compare 48 candidates over
        // 9 taps each.
        for (int32_t i = -r; i <= r; ++i)
            for (int32_t j = -r; j <= r; ++j) {
                // The centre's patch would match itself exactly and take the largest weight, so it
                // is left out.
                if (i == 0 && j == 0)
                    continue;
                // The sum is not divided by the patch size, so larger patches separate candidates
                // more sharply: differences of 0.1 throughout give a weight of about 11 for p = 1
                // and 4 for p = 2.
                float distance = 1e-8f;
                for (int32_t a = -p; a <= p; ++a)
                    for (int32_t b = -p; b <= p; ++b) {
                        const float d = at(a, x + b) - at(i + a, x + j + b);
                        distance += d * d;
                    }
                // Exact division where a quick reciprocal estimate would do.
                const double weight = 1.0 / (double(distance) + 0.0001);
                numerator += weight * at(i, x + j);
                weights += weight;
            }
        // The small term keeps the division defined when r = 0 leaves no candidates; the result is
        // then 0.
        dst[x] = float(numerator / (1e-8 + weights));
    }
}
