// Marker-level steps of JPEG reading and writing: the marker tests, joining
// and cutting ICC profile chunks, the Photoshop resource scan and the IPTC
// markers, and the list of markers a save writes. They see bytes only, so each
// can be tested and fuzzed without a JPEG stream around it.

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/metadata/jiptcrecord.h"
#include "core/metadata/jpositiontext.h"
#include "imageio/jfieldsleftout.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jxmppacket.h"

namespace {

constexpr uint8_t kIccTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr uint8_t kPhotoshopTag[14] = {'P', 'h', 'o', 't', 'o', 's', 'h',
                                       'o', 'p', ' ', '3', '.', '0', 0};
constexpr uint16_t kIptcResource = 0x0404;
constexpr char kXmpTag[] = "http://ns.adobe.com/xap/1.0/";  // and its zero byte
constexpr uint32_t kXmpTagBytes = sizeof(kXmpTag);

// Extended XMP: the part of a packet too long for one marker, cut into APP1
// markers that each carry the tag, the 32 hexadecimal digits of the MD5 of the
// whole part (which the main packet names in xmpNote:HasExtendedXMP), its
// length and the piece's offset (both 32-bit big-endian), then the piece.
constexpr char kXmpExtensionTag[] = "http://ns.adobe.com/xmp/extension/";  // and its zero byte
constexpr uint32_t kXmpExtensionTagBytes = sizeof(kXmpExtensionTag);
constexpr uint32_t kXmpGuidBytes = 32;
constexpr uint32_t kXmpExtensionHeader = kXmpExtensionTagBytes + kXmpGuidBytes + 8;
constexpr uint32_t kXmpExtensionPiece = kJpegMaxPayload - kXmpExtensionHeader;

bool startsWith(const uint8_t* data, uint32_t length, const void* tag, uint32_t n) {
    return data && length >= n && std::memcmp(data, tag, n) == 0;
}

void putBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

JJpegMarker markerOf(uint16_t code, const std::vector<uint8_t>& payload) {
    return JJpegMarker(payload.data(), uint32_t(payload.size()), code);
}

bool isXmpExtensionMarker(const JJpegMarker& m) {
    return m.marker() == JJpegCode::App1 && m.length() >= kXmpExtensionHeader &&
           startsWith(m.data(), m.length(), kXmpExtensionTag, kXmpExtensionTagBytes);
}

QByteArray guidOf(const JJpegMarker& m) {
    return QByteArray(reinterpret_cast<const char*>(m.data()) + kXmpExtensionTagBytes,
                      kXmpGuidBytes);
}

// The Extended XMP of a save without GPS, by the GUID of the source's
// markers: the markers that replace them (none when the pieces do not join
// into one part or the part cannot be cleaned: what they hold cannot be
// looked at, so it does not leave; the reason goes to the thread's
// JXmpLeftOutLog), and the GUID of the part written, for the main packet's
// reference. A part that goes unchanged goes as the source's markers,
// borrowed from the record.
struct ExtendedXmpOut {
    std::vector<JJpegMarker> markers;
    QByteArray guid;
};

ExtendedXmpOut extendedXmpWithoutGps(const std::vector<const JJpegMarker*>& pieces) {
    std::vector<const JJpegMarker*> sorted = pieces;
    auto offsetOf = [](const JJpegMarker* m) {
        return bigEndian32(m->data() + kXmpExtensionTagBytes + kXmpGuidBytes + 4);
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const JJpegMarker* a, const JJpegMarker* b) {
        return offsetOf(a) < offsetOf(b);
    });
    // Pieces that make no one part cannot be looked at for a location, nor
    // can a part that cannot be cleaned: the part is left out, and the
    // thread's log hears why as the extended part's, since the main packet
    // may well stay.
    auto leftOut = [](JXmpLeftOut why) {
        JXmpLeftOutLog::note(why, JXmpPart::Extended);
        return ExtendedXmpOut{};
    };
    const uint32_t fullLength =
        bigEndian32(sorted.front()->data() + kXmpExtensionTagBytes + kXmpGuidBytes);
    QByteArray part;
    for (const JJpegMarker* m : sorted) {
        if (bigEndian32(m->data() + kXmpExtensionTagBytes + kXmpGuidBytes) != fullLength ||
            offsetOf(m) != uint32_t(part.size()))
            return leftOut(JXmpLeftOut::ExtendedPartsDoNotMeet);
        part.append(reinterpret_cast<const char*>(m->data()) + kXmpExtensionHeader,
                    qsizetype(m->length() - kXmpExtensionHeader));
    }
    if (uint32_t(part.size()) != fullLength)
        return leftOut(JXmpLeftOut::ExtendedPartsDoNotMeet);
    const JXmpWithoutGps cleaned = xmpWithoutGpsOrWhy(part);
    if (const JXmpLeftOut* why = std::get_if<JXmpLeftOut>(&cleaned))
        return leftOut(*why);
    const QByteArray& edited = std::get<QByteArray>(cleaned);
    ExtendedXmpOut out;
    if (edited == part) {
        for (const JJpegMarker* m : pieces)
            out.markers.push_back(JJpegMarker::borrowing(*m));
        out.guid = guidOf(*pieces.front());
        return out;
    }
    out.guid = QCryptographicHash::hash(edited, QCryptographicHash::Md5).toHex().toUpper();
    for (qsizetype offset = 0; offset < edited.size(); offset += kXmpExtensionPiece) {
        const qsizetype n = std::min<qsizetype>(kXmpExtensionPiece, edited.size() - offset);
        std::vector<uint8_t> payload(kXmpExtensionTag, kXmpExtensionTag + kXmpExtensionTagBytes);
        payload.insert(payload.end(), out.guid.begin(), out.guid.end());
        putBigEndian32(payload, uint32_t(edited.size()));
        putBigEndian32(payload, uint32_t(offset));
        payload.insert(payload.end(), edited.begin() + offset, edited.begin() + offset + n);
        out.markers.push_back(markerOf(JJpegCode::App1, payload));
    }
    return out;
}

