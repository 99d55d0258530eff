// The reader of pieces. A text is read once from start to end as pieces
// (numbers, marks, words), kept in a ring ahead of the piece being judged:
// every spelling of a place is told within the pieces in reach, so the ring
// never grows with the text. Runs of numbers are judged as they are read,
// with the few numbers a list needs to be told kept in a few fields.

#include "core/metadata/jpositionpieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "core/metadata/jpositionchars.h"
#include "core/metadata/jpositionwords.h"

namespace positionjudge {

namespace {

using positionwords::CaptionSign;
using positionwords::CaptionWord;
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

// The axis a piece says a number beside it is of: a hemisphere's, or the
// word for latitude or longitude. A pair asks one of each among the pieces
// in reach.
enum class Axis : uint8_t { NorthSouth, EastWest, None };

// One piece, written over the ring's oldest: what a piece of its kind has is
// written, and only that is read (a hemisphere's letter, a number's fields).
// Nothing of it is set before, as a short text would pay for a whole ring.
struct Token {
    Piece piece;
    WordKind word;
    Axis axis;
    uint8_t separators;     // a separator run's SeparatorBits
    uint8_t commas;         // the commas in it, up to 2
    bool colonAfter;        // a word that ':' follows at once ("geo:")
    char16_t hemisphere;    // a hemisphere's letter
    bool afterDegreesOnly;  // a hemisphere's letter that counts only after degrees with their sign
    bool spelledOut;        // a mark written as a word ("Grad", "min"), which ends a run of numbers
    Number number;          // a number's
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

// The kind of a word: markup's words (of ASCII letters), then what it says
// as a word of a caption in any language.
WordKind kindOfWord(QStringView w, CaptionWord caption) {
    if (isAscii(w[0]))
        if (const WordKind markup = markupKindOf(w); markup != WordKind::Plain)
            return markup;
    switch (caption) {
        case CaptionWord::Latitude:
            return WordKind::Latitude;
        case CaptionWord::Longitude:
            return WordKind::Longitude;
        case CaptionWord::Coordinates:
            return WordKind::Coordinates;
        case CaptionWord::And:
            return WordKind::And;
        default:
            return WordKind::Plain;
    }
}

// The letter of a hemisphere that a caption's spelling names; 0 for none.
char16_t hemisphereOf(CaptionWord w) {
    switch (w) {
        case CaptionWord::North:
            return u'N';
        case CaptionWord::South:
            return u'S';
        case CaptionWord::East:
            return u'E';
        case CaptionWord::West:
            return u'W';
        default:
            return 0;
    }
}

// Scripts that write no blank between words: a run of their letters may end
// in a word of a caption that the number after it belongs to
// ("撮影地北緯35度").

bool isUnspacedScript(QChar c) {
    switch (c.script()) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
            return true;
        default:
            return false;
    }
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
        t.axis = Axis::None;
        t.separators = 0;
        t.commas = 0;
        t.colonAfter = false;
        t.spelledOut = false;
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
        if (isAsciiDigit(c) ||
            (isSignChar(c) && (m_i == m_signStarts || signStartsNumber(s, m_i)))) {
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
        if (!isAscii(c) && m_i > 0 && isAsciiDigit(s[m_i - 1]) && scriptSign(t))
            return;
        if (isLetter(c)) {
            word(t);
            return;
        }
        if (c == u'!' && mapDataKey(t))
            return;
        if (const SeparatorChar first = separatorHere(m_i); first.bit) {
            t.piece = Piece::Separator;
            for (SeparatorChar sep = first; sep.bit;
                 sep = m_i < n ? separatorHere(m_i) : SeparatorChar{}) {
                t.separators |= sep.bit;
                if (sep.bit == kComma && t.commas < 2)
                    ++t.commas;
                if (m_link && isBlank(s[m_i]))
                    m_link = false;
                m_i += sep.length;
            }
            return;
        }
        if (isColon(c)) {
            t.piece = Piece::Colon;
            // A link, whose path a map's search writes a pair into with a
            // plus for a blank ("/maps/search/41.890210+12.492231/").
            m_link =
                m_link || (c == u':' && m_i + 2 < n && s[m_i + 1] == u'/' && s[m_i + 2] == u'/');
        } else if (isMinuteSign(c)) {
            const bool twice = m_i + 1 < n && isMinuteSign(s[m_i + 1]);
            t.piece = twice ? Piece::Second : Piece::Minute;
            m_i += twice ? 1 : 0;
        } else if (isSecondSign(c)) {
            t.piece = Piece::Second;
        } else {
            // A link's query, which a form writes with a plus for a blank;
            // "Total?12.345+60.500" is none.
            m_link = m_link || (c == u'?' && m_i + 1 < n && asciiHas(s[m_i + 1], kLetterBit));
            t.piece = Piece::Other;
        }
        ++m_i;
    }

