// The reader of pieces. A text is read once from start to end as pieces
// (numbers, marks, words), kept in a ring ahead of the piece being judged:
// every spelling of a place is told within the pieces in reach, so the ring
// never grows with the text. Runs of numbers are judged as they are read,
// with the few numbers a list needs to be told kept in a few fields.

#include "core/metadata/jpositionpieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core/metadata/jpositionchars.h"
#include "core/metadata/jpositionwords.h"

namespace positionjudge {

namespace {

using positionwords::CaptionWord;
using positionwords::captionWordOf;
using positionwords::is;
using positionwords::isAnyOf;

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

// The words a spelling of a place begins with or holds.
enum class WordKind : uint8_t { Plain, Wkt, Zm, Geo, Latitude, Longitude, Coordinates, And };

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

// The words of well-known text and geo URIs, by their length first, as
// most words of a text are none of them. Well-known text's keywords that
// are also words of a caption ("Triangle (3, 4, 5)") count only in
// capitals, as geometry is written.
WordKind markupKindOf(QStringView w) {
    // Each word of markup begins with one of these letters; most words of a
    // text begin with another.
    switch (positionwords::asciiLower(w[0])) {
        case u'b':
        case u'c':
        case u'g':
        case u'l':
        case u'm':
        case u'p':
        case u't':
        case u'z':
            break;
        default:
            return WordKind::Plain;
    }
    switch (w.size()) {
        case 1:
        case 2:
            return isAnyOf(w, {u"z", u"m", u"zm"}) ? WordKind::Zm : WordKind::Plain;
        case 3:
            if (is(w, u"geo"))
                return WordKind::Geo;
            return w == u"TIN" || w == u"BOX" ? WordKind::Wkt : WordKind::Plain;
        case 5:
            return is(w, u"point") ? WordKind::Wkt : WordKind::Plain;
        case 7:
            return is(w, u"polygon") ? WordKind::Wkt : WordKind::Plain;
        case 8:
            return w == u"TRIANGLE" ? WordKind::Wkt : WordKind::Plain;
        case 10:
            return isAnyOf(w, {u"linestring", u"multipoint", u"multicurve"}) ? WordKind::Wkt
                                                                             : WordKind::Plain;
        case 12:
            return isAnyOf(w, {u"multipolygon", u"multisurface", u"curvepolygon"})
                       ? WordKind::Wkt
                       : WordKind::Plain;
        case 13:
            return is(w, u"compoundcurve") ? WordKind::Wkt : WordKind::Plain;
        case 14:
            return is(w, u"circularstring") ? WordKind::Wkt : WordKind::Plain;
        case 15:
            return is(w, u"multilinestring") ? WordKind::Wkt : WordKind::Plain;
        case 17:
            return is(w, u"polyhedralsurface") ? WordKind::Wkt : WordKind::Plain;
        case 18:
            return is(w, u"geometrycollection") ? WordKind::Wkt : WordKind::Plain;
        default:
            return WordKind::Plain;
    }
}

// The kind of a word: markup's words (of ASCII letters), then the words of
// a caption in any language.
WordKind kindOfWord(QStringView w) {
    if (isAscii(w[0]))
        if (const WordKind markup = markupKindOf(w); markup != WordKind::Plain)
            return markup;
    switch (captionWordOf(w)) {
        case CaptionWord::Latitude:
            return WordKind::Latitude;
        case CaptionWord::Longitude:
            return WordKind::Longitude;
        case CaptionWord::Coordinates:
            return WordKind::Coordinates;
        case CaptionWord::And:
            return WordKind::And;
        case CaptionWord::None:
            break;
    }
    return WordKind::Plain;
}

bool isWordLetter(QChar c) {
    return isLetter(c) && !isDegreeSign(c);
}

// Reads the text as pieces, one at a time.
class Tokenizer {
public:
    Tokenizer(QStringView s, CommaReading commas) : m_s(s), m_commas(commas) {}

    bool atEnd() const { return m_i >= m_s.size(); }

    void next(Token& t) {
        t.word = WordKind::Plain;
        t.pairKind = PairKind::Neither;
        t.separators = 0;
        t.commas = 0;
        t.colonAfter = false;
        const qsizetype start = m_i;
        m_looked = 0;
        read(t);
        // A piece's reading looks at the character after it, and a number's
        // or a word's maybe at characters it leaves to the next piece.
        m_work += std::max(m_looked, m_i + 1) - start;
    }

