#include "imageio/jxmppacket.h"

#include <QRegularExpression>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/jreadmeter.h"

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

bool isNamespaceDeclaration(QStringView qualified) {
    return qualified == u"xmlns" || qualified.startsWith(u"xmlns:");
}

// An attribute that gives the element a value of its own, unlike a namespace
// declaration or RDF's and XML's own syntax (rdf:about, rdf:parseType,
// xml:lang).
bool holdsValue(QStringView qualified) {
    return !isNamespaceDeclaration(qualified) && !qualified.startsWith(u"rdf:") &&
           !qualified.startsWith(u"xml:");
}

// The elements that frame a packet rather than describe the image: they stay
// when every property in them went. Told by the name's last letters, so that
// a long name is not read again.
bool isFrame(QStringView qualified) {
    for (const QStringView local : {u"xmpmeta", u"xapmeta", u"RDF"}) {
        const qsizetype prefix = qualified.size() - local.size();
        if (qualified.endsWith(local) && (prefix == 0 || qualified[prefix - 1] == u':'))
            return true;
    }
    return false;
}

// The toolkit's parser compares each attribute of an element with every
// earlier one, so an element with a great many takes time with the square of
// their number (100 000 attributes: most of a minute). A packet with an
// element of more than this many cannot be read in time in proportion to
// its size, and without the position it is left out; real packets have a
// few hundred at most.
constexpr qsizetype kMostAttributes = 1024;

// Real packets nest about twenty elements deep (xmpmeta, RDF, a description, a
// property, a container, an item, a description in it, and so on, a few
// times over in a raw converter's masks). The parser and the cleaner keep a
// record per open element, some 400 bytes; at this depth, ten times a real
// packet's, they hold about 100 kB, whatever the packet's size. A deeper
// packet is no real one and, without the position, is left out.
constexpr qsizetype kDeepestElement = 256;

// Whether every start tag has at most kMostAttributes attributes, counted by
// their '=' outside quotes; comments, CDATA sections, processing
// instructions and end tags are stepped over. Counts too many rather than
// too few where the text is no XML, which the parser then refuses anyway.
bool attributesWithinBound(QStringView s) {
    const qsizetype n = s.size();
    auto skipPast = [&](qsizetype from, QStringView end) {
        const qsizetype at = s.indexOf(end, from);
        return at < 0 ? n : at + end.size();
    };
    qsizetype i = 0;  // the scan reads forward from the start to here
    auto counted = [&](bool within) {
        JReadMeter::add(i);
        return within;
    };
    while (i < n) {
        i = s.indexOf(u'<', i);
        if (i < 0) {
            i = n;
            break;
        }
        const QStringView rest = s.sliced(i);
        if (rest.startsWith(u"<!--")) {
            i = skipPast(i + 4, u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            i = skipPast(i + 9, u"]]>");
        } else if (rest.startsWith(u"<?")) {
            i = skipPast(i + 2, u"?>");
        } else if (rest.startsWith(u"</") || rest.startsWith(u"<!")) {
            i = skipPast(i + 2, u">");
        } else {
            qsizetype count = 0;
            QChar quote;
            for (++i; i < n; ++i) {
                const QChar c = s[i];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'=') {
                    if (++count > kMostAttributes)
                        return counted(false);
                } else if (c == u'>') {
                    break;
                }
            }
        }
    }
    return counted(true);
}

// What a location found asks of the text: cuts (an empty replacement) and
// start tags written anew.
struct Edit {
    qsizetype from;
    qsizetype to;
    QString with;
};

// A run of character data or a CDATA section: where it stands.
struct TextPiece {
    qsizetype from;
    qsizetype to;
    bool blank;  // white space only
};

// Where a piece of markup the parser read stands in the text.
struct Markup {
    qsizetype at;         // its '<'
    qsizetype blankFrom;  // where the white space right before it begins, which a cut takes
};

// An element while it is read.
struct OpenElement {
    qsizetype cutFrom;              // its start tag's '<', less the white space before it
    qsizetype tagEnd;               // one past its start tag
    bool emptyTag;                  // written as "<name/>": it ends where its tag does
    size_t editsBefore;             // the edits found before it, which its own cut keeps
    bool keepsValue = false;        // an attribute of its own stays
    bool frame;                     // the packet's root, xmpmeta or RDF
    std::vector<TextPiece> pieces;  // its own character data
    // The pieces joined, as the parser read them, from the second piece on;
    // a first piece that reads as it stands in the packet is kept as a view
    // of the packet until then, since most elements have one piece.
    QString text;
    QStringView firstInPacket;
    bool pieceHolds = false;  // a piece gives a place on its own
    int32_t children = 0;
    int32_t childrenCut = 0;

