// Files made by real tools, read by our reader and saved by our writer in
// every flavour, depth and pixel type: the tools must find the saved files
// valid, their pixels equal to what was read, and the photographer's metadata
// (IFD0, EXIF, GPS, IPTC, ICC, XMP) as in the original file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <map>
#include <set>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jtifffile.h"
#include "imageio/jtiffwriter.h"
#include "support/memimage.h"
#include "support/tempdir.h"

namespace {

const QString kConvert = "/usr/bin/convert";
const QString kTiffcp = "/usr/bin/tiffcp";
const QString kExiftool = "/usr/bin/exiftool";
const QString kTiffinfo = "/usr/bin/tiffinfo";
const QString kTiffdump = "/usr/bin/tiffdump";
const QString kIccProfile = "/usr/share/color/icc/sRGB.icc";

struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

ToolRun run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray runOk(const QString& program, const QStringList& args) {
    const ToolRun r = run(program, args);
    if (r.exitCode != 0)
        ADD_FAILURE() << qPrintable(program) << " " << qPrintable(args.join(' ')) << ": "
                      << r.err.constData();
    return r.out;
}

bool haveTools() {
    for (const QString& t : {kConvert, kTiffcp, kExiftool, kTiffinfo, kTiffdump})
        if (!QFile::exists(t))
            return false;
    return QFile::exists(kIccProfile);
}

// A 16-bit source image whose samples all differ: PPM, or PAM with alpha.
QByteArray sourceImage(int32_t w, int32_t h, bool alpha) {
    QByteArray out =
        alpha ? "P7\nWIDTH " + QByteArray::number(w) + "\nHEIGHT " + QByteArray::number(h) +
                    "\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
              : "P6\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n65535\n";
    uint32_t state = 777;
    for (int32_t i = 0; i < w * h * (alpha ? 4 : 3); ++i) {
        state = state * 1103515245u + 12345u;
        const uint16_t v = (alpha && i % 4 == 3) ? 65535 : uint16_t(state >> 16);
        out.append(char(v >> 8)).append(char(v & 0xFF));
    }
    return out;
}

// The metadata a photographer's tools leave in a file.
const QStringList kExiftoolTags = {
    "-Make=Calvora Optics",
    "-Model=CX-1",
    "-Artist=Ada Example",
    "-Copyright=(c) 2021 Ada Example",
    "-ImageDescription=Harbour at dawn",
    "-XResolution=300",
    "-YResolution=300",
    "-ResolutionUnit=inches",
    "-Orientation#=6",
    "-ISO=400",
    "-ExposureTime=1/125",
    "-FNumber=5.6",
    "-ExposureProgram#=2",
    "-DateTimeOriginal=2021:06:01 06:42:07",
    "-CreateDate=2021:06:01 06:42:07",
    "-ShutterSpeedValue=1/125",
    "-ApertureValue=5.6",
    "-ExposureCompensation=-1/3",
    "-MaxApertureValue=2.8",
    "-MeteringMode#=5",
    "-Flash#=16",
    "-FocalLength=50",
    "-FocalLengthIn35mmFormat=75",
    "-WhiteBalance#=1",
    "-SceneCaptureType#=0",
    "-Contrast#=0",
    "-Saturation#=1",
    "-Sharpness#=2",
    "-SubjectDistance=2.5",
    "-LightSource#=0",
    "-SensingMethod#=2",
    "-DigitalZoomRatio=1",
    "-ImageUniqueID=0123456789abcdef0123456789abcdef",
    "-UserComment=Morning light",
    "-SubSecTimeOriginal=25",
    "-GPSVersionID=2.2.0.0",
    "-GPSLatitude=48.6479",
    "-GPSLatitudeRef=N",
    "-GPSLongitude=2.0251",
    "-GPSLongitudeRef=W",
    "-GPSAltitude=12.5",
    "-GPSAltitudeRef#=0",
    "-GPSMapDatum=WGS-84",
    "-GPSDateStamp=2021:06:01",
    "-GPSTimeStamp=06:42:07",
    "-IPTC:Keywords=boats",
    "-IPTC:Keywords=fog",
    "-IPTC:City=Saint-Malo",
    "-IPTC:ObjectName=Harbour",
    "-IPTC:By-line=Ada Example",
    "-IPTC:Caption-Abstract=Fishing boats in the morning fog.",
    "-XMP:Subject=harbour",
    "-XMP:Rating=4",
    "-ICC_Profile<=" + kIccProfile,
};

struct Fixture {
    const char* name;
    QStringList convertArgs;  // between the source and the TIFF
    QStringList tiffcpArgs;   // when set, the TIFF is rewritten by tiffcp first
    bool alpha;
};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

// The layouts the reader reads, as its own tests make them.
const Fixture kFixtures[] = {
    {"rgb16_II", {"-depth", "16", "-endian", "LSB"}, {}, false},
    {"rgb16_MM_strips",
     {"-depth", "16", "-endian", "MSB", "-define", "tiff:rows-per-strip=4"},
     {},
     false},
    {"rgb8_II_strips",
     {"-depth", "8", "-endian", "LSB", "-define", "tiff:rows-per-strip=3"},
     {},
     false},
    {"grey16_MM", {"-colorspace", "Gray", "-depth", "16", "-endian", "MSB"}, {}, false},
    {"grey8_II", {"-colorspace", "Gray", "-depth", "8", "-endian", "LSB"}, {}, false},
    {"white_is_zero8",
     {"-colorspace", "Gray", "-depth", "8", "-define", "quantum:polarity=min-is-white"},
     {},
     false},
    {"rgba16_associated", {"-depth", "16", "-define", "tiff:alpha=associated"}, {}, true},
    {"rgb16_tiffcp_MM_rows", {"-depth", "16"}, {"-B", "-r", "1"}, false},
};

// One saved variant.
struct Variant {
    int32_t fileType, depth, pixelType;
    QString path;
};

// exiftool's reading of files, by path: group:tag to value, numbers as
// numbers and blocks in base64. One run for all, as exiftool starts slowly.
std::map<QString, QJsonObject> exifOf(const QStringList& paths) {
    std::map<QString, QJsonObject> out;
    const QJsonArray all = QJsonDocument::fromJson(
                               runOk(kExiftool, QStringList{"-j", "-n", "-b", "-G1", "-a"} + paths))
                               .array();
    for (const QJsonValue& v : all)
        out[v.toObject()["SourceFile"].toString()] = v.toObject();
    return out;
}

// exiftool's validation warnings, by path.
std::map<QString, QStringList> warningsOf(const QStringList& paths) {
    std::map<QString, QStringList> out;
    QString current = paths.value(0);
    const QByteArray text = runOk(kExiftool, QStringList{"-validate", "-warning", "-a"} + paths);
    for (const QString& line : QString::fromUtf8(text).split('\n')) {
        if (line.startsWith("======== "))
            current = line.mid(9).trimmed();
        else if (line.startsWith("Warning"))
            out[current] << line;
    }
    return out;
}

// Tags that legitimately differ between an original and its re-save, each
// with the reason.
bool expectedToDiffer(const QString& tag) {
    static const std::set<QString> structure = {
        // The image structure of the file written, not of the original.
        "SubfileType",
        "ImageWidth",
        "ImageHeight",
        "BitsPerSample",
        "Compression",
        "PhotometricInterpretation",
        "StripOffsets",
        "SamplesPerPixel",
        "RowsPerStrip",
        "StripByteCounts",
        "PlanarConfiguration",
        "ExtraSamples",
        "FillOrder",
        // The save time replaces the original's.
        "ModifyDate",
        // The version of the EXIF layout this writer follows.
        "ExifVersion",
        "FlashpixVersion",
        // With an ICC profile the colours are "uncalibrated" in EXIF's sense.
        "ColorSpace",
        // Pages and names ImageMagick records about its own output.
        "PageName",
        "DocumentName",
        "PageNumber",
        // The fraction of the replaced DateTime.
        "SubSecTime",
        // The record holds no chromaticities; the ICC profile describes the
        // colours.
        "WhitePoint",
        "PrimaryChromaticities",
        // Describes compressed data; these files hold none.
        "ComponentsConfiguration",
    };
    return structure.count(tag) > 0;
}

// EXIF tags that TIFF/EP does not define, so a TIFF/EP file has no place for
// them.
bool notInTiffEp(const QString& tag) {
    static const std::set<QString> exifOnly = {
        "WhiteBalance",
        "UserComment",
        "SubSecTimeOriginal",
        "SubSecTimeDigitized",
        "Sharpness",
        "SceneCaptureType",
        "Saturation",
        "ImageUniqueID",
        "FocalLengthIn35mmFormat",
        "DigitalZoomRatio",
        "CreateDate",
        "Contrast",
        "CustomRendered",
        "ExposureMode",
        "GainControl",
        "SubjectDistanceRange",
        "FileSource",
        "SceneType",
        "RelatedSoundFile",
        "DeviceSettingDescription",
    };
    return exifOnly.count(tag) > 0;
}

// A number, also when exiftool gives it as text.
bool asNumber(const QJsonValue& v, double& out) {
    if (v.isDouble()) {
        out = v.toDouble();
        return true;
    }
    bool ok = false;
    out = v.toString().toDouble(&ok);
    return ok;
}

// Groups whose tags must be carried, by the flavour written.
bool carried(const QString& group, int32_t fileType) {
    if (group == "IFD0" || group == "GPS" || group == "IPTC" || group == "XMP-xmp" ||
        group == "XMP-dc" || group == "ICC_Profile" || group == "ICC-header")
        return true;
    return group == "ExifIFD" && fileType != 0;
}

}  // namespace