    // What parts numbers here: a separator, or a plus in a link
    // ("?q=41.890210+12.492231", "/search/41.890210+12.492231/").
    SeparatorChar separatorHere(qsizetype i) const {
        if (m_link && m_s[i] == u'+')
            return {kBlank, 1};
        return separatorAt(m_s, i);
    }

    // A script's own sign of degrees, minutes or seconds after a digit
    // ("35度39分31秒", "37도 33분"); false where the character is none.
    bool scriptSign(Token& t) {
        switch (positionwords::captionSignOf(m_s[m_i])) {
            case CaptionSign::Degree:
                t.piece = Piece::Degree;
                break;
            case CaptionSign::Minute:
                t.piece = Piece::Minute;
                break;
            case CaptionSign::Second:
                t.piece = Piece::Second;
                break;
            case CaptionSign::None:
                return false;
        }
        ++m_i;
        return true;
    }

    // The keys of a map link's data that name a latitude ("!3d", in
    // directions "!2d") and a longitude ("!4d", "!1d") before a number,
    // which may be signed: "!3d41.8902102!4d12.4922309". False where the
    // '!' begins none.
    bool mapDataKey(Token& t) {
        const QStringView s = m_s;
        const qsizetype i = m_i;
        m_looked = std::max(m_looked, i + 5);
        if (i + 3 >= s.size() || s[i + 2] != u'd' || !(s[i + 1] >= u'1' && s[i + 1] <= u'4'))
            return false;
        if (!isAsciiDigit(s[i + 3]) && !(isSignChar(s[i + 3]) && digitAt(s, i + 4)))
            return false;
        const bool latitude = s[i + 1] == u'3' || s[i + 1] == u'2';
        t.piece = Piece::Word;
        t.word = latitude ? WordKind::Latitude : WordKind::Longitude;
        t.axis = latitude ? Axis::NorthSouth : Axis::EastWest;
        m_i = i + 3;
        m_signStarts = m_i;
        return true;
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
    // its pieces, and what an earlier piece's look found to be letters is
    // not looked at again: each letter of the run once.
    qsizetype captionWordEnd(qsizetype start, qsizetype end) {
        // Most runs of letters are of one kind.
        if (end >= m_s.size() || !isWordLetter(m_s[end]))
            return end;
        return wordOfBothKindsEnd(start, end);
    }

    [[gnu::noinline]] qsizetype wordOfBothKindsEnd(qsizetype start, qsizetype end) {
        const QStringView s = m_s;
        const qsizetype last = std::min(s.size(), start + positionwords::kLongestCaptionWord + 1);
        // [start, m_lettersTo) are letters where start lies before it: an
        // earlier piece of this run looked at them.
        qsizetype whole = std::max(end, m_lettersTo);
        const qsizetype from = whole;
        while (whole < last && isWordLetter(s[whole]))
            ++whole;
        const bool longer =
            whole > last || (whole == last && whole < s.size() && isWordLetter(s[whole]));
        m_work += whole - from + 1;
        m_lettersTo = std::max(m_lettersTo, whole);
        if (longer)
            return end;
        const QStringView word = s.sliced(start, whole - start);
        const char16_t after = whole < s.size() ? s[whole].unicode() : 0;
        return positionwords::kCaptionFilter.mayBe(word, after) &&
                       positionwords::isCaptionWord(word)
                   ? whole
                   : end;
    }

    // A word that says an axis or a hemisphere, or both coordinates: what a
    // particle may follow and a run of ideographs may end in.
    static bool isLabelWord(positionwords::CaptionWord w) {
        switch (w) {
            case CaptionWord::None:
            case CaptionWord::And:
            case CaptionWord::Qualifier:
            case CaptionWord::Preposition:
            case CaptionWord::Particle:
            case CaptionWord::Degree:
            case CaptionWord::Minute:
            case CaptionWord::Second:
                return false;
            default:
                return true;
        }
    }

    // The length of a particle of the table ("は", "为", "는", "約") that
    // ends at `end`, after at least one letter from `start`; 0 for none.
    qsizetype particleBefore(qsizetype start, qsizetype end) const {
        for (qsizetype length = 1; length <= 2 && end - length > start; ++length)
            if (positionwords::captionWordOf(m_s.sliced(end - length, length)) ==
                CaptionWord::Particle)
                return length;
        return 0;
    }

    // Where the particles glued to the end of the letters [start, end)
    // begin, at most two ("緯度は約"); `end` for none.
    qsizetype stemBefore(qsizetype start, qsizetype end) const {
        qsizetype stem = end;
        for (int32_t k = 0; k < 2; ++k) {
            const qsizetype particle = particleBefore(start, stem);
            if (particle == 0)
                break;
            stem -= particle;
        }
        return stem;
    }

    // Where the longest word of a caption that says an axis or a
    // hemisphere, or both coordinates, and ends at `end` begins, looked for
    // among the last few letters from `start` only; `end` for none.
    qsizetype labelWordBefore(qsizetype start, qsizetype end) const {
        for (qsizetype length = std::min(positionwords::kLongestUnspacedWord, end - start);
             length > 0; --length)
            if (isLabelWord(positionwords::captionWordOf(m_s.sliced(end - length, length))))
                return end - length;
        return end;
    }

    // How a run of letters [start, end) is read: one past the word it
    // begins with, and one past the particles glued after that word, which
    // the word takes with it ("緯度は", "위도는", "緯度は約"). A run of a
    // script written without blanks that ends in a word of a caption, but
    // for its particles, is read as two words, the first ending where the
    // caption's word begins ("撮影地点の緯度は", "ここは北緯"): the longest such
    // word is looked for, among the run's last few letters only.
    struct RunSplit {
        qsizetype wordEnd;
        qsizetype runEnd;
    };

    RunSplit splitRun(qsizetype start, qsizetype end) const {
        if (end - start < 2 || m_s[end - 1].unicode() < positionwords::kFirstUnspacedLetter)
            return {end, end};
        const qsizetype stem = stemBefore(start, end);
        if (m_s[start].unicode() >= positionwords::kFirstUnspacedLetter &&
            isUnspacedScript(m_s[start])) {
            const qsizetype head = labelWordBefore(start, stem);
            if (head == stem)
                return {end, end};
            if (head == start)
                return {stem, end};
            // The letters before the word may be a word of a caption with
            // its particles too, as the word for the axis stands before its
            // hemisphere's ("緯度は北緯35.6586"): read as a word, its
            // particles taken with it, which the coordinate before it
            // ("…、経度は東経139.7454") needs to reach its number.
            const qsizetype innerStem = stemBefore(start, head);
            if (innerStem < head && labelWordBefore(start, innerStem) == start)
                return {innerStem, head};
            return {head, head};
        }
        // A word of a script with blanks, its particles glued: "동경은".
        if (stem < end &&
            isLabelWord(positionwords::captionWordOf(m_s.sliced(start, stem - start))))
            return {stem, end};
        return {end, end};
    }

    // The run of letters after at most a few blanks from `i`, as a word of a
    // caption: what it says and one past it; nothing where no letters
    // follow.
    positionwords::CaptionSpelling captionWordAfter(qsizetype i) {
        const QStringView s = m_s;
        const qsizetype from = i;
        while (i < s.size() && i - from <= positionwords::kMostBlanksInAPhrase && isBlank(s[i]))
            ++i;
        m_looked = std::max(m_looked, i + 1);
        if (i == from || i - from > positionwords::kMostBlanksInAPhrase || i >= s.size() ||
            !isWordLetter(s[i]))
            return {};
        const qsizetype end = captionWordEnd(i, sameScriptEnd(i));
        m_looked = std::max(m_looked, end + 1);
        const QStringView word = s.sliced(i, end - i);
        if (!positionwords::kCaptionFilter.mayBe(word, end < s.size() ? s[end].unicode() : 0))
            return {CaptionWord::None, end, end + 1};
        return {positionwords::captionWordOf(word), end, end + 1};
    }

    // Past what may stand between a word that says an axis or a hemisphere
    // and its number: "about" as a word of its own ("위도 약 37.5665").
    void skipParticleAfter() {
        if (const positionwords::CaptionSpelling after = captionWordAfter(m_i);
            after.word == CaptionWord::Particle)
            m_i = after.end;
    }

    // Past the point of an abbreviation ("Lat.", "N.", "Min.").
    void skipPoint() {
        if (m_i < m_s.size() && m_s[m_i] == u'.')
            ++m_i;
    }

    void word(Token& t) {
        const QStringView s = m_s;
        const qsizetype n = s.size();
        const qsizetype start = m_i;
        const RunSplit run = splitRun(start, captionWordEnd(start, sameScriptEnd(start)));
        m_i = run.wordEnd;
        // A hemisphere in a caption's language, maybe a phrase of several
        // words, before the letters N, S, E, W and O: "N. Br." is one.
        const positionwords::CaptionSpelling spelling =
            positionwords::kCaptionFilter.mayBe(s.sliced(start, m_i - start),
                                                m_i < n ? s[m_i].unicode() : 0)
                ? positionwords::captionSpellingAt(s, start, m_i)
                : positionwords::CaptionSpelling{CaptionWord::None, m_i, m_i};
        m_looked = std::max(m_looked, spelling.looked);
        const QStringView w = s.sliced(start, m_i - start);
        if (const char16_t h = hemisphereOf(spelling.word)) {
            const bool phrase = spelling.end > m_i;
            m_i = phrase ? spelling.end : run.runEnd;
            if (!phrase)
                skipParticleAfter();
            hemisphere(t, h, w.size() == 1 && isChannelLetter(w[0]));
            return;
        }
        if (w.size() == 1 && isHemisphereLetter(w[0])) {
            skipPoint();
            hemisphere(t, w[0].unicode(), false);
            return;
        }
        switch (spelling.word) {
            case CaptionWord::Degree:
                t.piece = Piece::Degree;
                t.spelledOut = true;
                skipPoint();
                return;
            case CaptionWord::Minute:
                t.piece = Piece::Minute;
                t.spelledOut = true;
                skipPoint();
                return;
            case CaptionWord::Second:
                t.piece = Piece::Second;
                t.spelledOut = true;
                skipPoint();
                return;
            default:
                break;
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
        t.word = kindOfWord(w, spelling.word);
        t.colonAfter = m_i < n && s[m_i] == u':';
        // The longer forms and a sentence's: "geographische Breite",
        // "Szerokość geograficzna", "de latitude".
        if (spelling.word == CaptionWord::Qualifier || spelling.word == CaptionWord::Preposition) {
            const positionwords::CaptionSpelling after =
                captionWordAfter(m_i + (m_i < n && s[m_i] == u'.'));
            if (after.word == CaptionWord::Latitude || after.word == CaptionWord::Longitude) {
                m_i = after.end;
                t.word =
                    after.word == CaptionWord::Latitude ? WordKind::Latitude : WordKind::Longitude;
            }
        }
        if (t.word == WordKind::Latitude || t.word == WordKind::Longitude) {
            t.axis = t.word == WordKind::Latitude ? Axis::NorthSouth : Axis::EastWest;
            m_i = std::max(m_i, run.runEnd);
            // "Lat." and "Long." as abbreviations.
            skipPoint();
            if (const positionwords::CaptionSpelling after = captionWordAfter(m_i);
                after.word == CaptionWord::Qualifier)
                m_i = after.end;
            skipParticleAfter();
            t.colonAfter = m_i < n && s[m_i] == u':';
        } else if (t.word == WordKind::Coordinates) {
            m_i = std::max(m_i, run.runEnd);
            skipParticleAfter();
            t.colonAfter = m_i < n && s[m_i] == u':';
        }
    }

    // A letter a colour channel is written as: Turkish's "G" and "B" and
    // Portuguese's "L" are hemispheres only after degrees with their sign.
    static bool isChannelLetter(QChar c) {
        return c == u'R' || c == u'G' || c == u'B' || c == u'L';
    }

    void hemisphere(Token& t, char16_t letter, bool afterDegreesOnly) {
        t.piece = Piece::Hemisphere;
        t.hemisphere = letter;
        t.afterDegreesOnly = afterDegreesOnly;
        t.axis = isNorthSouth(letter) ? Axis::NorthSouth : Axis::EastWest;
    }

    const QStringView m_s;
    const CommaReading m_commas;
    qsizetype m_i = 0;
    qsizetype m_looked = 0;       // one past what the piece being read looked at ahead of it
    qsizetype m_lettersTo = 0;    // one past the letters a look for a word of both kinds found
    qsizetype m_signStarts = -1;  // where a sign begins a number: after a map link's key
    // In a link, since its "://", or a query, since its '?' and a letter; up
    // to a blank.
    bool m_link = false;
    int64_t m_work = 0;
};

// ---- Runs of numbers and the lists among them ----

// Whether a pair of a run is a point of a list of one kind: not known yet,
// it is, or it is not.
enum class IsPoint : uint8_t { Open, Yes, No };

// The kinds of list a run may be, each told by what it is, not by how many
// numbers it has: a curve's points, numbers evenly spaced.
enum ListKind : uint8_t { kCurve, kEvenlySpaced, kListKinds };

// A decimal pair of the run whose lists are not all known yet. Each list it
// may be a point of is told within a few numbers after it, so few are kept.
struct OpenPair {
    int64_t index;       // its second number's
    int32_t decimals;    // of its coarser number
    bool commaFraction;  // its coarser number's fraction follows a decimal comma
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
    // The fewest decimals of its numbers with a fraction after a point, and
    // after a decimal comma.
    std::array<int32_t, 2> coarsest = {std::numeric_limits<int32_t>::max(),
                                       std::numeric_limits<int32_t>::max()};

    bool takes(double x, double y) const { return points == 0 || (x > first && y >= second); }
    void add(const PairPart& x, const PairPart& y) {
        fromZero = points == 0 ? x.value == 0 : fromZero;
        ++points;
        first = x.value;
        second = y.value;
        for (const PairPart* n : {&x, &y})
            if (n->decimals > 0) {
                int32_t& c = coarsest[n->commaFraction];
                c = std::min(c, n->decimals);
            }
    }
    // Three points or more from 0: a tone curve's, not a place's.
    bool isCurve() const { return points >= 3 && fromZero; }
    // A curve writes its points alike. A pair written three decimals or more
    // finer than another number of the curve with a fraction is a device's
    // reading, as a logger writes a position beside a height and a course
    // ("0,0,52.516275,13.377704,534.2,271.4": an index, the satellites, the
    // place, the height and the heading), and no point of it. Only numbers
    // written with the pair's decimal mark are compared: where a run writes
    // its fractions after a point, its whole points' commas part numbers
    // ("…,130.123456,255,255" ends in the point 255, 255, which the reading
    // of decimal commas takes for 255.255).
    bool writesAlike(const OpenPair& p) const {
        return p.decimals < coarsest[p.commaFraction] + kFinerByDecimals;
    }

    static constexpr int32_t kFinerByDecimals = 3;
};

// A run of numbers with only marks between them, as far as it is read. A
// decimal pair in it is a place unless it is a point of a list:
// - a curve: three points or more of two numbers, the first numbers rising
//   from 0 and the second never falling ("0, 0, 64.123, 60.456, 128, 130,
//   255, 255"), wherever it stands in the run;
// - numbers evenly spaced: four or more, each the last plus the same step
//   within the rounding of their printing ("12.345 23.456 34.567 45.678",
//   exposure brackets in thirds "-2.000 -1.333 -0.667 0.000 0.667 1.333
//   2.000").
// (A colour matrix's entries, each within ±4, make no decimal pair at all:
// isDecimalPair.) A device's row is none of these, however many readings
// follow its pair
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
        std::optional<OpenPair> pair;
        if (index == 0) {
            m_evenlySpaced = 1;
        } else {
            const size_t parity = size_t((index - 1) % 2);
            Curve& curve = m_curves[parity];
            // What this number ends, before what it begins.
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
            curve.add(m_previous, part);
            if (isDecimalPair(m_previous, part)) {
                const PairPart& coarser = m_previous.decimals <= part.decimals ? m_previous : part;
                OpenPair p{index, coarser.decimals, coarser.commaFraction, {}};
                p.lists[kCurve] = curve.fromZero ? IsPoint::Open : IsPoint::No;
                pair = p;
            }
        }
        m_unitBefore = m_unit;
        m_unit = unit;
        m_previous = part;
        if (pair && !keep(*pair))
            return true;
        // What this number completes.
        if (m_evenlySpaced >= kEvenlySpacedNumbers)
            mark(kEvenlySpaced, IsPoint::Yes, [](const OpenPair&) { return true; });
        for (size_t parity = 0; parity < 2; ++parity) {
            const Curve& curve = m_curves[parity];
            if (!curve.isCurve())
                continue;
            const auto ofThisCurve = [&](const OpenPair& p) {
                return size_t((p.index - 1) % 2) == parity;
            };
            mark(kCurve, IsPoint::No,
                 [&](const OpenPair& p) { return ofThisCurve(p) && !curve.writesAlike(p); });
            mark(kCurve, IsPoint::Yes, ofThisCurve);
        }
        return settle();
    }

