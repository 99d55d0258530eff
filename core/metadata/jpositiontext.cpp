#include "core/metadata/jpositiontext.h"

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// ---- Names ----

// The words of a name, lower-cased: split where a lower-case letter meets an
// upper-case one, before the last capital of a run of capitals that a word
// follows ("GPSLatitude": gps, latitude), and at everything but letters.
QStringList wordsOf(QStringView name) {
    QStringList words;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty())
            words.append(word.toLower());
        word.clear();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (!c.isLetter()) {
            flush();
            continue;
        }
        if (!word.isEmpty()) {
            const QChar before = name[i - 1];
            const bool lowerToUpper = before.isLower() && c.isUpper();
            const bool capitalsToWord =
                before.isUpper() && c.isUpper() && i + 1 < name.size() && name[i + 1].isLower();
            if (lowerToUpper || capitalsToWord)
                flush();
        }
        word += c;
    }
    flush();
    return words;
}

bool isShortCoordinate(const QString& word) {
    return word == u"lat" || word == u"lon" || word == u"long" || word == u"lng" || word == u"alt";
}

// The last word of a name that names a coordinate.
bool isCoordinateHead(const QString& word) {
    static const std::array<QStringView, 5> longWords = {u"latitude", u"longitude", u"longtitude",
                                                         u"altitude", u"elevation"};
    if (word != u"long" && isShortCoordinate(word))
        return true;
    return std::any_of(longWords.begin(), longWords.end(),
                       [&](QStringView w) { return word.endsWith(w); });
}

bool isGeometryName(const QString& lower) {
    static const QStringList names = {u"point"_s,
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
                                      u"multicurve"_s,
                                      u"multisurface"_s,
                                      u"multilinestring"_s,
                                      u"multipolygon"_s,
                                      u"aswkt"_s,
                                      u"asgml"_s,
                                      u"geometry"_s,
                                      u"hasgeometry"_s,
                                      u"hasdefaultgeometry"_s,
                                      u"verbatimdepth"_s,
                                      u"latlong"_s,
                                      u"latlon"_s,
                                      u"latlng"_s,
                                      u"mlat"_s,
                                      u"mlon"_s};
    return names.contains(lower);
}

}  // namespace

bool nameHoldsPosition(QStringView qualified) {
    if (qualified == u"xmlns" || qualified.startsWith(u"xmlns:"))
        return false;
    const QStringView local = qualified.sliced(qualified.lastIndexOf(u':') + 1);
    if (local.isEmpty() || local == u"Alt")
        return false;
    if (isGeometryName(local.toString().toLower()) ||
        local.endsWith(u"InMeters", Qt::CaseInsensitive))
        return true;
    const QStringList words = wordsOf(local);
    if (words.isEmpty())
        return false;
    for (const QString& w : words)
        if (w.startsWith(u"gps") || w == u"coordinate" || w == u"coordinates" || w == u"wkt")
            return true;
    return isCoordinateHead(words.back()) ||
           std::all_of(words.begin(), words.end(), isShortCoordinate);
}