// The packet with the GUID of each part that was cut again replaced by the
// part's new one. It is read once, the GUID-long stretch at each place looked
// up, so that a packet costs the same however many parts were renamed.
QByteArray withNewGuids(const QByteArray& packet, const QHash<QByteArray, QByteArray>& renamed) {
    QByteArray out;
    out.reserve(packet.size());
    const qsizetype n = packet.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i + qsizetype(kXmpGuidBytes) <= n;) {
        const auto found =
            renamed.constFind(QByteArray::fromRawData(packet.constData() + i, kXmpGuidBytes));
        if (found == renamed.constEnd()) {
            ++i;
            continue;
        }
        out.append(packet.constData() + copied, i - copied);
        out.append(*found);
        i += kXmpGuidBytes;
        copied = i;
    }
    out.append(packet.constData() + copied, n - copied);
    return out;
}

// The namespace and name of the main packet's reference to its Extended XMP
// part: an attribute or an element whose text is the part's GUID.
constexpr QByteArrayView kXmpNoteNamespace = "http://ns.adobe.com/xmp/note/";
constexpr QByteArrayView kHasExtendedXmp = "HasExtendedXMP";

bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One start tag of a well-formed packet, read on its bytes.
struct XmlStartTag {
    struct Attribute {
        QByteArrayView name, value;
        qsizetype from, to;  // the blank before it to its closing quote
    };
    QByteArrayView name;
    std::vector<Attribute> attributes;  // namespace declarations apart
    std::vector<std::pair<QByteArray, QByteArray>>
        declarations;    // prefix ("" for the default), namespace
    bool empty = false;  // "/>"
    qsizetype end = 0;   // after its '>'
};