    // Ends the run: whether a pair of it is a place.
    bool end() {
        for (const ListKind kind : {kCurve, kEvenlySpaced})
            close(kind, [](const OpenPair&) { return true; });
        return settle();
    }

    bool empty() const { return m_count == 0; }

    // Ready for the next run: only what a run's first number reads is set.
    void clear() {
        m_count = 0;
        m_unit = m_unitBefore = 1;
        m_evenlySpaced = 0;
        m_step = 0;
        m_curves = {};
        m_open = 0;
    }

private:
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
    // How far ahead of a piece its spelling may reach: the pieces of the
    // longest spelling of a place whose every piece the verdict needs, but
    // the first. That is a coordinate with the label of its hemisphere
    // after it, "and", and one under its word, without a degree sign, that
    // holds only by the label after it, with every gap a reader allows:
    //   "48 : ° : 8 : ' : 15 : \" : N : Breite : und : Länge : 11 : 34 : ' :
    //   30 : \" : Länge : E".
    // (A longer spelling holds without its last pieces, or without its
    // first: a label before a number with its label after it.) Between a
    // label and its number, between a mark and the numbers around it, and
    // between two coordinates: a separator, a colon, a separator.
    static constexpr size_t kGap = 3;
    // A hemisphere and the word for its axis, with its translation in
    // brackets after it.
    static constexpr size_t kLabel = 2 + kGap + 2;
    // Degrees, minutes and seconds, each with its mark.
    static constexpr size_t kParts = 3 * 2 + 5 * kGap;
    static constexpr size_t kFirst = kParts + kGap + kLabel;
    static constexpr size_t kBetween = 2 * kGap + 1;  // "and" with a gap on either side
    static constexpr size_t kSecond = 1 + kGap + (kParts - 1 - kGap) + kGap + kLabel;
    static constexpr size_t kReach = kFirst + kBetween + kSecond - 1;
    static constexpr size_t kRing = 128;
    static_assert(kRing > kReach + 1);