    // Whether its own text gives a place: each piece as a reader of it alone
    // reads it, and all of them as one.
    bool textHoldsPosition() const {
        return pieceHolds || (pieces.size() > 1 && ::textHoldsPosition(text));
    }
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
    if (target != u"xpacket")
        return false;
    JReadMeter::add(data.size());
    return header.match(data).hasMatch() || trailer.match(data).hasMatch();
}

// Reads the packet with the toolkit's XML parser and finds what must go: the
// properties that hold a position, by name or by value (elements with all
// they hold, attributes), text that holds one beside other elements (alone),
// a property that a cut left empty, every comment and every processing
// instruction but the wrapper's. None when the parser does not accept the
// text as well-formed XML, when it holds a document type (whose entities may
// expand to anything), when a piece of markup is not where the parser says it
// ends, or when an element has too many attributes to be read in time.
// Markup begins at the first '<' after the last one ends, since text holds
// none; elements are cut from there, start tags that lose an attribute are
// written anew from what the parser read. The edits come in the order of the
// text. Each character is looked at a fixed number of times, all reading
// forward; the thread's JReadMeter counts them, and one step per element.
std::optional<std::vector<Edit>> editsFor(const QString& s, const QByteArray& utf8) {
    if (!attributesWithinBound(s))
        return std::nullopt;
    // The parser reads the text's UTF-8 bytes as they are, without a copy of
    // its own; a string added first fixes its decoding as UTF-8, as the text
    // was decoded, whatever the packet declares. Were it to read otherwise,
    // its offsets would not fall on the text's markup, and the packet would
    // not be cleaned. The bytes are given whole: the parser reads a token
    // that spans pieces given apart from its start again for each piece.
    QXmlStreamReader reader;
    reader.addData(QString());
    reader.addData(utf8);
    // Prefixes are not resolved: the names decide whatever their namespace,
    // and a packet that forgot a declaration is still a packet to clean.
    reader.setNamespaceProcessing(false);
    std::vector<Edit> edits;
    std::vector<OpenElement> open;
    qsizetype cursor = 0;     // one past the last piece of markup or text
    qsizetype blankFrom = 0;  // where the white space that runs up to the cursor begins
    size_t cutDepth = 0;      // the depth of the location element being cut; 0: none
    // Steps the cursor over text to the next '<' before `limit`, noting where
    // the white space before it begins, so that a cut that takes it along need
    // not read back; that '<', or none with the cursor at `limit`.
    auto toMarkup = [&](qsizetype limit) -> std::optional<qsizetype> {
        const qsizetype from = cursor;
        for (; cursor < limit && s[cursor] != u'<'; ++cursor)
            if (!isXmlSpace(s[cursor]))
                blankFrom = cursor + 1;
        JReadMeter::add(cursor - from);
        return cursor < limit ? std::optional(cursor) : std::nullopt;
    };
    // The markup the parser has just read, which must begin with `opening` and
    // end with `closing` at the parser's offset.
    auto markup = [&](QStringView opening, QStringView closing) -> std::optional<Markup> {
        const qsizetype end = reader.characterOffset();
        if (end > s.size())
            return std::nullopt;
        const std::optional<qsizetype> lt = toMarkup(end);
        JReadMeter::add(opening.size() + closing.size());
        if (!lt || end - *lt < opening.size() + closing.size() ||
            !QStringView(s).sliced(*lt).startsWith(opening) ||
            !QStringView(s).first(end).endsWith(closing))
            return std::nullopt;
        const Markup found{*lt, blankFrom};
        cursor = blankFrom = end;
        return found;
    };
    // Cuts the element on top from its start to `to`, in place of what was
    // found inside it, and counts it with its parent.
    auto cut = [&](qsizetype to) {
        const OpenElement& e = open.back();
        edits.resize(e.editsBefore);
        edits.push_back({e.cutFrom, to, QString()});
        if (open.size() >= 2)
            ++open[open.size() - 2].childrenCut;
    };
    for (;;) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (!reader.documentVersion().isEmpty() && !markup(u"<?xml", u"?>"))
                    return std::nullopt;
                break;
            case QXmlStreamReader::StartElement: {
                if (open.size() >= size_t(kDeepestElement))
                    return std::nullopt;
                JReadMeter::add(1);
                const QString name = reader.qualifiedName().toString();
                const std::optional<Markup> lt = markup(QString(u'<' + name), u">"_s);
                if (!lt)
                    return std::nullopt;
                const bool emptyTag = s[cursor - 2] == u'/';
                if (!open.empty())
                    ++open.back().children;
                open.push_back(OpenElement{.cutFrom = lt->blankFrom,
                                           .tagEnd = cursor,
                                           .emptyTag = emptyTag,
                                           .editsBefore = edits.size(),
                                           .frame = open.empty() || isFrame(name),
                                           .pieces = {},
                                           .text = {},
                                           .firstInPacket = {}});
                if (cutDepth)
                    break;
                if (nameHoldsPosition(name)) {
                    cutDepth = open.size();
                    break;
                }
                const QXmlStreamAttributes attributes = reader.attributes();
                // A namespace that a position names cannot go, as its
                // prefix's properties would lose their meaning.
                for (const QXmlStreamAttribute& a : attributes)
                    if (isNamespaceDeclaration(a.qualifiedName()) && textHoldsPosition(a.value()))
                        return std::nullopt;
                // Each attribute is judged once; the tag is written anew only
                // when one goes.
                std::vector<bool> goes(size_t(attributes.size()));
                bool anyGoes = false;
                for (qsizetype i = 0; i < attributes.size(); ++i) {
                    const QXmlStreamAttribute& a = attributes[i];
                    goes[size_t(i)] =
                        !isNamespaceDeclaration(a.qualifiedName()) &&
                        (nameHoldsPosition(a.qualifiedName()) || textHoldsPosition(a.value()));
                    anyGoes = anyGoes || goes[size_t(i)];
                    if (!goes[size_t(i)] && holdsValue(a.qualifiedName()))
                        open.back().keepsValue = true;
                }
                if (!anyGoes)
                    break;
                QString tag = u'<' + name;
                for (qsizetype i = 0; i < attributes.size(); ++i)
                    if (!goes[size_t(i)])
                        tag += u' ' + attributes[i].qualifiedName().toString() + u"=\""_s +
                               escapedAttribute(attributes[i].value().toString()) + u'"';
                tag += emptyTag ? u"/>"_s : u">"_s;
                JReadMeter::add(tag.size());
                edits.push_back({lt->at, cursor, tag});
                break;
            }
            case QXmlStreamReader::EndElement: {
                if (open.empty())
                    return std::nullopt;
                OpenElement& e = open.back();
                qsizetype end = e.tagEnd;
                if (!e.emptyTag) {
                    if (!markup(u"</"_s + reader.qualifiedName().toString(), u">"_s))
                        return std::nullopt;
                    end = cursor;
                }
                if (cutDepth == open.size()) {
                    cut(end);
                    cutDepth = 0;
                } else if (!cutDepth) {
                    const bool textHolds = e.textHoldsPosition();
                    const bool blank = std::all_of(e.pieces.begin(), e.pieces.end(),
                                                   [](const TextPiece& p) { return p.blank; });
                    if (textHolds && e.children == 0 && !e.keepsValue) {
                        cut(end);
                    } else {
                        // Text beside elements or in an element with values of
                        // its own, which a reader may take for properties
                        // (markup in a CDATA section), goes alone.
                        if (textHolds)
                            for (const TextPiece& p : e.pieces)
                                if (!p.blank)
                                    edits.push_back({p.from, p.to, QString()});
                        const bool emptied = e.children > 0 && e.childrenCut == e.children &&
                                             (textHolds || blank) && !e.keepsValue && !e.frame;
                        if (emptied)
                            cut(end);
                    }
                }
                open.pop_back();
                break;
            }
            case QXmlStreamReader::Characters: {
                qsizetype from = cursor;
                if (reader.isCDATA()) {
                    const std::optional<Markup> lt = markup(u"<![CDATA[", u"]]>");
                    if (!lt)
                        return std::nullopt;
                    from = lt->at;
                } else {
                    // Character data runs to the next markup, whose '<' the
                    // parser has read when it reports the data, or to the end.
                    // The text is read no further than the parser read it.
                    const qsizetype read = reader.characterOffset();
                    const std::optional<qsizetype> lt =
                        toMarkup(std::clamp(read, cursor, s.size()));
                    if (!lt && cursor < s.size() && s[cursor] != u'<')
                        return std::nullopt;
                    const qsizetype end = cursor;
                    if (read != end && read != end + 1)
                        return std::nullopt;
                }
                // Each piece is judged as it is read; what the element's
                // pieces say together is judged when it ends.
                if (!open.empty() && !cutDepth) {
                    OpenElement& e = open.back();
                    const QStringView text = reader.text();
                    const bool blank = reader.isWhitespace();
                    e.pieces.push_back({from, cursor, blank});
                    e.pieceHolds = e.pieceHolds || (!blank && textHoldsPosition(text));
                    if (e.pieces.size() == 1) {
                        const QStringView source =
                            reader.isCDATA() ? QStringView(s).sliced(from + 9, cursor - from - 12)
                                             : QStringView(s).sliced(from, cursor - from);
                        JReadMeter::add(source.size());
                        if (source == text) {
                            e.firstInPacket = source;
                        } else {
                            e.text = text.toString();
                            JReadMeter::add(text.size());
                        }
                    } else {
                        if (e.pieces.size() == 2 && e.text.isEmpty()) {
                            e.text = e.firstInPacket.toString();
                            JReadMeter::add(e.text.size());
                        }
                        e.text += text;
                        JReadMeter::add(text.size());
                    }
                }
                break;
            }
            case QXmlStreamReader::Comment: {
                const std::optional<Markup> lt = markup(u"<!--", u"-->");
                if (!lt)
                    return std::nullopt;
                if (!cutDepth)
                    edits.push_back({lt->at, cursor, QString()});
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                const QString target = reader.processingInstructionTarget().toString();
                const std::optional<Markup> lt = markup(u"<?"_s + target, u"?>"_s);
                if (!lt)
                    return std::nullopt;
                if (!cutDepth && !isPacketWrapper(target, reader.processingInstructionData()))
                    edits.push_back({lt->at, cursor, QString()});
                break;
            }
            case QXmlStreamReader::EndDocument:
                break;
            default:  // a document type, an entity it did not resolve, an error
                return std::nullopt;
        }
        if (reader.atEnd())
            break;
    }
    if (reader.hasError() || !open.empty())
        return std::nullopt;
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.from < b.from; });
    return edits;
}

