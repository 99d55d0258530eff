// The judge of texts and bytes. A text is read twice from start to end:
// once as pieces (numbers, marks, words), whose spellings of a place are
// told within a bounded window of the pieces ahead, and once as names and
// the values given to them (keys, tags, ISO 6709). Nothing is tried again
// from an earlier place, nothing recurses, and nothing is kept per
// character: a long run costs its length, never its square.

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/jreadmeter.h"
#include "core/metadata/jpositiontext.h"
#include "core/metadata/jpositionwords.h"

namespace {

// ---- Characters ----

// What the judge asks of an ASCII character, looked up at once: nearly
// every character of a text is ASCII, and the toolkit's tables are for the
// rest.
enum AsciiBit : uint8_t {
    kDigitBit = 1,
    kLetterBit = 2,
    kNamePunctBit = 4,  // '_', ':', '.', '-': inside names and keys
    kBlankBit = 8,
    kSeparatorBit = 16,  // parts numbers: a blank or , ( ) ; / [ ] { } ~ _ %
    kMarkupBit = 32,     // what a key, a tag or ISO 6709 begins with: < : = + -
};

constexpr std::array<uint8_t, 128> kAscii = [] {
    std::array<uint8_t, 128> t{};
    for (char c = '0'; c <= '9'; ++c)
        t[size_t(c)] |= kDigitBit;
    for (char c = 'a'; c <= 'z'; ++c)
        t[size_t(c)] |= kLetterBit;
    for (char c = 'A'; c <= 'Z'; ++c)
        t[size_t(c)] |= kLetterBit;
    for (const char c : {'_', ':', '.', '-'})
        t[size_t(c)] |= kNamePunctBit;
    for (const char c : {' ', '\t', '\n', '\r', '\v', '\f'})
        t[size_t(c)] |= kBlankBit | kSeparatorBit;
    for (const char c : {',', '(', ')', ';', '/', '[', ']', '{', '}', '~', '_', '%'})
        t[size_t(c)] |= kSeparatorBit;
    for (const char c : {'<', ':', '=', '+', '-'})
        t[size_t(c)] |= kMarkupBit;
    return t;
}();

bool isAscii(QChar c) {
    return c.unicode() < 128;
}

bool asciiHas(QChar c, uint8_t bits) {
    return isAscii(c) && (kAscii[c.unicode()] & bits) != 0;
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Beyond ASCII, out of the way of the loops over ASCII text.
[[gnu::noinline]] bool isSpaceBeyondAscii(QChar c) {
    return c.isSpace();
}
[[gnu::noinline]] bool isLetterBeyondAscii(QChar c) {
    return positionwords::isLetterBeyondAscii(c);
}

// The blanks and letters of Latin-1's upper half, which every Latin-1 text
// is made of, looked up as ASCII is.
const std::array<uint8_t, 128> kLatin1Upper = [] {
    std::array<uint8_t, 128> t{};
    for (char16_t c = 128; c < 256; ++c)
        t[c - 128] = uint8_t((isSpaceBeyondAscii(QChar(c)) ? kBlankBit : 0) |
                             (isLetterBeyondAscii(QChar(c)) ? kLetterBit : 0));
    return t;
}();

inline bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128)
        return kAscii[u] & kBlankBit;
    return u < 256 ? (kLatin1Upper[u - 128] & kBlankBit) != 0 : isSpaceBeyondAscii(c);
}

inline bool isLetter(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128)
        return kAscii[u] & kLetterBit;
    return u < 256 ? (kLatin1Upper[u - 128] & kLetterBit) != 0 : isLetterBeyondAscii(c);
}

bool isDegreeSign(QChar c) {
    return c == u'\u00B0' || c == u'\u00BA' || c == u'\u02DA';
}

// "´" is how a keyboard without a prime writes one.
bool isMinuteSign(QChar c) {
    return c == u'\'' || c == u'\u2032' || c == u'\u2019' || c == u'\u2018' || c == u'\u00B4';
}

bool isSecondSign(QChar c) {
    return c == u'"' || c == u'\u2033' || c == u'\u201D' || c == u'\u201C';
}

// N, S, E, W, and O: east as German and Dutch write it.
bool isHemisphereLetter(QChar c) {
    return c == u'N' || c == u'S' || c == u'E' || c == u'W' || c == u'O';
}

bool isNorthSouth(char16_t h) {
    return h == u'N' || h == u'S';
}

bool isSignChar(QChar c) {
    return c == u'+' || c == u'-' || c == u'\u2212';
}

// What parts numbers the way a blank or a comma does. A link writes the
// comma, the blank, the semicolon and the slash encoded ("%2C").
enum SeparatorBit : uint8_t {
    kBlank = 1,
    kComma = 2,
    kOpenParen = 4,
    kOtherMark = 8,
};

struct SeparatorChar {
    uint8_t bit = 0;  // none: no separator
    qsizetype length = 0;
};

SeparatorChar separatorAt(QStringView s, qsizetype i) {
    const QChar c = s[i];
    if (isAscii(c) && !(kAscii[c.unicode()] & kSeparatorBit))
        return {};
    if (isBlank(c))
        return {kBlank, 1};
    switch (c.unicode()) {
        case u',':
        case u'\uFF0C':  // full-width comma
        case u'\u3001':  // ideographic comma
            return {kComma, 1};
        case u'(':
            return {kOpenParen, 1};
        case u';':
        case u'/':
        case u')':
        case u'[':
        case u']':
        case u'{':
        case u'}':
        case u'~':
        case u'_':
        case u'\uFF1B':  // full-width semicolon
            return {kOtherMark, 1};
        case u'%': {
            if (i + 2 >= s.size())
                return {};
            const char16_t a = s[i + 1].unicode();
            const char16_t b = s[i + 2].toUpper().unicode();
            if (a == u'2' && b == u'C')
                return {kComma, 3};
            if (a == u'2' && b == u'0')
                return {kBlank, 3};
            if ((a == u'3' && b == u'B') || (a == u'2' && b == u'F'))
                return {kOtherMark, 3};
            return {};
        }
        default:
            return {};
    }
}

// ---- Numbers ----

constexpr int32_t kCountCap = 1 << 20;  // counts of digits past this read as this

// A number as the coordinate rules read it.
struct Number {
    qsizetype end;         // one past its last character
    qsizetype looked;      // one past the last character its reading looked at
    double value;          // with its sign
    uint64_t integer;      // the integer digits' value (saturating)
    int32_t intDigits;     // integer digits, leading zeros included
    int32_t decimals;      // digits after the point (or the decimal comma)
    int32_t significant;   // the same without trailing zeros
    double fraction;       // the value of the digits after the point
    bool sign;             // written with an ASCII sign
    bool whole;            // no point
    bool exponent;         // scientific notation: no coordinate
    bool gluedHemisphere;  // a hemisphere letter follows at once ("48.1357N")
    bool word;             // no number after all: glued to a word, or dotted
    bool dotted;           // a dotted run ("12.345.678", "192.168.1.1")
};

bool digitAt(QStringView s, qsizetype i) {
    return i < s.size() && isAsciiDigit(s[i]);
}

// Whether a sign may begin a number here: not after a letter, a digit or a
// point, where it joins what stands before ("2026-05", "ISO-3200").
bool signStartsNumber(QStringView s, qsizetype i) {
    // Beyond ASCII, what a reader that shows UTF-8 as Latin-1 shows before
    // the sign may be a letter or a number.
    return isSignChar(s[i]) && digitAt(s, i + 1) &&
           (i == 0 || !(!isAscii(s[i - 1]) || asciiHas(s[i - 1], kLetterBit | kDigitBit) ||
                        s[i - 1] == u'.'));
}

