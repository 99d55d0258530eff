// Feeds the position judge texts of hostile shapes: a few bytes grow into up
// to 4 KiB, a prefix, a run repeated and a suffix, so that "POINT(" before
// thousands of digits, a '<' or a key before thousands of blanks, a name of
// reference systems or thousands of zero bytes reach the judge at thousands
// of inputs a second.
//
// The judge's readers count what they look at (core/jreadmeter.h): a reader
// that starts again from an earlier place looks at a text of a few kilobytes
// hundreds of times over, and the count, held to a constant times the text,
// shows it at once, where a clock would need a megabyte.
//
// The checks plant positions whose digits are known and do not ask the judge
// whether they hold one. A text ending in a planted position holds one:
// behind barriers, and beside the numbers people and devices write next to a
// place (dates, times, indices, counts, heights, exposure values) with only
// a separator between them, in every spelling the judge promises. An IPTC
// block or an XMP packet cleaned of the position holds each planted digit
// string, in each of its datasets, values and texts, no more often than the
// text alone did.

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/joptional.h"
#include "core/jreadmeter.h"
#include "core/metadata/jiptcrecord.h"
#include "core/metadata/jpositiontext.h"
#include "core/metadata/jpositionwords.h"
#include "imageio/jxmppacket.h"

namespace {

using namespace Qt::StringLiterals;

constexpr int32_t kLongestPower = 12;  // texts grow to at most 4 KiB

// The text an input grows into. Its first byte chooses the length, 2 to the
// power of (byte mod 21) bytes, at most 2^kLongestPower; its second and third
// bytes the lengths of a prefix and of a run; the rest is the prefix, the run
// and a suffix. The run is repeated as often as the prefix and suffix leave
// room for in that length, at least once. An input shorter than its three
// bytes is the text itself.
QByteArray grownText(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size < 3)
        return QByteArray(bytes, qsizetype(size));
    const size_t length = size_t(1) << std::min(data[0] % 21, kLongestPower);
    const size_t body = size - 3;
    const size_t prefix = std::min<size_t>(data[1], body);
    const size_t run = std::min<size_t>(data[2], body - prefix);
    const size_t suffix = body - prefix - run;
    size_t repeats = 1;
    if (run > 0 && prefix + run + suffix < length)
        repeats = (length - prefix - suffix) / run;
    const char* at = bytes + 3;
    return QByteArray(at, qsizetype(prefix)) +
           QByteArray(at + prefix, qsizetype(run)).repeated(qsizetype(repeats)) +
           QByteArray(at + prefix + run, qsizetype(suffix));
}

// As a reader of bytes shows them: UTF-8 when they are, else Latin-1.
QString textOf(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// A planted position stands between these, so that it is one whatever the
// text before it ends with and whatever follows. The line break ends a number
// ("...12345"), a word, a key ("Note:", "RtkStdLat="), an open tag or
// "POINT(" before it, and no UTF-8 sequence can take it as a continuation
// byte; the full stop with a blank after it is no decimal point, and it and
// the words keep the planted numbers out of a run of numbers before them
// (numbers evenly spaced, a matrix or a curve, which would make the run a
// list) and out of a key's value. After the position a blank and a full
// stop end its last number, then a line break.
constexpr QByteArrayView kBefore = "\n. Taken at ";
constexpr QByteArrayView kAfter = " .\n";

// Each a position wherever it stands between the barriers: a decimal pair, a
// coordinate under its key, both coordinates with their hemispheres.
constexpr QByteArrayView kPair = "47.6543, 9.8765";
constexpr QByteArrayView kKey = "lat=47.6543";
constexpr QByteArrayView kHemispheres = "48,8.987N 11,52.591E";
constexpr std::array<QByteArrayView, 4> kPlantedDigits = {"47.6543", "9.8765", "8.987", "52.591"};

// The position with its barriers.
QByteArray barriered(QByteArrayView position) {
    QByteArray out;
    out += kBefore;
    out += position;
    out += kAfter;
    return out;
}

QByteArray plantedAfter(const QByteArray& text, QByteArrayView position) {
    return text + barriered(position);
}

using PlantedCounts = std::array<qsizetype, kPlantedDigits.size()>;

// How often each planted digit string occurs.
template <typename Text>
PlantedCounts plantedCounts(const Text& text) {
    PlantedCounts counts{};
    for (size_t i = 0; i < kPlantedDigits.size(); ++i) {
        if constexpr (std::is_same_v<Text, QString>)
            counts[i] = text.count(QString::fromLatin1(kPlantedDigits[i]));
        else
            counts[i] = QByteArrayView(text).count(kPlantedDigits[i]);
    }
    return counts;
}

template <typename Text>
void requireNoMorePlanted(const Text& text, const PlantedCounts& limit) {
    const PlantedCounts counts = plantedCounts(text);
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > limit[i])
            std::abort();
}

