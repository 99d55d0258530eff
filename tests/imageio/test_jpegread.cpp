// Reading JPEG files: pixels against the command-line decoder for every kind
// of stream its encoder makes, the metadata taken from the header and the
// markers, and the ways a file can fail to load.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>

#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/jreadmeter.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "support/heldbytes.h"
#include "support/keepfreedmemory.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"

using namespace jpegtest;

// ---------------------------------------------------------------------------
// The heap, counted

// Every block of the program is counted (support/countedmalloc.h).
#include "support/countedmalloc.h"

namespace {

// A device over bytes in memory that fails once more than `limit` bytes have
// been asked for, as a file on a vanishing disk would.
class FailingDevice : public JMemDevice {
public:
    FailingDevice(const QByteArray& bytes, int64_t limit)
        : JMemDevice(bytes.constData(), bytes.size()), m_limit(limit) {}
    int64_t read(void* buffer, int64_t length) override {
        if (tell() + length > m_limit)
            throw JEx("Error reading photo.jpg: Input/output error");
        return JMemDevice::read(buffer, length);
    }

private:
    int64_t m_limit;
};

class JpegRead : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Used only where the heap is counted.
    [[maybe_unused]] void holdManyComments(int64_t count, int64_t bytes,
                                           const std::function<int64_t(int64_t copies)>& allowed);

    // The picture encoded by the command-line encoder with these options.
    QString encode(const QString& name, const MemImage& img, const QStringList& options,
                   bool grey = false) {
        const QString pnm = dir.file(name + (grey ? ".pgm" : ".ppm"));
        const QString jpg = dir.file(name + ".jpg");
        EXPECT_TRUE(writeBytes(pnm, pnmOf(img, grey)));
        const ToolRun r = runTool("cjpeg", options + QStringList{"-outfile", jpg, pnm});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return jpg;
    }

    TestDir dir;
};

struct Variant {
    const char* name;
    QStringList options;
    int32_t width;
    int32_t height;
    bool grey;
};

void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class JpegDecodeLikeDjpeg : public JpegRead, public ::testing::WithParamInterface<Variant> {};

// How many pixels differ from the command-line decoder's RGB output widened by
// 257 (the reader's grey fills R, G and B alike).
int64_t pixelsUnlike(const MemImage& img, const Pnm& pnm) {
    int64_t differing = 0;
    for (int32_t y = 0; y < img.height(); ++y)
        for (int32_t x = 0; x < img.width(); ++x) {
            const uint8_t* s = reinterpret_cast<const uint8_t*>(pnm.samples.constData()) +
                               (int64_t(y) * img.width() + x) * 3;
            const JPixel16 want{uint16_t(s[0] * 257), uint16_t(s[1] * 257), uint16_t(s[2] * 257),
                                65535};
            differing += !(img.at(x, y) == want);
        }
    return differing;
}

// The record's resolution is x by y in that unit.
void expectResolution(const JImageMetadata& r, float x, float y, JResolutionUnit unit,
                      const char* name) {
    EXPECT_EQ(r.xResolution.value(), x) << name;
    EXPECT_EQ(r.yResolution.value(), y) << name;
    EXPECT_EQ(r.resolutionUnit.value(), unit) << name;
}

}  // namespace

// Every sample equals the command-line decoder's, widened by 257; grey images
// fill R, G and B alike; the header's facts reach the record.
TEST_P(JpegDecodeLikeDjpeg, SampleForSample) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    const Variant& v = GetParam();
    MemImage source(v.width, v.height);
    paintTestPicture(source, 7);
    const QString jpg = encode(v.name, source, v.options, v.grey);

    const ToolRun reference = runTool("djpeg", {"-rgb", "-pnm", jpg});
    ASSERT_EQ(reference.exitCode, 0) << reference.err.toStdString();
    const std::optional<Pnm> pnm = parsePnm(reference.out);
    ASSERT_TRUE(pnm);
    ASSERT_EQ(pnm->channels, 3);

    Loaded loaded;
    loadJpeg(jpg, loaded);
    ASSERT_TRUE(loaded.image);
    const MemImage& img = *loaded.image;
    ASSERT_EQ(img.width(), pnm->width);
    ASSERT_EQ(img.height(), pnm->height);
    EXPECT_EQ(pixelsUnlike(img, *pnm), 0);

    const JImageMetadata& r = loaded.record;
    EXPECT_EQ(r.width.value(), v.width);
    EXPECT_EQ(r.height.value(), v.height);
    EXPECT_EQ(r.pixelType.value(), v.grey ? JPixelType::Grayscale : JPixelType::Rgb);
    EXPECT_EQ(r.depth.value(), 8);
    EXPECT_EQ(r.fileType.value(), JImageFileType::Jpeg);
    EXPECT_EQ(r.compression.value(), JCompression::Jpeg);
    EXPECT_EQ(r.quality.value(), 100);
    EXPECT_EQ(loaded.targetCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, JpegDecodeLikeDjpeg,
    ::testing::Values(Variant{"baseline", {}, 96, 64, false},
                      Variant{"progressive", {"-progressive"}, 96, 64, false},
                      Variant{"arithmetic", {"-arithmetic"}, 96, 64, false},
                      Variant{"restart", {"-restart", "1"}, 96, 64, false},
                      Variant{"grayscale", {}, 96, 64, true},
                      Variant{"sample444", {"-sample", "1x1"}, 96, 64, false},
                      Variant{"sample422", {"-sample", "2x1"}, 96, 64, false},
                      Variant{"optimized", {"-optimize", "-quality", "40"}, 96, 64, false},
                      // Partial blocks at the right and bottom edges, and
                      // more than one 128-row band.
                      Variant{"oddsize", {"-progressive"}, 61, 301, false}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// Without a JFIF resolution the image is 72 per inch; a JFIF marker gives its
// densities and unit.
TEST_F(JpegRead, ResolutionFromTheJfifMarker) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(16, 16);
    paintTestPicture(source);
    const QByteArray plain = readBytes(encode("plain", source, {}));
    struct Case {
        const char* name;
        std::vector<Segment> app0;
        float x, y;
        JResolutionUnit unit;
    };
    const std::vector<Case> cases = {
        {"none", {}, 72, 72, JResolutionUnit::Inch},
        {"dpcm", {{0xE0, jfifPayload(2, 300, 300)}}, 300, 300, JResolutionUnit::Centimeter},
        {"dpi", {{0xE0, jfifPayload(1, 240, 180)}}, 240, 180, JResolutionUnit::Inch},
        {"aspect only", {{0xE0, jfifPayload(0, 1, 1)}}, 72, 72, JResolutionUnit::Inch},
        {"aspect 2:1", {{0xE0, jfifPayload(0, 2, 1)}}, 72, 72, JResolutionUnit::Inch},
        // A density of zero describes nothing; it must not become 0 per inch.
        {"zero density", {{0xE0, jfifPayload(1, 0, 0)}}, 72, 72, JResolutionUnit::Inch},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString("res-%1.jpg").arg(c.name));
        ASSERT_TRUE(writeBytes(path, spliceSegments(plain, c.app0, true)));
        JImageMetadata r;
        JJpegFile().readInfo(path, r);
        expectResolution(r, c.x, c.y, c.unit, c.name);
    }
}

