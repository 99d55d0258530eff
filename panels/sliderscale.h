#pragma once
// How a filter parameter sits on a panel slider: positions -20 .. +20, with
// -20 the parameter's minimum, 0 its middle value and +20 its maximum,
// linear on each side of 0. Positions are the unit the panel stores: a value
// between two positions becomes the value of the nearest one as soon as the
// slider writes it back.
//
// Threads: any; a plain value.

#include <cstdint>

struct SliderScale {
    static constexpr int32_t kMinPos = -20;
    static constexpr int32_t kMaxPos = 20;

    float min = 0.0f;
    float mid = 0.0f;
    float max = 0.0f;

    // The value at a position, clamped to [min, max].
    float value(int32_t pos) const;
    // The nearest position of a value (halves away from zero), clamped.
    int32_t position(float v) const;

    // The ranges of the filter settings: strength of a channel (0 luminance,
    // 1 and 2 chroma), smoothness, contrast, sharpening amount and radius,
    // and the factor of a colour sample.
    static SliderScale strength(int32_t channel);
    static SliderScale smoothness();
    static SliderScale contrast();
    static SliderScale usmAmount();
    static SliderScale usmRadius();
    static SliderScale colorFactor();
};