// ---- What the judge's readers look at ----

// The most the judge's readers may look at: a constant times the text (a
// dozen looks a character in each of the up to eight readings of a text),
// as its tests hold it (tests/core/metadata/test_positionjudgelimits.cpp),
// and for bytes that times each reading of them (8-bit and wide, zeros and
// invisible characters read each way).
constexpr int64_t kMostLooksPerCharacter = 96;
constexpr int64_t kLooksOfAnyText = 1024;
constexpr int64_t kReadingsOfBytes = 16;

bool judgeText(const QString& text) {
    JReadMeter meter;
    const bool holds = textHoldsPosition(text);
    if (meter.count() > kMostLooksPerCharacter * text.size() + kLooksOfAnyText)
        std::abort();
    return holds;
}

bool judgeBytes(const QByteArray& bytes) {
    JReadMeter meter;
    const bool holds = bytesHoldPosition(bytes);
    if (meter.count() >
        kReadingsOfBytes * (kMostLooksPerCharacter * bytes.size() + kLooksOfAnyText))
        std::abort();
    return holds;
}

// ---- Positions beside their neighbours ----

// Every spelling of a place the judge promises, each with three decimals or
// more where its numbers have a fraction, so that the neighbours below,
// written coarser, leave it a place.
constexpr std::array kSpellings = std::to_array<QByteArrayView>({
    "47.6543, 9.8765",
    // A device's row: a time, the place, height, speed and course alike.
    "12:00:00,47.654321,9.876543,21.503187,3.201447,184.220917",
    "47.6543 9.8765 21.5032 3.2014 184.2209",
    // Decimal commas.
    "47,6543; 9,8765",
    "47,654321 9,876543",
    "47,6543, 9,8765",
    "lat 47,6543 lon 9,8765",
    // A link's encoded mark before a sign, a bar, a dash between blanks.
    "query=47.6543%2C-9.8765",
    "q=-47.6543%20-9.8765",
    "q=47.6543%3B-9.8765",
    "47.6543 | 9.8765",
    "47.6543 9.8765",
    "(47.6543, 9.8765)",
    "47.6543%2C9.8765",
    "47.6543~9.8765",
    "47.6543\xEF\xBC\x8C"
    "9.8765",
    "@47.6543,9.8765,17z",
    "N47.6543 E9.8765",
    "47.6543N 9.8765E",
    "N 47.6543, E 9.8765",
    "47\xC2\xB0"
    "39.258'N 9\xC2\xB0"
    "52.591'E",
    "47\xC2\xB0"
    "39'15\"N 9\xC2\xB0"
    "52'35\"E",
    "47 deg 39' 15.00\" N, 9 deg 52' 35.00\" E",
    "47,6543\xC2\xB0 N, 9,8765\xC2\xB0 E",
    "47:39:15N 9:52:35E",
    "473915N 0095235E",
    "4739.258N 00952.591E",
    "47\xC2\xB0 39\xE2\x80\xB2 15\xE2\x80\xB3 N, 9\xC2\xB0 52\xE2\x80\xB2 35\xE2\x80\xB3 O",
    "Latitude 47.6543 Longitude 9.8765",
    "Lat 47\xC2\xB0 39' Lon 9\xC2\xB0 52'",
    "POINT(9.8765 47.6543)",
    "geo:47.6543,9.8765",
    "+47.6543+009.8765/",
    "+4739+00952/",
    "lat=47.6543",
    "lat:47.6543",
    "\"latitude\": [47.6543]",
    "GPSLatitude:47.6543 GPSLongitude:9.8765",
    "latitudeE7=476543000",
    "<exif:GPSLatitude>47,39.258N</exif:GPSLatitude>",
    // A link's query plus, its encoded tilde, a map's data keys; "O" after
    // decimal degrees.
    "?q=47.654321+9.876543",
    "cp=47.654321%7E-9.876543",
    "!3d47.6543210!4d9.8765432",
    "!1d-9.8765432!2d47.6543210",
    "47.6543\xC2\xB0 N, 9.8765\xC2\xB0 O",
    // What metadata tools print for the GPS tags; a logger's row that a
    // curve would read too; a map's search link with a plus in its path.
    "GPS Latitude : 47 deg 39' 15.00\" N",
    "\"GPSLatitude\": \"47 deg 39' 15.00\\\" N\"",
    "Exif.GPSInfo.GPSLatitude Rational 3 47deg 39' 15\"",
    "exif:GPSLatitude: 47/1, 39/1, 1500/100",
    "0,0,47.654321,9.876543,534.2,271.4",
    "https://maps.example.com/maps/search/47.654321+9.876543/",
    "47.6543\xC2\xB0 N., 9.8765\xC2\xB0 E.",
    // Degrees written out; Korean's subject particle and copula; a word's
    // translation in brackets; a particle before the hemisphere's word; a
    // listing's fractions parted by blanks; Turkish capitals; mark-up and
    // character references between the numbers.
    "47.6543 deg, 9.8765 deg",
    "위도가 47.6543, 경도가 9.8765",
    "위도는 47.6543이고 경도는 9.8765입니다",
    "緯度(Latitude) 47.6543、経度(Longitude) 9.8765",
    "緯度は北緯47.6543、経度は東経9.8765",
    "Exif.GPSInfo.GPSLatitude 47/1 39/1 1500/100",
    "ENLEMİ 47,6543 BOYLAMI 9,8765",
    "<b>47.6543</b>, <i>9.8765</i>",
    "47.6543&#44; 9.8765",
});

