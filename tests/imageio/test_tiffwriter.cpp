// TIFF and EXIF writer: fractions and value conversions, the directory and
// file layout (checked with an independent structure walker), the metadata
// carried in each flavour (checked with the real tools: tiffinfo, tiffdump,
// exiftool, ImageMagick), the Exif block of a JPEG, and saves that fail.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringEncoder>
#include <cmath>
#include <csignal>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "core/jex.h"
#include "core/jstatus.h"
#include "core/tiles/jraster.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jtiffwriter.h"
#include "support/files.h"
#include "support/filesizelimit.h"
#include "support/memimage.h"
#include "support/metaarrays.h"
#include "support/qtprint.h"
#include "support/recordingstatus.h"
#include "support/saverequest.h"
#include "support/tempdir.h"
#include "support/testtilecache.h"
#include "support/tiffwalk.h"
#include "support/unprivileged.h"
#include "tiffrecord.h"

namespace {

namespace T = JTiffType;
using tiffwalk::Directory;
using tiffwalk::Entry;

// ---- Helpers ----

struct ToolResult {
    // Stays -1 when the tool could not be started, and is set to -1 when it crashed, so neither
    // case looks like the 0 of a success.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Records no test failure itself. The callers judge the exit code and both streams, because
// validators may report their findings as ordinary output.
ToolResult runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForStarted(10000)) {
        r.err = "cannot start " + program.toUtf8();
        return r;
    }
    // A tool that reads its standard input then sees the end of it at once instead of waiting for
    // data until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Searches the PATH. The tests that need all four tools skip themselves when one is missing, so a
// machine without them still runs the rest.
bool haveTools() {
    for (const char* tool : {"tiffinfo", "tiffdump", "exiftool", "convert"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

// A pattern in which every channel of every pixel differs, with high and low
// bytes that differ, so that swapped bytes, channels or rows show up.
void paint(MemImage& img) {
    // The casts wrap the sums at 65536, which wide images reach: at x = 42, y = 0 red is 67081 -
    // 65536 = 1545. Pixel (1, 0) is red 1604, green 313, blue 12345 and 65534 in the fourth
    // channel.
    for (int32_t y = 0; y < img.height(); ++y)
        for (int32_t x = 0; x < img.width(); ++x)
            img.at(x, y) = {uint16_t(x * 1597 + y * 31 + 7), uint16_t(y * 2039 + x * 13 + 300),
                            uint16_t((x * y * 97 + 12345) & 0xFFFF), uint16_t(65535 - x)};
}

// The samples a file of the given kind must hold for a pixel.
std::vector<uint16_t> expectedSamples(const JPixel16& p, int32_t depth, int32_t pixelType) {
    // The weights add up to 65536, so white gives 65535 * 65536, which still fits 32 bits, and
    // shifting by 16 returns 65535. For red 1604, green 313 and blue 12345 the sum is 136090295:
    // 2076 at 16 bits, 8 at 8 bits.
    const uint32_t grey = (19589u * p.r + 38443u * p.g + 7504u * p.b);
    if (JPixelType(pixelType) == JPixelType::Grayscale)
        return {uint16_t(depth == 16 ? grey >> 16 : grey >> 24)};
    if (depth == 16)
        return {p.r, p.g, p.b};
    // Eight-bit samples are the high bytes, cut and not rounded: 12345 is 0x3039 and becomes 0x30,
    // or 48.
    return {uint16_t(p.r >> 8), uint16_t(p.g >> 8), uint16_t(p.b >> 8)};
}

// Every directory reachable from IFD0 of a file, IFD0 first.
std::vector<Directory> allDirectories(const tiffwalk::File& f) {
    // The list grows while it is walked, so it is indexed: push_back may move the elements. The
    // Exif pointer is followed before the GPS pointer, so element 1 is the Exif directory if there
    // is one, and otherwise the GPS directory. Several tests depend on that order.
    std::vector<Directory> dirs{f.directory(f.firstIfd())};
    for (size_t i = 0; i < dirs.size(); ++i)
        for (uint16_t pointer : {uint16_t(34665), uint16_t(34853)})
            if (const Entry* e = dirs[i].find(pointer))
                dirs.push_back(f.directory(uint32_t(f.number(*e))));
    return dirs;
}

}  // namespace

// ---- Fractions and value conversions ----

struct RationalCase {
    // The input, also printed when a check fails to tell which row it was.
    float x;
    uint32_t numerator, denominator;
};

// The table pins the exact pair, not just the quotient. Denominators are powers of ten that shrink
// as the value grows, which keeps about seven digits, and fractions are not reduced: 72 is stored
// as 7200000 / 100000.
TEST(TiffRational, UnsignedFractions) {
    const float inf = std::numeric_limits<float>::infinity();
    // Values that cannot be expressed still get the denominator 1, so a reader does not divide by
    // zero.
    const RationalCase cases[] = {
        {72.0f, 7200000, 100000},
        {0.5f, 5000000, 10000000},
        {1.0f / 3.0f, 3333333, 10000000},
        {0.0f, 0, 1},
        {1e-9f, 0, 1},           // at most 1e-8: nothing left
        {1e-7f, 10, 100000000},  // the denominator stops at 1e8
        {1e6f, 1000000, 1},
        {1234567.9f, 1234567, 1},  // whole part only
        {-2.5f, 0, 1},             // no negatives in an unsigned fraction
        {std::nanf(""), 0, 1},
        {inf, 4294967295u, 1},  // clamped, not wrapped
        {5e9f, 4294967295u, 1},
    };
    for (const RationalCase& c : cases) {
        const JTiffRational r = tiffRational(c.x);
        EXPECT_EQ(r.numerator, c.numerator) << c.x;
        EXPECT_EQ(r.denominator, c.denominator) << c.x;
    }
}

// The numerator carries the sign and the denominator stays positive. Out-of-range values stop at
// the two ends of int32, so 3e9 becomes 2147483647 and -3e9 becomes -2147483648.
TEST(TiffRational, SignedFractions) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x;
        int32_t numerator, denominator;
    } cases[] = {
        {-2.5f, -2500000, 1000000},
        {6.965784f, 6965784, 1000000},
        {-1e-9f, 0, 1},
        {std::nanf(""), 0, 1},
        {-inf, std::numeric_limits<int32_t>::min(), 1},
        {3e9f, std::numeric_limits<int32_t>::max(), 1},
        {-3e9f, std::numeric_limits<int32_t>::min(), 1},
    };
    for (const auto& c : cases) {
        const JTiffSRational r = tiffSRational(c.x);
        EXPECT_EQ(r.numerator, c.numerator) << c.x;
        EXPECT_EQ(r.denominator, c.denominator) << c.x;
    }
}

TEST(TiffOutBuffer, ValuesAreClampedToTheirFieldType) {
    const struct {
        double v;
        uint16_t type;
        // The expected bytes in little-endian order. The table passes explicit lengths because
        // many of them contain zeros, at which a plain string would end. For 72 as a Rational they
        // are 0x006DDD00 = 7200000 and 0x000186A0 = 100000.
        QByteArray bytes;
    } cases[] = {
        {-1, T::Short, QByteArray("\x00\x00", 2)},
        {70000, T::Short, QByteArray("\xFF\xFF", 2)},
        {-40000, T::SShort, QByteArray("\x00\x80", 2)},
        {-5, T::SShort, QByteArray("\xFB\xFF", 2)},
        {300, T::Byte, QByteArray("\xFF", 1)},
        {std::nan(""), T::Long, QByteArray("\x00\x00\x00\x00", 4)},
        {1e12, T::SLong, QByteArray("\xFF\xFF\xFF\x7F", 4)},
        {4294967295.0, T::Long, QByteArray("\xFF\xFF\xFF\xFF", 4)},
        {2.9, T::Short, QByteArray("\x02\x00", 2)},  // truncated
        {1.5, T::Float, QByteArray("\x00\x00\xC0\x3F", 4)},
        {72, T::Rational, QByteArray("\x00\xDD\x6D\x00\xA0\x86\x01\x00", 8)},
        {-0.5, T::SRational, QByteArray("\xC0\xB4\xB3\xFF\x80\x96\x98\x00", 8)},
    };
    for (const auto& c : cases) {
        // Each row gets a new buffer, so the bytes compared are those of one value alone.
        JTiffOutBuffer b;
        b.putValue(c.v, c.type);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(b.bytes().data()),
                             qsizetype(b.bytes().size())),
                  c.bytes)
            << c.v << " as type " << c.type;
    }
}

