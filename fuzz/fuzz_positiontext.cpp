// Feeds the position judge long texts of hostile shapes: a few bytes grow into
// up to a megabyte, a prefix, a run repeated and a suffix, so that "POINT("
// before a million digits, a '<' or a key before a million blanks, or a
// million zero bytes reach the size a file's metadata may have. `make fuzz`
// runs it with a time limit per input (fuzz_positiontext.options) that a judge
// slower than in proportion to its text exceeds.
//
// The checks plant positions whose digits are known and do not ask the judge
// whether they hold one: a text ending in a planted position holds one, and an
// IPTC block or an XMP packet cleaned of the position holds each planted digit
// string, in each of its datasets, values and texts, no more often than the
// text alone did.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/joptional.h"
#include "core/metadata/jiptcrecord.h"
#include "core/metadata/jpositiontext.h"
#include "imageio/jxmppacket.h"

namespace {

using namespace Qt::StringLiterals;

constexpr int32_t kLongestPower = 20;  // texts grow to at most 1 MiB

// The text an input grows into. Its first byte chooses the length, 2 to the
// power of (byte mod 21) bytes; its second and third bytes the lengths of a
// prefix and of a run; the rest is the prefix, the run and a suffix. The run
// is repeated as often as the prefix and suffix leave room for in that length,
// at least once. An input shorter than its three bytes is the text itself.
QByteArray grownText(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size < 3)
        return QByteArray(bytes, qsizetype(size));
    const size_t length = size_t(1) << (data[0] % (kLongestPower + 1));
    const size_t body = size - 3;
    const size_t prefix = std::min<size_t>(data[1], body);
    const size_t run = std::min<size_t>(data[2], body - prefix);
    const size_t suffix = body - prefix - run;
    size_t repeats = 1;
    if (run > 0 && prefix + run + suffix < length)
        repeats = (length - prefix - suffix) / run;
    const char* at = bytes + 3;
    return QByteArray(at, qsizetype(prefix)) +
           QByteArray(at + prefix, qsizetype(run)).repeated(qsizetype(repeats)) +
           QByteArray(at + prefix + run, qsizetype(suffix));
}

// As a reader of bytes shows them: UTF-8 when they are, else Latin-1.
QString textOf(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// A planted position stands between these, so that it is one whatever the
// text before it ends with and whatever follows. The line break ends a number
// ("...12345"), a word, a key ("Note:", "RtkStdLat="), an open tag or
// "POINT(" before it, and no UTF-8 sequence can take it as a continuation
// byte; the full stop with a blank after it is no decimal point, and it and
// the words keep the planted numbers out of a run of numbers before them (a
// list of more than four is no position) and out of a key's value. After the
// position a blank and a full stop end its last number, then a line break.
constexpr QByteArrayView kBefore = "\n. Taken at ";
constexpr QByteArrayView kAfter = " .\n";

// Each a position wherever it stands between the barriers: a decimal pair, a
// coordinate under its key, both coordinates with their hemispheres.
constexpr QByteArrayView kPair = "47.6543, 9.8765";
constexpr QByteArrayView kKey = "lat=47.6543";
constexpr QByteArrayView kHemispheres = "48,8.987N 11,52.591E";
constexpr std::array<QByteArrayView, 4> kPlantedDigits = {"47.6543", "9.8765", "8.987", "52.591"};

// The position with its barriers.
QByteArray barriered(QByteArrayView position) {
    QByteArray out;
    out += kBefore;
    out += position;
    out += kAfter;
    return out;
}

QByteArray plantedAfter(const QByteArray& text, QByteArrayView position) {
    return text + barriered(position);
}

using PlantedCounts = std::array<qsizetype, kPlantedDigits.size()>;

// How often each planted digit string occurs.
template <typename Text>
PlantedCounts plantedCounts(const Text& text) {
    PlantedCounts counts{};
    for (size_t i = 0; i < kPlantedDigits.size(); ++i) {
        if constexpr (std::is_same_v<Text, QString>)
            counts[i] = text.count(QString::fromLatin1(kPlantedDigits[i]));
        else
            counts[i] = QByteArrayView(text).count(kPlantedDigits[i]);
    }
    return counts;
}

template <typename Text>
void requireNoMorePlanted(const Text& text, const PlantedCounts& limit) {
    const PlantedCounts counts = plantedCounts(text);
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > limit[i])
            std::abort();
}

// ---- The judge on the text itself ----

// Each planted form after the text, as text; one of them after the bytes
// (the IPTC block has the others there, and judges its datasets as bytes).
void checkText(const QByteArray& bytes, const QString& text) {
    (void)nameHoldsPosition(text);
    QString planted = text;
    for (QByteArrayView position : {kPair, kKey, kHemispheres}) {
        planted.truncate(text.size());
        planted += QString::fromLatin1(barriered(position));
        if (!textHoldsPosition(planted))
            std::abort();
    }
    if (!bytesHoldPosition(plantedAfter(bytes, kHemispheres)))
        std::abort();
}

// ---- An IPTC block ----