// Comments and APPn markers other than ICC and Photoshop ones stay in file
// order, the Exif marker among them, whether or not its block can be read; the
// ICC profile and the IPTC block go into their fields.
TEST_F(JpegRead, KeepsMarkersInFileOrder) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(16, 16);
    paintTestPicture(source);
    const QByteArray plain = readBytes(encode("plain", source, {}));

    QByteArray iptc;
    for (int i = 0; i < 3; ++i)
        iptc.append("\x1C\x02\x19\x00\x03kw", 7).append(char('0' + i));
    QByteArray photoshop(
        "Photoshop 3.0\0"
        "8BIM\x04\x04\0\0",
        22);
    photoshop.append(char(0)).append(char(0)).append(char(0)).append(char(iptc.size()));
    photoshop.append(iptc);
    const QByteArray icc = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray("profile-bytes");
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("not a TIFF block");
    const std::vector<Segment> segments = {
        {0xE0, jfifPayload(1, 300, 300)},
        {0xE1, exif},
        {0xE2, icc},
        {0xFE, "a comment"},
        {0xED, photoshop},
        {0xE5, "app5"},
        {0xEE, QByteArray("Adobe\0\x64\0\0\0\0\x01", 12)},
    };
    const QString path = dir.file("markers.jpg");
    ASSERT_TRUE(writeBytes(path, spliceSegments(plain, segments, true)));

    Loaded loaded;
    loadJpeg(path, loaded);
    const JImageMetadata& r = loaded.record;
    const std::vector<Segment> kept = {segments[0], segments[1], segments[3], segments[5],
                                       segments[6]};
    ASSERT_EQ(r.jpegMarkers.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(r.jpegMarkers[i]->marker(), kept[i].code) << i;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.jpegMarkers[i]->data()),
                             qsizetype(r.jpegMarkers[i]->length())),
                  kept[i].payload)
            << i;
    }
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.iccProfile.data()), r.iccProfile.count()),
              QByteArray("profile-bytes"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.iptc.data()), r.iptc.count()), iptc);
    // The block could not be read, so the file stays a plain JPEG.
    EXPECT_EQ(r.fileType.value(), JImageFileType::Jpeg);
}

// Reading only the metadata names the source a JPEG and leaves the path alone.
TEST_F(JpegRead, InformationWithoutPixels) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(40, 30);
    paintTestPicture(source);
    const QString jpg = encode("info", source, {"-grayscale"});
    const QString named = dir.file("info.JPEG");
    ASSERT_TRUE(QFile::rename(jpg, named));
    JImageMetadata r;
    readImageInfo(named, r);
    EXPECT_EQ(r.width.value(), 40);
    EXPECT_EQ(r.height.value(), 30);
    EXPECT_EQ(r.pixelType.value(), JPixelType::Grayscale);
    EXPECT_EQ(r.jpegSource.value(), JJpegSource::Jpeg);
    EXPECT_EQ(r.fileName(), "unnamed.tif");
}

// Loading reports by rows: one begin with the height, an update at every
// multiple of 128 from 0, one end.
TEST_F(JpegRead, ReportsProgressByRows) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(8, 300);
    paintTestPicture(source);
    const QString jpg = encode("tall", source, {});
    RecordingStatus status;
    Loaded loaded;
    loadJpeg(jpg, loaded, &status);
    EXPECT_EQ(status.text, "Loading...");
    EXPECT_EQ(status.total, 300);
    EXPECT_EQ(status.steps, (std::vector<int>{0, 128, 256}));
    EXPECT_EQ(status.begins, 1);
    EXPECT_EQ(status.ends, 1);
    EXPECT_EQ(loaded.image->rowsDone(), 300);
}

// What cannot be loaded fails with a message that says why, before the
// document is sized for it, and leaves the caller's record untouched.
TEST_F(JpegRead, RefusesWhatItCannotLoad) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(32, 24);
    paintTestPicture(source);
    const QByteArray good = readBytes(encode("good", source, {}));

    struct Case {
        const char* name;
        QByteArray bytes;  // null: no file at all
        QString error;     // %1 is the path
    };
    std::vector<Case> cases = {
        {"missing.jpg", QByteArray(), "Unable to open file %1"},
        {"empty.jpg", QByteArray(""), "Empty input file"},
        {"tiff.jpg", QByteArray("II*\0\x08\0\0\0", 8), "Not a JPEG file: starts with 0x49 0x49"},
        {"start-only.jpg", QByteArray("\xFF\xD8", 2), "JPEG datastream contains no image"},
        {"tables-only.jpg", QByteArray("\xFF\xD8\xFF\xD9", 4), "JPEG datastream contains no image"},
    };
    if (haveTool("convert")) {
        const QString cmyk = dir.file("cmyk.jpg");
        const QString ppm = dir.file("cmyk.ppm");
        ASSERT_TRUE(writeBytes(ppm, pnmOf(source, false)));
        ASSERT_EQ(runTool("convert", {ppm, "-colorspace", "CMYK", cmyk}).exitCode, 0);
        cases.push_back(
            {"cmyk.jpg", readBytes(cmyk), "JPEG file does not contain RGB or grayscale data"});
    }
    for (const Case& c : cases) {
        const QString path = dir.file(c.name);
        if (!c.bytes.isNull()) {
            ASSERT_TRUE(writeBytes(path, c.bytes));
        }
        Loaded loaded;
        loaded.record.width.set(-5);
        const QString error = errorOf([&] { loadJpeg(path, loaded); });
        EXPECT_EQ(error, c.error.contains("%1") ? c.error.arg(path) : c.error) << c.name;
        EXPECT_EQ(loaded.targetCalls, 0) << c.name;
        EXPECT_EQ(loaded.record.width.value(), -5) << c.name;
    }
}

// Damaged data is refused with the library's own words: a file cut short, a
// scan that ends early or whose coded data cannot be read, and one bit
// flipped in the coded data so that the decoder gives every pixel before the
// data ends (bytes are left before the end marker; such a file used to open
// with every row after the flip shifted). The library would go on with grey
// or shifted blocks, and a save would then write the damage as a good photo.
// The record stays as it was.
TEST_F(JpegRead, DamagedDataIsRefused) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    MemImage small(64, 64);
    paintTestPicture(small, 7);
    const QByteArray smallJpeg = readBytes(encode("small", small, {}));
    ASSERT_LT(smallJpeg.size(), kCheckedDecodeSize);
    const FlippedScan flipped = flipEndingScanEarly(smallJpeg);
    ASSERT_FALSE(flipped.bytes.isEmpty()) << "no flip left bytes before the end marker";
    MemImage source(64, 256);
    paintTestPicture(source);
    const QByteArray good = readBytes(encode("whole", source, {}));
    // The coded data starts after the start-of-scan segment.
    const qsizetype sos = good.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(sos, 0);
    const qsizetype scan = sos + 2 + (uchar(good[sos + 2]) << 8 | uchar(good[sos + 3]));
    const qsizetype middle = scan + (good.size() - 2 - scan) / 2;
    QByteArray endInScan = good;
    endInScan.replace(middle, 2, QByteArray("\xFF\xD9", 2));
    QByteArray restartInScan = good;
    restartInScan.replace(middle, 2, QByteArray("\xFF\xD3", 2));

    struct Case {
        const char* name;
        QByteArray bytes;
        QString error;
    };
    const std::vector<Case> cases = {
        {"cut in half", good.left(good.size() / 2),
         "Damaged JPEG file: Premature end of JPEG file"},
        {"end marker in the scan", endInScan,
         "Damaged JPEG file: Corrupt JPEG data: premature end of data segment"},
        {"restart marker in the scan", restartInScan,
         "Damaged JPEG file: Corrupt JPEG data: premature end of data segment"},
        {"bit flipped, data left before the end", flipped.bytes,
         "Damaged JPEG file: " + flipped.said},
    };
    for (const Case& c : cases) {
        const QString path = dir.file("damaged.jpg");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        Loaded loaded;
        loaded.record.width.set(-5);
        EXPECT_EQ(errorOf([&] { loadJpeg(path, loaded); }), c.error) << c.name;
        EXPECT_EQ(loaded.record.width.value(), -5) << c.name;
    }
}

