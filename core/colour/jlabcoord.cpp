/*
 * Works in double precision and narrows only the results to float. The LCh distance reads a as
 * chroma and b as hue in degrees, so both operands must have gone through the LCh conversion
 * first.
 */
#include "core/colour/jlabcoord.h"

#include <algorithm>
#include <cmath>

float JLabCoord::deltaE94(const JLabCoord& o) const {
    const double c1 = std::sqrt(double(a) * a + double(b) * b);
    const double c2 = std::sqrt(double(o.a) * o.a + double(o.b) * o.b);
    const double dL = double(o.L) - L;
    const double dC = c2 - c1;
    const double da = double(o.a) - a;
    const double db = double(o.b) - b;
    // Mathematically never negative; rounding can push it just below zero,
    // which would turn the square root below into NaN for near-equal colours.
    const double dH2 = std::max(0.0, da * da + db * db - dC * dC);
    const double sC = 1.0 + 0.045 * c2;
    const double sH = 1.0 + 0.015 * c2;
    return float(std::sqrt(dL * dL + (dC / sC) * (dC / sC) + dH2 / (sH * sH)));
}

void JLabCoord::setLChFromLab(const JLabCoord& lab) {
    const double chroma = std::sqrt(double(lab.a) * lab.a + double(lab.b) * lab.b);
    double hue = std::atan2(double(lab.b), double(lab.a)) * 180.0 / M_PI;
    // atan2 yields -180..180 degrees, so a = 0, b = -1 gives -90 and becomes 270.
    if (hue < 0.0)
        hue += 360.0;
    if (hue > 360.0)
        hue -= 360.0;
    // Written only after both results are computed, so a colour can be converted onto itself.
    L = lab.L;
    a = float(chroma);
    b = float(hue);
}

float JLabCoord::lchDistance(const JLabCoord& o) const {
    double dh = std::fabs(double(b) - o.b);
    // Hues 350 and 10 are 340 apart directly but 20 the short way.
    dh = std::min(dh, 360.0 - dh);
    const double dC = double(a) - o.a;
    const double dL = double(L) - o.L;
    return float(std::sqrt(dh * dh + dC * dC + 3.0 * dL * dL));
}
