// The judge of names: a name's words, read once from start to end, with only
// the last two words and a few flags kept.

#include <QString>
#include <algorithm>
#include <array>

#include "core/metadata/jpositionchars.h"
#include "core/metadata/jpositionnames.h"
#include "core/metadata/jpositionwords.h"

namespace {

using positionwords::endsWith;
using positionwords::is;
using positionwords::isAnyOf;

bool isShortCoordinate(QStringView word) {
    return isAnyOf(word, {u"lat", u"lon", u"long", u"lng", u"alt"});
}

// The head of a compound that names a coordinate; "long" only where every
// word is a coordinate, since beside others it is a long exposure.
bool isCoordinateHead(QStringView word) {
    if (!is(word, u"long") && isShortCoordinate(word))
        return true;
    static const std::array<QStringView, 5> longWords = {u"latitude", u"longitude", u"longtitude",
                                                         u"altitude", u"elevation"};
    return std::any_of(longWords.begin(), longWords.end(),
                       [&](QStringView w) { return endsWith(word, w); });
}

// Words that say a value measures how far off a fix may be, not where it is.
bool isErrorWord(QStringView word) {
    return isAnyOf(word,
                   {u"std", u"dev", u"deviation", u"accuracy", u"error", u"precision", u"sigma"});
}

// The sun's elevation and altitude are angles above the horizon.
bool isSunWord(QStringView word) {
    return isAnyOf(word, {u"sun", u"solar"});
}

// What a GPS value's name says it holds where it gives the place whole.
bool isPlaceWord(QStringView word) {
    return is(word, u"position");
}

bool isUnitWord(QStringView word) {
    return isAnyOf(word, {u"deg", u"degree", u"degrees"});
}

// Whole names of a map's vocabulary.
JPositionName wholeNameKind(QStringView local) {
    static const std::array<QStringView, 22> geometries = {u"point",        u"line",
                                                           u"polygon",      u"box",
                                                           u"where",        u"pos",
                                                           u"poslist",      u"linestring",
                                                           u"linearring",   u"envelope",
                                                           u"lowercorner",  u"uppercorner",
                                                           u"multipoint",   u"multicurve",
                                                           u"multisurface", u"multilinestring",
                                                           u"multipolygon", u"aswkt",
                                                           u"asgml",        u"geometry",
                                                           u"hasgeometry",  u"hasdefaultgeometry"};
    static const std::array<QStringView, 7> coordinates = {
        u"elev", u"latlong", u"latlon", u"latlng", u"mlat", u"mlon", u"verbatimdepth"};
    if (std::any_of(geometries.begin(), geometries.end(),
                    [&](QStringView w) { return is(local, w); }))
        return JPositionName::Geometry;
    if (std::any_of(coordinates.begin(), coordinates.end(),
                    [&](QStringView w) { return is(local, w); }))
        return JPositionName::Coordinate;
    return JPositionName::None;
}

bool isNameLetter(QChar c) {
    if (c.unicode() < 128)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return positionjudge::isLetterBeyondAscii(c);
}

bool isLowerLetter(QChar c) {
    return c.unicode() < 128 ? (c >= u'a' && c <= u'z') : c.isLower();
}

bool isUpperLetter(QChar c) {
    return c.unicode() < 128 ? (c >= u'A' && c <= u'Z') : c.isUpper();
}

// What the walk over a name's words keeps.
struct Words {
    qsizetype count = 0;
    qsizetype gpsWords = 0;  // the words that begin with "gps"
    bool gps = false;
    bool coordinateWord = false;
    bool errorOrSun = false;
    bool allShort = true;
    QStringView last;
    QStringView beforeLast;
    int32_t digitsAfterLast = -1;  // the number that follows the last word at once, up to 99