namespace {

// A device that hands out at most `chunk` bytes per read, as a pipe, a slow
// disk or a network file system may.
class ChunkedDevice : public JMemDevice {
public:
    ChunkedDevice(const QByteArray& bytes, int64_t chunk)
        : JMemDevice(bytes.constData(), bytes.size()), m_chunk(chunk) {}
    int64_t read(void* buffer, int64_t length) override {
        return JMemDevice::read(buffer, std::min(length, m_chunk));
    }

private:
    int64_t m_chunk;
};

// The reader's verdict on the bytes delivered `chunk` at a time: empty when
// the pixels were read, else the error.
QString readVerdict(const QByteArray& bytes, int64_t chunk) {
    return errorOf([&] {
        JJpegFile file;
        file.openRead(std::make_unique<ChunkedDevice>(bytes, chunk));
        JImageMetadata r;
        file.readHeader(r);
        MemImage out(file.width(), file.height());
        file.readPixels(out, nullptr);
    });
}

// Where the coded data of the first scan begins and ends (before the final
// marker).
std::pair<qsizetype, qsizetype> scanData(const QByteArray& jpeg) {
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    if (sos < 0)
        return {-1, -1};
    return {sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3])), jpeg.size() - 2};
}

}  // namespace

// Ten bytes changed in the coded data: the library's fast decoder reads a bad
// code as zero without a word, so such a file used to open silently for some
// read sizes (the default among them) and be refused for others; at most the
// extraneous bytes that the lost sync leaves before the end were reported,
// and those places opened too. Every place the command-line decoder calls
// damaged is refused, with the same words however the bytes arrive; a place
// that opens has that decoder's pixels.
TEST_F(JpegRead, DamagedScanDataIsRefusedHoweverTheBytesArrive) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    MemImage source(256, 256);
    paintTestPicture(source);
    int32_t badCodes = 0;
    int32_t leftOvers = 0;
    for (const QStringList& options : {QStringList{}, QStringList{"-optimize"}}) {
        const QByteArray good = readBytes(encode("whole", source, options));
        const auto [begin, end] = scanData(good);
        ASSERT_GT(begin, 0);
        constexpr int32_t kPlaces = 24;
        for (int32_t k = 0; k < kPlaces; ++k) {
            QByteArray bytes = good;
            const qsizetype at = begin + (end - 10 - begin) * k / kPlaces;
            uint32_t state = uint32_t(k) * 2654435761u + 7;
            for (qsizetype i = at; i < at + 10; ++i) {
                state = state * 1664525u + 1013904223u;
                bytes[i] = char((state >> 24) % 255);  // never 0xFF: no new marker
            }
            const QString path = dir.file("damaged.jpg");
            ASSERT_TRUE(writeBytes(path, bytes));
            const ToolRun djpeg = runTool("djpeg", {"-outfile", "/dev/null", path});
            const QString said = QString::fromUtf8(djpeg.err).trimmed();
            badCodes += said.contains("bad Huffman code");
            leftOvers += said.endsWith(" extraneous bytes before marker 0xd9");
            SCOPED_TRACE(options.join(' ').toStdString() + " place " + std::to_string(k) +
                         ", djpeg: " + said.toStdString());
            const QString verdict = readVerdict(bytes, 65536);
            for (int64_t chunk : {1, 7, 255, 512, 4096, 70000}) {
                EXPECT_EQ(readVerdict(bytes, chunk), verdict) << chunk;
            }
            if (verdict.isEmpty()) {
                EXPECT_TRUE(said.isEmpty());
                const std::optional<Pnm> pnm =
                    parsePnm(runTool("djpeg", {"-rgb", "-pnm", path}).out);
                Loaded loaded;
                loadJpeg(path, loaded);
                ASSERT_TRUE(pnm && loaded.image);
                EXPECT_EQ(pixelsUnlike(*loaded.image, *pnm), 0);
            } else {
                EXPECT_TRUE(verdict.startsWith("Damaged JPEG file: Corrupt JPEG data: "))
                    << verdict.toStdString();
            }
        }
    }
    EXPECT_GT(badCodes, 0) << "no place made the decoder meet a bad code";
    EXPECT_GT(leftOvers, 0) << "no place left bytes before the end marker";
}

// Bytes before a marker that carry no coded data are no damage: junk among
// the header's segments, as camera files have, and zero bytes that pad the
// coded data. Such files open with the pixels of the clean file.
TEST_F(JpegRead, ExtraneousBytesThatHideNoDataStillOpen) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    MemImage source(64, 64);
    paintTestPicture(source);
    const QByteArray good = readBytes(encode("whole", source, {"-optimize"}));
    const qsizetype tables = good.indexOf(QByteArray("\xFF\xDB", 2));
    ASSERT_GT(tables, 0);
    struct Case {
        const char* name;
        qsizetype at;
        QByteArray inserted;
    };
    const std::vector<Case> cases = {
        {"junk before the tables", tables, QByteArray("\x12\x34\x00\x56", 4)},
        {"zeros after the coded data", good.size() - 2, QByteArray(40, '\0')},
    };
    Loaded clean;
    const QString cleanPath = dir.file("clean.jpg");
    ASSERT_TRUE(writeBytes(cleanPath, good));
    loadJpeg(cleanPath, clean);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        bytes.insert(c.at, c.inserted);
        const QString path = dir.file("padded.jpg");
        ASSERT_TRUE(writeBytes(path, bytes));
        EXPECT_TRUE(runTool("djpeg", {"-outfile", "/dev/null", path}).err.contains("extraneous"));
        for (int64_t chunk : {1, 255, 65536}) {
            EXPECT_EQ(readVerdict(bytes, chunk), QString()) << chunk;
        }
        Loaded loaded;
        EXPECT_EQ(errorOf([&] { loadJpeg(path, loaded); }), QString());
        ASSERT_TRUE(loaded.image && clean.image);
        bool same = true;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const JPixel16 a = loaded.image->at(x, y);
                const JPixel16 b = clean.image->at(x, y);
                same = same && a.r == b.r && a.g == b.g && a.b == b.b;
            }
        EXPECT_TRUE(same);
    }
}

namespace {

// The encodings whose endings differ: the decoder reads one scan while it
// makes rows, or reads every scan before the first row.
enum class Coding { Baseline, Progressive, Restarts, ComponentScans, Arithmetic };

const char* nameOf(Coding c) {
    switch (c) {
        case Coding::Baseline:
            return "baseline";
        case Coding::Progressive:
            return "progressive";
        case Coding::Restarts:
            return "restarts";
        case Coding::ComponentScans:
            return "component scans";
        case Coding::Arithmetic:
            return "arithmetic";
    }
    return "?";
}

// Where the markers with this code begin; coded data holds 0xFF only before a
// zero or a restart marker.
std::vector<qsizetype> markersAt(const QByteArray& jpeg, uint8_t code) {
    std::vector<qsizetype> at;
    const QByteArray marker = QByteArray(1, char(0xFF)) + char(code);
    for (qsizetype i = jpeg.indexOf(marker); i >= 0; i = jpeg.indexOf(marker, i + 1))
        at.push_back(i);
    return at;
}

// The start of the last restart marker.
qsizetype lastRestart(const QByteArray& jpeg) {
    qsizetype last = -1;
    for (uint8_t code = 0xD0; code <= 0xD7; ++code)
        for (qsizetype at : markersAt(jpeg, code))
            last = std::max(last, at);
    return last;
}

// Where the coded data of each scan ends: at the first marker after its
// header that is no restart marker.
std::vector<qsizetype> codedDataEnds(const QByteArray& jpeg) {
    std::vector<qsizetype> ends;
    for (qsizetype sos : markersAt(jpeg, 0xDA)) {
        qsizetype at = sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
        for (; at + 1 < jpeg.size(); ++at) {
            const uchar next = uchar(jpeg[at + 1]);
            if (uchar(jpeg[at]) == 0xFF && next != 0 && (next < 0xD0 || next > 0xD7))
                break;
        }
        ends.push_back(at);
    }
    return ends;
}

// Bytes another program might leave after the coded data: neither zero nor
// 0xFF, so they are neither padding nor a marker.
QByteArray junk() {
    return QByteArray("bytes some program left after the coded data");
}

class JpegEnd : public JpegRead {
protected:
    // The test picture in this coding, with a comment and a JFIF resolution
    // that the record must show.
    QByteArray stream(Coding c) {
        MemImage source(96, 128);
        paintTestPicture(source, 3);
        const QString scans = dir.file("components.scans");
        EXPECT_TRUE(writeBytes(scans, "0;\n1;\n2;\n"));
        const std::map<Coding, QStringList> options = {
            {Coding::Baseline, {}},
            {Coding::Progressive, {"-progressive"}},
            {Coding::Restarts, {"-restart", "1"}},
            {Coding::ComponentScans, {"-scans", scans}},
            {Coding::Arithmetic, {"-arithmetic"}},
        };
        const QByteArray plain = readBytes(encode(nameOf(c), source, options.at(c)));
        return spliceSegments(plain, {{0xE0, jfifPayload(1, 300, 300)}, {0xFE, "end test"}}, true);
    }
};

}  // namespace