// ---- Directory entries ----

TEST(TiffOutIfd, SmallValuesInlineLargeOnesInEvenBlocks) {
    // The argument is the file position of the buffer's first byte. Offsets in the entries are
    // file positions too, so 101 has to be subtracted to find their data in bytes().
    JTiffOutBuffer out(101);  // an odd start: the first block needs a pad byte
    JTiffOutIfd ifd(out);
    JArray<char> make;
    setText(make, "Nika");  // four letters and the NUL: five bytes, a block
    JArray<char> noNul;
    noNul.assign("abc", 3);  // a text read without its NUL gets one
    JArray<uint8_t> iptc;
    iptc.assign(reinterpret_cast<const uint8_t*>("\x1C\x02\x00\x00\x02"), 5);
    ifd.addEntry(271, T::Ascii, make);
    ifd.addEntry(272, T::Ascii, noNul);
    ifd.addValue(274, T::Short, 6);
    // The count is given in units of the type and the size in bytes. Five bytes need two LONGs,
    // which take 8 bytes, so three zero bytes must follow the data.
    ifd.addBytes(33723, T::Long, 2, iptc.data(), iptc.count());
    ifd.addValue(274, T::Short, 1);                     // a second Orientation is ignored
    ifd.addEntry(275, T::Short, JOptional<int32_t>());  // unset: nothing
    ifd.addEntry(276, T::Short, JArray<int32_t>());     // empty: nothing

    const std::vector<JTiffOutEntry>& e = ifd.entries();
    // Seven calls leave four entries, in the order they were added: the repeated tag, the unset
    // value and the empty array add none.
    ASSERT_EQ(e.size(), 4u);
    // A value field holds four bytes. "Nika" with its NUL needs five and moves to a block, while
    // "abc" with the added NUL just fits.
    EXPECT_FALSE(e[0].isInline);
    EXPECT_EQ(e[0].count, 5u);
    EXPECT_EQ(e[0].offset, 102u);
    EXPECT_EQ(out.bytes()[0], 0) << "the pad byte is zero";
    EXPECT_TRUE(e[1].isInline);
    EXPECT_EQ(e[1].count, 4u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(e[1].inlineValue), 4),
              QByteArray("abc\0", 4));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(e[2].inlineValue), 4),
              QByteArray("\x06\x00\x00\x00", 4));
    EXPECT_EQ(e[3].count, 2u) << "five IPTC bytes are two LONGs";
    EXPECT_EQ(e[3].offset % 2, 0u);
    const QByteArray all(reinterpret_cast<const char*>(out.bytes().data()),
                         qsizetype(out.bytes().size()));
    EXPECT_EQ(all.mid(qsizetype(e[3].offset - 101), 8),
              QByteArray("\x1C\x02\x00\x00\x02\x00\x00\x00", 8));

    // Returns the position of the table, which may lie behind a pad byte, so the checks below
    // start from it and not from the end of the last block.
    const uint32_t table = ifd.writeTable();
    EXPECT_EQ(table % 2, 0u);
    // A table is a 2-byte count, 12 bytes an entry and a 4-byte link to the next directory: 54
    // bytes for four entries, and nothing is written after it.
    EXPECT_EQ(out.position(), int64_t(table) + 2 + 4 * 12 + 4);
    uint16_t previous = 0;
    for (int32_t i = 0; i < 4; ++i) {
        // Skips the count and the entries before this one, and turns the file position into an
        // index.
        const size_t at = size_t(table - 101 + 2 + 12 * i);
        // The low byte comes first: 271 is stored as 0F 01 and read as 0x0F | 0x01 << 8.
        const uint16_t tag = uint16_t(out.bytes()[at] | out.bytes()[at + 1] << 8);
        EXPECT_GT(tag, previous) << "entries are ascending by tag";
        previous = tag;
    }
}

TEST(TiffOutIfd, ValueOfARangeIsItsMean) {
    // Exactly two values count as a range and are averaged: 1/60 and 1/125 s give about 0.01233.
    // With one value or three, the first is taken.
    const struct {
        std::vector<float> values;
        double expected;
    } cases[] = {
        {{1.0f / 60, 1.0f / 125}, (1.0 / 60 + 1.0 / 125) / 2},
        {{0.008f}, 0.008},
        {{2.0f, 4.0f, 8.0f}, 2.0},  // not a range: the first
    };
    for (const auto& c : cases) {
        JTiffOutBuffer out(8);
        JTiffOutIfd ifd(out);
        JArray<float> a(c.values.data(), int32_t(c.values.size()));
        ifd.addFloatOfArray(33434, T::Rational, a);
        ASSERT_EQ(ifd.entries().size(), 1u);
        EXPECT_EQ(ifd.entries()[0].count, 1u);
        // The expectation goes through the same conversion as the written value, so the check is
        // about which value was chosen and not about rounding.
        const JTiffRational r = tiffRational(float(c.expected));
        const size_t at = size_t(ifd.entries()[0].offset - 8);
        // The top byte is widened before its shift, because a shift by 24 in a signed int could
        // run into the sign bit.
        const uint32_t num =
            uint32_t(out.bytes()[at] | out.bytes()[at + 1] << 8 | out.bytes()[at + 2] << 16 |
                     uint32_t(out.bytes()[at + 3]) << 24);
        EXPECT_EQ(num, r.numerator);
    }
}

// ---- Files: layout ----

class TiffWriterFile : public ::testing::Test {
protected:
    // The record is passed as a changeable reference because a successful save stores the new
    // DateTime in it.
    QString save(JImageMetadata& record, MemImage& img, const JSaveInfo& info,
                 bool rotated = false) {
        writeTiffFile(record, img, info, nullptr, rotated);
        return info.path;
    }
    TestDir dir;
};