    void add(QStringView word, int32_t digitsAfter) {
        ++count;
        const bool gpsWord = word.size() >= 3 && is(word.first(3), u"gps");
        gps = gps || gpsWord;
        gpsWords += gpsWord;
        coordinateWord = coordinateWord || isAnyOf(word, {u"coordinate", u"coordinates", u"wkt"});
        errorOrSun = errorOrSun || isErrorWord(word) || isSunWord(word);
        allShort = allShort && isShortCoordinate(word);
        beforeLast = last;
        last = word;
        digitsAfterLast = digitsAfter;
    }
};

// The words of a name: split where a lower-case letter meets an upper-case
// one, before the last capital of a run of capitals that a word follows
// ("GPSLatitude": gps, latitude), where ASCII letters meet others, and at
// everything but letters.
Words wordsOf(QStringView name) {
    Words words;
    const qsizetype n = name.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isNameLetter(name[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        ++i;
        while (i < n && isNameLetter(name[i])) {
            const QChar before = name[i - 1];
            const QChar c = name[i];
            const bool lowerToUpper = isLowerLetter(before) && isUpperLetter(c);
            const bool capitalsToWord = isUpperLetter(before) && isUpperLetter(c) && i + 1 < n &&
                                        isLowerLetter(name[i + 1]);
            // Where ASCII meets a letter beyond it, as a reader that shows
            // the bytes as Latin-1 parts them ("Ölat": ö, lat).
            const bool script = (before.unicode() < 128) != (c.unicode() < 128);
            if (lowerToUpper || capitalsToWord || script)
                break;
            ++i;
        }
        int32_t digits = -1;
        for (qsizetype d = i; d < n && name[d] >= u'0' && name[d] <= u'9' && d < i + 2; ++d)
            digits = std::max(digits, 0) * 10 + (name[d].unicode() - u'0');
        words.add(name.sliced(start, i - start), digits);
    }
    return words;
}

// What a name's words say, its GPS words aside.
JPositionNameVerdict verdictOfWords(QStringView local, const Words& words) {
    if (words.errorOrSun)
        return {};
    if (const JPositionName whole = wholeNameKind(local); whole != JPositionName::None)
        return {whole, 0};
    if (endsWith(local, u"inmeters") || words.coordinateWord)
        return {JPositionName::Coordinate, 0};
    if (words.count == 0)
        return {};
    // A unit or a scale after the coordinate leaves the coordinate the head.
    QStringView head = words.last;
    int32_t scale = 0;
    if (words.count >= 2) {
        const bool scaled = is(words.last, u"e") && words.digitsAfterLast > 0;
        if (scaled || isUnitWord(words.last)) {
            head = words.beforeLast;
            scale = scaled ? words.digitsAfterLast : 0;
        }
    }
    if (isCoordinateHead(head))
        return {JPositionName::Coordinate, scale};
    if (words.allShort)
        return {JPositionName::Coordinate, 0};
    return {};
}

}  // namespace

JPositionNameVerdict judgePositionName(QStringView qualified) {
    const auto startsWith = [&](QStringView prefix) {
        return qualified.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), qualified.begin());
    };
    if ((qualified.size() == 5 && startsWith(u"xmlns")) || startsWith(u"xmlns:"))
        return {};
    qsizetype colon = qualified.size();
    while (colon > 0 && qualified[colon - 1] != u':')
        --colon;
    const QStringView local = qualified.sliced(colon);
    // Every word of the vocabulary has three letters or more.
    if (local.size() < 3 ||
        (local.size() == 3 && local[0] == u'A' && local[1] == u'l' && local[2] == u't'))
        return {};
    const Words words = wordsOf(local);
    const JPositionNameVerdict byWords = verdictOfWords(local, words);
    if (byWords.kind != JPositionName::None || !words.gps)
        return byWords;
    // Every GPS-named value is the GPS data's; its value is a place only
    // where the name says so beside its GPS word ("GPSPosition", "GPS").
    const bool place = words.count == words.gpsWords || isPlaceWord(words.last);
    return {JPositionName::Coordinate, 0, !place};
}

bool nameHoldsPosition(QStringView qualified) {
    return judgePositionName(qualified).kind != JPositionName::None;
}