// A file whose coded data is all there opens with the complete file's pixels
// (the command-line decoder's) and record, however its end was lost or
// padded (for bytes before an end marker that is there, see
// OnlyFillMayFollowCodedData). The decoder reads ahead of the rows it makes,
// so the early end arrives while rows are still to come (in a file of several
// scans, before the first row): it is no damage until the decoder needs a
// byte it lacks.
TEST_F(JpegEnd, WholeCodedDataOpensWithoutItsEnd) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    struct Ending {
        const char* name;
        std::function<QByteArray(const QByteArray&)> change;
        const char* djpegSays;
    };
    const std::vector<Ending> endings = {
        {"no end marker", [](const QByteArray& b) { return b.chopped(2); },
         "Premature end of JPEG file"},
        {"zeros, no end marker",
         [](const QByteArray& b) { return b.chopped(2) + QByteArray(32, '\0'); },
         "Premature end of JPEG file"},
        {"junk, no end marker", [](const QByteArray& b) { return b.chopped(2) + junk(); },
         "Premature end of JPEG file"},
    };
    const QString path = dir.file("photo.jpg");
    for (Coding coding :
         {Coding::Baseline, Coding::Progressive, Coding::Restarts, Coding::ComponentScans}) {
        const QByteArray complete = stream(coding);
        ASSERT_TRUE(complete.endsWith("\xFF\xD9"));
        ASSERT_TRUE(writeBytes(path, complete));
        const std::optional<Pnm> reference = parsePnm(runTool("djpeg", {"-rgb", "-pnm", path}).out);
        ASSERT_TRUE(reference);
        Loaded clean;
        loadJpeg(path, clean);
        ASSERT_EQ(clean.record.xResolution.value(), 300.0f);
        for (const Ending& e : endings) {
            SCOPED_TRACE(std::string(nameOf(coding)) + ", " + e.name);
            const QByteArray bytes = e.change(complete);
            ASSERT_TRUE(writeBytes(path, bytes));
            EXPECT_TRUE(
                runTool("djpeg", {"-outfile", "/dev/null", path}).err.contains(e.djpegSays));
            Loaded loaded;
            EXPECT_EQ(errorOf([&] { loadJpeg(path, loaded); }), QString());
            ASSERT_TRUE(loaded.image);
            EXPECT_EQ(pixelsUnlike(*loaded.image, *reference), 0);
            EXPECT_TRUE(loaded.record == clean.record);
            for (int64_t chunk : {1, 255, 65536}) {
                EXPECT_EQ(readVerdict(bytes, chunk), QString()) << chunk;
            }
        }
    }
}

// After a scan's coded data only fill may stand before the next marker, and
// before the end marker too: zero bytes and 0xFF bytes, however many, open
// with the complete file's pixels. Any other byte there is what a decoder
// that lost its place in damaged data left over, which the reader cannot
// tell from bytes a program wrote after whole coded data: the file is
// refused with the command-line decoder's words, also when those bytes lie
// further back than the reader keeps bytes in view, and the same however
// the bytes arrive.
TEST_F(JpegEnd, OnlyFillMayFollowCodedData) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    // More than the reader keeps of the bytes it has handed to the library.
    const QByteArray manyZeros(10000, '\0');
    struct Content {
        const char* name;
        QByteArray bytes;
        bool opens;
    };
    const std::vector<Content> contents = {
        {"zeros", QByteArray(40, '\0'), true},
        {"0xFF bytes", QByteArray(40, char(0xFF)), true},
        {"zeros and 0xFF bytes", QByteArray("\0\0\xFF\0\xFF\xFF\0\0", 8).repeated(5), true},
        {"many zeros", manyZeros, true},
        {"junk", junk(), false},
        {"junk, then 0xFF bytes", junk() + QByteArray(40, char(0xFF)), false},
        {"junk, then many zeros", junk() + manyZeros, false},
    };
    auto beforeTheEnd = [](const QByteArray& b) { return codedDataEnds(b).back(); };
    auto beforeTheLastScan = [](const QByteArray& b) {
        const std::vector<qsizetype> ends = codedDataEnds(b);
        return ends[ends.size() - 2];
    };
    // The command-line decoder's one warning, and the words without the count,
    // which may differ by the bytes the two decoders had read ahead when their
    // scan was done.
    static const QRegularExpression leftOver(
        "^Corrupt JPEG data: \\d+ extraneous bytes before marker 0x[0-9a-f]+$");
    auto withoutCount = [](QString words) {
        static const QRegularExpression count("\\d+ extraneous bytes");
        return words.replace(count, "N extraneous bytes");
    };
    struct Place {
        const char* name;
        Coding coding;
        std::function<qsizetype(const QByteArray&)> at;
    };
    const std::vector<Place> places = {
        {"before the end marker", Coding::Baseline, beforeTheEnd},
        {"before the end marker", Coding::Restarts, beforeTheEnd},
        {"before a restart marker", Coding::Restarts, lastRestart},
        {"before the end marker", Coding::Arithmetic, beforeTheEnd},
        {"before the end marker", Coding::Progressive, beforeTheEnd},
        {"before the last scan", Coding::Progressive, beforeTheLastScan},
        {"before the end marker", Coding::ComponentScans, beforeTheEnd},
        {"before the last scan", Coding::ComponentScans, beforeTheLastScan},
    };
    const QString path = dir.file("photo.jpg");
    for (const Place& place : places) {
        const QByteArray complete = stream(place.coding);
        ASSERT_TRUE(writeBytes(path, complete));
        const std::optional<Pnm> reference = parsePnm(runTool("djpeg", {"-rgb", "-pnm", path}).out);
        ASSERT_TRUE(reference);
        for (const Content& content : contents) {
            SCOPED_TRACE(std::string(nameOf(place.coding)) + ", " + content.name + " " +
                         place.name);
            QByteArray bytes = complete;
            bytes.insert(place.at(complete), content.bytes);
            const QString said = djpegWarnings(bytes);
            ASSERT_TRUE(writeBytes(path, bytes));
            Loaded loaded;
            const QString verdict = errorOf([&] { loadJpeg(path, loaded); });
            if (content.opens) {
                EXPECT_EQ(verdict, QString());
                ASSERT_TRUE(loaded.image);
                EXPECT_EQ(pixelsUnlike(*loaded.image, *reference), 0);
            } else {
                ASSERT_TRUE(leftOver.match(said).hasMatch()) << said.toStdString();
                EXPECT_EQ(withoutCount(verdict), "Damaged JPEG file: " + withoutCount(said));
            }
            for (int64_t chunk : {1, 255, 65536}) {
                EXPECT_EQ(readVerdict(bytes, chunk), verdict) << chunk;
            }
        }
    }
}

