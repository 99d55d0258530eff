// What a save without the location reports it left out because it reads as
// a location, as the writers decide on each field: the TIFF and Exif fields
// by tag and by the record's field, the IPTC datasets by number and which of
// them, the JPEG comments counted and the XMP entries counted by property. A
// save that keeps the location reports nothing, and the record keeps every
// field. Every save reports which of the record's fields the file holds, as
// exiftool finds them in it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <vector>

#include "core/metadata/jimagemetadata.h"
#include "core/metadata/jiptcrecord.h"
#include "imageio/jfieldsleftout.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jxmppacket.h"
#include "support/globaltilecache.h"
#include "support/qtprint.h"
#include "support/tempdir.h"

namespace {

const QByteArray kPlace = "Marienplatz, 48.1375, 11.5750";

// One IPTC dataset.
QByteArray dataset(uint8_t number, const QByteArray& data, uint8_t record = 2) {
    QByteArray b;
    b.append(char(0x1C)).append(char(record)).append(char(number));
    b.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
    return b + data;
}

template <typename T>
JArray<T> bytes(const QByteArray& b) {
    return JArray<T>(reinterpret_cast<const T*>(b.constData()), int32_t(b.size()));
}

// A packet with two entries whose text gives a place (an attribute and an
// item of a list, whose property the cut leaves empty), one property named
// by the location and one that stays.
const QByteArray kPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:my=\"urn:my\" "
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" my:place=\"" +
    kPlace +
    "\" exif:GPSLatitude=\"48,8.25N\" my:rating=\"3\"><dc:description><rdf:Alt><rdf:li "
    "xml:lang=\"x-default\">" +
    kPlace + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";

QByteArray blockOf(const JArray<uint8_t>& a) {
    return QByteArray(reinterpret_cast<const char*>(a.data()), a.count());
}

void keep(JImageMetadata& r, uint16_t code, const QByteArray& payload) {
    r.jpegMarkers.push_back(std::make_unique<JJpegMarker>(
        reinterpret_cast<const uint8_t*>(payload.constData()), uint32_t(payload.size()), code));
}

// A record of fields that stay and fields that read as a location, in every
// carrier the writers judge.
void fill(JImageMetadata& r) {
    setText(r.imageDescription, kPlace);
    setText(r.artist, "Ann");
    setText(r.copyright, "Lat 48.1375 Lon 11.5750");
    setText(r.imageUniqueId, "A1");
    r.userComment = bytes<uint8_t>(QByteArray("ASCII\0\0\0", 8) + kPlace);
    r.iptc = bytes<uint8_t>(dataset(25, "sea") + dataset(25, "geo:lat=48.137500") +
                            dataset(120, kPlace) + dataset(90, kPlace) + dataset(90, "Munich") +
                            dataset(200, kPlace, 1));
    r.xmp = bytes<uint8_t>(kPacket);
    keep(r, 0xFE, kPlace);
    keep(r, 0xFE, "Gate 4");
    keep(r, 0xFE, "Lat 48.1375 Lon 11.5750");
    keep(r, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + kPacket);
}

class FieldsLeftOut : public GlobalTileCacheTest {
protected:
    // A save of a document holding fill's record, with or without the
    // location; the record afterwards is the document's.
    JSaveReport save(JImageFileType type, bool keepLocation) {
        image = std::make_unique<JImage>(16, 16);
        fill(image->metadata());
        JSaveInfo info;
        info.path = dir.file(isJpeg(type) ? "out.jpg" : "out.tif");
        info.setDefaults(image->metadata());
        info.fileType = type;
        info.depth = 8;
        info.pixelType = JPixelType::Rgb;
        info.saveIPTC = true;
        info.saveXMP = true;
        info.saveGPS = keepLocation;
        return writeImageFile(*image, info, nullptr);
    }
    static bool isJpeg(JImageFileType type) {
        return type == JImageFileType::Jpeg || type == JImageFileType::JpegExif;
    }

    TestDir dir;
    std::unique_ptr<JImage> image;
};

}  // namespace

