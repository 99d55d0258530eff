#pragma once
// The noise level of each channel (Y, Cr, Cb) and decomposition level as a
// table over Y, Cr and Cb: what the filter settings turn into the engine's
// thresholds. A noise profile provides it; the settings need nothing else of
// the profile.
//
// Threads: read on the thread that derives the settings' tables.

#include <cstdint>

#include "core/colour/jbinnedtable.h"

class JNoiseTables {
public:
    static constexpr int32_t kChannels = 3;  // Y, Cr, Cb
    static constexpr int32_t kLevels = 5;    // 0 finest .. 4 coarsest

    // Channel c 0..2, level l 0..4.
    virtual const JBinnedTable& noiseTable(int32_t c, int32_t l) const = 0;

protected:
    JNoiseTables() = default;
    JNoiseTables(const JNoiseTables&) = default;
    JNoiseTables& operator=(const JNoiseTables&) = default;
    ~JNoiseTables() = default;
};