// Damage that costs pixels is refused however the file ends: data cut inside
// a scan, at a restart marker or before the last scan of a file of several
// (a progressive file's first scans give every row, only coarser), and a code
// the decoder cannot read in a file that also lacks its end marker. An
// arithmetic-coded file cut inside its scan is refused though its decoder
// reads the missing part as zeros without a warning. The record stays as it
// was.
TEST_F(JpegEnd, EndThatCostsPixelsIsRefused) {
    JPEGTEST_NEED_TOOL("cjpeg");
    const QString early = "Damaged JPEG file: Premature end of JPEG file";
    auto middleOfScan = [](const QByteArray& b) {
        const auto [begin, end] = scanData(b);
        return b.left((begin + end) / 2);
    };
    auto beforeLastScan = [](const QByteArray& b) { return b.left(markersAt(b, 0xDA).back()); };
    auto unreadableCode = [](const QByteArray& b) {
        // Sixteen one bytes hold a run of ones longer than any code.
        QByteArray bytes = b.chopped(2);
        qsizetype at = (scanData(b).first + b.size()) / 2;
        while (uchar(bytes[at - 1]) == 0xFF)
            ++at;
        return bytes.replace(at, 16, QByteArray("\xFF\x00", 2).repeated(8));
    };
    struct Case {
        const char* name;
        Coding coding;
        std::function<QByteArray(const QByteArray&)> change;
        QString error;
    };
    const std::vector<Case> cases = {
        {"cut inside the scan", Coding::Baseline, middleOfScan, early},
        {"last coded byte missing", Coding::Baseline,
         [](const QByteArray& b) { return b.chopped(3); }, early},
        {"unreadable code, no end marker", Coding::Baseline, unreadableCode,
         "Damaged JPEG file: Corrupt JPEG data: bad Huffman code"},
        {"cut at the last restart marker", Coding::Restarts,
         [](const QByteArray& b) { return b.left(lastRestart(b)); }, early},
        {"cut before the last scan", Coding::Progressive, beforeLastScan, early},
        {"cut inside the last scan", Coding::Progressive,
         [](const QByteArray& b) { return b.left((markersAt(b, 0xDA).back() + b.size()) / 2); },
         early},
        {"cut before the last scan", Coding::ComponentScans, beforeLastScan, early},
        {"cut inside the scan", Coding::Arithmetic, middleOfScan, early},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.coding)) + ", " + c.name);
        const QByteArray bytes = c.change(stream(c.coding));
        const QString path = dir.file("damaged.jpg");
        ASSERT_TRUE(writeBytes(path, bytes));
        Loaded loaded;
        loaded.record.width.set(-5);
        EXPECT_EQ(errorOf([&] { loadJpeg(path, loaded); }), c.error);
        EXPECT_EQ(loaded.record.width.value(), -5);
        for (int64_t chunk : {1, 255, 65536}) {
            EXPECT_EQ(readVerdict(bytes, chunk), c.error) << chunk;
        }
    }

    // A file cut among its header's tables, as an image library ships it.
    const QString truncated = "/usr/lib/python3/dist-packages/skimage/data/truncated.jpg";
    if (QFile::exists(truncated)) {
        Loaded loaded;
        EXPECT_EQ(errorOf([&] { loadJpeg(truncated, loaded); }), "Bogus Huffman table definition");
    }
}

// A read error inside the library, in the header or among the rows, comes out
// as the device's own message; the object then refuses further use and closes
// cleanly (the sanitizer builds check that nothing leaks or is freed twice).
TEST_F(JpegRead, DeviceFailureInsideTheLibrary) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(64, 512);
    paintTestPicture(source);
    const QByteArray bytes = readBytes(encode("big", source, {}));
    ASSERT_GT(bytes.size(), 4096);
    const QString deviceError = "Error reading photo.jpg: Input/output error";

    {
        JJpegFile file;
        // The buffer asks for 64 KiB at once, so the very first read fails.
        file.openRead(std::make_unique<FailingDevice>(bytes, 100));
        JImageMetadata r;
        EXPECT_EQ(errorOf([&] { file.readHeader(r); }), deviceError);
        EXPECT_EQ(errorOf([&] { file.readHeader(r); }),
                  "Internal error: the JPEG file failed before");
    }
    {
        // A device that gives the file in small pieces and fails half-way.
        class Trickle : public FailingDevice {
        public:
            using FailingDevice::FailingDevice;
            int64_t read(void* buffer, int64_t length) override {
                return FailingDevice::read(buffer, std::min<int64_t>(length, 512));
            }
        };
        JJpegFile file;
        file.openRead(std::make_unique<Trickle>(bytes, bytes.size() / 2));
        JImageMetadata r;
        file.readHeader(r);
        MemImage out(file.width(), file.height());
        EXPECT_EQ(errorOf([&] { file.readPixels(out, nullptr); }), deviceError);
        file.close();
        file.close();
    }
}

// ---------------------------------------------------------------------------
// Comments and APPn markers in their thousands

namespace {

// `count` marker segments of one code, each of `payloadBytes` bytes that
// tell it from its neighbours (the byte i % 256 throughout), placed right
// after the start-of-image marker.
QByteArray withManyMarkers(const QByteArray& jpeg, uint8_t code, int32_t count,
                           int32_t payloadBytes) {
    QByteArray head("\xFF\xD8", 2);
    head.reserve(qsizetype(count) * (payloadBytes + 4) + jpeg.size());
    for (int32_t i = 0; i < count; ++i) {
        const int32_t len = payloadBytes + 2;
        head.append(char(0xFF)).append(char(code));
        head.append(char(len >> 8)).append(char(len & 0xFF));
        head.append(QByteArray(payloadBytes, char(i % 256)));
    }
    return head + jpeg.mid(2);
}

// An Exif payload of a little-endian TIFF block of one tag, Make "Cam".
[[maybe_unused]] QByteArray exifOfMakeCam() {
    return QByteArray("Exif\0\0II*\0\x08\0\0\0\x01\0\x0F\x01\x02\0\x04\0\0\0Cam\0\0\0\0\0", 32);
}

// The header of bytes in memory read into `record`.
void readHeaderOf(const QByteArray& jpeg, JImageMetadata& record) {
    JJpegFile file;
    file.openRead(std::make_unique<JMemDevice>(jpeg.constData(), jpeg.size()));
    file.readHeader(record);
}

// The processor time this thread has spent, which other work on the machine
// does not add to.
int64_t threadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The least time of a few readings of the header.
int64_t leastTimeToReadHeader(const QByteArray& jpeg) {
    int64_t least = INT64_MAX;
    for (int32_t i = 0; i < 3; ++i) {
        JImageMetadata r;
        const int64_t start = threadNanoseconds();
        readHeaderOf(jpeg, r);
        least = std::min(least, threadNanoseconds() - start);
    }
    return std::max<int64_t>(least, 1);
}

// The comments before the frame, as the file has them: a plain walk of the
// segment lengths, apart from any reader of the program's.
std::vector<Segment> commentsInFile(const QByteArray& jpeg) {
    std::vector<Segment> out;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
        const uint8_t code = uchar(jpeg[pos + 1]);
        const qsizetype len = uchar(jpeg[pos + 2]) << 8 | uchar(jpeg[pos + 3]);
        if (code == 0xDA || len < 2)
            break;
        if (code == 0xFE)
            out.push_back({code, jpeg.mid(pos + 4, len - 2)});
        pos += 2 + len;
    }
    return out;
}

std::vector<Segment> commentsOf(const decltype(JImageMetadata::jpegMarkers)& markers) {
    std::vector<Segment> out;
    for (const auto& m : markers)
        if (m->marker() == 0xFE)
            out.push_back({0xFE, QByteArray(reinterpret_cast<const char*>(m->data()),
                                            qsizetype(m->length()))});
    return out;
}

bool sameSegments(const std::vector<Segment>& a, const std::vector<Segment>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Segment& x, const Segment& y) {
                          return x.code == y.code && x.payload == y.payload;
                      });
}

}  // namespace

// Ten times as many markers cost about ten times as much to read, not a
// hundred (the library's own list of kept markers is walked to its end for
// each new one). The times are this thread's own and compared with each
// other only: how fast the machine is does not enter.
TEST_F(JpegRead, TenTimesAsManyMarkersCostAboutTenTimesAsMuch) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(8, 8);
    paintTestPicture(source);
    const QByteArray tiny = readBytes(encode("tiny", source, {}));
    struct Case {
        const char* name;
        uint8_t code;
        int32_t payloadBytes;
    };
    const std::vector<Case> cases = {
        {"one-byte comments", 0xFE, 1},
        {"one-byte APP15 markers", 0xEF, 1},
        {"23-byte comments", 0xFE, 23},
    };
    constexpr int32_t kFew = 2000;
    const KeepFreedMemory keep;
    for (const Case& c : cases) {
        const auto timeOf = [&](int32_t count) {
            return double(
                leastTimeToReadHeader(withManyMarkers(tiny, c.code, count, c.payloadBytes)));
        };
        EXPECT_LT(timeOf(10 * kFew) / timeOf(kFew), 40) << c.name;
    }
}