namespace {

// ---- Numbers and marks ----

enum class Piece { Number, Degree, Minute, Second, Hemisphere, Separator, Other };

// One piece of a text as the coordinate rules read it.
struct Token {
    Piece piece = Piece::Other;
    double value = 0;           // a number's
    bool sign = false;          // a number written with its sign
    qsizetype decimals = 0;     // digits after the point
    qsizetype significant = 0;  // the same without trailing zeros
    bool whole = true;          // no point
    QChar hemisphere;           // N, S, E or W
};

Token pieceOf(Piece p) {
    Token t;
    t.piece = p;
    return t;
}

bool isSeparator(QChar c) {
    return c.isSpace() || c == u',' || c == u';' || c == u'/' || c == u'(' || c == u')' ||
           c == u'[' || c == u']' || c == u'{' || c == u'}';
}

bool isDegreeSign(QChar c) {
    return c == u'\u00B0' || c == u'\u00BA' || c == u'\u02DA';
}

bool isMinuteSign(QChar c) {
    return c == u'\'' || c == u'\u2032' || c == u'\u2019' || c == u'\u2018';
}

bool isSecondSign(QChar c) {
    return c == u'"' || c == u'\u2033' || c == u'\u201D' || c == u'\u201C';
}

bool isHemisphereLetter(QChar c) {
    return c == u'N' || c == u'S' || c == u'E' || c == u'W';
}

// The text as numbers, marks, hemisphere letters and separators; everything
// else (words, numbers glued to words, dotted runs such as versions and
// addresses) is Other, which no coordinate crosses.
std::vector<Token> tokensOf(QStringView s) {
    std::vector<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto digitsFrom = [&](qsizetype at) {
        qsizetype end = at;
        while (end < n && s[end].isDigit() && s[end].unicode() < 128)
            ++end;
        return end;
    };
    auto isAsciiDigit = [&](qsizetype at) {
        return at < n && s[at].isDigit() && s[at].unicode() < 128;
    };
    while (i < n) {
        const QChar c = s[i];
        if (isSeparator(c)) {
            if (out.empty() || out.back().piece != Piece::Separator)
                out.push_back(pieceOf(Piece::Separator));
            ++i;
            continue;
        }
        if (isDegreeSign(c)) {
            out.push_back(pieceOf(Piece::Degree));
            ++i;
            continue;
        }
        if (isMinuteSign(c)) {
            const bool twice = i + 1 < n && isMinuteSign(s[i + 1]);
            out.push_back(pieceOf(twice ? Piece::Second : Piece::Minute));
            i += twice ? 2 : 1;
            continue;
        }
        if (isSecondSign(c)) {
            out.push_back(pieceOf(Piece::Second));
            ++i;
            continue;
        }
        if (c.isLetter()) {
            qsizetype end = i;
            while (end < n && c.isLetter() && s[end].isLetter())
                ++end;
            const QStringView word = s.sliced(i, end - i);
            Token t;
            if (word.size() == 1 && isHemisphereLetter(c)) {
                t.piece = Piece::Hemisphere;
                t.hemisphere = c;
            } else if (word.compare(u"deg", Qt::CaseInsensitive) == 0 ||
                       word.compare(u"degrees", Qt::CaseInsensitive) == 0) {
                t.piece = Piece::Degree;
            }
            // A word that digits follow at once ("ISO3200") glues them to it.
            if (t.piece == Piece::Other && isAsciiDigit(end))
                end = digitsFrom(end);
            out.push_back(t);
            i = end;
            continue;
        }
        const bool signHere = (c == u'+' || c == u'-' || c == u'\u2212') && isAsciiDigit(i + 1) &&
                              (i == 0 || !(s[i - 1].isLetterOrNumber() || s[i - 1] == u'.'));
        if (isAsciiDigit(i) || signHere) {
            const qsizetype start = signHere ? i + 1 : i;
            const qsizetype intEnd = digitsFrom(start);
            qsizetype end = intEnd;
            Token t;
            t.piece = Piece::Number;
            t.sign = signHere;
            if (end + 1 < n && s[end] == u'.' && isAsciiDigit(end + 1)) {
                const qsizetype fracEnd = digitsFrom(end + 1);
                t.whole = false;
                t.decimals = fracEnd - end - 1;
                qsizetype last = fracEnd;
                while (last > end + 1 && s[last - 1] == u'0')
                    --last;
                t.significant = last - end - 1;
                end = fracEnd;
            }
            // Dotted runs (versions, addresses) and numbers glued to a word
            // ("57th", "3200mm") are no coordinates; a lone hemisphere
            // letter after the number ("48.1357N") is read apart.
            const bool dotted = end + 1 < n && s[end] == u'.' && isAsciiDigit(end + 1);
            const bool gluedWord =
                end < n && s[end].isLetter() &&
                !(isHemisphereLetter(s[end]) && (end + 1 >= n || !s[end + 1].isLetter()));
            if (dotted || gluedWord) {
                while (end < n && (s[end].isLetterOrNumber() || s[end] == u'.'))
                    ++end;
                out.push_back(pieceOf(Piece::Other));
                i = end;
                continue;
            }
            t.value = s.sliced(start, end - start).toDouble();
            if (signHere && c != u'+')
                t.value = -t.value;
            out.push_back(t);
            i = end;
            continue;
        }
        out.push_back(pieceOf(Piece::Other));
        ++i;
    }
    return out;
}

bool isMark(Piece p) {
    return p == Piece::Separator || p == Piece::Degree || p == Piece::Minute || p == Piece::Second;
}

bool inLatitudeRange(double v) {
    return std::abs(v) <= 90;
}
bool inLongitudeRange(double v) {
    return std::abs(v) <= 180;
}

// Two numbers that may be a latitude and a longitude, fine enough to point
// at more than a town.
bool isDecimalPair(const Token& a, const Token& b) {
    if (a.decimals < 3 || b.decimals < 3 || std::max(a.significant, b.significant) < 3)
        return false;
    const bool ranged = (inLatitudeRange(a.value) && inLongitudeRange(b.value)) ||
                        (inLongitudeRange(a.value) && inLatitudeRange(b.value));
    const bool normalised = std::abs(a.value) <= 1 && std::abs(b.value) <= 1;
    return ranged && !normalised;
}

constexpr size_t kLongestPositionRun = 4;  // latitude, longitude, height and a map's zoom

bool holdsDecimalPair(const std::vector<Token>& t) {
    size_t i = 0;
    while (i < t.size()) {
        if (t[i].piece != Piece::Number) {
            ++i;
            continue;
        }
        // A run of numbers with only marks between them.
        std::vector<size_t> run = {i};
        size_t j = i + 1;
        while (j < t.size()) {
            size_t k = j;
            while (k < t.size() && isMark(t[k].piece))
                ++k;
            if (k == j || k >= t.size() || t[k].piece != Piece::Number)
                break;
            run.push_back(k);
            j = k + 1;
        }
        if (run.size() >= 2 && run.size() <= kLongestPositionRun)
            for (size_t r = 0; r + 1 < run.size(); ++r)
                if (isDecimalPair(t[run[r]], t[run[r + 1]]))
                    return true;
        i = j;
    }
    return false;
}

// A coordinate with its hemisphere, and where it ends in the tokens.
struct Coordinate {
    QChar hemisphere;
    size_t end;
};

size_t skipSeparators(const std::vector<Token>& t, size_t i) {
    while (i < t.size() && t[i].piece == Piece::Separator)
        ++i;
    return i;
}

// Degrees, maybe minutes and seconds, with one hemisphere letter before or
// after, from token i.
std::optional<Coordinate> coordinateAt(const std::vector<Token>& t, size_t i) {
    QChar hemisphere;
    bool letterFirst = false;
    if (t[i].piece == Piece::Hemisphere) {
        hemisphere = t[i].hemisphere;
        letterFirst = true;
        i = skipSeparators(t, i + 1);
    }
    auto number = [&](size_t at) { return at < t.size() && t[at].piece == Piece::Number; };
    if (!number(i) || t[i].sign)
        return std::nullopt;
    std::vector<const Token*> parts = {&t[i]};
    size_t end = i + 1;
    // Each further part: separators or the previous part's mark, then an
    // unsigned number and maybe its own mark.
    const std::array<Piece, 3> marks = {Piece::Degree, Piece::Minute, Piece::Second};
    for (size_t part = 0; part < 3; ++part) {
        size_t k = skipSeparators(t, end);
        if (k < t.size() && t[k].piece == marks[part]) {
            end = k + 1;
            k = skipSeparators(t, end);
        }
        if (part == 2 || !number(k) || t[k].sign)
            break;
        parts.push_back(&t[k]);
        end = k + 1;
    }
    if (!letterFirst) {
        const size_t k = skipSeparators(t, end);
        if (k >= t.size() || t[k].piece != Piece::Hemisphere)
            return std::nullopt;
        hemisphere = t[k].hemisphere;
        end = k + 1;
    }
    const double degrees = parts[0]->value;
    const bool northSouth = hemisphere == u'N' || hemisphere == u'S';
    if (degrees > (northSouth ? 90 : 180))
        return std::nullopt;
    for (size_t p = 1; p < parts.size(); ++p)
        if (parts[p]->value >= 60 || !parts[p - 1]->whole)
            return std::nullopt;
    if (parts.size() == 1 && parts[0]->decimals < 3)
        return std::nullopt;
    return Coordinate{hemisphere, end};
}

bool holdsHemispherePair(const std::vector<Token>& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].piece != Piece::Number && t[i].piece != Piece::Hemisphere)
            continue;
        const std::optional<Coordinate> first = coordinateAt(t, i);
        if (!first)
            continue;
        const size_t k = skipSeparators(t, first->end);
        if (k >= t.size())
            continue;
        const std::optional<Coordinate> second = coordinateAt(t, k);
        if (!second)
            continue;
        auto northSouth = [](QChar h) { return h == u'N' || h == u'S'; };
        if (northSouth(first->hemisphere) != northSouth(second->hemisphere))
            return true;
    }
    return false;
}