    // The characters the pieces' readings looked at, some twice.
    int64_t work() const { return m_work; }

private:
    void read(Token& t) {
        const QStringView s = m_s;
        const qsizetype n = s.size();
        const QChar c = s[m_i];
        if (isAsciiDigit(c) || (isSignChar(c) && signStartsNumber(s, m_i))) {
            readNumber(s, m_i, m_commas, t.number);
            t.piece = t.number.word ? Piece::Other : Piece::Number;
            m_i = t.number.end;
            m_looked = t.number.looked;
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
        if (isColon(c)) {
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

    // One past the letters from `start` of one kind: ASCII letters or
    // others, as a reader that shows UTF-8 as Windows-1252 parts them.
    qsizetype sameScriptEnd(qsizetype start) const {
        const QStringView s = m_s;
        const bool ascii = isAscii(s[start]);
        qsizetype i = start;
        while (i < s.size() && isWordLetter(s[i]) && isAscii(s[i]) == ascii)
            ++i;
        return i;
    }

    // One past a word of letters of both kinds that a caption writes
    // ("Länge"); `end` where the letters from `start` are no such word. No
    // caption word is longer than a few letters, so that a long run of
    // letters of both kinds is looked at no further than that from each of
    // its pieces.
    qsizetype captionWordEnd(qsizetype start, qsizetype end) {
        const QStringView s = m_s;
        if (end >= s.size() || !isWordLetter(s[end]))
            return end;
        const qsizetype last = std::min(s.size(), start + positionwords::kLongestCaptionWord + 1);
        qsizetype whole = end;
        while (whole < last && isWordLetter(s[whole]))
            ++whole;
        m_looked = std::max(m_looked, whole + 1);
        if (whole == last && whole < s.size() && isWordLetter(s[whole]))
            return end;
        return captionWordOf(s.sliced(start, whole - start)) != CaptionWord::None ? whole : end;
    }

    void word(Token& t) {
        const QStringView s = m_s;
        const qsizetype n = s.size();
        const qsizetype start = m_i;
        m_i = captionWordEnd(start, sameScriptEnd(start));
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
    const CommaReading m_commas;
    qsizetype m_i = 0;
    qsizetype m_looked = 0;  // one past what the piece being read looked at ahead of it
    int64_t m_work = 0;
};

// ---- Runs of numbers and the lists among them ----

// Whether a pair of a run is a point of a list of one kind: not known yet,
// it is, or it is not.
enum class IsPoint : uint8_t { Open, Yes, No };

// The kinds of list a run may be, each told by what it is, not by how many
// numbers it has: a curve's points, a matrix's entries, numbers evenly
// spaced.
enum ListKind : uint8_t { kCurve, kMatrix, kEvenlySpaced, kListKinds };

// A decimal pair of the run whose lists are not all known yet. Each list it
// may be a point of is told within a few numbers after it, so few are kept.
struct OpenPair {
    int64_t index;  // its second number's
    std::array<IsPoint, kListKinds> lists;

    bool isPointOfAList() const {
        return std::find(lists.begin(), lists.end(), IsPoint::Yes) != lists.end();
    }
    bool isPlace() const {
        return std::all_of(lists.begin(), lists.end(), [](IsPoint p) { return p == IsPoint::No; });
    }
};

// Points of two numbers side by side, each point's first number above the
// last one's and its second not below (a level stretch is a curve's too).
struct Curve {
    int64_t points = 0;
    bool fromZero = false;  // its first point's first number is 0
    double first = 0;       // the last point's first number
    double second = 0;      // and its second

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

// A run of numbers with only marks between them, as far as it is read. A
// decimal pair in it is a place unless it is a point of a list:
// - a curve: three points or more of two numbers, the first numbers rising
//   from 0 and the second never falling ("0, 0, 64.123, 60.456, 128, 130,
//   255, 255"), wherever it stands in the run;
// - a matrix: four numbers or more side by side, each within ±4, as colour
//   and calibration matrices are written whatever their printing ("0.7113
//   -0.1422 -0.0591 -0.3950 1.1872 0.2413 …", "1.0412 0.0000 0.0000 …"):
//   no land lies within four degrees of both the equator and the prime
//   meridian, so that no place is lost to a matrix;
// - numbers evenly spaced: four or more, each the last plus the same step
//   within the rounding of their printing ("12.345 23.456 34.567 45.678",
//   exposure brackets in thirds "-2.000 -1.333 -0.667 0.000 0.667 1.333
//   2.000").
// A device's row is none of these, however many readings follow its pair
// ("12:00:00,41.902784,12.496366,21.503187,3.201447,184.220917": a time,
// the place, height, speed and course); where a run may be read both ways,
// the place wins.
class Run {
public:
    // Adds the next number; true when a pair of the run is now known to be
    // a place.
    bool add(const Number& number) {
        const int64_t index = m_count++;
        const PairPart part = pairPartOf(number);
        const double unit = unitOf(number.decimals);
        const bool small = std::abs(part.value) <= kMatrixBound;
        std::optional<OpenPair> pair;
        if (index == 0) {
            m_evenlySpaced = 1;
        } else {
            const size_t parity = size_t((index - 1) % 2);
            Curve& curve = m_curves[parity];
            // What this number ends, before what it begins.
            if (!small)
                close(kMatrix, [](const OpenPair&) { return true; });
            const double step = part.value - m_previous.value;
            if (index >= 2 && std::abs(step - m_step) <= unit / 2 + m_unit + m_unitBefore / 2 +
                                                             1e-9 * (std::abs(part.value) + 1)) {
                ++m_evenlySpaced;
            } else {
                close(kEvenlySpaced, [](const OpenPair&) { return true; });
                m_evenlySpaced = 2;
            }
            m_step = step;
            if (!curve.takes(m_previous.value, part.value)) {
                close(kCurve,
                      [&](const OpenPair& p) { return size_t((p.index - 1) % 2) == parity; });
                curve = Curve{};
            }
            curve.add(m_previous.value, part.value);
            if (isDecimalPair(m_previous, part)) {
                OpenPair p{index, {}};
                p.lists[kMatrix] = small && m_small > 0 ? IsPoint::Open : IsPoint::No;
                p.lists[kCurve] = curve.fromZero ? IsPoint::Open : IsPoint::No;
                pair = p;
            }
        }
        m_small = small ? m_small + 1 : 0;
        m_unitBefore = m_unit;
        m_unit = unit;
        m_previous = part;
        if (pair && !keep(*pair))
            return true;
        // What this number completes.
        if (m_small >= kMatrixNumbers)
            mark(kMatrix, IsPoint::Yes, [](const OpenPair&) { return true; });
        if (m_evenlySpaced >= kEvenlySpacedNumbers)
            mark(kEvenlySpaced, IsPoint::Yes, [](const OpenPair&) { return true; });
        for (size_t parity = 0; parity < 2; ++parity)
            if (m_curves[parity].isCurve())
                mark(kCurve, IsPoint::Yes,
                     [&](const OpenPair& p) { return size_t((p.index - 1) % 2) == parity; });
        return settle();
    }

    // Ends the run: whether a pair of it is a place.
    bool end() {
        for (const ListKind kind : {kCurve, kMatrix, kEvenlySpaced})
            close(kind, [](const OpenPair&) { return true; });
        return settle();
    }

    bool empty() const { return m_count == 0; }

    // Ready for the next run: only what a run's first number reads is set.
    void clear() {
        m_count = 0;
        m_unit = m_unitBefore = 1;
        m_small = m_evenlySpaced = 0;
        m_step = 0;
        m_curves = {};
        m_open = 0;
    }

private:
    static constexpr double kMatrixBound = 4;
    static constexpr int64_t kMatrixNumbers = 4;
    static constexpr int64_t kEvenlySpacedNumbers = 4;
    // A pair waits at most for a curve's two more points: four numbers.
    static constexpr size_t kMostOpen = 8;

    // How far a number written with these decimals may lie from the value
    // its writer printed it for: a unit of its last digit.
    static double unitOf(int32_t decimals) {
        static constexpr std::array<double, 16> units = {1,     1e-1,  1e-2,  1e-3, 1e-4,  1e-5,
                                                         1e-6,  1e-7,  1e-8,  1e-9, 1e-10, 1e-11,
                                                         1e-12, 1e-13, 1e-14, 1e-15};
        return units[size_t(std::min<int32_t>(decimals, int32_t(units.size()) - 1))];
    }

    // Keeps an open pair; false when it is a place already.
    bool keep(const OpenPair& p) {
        if (p.isPlace())
            return false;
        if (m_open == kMostOpen)
            return false;  // never so many: the safe answer
        m_pairs[m_open++] = p;
        return true;
    }

    template <typename Which>
    void mark(ListKind kind, IsPoint verdict, Which which) {
        for (size_t k = 0; k < m_open; ++k)
            if (m_pairs[k].lists[kind] == IsPoint::Open && which(m_pairs[k]))
                m_pairs[k].lists[kind] = verdict;
    }

    // A list of this kind ends where it was not yet one: its open pairs are
    // none of its points.
    template <typename Which>
    void close(ListKind kind, Which which) {
        mark(kind, IsPoint::No, which);
    }

    // Drops the pairs known to be points of a list; true when one is known
    // to be a point of none.
    bool settle() {
        size_t kept = 0;
        for (size_t k = 0; k < m_open; ++k) {
            if (m_pairs[k].isPlace())
                return true;
            if (!m_pairs[k].isPointOfAList())
                m_pairs[kept++] = m_pairs[k];
        }
        m_open = kept;
        return false;
    }

    int64_t m_count = 0;
    PairPart m_previous;
    double m_unit = 1;           // of the last number
    double m_unitBefore = 1;     // of the one before it
    int64_t m_small = 0;         // the numbers within the matrix bound that end the run
    int64_t m_evenlySpaced = 0;  // the numbers evenly spaced that end the run
    double m_step = 0;           // between the last two numbers
    // The chains of points that begin at numbers of even and of odd places,
    // as far as they rise.
    std::array<Curve, 2> m_curves{};
    std::array<OpenPair, kMostOpen> m_pairs{};
    size_t m_open = 0;
};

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
    PieceScanner(QStringView s, CommaReading commas) : m_tokens(s, commas) {}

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
                    coordinatesAt(m_at) || wktAt(m_at) || geoUriAt(m_at);
        --m_kinds[size_t(t.pairKind)];
        ++m_at;
        return holds;
    }

    // ---- Decimal pairs: runs of numbers with only marks between them ----

    bool inRun(const Token& t) {
        switch (t.piece) {
            case Piece::Number:
                if (t.number.exponent)
                    return closeRun();
                if (!m_run.empty() && m_markSince) {
                    m_markSince = false;
                    return m_run.add(t.number);
                } else {
                    const bool holds = closeRun();
                    m_markSince = false;
                    return holds || m_run.add(t.number);
                }
            case Piece::Separator:
            case Piece::Degree:
            case Piece::Minute:
            case Piece::Second:
                m_markSince = true;
                return false;
            default:
                return closeRun();
        }
    }

    // Most pieces of a text end no run: they cost no more than a look.
    bool closeRun() {
        m_markSince = false;
        if (m_run.empty())
            return false;
        const bool holds = m_run.end();
        m_run.clear();
        return holds;
    }

    // ---- Degrees, minutes and seconds with their hemispheres ----

    bool isSeparatorWithin(size_t k) const {
        return at(k).piece == Piece::Separator && !(at(k).separators & kBreak);
    }

    // Between the parts of a coordinate, or a word and its value: a
    // separator, a colon, or both around a colon (" : "); no dash or bar.
    size_t skipSeparators(size_t k) const {
        if (isSeparatorWithin(k))
            ++k;
        if (at(k).piece == Piece::Colon) {
            ++k;
            if (isSeparatorWithin(k))
                ++k;
        }
        return k;
    }

    // Between two coordinates: any separator, a dash or a bar too, and what
    // joins them in a sentence ("and", "und") with the blanks after it.
    size_t skipBetween(size_t k) const {
        if (at(k).piece == Piece::Separator)
            ++k;
        k = skipSeparators(k);
        if (at(k).piece == Piece::Word && at(k).word == WordKind::And)
            return skipSeparators(k + 1);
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
        const std::optional<Coordinate> second = coordinateAt(skipBetween(first->end));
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

    // Each coordinate under its word, in any language of the vocabulary and
    // either order, maybe joined by "and" ("Breite 41.9028 Länge 12.4964",
    // "latitude 41.9028 and longitude 12.4964").
    bool labelledPairAt(size_t k) {
        const Token& t = at(k);
        if (t.piece != Piece::Word ||
            (t.word != WordKind::Latitude && t.word != WordKind::Longitude))
            return false;
        const bool latitudeFirst = t.word == WordKind::Latitude;
        const std::optional<size_t> first = labelledValueAt(skipSeparators(k + 1), latitudeFirst);
        if (!first)
            return false;
        const size_t second = skipBetween(*first);
        const WordKind other = latitudeFirst ? WordKind::Longitude : WordKind::Latitude;
        if (at(second).piece != Piece::Word || at(second).word != other)
            return false;
        return labelledValueAt(skipSeparators(second + 1), !latitudeFirst).has_value();
    }

    // A decimal number and the degree sign after it, as a pair under the
    // word for both coordinates has it; one past it, or none.
    std::optional<size_t> decimalAt(size_t k) const {
        if (at(k).piece != Piece::Number || at(k).number.exponent)
            return std::nullopt;
        return at(k + 1).piece == Piece::Degree ? k + 2 : k + 1;
    }

    // Both coordinates under the word for them, maybe joined by "and":
    // "Coordinates 41.9028 and 12.4964", "Koordinaten: 41.9028 und 12.4964".
    bool coordinatesAt(size_t k) {
        if (at(k).piece != Piece::Word || at(k).word != WordKind::Coordinates)
            return false;
        const size_t a = skipSeparators(k + 1);
        const std::optional<size_t> first = decimalAt(a);
        if (!first)
            return false;
        const size_t b = skipBetween(*first);
        return decimalAt(b) && isDecimalPair(pairPartOf(at(a).number), pairPartOf(at(b).number));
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
    bool m_markSince = false;     // a mark after the run's last number
    mutable int64_t m_looks = 0;  // pieces looked at
};

}  // namespace

bool piecesHoldPosition(QStringView text, CommaReading commas, int64_t& work) {
    PieceScanner pieces(text, commas);
    const bool holds = pieces.holdsPosition();
    work += pieces.work();
    return holds;
}

}  // namespace positionjudge
