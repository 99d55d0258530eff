#pragma once
// A CIE L*a*b* colour of three floats, with the distances by which samples,
// chart patches and colour points are compared. A plain value type: any thread
// may use its own copies.

#include <cmath>

struct JLabCoord {
    float L;  // lightness 0..100
    float a;  // unbounded
    float b;  // unbounded

    // Leaves the fields unset, like a plain float, so arrays of colours cost nothing.
    JLabCoord() = default;
    JLabCoord(float L_, float a_, float b_) : L(L_), a(a_), b(b_) {}

    void set(float L_, float a_, float b_) {
        L = L_;
        a = a_;
        b = b_;
    }

    // Exact float equality: colours that differ by rounding are different points.
    bool operator==(const JLabCoord& o) const { return L == o.L && a == o.a && b == o.b; }
    bool operator!=(const JLabCoord& o) const { return !(*this == o); }

    float distanceSquared(const JLabCoord& o) const {
        const float dL = L - o.L, da = a - o.a, db = b - o.b;
        return dL * dL + da * da + db * db;
    }
    float distance(const JLabCoord& o) const { return std::sqrt(distanceSquared(o)); }

    // CIE 1994 difference with the graphic-arts weights; the chroma that scales
    // the weights is taken from `o`.
    float deltaE94(const JLabCoord& o) const;

    // Stores lightness, chroma and hue (degrees in [0, 360)) of `lab` in L, a, b.
    void setLChFromLab(const JLabCoord& lab);

    // Distance of two colours held as (lightness, chroma, hue): the hue difference
    // goes the short way round the circle and lightness counts three times.
    float lchDistance(const JLabCoord& o) const;
};