// The fraction's digits in [from, to).
void readFraction(QStringView s, qsizetype from, qsizetype to, Number& num) {
    double scale = 0.1;
    for (qsizetype k = from; k < to; ++k) {
        const int32_t d = s[k].unicode() - u'0';
        num.decimals += num.decimals < kCountCap;
        if (d != 0)
            num.significant = num.decimals;
        if (scale > 1e-18) {
            num.fraction += d * scale;
            scale /= 10;
        }
    }
}

qsizetype digitsEnd(QStringView s, qsizetype i) {
    while (i < s.size() && isAsciiDigit(s[i]))
        ++i;
    return i;
}

// Whether a decimal comma's fraction ends at `end`: a degree or minute sign
// follows its digits, and no number after that sign, since a part with a
// fraction is the last of a coordinate ("48,1375° N", "8,25'N"). Before
// "48°8'" the comma parts two numbers, as in a log's "12:00:00,48°8'15\"N".
// `looked` is moved past what was looked at.
bool fractionEndsAt(QStringView s, qsizetype end, qsizetype& looked) {
    const qsizetype n = s.size();
    if (end >= n || !(isDegreeSign(s[end]) || isMinuteSign(s[end])))
        return false;
    qsizetype k = end + 1;
    while (k < n && isBlank(s[k]))
        ++k;
    looked = std::max(looked, k);
    return !digitAt(s, k);
}

// The number that begins at i (a digit, or a sign that signStartsNumber
// allows). A comma between digits is a decimal comma only where a degree or
// minute sign follows the digits after it and ends the coordinate
// (fractionEndsAt); elsewhere it parts two numbers ("48,8.142N": degrees,
// minutes).
void readNumber(QStringView s, qsizetype i, Number& num) {
    const qsizetype n = s.size();
    num = Number{};
    // The minus sign beyond ASCII is no sign to a reader that shows UTF-8 as
    // Latin-1: it makes the number negative, but not signed.
    const bool signChar = isSignChar(s[i]);
    num.sign = signChar && isAscii(s[i]);
    const bool negative = signChar && s[i] != u'+';
    i += signChar;
    // Nineteen digits always fit; a longer number is no coordinate, and
    // saturates.
    for (; i < n && isAsciiDigit(s[i]); ++i) {
        const uint64_t d = s[i].unicode() - u'0';
        num.integer = num.intDigits < 19 ? num.integer * 10 + d : UINT64_MAX;
        num.intDigits += num.intDigits < kCountCap;
    }
    // What may follow the digits, in the order it may: a fraction, an
    // exponent, and a word the number is glued to. Most numbers end at a
    // blank or a mark, where none of it stands.
    const char16_t next = i < n ? s[i].unicode() : 0;
    qsizetype looked = i;
    if ((next == u'.' || next == u',') && i + 1 < n && isAsciiDigit(s[i + 1])) {
        const qsizetype end = digitsEnd(s, i + 1);
        looked = end;
        if (next == u'.' || fractionEndsAt(s, end, looked)) {
            readFraction(s, i + 1, end, num);
            i = end;
        }
    }
    if (i + 1 < n && (s[i] == u'e' || s[i] == u'E') &&
        (isAsciiDigit(s[i + 1]) || (isSignChar(s[i + 1]) && digitAt(s, i + 2)))) {
        i = digitsEnd(s, i + (isAsciiDigit(s[i + 1]) ? 1 : 2));
        num.exponent = true;
    }
    // Dotted runs (versions, addresses) and numbers glued to a word of
    // ASCII letters ("57th", "3200mm") are no coordinates; a lone hemisphere
    // letter after the number ("48.1357N") is read apart. A letter beyond
    // ASCII never glues: a reader that shows its bytes as Latin-1 parts it
    // from the number.
    if (i < n && asciiHas(s[i], kLetterBit | kNamePunctBit)) {
        const bool dotted = s[i] == u'.' && digitAt(s, i + 1);
        num.gluedHemisphere =
            isHemisphereLetter(s[i]) && (i + 1 >= n || !asciiHas(s[i + 1], kLetterBit));
        num.dotted = dotted;
        if (dotted || (asciiHas(s[i], kLetterBit) && !num.gluedHemisphere)) {
            while (i < n && (asciiHas(s[i], kLetterBit | kDigitBit) || s[i] == u'.'))
                ++i;
            num.word = true;
        }
    }
    num.end = i;
    num.looked = std::max(looked, i) + 1;
    num.whole = num.decimals == 0;
    const double whole = num.intDigits > 18 ? 1e300 : double(num.integer);
    num.value = negative ? -(whole + num.fraction) : whole + num.fraction;
}

Number numberAt(QStringView s, qsizetype i) {
    Number num;
    readNumber(s, i, num);
    return num;
}

// What a decimal pair asks of each of its two numbers.
struct PairPart {
    double value = 0;
    int32_t decimals = 0;
    int32_t significant = 0;
};

PairPart pairPartOf(const Number& n) {
    return {n.value, n.decimals, n.significant};
}

bool inLatitudeRange(double v) {
    return std::abs(v) <= 90;
}
bool inLongitudeRange(double v) {
    return std::abs(v) <= 180;
}

// Two numbers that may be a latitude and a longitude, fine enough to point
// at more than a town.
bool isDecimalPair(const PairPart& a, const PairPart& b) {
    if (a.decimals < 3 || b.decimals < 3 || std::max(a.significant, b.significant) < 3)
        return false;
    const bool ranged = (inLatitudeRange(a.value) && inLongitudeRange(b.value)) ||
                        (inLongitudeRange(a.value) && inLatitudeRange(b.value));
    const bool normalised = std::abs(a.value) <= 1 && std::abs(b.value) <= 1;
    return ranged && !normalised;
}

// ---- Pieces ----

enum class Piece : uint8_t {
    Number,
    Degree,
    Minute,
    Second,
    Hemisphere,
    Separator,  // a run of separators
    Colon,
    Word,
    Other,  // anything else, which no coordinate crosses
    End,    // past the text
};

// The words a spelling of a place begins with.
enum class WordKind : uint8_t { Plain, Wkt, Zm, Geo, Latitude, Longitude };

// What a pair asks one of each of among the pieces in reach: hemisphere
// letters of either axis, and the coordinates' words.
enum class PairKind : uint8_t { NorthSouth, EastWest, LatitudeWord, LongitudeWord, Neither };

// One piece, written over the ring's oldest: what a piece of its kind has is
// written, and only that is read (a hemisphere's letter, a number's fields).
// Nothing of it is set before, as a short text would pay for a whole ring.
struct Token {
    Piece piece;
    WordKind word;
    PairKind pairKind;
    uint8_t separators;   // a separator run's SeparatorBits
    uint8_t commas;       // the commas in it, up to 2
    bool colonAfter;      // a word that ':' follows at once ("geo:")
    char16_t hemisphere;  // a hemisphere's letter
    Number number;        // a number's
};

using positionwords::is;
using positionwords::isAnyOf;

