#pragma once
// Values at scattered points of a three-dimensional space, with a replaceable
// distance. Samples are gathered at the point nearest to where they were
// measured; finalize turns each point into the mean of its samples and gives
// the points without samples an inverse-distance value from the others. The
// noise profile keeps its per-colour noise curves in these.
//
// With no points the nearest-point operations answer an empty result (index
// -1, no record, value 0) and the updates do nothing.
//
// Threads: none of its own; one thread at a time may use an object.

#include <cstdint>
#include <optional>
#include <vector>

class JPointInterpolator {
public:
    struct Point {
        float x = 0, y = 0, z = 0;  // position
        float value = 0;
        int32_t count = 0;  // samples gathered; 0 for a point without samples
    };
    // Distance of a stored point to a query. Only the order and the ratios of
    // its values matter.
    using Metric = double (*)(const Point& stored, const Point& query);

    // The default metric: squared Euclidean distance, no square root.
    static double squaredDistance(const Point& p, const Point& q);

    JPointInterpolator() = default;

    // A null metric restores the default.
    void setMetric(Metric metric) { m_metric = metric ? metric : &squaredDistance; }

    void addPoint(float x, float y, float z);
    int32_t size() const { return int32_t(m_points.size()); }
    // Point i, 0 <= i < size(); the caller keeps i in range.
    const Point& point(int32_t i) const { return m_points[size_t(i)]; }

    // Value and count of every point to 0; the points stay.
    void clearValues();
    void reset() { clearValues(); }

    // The point nearest under the metric; ties go to the lowest index. -1 when
    // there are no points.
    int32_t nearestIndex(float x, float y, float z) const;
    std::optional<Point> nearest(float x, float y, float z) const;

    // Nearest point: value += v, count += 1.
    void accumulate(float x, float y, float z, float v);
    // Nearest point: value = max(value, v), count = 1.
    void accumulateMax(float x, float y, float z, float v);
    // Nearest point: value = v, count = 1.
    void setNearest(float x, float y, float z, float v);
    // Value of the nearest point (0 with no points); whether it has samples.
    float nearestValue(float x, float y, float z) const;
    bool nearestIsFilled(float x, float y, float z) const;
    // Value of the nearest point among those with samples; 0 when none has any.
    float valueAtNearest(float x, float y, float z) const;

    // 1e-10 plus the sum of the metric to q over the points with samples.
    double totalDistance(const Point& q) const;
    // Inverse-distance value at q's position: weights 1 / (r^3 + 1e-10) with r
    // the metric over totalDistance; 0 when no point has samples.
    float interpolate(const Point& q) const;

    // Means, then interpolated values for the points without samples, which
    // keep count 0 and so never become sources.
    void finalize();

    bool isFilled(int32_t i) const { return m_points[size_t(i)].count > 0; }
    // Value and count of point i, 0 <= i < size(), for models that derive
    // one interpolator cell by cell from others.
    void setPoint(int32_t i, float value, int32_t count) {
        m_points[size_t(i)].value = value;
        m_points[size_t(i)].count = count;
    }
    // Over all points; 0 when there are none.
    float minValue() const;
    float maxValue() const;

private:
    Point* nearestPoint(float x, float y, float z);

    std::vector<Point> m_points;
    Metric m_metric = &squaredDistance;
};