// The marker reader counts what it reads and keeps: about the file's size,
// however the markers are cut (many small ones, empty ones, lengths below
// the field's own two bytes, which are stepped over, and the largest).
TEST_F(JpegRead, MarkerReadingCountsAboutTheFileSize) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(8, 8);
    paintTestPicture(source);
    const QByteArray tiny = readBytes(encode("tiny", source, {}));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QByteArray bogus = QByteArray("\xFF\xFE\x00\x01", 4).repeated(20000);
    const std::vector<Case> cases = {
        {"one-byte comments", withManyMarkers(tiny, 0xFE, 20000, 1)},
        {"empty APP15 markers", withManyMarkers(tiny, 0xEF, 20000, 0)},
        {"lengths below two", tiny.left(2) + bogus + tiny.mid(2)},
        {"largest APP1 markers", withManyMarkers(tiny, 0xE1, 8, 65533)},
    };
    for (const Case& c : cases) {
        JReadMeter meter;
        JImageMetadata r;
        readHeaderOf(c.bytes, r);
        const int64_t markerBytes = c.bytes.size() - tiny.size();
        EXPECT_GE(meter.count(), markerBytes / 2) << c.name;
        EXPECT_LE(meter.count(), 2 * int64_t(c.bytes.size())) << c.name;
    }
}

// A hundred thousand one-byte comments are each kept and go out again, in
// their order and with their bytes, from a save that keeps the markers, as
// the saved file itself lists them and as this reader reads it back.
TEST_F(JpegRead, EveryOneOfManyCommentsGoesOutAgain) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(8, 8);
    paintTestPicture(source);
    const QByteArray many = withManyMarkers(readBytes(encode("tiny", source, {})), 0xFE, 100000, 1);
    const QString path = dir.file("many.jpg");
    ASSERT_TRUE(writeBytes(path, many));
    Loaded loaded;
    loadJpeg(path, loaded);
    const std::vector<Segment> comments = commentsOf(loaded.record.jpegMarkers);
    ASSERT_EQ(comments.size(), 100000u);
    EXPECT_TRUE(sameSegments(comments, commentsInFile(many)));

    JSaveInfo info;
    info.setDefaults(loaded.record);
    info.path = dir.file("saved.jpg");
    info.fileType = JImageFileType::Jpeg;
    info.saveGPS = true;
    writeJpegFile(loaded.record, *loaded.image, info, nullptr);
    const QByteArray saved = readBytes(info.path);
    EXPECT_TRUE(sameSegments(commentsInFile(saved), comments));
    JImageMetadata back;
    readHeaderOf(saved, back);
    EXPECT_TRUE(sameSegments(commentsOf(back.jpegMarkers), comments));
}

// Loads, copies and saves a JPEG of `count` comments of `bytes` bytes each,
// also after an Exif block, and holds the memory of each step to `allowed`
// bytes a comment beside 256 KiB, given how many copies of the comments'
// bytes the step holds: at the peak of a load the reader's and the record's,
// the record a load leaves and a copy of it one, a save none (it borrows
// the record's). Each step must have held the comments for real.
void JpegRead::holdManyComments(int64_t count, int64_t bytes,
                                const std::function<int64_t(int64_t copies)>& allowed) {
    MemImage source(8, 8);
    paintTestPicture(source);
    const QByteArray many =
        withManyMarkers(readBytes(encode("tiny", source, {})), 0xFE, count, bytes);
    const QString path = dir.file("many.jpg");
    ASSERT_TRUE(writeBytes(path, many));
    const QString afterExif = dir.file("after-exif.jpg");
    ASSERT_TRUE(writeBytes(afterExif, spliceSegments(many, {{0xE1, exifOfMakeCam()}})));
    constexpr int64_t kFixed = 256 << 10;

    Loaded first, withExif, loaded;
    JImageMetadata copy;
    auto save = [&](const char* name, bool saveGps) {
        JSaveInfo info;
        info.setDefaults(loaded.record);
        info.path = dir.file(name);
        info.fileType = JImageFileType::Jpeg;
        info.saveGPS = saveGps;
        writeJpegFile(loaded.record, *loaded.image, info, nullptr);
    };
    struct Case {
        const char* name;
        std::function<void()> run;
        bool peak;       // else what stays held afterwards
        int64_t copies;  // of the comments' bytes
    };
    const std::vector<Case> cases = {
        {"load, at its peak", [&] { loadJpeg(path, first); }, true, 2},
        {"load after an Exif block, at its peak", [&] { loadJpeg(afterExif, withExif); }, true, 2},
        {"load, the record held", [&] { loadJpeg(path, loaded); }, false, 1},
        {"a copy of the record", [&] { copy.assign(loaded.record); }, false, 1},
        {"save keeping the position", [&] { save("kept.jpg", true); }, true, 0},
        {"save without the position", [&] { save("without.jpg", false); }, true, 0},
    };
    for (const Case& c : cases) {
        int64_t held = 0;
        if (c.peak) {
            held = heldbytes::peakWhile(c.run);
        } else {
            const int64_t before = heldbytes::g_held.load();
            c.run();
            held = heldbytes::g_held.load() - before;
        }
        EXPECT_LE(held, count * allowed(c.copies) + kFixed)
            << c.name << ": " << double(held) / double(count) << " bytes a comment";
    }
    // Each held the comments (and the encoder's JFIF marker) for real.
    EXPECT_EQ(first.record.jpegMarkers.size(), size_t(count + 1));
    EXPECT_TRUE(sameSegments(commentsOf(first.record.jpegMarkers), commentsInFile(many)));
    EXPECT_TRUE(loaded.record.jpegMarkers == first.record.jpegMarkers);
    EXPECT_TRUE(copy.jpegMarkers == first.record.jpegMarkers);
    EXPECT_EQ(withExif.record.jpegMarkers.size(), size_t(count + 2));
    EXPECT_EQ(textOf(withExif.record.make), "Cam");
    for (const char* name : {"kept.jpg", "without.jpg"}) {
        const auto saved = commentsInFile(readBytes(dir.file(name)));
        EXPECT_EQ(saved.size(), size_t(count)) << name;
        EXPECT_TRUE(sameSegments(saved, commentsInFile(many))) << name;
    }
}

// A hundred thousand one-byte comments cost their byte and a few more each,
// wherever they are held: the record a load leaves, a copy of it (a document
// keeps one), and at the peak of the load and of saves that keep the
// position and that leave it out. A heap block for each marker, as markers
// once had, costs tens of bytes a marker beside the allocator's own. The
// list is sized once also when an Exif block comes first, whose fields merge
// into the record before the comments are listed.
TEST_F(JpegRead, ManyOneByteCommentsCostTheirBytesAndAFewMore) {
#if !COUNTED_MALLOC
    GTEST_SKIP() << "a sanitizer's allocator is not counted";
#else
    JPEGTEST_NEED_TOOL("cjpeg");
    // Its byte and 24 more, at every step: 16 for its place in a list, and
    // while a load makes the record's list, the reader's own buffer of what
    // it kept (4 bytes a marker, with room to grow). Apart from that, the
    // library's objects and buffers and the little picture.
    holdManyComments(100000, 1, [](int64_t) { return int64_t(1 + 24); });
#endif
}

