// Feeds arbitrary bytes to the IPTC parser as an image's IPTC block. The parser
// must never read outside the block nor fail, whatever the length fields say.
// The block a save without the position writes is datasets that give no
// place: cleaning it again changes nothing, and none of its datasets spells a
// position.

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/metadata/jiptcrecord.h"
#include "core/metadata/jpositiontext.h"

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

    const JArray<unsigned char> cleaned = iptcWithoutPosition(block);
    const JArray<unsigned char> again = iptcWithoutPosition(cleaned);
    if (!(again == cleaned))
        std::abort();
    // Each dataset of the cleaned block: tag marker, record, number, a 16-bit
    // or extended length, then its bytes.
    for (int64_t pos = 0; pos + 5 <= cleaned.count();) {
        const unsigned char* h = cleaned.data() + pos;
        const uint16_t field = uint16_t(h[3] << 8 | h[4]);
        int64_t header = 5;
        int64_t length = field;
        if (field & 0x8000) {
            length = 0;
            for (int32_t i = 0; i < (field & 0x7FFF); ++i)
                length = length << 8 | h[5 + i];
            header += field & 0x7FFF;
        }
        if (bytesHoldPosition(QByteArrayView(h + header, qsizetype(length))))
            std::abort();
        pos += header + length;
    }
    return 0;
}
