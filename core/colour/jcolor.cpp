/*
 * Converts colours between RGB, XYZ, L*a*b* and YCrCb, and compares sample means. RGB reaches
 * L*a*b* through XYZ and returns the same way, so the matrices, the gamma and the white point must
 * stay matched in both directions. The way back clamps in xyzToRgb, so a colour outside the RGB
 * cube does not survive a round trip.
 */
#include "core/colour/jcolor.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kGamma = 2.2f;
constexpr float kInvGamma = 0.45454544f;  // 1 / 2.2
constexpr float kThird = 0.33333334f;
constexpr float kInvXn = 1.0521265f;  // 1 / 0.950456
constexpr float kInvZn = 0.9184811f;  // 1 / 1.088754
constexpr float kXn = 0.950456f;
constexpr float kZn = 1.088754f;
constexpr float kEpsilon = 0.008856f;
constexpr float kLinearSlope = 7.787f;
constexpr float kLinearOffset = 0.13793103f;  // 16 / 116
constexpr float kKappa = 903.3f;

// The cube-root branch of L*a*b* with its linear part near black.
inline float labF(float t) {
    // The branches meet at the threshold: both give about 0.2069 at t = 0.008856.
    return t > kEpsilon ? std::pow(t, kThird) : kLinearSlope * t + kLinearOffset;
}
}  // namespace

void rgbToXyz(float r, float g, float b, float& x, float& y, float& z) {
    // Inputs must not be negative: a fractional power of a negative number is NaN.
    const float lr = std::pow(r, kGamma);
    const float lg = std::pow(g, kGamma);
    const float lb = std::pow(b, kGamma);
    x = 0.412453f * lr + 0.35758f * lg + 0.180423f * lb;
    y = 0.212671f * lr + 0.71516f * lg + 0.072169f * lb;
    z = 0.019334f * lr + 0.119193f * lg + 0.950227f * lb;
}

void xyzToRgb(float x, float y, float z, float& r, float& g, float& b) {
    using jcolor::clampUnit;
    // Clamping comes before the gamma, since pow would turn a negative channel into NaN.
    const float lr = clampUnit(3.240479f * x - 1.53715f * y - 0.498535f * z);
    const float lg = clampUnit(-0.969256f * x + 1.875992f * y + 0.041556f * z);
    const float lb = clampUnit(0.055648f * x - 0.204043f * y + 1.057311f * z);
    r = std::pow(lr, kInvGamma);
    g = std::pow(lg, kInvGamma);
    b = std::pow(lb, kInvGamma);
}

void xyzToLab(float x, float y, float z, float& L, float& a, float& b) {
    // Dividing by the white point makes neutral colours come out with a and b near 0. RGB white
    // has X 0.950456, Y 1 and Z 1.088754, so all three terms are 1 and L is 100.
    const float fx = labF(x * kInvXn);
    const float fy = labF(y);
    const float fz = labF(z * kInvZn);
    L = y > kEpsilon ? 116.0f * std::pow(y, kThird) - 16.0f : kKappa * y;
    a = 500.0f * (fx - fy);
    b = 200.0f * (fy - fz);
}

void labToXyz(float L, float a, float b, float& x, float& y, float& z) {
    // Inverts both branches of L, which meet at 8; the factors are 1/116 and 1/903.3. L = 50 gives
    // (66/116)^3, about 0.184.
    const float yy = L > 8.0f ? std::pow((L + 16.0f) * 0.00862069f, 3.0f) : L * 0.001107052f;
    const float fy = labF(yy);
    const float fx = float(double(fy) + double(a) * 0.002);
    const float fzOffset = float(double(b) * 0.005);

    // The cubic and linear branches are chosen on the linear candidate, so that
    // the two meet where the forward conversion switches.
    const float x1 = (fx - kLinearOffset) * kXn * 0.12841916f;
    x = double(x1) * double(kInvXn) > double(kEpsilon) ? std::pow(fx, 3.0f) * kXn : x1;
    // The negated product equals (fz - kLinearOffset) * kZn / 7.787, the same linear candidate as
    // x1.
    const float z1 = (fzOffset + kLinearOffset - fy) * -kZn * 0.12841916f;
    const float fz = fy - fzOffset;
    z = double(z1) * double(kInvZn) > double(kEpsilon) ? std::pow(fz, 3.0f) * kZn : z1;
    y = yy;
}