    void readNext() {
        const size_t slot = m_produced % kRing;
        m_tokens.next(m_ring[slot]);
        m_coordinates[slot] = Known::Unknown;
        ++m_produced;
        ++m_axes[size_t(m_ring[slot].axis)];
    }

    const Token& at(size_t k) const {
        ++m_looks;
        return k < m_produced ? m_ring[k % kRing] : kEnd;
    }

    bool has(Axis axis) const { return m_axes[size_t(axis)] > 0; }

    bool judgeNext() {
        const Token& t = at(m_at);
        bool holds = inRun(t);
        if (!holds && (t.piece == Piece::Number || t.axis != Axis::None) && has(Axis::NorthSouth) &&
            has(Axis::EastWest))
            holds = pairAt(m_at);
        if (!holds && t.piece == Piece::Word)
            holds = coordinatesAt(m_at) || wktAt(m_at) || geoUriAt(m_at);
        --m_axes[size_t(t.axis)];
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
            case Piece::Degree:
            case Piece::Minute:
            case Piece::Second:
                // A unit spelled out parts what it measures from the next
                // number as a word does ("12.345 min, 23.456 min"); but
                // degrees are a coordinate's own unit, written out as its
                // sign is ("48.1375 degrees, 11.5750 degrees").
                if (t.spelledOut && t.piece != Piece::Degree)
                    return closeRun();
                m_markSince = true;
                return false;
            case Piece::Separator:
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

    // ---- Coordinates and what says their axis ----

    // What stands beside a coordinate's number and says its axis: a
    // hemisphere (a letter, or a word of a caption's language), the word for
    // latitude or longitude, or both side by side in either order
    // ("latitude nord", "40.4168 latitud norte"), saying the same axis.
    struct Label {
        size_t end;  // one past its last piece
        Axis axis = Axis::None;
        char16_t hemisphere = 0;        // the hemisphere's letter, where it has one
        bool word = false;              // the word for latitude or longitude
        bool afterDegreesOnly = false;  // a hemisphere's letter that a colour channel is too

        bool any() const { return axis != Axis::None; }
        bool northSouth() const { return axis == Axis::NorthSouth; }
    };

    // The label from piece k: none (its end k) where the piece says no axis.
    Label labelAt(size_t k) const {
        Label label{k};
        bool translated = false;
        for (size_t j = k; j == k || label.end > k; j = skipSeparators(label.end)) {
            const Token& t = at(j);
            const bool hemisphere = t.piece == Piece::Hemisphere;
            // The word for the axis may be followed by its translation in
            // brackets, once: "緯度(Latitude) 35.6586".
            const bool translation = !hemisphere && label.word && !label.hemisphere &&
                                     !translated && opensBracket(label.end);
            if (t.axis == Axis::None || (label.any() && t.axis != label.axis) ||
                (hemisphere ? label.hemisphere != 0 : label.word && !translation))
                break;
            translated = translated || (!hemisphere && label.word);
            if (hemisphere) {
                label.hemisphere = t.hemisphere;
                label.afterDegreesOnly = t.afterDegreesOnly;
            } else
                label.word = true;
            label.axis = t.axis;
            label.end = j + 1;
            if (label.hemisphere && label.word)
                break;
        }
        return label;
    }

    bool opensBracket(size_t k) const {
        return at(k).piece == Piece::Separator && (at(k).separators & kOpenParen);
    }

    struct Coordinate {
        Axis axis;
        size_t end;
        bool underWord;  // said by the word for its axis alone, no hemisphere
        double degrees;  // how far from the equator or the prime meridian
    };

    // A coordinate from piece k, with what says its axis before or after
    // it; each piece's is read once, as the pair that begins there and the
    // one that ends there both ask for it.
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

    std::optional<Coordinate> readCoordinateAt(size_t k) {
        const Label before = labelAt(k);
        return before.any() ? coordinateAfter(before, skipSeparators(before.end))
                            : coordinateBefore(k);
    }

    // A number after its label: "N 48.1375", "北緯35度39分31秒", "Breite
    // 41.9028", "Lat 48° 8' 15\" N".
    std::optional<Coordinate> coordinateAfter(const Label& label, size_t k) {
        // "O" for east only after the number, where it cannot be a word; a
        // colour channel's letter only after degrees with their sign.
        if (label.hemisphere == u'O' || label.afterDegreesOnly)
            return std::nullopt;
        std::optional<Parts> p = partsAt(k);
        if (!p)
            return std::nullopt;
        if (label.hemisphere) {
            // The hemisphere says the axis; what follows the parts may be
            // anything, so a reading too long to hold is shortened.
            if (!isUnsignedNumber(k) || !shortenToRange(*p, label.northSouth()) ||
                !finerThanDegrees(*p))
                return std::nullopt;
            return Coordinate{label.axis, p->end(), false, degreesOf(*p)};
        }
        // Under the word alone: with the hemisphere of its axis after it, or
        // written as a coordinate.
        if (const std::optional<Coordinate> c = coordinateAt(k); c && c->axis == label.axis)
            return c;
        if (!shortenToRange(*p, label.northSouth()) || !writtenAsCoordinate(*p))
            return std::nullopt;
        return Coordinate{label.axis, p->end(), true, degreesOf(*p)};
    }

    // A number before its label: "48.1375N", "48°8'15\"N", "480815N",
    // "48.1375 north latitude", "40.4168 latitud norte", "3.7038° O".
    std::optional<Coordinate> coordinateBefore(size_t k) {
        const std::optional<Parts> p = partsAt(k);
        if (!p)
            return std::nullopt;
        const Label label = labelAt(skipSeparators(p->end()));
        if (!label.any())
            return std::nullopt;
        const bool northSouth = label.northSouth();
        if (label.hemisphere) {
            if (!isUnsignedNumber(k) || (label.afterDegreesOnly && !p->degreeMark))
                return std::nullopt;
            const bool compact = p->count == 1 && isCompact(*p->numbers[0], northSouth);
            if (!compact && (!partsInRange(*p, northSouth) || !finerThanDegrees(*p)))
                return std::nullopt;
        } else if (!partsInRange(*p, northSouth) || !writtenAsCoordinate(*p)) {
            return std::nullopt;
        }
        return Coordinate{label.axis, label.end, !label.hemisphere, degreesOf(*p)};
    }

    // The parts as degrees from the equator or the prime meridian.
    static double degreesOf(const Parts& p) {
        double degrees = std::abs(p.numbers[0]->value);
        for (size_t i = 1; i < p.count; ++i)
            degrees += p.numbers[i]->value / (i == 1 ? 60 : 3600);
        return degrees;
    }

    // Degrees alone are a coordinate with three decimals; with minutes,
    // always.
    static bool finerThanDegrees(const Parts& p) {
        return p.count >= 2 || p.numbers[0]->decimals >= 3;
    }

    // Under the word for its axis alone, a coordinate is written as one:
    // decimal degrees with three decimals, or degrees with their sign and
    // minutes ("Breite 30 cm" is a width).
    static bool writtenAsCoordinate(const Parts& p) {
        return (p.count == 1 && p.numbers[0]->decimals >= 3) || (p.count >= 2 && p.degreeMark);
    }

    // Both coordinates, each with what says its axis, of both axes, side by
    // side or joined by "and": "48°8.142'N 11°14.808'E", "N 48.1375, E
    // 11.5750", "Breite 41.9028 und Länge 12.4964", "55°45′21″ с. ш.
    // 37°37′04″ в. д.", "48.1375 north latitude, 11.5750 east longitude".
    // Under the words alone, numbers both within ±4 are no place, where no
    // land lies (kOpenSea), but a width and a length, which several of the
    // languages write with the same words: "Bredd: 0,750 Längd: 1,250".
    bool pairAt(size_t k) {
        const std::optional<Coordinate> first = coordinateAt(k);
        if (!first)
            return false;
        const std::optional<Coordinate> second = coordinateAt(skipBetween(first->end));
        if (!second || second->axis == first->axis)
            return false;
        return !(first->underWord && second->underWord && first->degrees <= kOpenSea &&
                 second->degrees <= kOpenSea);
    }

    // ---- Both coordinates under the word for both ----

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
    size_t m_produced = 0;                                 // pieces read
    size_t m_at = 0;                                       // the next piece to judge
    std::array<int64_t, size_t(Axis::None) + 1> m_axes{};  // of the pieces not yet judged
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
