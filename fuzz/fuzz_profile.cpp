// Noise profile files and old-format imports from arbitrary bytes. A file is
// either refused with JEx, leaving the profile as it was, or read completely;
// then its settings derive their tables from it, so every parsed value reaches
// the table code, and writing it and reading the result back is stable.

#include <QByteArray>
#include <QDataStream>
#include <cstdint>

#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "noise/jnoiseprofile.h"

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

QByteArray bytesOf(const JNoiseProfile& p) {
    return streamBytes([&](QDataStream& s) { p.write(s); });
}

// The kept fraction of a band is a fraction whatever the file said.
void checkTables(const JFilterSettings& f) {
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t i = 0; i < JBinnedTable::size(); ++i) {
            const float v = f.colorStrengthTable(c).value(i);
            check(v >= 0.0f && v <= 1.0f);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int32_t length = int32_t(size);

    static const QByteArray untouchedBytes = [] {
        JNoiseProfile p;
        p.header().maker.set("untouched");
        return bytesOf(p);
    }();

    JNoiseProfile profile;
    profile.header().maker.set("untouched");
    try {
        profile.loadFromBytes(bytes, length);
        JFilterSettings& f = profile.filterSettings();
        f.computeTables(&profile);
        checkTables(f);
        const QByteArray once = bytesOf(profile);
        JNoiseProfile again;
        again.loadFromBytes(once.constData(), int32_t(once.size()));
        check(bytesOf(again) == once);
    } catch (const JEx&) {
        check(bytesOf(profile) == untouchedBytes);
    }

    JNoiseProfile imported;
    try {
        imported.importV1FromBytes(bytes, length);
        imported.filterSettings().computeTables(&imported);
        check(imported.sampleCount() == 512);
    } catch (const JEx&) {
        check(imported.sampleCount() == 0);
    }
    return 0;
}
