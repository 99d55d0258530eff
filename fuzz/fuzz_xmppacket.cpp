// Feeds arbitrary bytes to the XMP packet edits as a packet read from a file.
// The edits never fail. A packet cleaned of its position is UTF-8 XML that the
// toolkit's parser accepts, and it holds none by the cleaner's own judge: no
// element or attribute named as a position, no value or text that gives one,
// no comment, and no processing instruction but the packet's wrapper with
// its own pseudo-attributes. Positions planted into the packet (as an
// element, an attribute, text beside elements and markup in a CDATA section)
// leave no digit behind. Cleaning again changes nothing. A packet left out
// is told to the thread's JXmpLeftOutLog with the reason the answer that
// says why gives, as the main packet's, and one cleaned is not. The cleaner
// reads forward: what it and the judge count on the thread's JReadMeter
// stays within a constant times the packet's length.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "core/jreadmeter.h"
#include "imageio/jxmppacket.h"

namespace {

// The cleaner's own count is at most about 15 per byte of packet: each byte
// is looked at by the attribute scan, the step to the next markup and the
// text it keeps, in the packet and again in what stays, and a start tag
// written anew may take six bytes for one ('"' as "&quot;"). Four times that
// leaves room for the position judge's count; the fixed part pays for the
// markup a packet of a few bytes is compared with.
constexpr int64_t kStepsPerByte = 64;
constexpr int64_t kStepsFixed = 256;

using namespace Qt::StringLiterals;

// The wrapper's header or trailer: only its own pseudo-attributes, with
// values that hold no position.
bool isWrapper(QStringView target, QStringView data) {
    if (target != u"xpacket")
        return false;
    static const QRegularExpression pseudo(uR"(([A-Za-z:]+)\s*=\s*(["'])([^"']*)\2)"_s);
    static const QStringList names = {u"begin"_s, u"id"_s, u"bytes"_s, u"encoding"_s, u"end"_s};
    QString rest = data.toString();
    for (auto it = pseudo.globalMatch(data); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!names.contains(m.captured(1)) || textHoldsPosition(m.capturedView(3)))
            return false;
        rest.replace(m.captured(0), QString());
    }
    return rest.trimmed().isEmpty();
}

void requireNoPosition(const QByteArray& cleaned) {
    QXmlStreamReader reader(QString::fromUtf8(cleaned));
    reader.setNamespaceProcessing(false);
    std::vector<QString> texts;  // each open element's own text
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                if (nameHoldsPosition(reader.qualifiedName()))
                    std::abort();
                for (const QXmlStreamAttribute& a : reader.attributes())
                    if (!a.qualifiedName().startsWith(u"xmlns") &&
                        (nameHoldsPosition(a.qualifiedName()) || textHoldsPosition(a.value())))
                        std::abort();
                texts.emplace_back();
                break;
            case QXmlStreamReader::Characters:
                if (textHoldsPosition(reader.text()))
                    std::abort();
                if (!texts.empty())
                    texts.back() += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                if (texts.empty() || textHoldsPosition(texts.back()))
                    std::abort();
                texts.pop_back();
                break;
            case QXmlStreamReader::Comment:
                std::abort();
            case QXmlStreamReader::ProcessingInstruction:
                if (!isWrapper(reader.processingInstructionTarget(),
                               reader.processingInstructionData()))
                    std::abort();
                break;
            default:
                break;
        }
    }
    if (reader.hasError())
        std::abort();
}

// The digits of the planted positions.
const QStringList kPlantedDigits = {u"8.987"_s, u"47.6543"_s, u"9.8765"_s, u"52.591"_s};

// The packet with positions planted at the end of its first start tag: an
// attribute inside the tag, then an element, an element holding a pair in a
// sentence, and a CDATA section with markup, after it. None when the packet
// is no UTF-8 XML with a start tag that is not empty.
std::optional<QByteArray> planted(const QByteArray& packet) {
    const QString text = QString::fromUtf8(packet);
    if (text.toUtf8() != packet)
        return std::nullopt;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement)
        return std::nullopt;
    const qsizetype end = reader.characterOffset();
    if (end < 2 || end > text.size() || text[end - 1] != u'>' || text[end - 2] == u'/')
        return std::nullopt;
    QString out = text;
    out.insert(end,
               u"<exif:GPSLatitude>48,8.987N</exif:GPSLatitude>"
               u"<my:note>Taken at 47.6543, 9.8765</my:note>"
               u"<![CDATA[<exif:GPSLongitude>11,52.591E</exif:GPSLongitude>]]>"_s);
    out.insert(end - 1, u" drone-dji:LRFTargetLat=\"8.987\""_s);
    return out.toUtf8();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    const QByteArray packet =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)xmpForSave(packet, true, true);
    (void)bytesHoldPosition(packet);
    std::optional<QByteArray> cleaned;
    std::vector<JXmpLeftOutNote> told;
    {
        JReadMeter meter;
        JXmpLeftOutLog leftOut;
        cleaned = xmpWithoutGps(packet);
        if (meter.count() > kStepsPerByte * int64_t(size) + kStepsFixed)
            std::abort();
        told = leftOut.reasons();
    }
    const JXmpWithoutGps answer = xmpWithoutGpsOrWhy(packet);
    if (const JXmpLeftOut* why = std::get_if<JXmpLeftOut>(&answer)) {
        if (cleaned || told != std::vector{JXmpLeftOutNote(*why, JXmpPart::Main)})
            std::abort();
    } else if (!cleaned || *cleaned != std::get<QByteArray>(answer) || !told.empty()) {
        std::abort();
    }
    if (cleaned) {
        requireNoPosition(*cleaned);
        const std::optional<QByteArray> again = xmpWithoutGps(*cleaned);
        if (!again || *again != *cleaned)
            std::abort();
    }
    // Turning the orientation upright keeps a cleaned packet clean.
    const std::optional<QByteArray> upright = xmpForSave(packet, false, true);
    if (upright)
        requireNoPosition(*upright);
    // What was planted leaves no digit behind: a cleaned packet holds each
    // at most as often as the packet before the planting did.
    if (const std::optional<QByteArray> withPositions = planted(packet)) {
        if (const std::optional<QByteArray> out = xmpWithoutGps(*withPositions)) {
            requireNoPosition(*out);
            for (const QString& digits : kPlantedDigits)
                if (out->count(digits.toUtf8()) > packet.count(digits.toUtf8()))
                    std::abort();
        }
    }
    return 0;
}
