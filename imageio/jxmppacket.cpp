#include "imageio/jxmppacket.h"

#include <QRegularExpression>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QStringView>
#include <array>
#include <utility>
#include <vector>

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

// ---- Finding locations ----

bool isXmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Characters of a qualified name, loosely: everything but white space,
// controls and the characters that end a name. Bytes above ASCII count, so
// that a prefix of any letters (and UTF-8 read byte by byte) is a name.
bool isNameChar(QChar c) {
    return c.unicode() > 0x20 && !QStringView(u"\"'<>=/?!&;").contains(c);
}

qsizetype nameEnd(QStringView s, qsizetype at) {
    while (at < s.size() && isNameChar(s[at]))
        ++at;
    return at;
}

qsizetype skipSpace(QStringView s, qsizetype at) {
    while (at < s.size() && isXmlSpace(s[at]))
        ++at;
    return at;
}

// Where the white space right before `at` begins.
qsizetype spaceBefore(QStringView s, qsizetype at) {
    while (at > 0 && isXmlSpace(s[at - 1]))
        --at;
    return at;
}

// Whether a property of this qualified name holds a location (see the header
// for the names). Namespace declarations are never properties.
bool isLocationName(QStringView qualified) {
    const qsizetype colon = qualified.lastIndexOf(u':');
    if (qualified == u"xmlns" || (colon >= 0 && qualified.left(colon) == u"xmlns"))
        return false;
    const QStringView local = qualified.mid(colon + 1);
    if (local == u"alt")
        return true;
    const QString lower = local.toString().toLower();
    for (const char16_t* word :
         {u"lat", u"lon", u"long", u"lng", u"lat_long", u"latlong", u"latlon", u"latlng"})
        if (lower == QStringView(word))
            return true;
    for (const char16_t* part : {u"gps", u"latitude", u"longitude", u"longtitude", u"altitude",
                                 u"coordinates", u"footprintwkt"})
        if (lower.contains(QStringView(part)))
            return true;
    return false;
}

// Whether text that could not be read as markup may still name a location
// for a reader less strict than this one.
bool mentionsLocation(QStringView text) {
    const QString lower = text.toString().toLower();
    for (const char16_t* part :
         {u"gps", u"lat", u"lon", u"lng", u"alt", u"coordinates", u"footprint"})
        if (lower.contains(QStringView(part)))
            return true;
    return false;
}

using Range = std::pair<qsizetype, qsizetype>;  // [from, to)

// One piece of markup, from its '<' to one past its '>'.
struct Markup {
    enum class Kind { Open, Close, Empty, Other } kind = Kind::Other;
    qsizetype end = -1;  // -1: it does not end, or is nothing this reader knows
    QStringView name;
    std::vector<Range> locationAttributes;  // each with the white space before it
};

// Reads the markup at `lt`: comments, character data, processing instructions,
// end tags and start tags with their attributes. Declarations ("<!DOCTYPE")
// can define entities that expand to markup, so they are not read.
Markup readMarkup(QStringView s, qsizetype lt) {
    Markup m;
    const QStringView rest = s.mid(lt);
    auto through = [&](QStringView close, qsizetype from) {
        const qsizetype at = s.indexOf(close, from);
        return at < 0 ? -1 : at + close.size();
    };
    if (rest.startsWith(u"<!--")) {
        m.end = through(u"-->", lt + 4);
        return m;
    }
    if (rest.startsWith(u"<![CDATA[")) {
        m.end = through(u"]]>", lt + 9);
        return m;
    }
    if (rest.startsWith(u"<?")) {
        m.end = through(u"?>", lt + 2);
        return m;
    }
    const bool close = rest.startsWith(u"</");
    const qsizetype nameAt = lt + (close ? 2 : 1);
    qsizetype at = nameEnd(s, nameAt);
    if (at == nameAt)
        return m;
    m.name = s.mid(nameAt, at - nameAt);
    if (close) {
        at = skipSpace(s, at);
        if (at < s.size() && s[at] == u'>') {
            m.kind = Markup::Kind::Close;
            m.end = at + 1;
        }
        return m;
    }
    for (;;) {
        const qsizetype attribute = skipSpace(s, at);
        if (attribute >= s.size())
            return m;
        if (s[attribute] == u'>') {
            m.kind = Markup::Kind::Open;
            m.end = attribute + 1;
            return m;
        }
        if (s.mid(attribute).startsWith(u"/>")) {
            m.kind = Markup::Kind::Empty;
            m.end = attribute + 2;
            return m;
        }
        const qsizetype nameStop = nameEnd(s, attribute);
        qsizetype value = skipSpace(s, nameStop);
        if (nameStop == attribute || value >= s.size() || s[value] != u'=')
            return m;
        value = skipSpace(s, value + 1);
        if (value >= s.size() || (s[value] != u'"' && s[value] != u'\''))
            return m;
        const qsizetype quote = s.indexOf(s[value], value + 1);
        if (quote < 0)
            return m;
        if (isLocationName(s.mid(attribute, nameStop - attribute)))
            m.locationAttributes.push_back({at, quote + 1});
        at = quote + 1;
    }
}