// One spelling of a column of a language of captions, chosen by the seed;
// empty where the column has none.
template <size_t N>
QByteArray columnSpelling(const std::array<QStringView, N>& column, uint32_t& seed) {
    std::vector<QStringView> spellings;
    for (const QStringView w : column)
        if (!w.isEmpty())
            spellings.push_back(w);
    if (spellings.empty())
        return {};
    seed = seed * 1103515245u + 12345u;
    return spellings[(seed >> 16) % spellings.size()].toUtf8();
}

// A hemisphere's letter that a colour channel is written as too, which
// counts only after degrees with their sign.
bool isChannelLetter(const QByteArray& w) {
    return w.size() == 1 && QByteArrayView("RGBL").contains(w[0]);
}

// A place in the words of a language of captions chosen by the seed: a
// hemisphere of each axis after degrees and minutes or before decimal
// degrees, the words for latitude and longitude before or after the
// numbers, a hemisphere of each axis with the script's own signs of
// degrees, minutes and seconds or with the units spelled out, the words
// with a particle after them, and a preposition before the words after the
// numbers.
QByteArray captionSpelling(uint32_t& seed) {
    const auto& languages = positionwords::kCaptionLanguages;
    seed = seed * 1103515245u + 12345u;
    const positionwords::LanguageWords& l = languages[(seed >> 16) % languages.size()];
    seed = seed * 1103515245u + 12345u;
    const bool south = (seed >> 16) & 1, west = (seed >> 17) & 1;
    const QByteArray ns = columnSpelling(south ? l.south : l.north, seed);
    const QByteArray ew = columnSpelling(west ? l.west : l.east, seed);
    const QByteArray lat = columnSpelling(l.latitude, seed);
    const QByteArray lon = columnSpelling(l.longitude, seed);
    const QByteArray degree = l.signs[0].toUtf8(), minute = l.signs[1].toUtf8(),
                     second = l.signs[2].toUtf8();
    const QByteArray degrees = columnSpelling(l.degrees, seed);
    const QByteArray minutes = columnSpelling(l.minutes, seed);
    const QByteArray particle = columnSpelling(l.particles, seed);
    const QByteArray preposition = columnSpelling(l.prepositions, seed);
    const bool channel = isChannelLetter(ns) || isChannelLetter(ew);
    seed = seed * 1103515245u + 12345u;
    switch ((seed >> 16) % 8) {
        case 5:
            if (degrees.isEmpty())
                break;
            return "47 " + degrees + " 39 " + minutes + " " + ns + ", 9 " + degrees + " 52 " +
                   minutes + " " + ew;
        case 6:
            if (particle.isEmpty())
                break;
            return lat + particle + "47.6543, " + lon + particle + "9.8765";
        case 7:
            if (preposition.isEmpty())
                break;
            return "47\xC2\xB0 39' " + preposition + " " + lat + " " + ns + ", 9\xC2\xB0 52' " +
                   preposition + " " + lon + " " + ew;
        default:
            break;
    }
    switch ((seed >> 16) % 5) {
        case 0:
            return "47\xC2\xB0"
                   "39\xE2\x80\xB2 " +
                   ns +
                   ", 9\xC2\xB0"
                   "52\xE2\x80\xB2 " +
                   ew;
        case 1:
            if (channel)
                return "47.6543\xC2\xB0 " + ns + " 9.8765\xC2\xB0 " + ew;
            return ns + " 47.6543 " + ew + " 9.8765";
        case 2:
            return lat + " 47.6543 " + lon + " 9.8765";
        case 3:
            return "47.6543 " + lat + ", 9.8765 " + lon;
        default:
            if (channel)
                return "47\xC2\xB0"
                       "39' " +
                       ns + " 9\xC2\xB0" + "52' " + ew;
            if (degree.isEmpty())
                return ns +
                       " 47\xC2\xB0"
                       "39' " +
                       ew +
                       " 9\xC2\xB0"
                       "52'";
            return ns + "47" + degree + "39" + minute + "15" + second + " " + ew + "9" + degree +
                   "52" + minute + "35" + second;
    }
}

