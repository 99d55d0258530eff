// Filter settings files from arbitrary bytes: refused with JEx and left as
// they were, or read completely, with values the filter can use. Read
// settings derive their tables (kept fractions stay fractions, thresholds
// stay positive) and write and read back to the same bytes.

#include <QByteArray>
#include <QDataStream>
#include <cmath>
#include <cstdint>

#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

QByteArray bytesOf(const JFilterSettings& f) {
    return streamBytes([&](QDataStream& s) { f.write(s); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    static const JNoiseProfile* profile = [] {
        auto* p = new JNoiseProfile;
        JNoiseSample s;
        s.lab = JLabCoord(50.0f, 0.0f, 0.0f);
        for (auto& channel : s.noise)
            for (float& v : channel)
                v = 0.01f;
        p->appendSample(s);
        p->recompute();
        return p;
    }();
    static const QByteArray factory = bytesOf(JFilterSettings());

    JFilterSettings f;
    QDataStream s(bytes);
    try {
        f.read(s);
    } catch (const JEx&) {
        check(bytesOf(f) == factory);
        return 0;
    }
    for (int32_t c = 0; c < 3; ++c) {
        check(f.strength(c) >= 0.0f && f.smoothness(c) >= 0.0f && f.contrast(c) >= 0.0f);
    }
    check(f.usmRadius() > 0.0f && std::isfinite(f.usmRadius()));
    f.computeTables(profile);
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < JBinnedTable::size(); ++i) {
            const float v = f.colorStrengthTable(c).value(i);
            check(v >= 0.0f && v <= 1.0f);
            check(f.noiseTable(c, 0).value(i) > 0.0f);
        }
    }
    const QByteArray once = bytesOf(f);
    JFilterSettings g;
    QDataStream back(once);
    g.read(back);
    check(bytesOf(g) == once);
    return 0;
}
