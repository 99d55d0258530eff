#include "imageio/jxmppacket.h"

#include <QRegularExpression>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kTiffNamespace = QStringLiteral("http://ns.adobe.com/tiff/1.0/");

// ---- Encodings ----

// How a packet's text is stored: 8-bit bytes (UTF-8, edited as they are) or
// one of the wide encodings, which are decoded first.
enum class XmpEncoding { Bytes, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// How a packet is stored: its encoding and the length of its byte order mark.
struct XmpForm {
    XmpEncoding encoding = XmpEncoding::Bytes;
    qsizetype mark = 0;
};

// The packet's form by its byte order mark, else by the zero bytes around its
// first '<' (markup is ASCII, so its wide forms pad it with zeros); none when
// the zeros say wide text that does not start on a character boundary.
std::optional<XmpForm> formOf(const QByteArray& p) {
    // UTF-32's little-endian mark begins with UTF-16's, so it is tried first.
    static const std::array<std::pair<QByteArrayView, XmpEncoding>, 5> marks = {{
        {QByteArrayView("\0\0\xFE\xFF", 4), XmpEncoding::Utf32Be},
        {QByteArrayView("\xFF\xFE\0\0", 4), XmpEncoding::Utf32Le},
        {QByteArrayView("\xFE\xFF", 2), XmpEncoding::Utf16Be},
        {QByteArrayView("\xFF\xFE", 2), XmpEncoding::Utf16Le},
        {QByteArrayView("\xEF\xBB\xBF", 3), XmpEncoding::Bytes},
    }};
    for (const auto& [mark, encoding] : marks)
        if (p.startsWith(mark))
            return XmpForm{encoding, mark.size()};
    const qsizetype lt = p.indexOf('<');
    if (lt < 0)
        return XmpForm{};
    auto zeros = [&](qsizetype from, qsizetype n) {
        for (qsizetype i = from; i < from + n; ++i)
            if (i < 0 || i >= p.size() || p[i] != 0)
                return false;
        return true;
    };
    auto aligned = [](bool ok, XmpEncoding e) {
        return ok ? std::optional(XmpForm{e, 0}) : std::nullopt;
    };
    if (zeros(lt + 1, 3))
        return aligned(lt % 4 == 0, XmpEncoding::Utf32Le);
    if (zeros(lt - 3, 3))
        return aligned(lt % 4 == 3, XmpEncoding::Utf32Be);
    if (lt % 2 == 0 && zeros(lt + 1, 1))
        return XmpForm{XmpEncoding::Utf16Le, 0};
    if (lt % 2 == 1 && zeros(lt - 1, 1))
        return XmpForm{XmpEncoding::Utf16Be, 0};
    return aligned(!zeros(lt - 1, 1) && !zeros(lt + 1, 1), XmpEncoding::Bytes);
}

QStringConverter::Encoding converterOf(XmpEncoding e) {
    switch (e) {
        case XmpEncoding::Utf16Le:
            return QStringConverter::Utf16LE;
        case XmpEncoding::Utf16Be:
            return QStringConverter::Utf16BE;
        case XmpEncoding::Utf32Le:
            return QStringConverter::Utf32LE;
        case XmpEncoding::Utf32Be:
            return QStringConverter::Utf32BE;
        case XmpEncoding::Bytes:
            break;
    }
    return QStringConverter::Utf8;
}

// The text of a wide packet after its byte order mark; none unless it is
// valid UTF-16 and encodes back to the same bytes, which refuses a broken last
// character, lone surrogates and code points beyond Unicode alike.
std::optional<QString> decodeWide(const QByteArray& packet, const XmpForm& form) {
    const QByteArrayView body = QByteArrayView(packet).sliced(form.mark);
    QStringDecoder decoder(converterOf(form.encoding), QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(body);
    QStringEncoder encoder(converterOf(form.encoding));
    const QByteArray back = encoder(text);
    if (decoder.hasError() || encoder.hasError() || !QStringView(text).isValidUtf16() ||
        back != body)
        return std::nullopt;
    return text;
}

// A decoded packet that declares its encoding now says UTF-8, as it will be.
void declareUtf8(QString& text) {
    static const QRegularExpression declaration(
        QStringLiteral(R"(^\s*<\?xml\s[^>]*?\bencoding\s*=\s*(["'])([^"']*)\1)"));
    const QRegularExpressionMatch m = declaration.match(text);
    if (m.hasMatch())
        text.replace(m.capturedStart(2), m.capturedLength(2), QStringLiteral("UTF-8"));
}

// ---- Positions ----

bool isXmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Where the white space right before `at` begins.
qsizetype spaceBefore(QStringView s, qsizetype at) {
    while (at > 0 && isXmlSpace(s[at - 1]))
        --at;
    return at;
}

// The local name of a qualified name, lower-cased; empty for a namespace
// declaration, which is never a property.
QString localName(QStringView qualified) {
    if (qualified == u"xmlns" || qualified.startsWith(u"xmlns:"))
        return QString();
    return qualified.mid(qualified.lastIndexOf(u':') + 1).toString().toLower();
}

// Whether a lower-cased name is one of a position's coordinates or measures
// (see the header for the names).
bool isCoordinateWord(const QString& lower) {
    static const QStringList whole = {// The W3C vocabulary and its kin.
                                      u"lat"_s, u"lon"_s, u"long"_s, u"lng"_s, u"lat_long"_s,
                                      u"latlong"_s, u"latlon"_s, u"latlng"_s,
                                      // Darwin Core's depth as the collector wrote it.
                                      u"verbatimdepth"_s};
    static const QStringList parts = {u"gps"_s,        u"latitude"_s,    u"longitude"_s,
                                      u"longtitude"_s, u"altitude"_s,    u"elevation"_s,
                                      u"coordinate"_s, u"footprintwkt"_s};
    // Darwin Core's measures of a place end so: elevations, depths and
    // distances above the surface, and the uncertainty of its coordinates.
    return whole.contains(lower) || lower.endsWith(u"inmeters") ||
           std::any_of(parts.begin(), parts.end(),
                       [&](const QString& part) { return lower.contains(part); });
}

// W3C geo's altitude, exactly "alt": RDF's container Alt is written with a
// capital.
bool isGeoAltitude(QStringView qualified) {
    return qualified == u"alt" || qualified.endsWith(u":alt");
}

// Whether a lower-cased name is a geometry's of GeoRSS, GML or GeoSPARQL:
// words that name a position only as an element or attribute.
bool isGeometryWord(const QString& lower) {
    static const QStringList words = {u"point"_s,
                                      u"line"_s,
                                      u"polygon"_s,
                                      u"box"_s,
                                      u"where"_s,
                                      u"elev"_s,
                                      u"pos"_s,
                                      u"poslist"_s,
                                      u"linestring"_s,
                                      u"linearring"_s,
                                      u"envelope"_s,
                                      u"lowercorner"_s,
                                      u"uppercorner"_s,
                                      u"multipoint"_s,
                                      u"aswkt"_s,
                                      u"asgml"_s,
                                      u"geometry"_s,
                                      u"hasgeometry"_s,
                                      u"hasdefaultgeometry"_s};
    return words.contains(lower);
}

// Whether a property of this qualified name holds a position, whatever its
// prefix or namespace.
bool isLocationName(QStringView qualified) {
    const QString lower = localName(qualified);
    if (lower.isEmpty())
        return false;
    return isGeoAltitude(qualified) || isCoordinateWord(lower) || isGeometryWord(lower);
}

// Every way a text value may spell a position, whatever property holds it.
// The patterns need numbers where a position has them, so that ordinary
// values (tone-curve points "32, 22", lens ranges "24/1 70/1 4/1 56/10",
// keywords with numbers) stay.
struct PositionPatterns {
    // Two decimal numbers, one with a fraction, that may be a latitude and a
    // longitude, and maybe a height: the whole value.
    QRegularExpression pair{
        uR"(^\s*([+-]?\d{1,3}(?:\.\d+)?)\s*[\x{B0}\x{BA}\x{2DA}]?\s*(?:[,;]\s*|\s+))"
        uR"(([+-]?\d{1,3}(?:\.\d+)?)\s*[\x{B0}\x{BA}\x{2DA}]?)"
        uR"((?:\s*(?:[,;]\s*|\s+)[+-]?\d+(?:\.\d+)?\s*m?)?\s*$)"_s};
    // ISO 6709: "+48.1020+011.5076+520CRSWGS_84/", the whole value.
    QRegularExpression iso6709{
        uR"(^\s*[+-]\d{2}(?:\d{2}(?:\d{2})?)?(?:\.\d+)?[+-]\d{3}(?:\d{2}(?:\d{2})?)?(?:\.\d+)?)"
        uR"((?:[+-]\d+(?:\.\d+)?)?(?:CRS[\w:.-]*)?/?\s*$)"_s};
    // Found anywhere in the value.
    std::vector<QRegularExpression> within = {
        // Degrees and minutes (and seconds) with a hemisphere: "48,6.123N",
        // "48 8 8.5N", "48°6'7.4\"N".
        QRegularExpression(
            uR"((?<![\w.])\d{1,3}(?:[.,]\d+)?[\s,\x{B0}\x{BA}\x{2DA}]+\d{1,2}(?:[.,]\d+)?)"
            uR"((?:['\x{2032}\x{2019}\s,]+\d{1,2}(?:[.,]\d+)?)?\s*(?:["\x{2033}\x{201D}]|'')?)"
            uR"(['\x{2032}\x{2019}]?\s*[NSEW](?![A-Za-z]))"_s),
        // Degrees with their minutes, or with a hemisphere on either side.
        QRegularExpression(
            uR"((?<![\d.,])\d{1,3}(?:[.,]\d+)?\s*[\x{B0}\x{BA}\x{2DA}]\s*\d{1,2}(?:[.,]\d+)?)"
            uR"(\s*['\x{2032}\x{2019}])"_s),
        QRegularExpression(
            uR"((?<![\d.,])\d{1,3}(?:[.,]\d+)?\s*[\x{B0}\x{BA}\x{2DA}]\s*[NSEW](?![A-Za-z]))"_s),
        QRegularExpression(
            uR"((?<![A-Za-z])[NSEW]\s*\d{1,3}(?:[.,]\d+)?\s*[\x{B0}\x{BA}\x{2DA}])"_s),
        // Decimal degrees with a hemisphere: "48.1357N".
        QRegularExpression(uR"((?<![\w.])\d{1,3}\.\d{3,}\s*[NSEW](?![A-Za-z]))"_s),
        // Well-known text: "POINT(11.5076 48.10205)", "LINESTRING Z (…)".
        QRegularExpression(
            uR"(\b(?:POINT|LINESTRING|POLYGON|MULTIPOINT|MULTILINESTRING|MULTIPOLYGON|)"
            uR"(GEOMETRYCOLLECTION|CIRCULARSTRING|COMPOUNDCURVE|CURVEPOLYGON|MULTICURVE|)"
            uR"(MULTISURFACE|TRIANGLE|TIN|POLYHEDRALSURFACE|BOX|BOX3D)\s*(?:ZM|Z|M)?\s*\(+\s*)"
            uR"([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?[\s,]+[+-]?(?:\d+\.?\d*|\.\d+))"_s,
            QRegularExpression::CaseInsensitiveOption),
        // GML (or KML) written as text.
        QRegularExpression(
            uR"(<\s*(?:[\w.-]+:)?(?:Point|pos|posList|coordinates|LineString|LinearRing|)"
            uR"(Polygon|Envelope|lowerCorner|upperCorner|MultiPoint|MultiCurve|MultiSurface)\b)"_s),
        // A geo URI: "geo:48.1,11.5".
        QRegularExpression(uR"(\bgeo:\s*[+-]?\d+(?:\.\d+)?\s*,\s*[+-]?\d+(?:\.\d+)?)"_s,
                           QRegularExpression::CaseInsensitiveOption),
    };
    // A key of a location's name with a number, as JSON or a query has it:
    // "latitude": 48.1, lat=48.1, "coordinates": [11.5, 48.1].
    // Two decimal numbers with fractions anywhere in free text.
    QRegularExpression pairWithin{
        uR"((?<![\w.])([+-]?\d{1,3}\.\d+)\s*[\x{B0}\x{BA}\x{2DA}]?\s*(?:[,;]\s*|\s+))"
        uR"(([+-]?\d{1,3}\.\d+)(?![\w.]))"_s};
    // Keys begin where a run of name characters does, so that a long run is
    // tried once, not from each of its characters.
    QRegularExpression key{
        uR"((?<![\w:.-])([\w:.-]+)["']?\s*[:=]\s*["']?\s*[\[(]?\s*[+-]?\.?\d)"_s};
};