// The start tag whose '<' is at `at`; none when the bytes are not one.
// Attribute values hold no '<', and a quote only of the other kind.
std::optional<XmlStartTag> readStartTag(const QByteArray& packet, qsizetype at) {
    const qsizetype n = packet.size();
    const char* const p = packet.constData();
    auto skipBlanks = [&](qsizetype k) {
        while (k < n && isXmlBlank(p[k]))
            ++k;
        return k;
    };
    XmlStartTag tag;
    qsizetype k = at + 1;
    while (k < n && !isXmlBlank(p[k]) && p[k] != '/' && p[k] != '>')
        ++k;
    tag.name = QByteArrayView(p + at + 1, k - at - 1);
    for (;;) {
        const qsizetype from = k;
        k = skipBlanks(k);
        if (k >= n)
            return std::nullopt;
        if (p[k] == '/' || p[k] == '>')
            break;
        const qsizetype nameStart = k;
        while (k < n && !isXmlBlank(p[k]) && p[k] != '=')
            ++k;
        const QByteArrayView name(p + nameStart, k - nameStart);
        k = skipBlanks(k);
        if (k >= n || p[k] != '=')
            return std::nullopt;
        k = skipBlanks(k + 1);
        if (k >= n || (p[k] != '"' && p[k] != '\''))
            return std::nullopt;
        const qsizetype valueEnd = packet.indexOf(p[k], k + 1);
        if (valueEnd < 0)
            return std::nullopt;
        const QByteArrayView value(p + k + 1, valueEnd - k - 1);
        k = valueEnd + 1;
        if (name == "xmlns")
            tag.declarations.emplace_back(QByteArray(), value.toByteArray());
        else if (name.startsWith("xmlns:"))
            tag.declarations.emplace_back(name.sliced(6).toByteArray(), value.toByteArray());
        else
            tag.attributes.push_back({name, value, from, k});
    }
    tag.empty = p[k] == '/';
    if (tag.empty)
        ++k;
    if (k >= n || p[k] != '>')
        return std::nullopt;
    tag.end = k + 1;
    return tag;
}

// The packet without its references to the parts named in `gone`, each cut
// whole (the attribute with the blank before it, the element with its text):
// a reference to a part that is not in the file would send a reader looking
// for it, and an emptied one names nothing. Names are resolved through the
// packet's own namespace declarations, whatever prefix it binds. The packet
// is one the cleaner wrote, well-formed XML; should it not be read as such
// here, it comes back as it was.
QByteArray withoutReferencesTo(const QByteArray& packet, const QSet<QByteArray>& gone) {
    const qsizetype n = packet.size();
    const char* const p = packet.constData();
    // The namespace declarations in scope, innermost last.
    std::vector<std::pair<QByteArray, QByteArray>> bindings;
    struct Open {
        size_t bindings;         // how many were in scope outside it
        qsizetype start;         // its '<'
        qsizetype contentStart;  // after its start tag
        bool reference;          // a reference element, while it holds text alone
    };
    std::vector<Open> open;
    std::vector<std::pair<qsizetype, qsizetype>> cuts;  // [from, to)
    auto isReference = [&](QByteArrayView qualified, bool attribute) {
        const qsizetype colon = qualified.indexOf(':');
        const QByteArrayView prefix = colon < 0 ? QByteArrayView() : qualified.first(colon);
        // An attribute without a prefix is in no namespace.
        if (qualified.sliced(colon + 1) != kHasExtendedXmp || (attribute && colon < 0))
            return false;
        for (auto b = bindings.rbegin(); b != bindings.rend(); ++b)
            if (b->first == prefix)
                return b->second == kXmpNoteNamespace;
        return false;
    };
    auto skipPast = [&](qsizetype from, const char* end) {
        const qsizetype at = packet.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(std::strlen(end));
    };

    for (qsizetype i = packet.indexOf('<'); i >= 0 && i < n; i = packet.indexOf('<', i)) {
        const QByteArrayView rest(p + i, n - i);
        if (rest.startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.startsWith("<!")) {
            return packet;  // a document type, which the cleaner lets through nowhere
        } else if (rest.startsWith("</")) {
            const qsizetype close = packet.indexOf('>', i);
            if (close < 0 || open.empty())
                return packet;
            const Open element = open.back();
            open.pop_back();
            bindings.resize(element.bindings);
            const QByteArray text =
                packet.sliced(element.contentStart, i - element.contentStart).trimmed();
            if (element.reference && gone.contains(text))
                cuts.emplace_back(element.start, close + 1);
            i = close + 1;
        } else {
            const std::optional<XmlStartTag> tag = readStartTag(packet, i);
            if (!tag)
                return packet;
            const size_t outer = bindings.size();
            bindings.insert(bindings.end(), tag->declarations.begin(), tag->declarations.end());
            for (const XmlStartTag::Attribute& a : tag->attributes)
                if (isReference(a.name, true) && gone.contains(a.value.toByteArray()))
                    cuts.emplace_back(a.from, a.to);
            if (!open.empty())
                open.back().reference = false;  // it holds an element
            if (tag->empty)
                bindings.resize(outer);
            else
                open.push_back({outer, i, tag->end, isReference(tag->name, false)});
            i = tag->end;
        }
    }
    if (cuts.empty())
        return packet;
    // An attribute cut inside an element that is cut whole goes with it.
    std::sort(cuts.begin(), cuts.end());
    QByteArray out;
    out.reserve(n);
    qsizetype copied = 0;
    for (const auto& [from, to] : cuts) {
        if (from < copied)
            continue;
        out.append(p + copied, from - copied);
        copied = to;
    }
    out.append(p + copied, n - copied);
    return out;
}

