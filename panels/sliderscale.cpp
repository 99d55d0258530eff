/*
 * Maps slider positions to parameter values and back along two straight lines that meet at mid, so
 * each side of position 0 has its own slope; the factories take the three range values from
 * JFilterSettings.
 */
#include "panels/sliderscale.h"

#include <algorithm>

#include "core/jutil.h"
#include "noise/jfiltersettings.h"

float SliderScale::value(int32_t pos) const {
    const float p = float(pos);
    // With min 0, mid 1 and max 5, position -10 gives 0 + 1 * 10 / 20 = 0.5 and position 10 gives
    // 1 + 4 * 10 / 20 = 3.
    const float v =
        pos < 0 ? min + (mid - min) * (p + 20.0f) / 20.0f : mid + (max - mid) * p / 20.0f;
    // A position beyond either end runs past the range before this.
    return std::clamp(v, min, max);
}

int32_t SliderScale::position(float v) const {
    // A degenerate side (mid at an end) puts every value of it at position 0.
    float p = 0.0f;
    if (v < mid)
        p = mid > min ? -20.0f * (1.0f - (v - min) / (mid - min)) : 0.0f;
    else
        p = max > mid ? 20.0f * (v - mid) / (max - mid) : 0.0f;
    return std::clamp(roundToInt(p), kMinPos, kMaxPos);
}

namespace {
using RangeFn = void (*)(float&, float&, float&);
SliderScale of(RangeFn f) {
    SliderScale s;
    f(s.min, s.mid, s.max);
    return s;
}
}  // namespace

SliderScale SliderScale::strength(int32_t channel) {
    SliderScale s;
    JFilterSettings::strengthRange(channel, s.min, s.mid, s.max);
    return s;
}
SliderScale SliderScale::smoothness() {
    return of(&JFilterSettings::smoothnessRange);
}
SliderScale SliderScale::contrast() {
    return of(&JFilterSettings::contrastRange);
}
SliderScale SliderScale::colorFactor() {
    return of(&JFilterSettings::colorFactorRange);
}

SliderScale SliderScale::usmAmount() {
    return of(&JFilterSettings::usmAmountRange);
}
SliderScale SliderScale::usmRadius() {
    return of(&JFilterSettings::usmRadiusRange);
}