void rgbToLab(float r, float g, float b, float& L, float& a, float& bb) {
    float x, y, z;
    rgbToXyz(r, g, b, x, y, z);
    xyzToLab(x, y, z, L, a, bb);
}

void labToRgb(const JLabCoord& lab, float& r, float& g, float& b) {
    float x, y, z;
    labToXyz(lab.L, lab.a, lab.b, x, y, z);
    xyzToRgb(x, y, z, r, g, b);
}

// Describes the clamped colour when lab lies outside the RGB cube.
void labToYCrCb(const JLabCoord& lab, float& y, float& cr, float& cb) {
    float r, g, b;
    labToRgb(lab, r, g, b);
    rgbToYCrCb(r, g, b, y, cr, cb);
}

void yCrCbToLab(float y, float cr, float cb, float& L, float& a, float& b) {
    float r, g, bl;
    yCrCbToRgb(y, cr, cb, r, g, bl);
    rgbToLab(r, g, bl, L, a, b);
}

void pixelToLab(JLabCoord& lab, const JPixel16& p) {
    using jcolor::kInv65535;
    rgbToLab(float(p.r) * kInv65535, float(p.g) * kInv65535, float(p.b) * kInv65535, lab.L, lab.a,
             lab.b);
}

JPixel16 labToPixel(const JLabCoord& lab) {
    float r, g, b;
    labToRgb(lab, r, g, b);
    JPixel16 p;
    // Truncates rather than rounds: 0.5 becomes 32767.
    p.r = uint16_t(r * 65535.0f);
    p.g = uint16_t(g * 65535.0f);
    p.b = uint16_t(b * 65535.0f);
    p.x = 65535;
    return p;
}

float pixelLightness(const JPixel16& p) {
    const double r = std::pow(p.r / 65535.0, double(kGamma));
    const double g = std::pow(p.g / 65535.0, double(kGamma));
    const double b = std::pow(p.b / 65535.0, double(kGamma));
    const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    // Worked in double precision, so the last digits can differ from the L of pixelToLab.
    return float(y > double(kEpsilon) ? 116.0 * std::cbrt(y) - 16.0 : double(kKappa) * y);
}

bool yCrCbInGamut(float y, float cr, float cb) {
    using namespace jcolor;
    const float dr = cr - 0.5f, db = cb - 0.5f;
    const float r = y + kRCr * dr;
    const float g = y + kGCr * dr + kGCb * db;
    const float b = y + kBCb * db;
    // NaN fails both comparisons and so counts as outside.
    auto inside = [](float v) { return v >= 0.0f && v <= 1.0f; };
    return inside(r) && inside(g) && inside(b);
}

void yCrCbToRgbFixed(int64_t y, int32_t cr, int32_t cb, int32_t& r, int32_t& g, int32_t& b) {
    const int64_t dr = int64_t(cr) - 32768;
    const int64_t db = int64_t(cb) - 32768;
    auto channel = [](int64_t scaled) {
        // Division truncates toward zero, as in the rule.
        return int32_t(std::clamp<int64_t>(scaled / 65536, 0, 65535));
    };
    // The weights are those of yCrCbToRgb times 65536, to within rounding. With y = 32768 * 65536
    // and cr = 33768, dr is 1000 and r is 32768 + 1402.17, cut to 34170.
    r = channel(y + 91893 * dr);
    g = channel(y - 46824 * dr - 22648 * db);
    b = channel(y + 116062 * db);
}

bool similarMeans(float mean1, float variance1, int32_t count1, float mean2, float variance2,
                  int32_t count2) {
    // The counts are added in 64 bits so that large ones cannot overflow. Two samples of 50 with
    // variance 400 give pooled = 4, so a difference of 3 scores 1.5 and passes, while 5 scores 2.5
    // and fails.
    const float d = std::fabs(mean1 - mean2);
    const float pooled = ((float(count1) - 1.0f) * variance1 + (float(count2) - 1.0f) * variance2) /
                         float(int64_t(count1) + count2 - 2) / float(int64_t(count1) + count2);
    // Means less than 2 apart pass whatever their spread. This also decides for two single
    // samples, where pooled is 0/0 and the first test fails on NaN. The 1e-9 avoids dividing by
    // zero when both variances are 0.
    return d / (std::sqrt(pooled) + 1e-9f) < 2.0f || d < 2.0f;
}
