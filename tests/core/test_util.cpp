// Utility functions: aligned blocks, byte swaps, rounding, text and file
// services, the bool stream form and the statistics kit.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/jex.h"
#include "core/jlargepages.h"
#include "core/jutil.h"
#include "support/tempdir.h"

namespace {

// Sets (or unsets, for a null value) an environment variable for one scope.
class EnvScope {
public:
    // The old state is read before anything is changed. Whether the variable was set is kept apart
    // from its value, because qgetenv returns an empty array both for an unset variable and for
    // one set to nothing.
    EnvScope(const char* name, const QByteArray& value) : m_name(name) {
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        // Tests for null, not for empty: QByteArray() removes the variable, while an empty but
        // non-null array would set it to an empty text.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvScope() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

QByteArray local(const QString& s) {
    return QFile::encodeName(s);
}

}  // namespace

// ---- Rounding ----

struct RoundCase {
    float x;
    int32_t rounded;
    int32_t truncated;
};

TEST(RoundToInt, HalvesAwayFromZeroWithoutSinglePrecisionSlip) {
    // Floats between 2^30 and 2^31 lie 128 apart, so this is 2^31 - 128. It fits into an int32 and
    // must pass through both functions unchanged, while the next float up already saturates.
    const float big = 2147483520.0f;  // the largest float below 2^31
    const RoundCase cases[] = {
        {2.5f, 3, 2},
        {-2.5f, -3, -2},
        {0.5f, 1, 0},
        {-0.5f, -1, 0},
        // x + 0.5 in single precision would round up to 1.0.
        {0.49999997f, 0, 0},
        {-0.49999997f, 0, 0},
        {1.4999999f, 1, 1},
        {0.0f, 0, 0},
        {-0.0f, 0, 0},
        {7.0f, 7, 7},
        {-7.75f, -8, -7},
        {8388609.0f, 8388609, 8388609},  // 2^23 + 1: no fraction left
        {big, 2147483520, 2147483520},
        // Beyond the int32 range the result saturates instead of being undefined.
        {3e9f, INT32_MAX, INT32_MAX},
        {2147483648.0f, INT32_MAX, INT32_MAX},
        {-2147483648.0f, INT32_MIN, INT32_MIN},
        {-3e9f, INT32_MIN, INT32_MIN},
        {std::numeric_limits<float>::infinity(), INT32_MAX, INT32_MAX},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const RoundCase& c : cases) {
        EXPECT_EQ(roundToInt(c.x), c.rounded) << "x = " << c.x;
        EXPECT_EQ(truncToInt(c.x), c.truncated) << "x = " << c.x;
    }
}

// ---- Aligned blocks ----

TEST(AlignedBlocks, PlacementForEveryWordAlignedBlockAddress) {
    // The area itself starts at a multiple of 16, which makes each offset equal to the block
    // address modulo 16.
    alignas(16) char area[64];
    struct Case {
        size_t align;
        size_t offset;  // block address modulo 16
        uint32_t words;
    };
    const Case cases[] = {
        {16, 0, 4}, {16, 4, 3}, {16, 8, 2}, {16, 12, 1},
        {8, 0, 2},  {8, 4, 1},  {8, 8, 2},  {8, 12, 1},
    };
    for (const Case& c : cases) {
        char* block = area + c.offset;
        // The result is the first aligned address that leaves at least four bytes in front for the
        // count word. With align 16 and offset 4 that is 12 bytes on, so the word holds 3. At
        // offset 0 the block is aligned already but has no room in front, so the result moves a
        // full 16 bytes and the word holds 4.
        char* p = static_cast<char*>(placeAligned(block, c.align));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.align, 0u) << c.align << "/" << c.offset;
        uint32_t word;
        std::memcpy(&word, p - 4, 4);
        EXPECT_EQ(word, c.words) << c.align << "/" << c.offset;
        EXPECT_EQ(p - block, ptrdiff_t(c.words) * 4);  // the word leads back to the block
    }
    // None of these offsets is a multiple of 4, so the distance to the next boundary is no whole
    // number of words (13 leaves 3 bytes) and the count word could not express it.
    for (size_t offset : {1, 2, 3, 6, 13}) {
        try {
            placeAligned(area + offset, 16);
            ADD_FAILURE() << "offset " << offset << " accepted";
        } catch (const JEx&) {
            // Handlers are tried in order, so this one stands first: a JEx that is also a
            // runtime_error would otherwise be taken by the handler below and pass.
            ADD_FAILURE() << "a JEx instead of the standard runtime error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "malloc16: Invalid alignment");
        }
    }
}

TEST(AlignedBlocks, AllocateFillAndFree) {
    // Size 0 must also give a real, aligned pointer that can be freed. 15, 16 and 17 lie around
    // the alignment step.
    for (size_t n : {0, 1, 15, 16, 17, 4096}) {
        char* p16 = static_cast<char*>(malloc16(n));
        char* p8 = static_cast<char*>(malloc8(n));
        ASSERT_NE(p16, nullptr);
        ASSERT_NE(p8, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p16) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p8) % 8, 0u);
        uint32_t lead16, lead8;
        std::memcpy(&lead16, p16 - 4, 4);
        std::memcpy(&lead8, p8 - 4, 4);
        // The count word takes four bytes itself, so the shift is never 0, and it never exceeds
        // one alignment step: 16 / 4 = 4 words here, 8 / 4 = 2 for the other kind.
        EXPECT_GE(lead16, 1u);
        EXPECT_LE(lead16, 4u);
        EXPECT_GE(lead8, 1u);
        EXPECT_LE(lead8, 2u);
        std::memset(p16, 0x5a, n);  // every promised byte is usable
        std::memset(p8, 0x5a, n);
        free16(p16);
        free8(p8);
    }
    free16(nullptr);
    free8(nullptr);
    // On wrapping, SIZE_MAX - 4 + 16 would come out as 11, and a tiny block would be handed out
    // for a huge request.
    EXPECT_THROW(malloc16(SIZE_MAX - 4), std::bad_alloc);  // n + 16 must not wrap
}

