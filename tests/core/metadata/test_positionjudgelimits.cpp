// The position judge on texts that drive a reader past its limits: a
// position after a run that makes a backtracking matcher give up, fields of
// zero bytes as long as a caption may be, judged on a thread of a small
// stack, and long texts that hold no position, whose reading may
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

#include "core/metadata/jpositiontext.h"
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

std::atomic<size_t> g_held{0};  // bytes allocated through operator new and not yet freed
std::atomic<size_t> g_peak{0};  // the most held since the last resetPeak

// Each block starts with its size, so that a delete without one can count it.
constexpr size_t kHeader = alignof(std::max_align_t);

void* counted(size_t n) {
    void* block = std::malloc(n + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = n;
    const size_t now = g_held.fetch_add(n, std::memory_order_relaxed) + n;
    size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void uncounted(void* p) noexcept {
    if (!p)
        return;
    char* block = static_cast<char*>(p) - kHeader;
    g_held.fetch_sub(*reinterpret_cast<size_t*>(block), std::memory_order_relaxed);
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
        {"numbers and commas", "", "1,", ""},
        {"degrees, minutes and seconds", "",
         "48\xC2\xB0"
         "8'8\"N ",
         ""},
        {"latin-1", "", "Caf\xE9 12\xB0 ", ""},
        {"utf-16 of odd length", "UNICODE", QByteArray("4\0.\0 \0", 6), "x"},
        {"zero bytes", "", QByteArray(1, '\0'), ""},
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
size_t allowedFor(qsizetype inputBytes) {
    return 4 * size_t(inputBytes) + (size_t(64) << 10);
}

#if POSITION_JUDGE_COUNTS_HEAP
// The most held through operator new while `f` runs, beyond what was held
// when it began.
template <typename F>
size_t peakWhile(F&& f) {
    const size_t before = g_held.load();
    g_peak.store(before);
    f();
    return g_peak.load() - before;
}
#endif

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

std::vector<MemoryCase> memoryBytes() {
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
        const size_t peak = peakWhile([&] { holds = textHoldsPosition(text); });
        EXPECT_FALSE(holds) << c.name;
        EXPECT_LE(peak, allowedFor(text.size() * qsizetype(sizeof(QChar))))
            << "text: " << c.name << ", " << text.size() << " characters";
    }
    for (const MemoryCase& c : memoryBytes()) {
        bool holds = true;
        const size_t peak = peakWhile([&] { holds = bytesHoldPosition(c.bytes); });
        EXPECT_FALSE(holds) << c.name;
        EXPECT_LE(peak, allowedFor(c.bytes.size()))
            << "bytes: " << c.name << ", " << c.bytes.size() << " bytes";
    }
#endif
}

}  // namespace
