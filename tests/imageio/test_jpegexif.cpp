// The Exif marker of JPEG files: its TIFF block read into the record beside
// the JFIF marker, several Exif markers combined without losing what came
// first, and, on saving, the choice between the source's own block and a new
// one that describes the image as saved and leaves GPS out unless asked for.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include "core/jex.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtifffile.h"
#include "support/tempdir.h"

using namespace jpegtest;

namespace {

QByteArray payloadOf(const JJpegMarker& m) {
    return QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.length()));
}

class JpegExif : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (!haveTool("cjpeg") || !haveTool("exiftool"))
            GTEST_SKIP() << "cjpeg or exiftool missing";
    }

    // A small picture from the command-line encoder (with its JFIF marker),
    // then given these tags by the metadata tool.
    QString tagged(const QString& name, const QStringList& tags) {
        MemImage img(40, 24);
        paintTestPicture(img, 5);
        const QString ppm = dir.file(name + ".ppm");
        const QString jpg = dir.file(name + ".jpg");
        EXPECT_TRUE(writeBytes(ppm, pnmOf(img, false)));
        EXPECT_EQ(runTool("cjpeg", {"-outfile", jpg, ppm}).exitCode, 0);
        if (!tags.isEmpty()) {
            const ToolRun r = runTool(
                "exiftool", QStringList{"-q", "-overwrite_original"} + tags + QStringList{jpg});
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        return jpg;
    }

    // The payload of the Exif marker the metadata tool wrote.
    QByteArray exifPayload(const QString& name, const QStringList& tags) {
        Loaded loaded;
        loadJpeg(tagged(name, tags), loaded);
        for (const auto& m : loaded.record.jpegMarkers)
            if (isExifMarker(m->marker(), m->length(), m->data()))
                return payloadOf(*m);
        ADD_FAILURE() << "no Exif marker in " << name.toStdString();
        return {};
    }

    TestDir dir;
};

}  // namespace

// The JFIF marker and the Exif marker both stay, the JFIF one first; the
// block's tags fill the record and its resolution wins over the JFIF one.
TEST_F(JpegExif, ReadsTheBlockBesideTheJfifMarker) {
    const QString jpg =
        tagged("tags", {"-EXIF:Make=Maker", "-EXIF:Model=M1", "-EXIF:ISO=400",
                        "-EXIF:XResolution=300", "-EXIF:YResolution=200", "-EXIF:ResolutionUnit=cm",
                        "-EXIF:Orientation#=6", "-GPSLatitude=48.5", "-GPSLatitudeRef=N"});
    Loaded loaded;
    loadJpeg(jpg, loaded);
    const JImageMetadata& r = loaded.record;
    ASSERT_GE(r.jpegMarkers.size(), 2u);
    EXPECT_EQ(r.jpegMarkers[0]->marker(), JJpegCode::App0);
    EXPECT_TRUE(payloadOf(*r.jpegMarkers[0]).startsWith(QByteArray("JFIF\0", 5)));
    EXPECT_TRUE(isExifMarker(r.jpegMarkers[1]->marker(), r.jpegMarkers[1]->length(),
                             r.jpegMarkers[1]->data()));
    EXPECT_EQ(r.fileType.value(), JImageFileType::JpegExif);
    EXPECT_EQ(textOf(r.make), "Maker");
    EXPECT_EQ(textOf(r.model), "M1");
    ASSERT_EQ(r.isoSpeedRatings.count(), 1);
    EXPECT_EQ(*r.isoSpeedRatings.at(0), 400);
    EXPECT_EQ(r.orientation.value(), 6);
    EXPECT_EQ(r.xResolution.value(), 300.0f);
    EXPECT_EQ(r.yResolution.value(), 200.0f);
    EXPECT_EQ(r.resolutionUnit.value(), JResolutionUnit::Centimeter);
    ASSERT_TRUE(r.gps);
    ASSERT_EQ(r.gps->latitude.count(), 3);
    EXPECT_EQ(*r.gps->latitude.at(0), 48.0f);
    // The header's facts, not the block's.
    EXPECT_EQ(r.width.value(), 40);
    EXPECT_EQ(r.height.value(), 24);
    EXPECT_EQ(r.depth.value(), 8);
}