// Checks the simplest file from end to end: the header in bytes 0 to 7, one strip from 8 to 43,
// then the value blocks and IFD0 at the end.
TEST_F(TiffWriterFile, PlainRgb16OfThreeByTwo) {
    MemImage img(3, 2);
    paint(img);
    JImageMetadata record;
    const QString path = save(record, img, saveInfo(dir.file("a.tif"), 0, 16, 0));
    const tiffwalk::File f = tiffwalk::File::load(path);
    ASSERT_FALSE(f.bigEndian());
    const Directory ifd0 = f.directory(f.firstIfd());

    // Count, entries and link of IFD0 must reach exactly to the end of the file, so trailing bytes
    // would show up here.
    EXPECT_EQ(int64_t(f.firstIfd()) + 2 + 12 * int64_t(ifd0.entries.size()) + 4, f.bytes().size())
        << "IFD0 is the last thing in the file";
    EXPECT_EQ(ifd0.next, 0u);
    ASSERT_GE(ifd0.entries.size(), 13u);
    // The strip follows the 8-byte header. Its size is 3 * 2 pixels of three 2-byte samples, 36
    // bytes, and its two rows are the whole image.
    EXPECT_EQ(f.number(*ifd0.find(273)), 8);
    EXPECT_EQ(f.number(*ifd0.find(279)), 36);
    EXPECT_EQ(f.number(*ifd0.find(278)), 2);
    EXPECT_EQ(ifd0.find(254)->type, T::Long) << "NewSubfileType is a LONG";
    EXPECT_EQ(f.number(*ifd0.find(296)), 2) << "ResolutionUnit is always written";
    EXPECT_EQ(f.raw(*ifd0.find(306)).size(), 20) << "DateTime with its NUL";
    EXPECT_EQ(ifd0.find(34665), nullptr);
    EXPECT_EQ(ifd0.find(37398), nullptr);
    EXPECT_EQ(ifd0.find(34853), nullptr) << "no GPS directory without GPS data";
    // The strict comparison also rules out a tag that occurs twice.
    for (size_t i = 1; i < ifd0.entries.size(); ++i)
        EXPECT_LT(ifd0.entries[i - 1].tag, ifd0.entries[i].tag);

    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const JPixel16& p = img.at(x, y);
            // Six bytes a pixel and no padding between rows: pixel (1, 1) is the fifth pixel and
            // starts at 8 + 4 * 6 = 32.
            const int64_t at = 8 + (y * 3 + x) * 6;
            EXPECT_EQ(f.u16(at), p.r);
            EXPECT_EQ(f.u16(at + 2), p.g);
            EXPECT_EQ(f.u16(at + 4), p.b);
        }
}

// A tiled image is written a block of rows at a time straight out of its
// tiles: the strip holds the same bytes as a row-by-row write of the same
// pixels, also for rows wide enough that a block holds fewer than a tile row,
// and with a cache small enough to page.
TEST_F(TiffWriterFile, TiledImageWritesTheSameStripAsRowByRow) {
    struct Case {
        int32_t width, height, depth, pixelType;
    };
    for (const Case c : {Case{517, 391, 16, 0}, Case{517, 391, 8, 1}, Case{11000, 260, 16, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " depth " +
                     std::to_string(c.depth));
        MemImage rows(c.width, c.height);
        paint(rows);
        TestTileCache cache(6);
        // The raster works on the cache and the adapter on the raster, so they are declared in
        // this order and destroyed in the reverse one.
        JRaster raster(c.width, c.height, cache.get());
        for (int32_t y = 0; y < c.height; ++y)
            raster.writeRow(y, &rows.at(0, y));
        JRasterAdapter tiles(&raster);

        JImageMetadata record;
        const JSaveInfo a = saveInfo(dir.file("rows.tif"), 0, c.depth, c.pixelType);
        const JSaveInfo b = saveInfo(dir.file("tiles.tif"), 0, c.depth, c.pixelType);
        writeTiffFile(record, rows, a, nullptr);
        writeTiffFile(record, tiles, b, nullptr);
        const QByteArray fromRows = readFile(a.path), fromTiles = readFile(b.path);
        // Widened before multiplying. The 8-bit grey case is 517 * 391 = 202147 bytes, the 16-bit
        // RGB one of the same size 1212882.
        const qsizetype strip =
            qsizetype(c.width) * c.height * (c.pixelType == 1 ? 1 : 3) * (c.depth / 8);
        ASSERT_EQ(fromRows.size(), fromTiles.size());
        // Makes sure that both files reach beyond the strip, since mid() would shorten the
        // compared parts without a word.
        ASSERT_GT(fromRows.size(), 8 + strip);
        // Compares the header and the strip but not the rest, because DateTime is the time of the
        // save and may differ between the two files. The header holds the position of IFD0, so
        // that has to agree as well.
        EXPECT_TRUE(fromRows.mid(0, 8 + strip) == fromTiles.mid(0, 8 + strip));
    }
}

// Every byte of a file belongs to the header, the strip, a value block or a
// table, except single zero pad bytes before even positions.
TEST_F(TiffWriterFile, EveryBlockEvenAndEveryGapAZeroPadByte) {
    for (int32_t fileType : {0, 1, 2}) {
        MemImage img(5, 3);  // 45 bytes of 8-bit RGB: the strip ends odd
        paint(img);
        JImageMetadata record;
        tiffrecord::fillPhoto(record);
        const QString path =
            save(record, img, saveInfo(dir.file(QString("f%1.tif").arg(fileType)), fileType, 8, 0));
        const tiffwalk::File f = tiffwalk::File::load(path);
        // Half-open ranges from the first byte to the one after the last. The strip ends at 53, an
        // odd position, so a block after it has to start at 54 with a zero at 53.
        std::vector<std::pair<int64_t, int64_t>> used{{0, 8}, {8, 8 + 45}};
        for (const Directory& d : allDirectories(f)) {
            EXPECT_EQ(d.offset % 2, 0u);
            used.push_back({d.offset, int64_t(d.offset) + 2 + 12 * int64_t(d.entries.size()) + 4});
            for (const Entry& e : d.entries) {
                const int64_t size = int64_t(e.count) * tiffwalk::typeSize(e.type);
                if (e.isInline) {
                    // A value shorter than the four-byte field leaves a rest that must be zero: a
                    // single SHORT uses bytes 0 and 1, so 2 and 3 are checked.
                    for (int64_t k = size; k < 4; ++k)
                        EXPECT_EQ(f.u8(e.field + k), 0) << "tag " << e.tag;
                } else {
                    EXPECT_EQ(e.valueOffset % 2, 0u) << "tag " << e.tag;
                    used.push_back({e.valueOffset, e.valueOffset + size});
                }
            }
        }
        // Blocks are collected directory by directory, not by position. Sorted by their start,
        // neighbours in the list are neighbours in the file, and one pass finds each gap and
        // overlap.
        std::sort(used.begin(), used.end());
        int64_t end = 0;
        for (const auto& [from, to] : used) {
            // Two entries that point to the same block fail here as well, since their ranges
            // overlap.
            ASSERT_GE(from, end) << "overlapping blocks in file type " << fileType;
            ASSERT_LE(from - end, 1) << "a gap of more than a pad byte";
            if (from > end) {
                EXPECT_EQ(from % 2, 0);
                EXPECT_EQ(f.u8(end), 0) << "pad byte at " << end;
            }
            end = to;
        }
        // The last range must end with the file, so no stray byte can follow it.
        EXPECT_EQ(end, f.bytes().size());
    }
}

TEST_F(TiffWriterFile, FlavoursWriteTheirOwnDirectories) {
    const struct {
        int32_t fileType;
        // File type 0 has neither mark, type 1 has the TIFF/EP identification in IFD0, and type 2
        // has the pointer to an Exif directory.
        bool exifIfd, standardId;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}};
    for (const auto& c : cases) {
        // The pixels are left unpainted, as the directories alone are checked.
        MemImage img(4, 4);
        JImageMetadata record;
        tiffrecord::fillPhoto(record);
        const QString path = save(
            record, img, saveInfo(dir.file(QString("v%1.tif").arg(c.fileType)), c.fileType, 8, 0));
        const tiffwalk::File f = tiffwalk::File::load(path);
        const Directory ifd0 = f.directory(f.firstIfd());
        EXPECT_EQ(ifd0.find(34665) != nullptr, c.exifIfd) << c.fileType;
        EXPECT_EQ(ifd0.find(37398) != nullptr, c.standardId) << c.fileType;
        // Type 2 keeps the exposure time out of IFD0, where a reader of its Exif directory would
        // not look for it; in type 0 it must not be in IFD0 either.
        EXPECT_EQ(ifd0.find(33434) != nullptr, c.fileType == 1)
            << "TIFF/EP keeps the exposure tags in IFD0";
        if (c.standardId) {
            EXPECT_EQ(f.raw(*ifd0.find(37398)), QByteArray("\x01\x00\x00\x00", 4));
        }
    }
}

