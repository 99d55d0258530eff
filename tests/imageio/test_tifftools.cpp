// The TIFF reader against files made by real tools: ImageMagick and the TIFF
// tools write the images in every layout this program reads, exiftool adds the
// metadata; ImageMagick's decoding and exiftool's reading are the reference
// the loaded pixels and the record must agree with.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <functional>
#include <vector>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jimagefile.h"
#include "imageio/jtifffile.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/memimage.h"
#include "support/tempdir.h"

namespace {

// Makes sample TIFFs with external programs and holds the reader's pixels, record and refusals
// against them. Each test writes a generated source into a temporary folder, passes it through
// convert and, where asked, tiffcp or exiftool. The first two tests then read the finished file
// twice: with a tool for the expected value and with our reader for the actual one; the last
// compares with fixed messages. run() reports a failing tool without stopping the test, so the
// comparing tests check sizes or emptiness first. A missing tool is a failure here, not a skip.
const QString kConvert = "/usr/bin/convert";
const QString kTiffcp = "/usr/bin/tiffcp";
const QString kExiftool = "/usr/bin/exiftool";
// Read by exiftool while it tags the metadata samples, so this file has to exist on the machine
// that runs the tests.
const QString kIccProfile = "/usr/share/color/icc/sRGB.icc";

// Runs a tool; its standard output, or a test failure with its error output.
QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // waitForFinished is also false when the program could not start or is still running after 60
    // seconds. The failure added here is not fatal: the caller goes on with an empty result and
    // has to notice it.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// A 16-bit source image with every sample different enough to show a swapped
// byte, channel or row: PPM (RGB) or PAM with alpha, whose transparent pixels
// are black so that associated and straight alpha store the same samples.
QByteArray sourceImage(int32_t w, int32_t h, bool alpha) {
    // A maximum of 65535 makes both formats store two bytes a sample, high byte first. The loop
    // below has to match that, and the number of channels the header announces.
    QByteArray out = alpha ? QByteArray("P7\nWIDTH ") + QByteArray::number(w) + "\nHEIGHT " +
                                 QByteArray::number(h) +
                                 "\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                           : QByteArray("P6\n") + QByteArray::number(w) + " " +
                                 QByteArray::number(h) + "\n65535\n";
    uint32_t state = 12345;
    auto next = [&] {
        // The generator relies on unsigned arithmetic wrapping at 32 bits. The upper half is used
        // because the low bits of such a generator repeat quickly. From the seed 12345 the first
        // state is 3554416254, and its upper half, 54236, is the first sample in each run.
        state = state * 1103515245u + 12345u;
        return uint16_t(state >> 16);
    };
    for (int32_t i = 0; i < w * h; ++i) {
        // A braced list is evaluated from left to right, so red, green and blue take consecutive
        // numbers in that order.
        uint16_t px[4] = {next(), next(), next(), 65535};
        // Rows of 37 pixels are one longer than a multiple of 3, so the transparent pixels shift
        // by one column from row to row.
        if (alpha && i % 3 == 0)
            px[0] = px[1] = px[2] = px[3] = 0;
        for (int32_t c = 0; c < (alpha ? 4 : 3); ++c) {
            out.append(char(px[c] >> 8));
            out.append(char(px[c] & 0xff));
        }
    }
    return out;
}

// ImageMagick's decoding of a file as 16-bit little-endian samples.
QByteArray referenceSamples(const QString& path, bool alpha) {
    // The settings follow the input path, so they apply to the output. Samples of 8-bit files are
    // widened to 16 bits, which gives 6 bytes a pixel for any depth, or 8 with alpha.
    return run(kConvert, {path, "-depth", "16", "-endian", "LSB", alpha ? "rgba:-" : "rgb:-"});
}

// Decodes the file with our reader into the layout of referenceSamples(), so that the two arrays
// compare directly. The image is sized from the validated directory before the pixels are read
// into it. An exception is not caught here and ends the calling test as a failure.
QByteArray ourSamples(const QString& path, bool alpha) {
    JTiffFile file;
    file.open(path);
    const JTiffIFD& d = file.validatedImage();
    MemImage image(d.ifdMetadata.width.value(), d.ifdMetadata.height.value());
    file.readPixels(image, nullptr);
    QByteArray out;
    for (const JPixel16& p : image.pixels()) {
        // The fourth channel, x, is compared as alpha. Without alpha it is left out, because the
        // reference then has three samples a pixel.
        const uint16_t v[4] = {p.r, p.g, p.b, p.x};
        for (int32_t c = 0; c < (alpha ? 4 : 3); ++c) {
            out.append(char(v[c] & 0xff));
            out.append(char(v[c] >> 8));
        }
    }
    return out;
}

// A binary value of exiftool's JSON output: base64 when marked so, else text.
QByteArray block(const QJsonValue& v) {
    // A missing value, or one that is not a string, becomes an empty block, which the size checks
    // of the metadata test catch. The marker cut off below is 7 characters long.
    const QString s = v.toString();
    if (s.startsWith("base64:"))
        return QByteArray::fromBase64(s.mid(7).toLatin1());
    return s.toUtf8();
}

}  // namespace