// Several Exif markers: the first readable block wins each field, a later
// one only fills gaps, an unreadable one changes nothing, and every one of
// them stays among the kept markers.
TEST_F(JpegExif, SeveralMarkersMergeFirstWins) {
    const QByteArray a = exifPayload("a", {"-EXIF:Make=Alpha", "-EXIF:Model=A1"});
    const QByteArray b = exifPayload("b", {"-EXIF:Make=Beta", "-EXIF:Artist=Bea"});
    const QByteArray broken = a.left(20);
    const QByteArray plain = readBytes(tagged("plain", {}));
    struct Case {
        const char* name;
        std::vector<QByteArray> blocks;
        QByteArray make, model, artist;
        JImageFileType fileType;
    };
    const std::vector<Case> cases = {
        {"a then b", {a, b}, "Alpha", "A1", "Bea", JImageFileType::JpegExif},
        {"b then a", {b, a}, "Beta", "A1", "Bea", JImageFileType::JpegExif},
        {"broken then a", {broken, a}, "Alpha", "A1", "", JImageFileType::JpegExif},
        {"a then broken", {a, broken}, "Alpha", "A1", "", JImageFileType::JpegExif},
        {"broken only", {broken}, "", "", "", JImageFileType::Jpeg},
    };
    for (const Case& c : cases) {
        std::vector<Segment> segments;
        for (const QByteArray& block : c.blocks)
            segments.push_back({JJpegCode::App1, block});
        const QString path = dir.file("several.jpg");
        ASSERT_TRUE(writeBytes(path, spliceSegments(plain, segments, true)));
        JImageMetadata r;
        JJpegFile().readInfo(path, r);
        EXPECT_EQ(textOf(r.make), c.make) << c.name;
        EXPECT_EQ(textOf(r.model), c.model) << c.name;
        EXPECT_EQ(textOf(r.artist), c.artist) << c.name;
        EXPECT_EQ(r.fileType.value(), c.fileType) << c.name;
        ASSERT_EQ(r.jpegMarkers.size(), c.blocks.size()) << c.name;
        for (size_t i = 0; i < c.blocks.size(); ++i)
            EXPECT_EQ(payloadOf(*r.jpegMarkers[i]), c.blocks[i]) << c.name << " " << i;
    }
}

namespace {

JSaveInfo exifRequest(const QString& path, bool saveGps,
                      JImageFileType fileType = JImageFileType::JpegExif) {
    JSaveInfo info;
    info.path = path;
    info.fileType = fileType;
    info.quality = 90;
    info.depth = 8;
    info.writeImage = true;
    info.saveGPS = saveGps;
    info.saveICC = true;
    info.saveIPTC = true;
    return info;
}

QByteArray exifOf(const QString& path) {
    Loaded back;
    loadJpeg(path, back);
    for (const auto& m : back.record.jpegMarkers)
        if (isExifMarker(m->marker(), m->length(), m->data()))
            return payloadOf(*m);
    return {};
}

}  // namespace