TEST_F(TiffWriterFile, ExifColorSpaceAndChosenValues) {
    const struct {
        bool icc;
        JOptional<int32_t> colorSpace;
        // 65535 is EXIF's value for an uncalibrated colour space. It is expected for an unset
        // field too, so the tag is present in each of the three cases.
        double expected;
    } cases[] = {
        {true, JOptional<int32_t>(1), 65535},  // a profile makes it uncalibrated
        {false, JOptional<int32_t>(1), 1},
        {false, JOptional<int32_t>(), 65535},
    };
    for (const auto& c : cases) {
        MemImage img(2, 2);
        JImageMetadata record;
        if (c.icc)
            tiffrecord::bytes(record.iccProfile, tiffrecord::iccProfile());
        record.colorSpace = c.colorSpace;
        // Two exposure times are a range, so the file should hold their mean, about 0.01233 s.
        const float range[2] = {1.0f / 60, 1.0f / 125};
        record.exposureTime.assign(range, 2);
        record.gainControl.set(2.0f);
        // A shutter speed value of -1.5 stands for 2 to the power 1.5, about 2.8 seconds. An
        // unsigned fraction would turn it into 0, so the type is checked below along with the
        // number.
        record.shutterSpeedValue.set(-1.5f);
        const QString path = save(record, img, saveInfo(dir.file("c.tif"), 2, 8, 0));
        const tiffwalk::File f = tiffwalk::File::load(path);
        // Element 1 is the Exif directory, because its pointer is followed first. If it is absent,
        // at() throws instead of reading past the end.
        const Directory exif = allDirectories(f).at(1);
        EXPECT_EQ(f.number(*exif.find(40961)), c.expected);
        EXPECT_NEAR(f.number(*exif.find(33434)), (1.0 / 60 + 1.0 / 125) / 2, 1e-7);
        EXPECT_EQ(exif.find(41991)->type, T::Short) << "GainControl is a SHORT";
        EXPECT_EQ(exif.find(37377)->type, T::SRational);
        EXPECT_DOUBLE_EQ(f.number(*exif.find(37377)), -1.5) << "long exposures keep their sign";
        EXPECT_EQ(exif.find(40962), nullptr) << "pixel dimensions belong to compressed images";
    }
}

TEST_F(TiffWriterFile, GreyMixesChannelsAndEightBitKeepsHighBytes) {
    MemImage img(7, 3);
    paint(img);
    for (int32_t depth : {8, 16})
        for (int32_t pixelType : {0, 1}) {
            JImageMetadata record;
            const QString path =
                save(record, img, saveInfo(dir.file("g.tif"), 0, depth, pixelType));
            const tiffwalk::File f = tiffwalk::File::load(path);
            const Directory ifd0 = f.directory(f.firstIfd());
            const int32_t samples = pixelType == 1 ? 1 : 3;
            EXPECT_EQ(f.number(*ifd0.find(277)), samples);
            // In this tag 1 means grey with black as zero, and 2 means RGB.
            EXPECT_EQ(f.number(*ifd0.find(262)), pixelType == 1 ? 1 : 2);
            // The bit depth is stored once for each sample, so an RGB file needs three values.
            EXPECT_EQ(ifd0.find(258)->count, uint32_t(samples));
            // Runs through the strip without a jump at the end of a row. At 8-bit grey a row is 7
            // bytes, so rows padded to an even length would shift the samples from the second row
            // on.
            int64_t at = 8;
            for (int32_t y = 0; y < img.height(); ++y)
                for (int32_t x = 0; x < img.width(); ++x)
                    for (uint16_t s : expectedSamples(img.at(x, y), depth, pixelType)) {
                        EXPECT_EQ(depth == 16 ? f.u16(at) : f.u8(at), s) << x << "," << y;
                        at += depth / 8;
                    }
        }
}

TEST_F(TiffWriterFile, OrientationAfterRotationIsOne) {
    // With true the writer is told that the pixels have been turned already. Keeping 6 in the file
    // would then make a viewer turn them a second time.
    for (bool rotated : {false, true}) {
        MemImage img(2, 3);
        JImageMetadata record;
        record.orientation.set(6);
        const QString path = save(record, img, saveInfo(dir.file("o.tif"), 0, 8, 0), rotated);
        const tiffwalk::File f = tiffwalk::File::load(path);
        EXPECT_EQ(f.number(*f.directory(f.firstIfd()).find(274)), rotated ? 1 : 6);
        EXPECT_EQ(record.orientation.value(), 6) << "the record itself is not changed";
    }
}

TEST_F(TiffWriterFile, DateTimeIsTheSaveTimeAndGoesIntoTheRecord) {
    MemImage img(2, 2);
    JImageMetadata record;
    tiffrecord::text(record.dateTime, "2001:01:01 00:00:00");
    const QString path = save(record, img, saveInfo(dir.file("d.tif"), 0, 8, 0));
    const tiffwalk::File f = tiffwalk::File::load(path);
    // The raw value includes the closing NUL, which the pattern requires after the 19 characters.
    // The record must hold the same 20 bytes afterwards.
    const QByteArray written = f.raw(*f.directory(f.firstIfd()).find(306));
    EXPECT_TRUE(QRegularExpression("^\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d\\x00$")
                    .match(QString::fromLatin1(written))
                    .hasMatch())
        << written.constData();
    EXPECT_EQ(QByteArray(record.dateTime.data(), record.dateTime.count()), written);
}