// The kind of a word, by its length first, as most words of a text are none
// of the vocabulary's. Well-known text's keywords that are also words of a
// caption ("Triangle (3, 4, 5)") count only in capitals, as geometry is
// written.
WordKind kindOfWord(QStringView w) {
    // Every word of the vocabulary is of ASCII letters.
    if (!isAscii(w[0]))
        return WordKind::Plain;
    switch (w.size()) {
        case 1:
        case 2:
            return isAnyOf(w, {u"z", u"m", u"zm"}) ? WordKind::Zm : WordKind::Plain;
        case 3:
            if (is(w, u"lat"))
                return WordKind::Latitude;
            if (isAnyOf(w, {u"lon", u"lng"}))
                return WordKind::Longitude;
            if (is(w, u"geo"))
                return WordKind::Geo;
            return w == u"TIN" || w == u"BOX" ? WordKind::Wkt : WordKind::Plain;
        case 4:
            return is(w, u"long") ? WordKind::Longitude : WordKind::Plain;
        case 8:
            if (is(w, u"latitude"))
                return WordKind::Latitude;
            return w == u"TRIANGLE" ? WordKind::Wkt : WordKind::Plain;
        case 9:
            return is(w, u"longitude") ? WordKind::Longitude : WordKind::Plain;
        default:
            return isAnyOf(w, {u"point", u"linestring", u"polygon", u"multipoint",
                               u"multilinestring", u"multipolygon", u"geometrycollection",
                               u"circularstring", u"compoundcurve", u"curvepolygon", u"multicurve",
                               u"multisurface", u"polyhedralsurface"})
                       ? WordKind::Wkt
                       : WordKind::Plain;
    }
}

// Reads the text as pieces, one at a time.
class Tokenizer {
public:
    explicit Tokenizer(QStringView s) : m_s(s) {}

    bool atEnd() const { return m_i >= m_s.size(); }

    void next(Token& t) {
        t.word = WordKind::Plain;
        t.pairKind = PairKind::Neither;
        t.separators = 0;
        t.commas = 0;
        t.colonAfter = false;
        const qsizetype start = m_i;
        m_numberLooked = 0;
        read(t);
        // A piece's reading looks at the character after it, and a number's
        // maybe at digits it leaves to the next piece.
        m_work += std::max(m_numberLooked, m_i + 1) - start;
    }

    // The characters the pieces' readings looked at, some twice.
    int64_t work() const { return m_work; }

private:
    void read(Token& t) {
        const QStringView s = m_s;
        const qsizetype n = s.size();
        const QChar c = s[m_i];
        if (isAsciiDigit(c) || (isSignChar(c) && signStartsNumber(s, m_i))) {
            readNumber(s, m_i, t.number);
            t.piece = t.number.word ? Piece::Other : Piece::Number;
            m_i = t.number.end;
            m_numberLooked = t.number.looked;
            return;
        }
        // The ordinal sign, written for a degree sign, is a letter too.
        if (isDegreeSign(c)) {
            t.piece = Piece::Degree;
            ++m_i;
            return;
        }
        if (isLetter(c)) {
            word(t);
            return;
        }
        if (const SeparatorChar first = separatorAt(s, m_i); first.bit) {
            t.piece = Piece::Separator;
            for (SeparatorChar sep = first; sep.bit;
                 sep = m_i < n ? separatorAt(s, m_i) : SeparatorChar{}) {
                t.separators |= sep.bit;
                if (sep.bit == kComma && t.commas < 2)
                    ++t.commas;
                m_i += sep.length;
            }
            return;
        }
        if (c == u':') {
            t.piece = Piece::Colon;
        } else if (isMinuteSign(c)) {
            const bool twice = m_i + 1 < n && isMinuteSign(s[m_i + 1]);
            t.piece = twice ? Piece::Second : Piece::Minute;
            m_i += twice ? 1 : 0;
        } else if (isSecondSign(c)) {
            t.piece = Piece::Second;
        } else {
            t.piece = Piece::Other;
        }
        ++m_i;
    }

    void word(Token& t) {
        const QStringView s = m_s;
        const qsizetype n = s.size();
        const qsizetype start = m_i;
        // A word is of ASCII letters or of others, as a reader that shows
        // UTF-8 as Latin-1 parts them.
        while (m_i < n && isLetter(s[m_i]) && !isDegreeSign(s[m_i]) &&
               isAscii(s[m_i]) == isAscii(s[start]))
            ++m_i;
        const QStringView w = s.sliced(start, m_i - start);
        if (w.size() == 1 && isHemisphereLetter(w[0])) {
            t.piece = Piece::Hemisphere;
            t.hemisphere = w[0].unicode();
            t.pairKind = isNorthSouth(t.hemisphere) ? PairKind::NorthSouth : PairKind::EastWest;
            return;
        }
        if (isAscii(w[0]) && isAnyOf(w, {u"deg", u"degrees"})) {
            t.piece = Piece::Degree;
            return;
        }
        // BOX3D, well-known text's box in three dimensions.
        if (w == u"BOX" && m_i + 1 < n && s[m_i] == u'3' && s[m_i + 1] == u'D') {
            m_i += 2;
            t.piece = Piece::Word;
            t.word = WordKind::Wkt;
            return;
        }
        // A word of ASCII letters that digits follow at once ("ISO3200")
        // glues them to it; see readNumber for letters beyond ASCII.
        if (digitAt(s, m_i) && isAscii(s[m_i - 1])) {
            while (digitAt(s, m_i))
                ++m_i;
            t.piece = Piece::Other;
            return;
        }
        t.piece = Piece::Word;
        t.word = kindOfWord(w);
        t.colonAfter = m_i < n && s[m_i] == u':';
        if (t.word == WordKind::Latitude || t.word == WordKind::Longitude) {
            t.pairKind =
                t.word == WordKind::Latitude ? PairKind::LatitudeWord : PairKind::LongitudeWord;
            // "Lat." and "Long." as abbreviations.
            if (m_i < n && s[m_i] == u'.')
                ++m_i;
        }
    }

    const QStringView m_s;
    qsizetype m_i = 0;
    qsizetype m_numberLooked = 0;  // of the piece being read, when it is a number
    int64_t m_work = 0;
};

// ---- Spellings of a place in the pieces ----

// Degrees, maybe minutes and seconds, as pieces: the numbers, and the mark
// after each (a degree, minute or second sign) where one stands.
struct Parts {
    std::array<const Number*, 3> numbers{};
    std::array<size_t, 3> ends{};  // one past each number and its mark
    size_t count = 0;
    bool degreeMark = false;  // a degree sign after the first

    size_t end() const { return ends[count - 1]; }
};

// Reads the pieces from the text once, keeping those ahead of the one being
// judged in a ring; every spelling of a place is told within the pieces in
// reach, so the ring never grows with the text.
class PieceScanner {
public:
    explicit PieceScanner(QStringView s) : m_tokens(s) {}

    // The characters read and the pieces looked at.
    int64_t work() const { return m_tokens.work() + m_looks; }

    bool holdsPosition() {
        while (!m_tokens.atEnd()) {
            readNext();
            if (m_produced - m_at > kReach && judgeNext())
                return true;
        }
        while (m_at < m_produced)
            if (judgeNext())
                return true;
        return closeRun();
    }

private:
    // How far ahead of a piece its spelling may reach: two coordinates of
    // degrees, minutes and seconds with their words and marks.
    static constexpr size_t kReach = 96;
    static constexpr size_t kRing = 128;

    void readNext() {
        const size_t slot = m_produced % kRing;
        m_tokens.next(m_ring[slot]);
        m_coordinates[slot] = Known::Unknown;
        ++m_produced;
        ++m_kinds[size_t(m_ring[slot].pairKind)];
    }

    const Token& at(size_t k) const {
        ++m_looks;
        return k < m_produced ? m_ring[k % kRing] : kEnd;
    }

    bool has(PairKind kind) const { return m_kinds[size_t(kind)] > 0; }

    bool judgeNext() {
        const Token& t = at(m_at);
        bool holds = inRun(t);
        if (!holds && (t.piece == Piece::Number || t.piece == Piece::Hemisphere) &&
            has(PairKind::NorthSouth) && has(PairKind::EastWest))
            holds = hemispherePairAt(m_at);
        if (!holds && t.piece == Piece::Word)
            holds = (has(PairKind::LatitudeWord) && has(PairKind::LongitudeWord) &&
                     labelledPairAt(m_at)) ||
                    wktAt(m_at) || geoUriAt(m_at);
        --m_kinds[size_t(t.pairKind)];
        ++m_at;
        return holds;
    }