// The 29 rows do not divide evenly into the strips: strips of 4 give seven full ones and a last
// one of a single row, strips of 3 leave 2 rows, strips of 5 leave 4. A strip height of 64 exceeds
// the image, so that file has one strip.
TEST(TiffTools, PixelsEqualImageMagicksDecoding) {
    struct Case {
        const char* name;
        QStringList convertArgs;  // between the source and the TIFF
        QStringList tiffcpArgs;   // when set, the TIFF is rewritten by tiffcp
        // Selects the PAM source with its transparent pixels, and a comparison of four channels
        // instead of three.
        bool alpha;
    };
    const std::vector<Case> cases = {
        {"RGB 16 II one strip",
         {"-depth", "16", "-endian", "LSB", "-define", "tiff:rows-per-strip=29"},
         {},
         false},
        {"RGB 16 MM strips of 4",
         {"-depth", "16", "-endian", "MSB", "-define", "tiff:rows-per-strip=4"},
         {},
         false},
        {"RGB 8 II strips of 3",
         {"-depth", "8", "-endian", "LSB", "-define", "tiff:rows-per-strip=3"},
         {},
         false},
        {"RGB 8 MM one strip",
         {"-depth", "8", "-endian", "MSB", "-define", "tiff:rows-per-strip=64"},
         {},
         false},
        {"grey 16 MM strips of 5",
         {"-colorspace", "Gray", "-depth", "16", "-endian", "MSB", "-define",
          "tiff:rows-per-strip=5"},
         {},
         false},
        {"grey 8 II one strip",
         {"-colorspace", "Gray", "-depth", "8", "-endian", "LSB"},
         {},
         false},
        {"white-is-zero 8",
         {"-colorspace", "Gray", "-depth", "8", "-define", "quantum:polarity=min-is-white"},
         {},
         false},
        {"white-is-zero 16 MM",
         {"-colorspace", "Gray", "-depth", "16", "-endian", "MSB", "-define",
          "quantum:polarity=min-is-white"},
         {},
         false},
        {"RGBA 16 associated alpha",
         {"-depth", "16", "-define", "tiff:alpha=associated"},
         {},
         true},
        {"RGBA 8 associated alpha MM",
         {"-depth", "8", "-endian", "MSB", "-define", "tiff:alpha=associated"},
         {},
         true},
        {"RGB 16 rewritten big-endian, one row a strip",
         {"-depth", "16"},
         {"-B", "-r", "1"},
         false},
        {"grey 8 rewritten little-endian, strips of 2",
         {"-colorspace", "Gray", "-depth", "8", "-endian", "MSB"},
         {"-L", "-r", "2"},
         false},
    };
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.file(c.alpha ? "source.pam" : "source.ppm");
        writeFile(source, sourceImage(37, 29, c.alpha));
        QString tif = dir.file("made.tif");
        // The name is reused by each case. Without the removal, a failing convert would leave the
        // previous case's file to be compared, and that could pass.
        QFile::remove(tif);
        run(kConvert, QStringList{source} + c.convertArgs + QStringList{tif});
        if (!c.tiffcpArgs.isEmpty()) {
            const QString copy = dir.file("copied.tif");
            QFile::remove(copy);
            run(kTiffcp, c.tiffcpArgs + QStringList{tif, copy});
            tif = copy;
        }
        // The reference comes from the finished file, after tiffcp, so both sides decode the same
        // bytes.
        const QByteArray want = referenceSamples(tif, c.alpha);
        // The 1073 pixels make 6438 bytes, or 8584 with alpha. This stops the test when the tool
        // returned nothing, before an empty reference is compared.
        ASSERT_EQ(want.size(), 37 * 29 * (c.alpha ? 8 : 6));
        const QByteArray got = ourSamples(tif, c.alpha);
        // A plain comparison keeps thousands of bytes out of the failure message, which gives an
        // offset instead. In RGB data, offset 100 is pixel 16, byte 4: the low byte of its blue
        // sample.
        EXPECT_TRUE(got == want) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                        got.begin();
    }
}

