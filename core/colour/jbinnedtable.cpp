/*
 * Turns per-bin sums and sample counts into a complete table of means. Samples are summed first;
 * finalize then divides each sum by its count and has interpolate fill the gaps. Run it once per
 * filling, as a second run would divide the filled bins by their counts again.
 */
#include "core/colour/jbinnedtable.h"

#include <algorithm>

void JBinnedTable::clear() {
    m_values.fill(0.0f);
    m_counts.fill(0);
}

void JBinnedTable::finalize() {
    for (int32_t i = 0; i < kBins; ++i)
        if (m_counts[size_t(i)] > 0)
            m_values[size_t(i)] /= float(m_counts[size_t(i)]);
    // Needs the first loop complete, as interpolate reads the filled bins as means, not sums.
    for (int32_t i = 0; i < kBins; ++i)
        if (m_counts[size_t(i)] == 0)
            m_values[size_t(i)] = interpolate(i >> 6, (i >> 3) & 7, i & 7);
}

float JBinnedTable::interpolate(int32_t i, int32_t j, int32_t k) const {
    long double sumW = 0, sumWV = 0;
    for (int32_t n = 0; n < kBins; ++n) {
        if (m_counts[size_t(n)] <= 0)
            continue;
        const double di = (i - (n >> 6)) / 8.0;
        const double dj = (j - ((n >> 3) & 7)) / 8.0;
        const double dk = (k - (n & 7)) / 8.0;
        // The small term keeps the weight finite at distance 0, where it is 1e6; a bin one step
        // away weighs about 64, one two steps away about 16.
        const long double w = 1.0L / (dk * dk + dj * dj + di * di + 1e-6);
        sumW += w;
        sumWV += w * m_values[size_t(n)];
    }
    // A table without samples divides 0 by this floor and yields 0.
    return float(sumWV / std::max(sumW, 1e-38L));
}

float JBinnedTable::mean() const {
    double sum = 0;
    for (float v : m_values)
        sum += v;
    return float(sum * (1.0 / kBins));
}

float JBinnedTable::minValue() const {
    return *std::min_element(m_values.begin(), m_values.end());
}

float JBinnedTable::maxValue() const {
    return *std::max_element(m_values.begin(), m_values.end());
}

void JBinnedTable::binCentre(int32_t i, float& a, float& b, float& c) {
    auto centre = [](int32_t k) { return float(k) / kScale + 0.5f / kScale; };
    a = centre((i >> 6) & 7);
    b = centre((i >> 3) & 7);
    c = centre(i & 7);
}