    // The most numbers as fine as its coordinates one place is written
    // with: the two, its height and one more value (an accuracy, a speed).
    static constexpr int64_t kFinePlace = 4;

    // Points of two numbers side by side, each point's first number above
    // the last one's and its second not below.
    struct Curve {
        int64_t points = 0;
        bool fromZero = false;  // its first point's first number is 0
        double first = 0;       // the last point's first number
        double second = 0;      // and its second
        uint16_t pairs = 0;     // the finesses of the pairs that are its points, as bits

        bool takes(double x, double y) const { return points == 0 || (x > first && y >= second); }
        void add(double x, double y) {
            fromZero = points == 0 ? x == 0 : fromZero;
            ++points;
            first = x;
            second = y;
        }
        // Three points or more from 0: a tone curve's, not a place's.
        bool isCurve() const { return points >= 3 && fromZero; }
    };

    // A run of numbers with only marks between them, as far as it is read,
    // in a few fields whatever its length.
    struct Run {
        // How fine a number is written: its decimals that are not trailing
        // zeros (a log's "%f" writes 520.000000 beside 48.137500), those of
        // fourteen and more alike.
        static constexpr size_t kFinesses = 15;
        static size_t finesseOf(int32_t significant) {
            return size_t(std::min<int32_t>(significant, kFinesses - 1));
        }

        int64_t count = 0;
        PairPart previous;
        bool markSince = false;                      // a mark after the last number
        std::array<int64_t, kFinesses> byFinesse{};  // the numbers, by finesse
        // The finesses of pairs (their finer number's) on points that are no
        // curve, as bits.
        uint16_t pairsOutsideCurves = 0;
        // The chains of points that begin at numbers of even and of odd
        // places, as far as they rise.
        std::array<Curve, 2> curves{};
    };

    // ---- Decimal pairs: runs of numbers with only marks between them ----

    bool inRun(const Token& t) {
        switch (t.piece) {
            case Piece::Number:
                if (t.number.exponent)
                    return closeRun();
                if (m_run.count > 0 && m_run.markSince) {
                    addToRun(t.number);
                    return false;
                } else {
                    const bool holds = closeRun();
                    addToRun(t.number);
                    return holds;
                }
            case Piece::Separator:
            case Piece::Degree:
            case Piece::Minute:
            case Piece::Second:
                m_run.markSince = true;
                return false;
            default:
                return closeRun();
        }
    }

    void addToRun(const Number& number) {
        Run& r = m_run;
        const int64_t index = r.count++;
        const PairPart part = pairPartOf(number);
        ++r.byFinesse[Run::finesseOf(number.significant)];
        if (index > 0) {
            // The previous number and this one are a point of the curve whose
            // points begin at numbers of the previous one's parity.
            Curve& curve = r.curves[size_t((index - 1) % 2)];
            if (!curve.takes(r.previous.value, number.value)) {
                closeCurve(curve);
                curve = Curve{};
            }
            curve.add(r.previous.value, number.value);
            if (isDecimalPair(r.previous, part))
                curve.pairs |= uint16_t(
                    1u << Run::finesseOf(std::max(number.significant, r.previous.significant)));
        }
        r.previous = part;
        r.markSince = false;
    }

    // A curve's points rise from 0 ("0, 0, 64.123, 60.456, 128, 130, 255,
    // 255"): a pair among them is one of its points, no place. A pair on a
    // chain of points that is no curve may be one.
    void closeCurve(const Curve& curve) {
        if (!curve.isCurve())
            m_run.pairsOutsideCurves |= curve.pairs;
    }

    // Whether the run that ends here gives a place: a pair in it, unless the
    // run is a list. A place is written with up to four numbers as fine as
    // its coordinates (kFinePlace): the two, its height and one more value.
    // So a pair is one where no more than four numbers of the run have as
    // many decimals as its finer number (not counting trailing zeros),
    // whatever stands beside it: a date, a time, an index, exposure values,
    // heights and speeds ("01/06/2026 48.1375, 11.5750", "ISO 3200, f/2.8,
    // 1/250, 48.1375, 11.5750", "12:00:00,48.1375,11.5750,520.3,12.5",
    // "48.1375 11.5750 520.125 0.125, 520.3, 12.5"). With more, the run is a
    // list: a matrix or a run of numbers alike ("0.6722 -0.0635 -0.0963
    // -0.4287 1.2460 0.2028", "12.345 23.456 34.567 45.678 56.789"). A pair
    // that is a point of a curve is no place either, whatever numbers stand
    // before or after the curve.
    bool closeRun() {
        for (const Curve& curve : m_run.curves)
            closeCurve(curve);
        const Run run = m_run;
        m_run = Run{};
        int64_t asFine = 0;
        for (size_t f = run.byFinesse.size(); f-- > 0;) {
            asFine += run.byFinesse[f];
            if (asFine > kFinePlace)
                return false;
            if (run.pairsOutsideCurves & (1u << f))
                return true;
        }
        return false;
    }

    // ---- Degrees, minutes and seconds with their hemispheres ----

    bool isSeparatorPiece(size_t k) const {
        return at(k).piece == Piece::Separator || at(k).piece == Piece::Colon;
    }

    // Between the parts of a coordinate: a separator, a colon, or both
    // around a colon (" : ").
    size_t skipSeparators(size_t k) const {
        if (at(k).piece == Piece::Separator)
            ++k;
        if (at(k).piece == Piece::Colon) {
            ++k;
            if (at(k).piece == Piece::Separator)
                ++k;
        }
        return k;
    }

    bool isUnsignedNumber(size_t k) const {
        return at(k).piece == Piece::Number && !at(k).number.sign && !at(k).number.exponent;
    }

    // Degrees and maybe minutes and seconds from piece k, each maybe with its
    // mark; none unless k is a number. A part with a fraction is the last:
    // what follows "48.1375" or "8.25'" is a height, a count or the other
    // coordinate, never minutes.
    std::optional<Parts> partsAt(size_t k) const {
        if (at(k).piece != Piece::Number || at(k).number.exponent)
            return std::nullopt;
        Parts p;
        p.numbers[0] = &at(k).number;
        p.ends[0] = k + 1;
        p.count = 1;
        static constexpr std::array<Piece, 3> marks = {Piece::Degree, Piece::Minute, Piece::Second};
        for (size_t part = 0; part < 3; ++part) {
            size_t j = skipSeparators(p.ends[part]);
            if (at(j).piece == marks[part]) {
                p.degreeMark = p.degreeMark || part == 0;
                p.ends[part] = j + 1;
                j = skipSeparators(j + 1);
            }
            if (part == 2 || !p.numbers[part]->whole || !isUnsignedNumber(j))
                break;
            p.numbers[part + 1] = &at(j).number;
            p.ends[part + 1] = j + 1;
            ++p.count;
        }
        return p;
    }

    // Minutes and seconds below 60, the degrees in range of the axis.
    static bool partsInRange(const Parts& p, bool northSouth) {
        if (std::abs(p.numbers[0]->value) > (northSouth ? 90 : 180))
            return false;
        for (size_t i = 1; i < p.count; ++i)
            if (p.numbers[i]->value >= 60)
                return false;
        return true;
    }

    // The longest reading of the parts that holds as degrees, minutes and
    // seconds of the axis: "N 48 8 75" is 48° 8' and a 75 after it. False
    // when not even the degrees hold.
    static bool shortenToRange(Parts& p, bool northSouth) {
        while (p.count > 1 && !partsInRange(p, northSouth))
            --p.count;
        return partsInRange(p, northSouth);
    }