class TiffResave : public ::testing::TestWithParam<Fixture> {};

TEST_P(TiffResave, EveryFlavourIsValidAndKeepsPixelsAndMetadata) {
    if (!haveTools())
        GTEST_SKIP() << "ImageMagick, the TIFF tools, exiftool or the ICC profiles missing";
    const Fixture& fx = GetParam();
    TestDir dir;
    const QString source = dir.file(fx.alpha ? "source.pam" : "source.ppm");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sourceImage(37, 23, fx.alpha));
    }
    QString original = dir.file("made.tif");
    runOk(kConvert, QStringList{source} + fx.convertArgs + QStringList{original});
    if (!fx.tiffcpArgs.isEmpty()) {
        runOk(kTiffcp, fx.tiffcpArgs + QStringList{original, dir.file("copied.tif")});
        original = dir.file("copied.tif");
    }
    runOk(kExiftool,
          QStringList{"-q", "-overwrite_original"} + kExiftoolTags + QStringList{original});

    // What our reader makes of it.
    JTiffFile file;
    file.open(original);
    const JTiffIFD& d = file.validatedImage();
    MemImage image(d.ifdMetadata.width.value(), d.ifdMetadata.height.value());
    file.readPixels(image, nullptr);
    JImageMetadata record;
    file.readMetadata(record);
    file.close();

    std::vector<Variant> variants;
    for (int32_t fileType : {0, 1, 2})
        for (int32_t depth : {8, 16})
            for (int32_t pixelType : {0, 1}) {
                Variant v{
                    fileType, depth, pixelType,
                    dir.file(QString("out-%1-%2-%3.tif").arg(fileType).arg(depth).arg(pixelType))};
                JSaveInfo info;
                info.path = v.path;
                info.fileType = JImageFileType(fileType);
                info.depth = depth;
                info.pixelType = JPixelType(pixelType);
                info.writeImage = true;
                info.saveIPTC = info.saveICC = info.saveXMP = info.saveGPS = true;
                writeTiffFile(record, image, info, nullptr);
                variants.push_back(v);
            }

    // GPS only when asked.
    JSaveInfo noGps;
    noGps.path = dir.file("nogps.tif");
    noGps.fileType = JImageFileType::TiffExif;
    noGps.depth = 8;
    noGps.writeImage = true;
    noGps.saveGPS = false;
    writeTiffFile(record, image, noGps, nullptr);

    QStringList paths{original, noGps.path};
    for (const Variant& v : variants)
        paths << v.path;
    std::map<QString, QJsonObject> tags = exifOf(paths);
    std::map<QString, QStringList> warnings = warningsOf(paths.mid(2));
    const QJsonObject want = tags[original];
    ASSERT_TRUE(want.contains("GPS:GPSLatitude"));
    for (auto it = tags[noGps.path].begin(); it != tags[noGps.path].end(); ++it)
        EXPECT_FALSE(it.key().startsWith("GPS:")) << qPrintable(it.key());

    for (const Variant& v : variants) {
        SCOPED_TRACE(qPrintable(QFileInfo(v.path).fileName()));
        const ToolRun info = run(kTiffinfo, {"-D", v.path});
        EXPECT_EQ(info.exitCode, 0);
        for (const QString& line : QString::fromUtf8(info.err).split('\n', Qt::SkipEmptyParts)) {
            // This libtiff's EXIF table has GainControl as RATIONAL (EXIF: SHORT);
            // it does not know TIFF/EP's tags in IFD0.
            const bool allowed = line.contains("\"GainControl\"") ||
                                 (v.fileType == 1 && line.contains("Unknown field with tag"));
            EXPECT_TRUE(allowed) << qPrintable(line);
        }

        // exiftool's validation, with what it says about every correct file of
        // the flavour.
        for (const QString& line : warnings[v.path]) {
            // Held to a newer EXIF that wants GPSProcessingMethod; the
            // original's GPS data is carried as it is, nothing is invented.
            bool allowed = line.contains("GPSProcessingMethod");
            // TIFF/EP keeps the exposure tags in IFD0 with TIFF/EP's types;
            // judged by the EXIF rules they are misplaced or non-standard.
            if (v.fileType == 1)
                allowed = allowed || line.contains("Wrong IFD for") ||
                          line.contains("Non-standard IFD0 tag") ||
                          line.contains("(rational64s) for IFD0 0x9206 SubjectDistance");
            EXPECT_TRUE(allowed) << qPrintable(line);
        }

        // tiffdump lists IFD0's tags in file order: they ascend.
        int32_t previous = -1;
        for (const QString& line : QString::fromUtf8(runOk(kTiffdump, {v.path})).split('\n')) {
            const QRegularExpressionMatch m =
                QRegularExpression("^(?:(\\d+) \\(0x[0-9a-f]+\\)|\\S+ \\((\\d+)\\)) ").match(line);
            if (!m.hasMatch())
                continue;
            const int32_t tag = (m.captured(1) + m.captured(2)).toInt();
            EXPECT_GT(tag, previous) << qPrintable(line);
            previous = tag;
        }

        // Pixels as ImageMagick decodes the saved file.
        const QByteArray px = runOk(
            kConvert, {v.path, "-depth", "16", "-endian", "LSB", v.pixelType ? "gray:-" : "rgb:-"});
        const int32_t samples = v.pixelType ? 1 : 3;
        ASSERT_EQ(px.size(), image.width() * image.height() * samples * 2);
        const uchar* p = reinterpret_cast<const uchar*>(px.constData());
        int32_t wrong = 0;
        for (const JPixel16& q : image.pixels()) {
            const uint32_t grey = 19589u * q.r + 38443u * q.g + 7504u * q.b;
            const uint16_t want16[3] = {v.pixelType ? uint16_t(grey >> 16) : q.r, q.g, q.b};
            for (int32_t s = 0; s < samples; ++s, p += 2) {
                const uint16_t got = uint16_t(p[0] | p[1] << 8);
                const uint16_t w = v.depth == 16 ? want16[s] : uint16_t((want16[s] >> 8) * 257);
                wrong += got != w;
            }
        }
        EXPECT_EQ(wrong, 0);

        // The original's tags, by name, in every group the flavour carries.
        // TIFF/EP keeps the EXIF tags in IFD0, so the group is not compared.
        const QJsonObject& got = tags[v.path];
        ASSERT_FALSE(got.isEmpty());
        std::map<QString, QJsonValue> gotByTag;
        for (auto it = got.begin(); it != got.end(); ++it)
            gotByTag[it.key().section(':', 1)] = it.value();
        for (auto it = want.begin(); it != want.end(); ++it) {
            const QString group = it.key().section(':', 0, 0);
            const QString tag = it.key().section(':', 1);
            if (!carried(group, v.fileType) || expectedToDiffer(tag) ||
                (v.fileType == 1 && notInTiffEp(tag)))
                continue;
            const auto found = gotByTag.find(tag);
            if (found == gotByTag.end()) {
                ADD_FAILURE() << qPrintable(it.key()) << " lost";
                continue;
            }
            const QJsonValue& a = it.value();
            const QJsonValue& b = found->second;
            double x = 0, y = 0;
            if (asNumber(a, x) && asNumber(b, y))
                EXPECT_NEAR(x, y, 1e-6 * std::max(1.0, std::fabs(x))) << qPrintable(it.key());
            else
                EXPECT_TRUE(a == b) << qPrintable(it.key()) << ": "
                                    << qPrintable(QJsonDocument(QJsonArray{a, b})
                                                      .toJson(QJsonDocument::Compact)
                                                      .left(300));
        }
        if (v.fileType == 0) {
            EXPECT_FALSE(got.contains("ExifIFD:ISO")) << "plain TIFF writes no EXIF";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ReaderFixtures, TiffResave, ::testing::ValuesIn(kFixtures),
                         [](const auto& i) { return std::string(i.param.name); });