TEST(TiffTools, MetadataEqualsExiftool) {
    TestDir dir;
    for (const char* endian : {"LSB", "MSB"}) {
        SCOPED_TRACE(endian);
        const QString source = dir.file("source.ppm");
        writeFile(source, sourceImage(21, 13, false));
        const QString tif = dir.file(QString("meta-%1.tif").arg(endian));
        run(kConvert, {source, "-depth", "8", "-endian", endian, tif});
        // The # after Orientation makes exiftool take 6 as the stored number, not as a
        // description. Keywords is a list, so its two assignments add two entries, and
        // -overwrite_original avoids a backup copy beside the file.
        run(kExiftool, {"-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS 5D",
                        "-ISO=400", "-ExposureTime=1/125", "-FNumber=5.6",
                        "-DateTimeOriginal=2021:03:04 05:06:07", "-GPSLatitude=48.8583",
                        "-GPSLatitudeRef=N", "-GPSLongitude=2.2945", "-GPSLongitudeRef=E",
                        "-Orientation#=6", "-ICC_Profile<=" + kIccProfile, "-IPTC:Keywords=alpha",
                        "-IPTC:Keywords=beta", "-IPTC:City=Paris", "-XMP:Subject=gamma", tif});

        // One reading for every value: -n for plain numbers, -b for the blocks.
        const QJsonObject want =
            QJsonDocument::fromJson(
                run(kExiftool, {"-n", "-j", "-b", "-Make", "-Model", "-ISO", "-ExposureTime",
                                "-FNumber", "-DateTimeOriginal", "-GPSLatitude", "-GPSLongitude",
                                "-Orientation", "-ICC_Profile", "-XMP", "-IPTC-NAA", tif}))
                .array()
                .at(0)
                .toObject();
        // Empty output from a failed tool parses to an empty object. Without this stop, missing
        // expectations would turn into empty strings and zeros.
        ASSERT_FALSE(want.isEmpty());

        JImageMetadata m;
        readImageInfo(tif, m);
        EXPECT_EQ(m.fileName(), QString("meta-%1.tif").arg(endian));
        EXPECT_EQ(m.jpegSource.value(), JJpegSource::Tiff);
        EXPECT_EQ(m.fileType.value(), JImageFileType::TiffExif);
        EXPECT_EQ(m.width.valueOr(0), 21);
        EXPECT_EQ(m.height.valueOr(0), 13);
        EXPECT_EQ(QString(textOf(m.make)), want["Make"].toString());
        EXPECT_EQ(QString(textOf(m.model)), want["Model"].toString());
        // The count is asserted before the element is dereferenced, here and for the two fields
        // below.
        ASSERT_EQ(m.isoSpeedRatings.count(), 1);
        EXPECT_EQ(*m.isoSpeedRatings.at(0), want["ISO"].toInt());
        ASSERT_EQ(m.exposureTime.count(), 1);
        // The record holds floats and exiftool's values are doubles. Near 5.6 a float can be off
        // by about 2.4e-7, so the f-number gets a wider tolerance than the exposure time.
        EXPECT_NEAR(*m.exposureTime.at(0), want["ExposureTime"].toDouble(), 1e-7);
        ASSERT_EQ(m.fNumber.count(), 1);
        EXPECT_NEAR(*m.fNumber.at(0), want["FNumber"].toDouble(), 1e-6);
        EXPECT_EQ(QString(textOf(m.dateTimeOriginal)), want["DateTimeOriginal"].toString());
        EXPECT_EQ(m.orientation.valueOr(0), want["Orientation"].toInt());
        ASSERT_TRUE(m.gps);
        auto degrees = [](const JArray<float>& dms) {
            // Three parts make decimal degrees: 48, 51 and 29.88 give 48 + 0.85 + 0.0083 =
            // 48.8583. Any other count gives -1, which neither of the positive coordinates can
            // match.
            return dms.count() == 3 ? *dms.at(0) + *dms.at(1) / 60.0 + *dms.at(2) / 3600.0 : -1.0;
        };
        EXPECT_NEAR(degrees(m.gps->latitude), want["GPSLatitude"].toDouble(), 1e-5);
        EXPECT_NEAR(degrees(m.gps->longitude), want["GPSLongitude"].toDouble(), 1e-5);
        EXPECT_EQ(textOf(m.gps->latitudeRef), "N");

        // The blocks are carried byte for byte.
        const QByteArray icc = block(want["ICC_Profile"]);
        const QByteArray xmp = block(want["XMP"]);
        const QByteArray iptc = block(want["IPTC-NAA"]);
        // Two empty blocks would compare equal, so each block must first be shown to exist in the
        // file.
        ASSERT_GT(icc.size(), 0);
        ASSERT_GT(xmp.size(), 0);
        ASSERT_GT(iptc.size(), 0);
        EXPECT_EQ(m.iccProfile.count(), icc.size());
        EXPECT_EQ(m.xmp.count(), xmp.size());
        EXPECT_EQ(m.iptc.count(), iptc.size());
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(m.iccProfile.data()),
                               m.iccProfile.count()) == icc);
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(m.iptc.data()), m.iptc.count()) ==
                    iptc);
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(m.xmp.data()), m.xmp.count()) == xmp);
    }
}