TEST_F(TiffWriterFile, GpsOnlyWhenAskedAndAlwaysWithVersion) {
    for (bool saveGps : {true, false}) {
        MemImage img(2, 2);
        JImageMetadata record;
        tiffrecord::fillGps(record);
        // The writer has to supply the version itself, expected below as the bytes 2, 2, 0, 0.
        record.gps->versionId.clear();  // a camera that left it out
        JSaveInfo info = saveInfo(dir.file("gps.tif"), 0, 8, 0);
        info.saveGPS = saveGps;
        save(record, img, info);
        const tiffwalk::File f = tiffwalk::File::load(info.path);
        const std::vector<Directory> dirs = allDirectories(f);
        // File type 0 has no Exif directory, so the GPS directory is the second one, and without
        // GPS IFD0 stands alone.
        ASSERT_EQ(dirs.size(), saveGps ? 2u : 1u);
        if (!saveGps)
            continue;
        const Directory& gps = dirs[1];
        EXPECT_EQ(f.raw(*gps.find(0)), QByteArray("\x02\x02\x00\x00", 4));
        EXPECT_EQ(f.raw(*gps.find(1)), QByteArray("N\0", 2));
        // Index 2 picks the seconds out of degrees, minutes and seconds.
        EXPECT_NEAR(f.number(*gps.find(2), 2), 52.5, 1e-6);
        EXPECT_EQ(gps.find(2)->type, T::Rational);
        EXPECT_EQ(gps.find(5)->type, T::Byte);
    }
}

// A save without GPS judges its text fields whatever comes before the
// position in them: after blanks that make a backtracking matcher give up
// on the key after them, ImageDescription and UserComment go like any other;
// the artist stays. With GPS all three go out.
TEST_F(TiffWriterFile, TextsWithAPositionAfterALongRunGoWithoutGps) {
    const QByteArray note = "Note:" + QByteArray(2000, ' ') + "x lat=48.10205 lon=11.5076";
    for (const bool saveGps : {true, false}) {
        MemImage img(2, 2);
        JImageMetadata record;
        setText(record.imageDescription, note);
        // The eight bytes in front name the character code. The explicit length keeps the three
        // zeros that fill up "ASCII".
        tiffrecord::bytes(record.userComment, QByteArray("ASCII\0\0\0", 8) + note);
        tiffrecord::text(record.artist, "Jane Roe");
        JSaveInfo info = saveInfo(dir.file("texts.tif"), 2, 8, 0);
        info.saveGPS = saveGps;
        save(record, img, info);
        const tiffwalk::File f = tiffwalk::File::load(info.path);
        const std::vector<Directory> dirs = allDirectories(f);
        // File type 2 has an Exif directory even when the user comment is left out, and it comes
        // right after IFD0.
        ASSERT_GE(dirs.size(), 2u);
        const Directory& ifd0 = dirs[0];
        const Directory& exif = dirs[1];
        // The artist holds no position, so it must survive both settings. That shows that fields
        // are judged one by one and not dropped together.
        EXPECT_NE(ifd0.find(315), nullptr) << "Artist";
        EXPECT_EQ(ifd0.find(270) != nullptr, saveGps) << "ImageDescription, GPS " << saveGps;
        EXPECT_EQ(exif.find(37510) != nullptr, saveGps) << "UserComment, GPS " << saveGps;
    }
}

// A user comment's eight bytes name its character code; the text right
// after them is judged on its own, so that a position at its very start (an
// ISO 6709 position that is the whole text, a key at the first byte of wide
// text) is not read as part of the code's name.
TEST_F(TiffWriterFile, UserCommentsWithAPositionRightAfterTheirCodeGoWithoutGps) {
    // Writes no byte order mark, so the first letter directly follows the code: "lat" begins with
    // 6C 00 at byte 8.
    QStringEncoder utf16le(QStringEncoder::Utf16LE);
    const struct {
        const char* name;
        // "UNICODE" and its NUL fill the eight bytes exactly, while "ASCII" needs three zeros.
        // Without the explicit length the prefix would stop at its first zero and the text would
        // start too early.
        QByteArray comment;
    } cases[] = {
        {"ascii iso 6709", QByteArray("ASCII\0\0\0", 8) + "+40.6892-074.0445"},
        {"ascii key", QByteArray("ASCII\0\0\0", 8) + "lat=48.1375"},
        {"unicode iso 6709", QByteArray("UNICODE\0", 8) + utf16le(u"+40.6892-074.0445")},
        {"unicode key", QByteArray("UNICODE\0", 8) + utf16le(u"lat=48.1375")},
    };
    for (const auto& c : cases) {
        for (const bool saveGps : {true, false}) {
            MemImage img(2, 2);
            JImageMetadata record;
            tiffrecord::bytes(record.userComment, c.comment);
            tiffrecord::text(record.artist, "Jane Roe");
            JSaveInfo info = saveInfo(dir.file("comment.tif"), 2, 8, 0);
            info.saveGPS = saveGps;
            save(record, img, info);
            const std::vector<Directory> dirs = allDirectories(tiffwalk::File::load(info.path));
            ASSERT_GE(dirs.size(), 2u);
            EXPECT_NE(dirs[0].find(315), nullptr) << "Artist";
            // The comment must be there with GPS, which shows that it is its position, and not its
            // code or its encoding, that removes it without.
            EXPECT_EQ(dirs[1].find(37510) != nullptr, saveGps) << c.name << ", GPS " << saveGps;
        }
    }
}

// ---- The Exif block of a JPEG ----

TEST(TiffExifBlock, HasNoImageTagsAndTheImageSize) {
    JImageMetadata record;
    tiffrecord::fillPhoto(record);
    JSaveInfo info;  // the JPEG writer's request: no blocks inside, GPS as asked
    info.fileType = JImageFileType::JpegExif;
    info.saveGPS = true;
    // The size and the time come from the caller and not from the record, because the block's
    // builder gets no image.
    JTiffSaveFacts facts;
    facts.width = 640;
    facts.height = 480;
    facts.dateTime = "2024:02:29 23:59:59";
    JArray<char> block;
    buildExifBlock(record, info, facts, block);

    // The block is a complete small TIFF with its own header. Its offsets count from that header,
    // so the same walker can read it.
    const tiffwalk::File f(QByteArray(block.data(), block.count()));
    const std::vector<Directory> dirs = allDirectories(f);
    // IFD0, the Exif directory and the GPS directory, in that order.
    ASSERT_EQ(dirs.size(), 3u);
    // None of the tags for strips, pixel layout, XMP, IPTC or the colour profile may appear in
    // IFD0 of the block.
    for (uint16_t tag : {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 700, 33723, 34675})
        EXPECT_EQ(dirs[0].find(tag), nullptr) << tag;
    EXPECT_EQ(f.raw(*dirs[0].find(306)), QByteArray("2024:02:29 23:59:59", 20));
    // Pixel dimensions are expected here, unlike in a TIFF's Exif directory, and they are the
    // caller's 640 by 480.
    EXPECT_EQ(f.number(*dirs[1].find(40962)), 640);
    EXPECT_EQ(f.number(*dirs[1].find(40963)), 480);
    EXPECT_EQ(f.raw(*dirs[1].find(37121)), bytesOf(record.componentsConfiguration));
}

