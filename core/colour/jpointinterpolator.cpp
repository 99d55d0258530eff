/*
 * Keeps the points in a flat list and finds the nearest one by scanning it with the current
 * metric. Points are added first, then samples are gathered as running sums and counts, and
 * finalize turns the sums into means before filling the empty points from them. It is meant to run
 * once per gathering: the counts survive it, so a second run would divide the means again.
 */
#include "core/colour/jpointinterpolator.h"

#include <algorithm>

double JPointInterpolator::squaredDistance(const Point& p, const Point& q) {
    const double dx = double(p.x) - q.x, dy = double(p.y) - q.y, dz = double(p.z) - q.z;
    return dz * dz + dx * dx + dy * dy;
}

void JPointInterpolator::addPoint(float x, float y, float z) {
    Point p;
    p.x = x;
    p.y = y;
    p.z = z;
    m_points.push_back(p);
}

void JPointInterpolator::clearValues() {
    for (Point& p : m_points) {
        p.value = 0;
        p.count = 0;
    }
}

int32_t JPointInterpolator::nearestIndex(float x, float y, float z) const {
    if (m_points.empty())
        return -1;
    Point query;
    query.x = x;
    query.y = y;
    query.z = z;
    int32_t best = 0;
    double bestDistance = m_metric(m_points[0], query);
    for (size_t j = 1; j < m_points.size(); ++j) {
        const double d = m_metric(m_points[j], query);
        // The strict comparison keeps the earlier point on a tie and never lets a NaN distance
        // replace the best.
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(j);
        }
    }
    return best;
}

std::optional<JPointInterpolator::Point> JPointInterpolator::nearest(float x, float y,
                                                                     float z) const {
    const int32_t i = nearestIndex(x, y, z);
    if (i < 0)
        return std::nullopt;
    return m_points[size_t(i)];
}

// The pointer goes into the vector, so it must not be kept across addPoint, which may reallocate.
JPointInterpolator::Point* JPointInterpolator::nearestPoint(float x, float y, float z) {
    const int32_t i = nearestIndex(x, y, z);
    return i < 0 ? nullptr : &m_points[size_t(i)];
}

void JPointInterpolator::accumulate(float x, float y, float z, float v) {
    if (Point* p = nearestPoint(x, y, z)) {
        p->value += v;
        p->count += 1;
    }
}

void JPointInterpolator::accumulateMax(float x, float y, float z, float v) {
    if (Point* p = nearestPoint(x, y, z)) {
        p->value = std::max(p->value, v);
        // A count of 1 marks the point as filled while the division in finalize leaves the maximum
        // unchanged.
        p->count = 1;
    }
}

void JPointInterpolator::setNearest(float x, float y, float z, float v) {
    if (Point* p = nearestPoint(x, y, z)) {
        p->value = v;
        p->count = 1;
    }
}

float JPointInterpolator::nearestValue(float x, float y, float z) const {
    const int32_t i = nearestIndex(x, y, z);
    return i < 0 ? 0.0f : m_points[size_t(i)].value;
}

bool JPointInterpolator::nearestIsFilled(float x, float y, float z) const {
    const int32_t i = nearestIndex(x, y, z);
    return i >= 0 && m_points[size_t(i)].count > 0;
}

float JPointInterpolator::valueAtNearest(float x, float y, float z) const {
    Point query;
    query.x = x;
    query.y = y;
    query.z = z;
    const Point* best = nullptr;
    double bestDistance = 0;
    for (const Point& p : m_points) {
        if (p.count <= 0)
            continue;
        const double d = m_metric(p, query);
        if (!best || d < bestDistance) {
            best = &p;
            bestDistance = d;
        }
    }
    return best ? best->value : 0.0f;
}

double JPointInterpolator::totalDistance(const Point& q) const {
    // The small start value keeps the divisor in interpolate above zero when the only source lies
    // exactly at q.
    double sum = 1e-10;
    for (const Point& p : m_points)
        if (p.count > 0)
            sum += m_metric(p, q);
    return sum;
}

float JPointInterpolator::interpolate(const Point& q) const {
    const double total = totalDistance(q);
    double sumW = 0, sumWV = 0;
    for (const Point& p : m_points) {
        if (p.count <= 0)
            continue;
        const double r = m_metric(p, q) / total;
        // Metric values 1 and 3 give r = 0.25 and 0.75, hence weights of about 64 and 2.37: the
        // nearer source counts 27 times as much. At r = 0 the added term caps the weight at 1e10.
        const double w = 1.0 / (r * r * r + 1e-10);
        sumW += w;
        sumWV += w * p.value;
    }
    // Without sources both sums are 0, and the lower bound makes this 0 instead of NaN.
    return float(sumWV / std::max(sumW, 1e-38));
}

void JPointInterpolator::finalize() {
    // This pass must finish before the next one starts, because interpolate reads the values of
    // all filled points and would otherwise mix sums with means.
    for (Point& p : m_points)
        if (p.count > 0)
            p.value /= float(p.count);
    for (Point& p : m_points)
        if (p.count == 0)
            p.value = interpolate(p);
}

float JPointInterpolator::minValue() const {
    if (m_points.empty())
        return 0.0f;
    float m = m_points[0].value;
    for (const Point& p : m_points)
        m = std::min(m, p.value);
    return m;
}

float JPointInterpolator::maxValue() const {
    if (m_points.empty())
        return 0.0f;
    float m = m_points[0].value;
    for (const Point& p : m_points)
        m = std::max(m, p.value);
    return m;
}