    // DDMM or DDMMSS for a latitude, DDDMM or DDDMMSS for a longitude, with
    // the last part's fraction: NMEA's and the compact forms.
    static bool isCompact(const Number& d, bool northSouth) {
        const int32_t digits = d.intDigits;
        const bool fits = northSouth ? (digits == 4 || digits == 6) : (digits == 5 || digits == 7);
        if (!fits || d.sign || (d.whole && !d.gluedHemisphere))
            return false;
        const bool seconds = digits >= 6;
        const uint64_t degrees = d.integer / (seconds ? 10000 : 100);
        const double minutes =
            seconds ? double(d.integer / 100 % 100) : double(d.integer % 100) + d.fraction;
        const double secs = seconds ? double(d.integer % 100) + d.fraction : 0;
        const double total = double(degrees) + minutes / 60 + secs / 3600;
        return minutes < 60 && secs < 60 && total <= (northSouth ? 90 : 180);
    }

    struct Coordinate {
        char16_t hemisphere;
        size_t end;
    };

    // A coordinate with one hemisphere letter before or after, from piece k;
    // each piece's is read once, as the pair that begins there and the one
    // that ends there both ask for it.
    std::optional<Coordinate> coordinateAt(size_t k) {
        if (k >= m_produced)
            return std::nullopt;
        const size_t slot = k % kRing;
        if (m_coordinates[slot] == Known::Unknown) {
            const std::optional<Coordinate> c = readCoordinateAt(k);
            m_coordinates[slot] = c ? Known::Found : Known::None;
            if (c)
                m_coordinateFound[slot] = *c;
        }
        if (m_coordinates[slot] == Known::Found)
            return m_coordinateFound[slot];
        return std::nullopt;
    }

    std::optional<Coordinate> readCoordinateAt(size_t k) const {
        char16_t hemisphere = 0;
        bool letterFirst = false;
        if (at(k).piece == Piece::Hemisphere) {
            hemisphere = at(k).hemisphere;
            if (hemisphere == u'O')
                return std::nullopt;
            letterFirst = true;
            k = skipSeparators(k + 1);
        }
        if (!isUnsignedNumber(k))
            return std::nullopt;
        std::optional<Parts> p = partsAt(k);
        if (!p)
            return std::nullopt;
        if (letterFirst) {
            // The letter says the axis; what follows the parts may be
            // anything, so a reading too long to hold is shortened.
            if (!shortenToRange(*p, isNorthSouth(hemisphere)) || !finerThanDegrees(*p))
                return std::nullopt;
            return Coordinate{hemisphere, p->end()};
        }
        const size_t j = skipSeparators(p->end());
        if (at(j).piece != Piece::Hemisphere)
            return std::nullopt;
        hemisphere = at(j).hemisphere;
        // "O" for east only after degrees and minutes, where it cannot be a
        // word.
        if (hemisphere == u'O' && p->count < 2)
            return std::nullopt;
        const bool northSouth = isNorthSouth(hemisphere);
        const bool compact = p->count == 1 && isCompact(*p->numbers[0], northSouth);
        if (!compact && (!partsInRange(*p, northSouth) || !finerThanDegrees(*p)))
            return std::nullopt;
        return Coordinate{hemisphere, j + 1};
    }

    // Degrees alone are a coordinate with three decimals; with minutes,
    // always.
    static bool finerThanDegrees(const Parts& p) {
        return p.count >= 2 || p.numbers[0]->decimals >= 3;
    }

    bool hemispherePairAt(size_t k) {
        const Token& t = at(k);
        if (t.piece != Piece::Number && t.piece != Piece::Hemisphere)
            return false;
        const std::optional<Coordinate> first = coordinateAt(k);
        if (!first)
            return false;
        const std::optional<Coordinate> second = coordinateAt(skipSeparators(first->end));
        return second && isNorthSouth(first->hemisphere) != isNorthSouth(second->hemisphere);
    }

    // ---- Both coordinates under their words: "Latitude 48.1375 Longitude 11.575" ----

    // A coordinate of the axis after its word: decimal degrees with three
    // decimals, or degrees with their sign and minutes, maybe with the
    // hemisphere letter. One past its end; none when there is none.
    std::optional<size_t> labelledValueAt(size_t k, bool latitude) {
        if (const std::optional<Coordinate> c = coordinateAt(k))
            return isNorthSouth(c->hemisphere) == latitude ? std::optional(c->end) : std::nullopt;
        std::optional<Parts> p = partsAt(k);
        if (!p || !shortenToRange(*p, latitude))
            return std::nullopt;
        if (p->count == 1 && p->numbers[0]->decimals >= 3)
            return p->end();
        if (p->count >= 2 && p->degreeMark)
            return p->end();
        return std::nullopt;
    }

    bool labelledPairAt(size_t k) {
        const Token& t = at(k);
        if (t.piece != Piece::Word ||
            (t.word != WordKind::Latitude && t.word != WordKind::Longitude))
            return false;
        const bool latitudeFirst = t.word == WordKind::Latitude;
        const std::optional<size_t> first = labelledValueAt(skipSeparators(k + 1), latitudeFirst);
        if (!first)
            return false;
        const size_t second = skipSeparators(*first);
        const WordKind other = latitudeFirst ? WordKind::Longitude : WordKind::Latitude;
        if (at(second).piece != Piece::Word || at(second).word != other)
            return false;
        return labelledValueAt(skipSeparators(second + 1), !latitudeFirst).has_value();
    }

    // ---- Well-known text and geo URIs ----

    bool isNumber(size_t k) const { return at(k).piece == Piece::Number; }

    bool isSeparatorOf(size_t k, uint8_t allowed) const {
        const Token& t = at(k);
        return t.piece == Piece::Separator && (t.separators & ~allowed) == 0;
    }

    // "POINT Z (11.5076 48.10205": the keyword, maybe its dimensions, an
    // opening bracket and two numbers.
    bool wktAt(size_t k) const {
        if (at(k).piece != Piece::Word || at(k).word != WordKind::Wkt)
            return false;
        ++k;
        if (isSeparatorOf(k, kBlank))
            ++k;
        if (at(k).piece == Piece::Word && at(k).word == WordKind::Zm)
            ++k;
        if (!isSeparatorOf(k, kBlank | kOpenParen) || !(at(k).separators & kOpenParen))
            return false;
        return isNumber(k + 1) && isSeparatorOf(k + 2, kBlank | kComma) && isNumber(k + 3);
    }

    // "geo:48.1,11.5".
    bool geoUriAt(size_t k) const {
        if (at(k).piece != Piece::Word || at(k).word != WordKind::Geo || !at(k).colonAfter)
            return false;
        k += 2;  // the word and its colon
        if (isSeparatorOf(k, kBlank))
            ++k;
        return isNumber(k) && isSeparatorOf(k + 1, kBlank | kComma) && at(k + 1).commas == 1 &&
               isNumber(k + 2);
    }

    enum class Known : uint8_t { Unknown, None, Found };

    static inline const Token kEnd = [] {
        Token t{};
        t.piece = Piece::End;
        return t;
    }();

    Tokenizer m_tokens;
    // Written before they are read: a piece when it is read, whether a
    // coordinate begins at it when it is asked for.
    std::array<Token, kRing> m_ring;
    std::array<Known, kRing> m_coordinates;  // whether a coordinate begins at the piece
    std::array<Coordinate, kRing> m_coordinateFound;
    size_t m_produced = 0;                                         // pieces read
    size_t m_at = 0;                                               // the next piece to judge
    std::array<int64_t, size_t(PairKind::Neither) + 1> m_kinds{};  // of the pieces not yet judged
    Run m_run;
    mutable int64_t m_looks = 0;  // pieces looked at
};

// ---- Names and what is given to them ----

