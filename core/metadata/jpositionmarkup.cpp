// The reader of mark-up: a text read once from start to end, its tags and
// character references written as a viewer shows them into a copy that is
// never longer than the text.

#include "core/metadata/jpositionmarkup.h"

#include <algorithm>
#include <array>

#include "core/metadata/jpositionchars.h"
#include "core/metadata/jpositionwords.h"

namespace positionjudge {

namespace {

bool mayOpenTag(QChar next) {
    return asciiHas(next, kLetterBit) || next == u'/' || next == u'!';
}

// What a viewer of a caption's mark-up shows for a tag.
enum class Shown : uint8_t {
    // An element inside a line, that a caption's mark-up sets around a part
    // of a number as well as around a whole one (a search's highlight
    // "<em>48.13</em>75").
    Nothing,
    // An element that begins a line or a cell, and a comment.
    LineBreak,
    // No element of a caption's mark-up (XML of a tool's settings, a word
    // in angle brackets): read as written, as the text itself is.
    AsWritten,
};

Shown shownFor(QStringView name) {
    static constexpr std::array<QStringView, 9> kInline = {
        u"a", u"b", u"em", u"font", u"i", u"mark", u"span", u"strong", u"u"};
    static constexpr std::array<QStringView, 6> kLineBreaks = {u"br", u"div", u"li",
                                                               u"p",  u"td",  u"th"};
    if (name.isEmpty() || name.size() > 6)
        return Shown::AsWritten;
    char16_t lower[6];
    for (qsizetype k = 0; k < name.size(); ++k)
        lower[k] = positionwords::asciiLower(name[k]);
    const QStringView folded(lower, name.size());
    if (std::find(kInline.begin(), kInline.end(), folded) != kInline.end())
        return Shown::Nothing;
    if (std::find(kLineBreaks.begin(), kLineBreaks.end(), folded) != kLineBreaks.end())
        return Shown::LineBreak;
    return Shown::AsWritten;
}

// The character references by name that mark-up writes for the signs,
// marks and blanks of a place.
struct NamedReference {
    QStringView name;
    char16_t character;
};
constexpr std::array<NamedReference, 15> kNamedReferences = {{
    {u"nbsp", u'\u00A0'},
    {u"thinsp", u'\u2009'},
    {u"deg", u'\u00B0'},
    {u"ordm", u'\u00BA'},
    {u"prime", u'\u2032'},
    {u"Prime", u'\u2033'},
    {u"rsquo", u'\u2019'},
    {u"rdquo", u'\u201D'},
    {u"quot", u'"'},
    {u"apos", u'\''},
    {u"comma", u','},
    {u"semi", u';'},
    {u"middot", u'\u00B7'},
    {u"ndash", u'\u2013'},
    {u"shy", u'\u00AD'},
}};
// The longest reference read: "&#x10FFFF;".
constexpr qsizetype kLongestReference = 10;

// The character a reference at i stands for ("&#44;", "&#x2C;", "&deg;"),
// and its length; 0 where none stands there.
char32_t referenceAt(QStringView s, qsizetype i, qsizetype& length) {
    length = 0;
    const qsizetype last = std::min(s.size(), i + kLongestReference);
    qsizetype k = i + 1;
    if (k < last && s[k] == u'#') {
        const bool hex = k + 1 < last && (s[k + 1] == u'x' || s[k + 1] == u'X');
        k += hex ? 2 : 1;
        const qsizetype digits = k;
        char32_t value = 0;
        for (; k < last && value <= 0x10FFFF; ++k) {
            const char16_t lower = positionwords::asciiLower(s[k]);
            const int32_t d = isAsciiDigit(s[k])                      ? s[k].unicode() - u'0'
                              : hex && lower >= u'a' && lower <= u'f' ? lower - u'a' + 10
                                                                      : -1;
            if (d < 0)
                break;
            value = value * (hex ? 16 : 10) + char32_t(d);
        }
        if (k == digits || k >= last || s[k] != u';' || value == 0 || value > 0x10FFFF ||
            (value >= 0xD800 && value <= 0xDFFF))
            return 0;
        length = k + 1 - i;
        return value;
    }
    const qsizetype name = k;
    while (k < last && asciiHas(s[k], kLetterBit))
        ++k;
    if (k >= last || s[k] != u';')
        return 0;
    const QStringView written = s.sliced(name, k - name);
    for (const NamedReference& r : kNamedReferences)
        if (r.name == written) {
            length = k + 1 - i;
            return r.character;
        }
    return 0;
}

// The tags of a text as a reader of mark-up reads them: from '<', its
// name, its attributes (quoted values may hold '>' and '<'), to its '>';
// a comment from "<!--" to "-->". Read one character at a time, forward.
class TagReader {
public:
    enum class Step : uint8_t { Inside, Ended, Broken };

    // Whether a tag begins at i.
    static bool opensAt(QStringView s, qsizetype i) {
        return s[i] == u'<' && i + 1 < s.size() && mayOpenTag(s[i + 1]);
    }

    void open() {
        m_state = State::Open;
        m_nameLength = 0;
        m_dashes = 0;
    }