// Whether a kept marker other than XMP may go out from a save without GPS.
// Only what the writer reads and judges does: a comment whose text gives no
// place, read in the encodings it may be written in. Every other marker (an
// application's own data, a content-credential box, a maker's block) may
// hold a position in a form the writer cannot read, so it is left out.
bool goesOutWithoutGps(const JJpegMarker& m) {
    return m.marker() == JJpegCode::Com &&
           !bytesHoldPosition(QByteArrayView(m.data(), qsizetype(m.length())));
}

}  // namespace

bool isExifMarker(uint16_t code, uint32_t length, const uint8_t* data) {
    return code == JJpegCode::App1 && length > 5 && startsWith(data, length, "Exif", 4);
}

bool isIccMarker(uint16_t code, uint32_t length, const uint8_t* data) {
    return code == JJpegCode::App2 && length > 13 && startsWith(data, length, kIccTag, 12);
}

bool isPhotoshopMarker(uint16_t code, uint32_t length, const uint8_t* data) {
    return code == JJpegCode::App13 && length > 13 && startsWith(data, length, kPhotoshopTag, 14);
}

bool isXmpMarker(uint16_t code, uint32_t length, const uint8_t* data) {
    return code == JJpegCode::App1 && startsWith(data, length, kXmpTag, kXmpTagBytes);
}

bool JJpegFile::readIccProfile(const std::vector<JJpegSegment>& iccMarkers,
                               JArray<uint8_t>& profile) {
    if (iccMarkers.empty())
        return false;
    for (const JJpegSegment& m : iccMarkers)
        if (!isIccMarker(m.code, m.length, m.data))
            return false;
    const uint32_t count = iccMarkers.front().data[13];
    if (count == 0 || iccMarkers.size() != count)
        return false;

    std::array<const JJpegSegment*, 256> bySequence{};
    uint32_t lowest = 255;
    for (const JJpegSegment& m : iccMarkers) {
        const uint32_t sequence = m.data[12];
        if (m.data[13] != count || sequence > count || bySequence[sequence])
            return false;
        bySequence[sequence] = &m;
        lowest = std::min(lowest, sequence);
    }
    // As many numbers as chunks, none repeated: they are complete when they
    // run from the lowest without a gap.
    int64_t total = 0;
    for (uint32_t s = lowest; s < lowest + count; ++s) {
        if (s > 255 || !bySequence[s])
            return false;
        total += bySequence[s]->length - 14;
    }
    JArray<uint8_t> joined;
    joined.resize(int32_t(total));
    uint8_t* out = joined.data();
    for (uint32_t s = lowest; s < lowest + count; ++s) {
        const JJpegSegment& m = *bySequence[s];
        out = std::copy(m.data + 14, m.data + m.length, out);
    }
    profile = std::move(joined);
    return true;
}

bool JJpegFile::readIptc(const std::vector<JJpegSegment>& photoshopMarkers, JArray<uint8_t>& iptc) {
    std::vector<uint8_t> joined;
    for (const JJpegSegment& m : photoshopMarkers)
        if (isPhotoshopMarker(m.code, m.length, m.data))
            joined.insert(joined.end(), m.data + 14, m.data + m.length);
    return findIptcResource(joined.data(), int64_t(joined.size()), iptc);
}