// Whole large pages, at a large-page boundary, zeros and writable; the
// rounding never gives less than asked for, nor an empty mapping.
TEST(LargePages, RoundedUpAndMappedAlignedAsZeros) {
    const struct {
        int64_t bytes, rounded;
    } cases[] = {{0, kLargePageBytes},
                 {1, kLargePageBytes},
                 {kLargePageBytes, kLargePageBytes},
                 {kLargePageBytes + 1, 2 * kLargePageBytes}};
    for (const auto& c : cases)
        EXPECT_EQ(largePageRounded(c.bytes), c.rounded) << c.bytes;
    // Two pages, so that the first and the last byte checked below lie in different large pages.
    const int64_t bytes = 2 * kLargePageBytes;
    auto* p = static_cast<unsigned char*>(mapLargePages(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % uintptr_t(kLargePageBytes), 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    p[0] = p[bytes - 1] = 7;
    EXPECT_EQ(p[0] + p[bytes - 1], 14);
    // The length is already a whole number of large pages, so unmapping exactly this many bytes
    // leaves no remainder mapped.
    munmap(p, size_t(bytes));
}

TEST(FillWords, FillsExactlyNWords) {
    int32_t w[5] = {1, 1, 1, 1, 1};
    // A count of zero or below writes nothing, so w[0] must still hold 1 after both calls.
    fillWords(w, 0, 9);
    fillWords(w, -3, 9);
    EXPECT_EQ(w[0], 1);
    fillWords(w, 3, -2);
    EXPECT_EQ(w[2], -2);
    // The word right behind the filled ones shows that the fill stops in time.
    EXPECT_EQ(w[3], 1);
}

// ---- Byte swaps ----

TEST(ByteSwap, ReversesBytesOfEachWidth) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // lowest first
    uint64_t v64;
    // Filled and read back through memory, so the expected reversal holds whatever the byte order
    // of the machine.
    std::memcpy(&v64, bytes, 8);
    const uint64_t s64 = byteSwap64(v64);
    uint8_t out[8];
    std::memcpy(out, &s64, 8);
    EXPECT_EQ(std::memcmp(out, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
    EXPECT_EQ(byteSwap32(0x01020304u), 0x04030201u);
    EXPECT_EQ(byteSwap16(0x0102), 0x0201);

    // 1.0f is 3F 80 00 00; swapped it is the pattern 00 00 80 3F.
    const float f = byteSwapFloat(1.0f);
    uint32_t fb;
    // The swapped value is compared by its bits: as a float it is a tiny denormal number, for
    // which a numeric comparison would say little.
    std::memcpy(&fb, &f, 4);
    EXPECT_EQ(fb, 0x0000803Fu);
    EXPECT_EQ(byteSwapFloat(byteSwapFloat(-3.25f)), -3.25f);
    const double d = byteSwapDouble(1.0);  // 3FF0000000000000
    uint64_t db;
    std::memcpy(&db, &d, 8);
    EXPECT_EQ(db, 0x000000000000F03Full);
    EXPECT_EQ(byteSwapDouble(byteSwapDouble(2.5e-300)), 2.5e-300);
}

// ---- Text ----

TEST(FormatString, HasNoLengthLimit) {
    const std::string longText(3000, 'x');
    const std::string s = formatString("%s-%d|%5.2f", longText.c_str(), 42, 3.14159);
    // The nine characters after the long text are "-42", "|" and " 3.14", the last padded to a
    // width of five.
    ASSERT_EQ(s.size(), 3000u + 9u);
    EXPECT_EQ(s.substr(0, 3000), longText);
    EXPECT_EQ(s.substr(3000), "-42| 3.14");
    EXPECT_EQ(formatString("%s", ""), "");
    EXPECT_EQ(formatString("%04d", 7), "0007");
}

// ---- Temporary file names ----

TEST(TempFileName, TakesFirstFreeNumberInChosenFolderAndCreatesIt) {
    // Declared before the environment scope, so it is destroyed after it: the variable is restored
    // before the folder it names goes away.
    TestDir dir;
    EnvScope env("CV_TEMP_DIR", local(dir.path() + "//./"));
    const QString first = tempFileName("scr");
    EXPECT_EQ(first, dir.path() + "/scr1000");  // the folder path is cleaned
    EXPECT_TRUE(QFileInfo::exists(first));      // taken at once, not later
    EXPECT_EQ(tempFileName("scr"), dir.path() + "/scr1001");
    // With 1001 still taken, getting 1000 again shows that each call searches from the start
    // instead of counting on from the last name.
    QFile::remove(first);
    EXPECT_EQ(tempFileName("scr"), dir.path() + "/scr1000");
    EXPECT_EQ(tempFileName("other"), dir.path() + "/other1000");
}

TEST(TempFileName, AllHundredTakenIsAnErrorNotAnExistingName) {
    TestDir dir;
    EnvScope env("CV_TEMP_DIR", local(dir.path()));
    // Occupies every number the search may try, 1000 to 1099. Each file is closed at the end of
    // its pass, which also puts its content on disk.
    for (int n = 1000; n <= 1099; ++n) {
        QFile f(dir.file("t" + QString::number(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    try {
        tempFileName("t");
        ADD_FAILURE() << "a taken name was handed out";
    } catch (const JEx& e) {
        EXPECT_TRUE(e.message().startsWith("Unable to get temporary file name: ")) << e.what();
    }
    // The last candidate is the one a search that simply stopped at its end would hand out, so its
    // content is checked for damage.
    QFile kept(dir.file("t1099"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
}

TEST(TempFileName, MissingFolderIsAnError) {
    TestDir dir;
    EnvScope env("CV_TEMP_DIR", local(dir.file("missing")));
    EXPECT_THROW(tempFileName("t"), JEx);
}

TEST(TempFileName, WithoutChosenFolderUsesSystemTemporaryFolder) {
    TestDir dir;
    // A null value unsets the variable, even if the environment running the tests has set it.
    EnvScope noChoice("CV_TEMP_DIR", QByteArray());
    EnvScope tmp("TMPDIR", local(dir.path()));
    const QString a = tempFileName("cvtest");
    const QString b = tempFileName("cvtest");
    EXPECT_NE(a, b);
    for (const QString& name : {a, b}) {
        const QFileInfo info(name);
        EXPECT_TRUE(info.exists()) << name.toStdString();
        // Canonical paths are compared because a temporary folder may be reached through a
        // symbolic link. Of the file name only the prefix is checked, so the form of the rest
        // stays open here.
        EXPECT_EQ(QDir(info.absolutePath()).canonicalPath(), QDir(dir.path()).canonicalPath());
        EXPECT_TRUE(info.fileName().startsWith("cvtest"));
    }
}

// ---- Folders ----

TEST(MakeDirectoryPath, CreatesEveryLevel) {
    TestDir dir;
    // The doubled slash and the trailing one must count as plain separators, not as levels with
    // empty names.
    EXPECT_TRUE(makeDirectoryPath(dir.path() + "/a/b//c/"));
    EXPECT_TRUE(QFileInfo(dir.file("a/b/c")).isDir());
    // An empty path and the root have no level left to create, which counts as success.
    EXPECT_TRUE(makeDirectoryPath(""));
    EXPECT_TRUE(makeDirectoryPath("/"));
}

TEST(MakeDirectoryPath, ExistingFolderIsLeftAlone) {
    TestDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("x/y"));
    QFile f(dir.file("x/y/keep"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
    f.close();
    EXPECT_TRUE(makeDirectoryPath(dir.path() + "/x/y"));
    EXPECT_EQ(QDir(dir.file("x/y")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"keep"});
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "data");
}

TEST(MakeDirectoryPath, PlainFileInTheWayFails) {
    TestDir dir;
    // Constructing the QFile only stores the name, so its folder may be made afterwards, as long
    // as that happens before open().
    QFile f(dir.file("made/file"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("made"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(makeDirectoryPath(dir.path() + "/made/file/below"));
    EXPECT_FALSE(QFileInfo::exists(dir.file("made/file/below")));
    EXPECT_TRUE(QFileInfo(dir.file("made/file")).isFile());  // untouched
    // The last level itself being a plain file is no folder either.
    EXPECT_FALSE(makeDirectoryPath(dir.path() + "/made/file"));
    // Levels made before the failing one stay (the path walks back up to the
    // file through "..").
    EXPECT_FALSE(makeDirectoryPath(dir.path() + "/new/inner/../../made/file/x"));
    EXPECT_TRUE(QFileInfo(dir.file("new/inner")).isDir());
}

// ---- Home folder ----

TEST(HomeDirectory, EnvironmentFirstThenPasswordEntry) {
    {
        // This folder need not exist: the variable's text is expected back as it stands.
        EnvScope home("HOME", "/some/where");
        EXPECT_EQ(homeDirectory(), "/some/where");
    }
    EnvScope noHome("HOME", QByteArray());
    const passwd* pw = getpwuid(getuid());
    // A user without a password entry gives a null pointer here; the home folder is then expected
    // to be empty.
    const QString expected = pw && pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
    EXPECT_EQ(homeDirectory(), expected);
}

TEST(SystemMemory, IsThePhysicalMemory) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kib = 0;
    // Reads word by word until the wanted key, whose number follows next. If the file cannot be
    // opened the loop never runs, kib stays 0 and the test is skipped.
    while (meminfo >> key) {
        if (key == "MemTotal:") {
            meminfo >> kib;
            break;
        }
    }
    if (kib == 0)
        GTEST_SKIP() << "no /proc/meminfo";
    // The file counts in KiB, hence the division by 1024. A difference of 5 percent passes, about
    // 819 MB for a machine with 16384.
    EXPECT_NEAR(double(systemMemoryMB()), double(kib) / 1024.0, double(kib) / 1024.0 * 0.05);
}

// ---- Bool stream form ----

TEST(BoolStream, OneSignedByteAndOnlyOneIsTrue) {
    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        writeBool(out, true);
        writeBool(out, false);
    }
    // The length is given because the data contains a zero byte; taken as a C string it would end
    // after the first byte.
    EXPECT_EQ(written, QByteArray("\x01\x00", 2));

    struct Case {
        char stored;
        bool value;
    };
    // Values such as 2 and -1 would be true in an ordinary conversion to bool, but here they must
    // read as false.
    for (const Case c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{char(-1), false},
                         Case{char(0x81), false}}) {
        QByteArray in(1, c.stored);
        QDataStream s(in);
        // Starts as the opposite of the expected value, so a readBool that left it unwritten would
        // fail.
        bool b = !c.value;
        readBool(s, b);
        EXPECT_EQ(b, c.value) << int(c.stored);
        EXPECT_EQ(s.status(), QDataStream::Ok);
    }
}

// ---- Statistics ----

TEST(Statistics, LogGammaMatchesLibrary) {
    // The tolerance is relative for large results and absolute for small ones: the logarithm is 0
    // at 1.0 and 2.0, where a purely relative bound would allow no error at all.
    for (double x : {0.5, 1.0, 1.5, 2.0, 3.7, 10.0, 57.25, 1000.0})
        EXPECT_NEAR(logGamma(x), std::lgamma(x), 1e-8 * std::max(1.0, std::fabs(std::lgamma(x))))
            << "x = " << x;
}

TEST(Statistics, BetaIKnownValues) {
    // Reference values from closed forms or independent numerical integration.
    struct Case {
        double a, b, x, expected;
    };
    // For whole a and b the result is the chance of at least a successes in a + b - 1 tries. For
    // (2, 3, 0.3) that is 0.2646 + 0.0756 + 0.0081 = 0.3483. The row with 18 / 23 is the t test
    // with 18 degrees of freedom and t squared = 5: a = 18 / 2 and x = 18 / (18 + 5), which gives
    // its p of 0.03825.
    const Case cases[] = {
        {1, 1, 0.37, 0.37},                           // I_x(1, 1) = x
        {2, 3, 0.3, 0.3483},                          // binomial sum
        {3, 1, 0.6, 0.216},                           // x^a
        {1, 4, 0.25, 1 - std::pow(0.75, 4)},          // 1 - (1 - x)^b
        {2, 2, 0.5, 0.5},                             // symmetric
        {7.5, 7.5, 0.5, 0.5},                         // symmetric
        {0.5, 2.5, 0.2, 0.6856273623529869},          // numerical integration
        {9, 0.5, 0.9, 0.17436348839887092},           // numerical integration
        {9, 0.5, 18.0 / 23.0, 0.038249614516114035},  // the t test below
        {2, 3, 0.0, 0.0},
        {2, 3, 1.0, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(betaI(c.a, c.b, c.x), c.expected, 1e-6)
            << "a " << c.a << " b " << c.b << " x " << c.x;
}

TEST(Statistics, BetaErrorsCarryTheirTexts) {
    // NaN is listed because each ordered comparison with it is false, so a check written as x < 0
    // or x > 1 would let it through.
    for (double x : {-0.01, 1.01, std::nan("")}) {
        try {
            betaI(2, 3, x);
            ADD_FAILURE() << "x = " << x << " accepted";
        } catch (const JEx& e) {
            EXPECT_STREQ(e.what(), "betaI: Argument out of range");
        }
    }
    // Parameters this large need far more than 99 terms.
    try {
        betaCF(1e6, 1e6, 0.5);
        ADD_FAILURE() << "converged";
    } catch (const JEx& e) {
        // The text is compared exactly, including the two spaces after the colon.
        EXPECT_STREQ(e.what(), "betaCF:  a or b too big, or itmax too small");
    }
}

TEST(Statistics, TwoSampleTTestAgainstKnownPValues) {
    struct Case {
        float meanA, varA, nA, meanB, varB, nB, level;
        bool same;
    };
    // Means 10 and 12, variance 4, 10 samples each: t = -2.236, 18 degrees of
    // freedom, two-sided p = 0.03825. Means 11.5 and 10, variance 2.5, 5 each:
    // t = 1.5, 8 degrees of freedom, p = 0.17200.
    const Case cases[] = {
        {10, 4, 10, 12, 4, 10, 0.05f, false},
        {10, 4, 10, 12, 4, 10, 0.03f, true},
        {12, 4, 10, 10, 4, 10, 0.05f, false},
        {11.5f, 2.5f, 5, 10, 2.5f, 5, 0.17f, true},
        {11.5f, 2.5f, 5, 10, 2.5f, 5, 0.175f, false},
        {5, 1, 20, 5, 9, 30, 0.999f, true},  // equal means: p = 1
        {5, 0, 20, 5, 0, 30, 1.0f, true},    // no spread and equal means
        {5, 0, 20, 6, 0, 30, 1e-6f, false},  // no spread, different means
    };
    // The means count as the same unless p falls below the level, so levels are placed on both
    // sides of p: 0.03825 differs at 0.05 but not at 0.03. Swapping the means only turns the sign
    // of t and must not change the answer. With no variance at all t has a zero divisor, so the
    // last two rows must be decided by the means alone.
    for (const Case& c : cases)
        EXPECT_EQ(twoSampleTTest(c.meanA, c.varA, c.nA, c.meanB, c.varB, c.nB, c.level), c.same)
            << c.meanA << " vs " << c.meanB << " at " << c.level;
}
