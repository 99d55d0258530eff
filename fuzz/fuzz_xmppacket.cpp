// Feeds arbitrary bytes to the XMP packet edits as a packet read from a file.
// The edits never fail. A packet cleaned of its position is UTF-8 XML that the
// toolkit's parser accepts, and it holds none: no element or attribute named
// as a coordinate, no value that spells a position, no comment and no
// processing instruction but the packet's wrapper. Cleaning it again changes
// nothing.

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "imageio/jxmppacket.h"

namespace {

// The names every cleaning removes, looked for without the cleaner's help.
bool namesCoordinate(QStringView qualified) {
    const QString lower = qualified.toString().toLower();
    if (lower.startsWith(u"xmlns"))
        return false;
    for (const char16_t* word : {u"gps", u"latitude", u"longitude", u"altitude"})
        if (lower.contains(QStringView(word)))
            return true;
    return false;
}

void requireNoPosition(const QByteArray& cleaned) {
    QXmlStreamReader reader(QString::fromUtf8(cleaned));
    reader.setNamespaceProcessing(false);
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                if (namesCoordinate(reader.qualifiedName()))
                    std::abort();
                for (const QXmlStreamAttribute& a : reader.attributes())
                    if (namesCoordinate(a.qualifiedName()) ||
                        (!a.qualifiedName().startsWith(u"xmlns") && textHoldsPosition(a.value())))
                        std::abort();
                text.clear();
                break;
            case QXmlStreamReader::Characters:
                text += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                if (textHoldsPosition(text))
                    std::abort();
                text.clear();
                break;
            case QXmlStreamReader::Comment:
                std::abort();
            case QXmlStreamReader::ProcessingInstruction:
                if (reader.processingInstructionTarget() != u"xpacket")
                    std::abort();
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
    if (size > size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    const QByteArray packet =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)mayHoldXmp(packet);
    (void)xmpForSave(packet, true, true);
    const std::optional<QByteArray> cleaned = xmpWithoutGps(packet);
    if (!cleaned)
        return 0;
    requireNoPosition(*cleaned);
    const std::optional<QByteArray> again = xmpWithoutGps(*cleaned);
    if (!again || *again != *cleaned)
        std::abort();
    // Turning the orientation upright keeps a cleaned packet clean.
    const std::optional<QByteArray> upright = xmpForSave(packet, false, true);
    if (upright)
        requireNoPosition(*upright);
    return 0;
}
