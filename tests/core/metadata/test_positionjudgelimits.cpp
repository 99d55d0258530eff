// The position judge on texts that drive a reader past its limits: a
// position after a run that makes a backtracking matcher give up, or after
// more pieces than the judge keeps in reach, fields of zero bytes as long as
// a caption may be, judged on a thread of a small stack, texts built so that
// a reader that starts again from an earlier place reads them in the square
// of their length, and long texts that hold no position, whose reading may
// cost no more memory than a copy of them. Whatever the text, the judge
// answers as it does for a short one.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "core/jreadmeter.h"
#include "core/metadata/jpositiontext.h"
#include "support/heldbytes.h"
#include "support/smallstack.h"

// ---------------------------------------------------------------------------
// The heap through operator new, counted

// Every allocation of the program through operator new (std::vector,
// std::string, std::u16string and the like) is counted here; Qt's containers
// (QString, QByteArray, QList) and the regular-expression engine allocate
// with malloc and are not, nor are over-aligned blocks. A sanitizer replaces
// operator new itself, so there nothing is counted and the memory test is
// skipped.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define POSITION_JUDGE_COUNTS_HEAP 0
#else
#define POSITION_JUDGE_COUNTS_HEAP 1

namespace {

// Each block starts with its size, so that a delete without one can count it.
constexpr size_t kHeader = alignof(std::max_align_t);

void* counted(size_t n) {
    void* block = std::malloc(n + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = n;
    heldbytes::allocated(int64_t(n));
    return static_cast<char*>(block) + kHeader;
}

void uncounted(void* p) noexcept {
    if (!p)
        return;
    char* block = static_cast<char*>(p) - kHeader;
    heldbytes::freed(int64_t(*reinterpret_cast<size_t*>(block)));
    std::free(block);
}

}  // namespace

void* operator new(size_t n) {
    return counted(n);
}
void* operator new[](size_t n) {
    return counted(n);
}
void operator delete(void* p) noexcept {
    uncounted(p);
}
void operator delete[](void* p) noexcept {
    uncounted(p);
}
void operator delete(void* p, size_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, size_t) noexcept {
    uncounted(p);
}
#endif

namespace {

// ---------------------------------------------------------------------------
// A position after a long run

// Blanks after a key that a backtracking matcher splits between the blanks a
// key's value may begin with, in every way: at this length the matcher gives
// up before it reaches the pair after them.
constexpr qsizetype kBlanksAfterAKey = 2000;
// Runs that a backtracking matcher reads in time in the square of their
// length without giving up: the answer after them is the same at any length.
constexpr qsizetype kLongRun = qsizetype(1) << 14;

struct RunCase {
    const char* name;
    QString text;
};

// Each text gives a place after the run; the run itself gives none.
std::vector<RunCase> runCases() {
    return {
        {"key after blanks after a label",
         "Note:" + QString(kBlanksAfterAKey, u' ') + "x lat=48.10205 lon=11.5076"},
        {"well-known text after a number of many digits",
         "POINT(" + QString(kLongRun, u'1') + ") POINT(11 48)"},
        {"well-known text after a keyword and blanks",
         "POINT" + QString(kLongRun, u' ') + "x POINT(11 48)"},
        {"tag after an open bracket and blanks",
         "<" + QString(kLongRun, u' ') + "1 <exif:GPSLatitude>48,8.25</exif:GPSLatitude>"},
    };
}

TEST(PositionJudgeRuns, APositionAfterALongRunIsFound) {
    for (const RunCase& c : runCases())
        EXPECT_TRUE(textHoldsPosition(c.text)) << c.name;
}

// ---------------------------------------------------------------------------
// A place among many pieces

// The judge keeps the pieces it reads (numbers, marks, words) in a ring, and
// tells a place within a window of the pieces ahead of the one it judges. A
// ring no larger than the window would lose that piece to the one read last:
// a place at the start or in the middle of a text of more pieces than the
// window would then not be seen, and one at the end seen twice.
TEST(PositionJudgeRing, APlaceIsFoundWhereverItStandsAmongManyPieces) {
    // Two pieces each, a word and a blank: more than the window holds.
    const QString filler = QStringLiteral("w ").repeated(150);
    const char* const places[] = {
        "48.1375, 11.5750",
        "48°8.142'N 11°14.808'E",
        "48 deg 8' 15.00\" N, 11 deg 34' 30.00\" E",
        "Latitude 48.1375 Longitude 11.575",
        "POINT(11.5076 48.10205)",
        "geo:48.1,11.5",
    };
    for (const char* place : places) {
        const QString p = QString::fromUtf8(place);
        EXPECT_TRUE(textHoldsPosition(p + " " + filler)) << "at the start: " << place;
        EXPECT_TRUE(textHoldsPosition(filler + p + " " + filler)) << "in the middle: " << place;
        EXPECT_TRUE(textHoldsPosition(filler + p)) << "at the end: " << place;
    }
    // The longest spellings, with every gap a reader allows, before words
    // enough to fill the window: the one whose every piece the verdict
    // needs, and a spaced-out reading of words, degrees, minutes, seconds
    // and hemispheres.
    const QString words = QStringLiteral("taken at dawn ").repeated(30);
    for (const char* place : {
             "48 : ° : 8 : ' : 15 : \" : N : Breite : und : Länge : 11 : 34 : ' : 30 : \" : "
             "Länge : E",
             "Latitude : 48 ° : 8 ' : 15 \" : N , Longitude : 11 ° : 34 ' : 30 \" : E",
         })
        EXPECT_TRUE(textHoldsPosition(QString::fromUtf8(place) + " " + words)) << place;
    // Nor does a piece count twice: a coordinate at the end of a long text
    // is one coordinate.
    EXPECT_FALSE(textHoldsPosition(filler + "48.1375N"));
    EXPECT_FALSE(textHoldsPosition(filler + "11.5750"));
}

// ---------------------------------------------------------------------------
// What the readers look at

// The most characters the judge's readers may look at for each character of
// a text, summed: each of them reads a character a fixed number of times,
// a dozen at most, in each of the up to eight readings of a text (characters
// shown as nothing read two ways, digits of other scripts two ways, and in
// each a comma between digits two ways). A reader that starts again from an
// earlier place looks at a character once for every place it starts from,
// which on a text of a few kilobytes is hundreds of times.
constexpr int64_t kMostLooksPerCharacter = 96;
constexpr int64_t kLooksOfAnyText = 1024;
// The readings of bytes: each 8-bit and wide reading, each with invisible
// characters read both ways, and one look of its own at each byte.
constexpr int64_t kReadingsOfBytes = 16;

struct WorkCase {
    const char* name;
    QByteArray unit;      // repeated to a few kilobytes
    QByteArray before{};  // a digit, say, without which the pieces are not read
};

// Shapes whose readers read ahead: a reference system that runs to the end
// of a name in which every '-' may begin a position, keys, numbers, marks
// and signs, a decimal comma, hemispheres, labels, curves and the encodings
// a field is read in.
const std::vector<WorkCase> kWorkCases = {
    {"a reference system after a position in a name", ":-48-011CRS"},
    {"a reference system before a position in a name", "CRS:-48-011"},
    {"a reference system after fractions in a name", ":-48.1-011.2CRS"},
    {"signs in a name", "x-1-"},
    {"iso 6709 with its height", "+48.1+011.2+520"},
    {"keys glued by a colon", "lat:1:"},
    {"keys and their values", "lat=1 1 1 "},
    {"numbers and commas", "1,"},
    {"decimal commas before degrees", "48,1\xC2\xB0 "},
    {"degrees, minutes and seconds",
     "48\xC2\xB0"
     "8'8\"N "},
    {"hemisphere letters and numbers", "1W2N"},
    {"words of a labelled pair", "Lat 48\xC2\xB0 8' Lon "},
    {"a time before numbers", "12:00:00,"},
    {"points of a curve", "0, 0, "},
    {"invisible marks",
     "\xE2\x80\x8F"
     "1"},
    {"latin-1 and zero bytes", QByteArray(":-48-011CRS\0\xE9", 13)},
    // Words of letters of both kinds, each of which may begin a word of a
    // caption in another language ("Länge").
    {"letters of both kinds", "\xC3\xBFt", "1 "},
    {"a caption word's letters of both kinds", "L\xC3\xA4", "1 "},
    // Commas between digits, read both ways; a dash, a bar and an encoded
    // comma before a sign; digits of another script; a character shown as
    // nothing beyond the first plane.
    {"decimal commas", "1,2 "},
    {"a chain of commas between digits", "1,"},
    {"dashes and bars", "1 - 2|"},
    {"encoded commas before signs", "1%2C-"},
    {"digits of another script", "\xD9\xA4\xD9\xAB"},
    {"tag characters", "1\xF3\xA0\x80\xA1"},
    {"windows-1252 quotes", "1\x92\x94 "},
    // The sentences of the languages of captions and what metadata tools
    // print: particles glued to a word and on their own, the units spelled
    // out, prepositions, heads of phrases of three words, short forms with
    // points, a hemisphere's letter with a point, a colour channel's letter
    // after degrees, middle dots and slashes, a plus in a link, "deg" glued
    // to degrees, rationals under a key and a listing's keys.
    {"particles glued to a word", "緯度は約"},
    {"a particle on its own", "위도 약 ", "1 "},
    {"units spelled out", "48 deg 8 min 15 sec "},
    {"prepositions", "de latitude de ", "1 "},
    {"heads of phrases of three words", "szerokości geograficznej ", "1 "},
    {"short forms with points", "nördl. Br. N.B. ", "1 "},
    {"hemisphere letters with a point", "1 N. 2 E. "},
    {"colour channels' letters after degrees",
     "1\xC2\xB0"
     "2'G 3 B "},
    {"middle dots and slashes", "1・2／3·"},
    {"a plus in a link", "http://a/1+2/"},
    {"degrees glued to deg", "48deg "},
    {"rationals under a key", "GPSLatitude: 1/1, 2/1 "},
    {"a listing's keys", "Exif.GPSInfo.GPSLatitude Rational 3 "},
    // Mark-up read as a viewer shows it: tags around numbers, tags that
    // break off, quoted attributes that never close, comments, character
    // references whole and cut; a listing's value types; a word's
    // translation in brackets; particles and a hemisphere's word after the
    // word for an axis; a copula glued to a number.
    {"tags around numbers", "<b>1</b>, <br/>"},
    {"tags that break off", "<b 1 <i "},
    {"a quoted attribute that never closes", "<a title=\"1 > 2, ", "<x "},
    {"comments", "<!-- 1 -- 2 ->"},
    {"character references", "1&#44;&#x2C;&deg;&nbsp;"},
    {"cut character references", "&#1234567&#x1F&amp1 &"},
    {"a listing's value types", "GPSLatitude Rational 3 1/1 "},
    {"translations in brackets", "緯度(Latitude) 1、"},
    {"an axis's word, particles and a hemisphere's word", "緯度は約北緯1、"},
    {"copulas glued to numbers", "위도는 1이고 "},
    {"mark-up read in many ways", "<b>1,2345</b>\xE2\x80\x8E\xD9\xA4&#44; ",
     "\xD9\xA4 N48,10205\xE2\x80\x8E"},
    // Letters of both kinds in a text read in six ways before its place
    // (a direction mark and a digit of another script beside a decimal
    // comma), each piece of the run once looking ahead again for a caption
    // word: 141 looks a character.
    {"letters of both kinds read in many ways", "\xC3\x88z",
     "\xD9\xA4 N48,10205\xE2\x80\x8E"
     "E11,5076 "},
};

// An ASCII field ends in a zero byte, which parts nothing: a field read for
// each way a reader may take its zeros would cost several readings for the
// one zero at its end.
TEST(PositionJudgeWork, AFieldsTerminatingZeroCostsNoReadingOfItsOwn) {
    const QByteArray text = QByteArray(":-48-011CRS").repeated(400);
    JReadMeter alone;
    (void)bytesHoldPosition(text);
    JReadMeter terminated;
    (void)bytesHoldPosition(text + '\0');
    EXPECT_LE(terminated.count(), alone.count() + 2);
    EXPECT_TRUE(bytesHoldPosition(QByteArray("+40.6892-074.0445\0\0", 19)));
}

// Wide text of Latin letters is read as wide text: 8-bit readings of it,
// its zeros read one way or another, would part every character and find
// nothing, at three times the cost.
TEST(PositionJudgeWork, WideTextIsReadAsWideTextOnly) {
    const auto wide = [](const QString& text) {
        QByteArray out;
        for (const QChar c : text)
            out += QByteArray(1, char(c.unicode())) + QByteArray(1, '\0');
        return out;
    };
    const QString text = QStringLiteral("Frame 1234 of 5678, ").repeated(200);
    EXPECT_TRUE(bytesHoldPosition(wide(text + "48.1375, 11.5750")));
    int64_t textCount = 0;
    {
        JReadMeter meter;
        (void)textHoldsPosition(text);
        textCount = meter.count();
    }
    const QByteArray bytes = wide(text);
    JReadMeter meter;
    (void)bytesHoldPosition(bytes);
    EXPECT_LE(meter.count(), 2 * textCount + 4 * bytes.size() + 4096);
}

TEST(PositionJudgeWork, EachCharacterIsLookedAtAFixedNumberOfTimes) {
    constexpr qsizetype kSize = 4096;
    for (const WorkCase& c : kWorkCases) {
        const QByteArray bytes = c.before + c.unit.repeated(kSize / c.unit.size());
        const QString text = QString::fromUtf8(bytes);
        const int64_t mostForText = kMostLooksPerCharacter * text.size() + kLooksOfAnyText;
        JReadMeter textMeter;
        (void)textHoldsPosition(text);
        EXPECT_LE(textMeter.count(), mostForText) << c.name << ", " << text.size() << " characters";
        JReadMeter bytesMeter;
        (void)bytesHoldPosition(bytes);
        EXPECT_LE(bytesMeter.count(),
                  kReadingsOfBytes * (kMostLooksPerCharacter * bytes.size() + kLooksOfAnyText))
            << c.name << ", " << bytes.size() << " bytes";
    }
}

// ---------------------------------------------------------------------------
// What a run costs

// The processor time this thread has spent, which other work on the machine
// does not add to.
int64_t threadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The least time of a few readings of the bytes, as a save reads a field.
int64_t leastTimeToJudge(const QByteArray& bytes) {
    int64_t least = INT64_MAX;
    for (int32_t i = 0; i < 5; ++i) {
        const int64_t start = threadNanoseconds();
        (void)bytesHoldPosition(bytes);
        least = std::min(least, threadNanoseconds() - start);
    }
    return std::max<int64_t>(least, 1);
}

struct GrowthCase {
    const char* name;
    QByteArray before;
    QByteArray unit;  // repeated to the run's length
    QByteArray after;
};

// A run ten times as long costs about ten times as much, not a hundred: the
// shapes that make a matcher try every split of a run, the blanks before a
// key, numbers and marks of every kind, and the encodings a field is read
// in. The times are this thread's own and compared with each other, never
// with a clock's figure: how fast the machine is does not enter.
TEST(PositionJudgeRuns, ARunTenTimesAsLongCostsAboutTenTimesAsMuch) {
    const std::vector<GrowthCase> cases = {
        {"well-known text's number", "POINT(", "1", ""},
        {"well-known text's blanks", "POINT", " ", "x"},
        {"a tag's blanks", "<", " ", "1"},
        {"a tag's blanks in a CDATA section", "<![CDATA[<", " ", "1]]>"},
        {"a key's blanks", "Note:", " ", "x"},
        {"a reference system inside a name", "", ":-48-011CRS", ""},
        {"a reference system before a position in a name", "", "CRS:-48-011", ""},
        {"a reference system after fractions in a name", "", ":-48.1-011.2CRS", ""},
        {"numbers and commas", "", "1,", ""},
        {"degrees, minutes and seconds", "",
         "48\xC2\xB0"
         "8'8\"N ",
         ""},
        {"latin-1", "", "Caf\xE9 12\xB0 ", ""},
        {"utf-16 of odd length", "UNICODE", QByteArray("4\0.\0 \0", 6), "x"},
        {"zero bytes", "", QByteArray(1, '\0'), ""},
        {"invisible marks and digits", "",
         "\xE2\x80\x8F"
         "1 ",
         ""},
        {"letters of both kinds", "1 ", "\xC3\xBFt", ""},
        {"decimal commas", "", "1,2 ", ""},
        {"digits of another script and a decimal comma", "", "\xD9\xA4,\xD9\xA4 ", ""},
        {"latin-1, zero bytes and invisible marks", "",
         QByteArray("\xE2\x80\x8F"
                    "1\0\xE9,",
                    7),
         ""},
    };
    constexpr qsizetype kShort = 20000;
    for (const GrowthCase& c : cases) {
        const auto run = [&](qsizetype n) {
            return c.before + c.unit.repeated(n / c.unit.size()) + c.after;
        };
        const double ratio =
            double(leastTimeToJudge(run(10 * kShort))) / double(leastTimeToJudge(run(kShort)));
        EXPECT_LT(ratio, 40) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Zero bytes

// A caption a writer may store (IPTC's extended datasets, UserComment): a
// reader that looked into it once for every eight bytes would need a stack
// of megabytes; the thread that judges it here has a quarter of one.
constexpr qsizetype kLongField = qsizetype(1) << 20;

TEST(PositionJudgeZeros, ALongFieldOfZeroBytesOnASmallStack) {
    const QByteArray zeros(kLongField, '\0');
    const QByteArray zerosThenPair = zeros + "48.1375, 11.5750";
    // A stack that overflows ends the process: the judge runs in a child, so
    // that it fails this test alone.
    EXPECT_EXIT(
        {
            bool zerosHold = true;
            bool pairHolds = false;
            const bool ran = smallstack::run([&] {
                zerosHold = bytesHoldPosition(zeros);
                pairHolds = bytesHoldPosition(zerosThenPair);
            });
            std::fprintf(stderr, "ran %d, zeros hold %d, zeros then a pair hold %d\n", ran,
                         zerosHold, pairHolds);
            std::_Exit(ran && !zerosHold && pairHolds ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Memory

// A long caption or comment. What a reader costs for each byte is the same at
// any length; a quarter of a megabyte shows it in a moment.
constexpr qsizetype kLongText = qsizetype(1) << 18;

QByteArray repeatedTo(const QByteArray& unit, qsizetype size) {
    return unit.repeated(size / unit.size());
}

// The most the judge may allocate through operator new beyond what was held
// before: a copy of its input, decoded to UTF-16 (two bytes for each byte) or
// kept as it is, and a little more.
[[maybe_unused]] size_t allowedFor(qsizetype inputBytes) {
    return 4 * size_t(inputBytes) + (size_t(64) << 10);
}

struct MemoryCase {
    const char* name;
    QByteArray bytes;
};

// Long texts with many numbers, marks and letters that hold no position.
std::vector<MemoryCase> memoryTexts() {
    return {
        {"ones and commas", repeatedTo("1,", kLongText)},
        {"degrees, minutes and seconds of one hemisphere",
         repeatedTo(QString::fromUtf8("48°8'8\"N ").toUtf8(), kLongText)},
        {"digits in a CDATA section", "<x><![CDATA[" + repeatedTo("1 ", kLongText) + "]]></x>"},
    };
}

[[maybe_unused]] std::vector<MemoryCase> memoryBytes() {
    std::vector<MemoryCase> out = memoryTexts();
    out.push_back({"latin-1 degree signs", repeatedTo("12\xB0 ", kLongText)});
    out.push_back(
        {"utf-16 of odd length", repeatedTo(QByteArray("1\0 \0", 4), kLongText) + QByteArray("1")});
    return out;
}

TEST(PositionJudgeMemory, ALongTextCostsNoMoreThanACopy) {
#if !POSITION_JUDGE_COUNTS_HEAP
    GTEST_SKIP() << "the sanitizer replaces operator new";
#else
    for (const MemoryCase& c : memoryTexts()) {
        const QString text = QString::fromUtf8(c.bytes);
        bool holds = true;
        const size_t peak = size_t(heldbytes::peakWhile([&] { holds = textHoldsPosition(text); }));
        EXPECT_FALSE(holds) << c.name;
        EXPECT_LE(peak, allowedFor(text.size() * qsizetype(sizeof(QChar))))
            << "text: " << c.name << ", " << text.size() << " characters";
    }
    for (const MemoryCase& c : memoryBytes()) {
        bool holds = true;
        const size_t peak =
            size_t(heldbytes::peakWhile([&] { holds = bytesHoldPosition(c.bytes); }));
        EXPECT_FALSE(holds) << c.name;
        EXPECT_LE(peak, allowedFor(c.bytes.size()))
            << "bytes: " << c.name << ", " << c.bytes.size() << " bytes";
    }
#endif
}

}  // namespace