// The characters of a key's or a tag's name as the judge reads them: ASCII
// letters, digits, '_', ':', '.' and '-'. Every name of the vocabulary is
// ASCII, and a reader that shows UTF-8 as Latin-1 parts a name where a
// character beyond ASCII stands.
bool isNameChar(QChar c) {
    return isAscii(c) && (kAscii[c.unicode()] & (kLetterBit | kDigitBit | kNamePunctBit)) != 0;
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// How far a reader that reads forward from a place looked before it
// stopped: the characters it cost.
class Reach {
public:
    explicit Reach(qsizetype from) : m_from(from), m_far(from) {}
    // Everything before `end` was looked at.
    void to(qsizetype end) { m_far = std::max(m_far, end); }
    int64_t cost() const { return m_far - m_from; }

private:
    const qsizetype m_from;
    qsizetype m_far;
};

qsizetype skipBlanks(QStringView s, qsizetype i, Reach& r) {
    while (i < s.size() && isBlank(s[i]))
        ++i;
    r.to(i + 1);
    return i;
}

// Between a key's value's numbers: blanks, commas, colons.
qsizetype skipValueSeparators(QStringView s, qsizetype i, Reach& r) {
    while (i < s.size() && (isBlank(s[i]) || s[i] == u',' || s[i] == u':'))
        ++i;
    r.to(i + 1);
    return i;
}

Number numberAt(QStringView s, qsizetype i, Reach& r) {
    const Number num = numberAt(s, i);
    r.to(num.looked);
    return num;
}

// A character that a sign after it joins, so that no ISO 6709 position
// begins there: an ASCII letter or digit, '_', '.', '+' or '-'.
bool joinsSignAfter(QChar c) {
    return asciiHas(c, kLetterBit | kDigitBit) || c == u'_' || c == u'.' || c == u'+' || c == u'-';
}

bool numberStartsAt(QStringView s, qsizetype i) {
    return i < s.size() && (isAsciiDigit(s[i]) || signStartsNumber(s, i));
}

// A coordinate written as one under its name: three decimals or more, a
// whole number of the name's scale, or degrees with minutes ("48,8.25",
// "48° 8.142'", "48 8 15"). "Exposure latitude: 2 stops" is none.
bool writtenAsCoordinate(QStringView s, qsizetype v, int32_t scale, Reach& r) {
    const Number num = numberAt(s, v, r);
    if (num.dotted || num.exponent)
        return false;
    // A unit may stand glued to a coordinate under its name ("lat=48.1375deg",
    // "Latitude:48.1375m"), never to its degrees' parts.
    if (num.decimals >= 3)
        return true;
    if (num.word)
        return false;
    if (scale > 0 && num.whole && num.intDigits >= scale)
        return true;
    if (!num.whole || num.intDigits > 3 || std::abs(num.value) > 180)
        return false;
    qsizetype k = num.end;
    bool degree = false;
    if (k < s.size() && isDegreeSign(s[k])) {
        degree = true;
        ++k;
    }
    k = skipValueSeparators(s, k, r);
    if (!digitAt(s, k))
        return false;
    const Number minutes = numberAt(s, k, r);
    if (minutes.word || minutes.exponent || minutes.value >= 60)
        return false;
    if (degree || !minutes.whole)
        return true;
    k = minutes.end;
    if (k < s.size() && isMinuteSign(s[k]))
        return true;
    k = skipValueSeparators(s, k, r);
    if (!digitAt(s, k))
        return false;
    const Number seconds = numberAt(s, k, r);
    return !seconds.word && !seconds.exponent && seconds.value < 60;
}

// A geometry's numbers: two or more, apart by blanks or commas ("48 11").
bool writtenAsGeometry(QStringView s, qsizetype v, Reach& r) {
    const Number first = numberAt(s, v, r);
    if (first.word || first.end >= s.size())
        return false;
    qsizetype k = first.end;
    const qsizetype start = k;
    while (k < s.size() && (isBlank(s[k]) || s[k] == u','))
        ++k;
    r.to(k + 2);
    return k > start && numberStartsAt(s, k) && !numberAt(s, k, r).word;
}

// Where a key's value begins after its name: maybe a quote, blanks, ':' or
// '=' (unless the name ended with ':'), blanks, a quote, a bracket, a sign
// or point, and a digit. -1 for none.
qsizetype keyValueAt(QStringView s, qsizetype i, bool colonTaken, Reach& r) {
    const qsizetype n = s.size();
    if (!colonTaken) {
        if (i < n && isQuote(s[i]))
            ++i;
        i = skipBlanks(s, i, r);
        if (i >= n || (s[i] != u':' && s[i] != u'='))
            return -1;
        ++i;
    }
    i = skipBlanks(s, i, r);
    if (i < n && isQuote(s[i]))
        i = skipBlanks(s, i + 1, r);
    if (i < n && (s[i] == u'[' || s[i] == u'('))
        i = skipBlanks(s, i + 1, r);
    r.to(i + 2);
    if (numberStartsAt(s, i))
        return i;
    return -1;
}

// What the names in a text say: a tag named as a position, a key given a
// value written as one, and ISO 6709.
class NameScanner {
public:
    explicit NameScanner(QStringView s) : m_s(s) {}

    // The characters read, some more than once.
    int64_t work() const { return m_work; }

    bool holdsPosition() {
        const QStringView s = m_s;
        const qsizetype n = s.size();
        m_work += n;
        qsizetype i = 0;
        bool onlyBlanks = true;  // nothing but blanks before i
        // After '<', blanks and one '/': a name here is a tag's.
        enum class Tag { None, Open, Slash } tag = Tag::None;
        while (i < n) {
            const QChar c = s[i];
            if (isNameChar(c)) {
                const qsizetype start = i;
                bool glued = false;
                for (; i < n && isNameChar(s[i]); ++i) {
                    // A minus sign inside a name joins it, unless a letter
                    // beyond ASCII stands before it.
                    if (s[i] == u'-' && isoAt(i, onlyBlanks && i == start))
                        return true;
                    // A key glued to its value ("lat:48.1375") ends at its
                    // colon; an XML name's colon has a letter after it.
                    if (s[i] == u':' && i > start && numberStartsAt(s, i + 1)) {
                        ++i;
                        glued = true;
                        break;
                    }
                }
                const QStringView run = s.sliced(start, i - start);
                const QStringView name = glued ? run.chopped(1) : run;
                if (tag != Tag::None && (isLetter(c) || c == u'_') && nameHoldsPosition(name)) {
                    return true;
                }
                if (keyHoldsPosition(run, i))
                    return true;
                tag = Tag::None;
                onlyBlanks = false;
                continue;
            }
            if (c == u'<')
                tag = Tag::Open;
            else if (c == u'/' && tag == Tag::Open)
                tag = Tag::Slash;
            else if (!isBlank(c))
                tag = Tag::None;
            if (c == u'+' && isoAt(i, onlyBlanks))
                return true;
            onlyBlanks = onlyBlanks && isBlank(c);
            ++i;
        }
        return false;
    }

private:
    bool keyHoldsPosition(QStringView run, qsizetype after) {
        qsizetype nameEnd = run.size();
        while (nameEnd > 0 && run[nameEnd - 1] == u':')
            --nameEnd;
        if (nameEnd == 0)
            return false;
        Reach reach(after);
        const auto counted = [&](bool holds) {
            m_work += reach.cost();
            return holds;
        };
        const qsizetype v = keyValueAt(m_s, after, nameEnd < run.size(), reach);
        if (v < 0)
            return counted(false);
        // The name's judge reads it twice: back to its last ':', and by its
        // words.
        m_work += 2 * nameEnd;
        const JPositionNameVerdict verdict = judgePositionName(run.first(nameEnd));
        switch (verdict.kind) {
            case JPositionName::Coordinate:
                return counted(writtenAsCoordinate(m_s, v, verdict.scale, reach));
            case JPositionName::Geometry:
                return counted(writtenAsGeometry(m_s, v, reach));
            case JPositionName::None:
                break;
        }
        return counted(false);
    }

    // One coordinate of ISO 6709: its degrees (2 or 3 digits), maybe
    // minutes and seconds (2 each), and a fraction of the last.
    struct IsoCoordinate {
        bool ok = false;
        qsizetype end = 0;
        double degrees = 0;
        bool finer = false;  // minutes, or a fraction that is not zero
    };

    IsoCoordinate isoCoordinateAt(qsizetype i, int32_t degreeDigits, Reach& r) const {
        const QStringView s = m_s;
        IsoCoordinate c;
        uint64_t integer = 0;
        int32_t digits = 0;
        for (; digitAt(s, i); ++i) {
            if (++digits > degreeDigits + 4) {
                r.to(i + 1);
                return c;
            }
            integer = integer * 10 + (s[i].unicode() - u'0');
        }
        r.to(i + 1);
        if (digits != degreeDigits && digits != degreeDigits + 2 && digits != degreeDigits + 4)
            return c;
        double fraction = 0;
        bool nonzero = false;
        if (i + 1 < s.size() && s[i] == u'.' && isAsciiDigit(s[i + 1])) {
            double scale = 0.1;
            for (++i; digitAt(s, i); ++i) {
                const int32_t d = s[i].unicode() - u'0';
                nonzero = nonzero || d != 0;
                fraction += d * scale;
                scale = std::max(scale / 10, 1e-18);
            }
            r.to(i + 1);
        }
        const int32_t parts = 1 + (digits - degreeDigits) / 2;
        double minutes = 0, seconds = 0, degrees = 0;
        if (parts == 1) {
            degrees = double(integer) + fraction;
        } else if (parts == 2) {
            degrees = double(integer / 100);
            minutes = double(integer % 100) + fraction;
        } else {
            degrees = double(integer / 10000);
            minutes = double(integer / 100 % 100);
            seconds = double(integer % 100) + fraction;
        }
        if (minutes >= 60 || seconds >= 60)
            return c;
        c.ok = true;
        c.end = i;
        c.degrees = degrees + minutes / 60 + seconds / 3600;
        c.finer = parts > 1 || nonzero;
        return c;
    }

    // ISO 6709 from the sign at i ("+48.1020+011.5076+520CRSWGS_84/"):
    // ending in its '/', or the whole text; in range and finer than whole
    // degrees, which a phone number ("+49-891-2345") is not. A sign after a
    // word character, a point or a sign joins what stands before.
    bool isoAt(qsizetype i, bool textStart) {
        Reach reach(i);
        const bool holds = readIsoAt(i, textStart, reach);
        m_work += reach.cost();
        return holds;
    }

    bool readIsoAt(qsizetype i, bool textStart, Reach& r) {
        const QStringView s = m_s;
        const qsizetype n = s.size();
        if (i > 0 && joinsSignAfter(s[i - 1]))
            return false;
        const IsoCoordinate latitude = isoCoordinateAt(i + 1, 2, r);
        if (!latitude.ok || latitude.end >= n ||
            (s[latitude.end] != u'+' && s[latitude.end] != u'-'))
            return false;
        const IsoCoordinate longitude = isoCoordinateAt(latitude.end + 1, 3, r);
        if (!longitude.ok)
            return false;
        qsizetype k = longitude.end;
        // The height, and the reference system.
        if (k + 1 < n && (s[k] == u'+' || s[k] == u'-') && isAsciiDigit(s[k + 1])) {
            for (++k; digitAt(s, k); ++k) {
            }
            if (k + 1 < n && s[k] == u'.' && isAsciiDigit(s[k + 1]))
                for (++k; digitAt(s, k); ++k) {
                }
        }
        r.to(k + 3);
        if (s.sliced(k).startsWith(u"CRS"))
            k = nameRunEnd(k + 3);
        const qsizetype tail = k;
        const bool slash = k < n && s[k] == u'/';
        bool whole = false;
        if (!slash && textStart) {
            whole = true;
            for (; k < n && whole; ++k)
                whole = isBlank(s[k]);
        }
        m_work += k - tail + 1;
        if (!slash && !whole)
            return false;
        return latitude.degrees <= 90 && longitude.degrees <= 180 &&
               (latitude.finer || longitude.finer);
    }

    // One past the name characters from i. A reference system's name runs
    // to the end of the name it stands in, and every '-' before that end
    // may begin another position whose reference system is the same run
    // ("-48-011CRS:-48-011CRS:…"): the run read last is kept, so that no
    // character of it is read again.
    qsizetype nameRunEnd(qsizetype i) {
        if (i >= m_nameFrom && i <= m_nameTo)
            return m_nameTo;
        qsizetype k = i;
        while (k < m_s.size() && isNameChar(m_s[k])) {
            if (k == m_nameFrom) {
                m_work += k - i;
                k = m_nameTo;
                m_nameFrom = i;
                return k;
            }
            ++k;
        }
        m_work += k - i + 1;
        m_nameFrom = i;
        m_nameTo = k;
        return k;
    }

    const QStringView m_s;
    // The run of name characters that nameRunEnd read last: [m_nameFrom,
    // m_nameTo), with no name character at m_nameTo.
    qsizetype m_nameFrom = -1;
    qsizetype m_nameTo = -1;
    int64_t m_work = 0;
};

// ---- Bytes ----

// One decoding of bytes into UTF-16, into a buffer that every decoding of a
// field reuses.
using Wide = std::u16string;

// Characters a reader shows as nothing: the soft hyphen, the zero-width
// space and joiners, the marks, embeddings and isolates of the writing
// direction, the word joiner and its kin, and the byte order mark. Text
// written right to left puts them around numbers, and a text pasted from a
// page brings them along. A text that holds them is read twice, as a reader
// may take them: as not there ("48.1375\u200F, 11.5750") and as a blank
// between what stands on either side ("11.5750\u200Fm").
bool isInvisible(char16_t u) {
    if (u < 0xAD)
        return false;
    return u == 0x00AD || u == 0x061C || u == 0x180E || (u >= 0x200B && u <= 0x200F) ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2060 && u <= 0x2064) ||
           (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF;
}

enum class Invisibles { LeftOut, Blanks };

// Where a decoding writes its UTF-16 code units, reading the invisible ones
// as asked.
struct Out {
    char16_t* at;
    Invisibles invisibles;
    bool sawInvisible = false;

    void put(char16_t unit) {
        if (!isInvisible(unit)) {
            *at++ = unit;
            return;
        }
        sawInvisible = true;
        if (invisibles == Invisibles::Blanks)
            *at++ = u' ';
    }
};

// Writes the UTF-8 sequence at i and steps past it; false, with nothing
// written, where it is none (a stray or missing continuation byte, an
// overlong form, a surrogate, past U+10FFFF).
bool decodeUtf8At(const uint8_t* b, qsizetype n, qsizetype& i, Out& out) {
    const uint8_t lead = b[i];
    if (lead < 0x80) {
        *out.at++ = char16_t(lead);
        ++i;
        return true;
    }
    int32_t length = 0;
    char32_t cp = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    if (i + length > n)
        return false;
    for (int32_t k = 1; k < length; ++k) {
        const uint8_t c = b[i + k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp >= 0x10000) {
        *out.at++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
        *out.at++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out.put(char16_t(cp));
    }
    i += length;
    return true;
}

// How 8-bit bytes are read: as UTF-8 when they all are and else as Latin-1,
// as a reader that decides for the whole field shows them; or as UTF-8
// wherever a sequence is valid and as Latin-1 byte by byte elsewhere, as a
// reader shows a UTF-8 caption into which another program wrote one Latin-1
// letter ("Caf\xE9 48\xC2\xB0...").
enum class Narrow { Utf8ElseLatin1, Utf8WhereValid };

// What a zero byte is read as: a character of its own that parts nothing
// from a number, a blank between the strings a field holds (TIFF's ASCII
// fields hold several, parted by zeros), or nothing, as a reader that joins
// them shows it.
enum class Zeros { Kept, Blanks, LeftOut };

void putZero(Out& out, Zeros zeros) {
    if (zeros != Zeros::LeftOut)
        *out.at++ = zeros == Zeros::Blanks ? u' ' : u'\0';
}

// What a decoding found beside the text.
struct Decoded {
    bool utf8 = true;        // the bytes were UTF-8 throughout
    bool invisible = false;  // the text holds characters a reader shows as nothing
};

// The bytes read so into `text`. No text is longer in UTF-16 code units than
// in bytes.
Decoded decodeNarrow(QByteArrayView bytes, Narrow narrow, Zeros zeros, Invisibles invisibles,
                     Wide& text) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype n = bytes.size();
    text.resize(size_t(n));
    Out out{text.data(), invisibles};
    bool utf8 = true;
    for (qsizetype i = 0; i < n;) {
        if (b[i] == 0) {
            putZero(out, zeros);
            ++i;
        } else if (!decodeUtf8At(b, n, i, out)) {
            utf8 = false;
            if (narrow == Narrow::Utf8ElseLatin1)
                break;
            out.put(char16_t(b[i++]));
        }
    }
    if (!utf8 && narrow == Narrow::Utf8ElseLatin1) {
        out = Out{text.data(), invisibles};
        for (qsizetype i = 0; i < n; ++i) {
            if (b[i] == 0)
                putZero(out, zeros);
            else
                out.put(char16_t(b[i]));
        }
    }
    text.resize(size_t(out.at - text.data()));
    return {utf8, out.sawInvisible};
}

// Wide text, whole code units only.
Decoded decodeWide(QByteArrayView bytes, bool bigEndian, Invisibles invisibles, Wide& text) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype units = bytes.size() / 2;
    text.resize(size_t(units));
    Out out{text.data(), invisibles};
    for (qsizetype k = 0; k < units; ++k) {
        const char16_t first = b[2 * k], second = b[2 * k + 1];
        out.put(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    text.resize(size_t(out.at - text.data()));
    return {false, out.sawInvisible};
}

bool wideHoldsPosition(const Wide& text) {
    return textHoldsPosition(QStringView(text.data(), qsizetype(text.size())));
}

// Whether a text without invisible characters gives a place; `seen` holds
// the bits of the ASCII characters in it. The readers' work is added to
// `work`.
bool visibleTextHoldsPosition(QStringView text, uint8_t seen, int64_t& work) {
    // Every spelling of a place needs a digit, or a tag's '<'; the names
    // need a '<', or a digit with a key's ':' or '=' or a sign.
    if (seen & kDigitBit) {
        PieceScanner pieces(text);
        const bool holds = pieces.holdsPosition();
        work += pieces.work();
        if (holds)
            return true;
    }
    if (seen & kMarkupBit) {
        NameScanner names(text);
        const bool holds = names.holdsPosition();
        work += names.work();
        return holds;
    }
    return false;
}

}  // namespace

bool textHoldsPosition(QStringView text) {
    // Most texts are told apart by one look at their characters.
    uint8_t seen = 0;
    bool invisible = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 128)
            seen |= kAscii[u];
        else
            invisible = invisible || isInvisible(u);
    }
    int64_t work = text.size();
    bool holds = false;
    if (!invisible) {
        holds = visibleTextHoldsPosition(text, seen, work);
    } else {
        // Both readings of the invisible characters, one after the other in
        // one copy.
        Wide visible(size_t(text.size()), u'\0');
        for (const Invisibles invisibles : {Invisibles::LeftOut, Invisibles::Blanks}) {
            Out out{visible.data(), invisibles};
            for (const QChar c : text)
                out.put(c.unicode());
            work += text.size();
            const qsizetype length = qsizetype(out.at - visible.data());
            holds = visibleTextHoldsPosition(QStringView(visible.data(), length), seen, work);
            if (holds)
                break;
        }
    }
    JReadMeter::add(work);
    return holds;
}