TEST(TiffExifBlock, ValidatesInsideAJpeg) {
    if (!haveTools() || QStandardPaths::findExecutable("cjpeg").isEmpty())
        GTEST_SKIP() << "tools missing";
    TestDir dir;
    {
        // The braces close the file, which writes it out completely before cjpeg opens it.
        QFile ppm(dir.file("a.ppm"));
        ASSERT_TRUE(ppm.open(QIODevice::WriteOnly));
        ppm.write("P6\n8 8\n255\n");
        ppm.write(QByteArray(8 * 8 * 3, char(120)));
    }
    const ToolResult cj = runTool("cjpeg", {"-outfile", dir.file("a.jpg"), dir.file("a.ppm")});
    ASSERT_EQ(cj.exitCode, 0) << cj.err.constData();

    JImageMetadata record;
    tiffrecord::fillPhoto(record);
    JSaveInfo info;
    info.fileType = JImageFileType::JpegExif;
    info.saveGPS = true;
    JTiffSaveFacts facts;
    facts.width = facts.height = 8;
    facts.dateTime = tiffDateTimeNow();
    JArray<char> block;
    buildExifBlock(record, info, facts, block);

    // SOI, then APP1 "Exif\0\0" + block, then the rest without cjpeg's JFIF.
    const QByteArray jpeg = readFile(dir.file("a.jpg"));
    // The splice below relies on this start: the image marker followed at once by the JFIF
    // segment. Any other layout would be cut in the wrong place.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF\xE0"));
    // A segment's length is stored high byte first and counts its own two bytes but not the
    // marker. A length of 16 thus ends the segment at 4 + 16 = 20.
    const int32_t jfifLength = (uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + QByteArray(block.data(), block.count());
    QByteArray out = jpeg.left(2);
    // The length again includes its own two bytes: a payload of 1000 bytes is stored as 1002, or
    // 03 EA.
    out.append("\xFF\xE1")
        .append(char((payload.size() + 2) >> 8))
        .append(char((payload.size() + 2) & 0xFF));
    out.append(payload).append(jpeg.mid(4 + jfifLength));
    QFile o(dir.file("exif.jpg"));
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write(out);
    // Flushes the data, since exiftool reads the file while this object still exists.
    o.close();

    const ToolResult v = runTool("exiftool", {"-validate", "-warning", "-a", dir.file("exif.jpg")});
    QStringList warnings;
    for (const QString& line : QString::fromUtf8(v.out).split('\n'))
        if (line.startsWith("Warning"))
            warnings << line;
    // A JPEG's IFD0 wants YCbCrPositioning, which describes JPEG data the
    // block's builder never sees; the JPEG writer owns that choice.
    warnings = warnings.filter(QRegularExpression("^(?!.*YCbCrPositioning)"));
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join('\n'));
    const ToolResult n =
        runTool("exiftool", {"-n", "-s3", "-GPSLatitude", "-Model", dir.file("exif.jpg")});
    // The output ends with a line break, so splitting gives an empty last element, and the first
    // two are compared. 48 degrees, 38 minutes and 52.5 seconds are 48.6479166666667.
    EXPECT_EQ(QString::fromUtf8(n.out).split('\n').mid(0, 2),
              (QStringList{"48.6479166666667", "CX-1"}));
}

// ---- Where the subject is ----

// The record holds a point (two values), a circle (three) or a rectangle
// (four) in one field. EXIF's SubjectLocation holds only a point, its
// SubjectArea each shape: every new Exif directory, a TIFF's or a JPEG's,
// must give the shape a tag that holds it, and read back the same.
struct SubjectCase {
    const char* name;
    // The number of values alone tells the shapes apart: two, three or four.
    std::vector<int32_t> values;
    const char* tag;      // as exiftool names it
    const char* printed;  // the values as exiftool prints them
};

// GoogleTest finds this by the type of its argument and prints the name for a parameter instead of
// its raw bytes. It has to stay in the namespace of SubjectCase.
void PrintTo(const SubjectCase& c, std::ostream* os) {
    *os << c.name;
}

const SubjectCase kSubjectCases[] = {
    {"Point", {320, 240}, "SubjectLocation", "320 240"},
    {"Circle", {320, 240, 100}, "SubjectArea", "320 240 100"},
    {"Rectangle", {320, 240, 200, 120}, "SubjectArea", "320 240 200 120"},
};

// Each parameter pairs a shape with a file type, which makes six tests from three shapes and two
// formats.
class SubjectInExif : public ::testing::TestWithParam<std::tuple<SubjectCase, JImageFileType>> {};

// Saves a record whose one detail is the subject, and checks it twice: our reader must return the
// same values, and exiftool must find them under the expected tag.
TEST_P(SubjectInExif, GoesOutUnderTheTagThatHoldsItsShape) {
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool missing";
    const auto& [c, type] = GetParam();
    TestDir dir;
    MemImage img(16, 8);
    paint(img);
    JImageMetadata record;
    record.subjectLocation.assign(c.values.data(), int32_t(c.values.size()));
    const bool jpeg = type == JImageFileType::JpegExif;
    const QString path = dir.file(jpeg ? "out.jpg" : "out.tif");
    // A record without a camera's block: the JPEG gets a new one as well.
    const JSaveInfo info = saveInfo(path, int32_t(type), 8, 0);
    if (jpeg)
        writeJpegFile(record, img, info, nullptr);
    else
        writeTiffFile(record, img, info, nullptr);

    JImageMetadata back;
    readImageInfo(path, back);
    EXPECT_EQ(std::vector<int32_t>(back.subjectLocation.data(),
                                   back.subjectLocation.data() + back.subjectLocation.count()),
              c.values);

    // Both tags asked for, so that one written as well as the other shows up.
    const ToolResult r = runTool("exiftool", {"-a", "-G1", "-s", "-validate", "-warning",
                                              "-SubjectArea", "-SubjectLocation", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QStringList subject;
    QStringList warnings;
    for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
        // Drops the blank lines, the validation summary and warnings about other tags, which are
        // not the concern of this test.
        if (!line.contains("Subject"))
            continue;
        if (line.contains("Warning"))
            warnings << line;
        else
            subject << line.simplified();
    }
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join('\n'));
    // Comparing the complete list also fails when the subject was written under both tags, or in
    // another directory.
    EXPECT_EQ(subject, QStringList{QString("[ExifIFD] %1 : %2").arg(c.tag, c.printed)});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SubjectInExif,
    ::testing::Combine(::testing::ValuesIn(kSubjectCases),
                       ::testing::Values(JImageFileType::TiffExif, JImageFileType::JpegExif)),
    [](const auto& info) {
        // Test names may hold letters, digits and underscores, so the parts are joined without a
        // separator, as in "CircleInAJpeg".
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == JImageFileType::JpegExif ? "InAJpeg" : "InATiff");
    });

// ---- Files: the tools' view ----

struct ToolCase {
    int32_t fileType, depth, pixelType;
};

// Serves the failure messages and, through the generator at the instantiation, the test names, so
// its output must stay valid as a name: {1, 16, 1} gives "type1_16bit_grey".
void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << "type" << c.fileType << "_" << c.depth << "bit_" << (c.pixelType ? "grey" : "rgb");
}

class TiffWriterTools : public ::testing::TestWithParam<ToolCase> {};

