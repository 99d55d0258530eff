// Writing JPEG files: pixels against the command-line encoder, the markers and
// their order as the command-line decoder lists them, the ICC profile and the
// IPTC block as a metadata tool reads them back, and saves that must fail
// without touching the target.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/jex.h"
#include "core/metadata/jiptcrecord.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "support/camerarecord.h"
#include "support/metaarrays.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"
#include "support/unprivileged.h"

using namespace jpegtest;

namespace {

JSaveInfo request(const QString& path, JImageFileType fileType = JImageFileType::Jpeg,
                  JPixelType pixelType = JPixelType::Rgb, int32_t quality = 90) {
    JSaveInfo info;
    info.path = path;
    info.fileType = fileType;
    info.pixelType = pixelType;
    info.quality = quality;
    info.depth = 8;
    info.writeImage = true;
    info.saveICC = true;
    info.saveIPTC = true;
    info.saveGPS = true;  // as the stored options have it
    return info;
}

void keep(JImageMetadata& r, uint16_t code, const QByteArray& payload) {
    r.jpegMarkers.push_back(std::make_unique<JJpegMarker>(
        reinterpret_cast<const uint8_t*>(payload.constData()), uint32_t(payload.size()), code));
}

// An IPTC block of record-2 datasets.
// A row source that fails at one row, as a tile cache whose scratch file
// breaks would.
class FailingImage : public MemImage {
public:
    FailingImage(int32_t w, int32_t h, int32_t failRow) : MemImage(w, h), m_failRow(failRow) {}
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        if (y == m_failRow)
            throw JEx("Error reading scratch: Input/output error");
        MemImage::readRow(y, x0, x1, dst);
    }

private:
    int32_t m_failRow;
};

class JpegWrite : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The decoded samples of a file, from the command-line decoder.
    QByteArray decoded(const QString& path) {
        const ToolRun r = runTool("djpeg", {"-pnm", path});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    }

    TestDir dir;
};

struct EncodeCase {
    const char* name;
    int32_t width, height;
    bool grey;
    int32_t quality;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegEncodeLikeCjpeg : public JpegWrite, public ::testing::WithParamInterface<EncodeCase> {};

}  // namespace

// A save decodes to exactly what the command-line encoder's file of the same
// pixels decodes to: same quality tables, colour conversion and subsampling.
TEST_P(JpegEncodeLikeCjpeg, DecodesTheSame) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    const EncodeCase& c = GetParam();
    MemImage img(c.width, c.height);
    paintTestPicture(img, 3);
    JImageMetadata record;
    const QString ours = dir.file("ours.jpg");
    writeJpegFile(record, img,
                  request(ours, JImageFileType::Jpeg,
                          c.grey ? JPixelType::Grayscale : JPixelType::Rgb, c.quality),
                  nullptr);

    const QString pnm = dir.file(c.grey ? "in.pgm" : "in.ppm");
    const QString theirs = dir.file("theirs.jpg");
    ASSERT_TRUE(writeBytes(pnm, pnmOf(img, c.grey)));
    ASSERT_EQ(runTool("cjpeg", {"-quality", QString::number(c.quality), "-outfile", theirs, pnm})
                  .exitCode,
              0);
    const QByteArray a = decoded(ours);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(a == decoded(theirs));
    EXPECT_TRUE(a.startsWith(c.grey ? "P5" : "P6"));
}