// A hundred thousand comments of sixty bytes cost their bytes where they are
// held and little more, which holds only while each list of markers is sized
// once, before it is filled, for the markers and bytes it is to hold: a
// store grown as the markers come holds up to twice their bytes, and for a
// moment its old and new bytes side by side. At the peak of a load the
// reader's blocks and the record's store hold the bytes once each; the load
// after an Exif block merges the block's fields into the record while it
// lists the markers; a copy of the record holds them once, and a save borrows
// them.
TEST_F(JpegRead, ManySixtyByteCommentsAreHeldInListsSizedOnce) {
#if !COUNTED_MALLOC
    GTEST_SKIP() << "a sanitizer's allocator is not counted";
#else
    JPEGTEST_NEED_TOOL("cjpeg");
    // Beside each copy of its bytes a comment costs 16 bytes for its place in
    // a list, and while a load makes the record's list, 3 in the reader's
    // blocks for its code and length and up to an eighth of the 63 they hold
    // as room.
    constexpr int64_t kBytes = 60;
    holdManyComments(100000, kBytes, [](int64_t copies) { return copies * kBytes + 16 + 3 + 8; });
#endif
}

namespace {

// The process's tile cache, in which a document makes its pyramids, for as
// long as this lives: a few buffers over a scratch file in `dir`.
class TileCacheIn {
public:
    explicit TileCacheIn(const TestDir& dir) {
        g_tileCache.init(dir.file("scratch.tmp"), 8 * kTileBytes, false, false);
    }
    ~TileCacheIn() { g_tileCache.shutdown(); }
    TileCacheIn(const TileCacheIn&) = delete;
    TileCacheIn& operator=(const TileCacheIn&) = delete;
};

}  // namespace

// While the header is read, the comments and APPn markers are kept in blocks
// that grow with what is kept: a new block is an eighth of what is kept by
// then, and at least 64 KiB, so that about thirty blocks hold six megabytes
// of markers, and room is made without moving what is kept already. One
// buffer grown as the markers come allocates their bytes two or three times
// over, copying what it holds each time; blocks that double keep up to as
// much room as they hold; a block for each marker, or blocks of one size,
// cost an allocation for each marker or each 64 KiB. The reader's share is
// what reading the header allocates beyond what the same file without the
// markers costs, and beyond the record's store, which a copy of the record's
// list measures (the record holds its list in one store, sized once).
TEST_F(JpegRead, KeptMarkersFillAFewBlocksThatGrowWithWhatIsRead) {
#if !COUNTED_MALLOC
    GTEST_SKIP() << "a sanitizer's allocator is not counted";
#else
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(8, 8);
    paintTestPicture(source);
    const QString tinyPath = encode("tiny", source, {});
    const QByteArray tiny = readBytes(tinyPath);
    struct Case {
        const char* name;
        uint8_t code;
        int32_t count;
        int32_t payloadBytes;
    };
    const std::vector<Case> cases = {
        {"comments of sixty bytes", 0xFE, 100000, 60},
        {"APP1 markers of 600 bytes", 0xE1, 10000, 600},
        {"the largest APP15 markers", 0xEF, 100, 65533},
    };
    // Beside its payload the reader keeps a marker's code and length.
    constexpr int64_t kHead = 3;
    // The header of a file read into `r`, as an open reads it.
    JImageMetadata r;
    const auto readHeaderOfFile = [&](const QString& path) {
        JJpegFile file;
        file.openRead(path);
        file.readHeader(r);
    };
    const heldbytes::Tally plain = heldbytes::tallyWhile([&] { readHeaderOfFile(tinyPath); });
    for (const Case& c : cases) {
        const QString path = dir.file("markers.jpg");
        ASSERT_TRUE(writeBytes(path, withManyMarkers(tiny, c.code, c.count, c.payloadBytes)));
        const heldbytes::Tally read = heldbytes::tallyWhile([&] { readHeaderOfFile(path); });
        ASSERT_EQ(r.jpegMarkers.size(), size_t(c.count + 1)) << c.name;
        const heldbytes::Tally store =
            heldbytes::tallyWhile([&] { JJpegMarkerList copy(r.jpegMarkers); });
        const int64_t blocks = read.blocks - plain.blocks - store.blocks;
        const int64_t bytes = read.bytes - plain.bytes - store.bytes;
        const int64_t kept = int64_t(c.count) * (kHead + c.payloadBytes);
        EXPECT_LE(blocks, 48) << c.name << ": " << blocks << " blocks";
        // Their room beyond what they hold, the last block's and less than a
        // marker at each one's end, stays under a fifth of it.
        EXPECT_LE(bytes, kept + kept / 5 + (128 << 10))
            << c.name << ": " << double(bytes) / double(kept) << " times the kept bytes";
    }
#endif
}

// An open hands the markers the reader listed to the document as they are:
// the record the reader fills is the open's own, and a copy of it would
// allocate markers of hundreds of megabytes once more and for a moment hold
// them twice. So the document's markers are the very bytes the reader
// listed, and from the reader's end to the open's nothing like the markers'
// size is allocated. As much for a revert and an undo buffer, which take the same
// way into the document.
TEST_F(JpegRead, AnOpenMovesItsMarkersIntoTheDocument) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(8, 8);
    paintTestPicture(source);
    constexpr int32_t kMarkers = 100;
    const QByteArray large =
        withManyMarkers(readBytes(encode("tiny", source, {})), 0xEF, kMarkers, kJpegMaxPayload);
    const QString path = dir.file("large.jpg");
    ASSERT_TRUE(writeBytes(path, large));

    const TileCacheIn cache(dir);
    JImage doc(1, 1);
    struct Case {
        const char* name;
        JLoadMode mode;
        std::function<const JImageMetadata&()> loaded;
    };
    const std::vector<Case> cases = {
        {"open", JLoadMode::Open, [&]() -> const JImageMetadata& { return doc.metadata(); }},
        {"revert", JLoadMode::Revert, [&]() -> const JImageMetadata& { return doc.metadata(); }},
        {"undo buffer", JLoadMode::UndoBuffer,
         [&]() -> const JImageMetadata& { return doc.alternate()->metadata(); }},
    };
    for (const Case& c : cases) {
        const uint8_t* listed = nullptr;
        int64_t heldWhenRead = 0;
        doc.load(c.mode, [&](JImageMetadata& record, const JImageTarget& target) {
            readJpegImage(path, record, target, nullptr);
            ASSERT_EQ(record.jpegMarkers.size(), size_t(kMarkers + 1)) << c.name;
            listed = record.jpegMarkers[0]->data();
            heldWhenRead = heldbytes::g_held.load();
            heldbytes::g_peak.store(heldWhenRead);
        });
        const JImageMetadata& loaded = c.loaded();
        ASSERT_EQ(loaded.jpegMarkers.size(), size_t(kMarkers + 1)) << c.name;
        EXPECT_EQ(loaded.jpegMarkers[0]->data(), listed) << c.name;
#if COUNTED_MALLOC
        constexpr int64_t kMarkerBytes = int64_t(kMarkers) * kJpegMaxPayload;
        const int64_t handOver = heldbytes::g_peak.load() - heldWhenRead;
        // The record's other fields, copied: a few kilobytes at most.
        EXPECT_LE(handOver, 64 << 10) << c.name << ": " << double(handOver) / double(kMarkerBytes)
                                      << " times the markers' bytes";
#endif
        // Each marker's code and bytes, as withManyMarkers made them.
        for (int32_t i = 0; i < kMarkers; ++i) {
            const auto m = loaded.jpegMarkers[size_t(i)];
            EXPECT_TRUE(m->marker() == 0xEF && m->length() == kJpegMaxPayload &&
                        QByteArray(reinterpret_cast<const char*>(m->data()), kJpegMaxPayload) ==
                            QByteArray(kJpegMaxPayload, char(i % 256)))
                << c.name << ": marker " << i;
        }
    }
}