const PositionPatterns& positionPatterns() {
    static const PositionPatterns patterns;
    return patterns;
}

bool isCoordinatePair(const QRegularExpressionMatch& m) {
    const QString a = m.captured(1);
    const QString b = m.captured(2);
    if (!a.contains(u'.') && !b.contains(u'.'))
        return false;
    const double x = std::abs(a.toDouble());
    const double y = std::abs(b.toDouble());
    return (x <= 90 && y <= 180) || (x <= 180 && y <= 90);
}

// Where the parser stands in the packet, and what a location found asks of
// the text: cuts (an empty replacement) and start tags written anew.
struct Edit {
    qsizetype from;
    qsizetype to;
    QString with;
};

// An element while it is read.
struct OpenElement {
    qsizetype cutFrom;   // its start tag's '<', less the white space before it
    qsizetype tagEnd;    // one past its start tag
    bool emptyTag;       // written as "<name/>": it ends where its tag does
    size_t editsBefore;  // the edits found before it, which its own cut keeps
    QString text;        // its own character data
};

// A value between double quotes, as a reader reads it back: the characters
// of markup as entities, and the white space that attribute-value
// normalisation would turn into spaces as character references.
QString escapedAttribute(const QString& value) {
    return value.toHtmlEscaped()
        .replace(u'\t', u"&#9;"_s)
        .replace(u'\n', u"&#10;"_s)
        .replace(u'\r', u"&#13;"_s);
}

