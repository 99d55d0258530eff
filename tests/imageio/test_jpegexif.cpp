// The Exif marker of JPEG files: its TIFF block read into the record beside
// the JFIF marker, several Exif markers combined without losing what came
// first, and, on saving, the choice between the source's own block and a new
// one that describes the image as saved and leaves GPS out unless asked for.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/jex.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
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
