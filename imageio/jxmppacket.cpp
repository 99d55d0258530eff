#include "imageio/jxmppacket.h"

#include <QRegularExpression>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <utility>
#include <variant>
#include <vector>

#include "core/jcpuinfo.h"
#include "core/jreadmeter.h"
#include "imageio/jfieldsleftout.h"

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

// The packet's form by its byte order mark, else by the zero bytes of its
// first character, as XML tells an encoding without a mark: a packet begins
// with markup or the blanks before it, all ASCII, which UTF-16 writes with one
// zero byte and UTF-32 with three, before it when big-endian and after it
// when little-endian. Zeros around a later character say nothing sure: in
// UTF-32BE the three before the next character follow a '<' as in UTF-32LE.
// What begins otherwise is 8-bit text; a packet that is no XML in the form
// told fails to decode or to parse.
XmpForm formOf(const QByteArray& p) {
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
    // Whether byte i is there and zero, or there and not.
    auto zero = [&](qsizetype i) { return i < p.size() && p[i] == '\0'; };
    auto set = [&](qsizetype i) { return i < p.size() && p[i] != '\0'; };
    // UTF-32's zeros take in UTF-16's, so UTF-32 is tried first.
    if (zero(0) && zero(1) && zero(2) && set(3))
        return XmpForm{XmpEncoding::Utf32Be, 0};
    if (set(0) && zero(1) && zero(2) && zero(3))
        return XmpForm{XmpEncoding::Utf32Le, 0};
    if (zero(0) && set(1))
        return XmpForm{XmpEncoding::Utf16Be, 0};
    if (set(0) && zero(1))
        return XmpForm{XmpEncoding::Utf16Le, 0};
    return XmpForm{};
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

// The bytes of one character of the encoding, or of its smallest part.
qsizetype unitOf(XmpEncoding e) {
    switch (e) {
        case XmpEncoding::Utf16Le:
        case XmpEncoding::Utf16Be:
            return 2;
        case XmpEncoding::Utf32Le:
        case XmpEncoding::Utf32Be:
            return 4;
        case XmpEncoding::Bytes:
            break;
    }
    return 1;
}

// The packet's bytes after its byte order mark without the zero bytes that
// pad it, which XML does not allow: whole zero characters of its encoding
// at the end, and a last character that the padding cut short and that is
// all zeros (a writer's one zero byte after a UTF-16 packet).
QByteArrayView withoutPadding(const QByteArray& packet, const XmpForm& form) {
    QByteArrayView body = QByteArrayView(packet).sliced(form.mark);
    const qsizetype unit = unitOf(form.encoding);
    auto endsInZeros = [&](qsizetype n) {
        return n > 0 && n <= body.size() &&
               std::all_of(body.end() - n, body.end(), [](char c) { return c == '\0'; });
    };
    if (const qsizetype partial = body.size() % unit; endsInZeros(partial))
        body.chop(partial);
    while (body.size() % unit == 0 && endsInZeros(unit))
        body.chop(unit);
    JReadMeter::add(packet.size() - form.mark - body.size());
    return body;
}

// The text of a wide packet's body; none unless it is valid UTF-16 and
// encodes back to the same bytes, which refuses a broken last character,
// lone surrogates and code points beyond Unicode alike.
std::optional<QString> decodeWide(QByteArrayView body, XmpEncoding encoding) {
    QStringDecoder decoder(converterOf(encoding), QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(body);
    QStringEncoder encoder(converterOf(encoding));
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

// Whether `s` holds `what` from `at` on. The cleaner compares a few characters
// of markup at every token; compared here in line, they cost less than the
// call that finds a literal's length and the one that compares.
bool holdsAt(QStringView s, qsizetype at, QStringView what) {
    if (at < 0 || s.size() - at < what.size())
        return false;
    const char16_t* here = s.utf16() + at;
    for (qsizetype i = 0; i < what.size(); ++i)
        if (here[i] != what.utf16()[i])
            return false;
    return true;
}

// The same for ASCII markup written in the source.
template <size_t N>
bool holdsAt(QStringView s, qsizetype at, const char (&what)[N]) {
    constexpr qsizetype n = qsizetype(N) - 1;
    if (at < 0 || s.size() - at < n)
        return false;
    const char16_t* here = s.utf16() + at;
    for (qsizetype i = 0; i < n; ++i)
        if (here[i] != char16_t(what[i]))
            return false;
    return true;
}

bool isNamespaceDeclaration(QStringView qualified) {
    return holdsAt(qualified, 0, "xmlns") && (qualified.size() == 5 || qualified[5] == u':');
}

// An attribute that gives the element a value of its own, unlike a namespace
// declaration or RDF's and XML's own syntax (rdf:about, rdf:parseType,
// xml:lang).
bool holdsValue(QStringView qualified) {
    return !isNamespaceDeclaration(qualified) && !holdsAt(qualified, 0, "rdf:") &&
           !holdsAt(qualified, 0, "xml:");
}

// The elements that frame a packet rather than describe the image: they stay
// when every property in them went. Told by the name's last letters, so that
// a long name is not read again.
bool isFrame(QStringView qualified) {
    auto endsIn = [&]<size_t N>(const char(&local)[N]) {
        const qsizetype prefix = qualified.size() - qsizetype(N - 1);
        return holdsAt(qualified, prefix, local) && (prefix == 0 || qualified[prefix - 1] == u':');
    };
    return endsIn("xmpmeta") || endsIn("xapmeta") || endsIn("RDF");
}

// The property a save names the entries of an element by: RDF's own
// elements (a list, an item, a description) belong to the property around
// them, so that an item of dc:subject is a keyword; any other element is a
// property of its own, known by its usual prefix or else Other. A name that
// differs from every known one in length is told at once.
JXmpProperty propertyOf(QStringView qualified, JXmpProperty around) {
    if (holdsAt(qualified, 0, "rdf:"))
        return around;
    struct Known {
        QStringView name;
        JXmpProperty property;
    };
    static constexpr Known known[] = {
        {u"dc:title", JXmpProperty::Title},
        {u"dc:description", JXmpProperty::Description},
        {u"tiff:ImageDescription", JXmpProperty::Description},
        {u"dc:subject", JXmpProperty::Keyword},
        {u"dc:creator", JXmpProperty::Creator},
        {u"tiff:Artist", JXmpProperty::Creator},
        {u"dc:rights", JXmpProperty::Rights},
        {u"tiff:Copyright", JXmpProperty::Rights},
        {u"photoshop:Headline", JXmpProperty::Headline},
        {u"photoshop:Instructions", JXmpProperty::Instructions},
        {u"exif:UserComment", JXmpProperty::UserComment},
    };
    for (const Known& k : known)
        if (k.name.size() == qualified.size() && holdsAt(qualified, 0, k.name))
            return k.property;
    return JXmpProperty::Other;
}

// The toolkit's parser compares each attribute of an element with every
// earlier one, so an element with a great many takes time with the square of
// their number (100 000 attributes: most of a minute). A packet with an
// element of more than this many cannot be read in time in proportion to
// its size, and without the position it is left out; real packets have a
// few hundred at most.
constexpr qsizetype kMostAttributes = kXmpMostAttributes;

// Real packets nest about twenty elements deep (xmpmeta, RDF, a description, a
// property, a container, an item, a description in it, and so on, a few
// times over in a raw converter's masks). The parser and the cleaner keep a
// record per open element, some 400 bytes; at this depth, ten times a real
// packet's, they hold about 100 kB, whatever the packet's size. A deeper
// packet is no real one and, without the position, is left out.
constexpr qsizetype kDeepestElement = kXmpDeepestElement;

// Whether every start tag has at most kMostAttributes attributes, counted by
// their '=' outside quotes; comments, CDATA sections, processing
// instructions and end tags are stepped over. Counts too many rather than
// too few where the text is no XML, which the parser then refuses anyway.
// It looks at every character before the parser does, so the characters are
// read in a plain loop, and long runs by the toolkit's search.
bool attributesWithinBound(QStringView text) {
    const char16_t* const s = text.utf16();
    const qsizetype n = text.size();
    // The first `c` at or after `from`, or n. Markup is dense in a packet: the
    // next few characters are looked at in line before a search is called.
    auto find = [&](qsizetype from, char16_t c) {
        const qsizetype near = std::min(n, from + 16);
        for (qsizetype k = from; k < near; ++k)
            if (s[k] == c)
                return k;
        if (near >= n)
            return n;
        const qsizetype at = text.indexOf(QChar(c), near);
        return at < 0 ? n : at;
    };
    // One past the first `end` at or after `from`, or n.
    auto skipPast = [&]<size_t N>(qsizetype from, const char(&end)[N]) {
        for (qsizetype at = find(from, char16_t(end[0])); at < n;
             at = find(at + 1, char16_t(end[0])))
            if (holdsAt(text, at, end))
                return at + qsizetype(N - 1);
        return n;
    };
    qsizetype i = 0;  // the scan reads forward from the start to here
    auto counted = [&](bool within) {
        JReadMeter::add(i);
        return within;
    };
    while (i < n) {
        i = find(i, u'<');
        if (i == n)
            break;
        // Told by the character after the '<', which most tokens decide.
        const char16_t next = i + 1 < n ? s[i + 1] : u'\0';
        if (next == u'!' && holdsAt(text, i, "<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (next == u'!' && holdsAt(text, i, "<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (next == u'?') {
            i = skipPast(i + 2, "?>");
        } else if (next == u'/' || next == u'!') {
            i = skipPast(i + 2, ">");
        } else {
            qsizetype count = 0;
            for (++i; i < n; ++i) {
                const char16_t c = s[i];
                // Names' letters lie above every character looked for.
                if (c > u'>')
                    continue;
                if (c == u'"' || c == u'\'') {
                    // A value runs to its closing quote, or to the end.
                    i = find(i + 1, c);
                    if (i == n)
                        break;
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

// Characters that grow at their end and are cut back there, appended in
// line. The room grows by realloc, in place where the heap allows, so that a
// long text is not held twice while it grows, as a string that copies to grow
// holds it.
class GrowingText {
public:
    GrowingText() = default;
    ~GrowingText() { std::free(m_chars); }
    GrowingText(const GrowingText&) = delete;
    GrowingText& operator=(const GrowingText&) = delete;
    GrowingText(GrowingText&& other) noexcept
        : m_chars(std::exchange(other.m_chars, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_room(std::exchange(other.m_room, 0)) {}
    GrowingText& operator=(GrowingText&&) = delete;

    [[nodiscard]] qsizetype size() const { return m_size; }
    [[nodiscard]] const char16_t* data() const { return m_chars; }
    // The characters from `at` to the end.
    [[nodiscard]] QStringView from(qsizetype at) const {
        return QStringView(m_chars + at, m_size - at);
    }
    void append(QStringView text) {
        if (text.size() > m_room - m_size)
            grow(m_size + text.size());
        std::copy_n(text.utf16(), text.size(), m_chars + m_size);
        m_size += text.size();
    }
    void append(char16_t c) { append(QStringView(&c, 1)); }
    // Keeps the first `size` characters, and the room.
    void truncate(qsizetype size) { m_size = size; }
    // The same, and frees the room when no character is left, so that a text
    // that went is not held while the cleaner reads on.
    void shrink(qsizetype size) {
        truncate(size);
        if (size == 0) {
            std::free(std::exchange(m_chars, nullptr));
            m_room = 0;
        }
    }

private:
    void grow(qsizetype least) {
        // Powers of two, as the toolkit's strings grow.
        const qsizetype room = qsizetype(std::bit_ceil(size_t(std::max<qsizetype>(least, 8))));
        void* chars = std::realloc(m_chars, size_t(room) * sizeof(char16_t));
        if (!chars)
            throw std::bad_alloc();
        m_chars = static_cast<char16_t*>(chars);
        m_room = room;
    }

    char16_t* m_chars = nullptr;
    qsizetype m_size = 0;
    qsizetype m_room = 0;
};

// One bit a character, kept in words, so that a long stretch of characters is
// marked, and told unmarked, a word at a time.
class CharBits {
public:
    // Room for `n` bits, all clear.
    void resize(qsizetype n) { m_words.assign(size_t(n + 63) / 64, 0); }
    [[nodiscard]] bool operator[](qsizetype i) const {
        return (m_words[size_t(i) / 64] >> (i % 64)) & 1;
    }
    // The bits of characters 64 k to 64 k + 63, the first the lowest.
    [[nodiscard]] uint64_t word(size_t k) const { return m_words[k]; }
    void set(qsizetype i) { m_words[size_t(i) / 64] |= uint64_t(1) << (i % 64); }
    // Sets the bits from `from` to `to`.
    void set(qsizetype from, qsizetype to) {
        if (from >= to)
            return;
        const size_t first = size_t(from) / 64;
        const size_t last = size_t(to - 1) / 64;
        const uint64_t head = ~uint64_t(0) << (from % 64);
        const uint64_t tail = ~uint64_t(0) >> (63 - (to - 1) % 64);
        if (first == last) {
            m_words[first] |= head & tail;
            return;
        }
        m_words[first] |= head;
        std::fill(m_words.begin() + qsizetype(first) + 1, m_words.begin() + qsizetype(last),
                  ~uint64_t(0));
        m_words[last] |= tail;
    }

private:
    std::vector<uint64_t> m_words;
};

// What a location found asks of the text, as marks on its characters rather
// than a record per cut, so that a packet of a great many small pieces of
// markup costs a few bits a character however many of them go: the
// characters that go on their own (comments, foreign processing
// instructions, text that gives a place, start tags written anew), the
// elements that go whole with all they hold (found inside or not), and where
// a start tag written anew goes, the tags themselves kept apart in the order
// of the text. The marks are made when the first edit is found.
class Edits {
public:
    explicit Edits(qsizetype length) : m_length(length) {}

    // Whether the text stays as it is.
    [[nodiscard]] bool none() const { return !m_any; }
    // An entry (an attribute, an element, the pieces of an element's text)
    // of `property` goes because its text gives a place: a save tells how
    // many of which.
    void countTextThatGoes(JXmpProperty property) {
        const auto same =
            std::find_if(m_textsThatGo.begin(), m_textsThatGo.end(),
                         [&](const JXmpEntriesLeftOut& e) { return e.property == property; });
        if (same == m_textsThatGo.end())
            m_textsThatGo.push_back({property, 1});
        else
            ++same->count;
    }
    [[nodiscard]] const std::vector<JXmpEntriesLeftOut>& textsThatGo() const {
        return m_textsThatGo;
    }
    // The characters from `from` to `to` go.
    void drop(qsizetype from, qsizetype to) {
        mark();
        m_drops.set(from, to);
    }
    // The element from `from` to `to` goes with all in it. Element cuts
    // nest or lie apart, and no two begin or end at the same character.
    void cutElement(qsizetype from, qsizetype to) {
        mark();
        m_cutStarts.set(from);
        m_cutEnds.set(to);
    }
    // The start tag from `from` to `to` is written as `tag`, which ends at
    // its only '>' (values hold it as an entity); unless an element cut
    // takes it.
    void rewrite(qsizetype from, qsizetype to, QStringView tag) {
        drop(from, to);
        m_tagStarts.set(from);
        m_tags.append(tag);
    }
    // `text` with the edits made: what no cut takes, with the tags written
    // anew where theirs stood. The marks are read a word at a time: between
    // two places where an element cut begins or ends or a tag is written, the
    // characters that stay are copied as runs, so that the cost goes with the
    // edits and the runs, not with the characters.
    [[nodiscard]] QString appliedTo(QStringView text) const {
        if (!m_any)
            return text.toString();
        const qsizetype n = text.size();
        const char16_t* const in = text.utf16();
        QString out;
        // What stays is seldom longer than the text; a tag written anew
        // may be, and then the room grows.
        out.reserve(n);
        out.resize(n);
        qsizetype written = 0;
        auto put = [&](const char16_t* from, qsizetype count) {
            if (written + count > out.size())
                out.resize(std::max(2 * out.size(), written + count));
            std::copy_n(from, count, reinterpret_cast<char16_t*>(out.data()) + written);
            written += count;
        };
        qsizetype runFrom = -1;  // where the run of characters that stay began; -1: none
        auto endRun = [&](qsizetype at) {
            if (runFrom >= 0)
                put(in + runFrom, at - runFrom);
            runFrom = -1;
        };
        qsizetype depth = 0;  // the element cuts that take the characters read
        qsizetype tag = 0;    // where the next tag written anew begins in m_tags
        // Words of marks cover the characters and the place after the last.
        for (size_t k = 0; k <= size_t(n) / 64; ++k) {
            const qsizetype base = qsizetype(k) * 64;
            const int chars = int(std::min<qsizetype>(64, n - base));
            const uint64_t drops = m_drops.word(k);
            // The characters of this word from `from` to `to`, all at one
            // depth: runs begin where a character stays after one that does
            // not, and end where one does not after one that does.
            auto stretch = [&](int from, int to) {
                if (depth > 0) {
                    endRun(base + from);
                    return;
                }
                to = std::min(to, chars);
                if (from >= to)
                    return;
                const uint64_t within = (~uint64_t(0) >> (64 - (to - from))) << from;
                const uint64_t stays = ~drops & within;
                const uint64_t before =
                    ((stays << 1) & within) | (runFrom >= 0 ? uint64_t(1) << from : 0);
                for (uint64_t edges = stays ^ before; edges; edges &= edges - 1) {
                    const int at = std::countr_zero(edges);
                    if ((stays >> at) & 1)
                        runFrom = base + at;
                    else
                        endRun(base + at);
                }
            };
            int from = 0;
            for (uint64_t events = m_cutStarts.word(k) | m_cutEnds.word(k) | m_tagStarts.word(k);
                 events; events &= events - 1) {
                const int at = std::countr_zero(events);
                stretch(from, at);
                const qsizetype i = base + at;
                depth += qsizetype(m_cutStarts[i]) - qsizetype(m_cutEnds[i]);
                if (m_tagStarts[i]) {
                    endRun(i);
                    const qsizetype end =
                        std::find(m_tags.data() + tag, m_tags.data() + m_tags.size(), u'>') -
                        m_tags.data() + 1;
                    if (depth == 0)
                        put(m_tags.data() + tag, end - tag);
                    tag = end;
                }
                from = at;
            }
            stretch(from, 64);
        }
        endRun(n);
        out.truncate(written);
        return out;
    }

private:
    void mark() {
        if (m_any)
            return;
        m_any = true;
        for (CharBits* marks : {&m_drops, &m_cutStarts, &m_cutEnds, &m_tagStarts})
            marks->resize(m_length + 1);
    }

    qsizetype m_length;
    bool m_any = false;
    // A few at most: one for each property JXmpProperty knows.
    std::vector<JXmpEntriesLeftOut> m_textsThatGo;
    CharBits m_drops;      // characters that go on their own
    CharBits m_cutStarts;  // where an element cut begins
    CharBits m_cutEnds;    // one past where an element cut ends
    CharBits m_tagStarts;  // where a start tag written anew goes
    GrowingText m_tags;    // the tags written anew, one after the other
};

// The non-blank pieces of text (character data and CDATA sections) of the
// open elements, which go alone when their element's text gives a place, and
// that is known when it ends. A stack: an element's pieces lie above its
// parent's and come off when it ends. Each is kept as its distance from the
// end of the one below and its length, in groups of seven bits, so that a
// packet of many short pieces keeps a few bytes for each, not sixteen.
class PieceStack {
public:
    // The top of the stack, to take the pieces above it off again.
    struct Mark {
        size_t size;
        qsizetype end;  // where the top piece ends
    };

    [[nodiscard]] Mark mark() const { return {m_bytes.size(), m_end}; }
    // A piece from `from` to `to`, which begins where the top one ends or after.
    void push(qsizetype from, qsizetype to) {
        put(uint64_t(from - m_end));
        put(uint64_t(to - from));
        m_end = to;
    }
    // Calls `each(from, to)` for every piece above `m`, in the order of the
    // text, and takes them off.
    template <typename F>
    void popTo(const Mark& m, F&& each) {
        // Most elements hold no piece of text: nothing to read or free.
        if (m.size == m_bytes.size()) {
            m_end = m.end;
            return;
        }
        qsizetype end = m.end;
        for (auto it = m_bytes.begin() + qsizetype(m.size); it != m_bytes.end();) {
            const qsizetype from = end + qsizetype(take(it));
            end = from + qsizetype(take(it));
            each(from, end);
        }
        m_bytes.resize(m.size);
        m_end = m.end;
    }

private:
    void put(uint64_t v) {
        for (; v >= 0x80; v >>= 7)
            m_bytes.push_back(uint8_t(v | 0x80));
        m_bytes.push_back(uint8_t(v));
    }
    static uint64_t take(std::deque<uint8_t>::iterator& it) {
        uint64_t v = 0;
        for (int32_t shift = 0;; shift += 7) {
            const uint8_t b = *it++;
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
        }
    }

    std::deque<uint8_t> m_bytes;  // in blocks, so that growing never copies
    qsizetype m_end = 0;
};

// Where a piece of markup the parser read stands in the text.
struct Markup {
    qsizetype at;         // its '<'
    qsizetype blankFrom;  // where the white space right before it begins, which a cut takes
};

// An element while it is read.
struct OpenElement {
    qsizetype cutFrom;        // its start tag's '<', less the white space before it
    qsizetype tagEnd;         // one past its start tag
    bool emptyTag;            // written as "<name/>": it ends where its tag does
    bool frame;               // the packet's root, xmpmeta or RDF
    JXmpProperty property;    // what its entries are named by (propertyOf)
    PieceStack::Mark pieces;  // where its own pieces begin on the stack
    bool keepsValue = false;  // an attribute of its own stays
    int64_t pieceCount = 0;   // of its own character data, blank or not
    bool blank = true;        // all its pieces are white space
    bool pieceHolds = false;  // a piece gives a place on its own
    // Its pieces joined, as the parser read them, from the second piece on,
    // while they may still be judged together (no piece gave a place on its
    // own), lie in the cleaner's joined text from here on: only the innermost
    // open element reads text, so each element's lies above its parent's and
    // no element needs a string of its own. A first piece that reads as it
    // stands in the packet is kept as a view of the packet until then, since
    // most elements have one piece.
    qsizetype joinedFrom;
    QStringView firstInPacket;
    int64_t children = 0;
    int64_t childrenCut = 0;

    // Whether its own text gives a place: each piece as a reader of it alone
    // reads it, and all of them as one. `joined` is the cleaner's joined
    // text, this element's on top.
    bool textHoldsPosition(const GrowingText& joined) const {
        return pieceHolds || (pieceCount > 1 && ::textHoldsPosition(joined.from(joinedFrom)));
    }
};

// Appends a value between double quotes as a reader reads it back: the
// characters of markup as entities, and the white space that attribute-value
// normalisation would turn into spaces as character references. What needs
// none goes in runs.
void appendEscapedAttribute(GrowingText& out, QStringView value) {
    const char16_t* const v = value.utf16();
    qsizetype run = 0;  // where the characters not yet appended begin
    for (qsizetype i = 0; i < value.size(); ++i) {
        QStringView entity;
        switch (v[i]) {
            case u'<':
                entity = u"&lt;";
                break;
            case u'>':
                entity = u"&gt;";
                break;
            case u'&':
                entity = u"&amp;";
                break;
            case u'"':
                entity = u"&quot;";
                break;
            case u'\t':
                entity = u"&#9;";
                break;
            case u'\n':
                entity = u"&#10;";
                break;
            case u'\r':
                entity = u"&#13;";
                break;
            default:
                continue;
        }
        out.append(value.sliced(run, i - run));
        out.append(entity);
        run = i + 1;
    }
    out.append(value.sliced(run));
}

// One of a processing instruction's pseudo-attributes: a name of letters,
// '=' and a value between quotes, which holds no quote of either kind.
struct PseudoAttribute {
    QStringView name;
    QStringView value;
    qsizetype end;  // one past its closing quote
};

// The index of the first character at or after `i` that is no white space.
qsizetype pastBlanks(QStringView s, qsizetype i) {
    while (i < s.size() && isXmlSpace(s[i]))
        ++i;
    return i;
}

// The pseudo-attribute that begins at `at`, read forward; none if there is
// none there.
std::optional<PseudoAttribute> pseudoAttributeAt(QStringView data, qsizetype at) {
    const qsizetype n = data.size();
    qsizetype i = at;
    while (i < n && ((data[i] >= u'a' && data[i] <= u'z') || (data[i] >= u'A' && data[i] <= u'Z')))
        ++i;
    const QStringView name = data.sliced(at, i - at);
    i = pastBlanks(data, i);
    if (name.isEmpty() || i == n || data[i] != u'=')
        return std::nullopt;
    i = pastBlanks(data, i + 1);
    if (i == n || (data[i] != u'"' && data[i] != u'\''))
        return std::nullopt;
    const QChar quote = data[i];
    const qsizetype valueFrom = ++i;
    while (i < n && data[i] != u'"' && data[i] != u'\'')
        ++i;
    if (i == n || data[i] != quote)
        return std::nullopt;
    return PseudoAttribute{name, data.sliced(valueFrom, i - valueFrom), i + 1};
}

// Whether a processing instruction is the packet's wrapper: "xpacket" with
// the header's pseudo-attributes (begin, then any of id, bytes and encoding)
// or the trailer's (end alone), apart from each other, each value giving no
// place, and nothing else. Readers show the wrapper's values, so one that
// spells a position, or one no wrapper has, goes with its instruction.
bool isPacketWrapper(QStringView target, QStringView data) {
    if (target.size() != 7 || !holdsAt(target, 0, "xpacket"))
        return false;
    JReadMeter::add(data.size());
    QStringView first;  // "begin" for the header, "end" for the trailer
    for (qsizetype i = pastBlanks(data, 0); i < data.size();) {
        const std::optional<PseudoAttribute> a = pseudoAttributeAt(data, i);
        if (!a || textHoldsPosition(a->value))
            return false;
        const bool known = first.isEmpty()
                               ? a->name == u"begin" || a->name == u"end"
                               : first == u"begin" && (a->name == u"id" || a->name == u"bytes" ||
                                                       a->name == u"encoding");
        if (!known)
            return false;
        if (first.isEmpty())
            first = a->name;
        i = pastBlanks(data, a->end);
        if (i < data.size() && i == a->end)
            return false;
    }
    return !first.isEmpty();
}

// The last few verdicts of one of the judge's questions on short texts.
// Packets ask it the same of a few names and values many times over (each
// item of an array is an rdf:li, the descriptions of a list have the same
// properties, rdf:about="" and xml:lang="x-default" recur), and the judge
// reads a text in every way a reader may show it each time it is asked. Its
// verdict depends on the text alone, so a text asked again is looked up.
template <bool (*judge)(QStringView)>
class RecentVerdicts {
public:
    bool operator()(QStringView text) {
        if (text.size() > kLongest)
            return judge(text);
        // Runs of the same text are the rule: the last one asked is tried first.
        if (answers(m_last, text))
            return m_entries[m_last].verdict;
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (i != m_last && answers(i, text))
                return m_entries[m_last].verdict;
        const bool verdict = judge(text);
        Entry& e = m_entries[m_next];
        e.size = text.size();
        std::copy_n(text.utf16(), text.size(), e.chars.data());
        e.verdict = verdict;
        m_last = m_next;
        m_next = (m_next + 1) % m_entries.size();
        return verdict;
    }

private:
    // Whether entry `i` is the verdict on `text`; it is then the last one asked.
    bool answers(size_t i, QStringView text) {
        const Entry& e = m_entries[i];
        if (e.size != text.size() || !std::equal(text.begin(), text.end(), e.chars.begin()))
            return false;
        JReadMeter::add(text.size());
        m_last = i;
        return true;
    }

    static constexpr qsizetype kLongest = 32;  // names and short values; longer ones vary
    struct Entry {
        qsizetype size = -1;  // none yet
        std::array<char16_t, kLongest> chars;
        bool verdict = false;
    };
    std::array<Entry, 4> m_entries{};
    size_t m_last = 0;  // the entry that answered last
    size_t m_next = 0;  // the entry the next verdict takes
};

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
// written anew from what the parser read. The edits are marks on the text,
// whatever their number; the cleaner keeps a record only per open element,
// and the pieces of text of the open elements in a few bytes each. Each
// character is looked at a fixed number of times, all reading forward; the
// thread's JReadMeter counts them, and one step per element.
std::variant<Edits, JXmpLeftOut> editsFor(const QString& s, const QByteArray& utf8) {
    using enum JXmpLeftOut;
    // The parser leaves the wide registers in a state that slows every float
    // instruction of the thread after it, a save's pixel conversion among
    // them (core/jcpuinfo.h).
    struct ClearUpperRegisters {
        ~ClearUpperRegisters() { clearUpperRegisters(); }
    } clearOnReturn;
    if (!attributesWithinBound(s))
        return TooManyAttributes;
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
    Edits edits(s.size());
    PieceStack pieces;
    std::vector<OpenElement> open;
    RecentVerdicts<nameHoldsPosition> nameHolds;
    RecentVerdicts<textHoldsPosition> valueHolds;  // of attributes and pieces of text
    GrowingText joined;      // the open elements' pieces joined (OpenElement::joinedFrom)
    std::vector<bool> goes;  // for each attribute of a start tag, whether it goes
    GrowingText tag;         // a start tag written anew, its room kept from tag to tag
    const char16_t* const chars = QStringView(s).utf16();
    qsizetype cursor = 0;     // one past the last piece of markup or text
    qsizetype blankFrom = 0;  // where the white space that runs up to the cursor begins
    size_t cutDepth = 0;      // the depth of the location element being cut; 0: none
    // Steps the cursor over text to the next '<' before `limit`, noting where
    // the white space before it begins, so that a cut that takes it along need
    // not read back; that '<', or none with the cursor at `limit`.
    auto toMarkup = [&](qsizetype limit) -> std::optional<qsizetype> {
        const qsizetype from = cursor;
        for (; cursor < limit && chars[cursor] != u'<'; ++cursor)
            if (!isXmlSpace(chars[cursor]))
                blankFrom = cursor + 1;
        JReadMeter::add(cursor - from);
        return cursor < limit ? std::optional(cursor) : std::nullopt;
    };
    // The markup the parser has just read, which must begin with `opening`
    // and `name` after it, and end with `closing` at the parser's offset.
    auto markup = [&]<size_t O, size_t C>(const char(&opening)[O], QStringView name,
                                          const char(&closing)[C]) -> std::optional<Markup> {
        constexpr qsizetype openingSize = O - 1;
        constexpr qsizetype closingSize = C - 1;
        const qsizetype end = reader.characterOffset();
        if (end > s.size())
            return std::nullopt;
        const std::optional<qsizetype> lt = toMarkup(end);
        const qsizetype head = openingSize + name.size();
        JReadMeter::add(head + closingSize);
        if (!lt || end - *lt < head + closingSize || !holdsAt(s, *lt, opening) ||
            !holdsAt(s, *lt + openingSize, name) || !holdsAt(s, end - closingSize, closing))
            return std::nullopt;
        const Markup found{*lt, blankFrom};
        cursor = blankFrom = end;
        return found;
    };
    // Cuts the element on top from its start to `to`, with what was found
    // inside it, and counts it with its parent.
    auto cut = [&](qsizetype to) {
        edits.cutElement(open.back().cutFrom, to);
        if (open.size() >= 2)
            ++open[open.size() - 2].childrenCut;
    };
    for (;;) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (!reader.documentVersion().isEmpty() && !markup("<?xml", {}, "?>"))
                    return NotWellFormed;
                break;
            case QXmlStreamReader::StartElement: {
                if (open.size() >= size_t(kDeepestElement))
                    return NestedTooDeep;
                JReadMeter::add(1);
                const QStringView name = reader.qualifiedName();
                const std::optional<Markup> lt = markup("<", name, ">");
                if (!lt)
                    return NotWellFormed;
                const bool emptyTag = chars[cursor - 2] == u'/';
                if (!open.empty())
                    ++open.back().children;
                open.push_back(OpenElement{
                    .cutFrom = lt->blankFrom,
                    .tagEnd = cursor,
                    .emptyTag = emptyTag,
                    .frame = open.empty() || isFrame(name),
                    .property =
                        propertyOf(name, open.empty() ? JXmpProperty::Other : open.back().property),
                    .pieces = pieces.mark(),
                    .joinedFrom = joined.size(),
                    .firstInPacket = {}});
                if (cutDepth)
                    break;
                if (nameHolds(name)) {
                    cutDepth = open.size();
                    break;
                }
                const QXmlStreamAttributes attributes = reader.attributes();
                if (attributes.isEmpty())
                    break;
                // A namespace that a position names cannot go, as its
                // prefix's properties would lose their meaning.
                for (const QXmlStreamAttribute& a : attributes)
                    if (isNamespaceDeclaration(a.qualifiedName()) && valueHolds(a.value()))
                        return PositionNamespace;
                // Each attribute is judged once; the tag is written anew only
                // when one goes.
                goes.assign(size_t(attributes.size()), false);
                bool anyGoes = false;
                for (qsizetype i = 0; i < attributes.size(); ++i) {
                    const QXmlStreamAttribute& a = attributes[i];
                    const bool declaration = isNamespaceDeclaration(a.qualifiedName());
                    const bool byName = !declaration && nameHolds(a.qualifiedName());
                    const bool byValue = !declaration && !byName && valueHolds(a.value());
                    if (byValue)
                        edits.countTextThatGoes(
                            propertyOf(a.qualifiedName(), open.back().property));
                    goes[size_t(i)] = byName || byValue;
                    anyGoes = anyGoes || goes[size_t(i)];
                    if (!goes[size_t(i)] && holdsValue(a.qualifiedName()))
                        open.back().keepsValue = true;
                }
                if (!anyGoes)
                    break;
                tag.truncate(0);
                tag.append(u'<');
                tag.append(name);
                for (qsizetype i = 0; i < attributes.size(); ++i) {
                    if (goes[size_t(i)])
                        continue;
                    const QStringView qualified = attributes[i].qualifiedName();
                    tag.append(u' ');
                    tag.append(qualified);
                    tag.append(u"=\"");
                    appendEscapedAttribute(tag, attributes[i].value());
                    tag.append(u'"');
                }
                tag.append(emptyTag ? QStringView(u"/>") : QStringView(u">"));
                JReadMeter::add(tag.size());
                edits.rewrite(lt->at, cursor, tag.from(0));
                break;
            }
            case QXmlStreamReader::EndElement: {
                if (open.empty())
                    return NotWellFormed;
                OpenElement& e = open.back();
                qsizetype end = e.tagEnd;
                if (!e.emptyTag) {
                    if (!markup("</", reader.qualifiedName(), ">"))
                        return NotWellFormed;
                    end = cursor;
                }
                if (cutDepth == open.size()) {
                    cut(end);
                    cutDepth = 0;
                } else if (!cutDepth) {
                    const bool textHolds = e.textHoldsPosition(joined);
                    // Its text goes, alone or with the element.
                    if (textHolds)
                        edits.countTextThatGoes(e.property);
                    const bool emptied = e.children > 0 && e.childrenCut == e.children &&
                                         (textHolds || e.blank) && !e.keepsValue && !e.frame;
                    if ((textHolds && e.children == 0 && !e.keepsValue) || emptied) {
                        cut(end);
                    } else if (textHolds) {
                        // Text beside elements or in an element with values of
                        // its own, which a reader may take for properties
                        // (markup in a CDATA section), goes alone.
                        pieces.popTo(e.pieces,
                                     [&](qsizetype from, qsizetype to) { edits.drop(from, to); });
                    }
                }
                // Its pieces come off, whatever became of them.
                pieces.popTo(e.pieces, [](qsizetype, qsizetype) {});
                joined.shrink(e.joinedFrom);
                open.pop_back();
                break;
            }
            case QXmlStreamReader::Characters: {
                qsizetype from = cursor;
                const bool cdata = reader.isCDATA();
                if (cdata) {
                    const std::optional<Markup> lt = markup("<![CDATA[", {}, "]]>");
                    if (!lt)
                        return NotWellFormed;
                    from = lt->at;
                } else {
                    // Character data runs to the next markup, whose '<' the
                    // parser has read when it reports the data, or to the end.
                    // The text is read no further than the parser read it.
                    const qsizetype read = reader.characterOffset();
                    const std::optional<qsizetype> lt =
                        toMarkup(std::clamp(read, cursor, s.size()));
                    if (!lt && cursor < s.size() && chars[cursor] != u'<')
                        return NotWellFormed;
                    const qsizetype end = cursor;
                    if (read != end && read != end + 1)
                        return NotWellFormed;
                }
                // Each piece is judged as it is read; what the element's
                // pieces say together is judged when it ends.
                if (!open.empty() && !cutDepth) {
                    OpenElement& e = open.back();
                    const QStringView text = reader.text();
                    const bool blank = reader.isWhitespace();
                    // White space never goes alone.
                    if (!blank)
                        pieces.push(from, cursor);
                    ++e.pieceCount;
                    e.blank = e.blank && blank;
                    e.pieceHolds = e.pieceHolds || (!blank && valueHolds(text));
                    auto join = [&](QStringView piece) {
                        joined.append(piece);
                        JReadMeter::add(piece.size());
                    };
                    if (e.pieceHolds) {
                        // The text goes whatever the rest of it says.
                        joined.shrink(e.joinedFrom);
                    } else if (e.pieceCount == 1) {
                        const QStringView source =
                            cdata ? QStringView(s).sliced(from + 9, cursor - from - 12)
                                  : QStringView(s).sliced(from, cursor - from);
                        JReadMeter::add(source.size());
                        if (source == text)
                            e.firstInPacket = source;
                        else
                            join(text);
                    } else {
                        if (e.pieceCount == 2 && joined.size() == e.joinedFrom)
                            join(e.firstInPacket);
                        join(text);
                    }
                }
                break;
            }
            case QXmlStreamReader::Comment: {
                const std::optional<Markup> lt = markup("<!--", {}, "-->");
                if (!lt)
                    return NotWellFormed;
                if (!cutDepth)
                    edits.drop(lt->at, cursor);
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                const QStringView target = reader.processingInstructionTarget();
                const std::optional<Markup> lt = markup("<?", target, "?>");
                if (!lt)
                    return NotWellFormed;
                if (!cutDepth && !isPacketWrapper(target, reader.processingInstructionData()))
                    edits.drop(lt->at, cursor);
                break;
            }
            case QXmlStreamReader::EndDocument:
                break;
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:  // one a document type declared
                return DocumentType;
            default:  // an error
                return NotWellFormed;
        }
        if (reader.atEnd())
            break;
    }
    if (reader.hasError() || !open.empty())
        return NotWellFormed;
    return edits;
}

// A packet cleaned of its positions, comments and foreign processing
// instructions, as UTF-8.
struct Cleaned {
    QByteArray utf8;
    bool changed = false;
    std::vector<JXmpEntriesLeftOut> textsThatWent;  // Edits::textsThatGo
};

// The text without its positions, comments and foreign processing
// instructions, or why it cannot be cleaned. What it keeps is read once more
// and must need no edit: the edits never leave markup a reader takes
// otherwise, nor text that a cut joined into a position. `utf8` is the text
// in UTF-8.
std::variant<Cleaned, JXmpLeftOut> cleaned(QString text, const QByteArray& utf8) {
    QString out;
    std::vector<JXmpEntriesLeftOut> textsThatWent;
    {
        const std::variant<Edits, JXmpLeftOut> edits = editsFor(text, utf8);
        if (const JXmpLeftOut* why = std::get_if<JXmpLeftOut>(&edits))
            return *why;
        const Edits& found = std::get<Edits>(edits);
        if (found.none())
            return Cleaned{utf8, false, {}};
        out = found.appliedTo(text);
        textsThatWent = found.textsThatGo();
    }
    text = QString();  // a large packet is not held three times over
    Cleaned result{out.toUtf8(), true, std::move(textsThatWent)};
    const std::variant<Edits, JXmpLeftOut> again = editsFor(out, result.utf8);
    if (const JXmpLeftOut* why = std::get_if<JXmpLeftOut>(&again))
        return *why;
    if (!std::get<Edits>(again).none())
        return JXmpLeftOut::CutMakesPosition;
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

JXmpWithoutGps xmpWithoutGpsOrWhy(const QByteArray& packet) {
    const XmpForm form = formOf(packet);
    const QByteArrayView body = withoutPadding(packet, form);
    if (form.encoding != XmpEncoding::Bytes) {
        std::optional<QString> text = decodeWide(body, form.encoding);
        if (!text)
            return JXmpLeftOut::NotWellFormed;
        declareUtf8(*text);
        const QByteArray utf8 = text->toUtf8();
        std::variant<Cleaned, JXmpLeftOut> out = cleaned(std::move(*text), utf8);
        if (const JXmpLeftOut* why = std::get_if<JXmpLeftOut>(&out))
            return *why;
        JFieldsLeftOutLog::noteXmpEntries(std::get<Cleaned>(out).textsThatWent);
        return std::move(std::get<Cleaned>(out).utf8);
    }
    std::optional<QString> text = decodeUtf8(body);
    if (!text)
        return JXmpLeftOut::NotWellFormed;
    // The body read in place: what goes out is always a copy of it.
    const QByteArray bodyBytes = QByteArray::fromRawData(body.data(), body.size());
    const std::variant<Cleaned, JXmpLeftOut> out = cleaned(std::move(*text), bodyBytes);
    if (const JXmpLeftOut* why = std::get_if<JXmpLeftOut>(&out))
        return *why;
    JFieldsLeftOutLog::noteXmpEntries(std::get<Cleaned>(out).textsThatWent);
    if (!std::get<Cleaned>(out).changed)
        return form.mark + body.size() == packet.size() ? packet
                                                        : packet.first(form.mark + body.size());
    return packet.first(form.mark) + std::get<Cleaned>(out).utf8;
}

std::optional<QByteArray> xmpWithoutGps(const QByteArray& packet) {
    JXmpWithoutGps out = xmpWithoutGpsOrWhy(packet);
    if (const JXmpLeftOut* why = std::get_if<JXmpLeftOut>(&out)) {
        JXmpLeftOutLog::note(*why);
        return std::nullopt;
    }
    return std::move(std::get<QByteArray>(out));
}

thread_local JXmpLeftOutLog* JXmpLeftOutLog::t_current = nullptr;

void JXmpLeftOutLog::note(JXmpLeftOut why, JXmpPart part) {
    const JXmpLeftOutNote entry(why, part);
    if (t_current && std::find(t_current->m_reasons.begin(), t_current->m_reasons.end(), entry) ==
                         t_current->m_reasons.end())
        t_current->m_reasons.push_back(entry);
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