// A TIFF saved as JPEG/Exif gets a new block: no image structure in its
// first directory, the size of the pixels saved (not what the record says) in
// the EXIF directory, the save time as DateTime, which the record then holds
// too; the marker comes first, without a JFIF marker.
TEST_F(JpegExif, NewBlockForATiff) {
    JPEGTEST_NEED_TOOL("convert");
    MemImage source(40, 24);
    paintTestPicture(source);
    const QString ppm = dir.file("tiff.ppm");
    const QString tif = dir.file("source.tif");
    ASSERT_TRUE(writeBytes(ppm, pnmOf(source, false)));
    ASSERT_EQ(runTool("convert", {ppm, "-depth", "16", tif}).exitCode, 0);
    ASSERT_EQ(runTool("exiftool", {"-q", "-overwrite_original", "-IFD0:Make=Maker",
                                   "-IFD0:Model=M1", "-IFD0:Orientation#=1", tif})
                  .exitCode,
              0);
    JTiffFile tiff;
    tiff.open(tif);
    MemImage img(40, 24);
    tiff.readPixels(img, nullptr);
    JImageMetadata record;
    tiff.readMetadata(record);
    tiff.close();
    ASSERT_EQ(textOf(record.make), "Maker");
    ASSERT_EQ(record.depth.value(), 16);
    // A record that no longer tells the pixels' size must not decide it.
    record.width.set(999);
    record.height.set(777);
    const QString path = dir.file("from-tiff.jpg");
    writeJpegFile(record, img, exifRequest(path, false), nullptr);

    const auto markers = markerTrace(path);
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.front().first, 0xE1);
    const QMap<QString, QString> tags =
        toolTags(path, {"-ExifIFD:ExifImageWidth", "-ExifIFD:ExifImageHeight", "-IFD0:Make",
                        "-IFD0:Model", "-IFD0:ModifyDate", "-IFD0:ImageWidth",
                        "-IFD0:BitsPerSample", "-IFD0:StripOffsets", "-IFD0:Compression"});
    EXPECT_EQ(tags["ExifImageWidth"], "40");
    EXPECT_EQ(tags["ExifImageHeight"], "24");
    EXPECT_EQ(tags["Make"], "Maker");
    EXPECT_EQ(tags["Model"], "M1");
    for (const char* absent : {"ImageWidth", "BitsPerSample", "StripOffsets", "Compression"})
        EXPECT_EQ(tags[absent], "-") << absent;
    EXPECT_EQ(tags["ModifyDate"], QString::fromLatin1(textOf(record.dateTime)));
    EXPECT_EQ(textOf(record.dateTime).size(), 19);

    Loaded back;
    loadJpeg(path, back);
    EXPECT_EQ(back.record.fileType.value(), JImageFileType::JpegExif);
    EXPECT_EQ(back.record.pixelXDimension.value(), 40);
}

