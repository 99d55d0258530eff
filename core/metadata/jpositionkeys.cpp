// The reader of names and what is given to them. A text is read once from
// start to end; at each name a key's value, an ISO 6709 position or a
// reference system's name is read forward from there, each of them at most
// a fixed number of times, so that a long run costs its length, never its
// square.

#include "core/metadata/jpositionkeys.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/metadata/jpositionchars.h"
#include "core/metadata/jpositionnames.h"
#include "core/metadata/jpositionnumber.h"

namespace positionjudge {

namespace {

// The characters of a key's or a tag's name as the judge reads them: ASCII
// letters, digits, '_', ':', '.' and '-'. Every name of the vocabulary is
// ASCII, and a reader that shows UTF-8 as Windows-1252 parts a name where a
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

Number numberAt(QStringView s, qsizetype i, CommaReading commas, Reach& r) {
    const Number num = numberAt(s, i, commas);
    r.to(num.looked);
    return num;
}

// A character that a sign after it joins, so that no ISO 6709 position
// begins there: an ASCII letter or digit, '_', '.', '+' or '-'.
bool joinsSignAfter(QChar c) {
    return asciiHas(c, kLetterBit | kDigitBit) || c == u'_' || c == u'.' || c == u'+' || c == u'-';
}

// Degrees, minutes and seconds as a metadata tool prints an Exif
// coordinate's three rationals ("48/1, 8/1, 1500/100"), from the first
// numerator: each a whole number over a whole number that is not 0, the
// degrees in range and the minutes and seconds below 60.
bool readsAsRationals(QStringView s, const Number& first, Reach& r) {
    std::array<double, 3> parts{};
    Number numerator = first;
    qsizetype k = first.end;
    for (size_t part = 0; part < parts.size(); ++part) {
        if (part > 0) {
            k = skipValueSeparators(s, k, r);
            if (!digitAt(s, k))
                return false;
            numerator = numberAt(s, k, CommaReading::Parts, r);
        }
        if (!numerator.whole || numerator.word || numerator.sign ||
            !digitAt(s, numerator.end + 1) || s[numerator.end] != u'/')
            return false;
        const Number denominator = numberAt(s, numerator.end + 1, CommaReading::Parts, r);
        if (!denominator.whole || denominator.word || denominator.value == 0)
            return false;
        parts[part] = numerator.value / denominator.value;
        k = denominator.end;
    }
    return parts[0] <= 180 && parts[1] < 60 && parts[2] < 60;
}

// A coordinate written as one under its name, from its first number as
// `commas` reads it: three decimals or more, a whole number of the name's
// scale, or degrees with minutes ("48,8.25", "48° 8.142'", "48 deg 8'
// 15.00\"", "48 8 15", "48/1, 8/1, 1500/100"). "Exposure latitude: 2
// stops" is none.
bool readsAsCoordinate(QStringView s, const Number& num, int32_t scale, CommaReading commas,
                       Reach& r) {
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
    if (num.whole && num.end < s.size() && s[num.end] == u'/')
        return readsAsRationals(s, num, r);
    if (!num.whole || num.intDigits > 3 || std::abs(num.value) > 180)
        return false;
    qsizetype k = num.end;
    bool degree = false;
    if (k < s.size() && isDegreeSign(s[k])) {
        degree = true;
        ++k;
    } else {
        // The sign as a tool prints it, after a blank or none.
        qsizetype word = k;
        while (word < s.size() && word - k < 2 && isBlank(s[word]))
            ++word;
        r.to(word + 4);
        if (const qsizetype length = degreeWordAt(s, word)) {
            degree = true;
            k = word + length;
        }
    }
    k = skipValueSeparators(s, k, r);
    if (!digitAt(s, k))
        return false;
    const Number minutes = numberAt(s, k, commas, r);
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
    const Number seconds = numberAt(s, k, commas, r);
    return !seconds.word && !seconds.exponent && seconds.value < 60;
}

// A value written as a coordinate, its comma between digits read both
// ways: as parting degrees and minutes ("48,8.25") and as a decimal mark
// ("lat=41,9028").
bool writtenAsCoordinate(QStringView s, qsizetype v, int32_t scale, Reach& r) {
    const Number parts = numberAt(s, v, CommaReading::Parts, r);
    if (readsAsCoordinate(s, parts, scale, CommaReading::Parts, r))
        return true;
    if (parts.end + 1 >= s.size() || s[parts.end] != u',' || !isAsciiDigit(s[parts.end + 1]))
        return false;
    const Number decimal = numberAt(s, v, CommaReading::Decimal, r);
    return readsAsCoordinate(s, decimal, scale, CommaReading::Decimal, r);
}

// Blanks within a line: what stands after a line break is the next line's.
bool isBlankInLine(QChar c) {
    return isBlank(c) && !isLineBreak(c);
}

// A geometry's coordinates: two numbers on its line, apart by blanks or
// commas, in the ranges of a latitude and a longitude ("point=48 11",
// "georss:point=\"48 11\""). A label of a geometry's word ("Box: ") before
// numbers that a unit, a word or a fraction's slash follows gives a
// measure, no geometry ("Box: 14, 35 mm negatives", "Line: 6, 24 frames",
// "Point: 5 1/125 s").
bool writtenAsGeometry(QStringView s, qsizetype v, bool label, Reach& r) {
    const Number first = numberAt(s, v, CommaReading::Parts, r);
    if (first.word || first.exponent || first.end >= s.size())
        return false;
    qsizetype k = first.end;
    const qsizetype start = k;
    while (k < s.size() && (isBlankInLine(s[k]) || s[k] == u','))
        ++k;
    r.to(k + 2);
    if (k == start || !numberStartsAt(s, k))
        return false;
    const Number second = numberAt(s, k, CommaReading::Parts, r);
    if (second.word || second.exponent)
        return false;
    const bool ranged = (inLatitudeRange(first.value) && inLongitudeRange(second.value)) ||
                        (inLongitudeRange(first.value) && inLatitudeRange(second.value));
    for (k = second.end; k < s.size() && isBlankInLine(s[k]); ++k) {
    }
    r.to(k + 1);
    const bool measure = label && k < s.size() && (isLetter(s[k]) || s[k] == u'/');
    // Numbers both within ±4 are where no land lies (kOpenSea): a white
    // point, a focus point or a box in the frame ("White Point: 0.3127
    // 0.329", "{\"box\": [0.412, 0.345, 0.123, 0.156]}").
    const bool openSea = std::abs(first.value) <= kOpenSea && std::abs(second.value) <= kOpenSea;
    return ranged && !measure && !openSea;
}

// Where a key's value begins after its name: maybe a quote, blanks, ':' or
// '=' (unless the name ended with ':'), blanks, a quote, a bracket, a sign
// or point, and a digit.
struct KeyValue {
    qsizetype at = -1;   // -1 for none
    bool label = false;  // after a colon and no quote: a label's text ("Box: 12")
};

// Where a metadata tool's listing row has its value after a key of three
// parts, its type and its count ("Exif.GPSInfo.GPSLatitude   Rational   3
// 48deg 8' 15\""): from the type's first letter, the value's first
// character; -1 where the row is none.
qsizetype listingValueAt(QStringView s, qsizetype i, Reach& r) {
    const qsizetype n = s.size();
    const qsizetype type = i;
    while (i < n && asciiHas(s[i], kLetterBit))
        ++i;
    const qsizetype count = skipBlanks(s, i, r);
    if (i == type || count == i)
        return -1;
    i = count;
    while (digitAt(s, i))
        ++i;
    const qsizetype v = skipBlanks(s, i, r);
    return i == count || v == i ? -1 : v;
}

// Whether a value type of Exif's stands at i, as a listing prints it after
// a tag's name ("GPSLatitude   Rational   3").
bool exifTypeAt(QStringView s, qsizetype i, Reach& r) {
    r.to(i + 11);
    return exifTypeWordAt(s, i) > 0;
}

KeyValue keyValueAt(QStringView s, qsizetype i, bool colonTaken, bool listingKey, Reach& r) {
    const qsizetype n = s.size();
    KeyValue value;
    value.label = colonTaken;
    if (!colonTaken) {
        if (i < n && isQuote(s[i]))
            ++i;
        const qsizetype afterName = i;
        i = skipBlanks(s, i, r);
        // A listing's row: its key of three parts or a tag's name, the
        // value's type and count, and the value; or a key of three parts
        // and its value alone ("Exif.GPSInfo.GPSLatitude 48/1 8/1
        // 1500/100").
        if (i < n && asciiHas(s[i], kLetterBit) && (listingKey || exifTypeAt(s, i, r))) {
            i = listingValueAt(s, i, r);
            r.to(i + 2);
            if (i >= 0 && numberStartsAt(s, i))
                value.at = i;
            return value;
        }
        if (listingKey && i > afterName && numberStartsAt(s, i)) {
            value.at = i;
            return value;
        }
        if (i >= n || (s[i] != u':' && s[i] != u'='))
            return {};
        value.label = s[i] == u':';
        ++i;
    }
    i = skipBlanks(s, i, r);
    if (i < n && isQuote(s[i])) {
        value.label = false;
        i = skipBlanks(s, i + 1, r);
    }
    if (i < n && (s[i] == u'[' || s[i] == u'('))
        i = skipBlanks(s, i + 1, r);
    r.to(i + 2);
    if (numberStartsAt(s, i))
        value.at = i;
    return value;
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
        // A listing's key names its family, group and tag.
        const bool listingKey = std::count(run.begin(), run.end(), u'.') == 2 &&
                                nameEnd == run.size() && run.back() != u'.';
        const KeyValue value = keyValueAt(m_s, after, nameEnd < run.size(), listingKey, reach);
        const qsizetype v = value.at;
        if (v < 0)
            return counted(false);
        const JPositionNameVerdict verdict = nameVerdict(run.first(nameEnd));
        // A GPS value that is no coordinate gives no place as a key in a
        // text: "GPSTimeStamp: 14:32:07", "GPSSpeed: 12.345".
        if (verdict.gpsWordOnly)
            return counted(false);
        switch (verdict.kind) {
            case JPositionName::Coordinate:
                return counted(writtenAsCoordinate(m_s, v, verdict.scale, reach));
            case JPositionName::Geometry:
                return counted(writtenAsGeometry(m_s, v, value.label, reach));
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
        bool finer = false;    // minutes, or a fraction that is not zero
        bool decimal = false;  // a fraction after a point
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
            c.decimal = true;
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
    // ending in its '/', the whole text, or both coordinates with a fraction
    // after a point among other words ("Location: +41.9028+012.4964,
    // Rome"), which no phone number is; in range and finer than whole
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
        const bool amongWords =
            latitude.decimal && longitude.decimal &&
            !(k < n && (asciiHas(s[k], kLetterBit | kDigitBit) || s[k] == u'_' ||
                        isSignChar(s[k]) || (s[k] == u'.' && digitAt(s, k + 1))));
        bool whole = false;
        if (!slash && !amongWords && textStart) {
            whole = true;
            for (; k < n && whole; ++k)
                whole = isBlank(s[k]);
        }
        m_work += k - tail + 1;
        if (!slash && !amongWords && !whole)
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

    // What a key's name says. The keys of a record written over and over
    // (JSON's, a log's) are the same few names: the last one's verdict is
    // kept, and a name like it costs one comparison.
    JPositionNameVerdict nameVerdict(QStringView name) {
        m_work += name.size();
        if (name == m_lastName)
            return m_lastVerdict;
        // The name's judge reads it twice: back to its last ':', and by its
        // words.
        m_work += 2 * name.size();
        m_lastName = name;
        m_lastVerdict = judgePositionName(name);
        return m_lastVerdict;
    }

    const QStringView m_s;
    QStringView m_lastName;
    JPositionNameVerdict m_lastVerdict;
    // The run of name characters that nameRunEnd read last: [m_nameFrom,
    // m_nameTo), with no name character at m_nameTo.
    qsizetype m_nameFrom = -1;
    qsizetype m_nameTo = -1;
    int64_t m_work = 0;
};

}  // namespace

bool keysHoldPosition(QStringView text, int64_t& work) {
    NameScanner names(text);
    const bool holds = names.holdsPosition();
    work += names.work();
    return holds;
}

}  // namespace positionjudge