// What parts a place from its neighbours: a blank, a comma and a blank, a
// line break, a zero byte, or a mark a reader does not show.
constexpr std::array<QByteArrayView, 5> kSeparators = {" ", ", ", "\n", QByteArrayView("\0", 1),
                                                       "\xE2\x80\x8F"};

// A number of `digits` digits from the seed, no leading zero.
QByteArray numberFrom(uint32_t& seed, int32_t digits) {
    QByteArray out;
    for (int32_t i = 0; i < digits; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += char('0' + (i == 0 ? 1 + (seed >> 16) % 9 : (seed >> 16) % 10));
    }
    return out;
}

// What people and devices write before a place: a date, a date and a time,
// a time, an index, exposure values, a word, a count; and after it: a
// height, a count, a unit, an accuracy, more numbers. Their numbers are
// drawn from the seed and written coarser than the place.
QByteArray before(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    switch ((seed >> 16) % 7) {
        case 0:
            return "0" + numberFrom(seed, 1) + "/" + numberFrom(seed, 2) + "/" +
                   numberFrom(seed, 4);
        case 1:
            return numberFrom(seed, 4) + "-0" + numberFrom(seed, 1) + "-1" + numberFrom(seed, 1) +
                   " 1" + numberFrom(seed, 1) + ":00:0" + numberFrom(seed, 1);
        case 2:
            return "1" + numberFrom(seed, 1) + ":" + numberFrom(seed, 2) + ":00";
        case 3:
            return "#" + numberFrom(seed, 2);
        case 4:
            return "ISO " + numberFrom(seed, 4) + ", f/" + numberFrom(seed, 1) + "." +
                   numberFrom(seed, 1) + ", 1/" + numberFrom(seed, 3);
        case 5:
            return "Taken at";
        default:
            return numberFrom(seed, 2) + " photos";
    }
}

