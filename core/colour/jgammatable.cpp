#include "core/colour/jgammatable.h"

#include <cmath>

void JGammaTable::setGamma(float gamma) {
    m_gamma = gamma;
    const double exponent = 1.0 / double(gamma);
    for (int32_t i = 0; i < kEntries; ++i) {
        // i / 257 in single precision, as the table has always been built: it
        // puts entry 255 at 65024 and entry 256 at 65279 for gamma 1.
        const float t = float(i) / 257.0f;
        const double v = std::pow(double(t), exponent) * 65535.0;
        // NaN and anything beyond the channel range are pinned before the
        // conversion, which would otherwise be undefined.
        m_entries[size_t(i)] = v >= 0.0 ? (v < 65535.0 ? int32_t(v) : 65535) : 0;
    }
}
