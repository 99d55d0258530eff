// Feeds arbitrary bytes to the IPTC parser as an image's IPTC block. The parser
// must never read outside the block nor fail, whatever the length fields say.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/metadata/jiptcrecord.h"

namespace {

// Reads every character, so that a badly decoded text shows under the sanitizers.
size_t touch(const QString& s) {
    size_t sum = 0;
    for (QChar c : s)
        sum += c.unicode();
    return sum;
}
size_t touch(const QStringList& list) {
    size_t sum = 0;
    for (const QString& s : list)
        sum += touch(s);
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    JArray<unsigned char> block(data, int32_t(size));
    JIptcRecord record;
    parseIptc(record, block);
    volatile size_t sink = 0;
#define JIPTC_TOUCH(T, name, dataset) sink = sink + touch(record.name);
    JIPTC_FIELDS(JIPTC_TOUCH)
#undef JIPTC_TOUCH
    (void)sink;
    return 0;
}