// Things the tools say about a correct file, each with why it is right.
const char* const kToolAllowList[] = {
    // This libtiff's EXIF table declares GainControl RATIONAL; EXIF defines
    // it as SHORT, as exiftool accepts.
    "Wrong data type 3 for \"GainControl\"; tag ignored",
    // exiftool holds a TIFF's GPS directory to a newer EXIF version that
    // requires GPSProcessingMethod; the record carries what the camera wrote
    // and the writer invents nothing.
    "Missing required TIFF GPS tag 0x001b GPSProcessingMethod",
};
// TIFF/EP keeps the exposure tags in IFD0 under their TIFF/EP types; tools
// that judge by the EXIF rules call that the wrong directory or a
// non-standard tag, and libtiff does not know them in IFD0.
const char* const kTiffEpAllowList[] = {
    "Unknown field with tag",
    "Wrong IFD for 0x",
    "[minor] Non-standard IFD0 tag",
    "Non-standard format (rational64s) for IFD0 0x9206 SubjectDistance",
};

// Returns what remains of a tool's output after blank lines, lines that start with "Validate" and
// the known remarks are taken out. A remark is matched as a fragment anywhere in the line, so a
// short one excuses a whole family of messages.
QStringList unexpectedLines(const QByteArray& output, const ToolCase& c) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(output).split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith("Validate"))
            continue;
        bool allowed = false;
        for (const char* a : kToolAllowList)
            allowed = allowed || line.contains(QLatin1String(a));
        // The wider list applies to file type 1 alone. In the other types an exposure tag in IFD0
        // must still be reported.
        if (c.fileType == 1)
            for (const char* a : kTiffEpAllowList)
                allowed = allowed || line.contains(QLatin1String(a));
        if (!allowed)
            out << line;
    }
    return out;
}

// Runs one file past several independent tools: structure first, then the order of the tags, the
// pixels and at last the metadata.
TEST_P(TiffWriterTools, FileIsValidAndCarriesPixelsAndMetadata) {
    if (!haveTools())
        GTEST_SKIP() << "tiffinfo, tiffdump, exiftool or convert missing";
    const ToolCase c = GetParam();
    TestDir dir;
    MemImage img(37, 11);  // odd sizes: odd strips and rows
    paint(img);
    JImageMetadata record;
    tiffrecord::fillPhoto(record);
    const QString path = dir.file("out.tif");
    writeTiffFile(record, img, saveInfo(path, c.fileType, c.depth, c.pixelType), nullptr);

    // With -D tiffinfo also reads the image data, so a wrong strip position or size can show up.
    // Its complaints go to the error stream, which is why that is examined.
    const ToolResult info = runTool("tiffinfo", {"-D", path});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_TRUE(unexpectedLines(info.err, c).isEmpty())
        << qPrintable(unexpectedLines(info.err, c).join('\n'));

    const ToolResult valid = runTool("exiftool", {"-validate", "-warning", "-a", path});
    const QStringList warnings =
        unexpectedLines(valid.out, c).filter(QRegularExpression("^Warning"));
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join('\n'));

    // tiffdump lists each directory's tags in file order: they must ascend.
    const ToolResult dump = runTool("tiffdump", {path});
    ASSERT_EQ(dump.exitCode, 0);
    // Tag 0 is legal, for example as the GPS version, so the start has to be below it. Each
    // directory begins again from -1.
    int32_t previous = -1;
    int32_t tags = 0;
    for (const QString& line : QString::fromUtf8(dump.out).split('\n')) {
        if (line.startsWith("Directory")) {
            previous = -1;
            continue;
        }
        // "Name (256) LONG ..." for known tags, "700 (0x2bc) BYTE ..." for others.
        const QRegularExpressionMatch m =
            QRegularExpression("^(?:(\\d+) \\(0x[0-9a-f]+\\)|\\S+ \\((\\d+)\\)) ").match(line);
        if (!m.hasMatch())
            continue;
        // One of the two groups has matched and the other is empty, so joining them gives the
        // number: "Make (271) ASCII" yields 271.
        const int32_t tag = (m.captured(1) + m.captured(2)).toInt();
        EXPECT_GT(tag, previous) << qPrintable(line);
        previous = tag;
        ++tags;
    }
    // If the pattern stopped fitting the tool's output, the loop would check nothing. The count
    // makes that a failure.
    EXPECT_GT(tags, 20);

    // Pixels as ImageMagick decodes them, 16-bit little-endian.
    const ToolResult px = runTool(
        "convert", {path, "-depth", "16", "-endian", "LSB", c.pixelType ? "gray:-" : "rgb:-"});
    ASSERT_EQ(px.exitCode, 0) << px.err.constData();
    const int32_t samples = c.pixelType ? 1 : 3;
    // RGB gives 37 * 11 * 3 * 2 = 2442 bytes and grey 814. The loop below reads through a bare
    // pointer and depends on this size.
    ASSERT_EQ(px.out.size(), img.width() * img.height() * samples * 2);
    // Unsigned bytes, because a signed char above 127 would spoil the sample put together from two
    // of them.
    const uchar* d = reinterpret_cast<const uchar*>(px.out.constData());
    // Counted and checked once at the end, so a wrong file gives one failure and not one for each
    // sample.
    int32_t mismatches = 0;
    for (int32_t y = 0; y < img.height(); ++y)
        for (int32_t x = 0; x < img.width(); ++x) {
            const std::vector<uint16_t> want = expectedSamples(img.at(x, y), c.depth, c.pixelType);
            for (int32_t s = 0; s < samples; ++s) {
                const uint16_t got = uint16_t(d[0] | d[1] << 8);
                d += 2;
                // An 8-bit sample v reads back as v * 257.
                mismatches += got != (c.depth == 16 ? want[size_t(s)] : want[size_t(s)] * 257);
            }
        }
    EXPECT_EQ(mismatches, 0);

    // Metadata as exiftool reads it back; ICC and XMP byte for byte.
    const ToolResult meta = runTool("exiftool", {"-j",
                                                 "-n",
                                                 "-b",
                                                 "-G1",
                                                 "-a",
                                                 "-Make",
                                                 "-Model",
                                                 "-Orientation",
                                                 "-Artist",
                                                 "-XResolution",
                                                 "-ISO",
                                                 "-FNumber",
                                                 "-DateTimeOriginal",
                                                 "-GPSLatitude",
                                                 "-GPSLongitude",
                                                 "-Keywords",
                                                 "-City",
                                                 "-Rating",
                                                 "-ICC_Profile",
                                                 "-XMP",
                                                 path});
    const QJsonObject o = QJsonDocument::fromJson(meta.out).array().at(0).toObject();
    EXPECT_EQ(o["IFD0:Make"].toString(), "Calvora Optics");
    EXPECT_EQ(o["IFD0:Model"].toString(), "CX-1");
    EXPECT_EQ(o["IFD0:Orientation"].toInt(), 6);
    EXPECT_EQ(o["IFD0:Artist"].toString(), "Ada Example");
    EXPECT_EQ(o["IFD0:XResolution"].toDouble(), 300);
    // File type 0 is not expected to carry the exposure tags, so they are checked in types 1 and
    // 2, each in its own directory.
    if (c.fileType != 0) {
        const QString group = c.fileType == 1 ? "IFD0:" : "ExifIFD:";
        EXPECT_EQ(o[group + "ISO"].toInt(), 400);
        EXPECT_NEAR(o[group + "FNumber"].toDouble(), 5.6, 1e-6);
        EXPECT_EQ(o[group + "DateTimeOriginal"].toString(), "2021:06:01 06:42:07");
    }
    EXPECT_NEAR(o["GPS:GPSLatitude"].toDouble(), 48 + 38 / 60.0 + 52.5 / 3600, 1e-9);
    EXPECT_NEAR(o["GPS:GPSLongitude"].toDouble(), 2 + 1 / 60.0 + 30.25 / 3600, 1e-9);
    EXPECT_EQ(o["IPTC:Keywords"].toArray(), (QJsonArray{"boats", "fog"}));
    EXPECT_EQ(o["IPTC:City"].toString(), "Saint-Malo");
    EXPECT_EQ(o["XMP-xmp:Rating"].toInt(), 4);
    // XMP comes back as plain text and is compared as UTF-8, whereas the binary profile below
    // arrives as base64 behind a 7-character marker.
    EXPECT_EQ(o["XMP:XMP"].toString().toUtf8(), bytesOf(record.xmp));
    EXPECT_EQ(QByteArray::fromBase64(o["ICC_Profile:ICC_Profile"].toString().mid(7).toLatin1()),
              bytesOf(record.iccProfile));
}