void appendDataset(QByteArray& block, uint8_t number, QByteArrayView data) {
    block += QByteArrayView("\x1C\x02", 2);
    block += char(number);
    const qsizetype n = data.size();
    if (n < 0x8000) {
        block += char(n >> 8);
        block += char(n & 0xFF);
    } else {  // an extended dataset: four octets of length
        block += QByteArrayView("\x80\x04", 2);
        for (int32_t shift = 24; shift >= 0; shift -= 8)
            block += char((n >> shift) & 0xFF);
    }
    block += data;
}

// The text alone as a caption, a planted key as a keyword, and planted
// positions after the text in two more datasets. Each dataset of the cleaned
// block is one of these, copied whole, so none may hold a planted digit
// string more often than the text does.
void checkIptc(const QByteArray& bytes) {
    QByteArray block;
    block.reserve(3 * bytes.size() + 256);
    appendDataset(block, 120, bytes);
    appendDataset(block, 25, kKey);
    appendDataset(block, 120, plantedAfter(bytes, kPair));
    appendDataset(block, 105, plantedAfter(bytes, kKey));
    const JArray<unsigned char> cleaned = iptcWithoutPosition(JArray<unsigned char>(
        reinterpret_cast<const unsigned char*>(block.constData()), int32_t(block.size())));
    const PlantedCounts limit = plantedCounts(bytes);
    const QByteArrayView out(cleaned.data(), cleaned.count());
    for (qsizetype pos = 0; pos + 5 <= out.size();) {
        const uint16_t field = uint16_t(uint8_t(out[pos + 3]) << 8 | uint8_t(out[pos + 4]));
        const qsizetype octets = field & 0x8000 ? field & 0x7FFF : 0;
        const qsizetype header = 5 + octets;
        if (pos + header > out.size())
            std::abort();
        qsizetype length = octets ? 0 : field;
        for (qsizetype i = 0; i < octets; ++i)
            length = length << 8 | uint8_t(out[pos + 5 + i]);
        if (length > out.size() - pos - header)
            std::abort();
        requireNoMorePlanted(out.sliced(pos + header, length), limit);
        pos += header + length;
    }
}

// ---- An XMP packet ----

// The text as XML 1.0 may hold it: without the control characters and the
// non-characters it forbids.
QString xmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

// Character data or a value between double quotes that a reader reads back
// as the text: markup's characters as entities, and the white space a reader
// would turn into a line break (a carriage return) or, in a value, a blank
// as character references.
QString escaped(const QString& text, bool value) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += u"&amp;"_s;
                break;
            case u'<':
                out += u"&lt;"_s;
                break;
            case u'>':
                out += u"&gt;"_s;
                break;
            case u'\r':
                out += u"&#13;"_s;
                break;
            case u'"':
                out += value ? u"&quot;"_s : u"\""_s;
                break;
            case u'\t':
                out += value ? u"&#9;"_s : u"\t"_s;
                break;
            case u'\n':
                out += value ? u"&#10;"_s : u"\n"_s;
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A CDATA section that a reader reads as the text, split where the text has
// its end.
QString cdata(const QString& text) {
    return u"<![CDATA["_s + QString(text).replace(u"]]>"_s, u"]]]]><![CDATA[>"_s) + u"]]>"_s;
}

// A packet with the text as an attribute's value, and with positions
// planted after it in another value, an element's text and a CDATA section.
QByteArray packetWith(const QString& text) {
    auto after = [&](QByteArrayView position) {
        return text + QString::fromLatin1(barriered(position));
    };
    const QString parts[] = {
        u"<x:xmpmeta><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        u"<rdf:Description rdf:about=\"\" xmlns:my=\"http://ns.example.com/my/1.0/\" my:note=\""_s,
        escaped(text, true),
        u"\" my:place=\""_s,
        escaped(after(kPair), true),
        u"\"><my:label>"_s,
        escaped(after(kKey), false),
        u"</my:label><my:seen>"_s,
        cdata(after(kHemispheres)),
        u"</my:seen></rdf:Description></rdf:RDF></x:xmpmeta>"_s};
    QByteArray packet;
    for (const QString& part : parts)
        packet += part.toUtf8();
    return packet;
}

// Each value and each element's text of the cleaned packet, as a reader
// reads it, is the text or the text with what was planted, so none may hold
// a planted digit string more often than the text does. The cleaned packet
// is XML a reader accepts.
void checkXmp(const QString& shown) {
    const QString text = xmlText(shown);
    const std::optional<QByteArray> cleaned = xmpWithoutGps(packetWith(text));
    if (!cleaned)
        return;  // a packet it cannot clean is left out of the file
    const PlantedCounts limit = plantedCounts(text);
    QXmlStreamReader reader(QString::fromUtf8(*cleaned));
    reader.setNamespaceProcessing(false);
    std::vector<QString> texts;  // each open element's own text
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                for (const QXmlStreamAttribute& a : reader.attributes())
                    requireNoMorePlanted(a.value().toString(), limit);
                texts.emplace_back();
                break;
            case QXmlStreamReader::Characters:
                if (!texts.empty())
                    texts.back() += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                if (texts.empty())
                    std::abort();
                requireNoMorePlanted(texts.back(), limit);
                texts.pop_back();
                break;
            default:
                break;
        }
    }
    if (reader.hasError())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = grownText(data, size);
    const QString text = textOf(bytes);
    checkText(bytes, text);
    checkIptc(bytes);
    checkXmp(text);
    return 0;
}