bool bytesHoldPosition(QByteArrayView bytes) {
    // Exif's comments begin with eight bytes naming their character code;
    // the text after them is read on its own, so that its first word does
    // not run into the code's name.
    static const std::array<QByteArrayView, 4> codes = {
        QByteArrayView("ASCII\0\0\0", 8), QByteArrayView("UNICODE\0", 8),
        QByteArrayView("JIS\0\0\0\0\0", 8), QByteArrayView("\0\0\0\0\0\0\0\0", 8)};
    if (bytes.size() > 8 && std::any_of(codes.begin(), codes.end(),
                                        [&](QByteArrayView c) { return bytes.startsWith(c); }))
        bytes = bytes.sliced(8);
    // The zeros that end a field (an ASCII field's terminator) part nothing:
    // read without them, the text needs none of the readings of zeros.
    QByteArrayView body = bytes;
    while (!body.isEmpty() && body.back() == '\0')
        body.chop(1);
    // A digit or '<' in any reading is one of these bytes in the bytes. Wide
    // text of Latin letters has a zero in every other byte and none in the
    // others: the wide readings read it, and 8-bit readings of it, its zeros
    // read one way or another, would only part every character.
    bool any = false, zero = false;
    std::array<bool, 2> allZero = {true, true}, noZero = {true, true};
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        any = any || (b >= '0' && b <= '9') || b == '<';
        zero = zero || (b == 0 && i < body.size());
        allZero[size_t(i % 2)] = allZero[size_t(i % 2)] && b == 0;
        noZero[size_t(i % 2)] = noZero[size_t(i % 2)] && b != 0;
    }
    JReadMeter::add(bytes.size());
    if (!zero)
        bytes = body;
    if (!any)
        return false;
    const bool wideOnly = zero && ((allZero[0] && noZero[1]) || (allZero[1] && noZero[0]));
    // Each reading a reader may show, one after another into one buffer; one
    // that holds characters a reader shows as nothing, both ways.
    Wide text;
    bool utf8 = true;
    const auto holds = [&](const auto& decode) {
        const Decoded decoded = decode(Invisibles::LeftOut);
        JReadMeter::add(2 * bytes.size());
        if (wideHoldsPosition(text))
            return true;
        if (!decoded.invisible)
            return false;
        decode(Invisibles::Blanks);
        JReadMeter::add(2 * bytes.size());
        return wideHoldsPosition(text);
    };
    for (const Narrow narrow : {Narrow::Utf8ElseLatin1, Narrow::Utf8WhereValid}) {
        if (wideOnly || (narrow == Narrow::Utf8WhereValid && utf8))
            break;  // none, or the same as the first reading
        for (const Zeros zeros : {Zeros::Kept, Zeros::Blanks, Zeros::LeftOut}) {
            if (zeros != Zeros::Kept && !zero)
                continue;
            if (holds([&](Invisibles invisibles) {
                    const Decoded d = decodeNarrow(bytes, narrow, zeros, invisibles, text);
                    utf8 = utf8 && d.utf8;
                    return d;
                }))
                return true;
        }
    }
    if (!zero)
        return false;
    for (const bool bigEndian : {false, true})
        if (holds([&](Invisibles invisibles) {
                return decodeWide(bytes, bigEndian, invisibles, text);
            }))
            return true;
    return false;
}