// Each resource: "8BIM", a 16-bit identifier, a name (a length byte and the
// name, padded to an even size), a 32-bit data size and the data, padded to an
// even size.
bool JJpegFile::findIptcResource(const uint8_t* data, int64_t n, JArray<uint8_t>& iptc) {
    if (!data)
        return false;
    int64_t pos = 0;
    while (n - pos >= 4 && std::memcmp(data + pos, "8BIM", 4) == 0) {
        pos += 4;
        if (n - pos < 3)
            return false;
        const uint16_t id = uint16_t(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        const int64_t nameField = (int64_t(data[pos]) + 2) & ~int64_t(1);
        if (n - pos < nameField + 4)
            return false;
        pos += nameField;
        const int64_t size = bigEndian32(data + pos);
        pos += 4;
        if (size > n - pos)
            return false;
        if (id == kIptcResource) {
            iptc.assign(data + pos, int32_t(size));
            return true;
        }
        pos += size + (size & 1);
    }
    return false;
}

std::vector<JJpegMarker> JJpegFile::writeIccProfile(const JArray<uint8_t>& profile) {
    std::vector<JJpegMarker> markers;
    const int64_t n = profile.count();
    if (n <= 0)
        return markers;
    const int64_t chunks = (n + kIccChunkData - 1) / kIccChunkData;
    if (chunks > 255)
        throw JEx(JTR("The ICC profile is too large for a JPEG file"));
    markers.reserve(size_t(chunks));
    for (int64_t k = 0; k < chunks; ++k) {
        const int64_t offset = k * kIccChunkData;
        const int64_t size = std::min<int64_t>(kIccChunkData, n - offset);
        std::vector<uint8_t> payload(kIccTag, kIccTag + 12);
        payload.push_back(uint8_t(k + 1));
        payload.push_back(uint8_t(chunks));
        payload.insert(payload.end(), profile.data() + offset, profile.data() + offset + size);
        markers.push_back(markerOf(JJpegCode::App2, payload));
    }
    return markers;
}

std::vector<JJpegMarker> JJpegFile::writeIptc(const JArray<uint8_t>& iptc) {
    std::vector<JJpegMarker> markers;
    if (!iptc.isSet())
        return markers;
    // Resource data is padded to an even size.
    std::vector<uint8_t> block(iptc.data(), iptc.data() + iptc.count());
    if (block.size() % 2)
        block.push_back(0);
    for (size_t offset = 0; offset < block.size(); offset += kIptcPiece) {
        const size_t size = std::min<size_t>(kIptcPiece, block.size() - offset);
        std::vector<uint8_t> payload(kPhotoshopTag, kPhotoshopTag + 14);
        if (offset == 0) {
            const uint8_t header[8] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
            payload.insert(payload.end(), header, header + 8);
            putBigEndian32(payload, uint32_t(block.size()));
        }
        payload.insert(payload.end(), block.begin() + ptrdiff_t(offset),
                       block.begin() + ptrdiff_t(offset + size));
        markers.push_back(markerOf(JJpegCode::App13, payload));
    }
    return markers;
}

bool JJpegFile::keepsMarker(const JJpegMarker& marker, JImageFileType fileType) {
    const uint16_t code = marker.marker();
    const uint32_t length = marker.length();
    const uint8_t* data = marker.data();
    if (code != JJpegCode::Com && (code < JJpegCode::App0 || code > JJpegCode::App15))
        return false;
    if (isExifMarker(code, length, data) || isIccMarker(code, length, data) ||
        isPhotoshopMarker(code, length, data))
        return false;
    if (code == JJpegCode::App0 &&
        (fileType == JImageFileType::JpegExif || startsWith(data, length, "JFIF", 4) ||
         startsWith(data, length, "JFXX", 4)))
        return false;
    if (code == JJpegCode::App14 && startsWith(data, length, "Adobe", 5))
        return false;
    // A multi-picture index names images stored after the first one's end,
    // which a save never writes: carried over, it would point past the end
    // of the file.
    if (code == JJpegCode::App2 && startsWith(data, length, "MPF\0", 4))
        return false;
    return true;
}

std::vector<JJpegMarker> JJpegFile::writeMarkers(const JImageMetadata& record,
                                                 const JSaveInfo& info, const JJpegMarker* exif,
                                                 bool pixelsRotated) {
    std::vector<JJpegMarker> icc;
    if (info.saveICC)
        icc = writeIccProfile(record.iccProfile);
    if (!icc.empty())
        JFieldsLeftOutLog::noteWritten(JMETADATA_FIELD_NAME(iccProfile));
    std::vector<JJpegMarker> iptc;
    if (info.saveIPTC) {
        std::vector<JIptcLeftOut> leftOut;
        iptc = writeIptc(iptcForSave(record.iptc, info.saveGPS, &leftOut));
        JFieldsLeftOutLog::noteIptc(leftOut);
    }
    if (!iptc.empty())
        JFieldsLeftOutLog::noteWritten(JMETADATA_FIELD_NAME(iptc));
    // Sized once: the record may hold millions of markers. Extended XMP cut
    // again never needs more pieces than it came in.
    std::vector<JJpegMarker> markers;
    markers.reserve(1 + icc.size() + iptc.size() + record.jpegMarkers.size());
    if (exif && info.fileType == JImageFileType::JpegExif)
        markers.push_back(*exif);
    for (JJpegMarker& m : icc)
        markers.push_back(std::move(m));
    for (JJpegMarker& m : iptc)
        markers.push_back(std::move(m));
    // Without GPS the Extended XMP is joined, edited like the main packet and
    // cut again under the GUID of what it now holds.
    std::map<QByteArray, std::vector<const JJpegMarker*>> extensions;
    if (!info.saveGPS)
        for (const auto& kept : record.jpegMarkers)
            if (isXmpExtensionMarker(*kept))
                extensions[guidOf(*kept)].push_back(kept.get());
    std::map<QByteArray, ExtendedXmpOut> extended;
    QHash<QByteArray, QByteArray> renamed;
    QSet<QByteArray> gone;
    for (const auto& [guid, pieces] : extensions) {
        ExtendedXmpOut& out = extended[guid];
        out = extendedXmpWithoutGps(pieces);
        if (out.markers.empty())
            gone.insert(guid);
        else if (guid != out.guid)
            renamed.insert(guid, out.guid);
    }
    std::set<QByteArray> written;

    for (const auto& kept : record.jpegMarkers) {
        if (!keepsMarker(*kept, info.fileType))
            continue;
        if (!info.saveGPS && isXmpExtensionMarker(*kept)) {
            // The whole part goes out where its first piece was.
            const QByteArray guid = guidOf(*kept);
            if (written.insert(guid).second)
                for (JJpegMarker& m : extended[guid].markers)
                    markers.push_back(std::move(m));
            continue;
        }
        const bool xmp = isXmpMarker(kept->marker(), kept->length(), kept->data());
        if (!info.saveGPS && !xmp && !goesOutWithoutGps(*kept)) {
            // A comment stays unless its text gives a place; other markers
            // go unread, as the save cannot read them, and are no field of
            // the photographer's that read as a location.
            if (kept->marker() == JJpegCode::Com)
                JFieldsLeftOutLog::noteJpegComment();
            continue;
        }
        if (!xmp) {
            markers.push_back(JJpegMarker::borrowing(*kept));
            continue;
        }
        const char* bytes = reinterpret_cast<const char*>(kept->data());
        const QByteArray packet(bytes + kXmpTagBytes, qsizetype(kept->length() - kXmpTagBytes));
        // Without GPS, a packet that cannot be cleaned is left out. The GUIDs
        // are replaced in the edited packet, which is UTF-8 whatever the
        // source's encoding was, and a part left out takes the packet's
        // reference to it along.
        std::optional<QByteArray> edited = xmpForSave(packet, info.saveGPS, pixelsRotated);
        if (!edited)
            continue;
        if (!gone.isEmpty())
            *edited = withoutReferencesTo(*edited, gone);
        if (!renamed.isEmpty())
            *edited = withNewGuids(*edited, renamed);
        QByteArray payload(bytes, kXmpTagBytes);
        payload += *edited;
        markers.emplace_back(reinterpret_cast<const uint8_t*>(payload.constData()),
                             uint32_t(payload.size()), kept->marker());
    }
    for (const JJpegMarker& m : markers)
        if (m.length() > kJpegMaxPayload)
            throw JEx(JTR("A JPEG marker of %1 bytes is too long to be written").arg(m.length()));
    return markers;
}