INSTANTIATE_TEST_SUITE_P(Images, JpegEncodeLikeCjpeg,
                         ::testing::Values(EncodeCase{"rgb90", 96, 64, false, 90},
                                           EncodeCase{"grey90", 96, 64, true, 90},
                                           EncodeCase{"rgb75odd", 61, 301, false, 75},
                                           EncodeCase{"rgb100", 33, 17, false, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// After the start of the image: the library's JFIF marker for a plain JPEG,
// then the ICC chunks, the IPTC markers and the kept markers that belong in
// the new file, and nothing of what the library or the record's fields
// already write.
TEST_F(JpegWrite, MarkerOrder) {
    JPEGTEST_NEED_TOOL("djpeg");
    MemImage img(24, 16);
    paintTestPicture(img);
    JImageMetadata record;
    record.iccProfile = arrayOf(QByteArray(70000, 'p'));
    record.iptc = arrayOf(QByteArray(40001, 'i'));
    keep(record, 0xE0, jfifPayload(1, 300, 300));
    // A readable Exif block: an empty first directory.
    keep(record, 0xE1, QByteArray("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20));
    keep(record, 0xFE, "first note");
    keep(record, 0xEE, QByteArray("Adobe\0\x64\0\0\0\0\0", 12));
    keep(record, 0xE0, QByteArray("AVI1\0\0", 6));
    keep(record, 0xE5, "app five");

    using Trace = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* name;
        JImageFileType fileType;
        bool icc, iptc;
        Trace markers;
    };
    const std::vector<Case> cases = {
        {"plain",
         JImageFileType::Jpeg,
         true,
         true,
         {{0xE0, 14},
          {0xE2, 65533},
          {0xE2, 70000 - 65519 + 14},
          {0xED, 32026},
          {0xED, 8002 + 14},
          {0xFE, 10},
          {0xE0, 6},
          {0xE5, 8}}},
        {"plain without metadata",
         JImageFileType::Jpeg,
         false,
         false,
         {{0xE0, 14}, {0xFE, 10}, {0xE0, 6}, {0xE5, 8}}},
        // The kept Exif marker (an empty directory that still describes the
        // image) first, in place of the JFIF marker; no APP0 marker at all in
        // a JPEG/Exif file.
        {"exif",
         JImageFileType::JpegExif,
         true,
         false,
         {{0xE1, 20}, {0xE2, 65533}, {0xE2, 70000 - 65519 + 14}, {0xFE, 10}, {0xE5, 8}}},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString("%1.jpg").arg(c.name));
        JSaveInfo info = request(path, c.fileType);
        info.saveICC = c.icc;
        info.saveIPTC = c.iptc;
        writeJpegFile(record, img, info, nullptr);
        EXPECT_EQ(markerTrace(path), c.markers) << c.name;

        // What comes back is what went out.
        Loaded back;
        loadJpeg(path, back);
        EXPECT_EQ(bytesOf(back.record.iccProfile), c.icc ? bytesOf(record.iccProfile) : "")
            << c.name;
        EXPECT_EQ(back.record.iptc.count(), c.iptc ? 40002 : 0) << c.name;
    }
}

// The JFIF densities carry the record's resolution; a resolution that gives
// no density becomes 72.
TEST_F(JpegWrite, ResolutionInTheJfifMarker) {
    MemImage img(8, 8);
    paintTestPicture(img);
    struct Case {
        const char* name;
        std::optional<float> x, y;
        std::optional<JResolutionUnit> unit;
        float readX, readY;
        JResolutionUnit readUnit;
    };
    const std::vector<Case> cases = {
        {"dpcm", 118.11f, 118.11f, JResolutionUnit::Centimeter, 118, 118,
         JResolutionUnit::Centimeter},
        {"dpi", 300, 240, JResolutionUnit::Inch, 300, 240, JResolutionUnit::Inch},
        {"x only", 200, std::nullopt, std::nullopt, 200, 200, JResolutionUnit::Inch},
        {"y only", std::nullopt, 150, JResolutionUnit::Inch, 150, 150, JResolutionUnit::Inch},
        {"none", std::nullopt, std::nullopt, std::nullopt, 72, 72, JResolutionUnit::Inch},
        {"below one", 0.5f, -3, JResolutionUnit::Inch, 72, 72, JResolutionUnit::Inch},
        {"huge", 1e9f, 70000, JResolutionUnit::Inch, 65535, 65535, JResolutionUnit::Inch},
    };
    for (const Case& c : cases) {
        JImageMetadata record;
        if (c.x)
            record.xResolution.set(*c.x);
        if (c.y)
            record.yResolution.set(*c.y);
        if (c.unit)
            record.resolutionUnit.set(*c.unit);
        const QString path = dir.file("res.jpg");
        writeJpegFile(record, img, request(path), nullptr);
        JImageMetadata back;
        JJpegFile().readInfo(path, back);
        EXPECT_EQ(back.xResolution.value(), c.readX) << c.name;
        EXPECT_EQ(back.yResolution.value(), c.readY) << c.name;
        EXPECT_EQ(back.resolutionUnit.value(), c.readUnit) << c.name;
    }
}

// A profile over several APP2 chunks comes back byte for byte, through this
// reader and through the metadata tool.
TEST_F(JpegWrite, IccProfileInSeveralChunks) {
    JPEGTEST_NEED_TOOL("exiftool");
    QByteArray profile = readBytes("/usr/share/color/icc/ITULab.icc");
    if (profile.size() < 3 * 65519) {
        // A profile header around filler: the size field, the "acsp"
        // signature and an empty tag table.
        profile = QByteArray(200001, '\0');
        for (qsizetype i = 132; i < profile.size(); ++i)
            profile[i] = char(i * 7 + (i >> 9));
        const uint32_t n = uint32_t(profile.size());
        profile[0] = char(n >> 24);
        profile[1] = char(n >> 16);
        profile[2] = char(n >> 8);
        profile[3] = char(n);
        profile.replace(36, 4, "acsp");
        profile.replace(128, 4, QByteArray(4, '\0'));
    }
    MemImage img(32, 32);
    paintTestPicture(img);
    JImageMetadata record;
    record.iccProfile = arrayOf(profile);
    const QString path = dir.file("icc.jpg");
    writeJpegFile(record, img, request(path), nullptr);

    int32_t chunks = 0;
    for (const auto& m : markerTrace(path))
        chunks += m.first == 0xE2;
    EXPECT_EQ(chunks, (profile.size() + 65518) / 65519);
    Loaded back;
    loadJpeg(path, back);
    EXPECT_TRUE(bytesOf(back.record.iccProfile) == profile);
    const ToolRun tool = runTool("exiftool", {"-b", "-ICC_Profile", path});
    EXPECT_TRUE(tool.out == profile) << tool.out.size() << " bytes from the tool";
}

// A block of about 44 kB goes out in two APP13 markers and comes back whole;
// the metadata tool lists every keyword.
TEST_F(JpegWrite, LargeIptcBlock) {
    JPEGTEST_NEED_TOOL("exiftool");
    QByteArray block = iptcDataset(0, QByteArray("\0\x04", 2));
    QStringList keywords;
    for (int32_t i = 0; block.size() < 44000; ++i) {
        const QByteArray word = QByteArray("keyword-") +
                                QByteArray::number(i).rightJustified(4, '0') +
                                QByteArray(40, char('a' + i % 26));
        keywords << QString::fromLatin1(word);
        block += iptcDataset(25, word);
    }
    block += iptcDataset(120, "a caption");  // odd total: padded on writing
    ASSERT_EQ(block.size() % 2, 1);
    MemImage img(16, 16);
    paintTestPicture(img);
    JImageMetadata record;
    record.iptc = arrayOf(block);
    const QString path = dir.file("iptc.jpg");
    writeJpegFile(record, img, request(path), nullptr);

    int32_t segments = 0;
    for (const auto& m : markerTrace(path))
        segments += m.first == 0xED;
    EXPECT_EQ(segments, 2);
    Loaded back;
    loadJpeg(path, back);
    EXPECT_TRUE(bytesOf(back.record.iptc) == block + QByteArray(1, '\0'));
    JIptcRecord parsed;
    parseIptc(parsed, back.record.iptc);
    EXPECT_EQ(parsed.keywords.size(), keywords.size());
    EXPECT_TRUE(parsed.keywords == keywords);
    EXPECT_EQ(parsed.caption, "a caption");

    const ToolRun tool = runTool("exiftool", {"-s3", "-sep", "|", "-IPTC:Keywords", path});
    const QStringList listed = QString::fromLatin1(tool.out).trimmed().split('|');
    EXPECT_EQ(listed.size(), keywords.size());
    EXPECT_TRUE(listed == keywords) << tool.out.left(200).toStdString();
}

// Kept markers that belong in a plain JPEG come back from it unchanged and in
// their order, after the library's own JFIF marker.
TEST_F(JpegWrite, KeptMarkersRoundTrip) {
    MemImage img(16, 16);
    paintTestPicture(img);
    JImageMetadata record;
    keep(record, 0xFE, "one");
    keep(record, 0xEC, QByteArray("Ducky\0\x01", 7));
    keep(record, 0xFE, QByteArray());
    keep(record, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
    const QString path = dir.file("kept.jpg");
    writeJpegFile(record, img, request(path), nullptr);
    Loaded back;
    loadJpeg(path, back);
    const auto& markers = back.record.jpegMarkers;
    ASSERT_EQ(markers.size(), 5u);
    EXPECT_EQ(markers[0]->marker(), 0xE0);  // the library's JFIF
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(*markers[i + 1], *record.jpegMarkers[i]) << i;
}

// Saving reports by rows like loading, and a cancel stops it.
TEST_F(JpegWrite, ProgressAndCancel) {
    MemImage img(8, 300);
    paintTestPicture(img);
    JImageMetadata record;
    const QString path = dir.file("progress.jpg");
    RecordingStatus going;
    going.stopFromStep = 1000;
    writeJpegFile(record, img, request(path), &going);
    EXPECT_EQ(going.text, "Saving as JPEG...");
    EXPECT_EQ(going.total, 300);
    EXPECT_EQ(going.steps, (std::vector<int>{0, 128, 256}));
    EXPECT_EQ(going.ends, 1);

    const QByteArray before = readBytes(path);
    RecordingStatus stopping;
    stopping.stopFromStep = 128;
    EXPECT_EQ(errorOf([&] {
                  writeJpegFile(record, img,
                                request(path, JImageFileType::Jpeg, JPixelType::Rgb, 50),
                                &stopping);
              }),
              "Saving cancelled");
    EXPECT_EQ(stopping.ends, 1);
    EXPECT_TRUE(readBytes(path) == before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"progress.jpg"});
}

// A save that fails leaves the target as it was and no stray file beside it;
// requests the writer cannot honour fail before a file is created.
TEST_F(JpegWrite, FailedSavesLeaveTheTarget) {
    MemImage small(16, 16);
    paintTestPicture(small);
    FailingImage failing(16, 300, 200);
    MemImage tooWide(kJpegMaxSide + 1, 1);
    JImageMetadata plain;
    JImageMetadata hugeProfile;
    hugeProfile.iccProfile = arrayOf(QByteArray(255 * 65519 + 1, 'x'));

    const QString target = dir.file("target.jpg");
    const QByteArray original("the original file");
    struct Case {
        const char* name;
        JImageMetadata* record;
        JImageAdapter* image;
        JSaveInfo info;
        QString error;
    };
    const std::vector<Case> cases = {
        {"rows fail", &plain, &failing, request(target),
         "Error reading scratch: Input/output error"},
        {"profile too large", &hugeProfile, &small, request(target),
         "The ICC profile is too large for a JPEG file"},
        {"too wide", &plain, &tooWide, request(target),
         QString("Image too large for a JPEG file: %1 x 1 pixels").arg(kJpegMaxSide + 1)},
        {"tiff type", &plain, &small, request(target, JImageFileType::TiffExif),
         "Internal error: Invalid file format"},
        {"pixel type", &plain, &small, request(target, JImageFileType::Jpeg, JPixelType(7)),
         "Unsupported pixel format"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeBytes(target, original));
        EXPECT_EQ(errorOf([&] { writeJpegFile(*c.record, *c.image, c.info, nullptr); }), c.error)
            << c.name;
        EXPECT_EQ(readBytes(target), original) << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target.jpg"})
            << c.name;
    }
}

// A target whose folder may not be written to, or is no folder: the save
// fails and says so, and the folder keeps what it had. (Permissions do not
// stop the superuser, so the read-only folder is tried as an unprivileged
// user there.)
TEST_F(JpegWrite, UnwritableTargets) {
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString locked = dir.file("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const QString kept = locked + "/out.jpg";
    ASSERT_TRUE(writeBytes(kept, "the photograph as it was"));
    ::chmod(QFile::encodeName(kept).constData(), 0644);
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    const QString notAFolder = dir.file("plain-file");
    ASSERT_TRUE(writeBytes(notAFolder, "x"));

    MemImage img(8, 8);
    paintTestPicture(img);
    JImageMetadata record;
    struct Case {
        QString path;
        bool unprivileged;
    };
    const std::vector<Case> cases = {
        {notAFolder + "/out.jpg", false},
        {dir.file("missing/out.jpg"), false},
        {kept, true},
    };
    for (const Case& c : cases) {
        const QString error =
            attempt([&] { writeJpegFile(record, img, request(c.path), nullptr); }, c.unprivileged);
        EXPECT_TRUE(error.startsWith(QString("Error opening %1: ").arg(c.path)))
            << error.toStdString();
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    EXPECT_EQ(readBytes(kept), QByteArray("the photograph as it was"));
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{"out.jpg"});
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}