// A packet cleaned of its positions, comments and foreign processing
// instructions, as UTF-8.
struct Cleaned {
    QByteArray utf8;
    bool changed = false;
};

// The text without its positions, comments and foreign processing
// instructions; none when it cannot be read as XML. What it keeps is read
// once more and must need no edit: the edits never leave markup a reader
// takes otherwise. `utf8` is the text in UTF-8.
std::optional<Cleaned> cleaned(QString text, const QByteArray& utf8) {
    const std::optional<std::vector<Edit>> edits = editsFor(text, utf8);
    if (!edits)
        return std::nullopt;
    if (edits->empty())
        return Cleaned{utf8, false};
    QString out;
    out.reserve(text.size());
    qsizetype kept = 0;
    for (const Edit& e : *edits) {
        out.append(QStringView(text).sliced(kept, e.from - kept));
        out.append(e.with);
        kept = e.to;
    }
    out.append(QStringView(text).sliced(kept));
    text = QString();  // a large packet is not held three times over
    Cleaned result{out.toUtf8(), true};
    const std::optional<std::vector<Edit>> again = editsFor(out, result.utf8);
    if (!again || !again->empty())
        return std::nullopt;
    return result;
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
        if (!text)
            return std::nullopt;
        declareUtf8(*text);
        const QByteArray utf8 = text->toUtf8();
        const std::optional<Cleaned> out = cleaned(std::move(*text), utf8);
        return out ? std::optional(out->utf8) : std::nullopt;
    }
    // Writers pad a packet with zero bytes, which XML does not allow: they
    // are left off.
    QByteArrayView body = QByteArrayView(packet).sliced(form->mark);
    while (!body.isEmpty() && body.back() == '\0')
        body.chop(1);
    std::optional<QString> text = decodeUtf8(body);
    if (!text)
        return std::nullopt;
    // The body read in place: what goes out is always a copy of it.
    const QByteArray bodyBytes = QByteArray::fromRawData(body.data(), body.size());
    const std::optional<Cleaned> out = cleaned(std::move(*text), bodyBytes);
    if (!out)
        return std::nullopt;
    if (!out->changed)
        return form->mark + body.size() == packet.size() ? packet
                                                         : packet.first(form->mark + body.size());
    return packet.first(form->mark) + out->utf8;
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
