// Feeds arbitrary bytes to the IPTC parser as an image's IPTC block. The parser
// must never read outside the block nor fail, whatever the length fields say.
// The block a save without the position writes is datasets that give no
// place: cleaning it again changes nothing, and none of its datasets spells a
// position. Positions planted in datasets of their own before the block go
// whatever it holds: the cleaned block holds their digits no more often than
// the block alone did.

#include <QByteArray>
#include <QByteArrayView>
#include <array>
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

// Datasets of record 2 each holding a position: a caption with a decimal
// pair, a keyword with a coordinate under its key, special instructions with
// both coordinates and their hemispheres.
const QByteArray kPlanted = QByteArrayLiteral(
    "\x1C\x02\x78\x00\x18Taken at 47.6543, 9.8765"
    "\x1C\x02\x19\x00\x0Blat=47.6543"
    "\x1C\x02\x28\x00\x14"
    "48,8.987N 11,52.591E");
constexpr std::array<QByteArrayView, 4> kPlantedDigits = {"47.6543", "9.8765", "8.987", "52.591"};

// The cleaned block keeps datasets of the block whole and in their order,
// each beginning with its tag marker, which no digit string crosses; so it
// holds a digit string more often than the block only when it keeps a
// planted dataset.
void requirePlantedGone(const JArray<unsigned char>& block) {
    QByteArray planted = kPlanted;
    planted.append(reinterpret_cast<const char*>(block.data()), block.count());
    const JArray<unsigned char> cleaned = iptcWithoutPosition(JArray<unsigned char>(
        reinterpret_cast<const unsigned char*>(planted.constData()), int32_t(planted.size())));
    const QByteArrayView before(block.data(), block.count());
    const QByteArrayView after(cleaned.data(), cleaned.count());
    for (QByteArrayView digits : kPlantedDigits)
        if (after.count(digits) > before.count(digits))
            std::abort();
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
    if (size <= size_t(std::numeric_limits<int32_t>::max()) - size_t(kPlanted.size()))
        requirePlantedGone(block);
    return 0;
}