// A JPEG/Exif file whose source had an Exif block: the block goes out
// unchanged while it still describes the image and the request; a change of
// Software, DateTime, orientation or size, a rotation, or a request that
// leaves the location out (whether or not the block seems to hold one) makes
// a new block from the record. GPS is in the file exactly when asked for.
TEST_F(JpegExif, KeptBlockOrNewBlock) {
    const QString gpsSource =
        tagged("gps", {"-EXIF:Make=Maker", "-EXIF:Software=Camera 1.0", "-EXIF:Orientation#=1",
                       "-EXIF:ModifyDate=2020:01:02 03:04:05", "-ExifIFD:LensModel=Lens 50",
                       "-GPSLatitude=48.5", "-GPSLatitudeRef=N", "-GPSLongitude=11.25",
                       "-GPSLongitudeRef=E"});
    const QString plainSource = tagged("nogps", {"-EXIF:Make=Maker", "-ExifIFD:LensModel=Lens 50"});
    const QByteArray gpsBlock = exifOf(gpsSource);
    const QByteArray plainBlock = exifOf(plainSource);
    ASSERT_FALSE(gpsBlock.isEmpty());

    enum Change { None, Software, DateTime, Orientation, Rotated, Size };
    struct Case {
        const char* name;
        const QString* source;
        bool saveGps;
        Change change;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"unchanged with gps", &gpsSource, true, None, true},
        {"unchanged, gps left out", &gpsSource, false, None, false},
        {"no gps in the source, gps left out", &plainSource, false, None, false},
        {"no gps in the source, gps asked", &plainSource, true, None, true},
        {"software", &gpsSource, true, Software, false},
        {"date", &gpsSource, true, DateTime, false},
        {"orientation", &gpsSource, true, Orientation, false},
        {"rotated", &gpsSource, true, Rotated, false},
        {"other size", &gpsSource, true, Size, false},
    };
    for (const Case& c : cases) {
        Loaded loaded;
        loadJpeg(*c.source, loaded);
        JImageMetadata& r = loaded.record;
        const bool hadGps = bool(r.gps);
        if (c.change == Software)
            setText(r.software, "Calvora 0.1");
        if (c.change == DateTime)
            setText(r.dateTime, "2024:05:06 07:08:09");
        if (c.change == Orientation)
            r.orientation.set(8);
        MemImage* image = &*loaded.image;
        MemImage turned(loaded.image->height(), loaded.image->width());
        if (c.change == Size)
            image = &turned;

        const QString path = dir.file("saved.jpg");
        writeJpegFile(r, *image, exifRequest(path, c.saveGps), nullptr, c.change == Rotated);
        const QByteArray written = exifOf(path);
        const QByteArray source = c.source == &gpsSource ? gpsBlock : plainBlock;
        EXPECT_EQ(written == source, c.kept) << c.name;

        const QMap<QString, QString> tags =
            toolTags(path, {"-GPS:GPSLatitude", "-IFD0:Software", "-IFD0:Orientation",
                            "-ExifIFD:ExifImageWidth", "-ExifIFD:LensModel", "-IFD0:Make"});
        const bool gpsInFile = tags["GPSLatitude"] != "-";
        EXPECT_EQ(gpsInFile, c.saveGps && hadGps) << c.name;
        EXPECT_EQ(tags["Make"], "Maker") << c.name;
        // A tag the record does not hold survives only in the kept block.
        EXPECT_EQ(tags["LensModel"] != "-", c.kept) << c.name;
        if (!c.kept) {
            EXPECT_EQ(tags["ExifImageWidth"], QString::number(image->width())) << c.name;
            EXPECT_EQ(tags["Orientation"], c.change == Rotated ? "1"
                                           : r.orientation.isSet()
                                               ? QString::number(r.orientation.value())
                                               : "-")
                << c.name;
        }
        if (c.change == Software) {
            EXPECT_EQ(tags["Software"], "Calvora 0.1");
        }
    }
}

// Saving as plain JPEG leaves the source's Exif block out altogether.
TEST_F(JpegExif, PlainJpegDropsTheBlock) {
    const QString source = tagged("src", {"-EXIF:Make=Maker", "-GPSLatitude=48.5"});
    Loaded loaded;
    loadJpeg(source, loaded);
    const QString path = dir.file("plain.jpg");
    writeJpegFile(loaded.record, *loaded.image, exifRequest(path, true, JImageFileType::Jpeg),
                  nullptr);
    EXPECT_TRUE(exifOf(path).isEmpty());
    const QMap<QString, QString> tags = toolTags(path, {"-IFD0:Make", "-GPS:GPSLatitude"});
    EXPECT_EQ(tags["Make"], "-");
    EXPECT_EQ(tags["GPSLatitude"], "-");
    EXPECT_EQ(markerTrace(path).front().first, 0xE0);
}

// A record whose Exif block cannot fit in one marker is refused before the
// file is touched.
TEST_F(JpegExif, BlockTooLargeForAMarker) {
    MemImage img(8, 8);
    paintTestPicture(img);
    JImageMetadata record;
    record.userComment.assign(std::vector<uint8_t>(70000, 'u').data(), 70000);
    const QString path = dir.file("big.jpg");
    ASSERT_TRUE(writeBytes(path, "before"));
    EXPECT_EQ(errorOf([&] { writeJpegFile(record, img, exifRequest(path, false), nullptr); }),
              "The Exif data is too large for a JPEG file");
    EXPECT_EQ(readBytes(path), QByteArray("before"));
    EXPECT_FALSE(record.dateTime.isSet());
    // Without the Exif block the same record saves.
    EXPECT_EQ(errorOf([&] {
                  writeJpegFile(record, img, exifRequest(path, false, JImageFileType::Jpeg),
                                nullptr);
              }),
              QString());
}