// Whether a processing instruction is the packet's wrapper: "xpacket" with
// the header's or the trailer's pseudo-attributes and nothing else.
bool isPacketWrapper(QStringView target, QStringView data) {
    static const QRegularExpression header(
        uR"(^\s*begin\s*=\s*(["'])[^"'<>]{0,3}\1(?:\s+[A-Za-z]+\s*=\s*(["'])[\w-]*\2)*\s*$)"_s);
    static const QRegularExpression trailer(uR"(^\s*end\s*=\s*(["'])[rw]\1\s*$)"_s);
    return target == u"xpacket" &&
           (header.match(data).hasMatch() || trailer.match(data).hasMatch());
}

// Reads the packet with the toolkit's XML parser and finds what must go: the
// properties that hold a position, by name or by value (elements with all
// they hold, attributes), every comment and every processing instruction but
// the wrapper's. None when the parser does not accept the text as
// well-formed XML, when it holds a document type (whose entities may expand
// to anything), or when a piece of markup is not where the parser says it
// ends. Markup begins at the first '<' after the last one ends, since text
// holds none; elements are cut from there, start tags that lose an attribute
// are written anew from what the parser read.
std::optional<std::vector<Edit>> editsFor(const QString& s) {
    QXmlStreamReader reader(s);
    // Prefixes are not resolved: the names decide whatever their namespace,
    // and a packet that forgot a declaration is still a packet to clean.
    reader.setNamespaceProcessing(false);
    std::vector<Edit> edits;
    std::vector<OpenElement> open;
    qsizetype cursor = 0;  // one past the last piece of markup
    size_t cutDepth = 0;   // the depth of the location element being cut; 0: none
    // The '<' of the markup the parser has just read, which must begin with
    // `opening` and end with `closing` at the parser's offset.
    auto markup = [&](QStringView opening, QStringView closing) -> std::optional<qsizetype> {
        const qsizetype end = reader.characterOffset();
        const qsizetype lt = s.indexOf(u'<', cursor);
        if (lt < 0 || end > s.size() || end - lt < opening.size() + closing.size() ||
            !QStringView(s).sliced(lt).startsWith(opening) ||
            !QStringView(s).first(end).endsWith(closing))
            return std::nullopt;
        cursor = end;
        return lt;
    };
    auto cut = [&](const OpenElement& e, qsizetype to) {
        edits.resize(e.editsBefore);
        edits.push_back({e.cutFrom, to, QString()});
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (!reader.documentVersion().isEmpty() && !markup(u"<?xml", u"?>"))
                    return std::nullopt;
                break;
            case QXmlStreamReader::StartElement: {
                const QString name = reader.qualifiedName().toString();
                const std::optional<qsizetype> lt = markup(QString(u'<' + name), u">"_s);
                if (!lt)
                    return std::nullopt;
                const bool emptyTag = s[cursor - 2] == u'/';
                open.push_back({spaceBefore(s, *lt), cursor, emptyTag, edits.size(), QString()});
                if (cutDepth)
                    break;
                if (isLocationName(name)) {
                    cutDepth = open.size();
                    break;
                }
                const QXmlStreamAttributes attributes = reader.attributes();
                // A namespace that a position names cannot go, as its
                // prefix's properties would lose their meaning.
                for (const QXmlStreamAttribute& a : attributes)
                    if (localName(a.qualifiedName()).isEmpty() && textHoldsPosition(a.value()))
                        return std::nullopt;
                auto holdsPosition = [](const QXmlStreamAttribute& a) {
                    return isLocationName(a.qualifiedName()) ||
                           (!localName(a.qualifiedName()).isEmpty() &&
                            textHoldsPosition(a.value()));
                };
                if (std::none_of(attributes.begin(), attributes.end(), holdsPosition))
                    break;
                QString tag = u'<' + name;
                for (const QXmlStreamAttribute& a : attributes)
                    if (!holdsPosition(a))
                        tag += u' ' + a.qualifiedName().toString() + u"=\""_s +
                               escapedAttribute(a.value().toString()) + u'"';
                tag += emptyTag ? u"/>"_s : u">"_s;
                edits.push_back({*lt, cursor, tag});
                break;
            }
            case QXmlStreamReader::EndElement: {
                if (open.empty())
                    return std::nullopt;
                const OpenElement e = open.back();
                qsizetype end = e.tagEnd;
                if (!e.emptyTag) {
                    if (!markup(u"</"_s + reader.qualifiedName().toString(), u">"_s))
                        return std::nullopt;
                    end = cursor;
                }
                if (cutDepth == open.size()) {
                    cut(e, end);
                    cutDepth = 0;
                } else if (!cutDepth && textHoldsPosition(e.text)) {
                    cut(e, end);
                }
                open.pop_back();
                break;
            }
            case QXmlStreamReader::Characters:
                if (reader.isCDATA() && !markup(u"<![CDATA[", u"]]>"))
                    return std::nullopt;
                if (!open.empty())
                    open.back().text += reader.text();
                break;
            case QXmlStreamReader::Comment: {
                const std::optional<qsizetype> lt = markup(u"<!--", u"-->");
                if (!lt)
                    return std::nullopt;
                if (!cutDepth)
                    edits.push_back({*lt, cursor, QString()});
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                const QString target = reader.processingInstructionTarget().toString();
                const std::optional<qsizetype> lt = markup(u"<?"_s + target, u"?>"_s);
                if (!lt)
                    return std::nullopt;
                if (!cutDepth && !isPacketWrapper(target, reader.processingInstructionData()))
                    edits.push_back({*lt, cursor, QString()});
                break;
            }
            case QXmlStreamReader::EndDocument:
                break;
            default:  // a document type, an entity it did not resolve, an error
                return std::nullopt;
        }
    }
    if (reader.hasError() || !open.empty())
        return std::nullopt;
    return edits;
}

// The text without its positions, comments and foreign processing
// instructions; none when it cannot be read as XML. What it keeps is read
// once more and must need no edit: the edits never leave markup a reader
// takes otherwise.
std::optional<QString> cleanedText(const QString& text) {
    const std::optional<std::vector<Edit>> edits = editsFor(text);
    if (!edits)
        return std::nullopt;
    if (edits->empty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype kept = 0;
    for (const Edit& e : *edits) {
        out.append(QStringView(text).sliced(kept, e.from - kept));
        out.append(e.with);
        kept = e.to;
    }
    out.append(QStringView(text).sliced(kept));
    const std::optional<std::vector<Edit>> again = editsFor(out);
    if (!again || !again->empty())
        return std::nullopt;
    return out;
}

// The text of 8-bit packet bytes: UTF-8 that encodes back to the same bytes.
std::optional<QString> decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    QStringEncoder encoder(QStringConverter::Utf8);
    const QByteArray back = encoder(text);
    if (decoder.hasError() || encoder.hasError() || back != bytes)
        return std::nullopt;
    return text;
}

// The prefixes the packet binds to a namespace; the usual one when it binds
// none (a packet that relies on it being declared elsewhere).
QStringList prefixesOf(const QString& packet, const QString& uri, const QString& usual) {
    QStringList prefixes;
    const QRegularExpression declaration(
        QStringLiteral(R"(xmlns:([A-Za-z_][\w.-]*)\s*=\s*(["']))") +
        QRegularExpression::escape(uri) + QStringLiteral(R"(\2)"));
    for (auto it = declaration.globalMatch(packet); it.hasNext();)
        prefixes.append(it.next().captured(1));
    if (prefixes.isEmpty())
        prefixes.append(usual);
    prefixes.removeDuplicates();
    return prefixes;
}

}  // namespace

std::optional<QByteArray> xmpWithoutGps(const QByteArray& packet) {
    const std::optional<XmpForm> form = formOf(packet);
    if (!form)
        return std::nullopt;
    if (form->encoding != XmpEncoding::Bytes) {
        std::optional<QString> text = decodeWide(packet, *form);
        if (text)
            text = cleanedText(*text);
        if (!text)
            return std::nullopt;
        declareUtf8(*text);
        return text->toUtf8();
    }
    // Writers pad a packet with zero bytes, which XML does not allow: they
    // are left off.
    QByteArrayView body = QByteArrayView(packet).sliced(form->mark);
    while (!body.isEmpty() && body.back() == '\0')
        body.chop(1);
    const std::optional<QString> text = decodeUtf8(body);
    if (!text)
        return std::nullopt;
    const std::optional<QString> cleaned = cleanedText(*text);
    if (!cleaned)
        return std::nullopt;
    if (*cleaned == *text && form->mark + body.size() == packet.size())
        return packet;
    return packet.first(form->mark) + cleaned->toUtf8();
}

bool textHoldsPosition(QStringView text) {
    const PositionPatterns& p = positionPatterns();
    const QRegularExpressionMatch pair = p.pair.match(text);
    if (pair.hasMatch() && isCoordinatePair(pair))
        return true;
    if (p.iso6709.match(text).hasMatch())
        return true;
    for (const QRegularExpression& re : p.within)
        if (re.match(text).hasMatch())
            return true;
    for (auto it = p.key.globalMatch(text); it.hasNext();) {
        const QStringView key = it.next().capturedView(1);
        if (isGeoAltitude(key) || isCoordinateWord(localName(key)))
            return true;
    }
    return false;
}

bool freeTextHoldsPosition(QStringView text) {
    if (textHoldsPosition(text))
        return true;
    for (auto it = positionPatterns().pairWithin.globalMatch(text); it.hasNext();)
        if (isCoordinatePair(it.next()))
            return true;
    return false;
}

QByteArray xmpWithNormalOrientation(const QByteArray& packet) {
    QString s = QString::fromLatin1(packet);
    const QString before = s;
    for (const QString& prefix : prefixesOf(s, kTiffNamespace, QStringLiteral("tiff"))) {
        const QString name = QRegularExpression::escape(prefix) + QStringLiteral(":Orientation");
        // The value alone is replaced: as an attribute between its quotes, as
        // an element between its tags.
        const QRegularExpression attribute(QStringLiteral(R"(\s)") + name +
                                           QStringLiteral(R"(\s*=\s*(["'])([^"']*)\1)"));
        const QRegularExpression element(QStringLiteral("<") + name +
                                         QStringLiteral(R"(\s*>([^<]*)</)") + name +
                                         QStringLiteral(R"(\s*>)"));
        for (const QRegularExpression* re : {&attribute, &element}) {
            const int32_t group = re == &attribute ? 2 : 1;
            for (qsizetype from = 0;;) {
                const QRegularExpressionMatch m = re->match(s, from);
                if (!m.hasMatch())
                    break;
                s.replace(m.capturedStart(group), m.capturedLength(group), QStringLiteral("1"));
                from = m.capturedStart(group) + 1;
            }
        }
    }
    return s == before ? packet : s.toLatin1();
}

std::optional<QByteArray> xmpForSave(const QByteArray& packet, bool keepGps, bool pixelsRotated) {
    std::optional<QByteArray> out = keepGps ? packet : xmpWithoutGps(packet);
    if (out && pixelsRotated)
        out = xmpWithNormalOrientation(*out);
    return out;
}

bool mayHoldXmp(const QByteArray& bytes) {
    QByteArray narrowed = bytes;
    narrowed.replace('\0', QByteArrayView());
    narrowed = narrowed.toLower();
    for (const char* sign : {"xmpmeta", "xpacket", "<?xml", "rdf:", ":rdf", "rdf-syntax-ns"})
        if (narrowed.contains(sign))
            return true;
    return false;
}