TEST(TiffTools, UnsupportedFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        QStringList convertArgs;
        QStringList tiffcpArgs;
        // The complete message, compared for equality and not just by its beginning.
        QString error;
    };
    const std::vector<Case> cases = {
        {"tiled", {"-depth", "8"}, {"-t", "-w", "16", "-l", "16"}, "Tiling not supported"},
        {"planar",
         {"-depth", "8"},
         {"-p", "separate"},
         "Unsupported configuration of pixel planes"},
        {"LZW", {"-depth", "16"}, {"-c", "lzw"}, "Compression not supported"},
        {"12 bits", {"-depth", "12"}, {}, "Unsupported bit depth"},
        {"unassociated alpha",
         {"-depth", "8", "-alpha", "set"},
         {},
         "Unsupported RGB pixel format"},
    };
    TestDir dir;
    const QString source = dir.file("source.ppm");
    writeFile(source, sourceImage(20, 10, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString tif = dir.file(QString(c.name).replace(' ', '-') + ".tif");
        run(kConvert, QStringList{source} + c.convertArgs + QStringList{tif});
        if (!c.tiffcpArgs.isEmpty()) {
            const QString copy = dir.file(QString(c.name) + "-copy.tif");
            run(kTiffcp, c.tiffcpArgs + QStringList{tif, copy});
            tif = copy;
        }
        JTiffFile file;
        // Both calls run inside the lambda, so the refusal may come from opening the file or from
        // validating its image.
        EXPECT_EQ(errorOf([&] {
                      file.open(tif);
                      file.validatedImage();
                  }),
                  c.error);
        // The metadata of such a file is still readable.
        JImageMetadata m;
        // Uses a fresh record and reads the path again, independent of the JTiffFile that has just
        // refused it.
        readTiffInfo(tif, m);
        EXPECT_EQ(m.width.valueOr(0), 20);
    }
}