// What the library learns from a JFIF or an Adobe marker decides the
// resolution and how the three components are read (as YCbCr or as RGB), and
// it learns it as the command-line decoder does, which keeps no marker:
// densities of any JFIF version, the last JFIF marker's, none from one too
// short nor from an APP0 marker whose name only begins with "JFIF"; JFIF
// before the Adobe transform, which comes before the components' names. Grey
// stays grey.
TEST_F(JpegRead, JfifAndAdobeMarkersDecideAsInTheDecoder) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    MemImage source(16, 16);
    paintTestPicture(source);
    const std::map<QString, QByteArray> coded = {
        {"ycc", readBytes(encode("ycc", source, {}))},
        {"rgb", readBytes(encode("rgb", source, {"-rgb"}))},
        {"grey", readBytes(encode("grey", source, {}, true))},
    };
    auto adobe = [](uint8_t transform) {
        return QByteArray("Adobe\0\x64\0\0\0\0", 11) + char(transform);
    };
    const Segment jfif300{0xE0, jfifPayload(1, 300, 200)};
    struct Case {
        const char* name;
        const char* coding;
        std::vector<Segment> segments;
        float x, y;
        JResolutionUnit unit;
    };
    const auto inch = JResolutionUnit::Inch;
    const auto cm = JResolutionUnit::Centimeter;
    QByteArray version2 = jfifPayload(2, 50, 60);
    version2[5] = 2;
    // An APP0 marker whose name only begins with "JFIF": the library reads
    // densities only from one named "JFIF" and a zero byte.
    QByteArray jfifx = jfifPayload(2, 40, 30);
    jfifx[4] = 'X';
    const std::vector<Case> cases = {
        {"ycc plain", "ycc", {}, 72, 72, inch},
        {"ycc JFIF", "ycc", {jfif300}, 300, 200, inch},
        {"ycc JFIF version 2", "ycc", {{0xE0, version2}}, 50, 60, cm},
        {"ycc JFIF too short", "ycc", {{0xE0, jfifPayload(1, 300, 200).left(13)}}, 72, 72, inch},
        {"ycc two JFIF", "ycc", {jfif300, {0xE0, jfifPayload(2, 40, 30)}}, 40, 30, cm},
        {"ycc JFIF, then JFIFX", "ycc", {jfif300, {0xE0, jfifx}}, 300, 200, inch},
        {"ycc JFIFX alone", "ycc", {{0xE0, jfifx}}, 72, 72, inch},
        {"ycc Adobe RGB", "ycc", {{0xEE, adobe(0)}}, 72, 72, inch},
        {"ycc Adobe YCbCr", "ycc", {{0xEE, adobe(1)}}, 72, 72, inch},
        {"ycc Adobe too short", "ycc", {{0xEE, adobe(0).left(11)}}, 72, 72, inch},
        {"ycc JFIF and Adobe RGB", "ycc", {jfif300, {0xEE, adobe(0)}}, 300, 200, inch},
        {"rgb plain", "rgb", {}, 72, 72, inch},
        {"rgb JFIF", "rgb", {jfif300}, 300, 200, inch},
        {"rgb Adobe YCbCr", "rgb", {{0xEE, adobe(1)}}, 72, 72, inch},
        {"rgb Adobe RGB", "rgb", {{0xEE, adobe(0)}}, 72, 72, inch},
        {"grey JFIF", "grey", {{0xE0, jfifPayload(2, 10, 20)}}, 10, 20, cm},
        {"grey Adobe RGB", "grey", {{0xEE, adobe(0)}}, 72, 72, inch},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString("%1.jpg").arg(c.name));
        ASSERT_TRUE(writeBytes(path, spliceSegments(coded.at(c.coding), c.segments, true)));
        // The decoder ends with 2 when it warned (of a JFIF version it does
        // not know), having written the image all the same.
        const ToolRun reference = runTool("djpeg", {"-rgb", "-pnm", path});
        ASSERT_TRUE(reference.exitCode == 0 || reference.exitCode == 2)
            << c.name << reference.err.toStdString();
        const std::optional<Pnm> pnm = parsePnm(reference.out);
        ASSERT_TRUE(pnm) << c.name;
        Loaded loaded;
        loadJpeg(path, loaded);
        EXPECT_EQ(pixelsUnlike(*loaded.image, *pnm), 0) << c.name;
        const JImageMetadata& r = loaded.record;
        EXPECT_EQ(r.pixelType.value(),
                  QString(c.coding) == "grey" ? JPixelType::Grayscale : JPixelType::Rgb)
            << c.name;
        expectResolution(r, c.x, c.y, c.unit, c.name);
    }
}

// A length field below 2 is stepped over: nothing is kept, and reading goes
// on right after the field. A length of 2 keeps an empty marker. A marker
// that the end of the file cuts short, in its length or in its payload,
// leaves no image.
TEST_F(JpegRead, MarkerLengthsAtTheirLimits) {
    JPEGTEST_NEED_TOOL("cjpeg");
    MemImage source(8, 8);
    paintTestPicture(source);
    const QByteArray tiny = spliceSegments(readBytes(encode("tiny", source, {})), {}, true);
    const QByteArray soi("\xFF\xD8", 2);
    const QByteArray after = QByteArray("\xFF\xFE\x00\x07", 4) + "after";
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<QByteArray> kept;  // the payloads, all comments
        QString error;
    };
    const std::vector<Case> cases = {
        {"length 0", soi + QByteArray("\xFF\xFE\x00\x00", 4) + after + tiny.mid(2), {"after"}, {}},
        {"length 1", soi + QByteArray("\xFF\xFE\x00\x01", 4) + after + tiny.mid(2), {"after"}, {}},
        {"length 2",
         soi + QByteArray("\xFF\xFE\x00\x02", 4) + after + tiny.mid(2),
         {"", "after"},
         {}},
        {"length 2, the last marker",
         soi + after + QByteArray("\xFF\xFE\x00\x02", 4) + tiny.mid(2),
         {"after", ""},
         {}},
        {"cut in the payload",
         soi + QByteArray("\xFF\xFE\x00\x10", 4) + "abc",
         {},
         "JPEG datastream contains no image"},
        {"cut in the length",
         soi + QByteArray("\xFF\xFE\x00", 3),
         {},
         "JPEG datastream contains no image"},
    };
    for (const Case& c : cases) {
        JImageMetadata r;
        EXPECT_EQ(errorOf([&] { readHeaderOf(c.bytes, r); }), c.error) << c.name;
        if (!c.error.isEmpty())
            continue;
        std::vector<QByteArray> kept;
        for (const auto& m : r.jpegMarkers)
            kept.push_back(QByteArray(reinterpret_cast<const char*>(m->data()), m->length()));
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// A marker of no payload bytes that ends the kept markers goes out again as
// the last of them, as the command-line decoder lists the saved file: from a
// save that keeps the position, and from one that leaves it out, which
// writes comments only.
TEST_F(JpegRead, AnEmptyLastMarkerGoesOutAgain) {
    JPEGTEST_NEED_TOOL("cjpeg");
    JPEGTEST_NEED_TOOL("djpeg");
    MemImage source(8, 8);
    paintTestPicture(source);
    const QByteArray tiny = readBytes(encode("tiny", source, {}));
    using Trace = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* name;
        uint8_t code;
        Trace withGps, withoutGps;  // after the library's JFIF marker
    };
    const std::vector<Case> cases = {
        {"comment", 0xFE, {{0xFE, 5}, {0xFE, 0}}, {{0xFE, 5}, {0xFE, 0}}},
        {"APP15", 0xEF, {{0xFE, 5}, {0xEF, 0}}, {{0xFE, 5}}},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString("%1.jpg").arg(c.name));
        ASSERT_TRUE(writeBytes(path, spliceSegments(tiny, {{0xFE, "after"}, {c.code, {}}}, true)));
        Loaded loaded;
        loadJpeg(path, loaded);
        for (const bool saveGps : {true, false}) {
            JSaveInfo info;
            info.setDefaults(loaded.record);
            info.path = dir.file("saved.jpg");
            info.fileType = JImageFileType::Jpeg;
            info.saveGPS = saveGps;
            writeJpegFile(loaded.record, *loaded.image, info, nullptr);
            Trace want = {{0xE0, 14}};
            for (const auto& m : saveGps ? c.withGps : c.withoutGps)
                want.push_back(m);
            EXPECT_EQ(markerTrace(info.path), want) << c.name << (saveGps ? "" : " without GPS");
        }
    }
}
