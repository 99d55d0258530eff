// The position judge (core/metadata/jpositiontext.h) and the XMP cleaner over
// long runs of each character they treat specially, at 100 kB and at 1 MB:
// a text from a file may be one such run, and it must be read in time in
// proportion to its length, so the 1 MB run must take about ten times the
// 100 kB one, not a hundred. Each run is judged as a text alone and after a
// number, a key, a tag's '<' and a geometry's "POINT(" (what a run may leave
// pending), as bytes, and as an XMP property's CDATA section; a mark and a
// number follow it, so that no judge is done before the run ends and what
// the run began fails only there. A table at the end gives the ratio of the
// two times for each, and the same for a name read by its words.
//
// The square-time cases can take minutes at 1 MB, or overflow the stack, on
// a judge that has them; to run only the short runs:
//   bench_positiontexts --benchmark_filter=/100kB

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include "bench/cdatapacket.h"
#include "core/metadata/jpositiontext.h"
#include "imageio/jxmppacket.h"

using namespace Qt::StringLiterals;

namespace {

// How a run's bytes are written.
enum class Bytes { Utf8, Latin1, Utf8WithLatin1E, Utf32 };

struct CharClass {
    const char* name;           // in the benchmark's name (a filter's pattern) and the table
    QString unit;               // repeated to make the run
    Bytes bytes = Bytes::Utf8;  // Latin-1, which is not UTF-8, UTF-8 with each "é" as
                                // Latin-1's one byte, or four bytes a character
};

QString latin1High() {
    QByteArray b;
    for (int c = 0x80; c <= 0xFF; ++c)
        b += char(c);
    return QString::fromLatin1(b);
}

const std::vector<CharClass>& classes() {
    static const std::vector<CharClass> all = {
        {"digits", u"0123456789"_s},
        {"dot", u"."_s},
        {"comma", u","_s},
        {"semicolon", u";"_s},
        {"slash", u"/"_s},
        {"paren-open", u"("_s},
        {"paren-close", u")"_s},
        {"bracket-open", u"["_s},
        {"bracket-close", u"]"_s},
        {"blanks", u" "_s},
        {"less", u"<"_s},
        {"greater", u">"_s},
        {"equals", u"="_s},
        {"colon", u":"_s},
        {"double-quote", u"\""_s},
        {"quote", u"'"_s},
        {"plus", u"+"_s},
        {"minus", u"-"_s},
        {"percent", u"%"_s},
        {"tilde", u"~"_s},
        {"underscore", u"_"_s},
        {"N", u"N"_s},
        {"S", u"S"_s},
        {"E", u"E"_s},
        {"W", u"W"_s},
        {"O", u"O"_s},
        {"letters", u"ab"_s},
        {"degree", u"\u00B0"_s},
        {"ordinal", u"\u00BA"_s},
        {"acute", u"\u00B4"_s},
        {"prime", u"\u2032"_s},
        {"double-prime", u"\u2033"_s},
        {"full-width-comma", u"\uFF0C"_s},
        {"zeros", QString(QChar(0))},
        {"high-bytes", latin1High(), Bytes::Latin1},
        {"utf8-and-latin1", u"\u00E9\u00B0"_s, Bytes::Utf8WithLatin1E},
        {"invisible", u"\u200F"_s},
        {"invisible-digit",
         u"\u200F"
         "1"_s},
        {"soft-hyphen", u"\u00AD"_s},
        {"byte-order-mark", u"\uFEFF"_s},
        {"zero-digit", QString(QChar(0)) + u"1"_s},
        {"ring", u"\u02DA"_s},
        {"apostrophe", u"\u2019"_s},
        {"right-quote", u"\u201D"_s},
        {"ideographic-comma", u"\u3001"_s},
        {"full-width-semicolon", u"\uFF1B"_s},
        {"glued-key", u"lat:1|"_s},
        {"time", u"12:00:00,"_s},
        {"curve-points", u"0, 0, 1.125, "_s},
        {"crs-in-a-name", u":-48-011CRS"_s},
        {"crs-before-a-position", u"CRS:-48-011"_s},
        {"crs-after-fractions", u":-48.1-011.2CRS"_s},
        {"decimal-comma", u"1,2 "_s},
        {"comma-chain", u"1,2,"_s},
        {"bar", u"|"_s},
        {"dash-between-blanks", u" - "_s},
        {"en-dash", u" \u2013 "_s},
        {"arabic-comma", u"\u060C"_s},
        {"encoded-comma-sign", u"%2C-"_s},
        {"evenly-spaced", u"1.25 "_s},
        {"matrix", u"0.5 -0.25 "_s},
        {"device-row", u"12:00:00,41.902784,12.496366,21.503187,3.201447,184.220917\n"_s},
        {"caption-words", u"Breite L\u00E4nge "_s},
        {"letters-of-both-kinds", u"\u00FFt"_s},
        {"cjk-words", u"\u7DEF\u5EA6 "_s},
        {"full-width-digits", u"\uFF14\uFF11"_s},
        {"arabic-indic-digits", u"\u0664\u066B"_s},
        {"tag-characters", u"\U000E0067"_s},
        {"variation-selector", u"\uFE0F"_s},
        // As bytes, the quotes a Windows program writes: 0x92 and 0x94.
        {"windows-1252-quotes", QString::fromLatin1("1\x92\x94 "), Bytes::Latin1},
        {"mix", u":-48-011CRS\u200F lat:1 0, 0, 1.125 48\u00B08' \u00E9 12:00"_s,
         Bytes::Utf8WithLatin1E},
        {"mix-of-new-signs",
         u"1,2 | 3 - 4\u060C%2C-\uFF14\u066B\u0664\U000E0067 L\u00E4nge \u00FFt 1.25 "_s},
        // The columns of the languages of captions: hemisphere words and
        // letters, phrases of several words that begin alike and stop
        // short ("n. B"), the longer forms' words, a script's signs after
        // digits, runs of ideographs that may end in a word; and a link's
        // query plus, a map's data keys and the encoded tilde.
        {"hemisphere-words", u"nord est "_s},
        {"hemisphere-letters", u"1 K 2 \u00D6 3 \u0392 "_s},
        {"hemisphere-phrases", u"n. Br. \u0441. \u0448. "_s},
        {"phrase-heads", u"n. B "_s},
        {"longer-forms", u"geographische Breite "_s},
        {"script-signs", u"1\u5EA62\u52063\u79D2"_s},
        {"ideograph-runs", u"\u6771\u4EAC\u5317\u7DEF"_s},
        {"query-plus", u"?q=1+"_s},
        {"map-data-keys", u"!3d1!4d"_s},
        {"encoded-tilde", u"1%7E-"_s},
        {"utf-32", u"41.9, "_s, Bytes::Utf32},
        {"mix-of-caption-columns",
         u"48\u00B08' n. Br. nord 1\u5EA62\u5206 ?q=1+2 !3d1 %7E- geographische Breite "_s},
        // The sentences of the languages of captions and what metadata
        // tools print: particles glued to a word and on their own, the
        // units spelled out, prepositions, heads of phrases of three words,
        // short forms with points, a hemisphere's letter with a point, a
        // colour channel's letter after degrees, middle dots and slashes, a
        // plus in a link, "deg" glued to degrees, rationals under a key and
        // a listing's keys.
        {"particles", u"\u7DEF\u5EA6\u306F\u7D04"_s},
        {"particle-apart", u"\uC704\uB3C4 \uC57D "_s},
        {"unit-words", u"48 deg 8 min 15 sec "_s},
        {"prepositions", u"de latitude de "_s},
        {"phrase-of-three", u"szeroko\u015Bci geograficznej "_s},
        {"short-forms-points", u"n\u00F6rdl. Br. N.B. "_s},
        {"letter-point", u"1 N. 2 E. "_s},
        {"channel-letters", u"1\u00B02\u2032G 3 B "_s},
        {"middle-dots", u"1\u30FB2\uFF0F3\u00B7"_s},
        {"link-plus", u"http://a/1+2/"_s},
        {"deg-glued", u"48deg "_s},
        {"rationals", u"GPSLatitude: 1/1, 2/1 "_s},
        {"listing-keys", u"Exif.GPSInfo.GPSLatitude Rational 3 "_s},
        {"mix-of-sentence-columns",
         u"\u7DEF\u5EA6\u306F 48 Grad 8 Minuten de latitude n\u00F6rdl. Br. N. 1\u30FB2 "
         "48deg GPSLatitude: 1/1, Exif.GPSInfo.GPSLatitude Rational 3 "_s},
        // Mark-up read as a viewer shows it: tags, tags that break off, a
        // quoted attribute that never closes (one tag to the run's end),
        // comments, character references whole and cut; degrees written out
        // in a run of numbers, a listing's value types, a word's
        // translation in brackets, a particle before a hemisphere's word, a
        // copula glued to a number and Turkish's dotted capital İ.
        {"tags", u"<b>1</b>, "_s},
        {"tags-broken-off", u"<b 1 "_s},
        {"quoted-attribute", u"<a title=\"1 > "_s},
        {"comments", u"<!-- 1 -"_s},
        {"named-refs", u"&deg;&nbsp;"_s},
        {"numeric-refs", u"&#44;&#x2C;"_s},
        {"cut-refs", u"&#1234567&amp"_s},
        {"degree-words", u"1.25 Grad, "_s},
        {"listing-types", u"GPSLatitude Rational 3 1/1 "_s},
        {"translations", u"\u7DEF\u5EA6(Latitude) 1\u3001"_s},
        {"particle-hemisphere", u"\u7DEF\u5EA6\u306F\u5317\u7DEF1\u3001"_s},
        {"copulas", u"\uC704\uB3C4\uB294 1\uC774\uACE0 "_s},
        {"dotted-capital-i", u"ENLEM\u0130 "_s},
        {"mix-of-markup-and-words",
         u"<b>1</b>, &#44; <!-- - 1.25 Grad GPSLatitude Rational 3 \u7DEF\u5EA6(Latitude) "
         "\u7DEF\u5EA6\u306F\u5317\u7DEF1 \uC704\uB3C4\uB294 1\uC774\uACE0 ENLEM\u0130 "_s},
        {"POINT-paren", u"POINT("_s},
        {"geo:", u"geo:"_s},
        {"lat=", u"lat="_s},
        {"Lat-blank", u"Lat "_s},
        {"tag-a", u"<a "_s},
        {"char-ref", u"&#"_s},
        {"CDATA-open", u"<![CDATA["_s},
    };
    return all;
}

enum class Judge { Text, AfterNumber, AfterKey, AfterTag, AfterWkt, Bytes, Xmp, Name };
struct JudgeInfo {
    const char* name;
    const char* column;
    QString lead;
};
const JudgeInfo kJudges[] = {
    {"text", "text", {}},
    {"after-number", "48.1375 run", u"48.1375"_s},
    {"after-key", "lat= run", u"lat="_s},
    {"after-tag", "< run", u"<"_s},
    {"after-wkt", "POINT( run", u"POINT("_s},
    {"bytes", "bytes", {}},
    {"xmp", "XMP CDATA", {}},
    {"name", "name", {}},
};
// A mark that no spelling of a place uses breaks off what the run began at
// its end (a letter would complete a tag's name), and a number keeps every
// judge reading to there.
const QString kTail = u" ! 11.5750"_s;

QString runOf(const QString& unit, int64_t length) {
    return unit.repeated(qsizetype(length / unit.size()));
}

// Seconds per judgement by judge, class (-1 for the name) and length: the
// last run of each, the one the report shows.
std::map<std::tuple<Judge, int, int64_t>, double> g_seconds;

void judgeRun(benchmark::State& state, Judge judge, int classIndex, int64_t length) {
    const JudgeInfo& info = kJudges[int(judge)];
    const CharClass* c = classIndex < 0 ? nullptr : &classes()[size_t(classIndex)];
    const QString text = c ? info.lead + runOf(c->unit, length) + kTail : QString();
    QByteArray bytes = c && c->bytes == Bytes::Latin1 ? text.toLatin1() : text.toUtf8();
    if (c && c->bytes == Bytes::Utf8WithLatin1E)
        bytes.replace("\xC3\xA9", "\xE9");
    if (c && c->bytes == Bytes::Utf32) {
        const QList<uint> units = text.toUcs4();
        bytes = QByteArray(reinterpret_cast<const char*>(units.constData()),
                           units.size() * qsizetype(sizeof(uint)));
    }
    const QByteArray packet = benchxmp::packetAround(bytes);
    // A name of words of one or two letters and numbers, for the name's reader.
    const QString name = c ? QString() : runOf(u"aBcD12"_s, length);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        switch (judge) {
            case Judge::Text:
            case Judge::AfterNumber:
            case Judge::AfterKey:
            case Judge::AfterTag:
            case Judge::AfterWkt:
                benchmark::DoNotOptimize(textHoldsPosition(text));
                break;
            case Judge::Bytes:
                benchmark::DoNotOptimize(bytesHoldPosition(bytes));
                break;
            case Judge::Xmp:
                benchmark::DoNotOptimize(xmpWithoutGps(packet));
                break;
            case Judge::Name:
                benchmark::DoNotOptimize(nameHoldsPosition(name));
                break;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    g_seconds[{judge, classIndex, length}] = took.count() / double(state.iterations());
}

constexpr int64_t kShort = 100000;
constexpr int64_t kLong = 1000000;
// Bytes are also read at ten times the long run: their decoded copy, two
// bytes for each, leaves the processor's caches between 100 kB and 1 MB,
// which the first ratio shows; the second is the growth beyond them.
constexpr int64_t kLonger = 10000000;

const char* lengthName(int64_t length) {
    return length == kShort ? "/100kB" : length == kLong ? "/1MB" : "/10MB";
}

void registerRuns() {
    auto add = [](Judge judge, int classIndex, const char* className) {
        std::vector<int64_t> lengths = {kShort, kLong};
        if (judge == Judge::Bytes)
            lengths.push_back(kLonger);
        for (const int64_t length : lengths) {
            const std::string name =
                std::string(kJudges[int(judge)].name) + "/" + className + lengthName(length);
            benchmark::RegisterBenchmark(name.c_str(), judgeRun, judge, classIndex, length)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.05);
        }
    };
    for (size_t i = 0; i < classes().size(); ++i)
        for (const Judge judge : {Judge::Text, Judge::AfterNumber, Judge::AfterKey, Judge::AfterTag,
                                  Judge::AfterWkt, Judge::Bytes, Judge::Xmp})
            add(judge, int(i), classes()[i].name);
    add(Judge::Name, -1, "aBcD12");
}

// The ratio of the time of a run ten times as long to that of `shorter`
// (100 kB: 1 MB over 100 kB), marked where it nears the square's hundred;
// "-" where the filter left a length out.
std::string ratioCell(Judge judge, int classIndex, int64_t shorter = kShort) {
    const auto shortRun = g_seconds.find({judge, classIndex, shorter});
    const auto longRun = g_seconds.find({judge, classIndex, shorter * 10});
    if (shortRun == g_seconds.end() || longRun == g_seconds.end())
        return "-";
    const double ratio = longRun->second / shortRun->second;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%s", ratio, ratio > 20 ? " !" : "");
    return text;
}

void printRatioTable() {
    if (g_seconds.empty())
        return;
    std::printf(
        "\nTime of a 1 MB run over a 100 kB one, and for bytes also of 10 MB over 1 MB\n"
        "(10 is linear; '!' above 20):\n%-22s",
        "run of");
    for (int j = 0; j <= int(Judge::Xmp); ++j)
        std::printf(" %12s", kJudges[j].column);
    std::printf(" %12s\n", "bytes 10MB");
    for (size_t i = 0; i < classes().size(); ++i) {
        std::printf("%-22s", classes()[i].name);
        for (int j = 0; j <= int(Judge::Xmp); ++j)
            std::printf(" %12s", ratioCell(Judge(j), int(i)).c_str());
        std::printf(" %12s\n", ratioCell(Judge::Bytes, int(i), kLong).c_str());
    }
    std::printf("%-22s %12s\n", "name aBcD12...", ratioCell(Judge::Name, -1).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Every block from 128 kB up is mapped fresh and given back when freed,
    // at each size, as in a save that reads a text once. Left to itself, the
    // allocator raises that bound after a large block is freed, and a case's
    // time would depend on the cases before it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    registerRuns();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatioTable();
    return 0;
}
