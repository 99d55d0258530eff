// Files that claim more than they hold: a few hundred bytes declaring a
// gigapixel image, strips that all point at one row, damaged JPEG data, and
// entry counts beyond any array. Each is refused quickly with a clear message,
// before the document is sized where the size is the problem, and without
// filling the scratch file.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <functional>

#include "core/tiles/jscratchroom.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jpegtools.h"
#include "imageio/jtifffile.h"
#include "support/globaltilecache.h"
#include "support/tempdir.h"
#include "support/tiffbuilder.h"

using namespace jpegtest;

namespace {

constexpr int64_t kGiB = int64_t(1) << 30;

class HostileFiles : public GlobalTileCacheTest {
protected:
    void SetUp() override {
        GlobalTileCacheTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        JScratchRoom::setFreeBytesForTesting(-1);
        GlobalTileCacheTest::TearDown();
    }

    QByteArray cjpeg(int32_t width, int32_t height) {
        MemImage img(width, height);
        paintTestPicture(img, 7);
        const QString ppm = dir.file("src.ppm");
        const QString jpg = dir.file("src.jpg");
        EXPECT_TRUE(writeBytes(ppm, pnmOf(img, false)));
        EXPECT_EQ(runTool("cjpeg", {"-outfile", jpg, ppm}).exitCode, 0);
        return readBytes(jpg);
    }

    int64_t scratchBytes() const {
        int64_t buffers = 0, scratch = 0;
        g_tileCache.usage(buffers, scratch);
        return scratch;
    }

    TestDir dir;
};

// A baseline JPEG whose frame header declares another size.
QByteArray withDeclaredSize(QByteArray jpeg, uint16_t width, uint16_t height) {
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return {};
    // Length (2), precision (1), then height and width.
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// An 8-bit grey TIFF of width x height whose strips of one row each all hold
// the same row: a small file that opens as a huge image.
QByteArray sharedStripTiff(uint32_t width, uint32_t height) {
    TiffBuilder b;
    const uint32_t row = b.append(std::vector<uint8_t>(width, 0x40));
    TiffBuilder::Ifd d = b.ifd();
    d.longs(256, {width})
        .longs(257, {height})
        .shorts(258, {8})
        .shorts(259, {1})
        .shorts(262, {1})
        .longsOf(273, std::vector<uint32_t>(height, row))
        .shorts(277, {1})
        .longs(278, {1});
    b.setFirstIfd(b.writeIfd(d));
    return QByteArray(b.str().data(), qsizetype(b.str().size()));
}

// Each file is refused within seconds, with its message, the scratch file
// not grown; a refusal before sizing leaves the document's image and undo
// step as they were.
TEST_F(HostileFiles, RefusedQuicklyWithTheirMessages) {
    if (!haveTool("cjpeg") || !haveTool("djpeg"))
        GTEST_SKIP() << "cjpeg or djpeg missing";
    const QByteArray small = cjpeg(16, 16);
    const QByteArray good = cjpeg(64, 256);
    // One bit flipped: every row after it shifted, bytes left before the end.
    const QByteArray smallPicture = cjpeg(64, 64);
    ASSERT_LT(smallPicture.size(), kCheckedDecodeSize);
    const FlippedScan flipped = flipEndingScanEarly(smallPicture);
    ASSERT_FALSE(flipped.bytes.isEmpty());
    const QByteArray huge = withDeclaredSize(small, 65500, 65500);
    ASSERT_LT(huge.size(), 1000);
    const QString notEnough =
        "Not enough free space in the scratch folder for a %1 image: needs %2, "
        "%3 free";

    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        int64_t freeBytes;
        QString error;
        bool beforeSizing;
    };
    const std::vector<Case> cases = {
        {"declares 65500 x 65500, data ends at once", "huge.jpg", huge, 1024 * kGiB,
         "Damaged JPEG file: Corrupt JPEG data: premature end of data segment", false},
        {"declares 65500 x 65500, scratch too small", "huge.jpg", huge, 40 * kGiB,
         notEnough.arg("65500 x 65500", "42.7 GiB", "40.0 GiB"), true},
        {"cut in half", "cut.jpg", good.left(good.size() / 2), 1024 * kGiB,
         "Damaged JPEG file: Premature end of JPEG file", false},
        {"bit flipped, data left before the end", "flipped.jpg", flipped.bytes, 1024 * kGiB,
         "Damaged JPEG file: " + flipped.said, false},
        {"strips share one row", "shared.tif", sharedStripTiff(30000, 30000), kGiB,
         notEnough.arg("30000 x 30000", "9.0 GiB", "1.0 GiB"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(c.file);
        ASSERT_TRUE(writeBytes(path, c.bytes));
        JScratchRoom::setFreeBytesForTesting(c.freeBytes);
        for (const JLoadMode mode : {JLoadMode::Open, JLoadMode::Revert}) {
            JImage doc(1, 1);
            doc.rotateRight(nullptr);  // a step the user could undo
            const int64_t scratchBefore = scratchBytes();
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(errorOf([&] { readImageFile(path, doc, mode, nullptr); }), c.error);
            EXPECT_LT(clock.elapsed(), 5000);
            EXPECT_EQ(scratchBytes(), scratchBefore);
            if (c.beforeSizing || mode == JLoadMode::Revert) {
                EXPECT_EQ(doc.width(), 1);
                EXPECT_EQ(doc.height(), 1);
            }
            if (c.beforeSizing) {
                EXPECT_EQ(doc.undoState(), JUndoState::Committed);
            }
        }
    }
}

// Entry counts beyond any array, in a sparse file big enough that every
// value byte lies inside it: 2^31 and more once crashed the reader, 2^30
// asked for 4 GiB for the widened values. The value is treated as absent, so
// the file is refused by what is then missing.
TEST_F(HostileFiles, EntryCountsBeyondAnyArray) {
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t count;
    };
    const std::vector<Case> cases = {
        {"2^31 bytes", TiffBuilder::BYTE, 0x80000000u},
        {"2^32 - 1 bytes", TiffBuilder::BYTE, 0xFFFFFFFFu},
        {"2^30 bytes widened to 32 bits", TiffBuilder::BYTE, 0x40000000u},
        {"2^28 shorts", TiffBuilder::SHORT, 0x10000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder b;
        const uint32_t strip = b.append(std::vector<uint8_t>(4, 0x80));
        TiffBuilder::Ifd d = b.ifd();
        const uint32_t valueAt = 4096;
        d.longs(256, {2})
            .longs(257, {2})
            .raw(258, c.type, c.count, valueAt)
            .shorts(262, {1})
            .longs(273, {strip})
            .shorts(277, {1})
            .longs(278, {2});
        b.setFirstIfd(b.writeIfd(d));
        ASSERT_LT(b.bytes().size(), valueAt);
        const QString path = dir.file("counts.tif");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(b.str().data(), qint64(b.str().size())), qint64(b.str().size()));
            // Sparse: the value bytes take no room on the disk.
            ASSERT_TRUE(f.resize(qint64(valueAt) + qint64(c.count) * (c.type == 3 ? 2 : 1)));
        }
        JImageMetadata record;
        EXPECT_EQ(errorOf([&] { readTiffInfo(path, record); }), QString());
        EXPECT_EQ(record.width.valueOr(0), 2);
        JImage doc(1, 1);
        EXPECT_EQ(errorOf([&] { readImageFile(path, doc, JLoadMode::Open, nullptr); }),
                  "Channel depth not specified");
    }
}

}  // namespace
