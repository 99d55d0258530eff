#include "core/metadata/jiptcrecord.h"

#include <QStringDecoder>
#include <map>
#include <vector>

#include "core/metadata/jpositiontext.h"

namespace {

constexpr uint8_t kTagMarker = 0x1C;
constexpr size_t kHeaderSize = 5;  // marker, record, dataset, 16-bit length
constexpr size_t kMaxLengthOctets = 4;

struct Dataset {
    uint8_t record;
    uint8_t number;
    const uint8_t* data;
    size_t size;
    const uint8_t* header;  // the tag marker that begins the dataset
};

// Walks the datasets by the count of bytes that remain, so that no pointer is
// ever formed outside the block and no length arithmetic can overflow.
template <typename F>
void forEachDataset(const uint8_t* block, size_t count, F&& visit) {
    size_t pos = 0;
    while (count - pos >= kHeaderSize) {
        const uint8_t* h = block + pos;
        if (h[0] != kTagMarker)
            return;
        const uint8_t record = h[1];
        const uint8_t number = h[2];
        const uint16_t field = uint16_t((h[3] << 8) | h[4]);
        pos += kHeaderSize;

        uint64_t size = field;
        if (field & 0x8000) {
            // Extended dataset: the low bits count the big-endian length octets.
            const size_t octets = field & 0x7FFF;
            if (octets == 0 || octets > kMaxLengthOctets || octets > count - pos)
                return;
            size = 0;
            for (size_t i = 0; i < octets; ++i)
                size = (size << 8) | block[pos + i];
            pos += octets;
        }
        if (size > count - pos)
            return;
        visit(Dataset{record, number, block + pos, size_t(size), h});
        pos += size_t(size);
    }
}

bool declaresUtf8(const Dataset& d) {
    // ISO 2022 escape "ESC % G" selects UTF-8.
    return d.record == 1 && d.number == 90 && d.size == 3 && d.data[0] == 0x1B &&
           d.data[1] == '%' && d.data[2] == 'G';
}

QString decodeText(const Dataset& d, bool utf8) {
    if (utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(d.data, qsizetype(d.size)));
        // A text that is not UTF-8 after all is shown byte by byte, not as
        // replacement characters.
        if (!decoder.hasError())
            return text;
    }
    return decodeIptcText(d.data, int32_t(d.size));
}

void store(QString& field, const QString& text) {
    field = text;
}
void store(QStringList& field, const QString& text) {
    field.append(text);
}

}  // namespace

QString decodeIptcText(const unsigned char* bytes, int32_t n) {
    if (!bytes || n <= 0)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), n);
}

void parseIptc(JIptcRecord& out, const JArray<unsigned char>& block) {
    out = JIptcRecord();
    if (!block.isSet())
        return;
    const size_t count = size_t(block.count());

    // The character set is declared in the envelope; record-2 texts are decoded
    // once it is known, wherever the declaration stands in the block.
    bool utf8 = false;
    std::vector<Dataset> texts;
    forEachDataset(block.data(), count, [&](const Dataset& d) {
        if (declaresUtf8(d))
            utf8 = true;
        if (d.record == 2)
            texts.push_back(d);
    });

    for (const Dataset& d : texts) {
        switch (d.number) {
#define JIPTC_STORE(T, name, dataset)         \
    case dataset:                             \
        store(out.name, decodeText(d, utf8)); \
        break;
            JIPTC_FIELDS(JIPTC_STORE)
#undef JIPTC_STORE
            default:
                break;  // datasets the record has no field for
        }
    }
}

JArray<unsigned char> iptcWithoutPosition(const JArray<unsigned char>& block,
                                          std::vector<JIptcLeftOut>* leftOut) {
    std::vector<uint8_t> kept;
    // How many datasets of each record and number were met, for which of
    // them one that went was; the last of them is known only at the end.
    std::map<uint16_t, int32_t> seen;
    const size_t firstLeftOut = leftOut ? leftOut->size() : 0;
    if (block.isSet()) {
        kept.reserve(size_t(block.count()));
        forEachDataset(block.data(), size_t(block.count()), [&](const Dataset& d) {
            const int32_t occurrence = leftOut ? seen[uint16_t(d.record << 8 | d.number)]++ : 0;
            if (!bytesHoldPosition(QByteArrayView(d.data, qsizetype(d.size))))
                kept.insert(kept.end(), d.header, d.data + d.size);
            else if (leftOut)
                leftOut->push_back(JIptcLeftOut{d.record, d.number, occurrence, false});
        });
    }
    if (leftOut)
        for (size_t i = firstLeftOut; i < leftOut->size(); ++i) {
            JIptcLeftOut& d = (*leftOut)[i];
            d.last = d.occurrence + 1 == seen[uint16_t(d.record << 8 | d.number)];
        }
    return JArray<unsigned char>(kept.data(), int32_t(kept.size()));
}

JArray<unsigned char> iptcForSave(const JArray<unsigned char>& block, bool keepPosition,
                                  std::vector<JIptcLeftOut>* leftOut) {
    return keepPosition ? JArray<unsigned char>(block.data(), block.count())
                        : iptcWithoutPosition(block, leftOut);
}