// The ranges that hold a location, in order and apart: attributes with the
// white space before them, elements with it and everything inside them.
// None when a location cannot be cut out (see xmpWithoutGps).
std::optional<std::vector<Range>> locationsIn(QStringView s) {
    std::vector<Range> cuts;
    // The location element being cut: its name, where its cut begins and how
    // deep elements of its name nest inside it, so the end found is its own.
    QStringView cutting;
    qsizetype cutFrom = -1;
    int64_t depth = 0;
    for (qsizetype at = 0;;) {
        const qsizetype lt = s.indexOf(u'<', at);
        if (lt < 0)
            break;
        const Markup m = readMarkup(s, lt);
        if (m.end < 0) {
            if (cutFrom >= 0 || mentionsLocation(s.mid(lt)))
                return std::nullopt;
            return cuts;
        }
        at = m.end;
        if (cutFrom >= 0) {
            if (m.name == cutting && m.kind == Markup::Kind::Open)
                ++depth;
            else if (m.name == cutting && m.kind == Markup::Kind::Close && --depth == 0) {
                cuts.push_back({cutFrom, m.end});
                cutFrom = -1;
            }
            continue;
        }
        const bool element = m.kind == Markup::Kind::Open || m.kind == Markup::Kind::Empty;
        if (element && isLocationName(m.name)) {
            const qsizetype from = spaceBefore(s, lt);
            if (m.kind == Markup::Kind::Empty) {
                cuts.push_back({from, m.end});
            } else {
                cutting = m.name;
                cutFrom = from;
                depth = 1;
            }
            continue;
        }
        cuts.insert(cuts.end(), m.locationAttributes.begin(), m.locationAttributes.end());
    }
    if (cutFrom >= 0)
        return std::nullopt;
    return cuts;
}

// The text without its locations; none when they cannot be cut out.
std::optional<QString> withoutLocations(const QString& text) {
    const std::optional<std::vector<Range>> cuts = locationsIn(text);
    if (!cuts)
        return std::nullopt;
    QString out;
    out.reserve(text.size());
    qsizetype kept = 0;
    for (const auto& [from, to] : *cuts) {
        out.append(QStringView(text).mid(kept, from - kept));
        kept = to;
    }
    out.append(QStringView(text).mid(kept));
    return out;
}

// Whether zero bytes among 8-bit text make wide text that holds a location,
// which a reader decoding that part as UTF-16 or UTF-32 would find.
bool hidesWideLocation(const QByteArray& bytes) {
    if (!bytes.contains('\0'))
        return false;
    QByteArray narrowed = bytes;
    narrowed.replace('\0', QByteArrayView());
    const std::optional<std::vector<Range>> cuts = locationsIn(QString::fromLatin1(narrowed));
    return !cuts || !cuts->empty();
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
    std::optional<QByteArray> out;
    if (form->encoding != XmpEncoding::Bytes) {
        std::optional<QString> text = decodeWide(packet, *form);
        if (text)
            text = withoutLocations(*text);
        if (text) {
            declareUtf8(*text);
            out = text->toUtf8();
        }
    } else {
        // Latin-1 maps every byte to one character and back, so the bytes
        // that are not edited come out exactly as they went in.
        const QString before = QString::fromLatin1(packet);
        if (const std::optional<QString> after = withoutLocations(before))
            out = *after == before ? packet : after->toLatin1();
    }
    if (out && hidesWideLocation(*out))
        return std::nullopt;
    return out;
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