// ---- Spellings a pattern tells ----

struct PositionPatterns {
    // Well-known text; keywords that are also words of a caption
    // ("Triangle (3, 4, 5)") only in capitals, as geometry is written.
    QRegularExpression wkt{
        uR"(\b(?:POINT|LINESTRING|POLYGON|MULTIPOINT|MULTILINESTRING|MULTIPOLYGON|)"
        uR"(GEOMETRYCOLLECTION|CIRCULARSTRING|COMPOUNDCURVE|CURVEPOLYGON|MULTICURVE|)"
        uR"(MULTISURFACE|POLYHEDRALSURFACE)\s*(?:ZM|Z|M)?\s*\(+\s*)"
        uR"([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?[\s,]+[+-]?(?:\d+\.?\d*|\.\d+))"_s,
        QRegularExpression::CaseInsensitiveOption};
    QRegularExpression wktCapitals{
        uR"(\b(?:TRIANGLE|TIN|BOX|BOX3D)\s*(?:ZM|Z|M)?\s*\(+\s*)"
        uR"([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?[\s,]+[+-]?(?:\d+\.?\d*|\.\d+))"_s};
    // A geo URI: "geo:48.1,11.5".
    QRegularExpression geoUri{uR"(\bgeo:\s*[+-]?\d+(?:\.\d+)?\s*,\s*[+-]?\d+(?:\.\d+)?)"_s,
                              QRegularExpression::CaseInsensitiveOption};
    // ISO 6709: "+48.1020+011.5076+520CRSWGS_84/", the whole text or ending
    // in its '/'.
    QRegularExpression iso6709Whole{
        uR"(^\s*[+-]\d{2}(?:\d{2}(?:\d{2})?)?(?:\.\d+)?[+-]\d{3}(?:\d{2}(?:\d{2})?)?(?:\.\d+)?)"
        uR"((?:[+-]\d+(?:\.\d+)?)?(?:CRS[\w:.-]*)?/?\s*$)"_s};
    QRegularExpression iso6709Within{
        uR"((?<![\w.+-])[+-]\d{2}(?:\d{2}(?:\d{2})?)?(?:\.\d+)?[+-]\d{3}(?:\d{2}(?:\d{2})?)?)"
        uR"((?:\.\d+)?(?:[+-]\d+(?:\.\d+)?)?(?:CRS[\w:.-]*)?/)"_s};
    // A key given a number, as JSON, a query or markup has it: "latitude":
    // 48.1, lat=48.1, exif:GPSLatitude="48,8.25". Keys begin where a run of
    // name characters does, so that a long run is tried once.
    QRegularExpression key{
        uR"((?<![\w:.-])([\w:.-]+)["']?\s*[:=]\s*["']?\s*[\[(]?\s*[+-]?\.?\d)"_s};
    // A tag: "<exif:GPSLatitude>", "</gml:pos".
    QRegularExpression tag{uR"(<\s*/?\s*([A-Za-z_][\w:.-]*))"_s};
};

const PositionPatterns& patterns() {
    static const PositionPatterns p;
    return p;
}

bool holdsNamedPosition(QStringView text) {
    const PositionPatterns& p = patterns();
    for (const QRegularExpression* re : {&p.key, &p.tag})
        for (auto it = re->globalMatch(text); it.hasNext();)
            if (nameHoldsPosition(it.next().capturedView(1)))
                return true;
    return false;
}

// Text of 8-bit bytes: UTF-8 when they are, else one Latin-1 character per
// byte.
QString textOf(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QString wideTextOf(QByteArrayView bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes.first(bytes.size() & ~qsizetype(1)));
}

}  // namespace

