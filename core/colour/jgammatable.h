#pragma once
// A display gamma curve for 16-bit channels: 257 entries, linearly interpolated.
// Entry i is the integer part of (i / 257)^(1 / gamma) * 65535; the divisor 257
// keeps even the last entry below 65535 (65279 for gamma 1).
//
// Threads: setGamma writes the entries; callers must not run apply on another
// thread at the same time. The viewport keeps one table on the GUI thread.

#include <array>
#include <cstdint>

#include "core/jtypes.h"

class JGammaTable {
public:
    static constexpr int32_t kEntries = 257;

    JGammaTable() { setGamma(1.0f); }

    // Recomputes every entry. Entries are kept inside 0..65535 whatever the
    // gamma (a gamma of zero, below zero or NaN would otherwise give infinite
    // or undefined entries), so apply always yields a valid channel.
    void setGamma(float gamma);
    float gamma() const { return m_gamma; }
    int32_t entry(int32_t i) const { return m_entries[size_t(i)]; }

    // Maps R, G and B of the pixel in place; X is unchanged.
    void apply(JPixel16& p) const {
        p.r = map(p.r);
        p.g = map(p.g);
        p.b = map(p.b);
    }

private:
    uint16_t map(uint16_t v) const {
        const int32_t i = v >> 8, f = v & 255;
        const int32_t lo = m_entries[size_t(i)], hi = m_entries[size_t(i) + 1];
        return uint16_t(lo + f * (hi - lo) / 256);  // truncates toward zero
    }

    float m_gamma = 1.0f;
    std::array<int32_t, kEntries> m_entries{};
};