// The full product of three file types, two depths and two pixel types.
const ToolCase kToolCases[] = {
    {0, 8, 0},  {0, 8, 1},  {0, 16, 0}, {0, 16, 1}, {1, 8, 0},  {1, 8, 1},
    {1, 16, 0}, {1, 16, 1}, {2, 8, 0},  {2, 8, 1},  {2, 16, 0}, {2, 16, 1},
};
INSTANTIATE_TEST_SUITE_P(Flavours, TiffWriterTools, ::testing::ValuesIn(kToolCases),
                         [](const auto& i) {
                             // Uses PrintTo so that the name of a test and its printed parameter
                             // agree.
                             std::ostringstream s;
                             PrintTo(i.param, &s);
                             return s.str();
                         });

// ---- Saves that fail ----

namespace {

// Rows fail from a given row on, as a tile store that cannot read back would.
class FailingImage : public MemImage {
public:
    FailingImage(int32_t w, int32_t h, int32_t failAt) : MemImage(w, h), m_failAt(failAt) {}
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        // The exception passes through the writer while the save is under way. paint() fills the
        // pixels through at() and is not affected.
        if (y >= m_failAt)
            throw JEx("Error reading scratch file");
        MemImage::readRow(y, x0, x1, dst);
    }

private:
    int32_t m_failAt;
};

// A size that would need offsets beyond 32 bits; no row is ever read.
class HugeImage : public JImageAdapter {
public:
    // At six bytes a pixel, 40000 by 40000 needs 9.6e9 bytes, more than the 4294967295 a 32-bit
    // offset can reach.
    int32_t width() const override { return 40000; }
    int32_t height() const override { return 40000; }
    // A call here means that the writer began to read before it had checked the size.
    void readRow(int32_t, int32_t, int32_t, JPixel16*) override { ADD_FAILURE() << "row read"; }
    void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}
};

}  // namespace

TEST(TiffWriterFailure, FailedSaveLeavesTargetAndRecordUntouched) {
    const struct {
        const char* name;
        // Zero stands for no limit. The pixels alone take 64 * 48 * 6 = 18432 bytes, so 3000 is
        // reached in the middle of the save.
        rlim_t sizeLimit;
        // A value of 1 << 30 lies far beyond the 48 rows, so reading does not fail in those cases.
        int32_t failAtRow;
        bool cancel;
        const char* message;
    } cases[] = {
        {"file size limit", 3000, 1 << 30, false, "Error writing"},
        {"pixel source fails", 0, 20, false, "Error reading scratch file"},
        {"cancelled", 0, 1 << 30, true, "Saving cancelled"},
    };
    for (const auto& c : cases) {
        TestDir dir;
        const QString target = dir.file("photo.tif");
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the photograph as it was before");
        }
        const QByteArray before = readFile(target);
        FailingImage img(64, 48, c.failAtRow);
        paint(img);
        JImageMetadata record;
        tiffrecord::fillPhoto(record);
        RecordingStatus cancelling;
        cancelling.stopFromStep = 0;  // every update answers "stop"
        // Stays empty when the save throws nothing, which then fails the check of the message.
        QString message;
        {
            // Held in this block so that the limit is gone before the checks read files and build
            // their messages.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.sizeLimit)
                limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
            try {
                writeTiffFile(record, img, saveInfo(target, 2, 16, 0),
                              c.cancel ? &cancelling : nullptr);
            } catch (const JEx& e) {
                message = e.message();
            }
        }
        EXPECT_TRUE(message.startsWith(c.message)) << c.name << ": " << qPrintable(message);
        EXPECT_EQ(readFile(target), before) << c.name;
        // Hidden files are listed too, so a temporary file with a leading dot would be counted
        // beside the target.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
            << c.name << ": no temporary file left";
        // The save time must not reach the record before the file is complete. The 20 bytes are
        // the old text and its NUL.
        EXPECT_EQ(QByteArray(record.dateTime.data(), record.dateTime.count()),
                  QByteArray("2021:06:01 06:42:07", 20))
            << c.name << ": DateTime changes only with a save that succeeds";
    }
}

TEST(TiffWriterFailure, ReadOnlyFolderLeavesTargetUntouched) {
    TestDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // Made before the folder loses its write permission, since no file could be created in it
    // afterwards.
    const QString target = dir.file("photo.tif");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the photograph as it was before");
    }
    ::chmod(QFile::encodeName(target).constData(), 0644);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    MemImage img(8, 8);
    JImageMetadata record;
    const QString message =
        attempt([&] { writeTiffFile(record, img, saveInfo(target, 2, 16, 0), nullptr); }, true);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    // The old file itself stays writable. It is the folder that refuses a new entry, and the save
    // has to stop there instead of writing over the target in place.
    EXPECT_TRUE(message.startsWith("Error opening")) << qPrintable(message);
    EXPECT_EQ(readFile(target), QByteArray("the photograph as it was before"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(TiffWriterFailure, RefusedBeforeAnyFileIsMade) {
    TestDir dir;
    MemImage small(4, 4);
    HugeImage huge;
    const struct {
        // Points to images declared above the table, which outlive it.
        JImageAdapter* image;
        JSaveInfo info;
        const char* message;
    } cases[] = {
        {&huge, saveInfo(dir.file("huge.tif"), 0, 16, 0), "The image is too large"},
        {&small, saveInfo(dir.file("jpeg.tif"), 4, 8, 0), "Internal error"},
        {&small, saveInfo(dir.file("depth.tif"), 0, 12, 0), "Unsupported bit depth"},
        {&small, saveInfo(dir.file("a-file/x.tif"), 0, 8, 0), "Error opening"},
    };
    // An ordinary file stands where the last case needs a folder, so the path "a-file/x.tif"
    // cannot be opened.
    QFile blocker(dir.file("a-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const auto& c : cases) {
        JImageMetadata record;
        try {
            writeTiffFile(record, *c.image, c.info, nullptr);
            // Reached when the save returns normally, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << qPrintable(c.info.path);
        } catch (const JEx& e) {
            EXPECT_TRUE(e.message().startsWith(c.message)) << qPrintable(e.message());
        }
    }
    // Folders and hidden entries are listed as well, so the blocker must be the one thing in the
    // directory: no target and no temporary file was left by any case.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"a-file"});
}