bool textHoldsPosition(QStringView text) {
    // Every spelling of a place needs a digit, or a tag's '<': most texts
    // are told apart by one look at their characters, and each pattern runs
    // only where its own characters are.
    bool digit = false, lt = false, paren = false, colon = false, sign = false;
    for (const QChar c : text) {
        digit = digit || (c >= u'0' && c <= u'9');
        lt = lt || c == u'<';
        paren = paren || c == u'(';
        colon = colon || c == u':' || c == u'=';
        sign = sign || c == u'+' || c == u'-';
    }
    if (!digit && !lt)
        return false;
    const PositionPatterns& p = patterns();
    if ((paren && digit &&
         (p.wkt.match(text).hasMatch() || p.wktCapitals.match(text).hasMatch())) ||
        (colon && digit && p.geoUri.match(text).hasMatch()) ||
        (sign && digit &&
         (p.iso6709Whole.match(text).hasMatch() || p.iso6709Within.match(text).hasMatch())))
        return true;
    if (((colon && digit) || lt) && holdsNamedPosition(text))
        return true;
    if (!digit)
        return false;
    const std::vector<Token> tokens = tokensOf(text);
    return holdsDecimalPair(tokens) || holdsHemispherePair(tokens);
}

bool bytesHoldPosition(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return false;
    // Exif's comments begin with eight bytes naming their character code;
    // the text after them is read on its own, so that its first word does
    // not run into the code's name.
    static const std::array<QByteArrayView, 4> codes = {
        QByteArrayView("ASCII\0\0\0", 8), QByteArrayView("UNICODE\0", 8),
        QByteArrayView("JIS\0\0\0\0\0", 8), QByteArrayView("\0\0\0\0\0\0\0\0", 8)};
    if (bytes.size() > 8 &&
        std::any_of(codes.begin(), codes.end(),
                    [&](QByteArrayView c) { return bytes.startsWith(c); }) &&
        bytesHoldPosition(bytes.sliced(8)))
        return true;
    if (textHoldsPosition(textOf(bytes)))
        return true;
    // Bytes that happen to be UTF-8 may have been written as Latin-1, which
    // a reader then shows.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char b) { return b >= 0; });
    if (!ascii && textHoldsPosition(QString::fromLatin1(bytes)))
        return true;
    if (!bytes.contains('\0'))
        return false;
    QByteArray narrowed = bytes.toByteArray();
    narrowed.replace('\0', QByteArrayView());
    return textHoldsPosition(textOf(narrowed)) ||
           textHoldsPosition(wideTextOf(bytes, QStringConverter::Utf16LE)) ||
           textHoldsPosition(wideTextOf(bytes, QStringConverter::Utf16BE));
}