TEST_F(FieldsLeftOut, EachWriterReportsWhatItLeftOut) {
    const std::vector<JTiffFieldLeftOut> ifd0 = {{270, "imageDescription"}, {33432, "copyright"}};
    std::vector<JTiffFieldLeftOut> withExif = ifd0;
    withExif.push_back({37510, "userComment"});
    // The first keyword of two, the caption, the first city of two (the
    // one shown is the second), and a dataset of another record.
    const std::vector<JIptcLeftOut> iptc = {
        {2, 25, 1, true}, {2, 120, 0, true}, {2, 90, 0, false}, {1, 200, 0, true}};
    struct Case {
        JImageFileType type;
        std::vector<JTiffFieldLeftOut> tiff;
        int64_t comments;
    };
    const Case cases[] = {
        {JImageFileType::Tiff, ifd0, 0},
        {JImageFileType::TiffExif, withExif, 0},
        {JImageFileType::JpegExif, withExif, 2},
        // Without EXIF nothing of the directories is written, nor judged.
        {JImageFileType::Jpeg, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        const JSaveReport report = save(c.type, false);
        EXPECT_TRUE(report.xmpLeftOut.empty());
        EXPECT_EQ(report.fields.tiff, c.tiff);
        EXPECT_EQ(report.fields.iptc, iptc);
        EXPECT_EQ(report.fields.jpegComments, c.comments);
        // The attribute first, then the description's item.
        EXPECT_EQ(report.fields.xmp,
                  (std::vector<JXmpEntriesLeftOut>{{JXmpProperty::Other, 1},
                                                   {JXmpProperty::Description, 1}}));
        // The document keeps all of it.
        JImageMetadata whole;
        fill(whole);
        EXPECT_EQ(QString::fromLatin1(image->metadata().imageDescription.data()),
                  QString::fromLatin1(kPlace));
        EXPECT_EQ(blockOf(image->metadata().iptc), blockOf(whole.iptc));
        EXPECT_EQ(blockOf(image->metadata().xmp), blockOf(whole.xmp));

        const JSaveReport kept = save(c.type, true);
        EXPECT_TRUE(kept.fields.empty());
        EXPECT_EQ(kept.fields, JFieldsLeftOut{});
    }
}

namespace {

// The fields of a record that nothing in reads as a location, among them
// those a new Exif block is written without.
void fillPlain(JImageMetadata& r) {
    setText(r.make, "Tarncam");
    r.xResolution.set(300.0f);
    r.resolutionUnit.set(JResolutionUnit::Inch);
    r.userComment = bytes<uint8_t>(QByteArray("ASCII\0\0\0Dusk", 12));
    r.sharpness.set(1);
    const int32_t zone[] = {-5};
    r.timeZoneOffset = JArray<int32_t>(zone, 1);
    setText(r.subSecTime, "42");
    r.compressedBitsPerPixel.set(4.0f);
    setText(r.imageHistory, "cropped");
    r.imageNumber.set(7u);
    setText(r.securityClassification, "U");
    r.selfTimerMode.set(10);
    r.interlace.set(1);
    r.batteryLevel.set(0.5f);
    r.iptc = bytes<uint8_t>(dataset(25, "sea"));
    r.iccProfile = bytes<uint8_t>(QByteArray(200, 'p'));
}

// The tags exiftool lists in a file, by their names.
QStringList tagsIn(const QString& path) {
    QProcess p;
    p.start("exiftool", {"-s", "-s", "-a", "-n", "-G0", "-j", path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QJsonArray files = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return files.isEmpty() ? QStringList() : files.first().toObject().keys();
}

}  // namespace

// Each writer tells which of the record's fields it wrote: a TIFF file its
// flavour's directories (Plain TIFF: IFD0 only; TIFF/EP: its own fields in
// IFD0; TIFF/Exif: the EXIF directory) with the IPTC block and the ICC
// profile; a JPEG the Exif block it writes anew without the location, or
// none without EXIF, where the JFIF marker holds the resolution; the IPTC
// block and ICC profile in their markers. exiftool finds in the file what
// the report says is there, and not what it says is not.
TEST_F(FieldsLeftOut, EachWriterTellsWhichFieldsTheFileHolds) {
    const bool tool = !QStandardPaths::findExecutable("exiftool").isEmpty();
    // The fields asked about, with the tag exiftool names (empty: not asked
    // of exiftool, which reads the resolution of a file without Exif from
    // its JFIF marker as well).
    const std::vector<std::pair<QString, QString>> asked = {
        {"make", "Make"},
        {"xResolution", ""},
        {"dateTime", "ModifyDate"},
        {"userComment", "UserComment"},
        {"sharpness", "Sharpness"},
        {"timeZoneOffset", "TimeZoneOffset"},
        {"subSecTime", "SubSecTime"},
        {"compressedBitsPerPixel", "CompressedBitsPerPixel"},
        {"imageHistory", "ImageHistory"},
        {"imageNumber", "ImageNumber"},
        {"securityClassification", "SecurityClassification"},
        {"selfTimerMode", "SelfTimerMode"},
        {"interlace", "Interlace"},
        {"batteryLevel", "BatteryLevel"},
        {"iptc", "Keywords"},
        {"iccProfile", ""},
    };
    const QStringList exif = {"make",      "xResolution", "dateTime",  "userComment",
                              "sharpness", "iptc",        "iccProfile"};
    struct Case {
        JImageFileType type;
        QStringList held;
    };
    const Case cases[] = {
        {JImageFileType::Tiff, {"make", "xResolution", "dateTime", "iptc", "iccProfile"}},
        {JImageFileType::TiffEp,
         {"make", "xResolution", "dateTime", "timeZoneOffset", "imageHistory", "imageNumber",
          "securityClassification", "selfTimerMode", "interlace", "batteryLevel", "iptc",
          "iccProfile"}},
        {JImageFileType::TiffExif, exif},
        {JImageFileType::JpegExif, exif},
        {JImageFileType::Jpeg, {"xResolution", "iptc", "iccProfile"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        auto doc = std::make_unique<JImage>(16, 16);
        fillPlain(doc->metadata());
        JSaveInfo info;
        info.path = dir.file(isJpeg(c.type) ? "plain.jpg" : "plain.tif");
        info.setDefaults(doc->metadata());
        info.fileType = c.type;
        info.depth = 8;
        info.pixelType = JPixelType::Rgb;
        info.saveIPTC = true;
        info.saveICC = true;
        info.saveGPS = false;
        const JSaveReport report = writeImageFile(*doc, info, nullptr);
        EXPECT_TRUE(report.withoutLocation);
        EXPECT_TRUE(report.fields.empty());
        EXPECT_EQ(report.written.fileType, c.type);
        ASSERT_TRUE(report.written.names.has_value());
        const QStringList tags = tool ? tagsIn(info.path) : QStringList();
        for (const auto& [field, tag] : asked) {
            SCOPED_TRACE(field.toStdString());
            EXPECT_EQ(report.written.holds(field), c.held.contains(field));
            if (tool && !tag.isEmpty()) {
                EXPECT_EQ(!tags.filter(QRegularExpression(":" + tag + "$")).isEmpty(),
                          c.held.contains(field))
                    << tags.join(' ').toStdString();
            }
        }
    }
    // Without the options, neither the IPTC block nor the profile.
    auto doc = std::make_unique<JImage>(16, 16);
    fillPlain(doc->metadata());
    JSaveInfo info;
    info.path = dir.file("bare.jpg");
    info.setDefaults(doc->metadata());
    info.fileType = JImageFileType::JpegExif;
    info.saveGPS = true;
    const JSaveReport bare = writeImageFile(*doc, info, nullptr);
    EXPECT_FALSE(bare.withoutLocation);
    EXPECT_TRUE(bare.written.holds(QStringLiteral("make")));
    EXPECT_FALSE(bare.written.holds(QStringLiteral("iptc")));
    EXPECT_FALSE(bare.written.holds(QStringLiteral("iccProfile")));
    // A report no save made takes every field as held.
    EXPECT_TRUE(JSaveReport{}.written.holds(QStringLiteral("subSecTime")));
}

// A JPEG's own Exif block that goes out as it came holds what it held, also
// what a new block is written without; once the location is left out, the
// new block holds only what Calvora writes.
TEST_F(FieldsLeftOut, AnOriginalExifBlockHoldsWhatItHeld) {
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool missing";
    auto doc = std::make_unique<JImage>(16, 16);
    setText(doc->metadata().make, "Tarncam");
    JSaveInfo info;
    info.path = dir.file("camera.jpg");
    info.setDefaults(doc->metadata());
    info.fileType = JImageFileType::JpegExif;
    info.saveGPS = true;
    (void)writeImageFile(*doc, info, nullptr);
    QProcess p;
    p.start("exiftool",
            {"-q", "-overwrite_original", "-SubSecTime=42", "-TimeZoneOffset=-5", info.path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    JImage camera(1, 1);
    readImageFile(info.path, camera, JLoadMode::Open, nullptr);
    ASSERT_EQ(textOf(camera.metadata().subSecTime), "42");
    for (const bool keepLocation : {true, false}) {
        SCOPED_TRACE(keepLocation);
        JSaveInfo again;
        again.path = dir.file(keepLocation ? "kept.jpg" : "new.jpg");
        again.setDefaults(camera.metadata());
        again.fileType = JImageFileType::JpegExif;
        again.saveGPS = keepLocation;
        const JSaveReport report = writeImageFile(camera, again, nullptr);
        EXPECT_TRUE(report.written.holds(QStringLiteral("make")));
        EXPECT_EQ(report.written.holds(QStringLiteral("subSecTime")), keepLocation);
        EXPECT_EQ(report.written.holds(QStringLiteral("timeZoneOffset")), keepLocation);
        EXPECT_EQ(tagsIn(again.path).contains("EXIF:SubSecTime"), keepLocation);
    }
}

// A field is told to the innermost log alive on the thread, once, and to
// none when none is alive.
TEST(FieldsLeftOutLog, TheInnermostLogHearsEachFieldOnce) {
    JFieldsLeftOutLog::noteJpegComment();  // no log: nowhere
    JFieldsLeftOutLog outer;
    {
        JFieldsLeftOutLog inner;
        JFieldsLeftOutLog::noteTiff(270, "imageDescription");
        JFieldsLeftOutLog::noteTiff(270, "imageDescription");
        JFieldsLeftOutLog::noteIptc({{2, 25, 0, true}});
        JFieldsLeftOutLog::noteJpegComment();
        JFieldsLeftOutLog::noteXmpEntries({{JXmpProperty::Keyword, 2}});
        JFieldsLeftOutLog::noteXmpEntries({{JXmpProperty::Other, 1}, {JXmpProperty::Keyword, 1}});
        JFieldsLeftOutLog::noteWritten("make");
        JFieldsLeftOutLog::noteWritten("iptc");
        JFieldsLeftOutLog::noteWritten("make");
        EXPECT_EQ(inner.fields().tiff, (std::vector<JTiffFieldLeftOut>{{270, "imageDescription"}}));
        EXPECT_EQ(inner.fields().iptc, (std::vector<JIptcLeftOut>{{2, 25, 0, true}}));
        EXPECT_EQ(inner.fields().jpegComments, 1);
        EXPECT_EQ(inner.fields().xmp, (std::vector<JXmpEntriesLeftOut>{{JXmpProperty::Keyword, 3},
                                                                       {JXmpProperty::Other, 1}}));
        EXPECT_EQ(inner.fields().xmpEntryCount(), 4);
        EXPECT_EQ(inner.written(), (std::vector<QString>{"make", "iptc"}));
    }
    EXPECT_TRUE(outer.fields().empty());
    EXPECT_TRUE(outer.written().empty());
}

// The IPTC block's datasets that went, with which of their number each was
// and whether it was the last; a block kept with the position tells none.
TEST(IptcLeftOut, SaysWhichDatasetsWent) {
    const JArray<unsigned char> block =
        bytes<unsigned char>(dataset(25, kPlace) + dataset(25, "sea") + dataset(25, kPlace) +
                             dataset(120, kPlace) + dataset(5, "Title") + dataset(120, "Harbour"));
    std::vector<JIptcLeftOut> leftOut;
    const JArray<unsigned char> out = iptcWithoutPosition(block, &leftOut);
    EXPECT_EQ(leftOut,
              (std::vector<JIptcLeftOut>{{2, 25, 0, false}, {2, 25, 2, true}, {2, 120, 0, false}}));
    EXPECT_EQ(out.count(), bytes<unsigned char>(dataset(25, "sea") + dataset(5, "Title") +
                                                dataset(120, "Harbour"))
                               .count());
    std::vector<JIptcLeftOut> none;
    (void)iptcForSave(block, true, &none);
    EXPECT_TRUE(none.empty());
    // Added to what the list held.
    (void)iptcForSave(block, false, &leftOut);
    EXPECT_EQ(leftOut.size(), 6u);
}