QByteArray after(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    switch ((seed >> 16) % 6) {
        case 0:
            return numberFrom(seed, 3);
        case 1:
            return numberFrom(seed, 3) + "." + numberFrom(seed, 1) + " m";
        case 2:
            return numberFrom(seed, 2) + " photos";
        case 3:
            return "m";
        case 4:
            return "accuracy " + numberFrom(seed, 1) + "." + numberFrom(seed, 1);
        default:
            return numberFrom(seed, 3) + ".0, " + numberFrom(seed, 2) + ".0, " +
                   numberFrom(seed, 1) + "." + numberFrom(seed, 1);
    }
}

// Spellings between neighbours chosen by the bytes (those of the table of
// spellings, and those of a language of captions), behind barriers from
// the end of the text (which keeps its encoding: Latin-1, zero bytes, wide
// text), as text and as bytes. A few each time: every input plants other
// ones, so that many inputs a second plant every spelling beside every kind
// of neighbour.
constexpr qsizetype kTextBeforeNeighbours = 64;
constexpr int32_t kSpellingsPerInput = 3;

void checkBesideNeighbours(const QByteArray& bytes) {
    const QByteArray tail = bytes.right(kTextBeforeNeighbours);
    uint32_t seed = uint32_t(qHash(bytes));
    for (int32_t i = 0; i < kSpellingsPerInput; ++i) {
        seed = seed * 1103515245u + 12345u;
        // One in four from the languages of captions.
        const QByteArray spelling =
            (seed >> 16) % 4 == 0 ? captionSpelling(seed)
                                  : kSpellings[(seed >> 16) % kSpellings.size()].toByteArray();
        seed = seed * 1103515245u + 12345u;
        const QByteArrayView first = kSeparators[(seed >> 16) % kSeparators.size()];
        seed = seed * 1103515245u + 12345u;
        const QByteArrayView second = kSeparators[(seed >> 16) % kSeparators.size()];
        QByteArray group = before(seed);
        group += first;
        group += spelling;
        group += second;
        group += after(seed);
        if (!judgeBytes(tail + barriered(group)) ||
            !judgeText(textOf(tail) + QString::fromUtf8(barriered(group))))
            std::abort();
    }
}

// ---- The judge on the text itself ----

// Each planted form after the text, as text; one of them after the bytes
// (the IPTC block has the others there, and judges its datasets as bytes).
// The judge reads the whole text before the planted form: the count of what
// it looked at holds its readers on the text alone.
void checkText(const QByteArray& bytes, const QString& text) {
    (void)nameHoldsPosition(text);
    QString planted = text;
    for (QByteArrayView position : {kPair, kKey, kHemispheres}) {
        planted.truncate(text.size());
        planted += QString::fromLatin1(barriered(position));
        if (!judgeText(planted))
            std::abort();
    }
    if (!judgeBytes(plantedAfter(bytes, kHemispheres)))
        std::abort();
}

// ---- An IPTC block ----

void appendDataset(QByteArray& block, uint8_t number, QByteArrayView data) {
    block += QByteArrayView("\x1C\x02", 2);
    block += char(number);
    const qsizetype n = data.size();
    if (n < 0x8000) {
        block += char(n >> 8);
        block += char(n & 0xFF);
    } else {  // an extended dataset: four octets of length
        block += QByteArrayView("\x80\x04", 2);
        for (int32_t shift = 24; shift >= 0; shift -= 8)
            block += char((n >> shift) & 0xFF);
    }
    block += data;
}

// The text alone as a caption, a planted key as a keyword, and planted
// positions after the text in two more datasets. Each dataset of the cleaned
// block is one of these, copied whole, so none may hold a planted digit
// string more often than the text does.
void checkIptc(const QByteArray& bytes) {
    QByteArray block;
    block.reserve(3 * bytes.size() + 256);
    appendDataset(block, 120, bytes);
    appendDataset(block, 25, kKey);
    appendDataset(block, 120, plantedAfter(bytes, kPair));
    appendDataset(block, 105, plantedAfter(bytes, kKey));
    const JArray<unsigned char> cleaned = iptcWithoutPosition(JArray<unsigned char>(
        reinterpret_cast<const unsigned char*>(block.constData()), int32_t(block.size())));
    const PlantedCounts limit = plantedCounts(bytes);
    const QByteArrayView out(cleaned.data(), cleaned.count());
    for (qsizetype pos = 0; pos + 5 <= out.size();) {
        const uint16_t field = uint16_t(uint8_t(out[pos + 3]) << 8 | uint8_t(out[pos + 4]));
        const qsizetype octets = field & 0x8000 ? field & 0x7FFF : 0;
        const qsizetype header = 5 + octets;
        if (pos + header > out.size())
            std::abort();
        qsizetype length = octets ? 0 : field;
        for (qsizetype i = 0; i < octets; ++i)
            length = length << 8 | uint8_t(out[pos + 5 + i]);
        if (length > out.size() - pos - header)
            std::abort();
        requireNoMorePlanted(out.sliced(pos + header, length), limit);
        pos += header + length;
    }
}