    // Takes the next character of an open tag. A tag, a quoted value and
    // a comment end within their line: one that runs on past a line break
    // breaks off there, so that a '<' or a quote left open does not take
    // the lines after it (a caption's next line, a note) into a tag.
    Step take(QChar c) {
        if (isLineBreak(c))
            return Step::Broken;
        switch (m_state) {
            case State::Open:
                if (c == u'/')
                    return go(State::Slash);
                if (c == u'!')
                    return go(State::Bang);
                return name(c);
            case State::Slash:
                return asciiHas(c, kLetterBit) ? name(c) : Step::Broken;
            case State::Name:
                if (asciiHas(c, kLetterBit | kDigitBit | kNamePunctBit))
                    return name(c);
                [[fallthrough]];
            case State::Attributes:
                if (c == u'>')
                    return Step::Ended;
                if (c == u'<')
                    return Step::Broken;
                if (c == u'"' || c == u'\'') {
                    m_quote = c.unicode();
                    return go(State::Quoted);
                }
                if (m_state == State::Name && !isBlank(c) && c != u'/')
                    return Step::Broken;
                return go(State::Attributes);
            case State::Quoted:
                return c == m_quote ? go(State::Attributes) : Step::Inside;
            case State::Bang:
                // "<!--" opens a comment; "<!DOCTYPE …>" reads as a tag.
                if (c == u'-') {
                    if (++m_dashes < 2)
                        return Step::Inside;
                    m_dashes = 0;
                    return go(State::Comment);
                }
                if (m_dashes > 0)
                    return Step::Broken;
                return go(State::Attributes);
            case State::Comment:
                // Ends at "-->".
                if (c == u'>' && m_dashes >= 2)
                    return Step::Ended;
                m_dashes = c == u'-' ? std::min(m_dashes + 1, 2) : 0;
                return Step::Inside;
        }
        return Step::Broken;
    }

    // The tag's name; none where it is longer than any element's that a
    // viewer shows otherwise than as written.
    QStringView name() const {
        return m_nameLength <= qsizetype(m_name.size()) ? QStringView(m_name.data(), m_nameLength)
                                                        : QStringView();
    }
    bool comment() const { return m_state == State::Comment; }

private:
    enum class State : uint8_t { Open, Slash, Name, Attributes, Quoted, Bang, Comment };

    Step go(State s) {
        m_state = s;
        return Step::Inside;
    }

    Step name(QChar c) {
        if (!asciiHas(c, kLetterBit | kDigitBit | kNamePunctBit))
            return Step::Broken;
        if (m_nameLength < qsizetype(m_name.size()))
            m_name[size_t(m_nameLength)] = c.unicode();
        ++m_nameLength;
        return go(State::Name);
    }

    State m_state = State::Open;
    std::array<char16_t, 8> m_name{};  // its first letters: enough to tell an inline element
    qsizetype m_nameLength = 0;
    char16_t m_quote = 0;
    int32_t m_dashes = 0;  // the dashes just read: of "<!--", or "--" before a comment's '>'
};

}  // namespace

bool markupOpensAt(QStringView s, qsizetype i) {
    if (i + 1 >= s.size())
        return false;
    const QChar next = s[i + 1];
    return s[i] == u'<' ? mayOpenTag(next)
                        : s[i] == u'&' && (asciiHas(next, kLetterBit) || next == u'#');
}

// Read forward once: a tag is written out as it is read and, once its '>'
// ends it, replaced by what a viewer shows for it; one that breaks off
// stays as written.
QStringView shownAsMarkup(QStringView s, std::u16string& out, int64_t& work) {
    out.resize(size_t(s.size()));
    char16_t* const begin = out.data();
    char16_t* at = begin;
    const auto put = [&](char32_t c) {
        if (c >= 0x10000) {
            *at++ = QChar::highSurrogate(c);
            *at++ = QChar::lowSurrogate(c);
        } else {
            *at++ = char16_t(c);
        }
    };
    TagReader tag;
    char16_t* tagAt = nullptr;  // where the open tag was written from
    for (qsizetype i = 0; i < s.size();) {
        if (tagAt) {
            const TagReader::Step step = tag.take(s[i]);
            if (step == TagReader::Step::Ended) {
                switch (tag.comment() ? Shown::LineBreak : shownFor(tag.name())) {
                    case Shown::Nothing:
                        at = tagAt;
                        break;
                    case Shown::LineBreak:
                        at = tagAt;
                        *at++ = u'\n';
                        break;
                    case Shown::AsWritten:
                        *at++ = s[i].unicode();
                        break;
                }
                tagAt = nullptr;
                ++i;
                continue;
            }
            if (step == TagReader::Step::Inside) {
                *at++ = s[i++].unicode();
                continue;
            }
            tagAt = nullptr;  // broken off: what was read stays as written
        }
        if (TagReader::opensAt(s, i)) {
            tagAt = at;
            tag.open();
            *at++ = s[i++].unicode();
            continue;
        }
        if (s[i] == u'&') {
            qsizetype length = 0;
            work += kLongestReference;
            if (const char32_t referred = referenceAt(s, i, length)) {
                put(referred);
                i += length;
                continue;
            }
        }
        *at++ = s[i++].unicode();
    }
    work += s.size();
    return QStringView(begin, qsizetype(at - begin));
}

}  // namespace positionjudge