// ---- An XMP packet ----

// The text as XML 1.0 may hold it: without the control characters and the
// non-characters it forbids.
QString xmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

// Character data or a value between double quotes that a reader reads back
// as the text: markup's characters as entities, and the white space a reader
// would turn into a line break (a carriage return) or, in a value, a blank
// as character references.
QString escaped(const QString& text, bool value) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += u"&amp;"_s;
                break;
            case u'<':
                out += u"&lt;"_s;
                break;
            case u'>':
                out += u"&gt;"_s;
                break;
            case u'\r':
                out += u"&#13;"_s;
                break;
            case u'"':
                out += value ? u"&quot;"_s : u"\""_s;
                break;
            case u'\t':
                out += value ? u"&#9;"_s : u"\t"_s;
                break;
            case u'\n':
                out += value ? u"&#10;"_s : u"\n"_s;
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A CDATA section that a reader reads as the text, split where the text has
// its end.
QString cdata(const QString& text) {
    return u"<![CDATA["_s + QString(text).replace(u"]]>"_s, u"]]]]><![CDATA[>"_s) + u"]]>"_s;
}

// A packet with the text as an attribute's value, and with positions
// planted after it in another value, an element's text and a CDATA section.
QByteArray packetWith(const QString& text) {
    auto after = [&](QByteArrayView position) {
        return text + QString::fromLatin1(barriered(position));
    };
    const QString parts[] = {
        u"<x:xmpmeta><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        u"<rdf:Description rdf:about=\"\" xmlns:my=\"http://ns.example.com/my/1.0/\" my:note=\""_s,
        escaped(text, true),
        u"\" my:place=\""_s,
        escaped(after(kPair), true),
        u"\"><my:label>"_s,
        escaped(after(kKey), false),
        u"</my:label><my:seen>"_s,
        cdata(after(kHemispheres)),
        u"</my:seen></rdf:Description></rdf:RDF></x:xmpmeta>"_s};
    QByteArray packet;
    for (const QString& part : parts)
        packet += part.toUtf8();
    return packet;
}

// Each value and each element's text of the cleaned packet, as a reader
// reads it, is the text or the text with what was planted, so none may hold
// a planted digit string more often than the text does. The cleaned packet
// is XML a reader accepts.
void checkXmp(const QString& shown) {
    const QString text = xmlText(shown);
    const std::optional<QByteArray> cleaned = xmpWithoutGps(packetWith(text));
    if (!cleaned)
        return;  // a packet it cannot clean is left out of the file
    const PlantedCounts limit = plantedCounts(text);
    QXmlStreamReader reader(QString::fromUtf8(*cleaned));
    reader.setNamespaceProcessing(false);
    std::vector<QString> texts;  // each open element's own text
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                for (const QXmlStreamAttribute& a : reader.attributes())
                    requireNoMorePlanted(a.value().toString(), limit);
                texts.emplace_back();
                break;
            case QXmlStreamReader::Characters:
                if (!texts.empty())
                    texts.back() += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                if (texts.empty())
                    std::abort();
                requireNoMorePlanted(texts.back(), limit);
                texts.pop_back();
                break;
            default:
                break;
        }
    }
    if (reader.hasError())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = grownText(data, size);
    const QString text = textOf(bytes);
    checkText(bytes, text);
    checkBesideNeighbours(bytes);
    checkIptc(bytes);
    checkXmp(text);
    return 0;
}
