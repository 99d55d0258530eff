// What a save carries over from the file it came from: no location when the
// request leaves GPS out (XMP included), an XMP orientation that fits turned
// pixels, fractions exactly as the camera stored them, and the same maker
// notes from every save of one document.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QMap>
#include <QString>
#include <optional>

#include "core/metadata/jimagemetadata.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jxmppacket.h"
#include "support/globaltilecache.h"
#include "support/saverequest.h"
#include "support/tempdir.h"
#include "support/tiffbuilder.h"
#include "support/tiffwalk.h"

using namespace jpegtest;

namespace {

// ---------------------------------------------------------------------------
// The packet edits, byte for byte

struct XmpCase {
    const char* name;
    QByteArray packet;
    std::optional<QByteArray> withoutGps;  // none: cannot be cleaned, left out
    QByteArray upright;
};

const QByteArray kDeclare =
    R"( xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:tiff="http://ns.adobe.com/tiff/1.0/")";

const std::vector<XmpCase> kXmpCases = {
    {"attributes",
     "<rdf:Description" + kDeclare +
         R"( exif:GPSLatitude="48,30.0N" tiff:Orientation="6" exif:GPSLongitude='11,15.0E' exif:FNumber="28/10"/>)",
     "<rdf:Description" + kDeclare + R"( tiff:Orientation="6" exif:FNumber="28/10"/>)",
     "<rdf:Description" + kDeclare +
         R"( exif:GPSLatitude="48,30.0N" tiff:Orientation="1" exif:GPSLongitude='11,15.0E' exif:FNumber="28/10"/>)"},
    {"elements",
     "<rdf:Description" + kDeclare +
         ">\n <exif:GPSLatitude>48,30.0N</exif:GPSLatitude>\n"
         " <exif:GPSVersionID><rdf:Seq><rdf:li>2.2</rdf:li></rdf:Seq></exif:GPSVersionID>\n"
         " <exif:GPSAltitude/>\n <tiff:Orientation>8</tiff:Orientation>\n"
         " <exif:FNumber>28/10</exif:FNumber>\n</rdf:Description>",
     "<rdf:Description" + kDeclare +
         ">\n <tiff:Orientation>8</tiff:Orientation>\n"
         " <exif:FNumber>28/10</exif:FNumber>\n</rdf:Description>",
     "<rdf:Description" + kDeclare +
         ">\n <exif:GPSLatitude>48,30.0N</exif:GPSLatitude>\n"
         " <exif:GPSVersionID><rdf:Seq><rdf:li>2.2</rdf:li></rdf:Seq></exif:GPSVersionID>\n"
         " <exif:GPSAltitude/>\n <tiff:Orientation>1</tiff:Orientation>\n"
         " <exif:FNumber>28/10</exif:FNumber>\n</rdf:Description>"},
    // The local name decides, whatever the prefix or namespace: GPS data of
    // another standard's namespace goes too (it used to stay).
    {"own prefixes",
     R"(<rdf:Description xmlns:e="http://ns.adobe.com/exif/1.0/" xmlns:exifEX="http://cipa.jp/exif/1.0/" e:GPSLatitude="1" exifEX:GPSHPositioningError="5" e:ISO="100"/>)",
     R"(<rdf:Description xmlns:e="http://ns.adobe.com/exif/1.0/" xmlns:exifEX="http://cipa.jp/exif/1.0/" e:ISO="100"/>)",
     R"(<rdf:Description xmlns:e="http://ns.adobe.com/exif/1.0/" xmlns:exifEX="http://cipa.jp/exif/1.0/" e:GPSLatitude="1" exifEX:GPSHPositioningError="5" e:ISO="100"/>)"},
    // A drone maker's namespace, its misspelt longitude and altitudes, in
    // either case and as attributes or elements; a namespace whose prefix
    // says GPS keeps its declaration.
    {"maker namespace",
     R"(<rdf:Description xmlns:drone-x="http://www.example.com/drone/1.0/" xmlns:gpsx="http://example.com/g/" drone-x:GpsLatitude="+35.1" drone-x:GPSLongtitude='+139.2' drone-x:AbsoluteAltitude="+40.5" drone-x:FlightYawDegree="12">)"
     "\n <drone-x:RelativeAltitude>+12.0</drone-x:RelativeAltitude>\n"
     " <drone-x:latitude>35.1</drone-x:latitude>\n "
     "<drone-x:Model>M</drone-x:Model>\n</rdf:Description>",
     R"(<rdf:Description xmlns:drone-x="http://www.example.com/drone/1.0/" xmlns:gpsx="http://example.com/g/" drone-x:FlightYawDegree="12">)"
     "\n <drone-x:Model>M</drone-x:Model>\n</rdf:Description>",
     R"(<rdf:Description xmlns:drone-x="http://www.example.com/drone/1.0/" xmlns:gpsx="http://example.com/g/" drone-x:GpsLatitude="+35.1" drone-x:GPSLongtitude='+139.2' drone-x:AbsoluteAltitude="+40.5" drone-x:FlightYawDegree="12">)"
     "\n <drone-x:RelativeAltitude>+12.0</drone-x:RelativeAltitude>\n"
     " <drone-x:latitude>35.1</drone-x:latitude>\n "
     "<drone-x:Model>M</drone-x:Model>\n</rdf:Description>"},
    // UTF-8 text with nothing to edit comes back byte for byte, its spacing
    // and quotes included.
    {"nothing to edit", "<x:xmpmeta a = 'caf\xC3\xA9'>\xE2\x82\xAC 24/1 70/1</x:xmpmeta >\n",
     "<x:xmpmeta a = 'caf\xC3\xA9'>\xE2\x82\xAC 24/1 70/1</x:xmpmeta >\n",
     "<x:xmpmeta a = 'caf\xC3\xA9'>\xE2\x82\xAC 24/1 70/1</x:xmpmeta >\n"},
    // Bytes that are no UTF-8 XML cannot be looked at (they used to go out).
    {"no xml", "<x:xmpmeta>\xE9 binary\xFF</x:xmpmeta>", std::nullopt,
     "<x:xmpmeta>\xE9 binary\xFF</x:xmpmeta>"},
    // A location whose end is missing cannot be cut out (it used to stay).
    {"element without its end", "<rdf:Description" + kDeclare + "><exif:GPSLatitude>48",
     std::nullopt, "<rdf:Description" + kDeclare + "><exif:GPSLatitude>48"},
};

class XmpEdits : public ::testing::TestWithParam<XmpCase> {};

TEST_P(XmpEdits, ChangeOnlyWhatTheSaveAsksFor) {
    const XmpCase& c = GetParam();
    EXPECT_EQ(xmpWithoutGps(c.packet), c.withoutGps);
    EXPECT_EQ(xmpWithNormalOrientation(c.packet), c.upright);
    EXPECT_EQ(xmpForSave(c.packet, true, false), c.packet);
}

INSTANTIATE_TEST_SUITE_P(Packets, XmpEdits, ::testing::ValuesIn(kXmpCases),
                         [](const ::testing::TestParamInfo<XmpCase>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(' ', '_');
                             return name.toStdString();
                         });

// ---------------------------------------------------------------------------
// Saves of a document

class SaveFidelity : public GlobalTileCacheTest {
protected:
    void SetUp() override {
        GlobalTileCacheTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        if (!haveTool("cjpeg") || !haveTool("exiftool"))
            GTEST_SKIP() << "cjpeg or exiftool missing";
    }

    // A small JPEG from the command-line encoder, without its APP markers
    // when segments are given, which then go in their place.
    QString plainJpeg(const QString& name, const std::vector<Segment>& segments = {}) {
        MemImage img(40, 24);
        paintTestPicture(img, 3);
        const QString ppm = dir.file(name + ".ppm");
        const QString jpg = dir.file(name + ".jpg");
        EXPECT_TRUE(writeBytes(ppm, pnmOf(img, false)));
        EXPECT_EQ(runTool("cjpeg", {"-outfile", jpg, ppm}).exitCode, 0);
        if (!segments.empty()) {
            EXPECT_TRUE(writeBytes(jpg, spliceSegments(readBytes(jpg), segments, true)));
        }
        return jpg;
    }

    QByteArray tool(const QStringList& args) {
        const ToolRun r = runTool("exiftool", args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    }

    TestDir dir;
};

// A camera JPEG and a TIFF with a location in EXIF and in XMP and an XMP
// orientation, each saved in its own format, with and without GPS, upright
// and turned. Without GPS neither block holds a location and the rest of the
// packet stays; turned pixels say orientation 1 in XMP as in EXIF.
TEST_F(SaveFidelity, XmpFollowsTheRequestAndThePixels) {
    const QString jpegSource = plainJpeg("camera");
    const QString tiffSource = dir.file("camera.tif");
    {
        JImage doc(1, 1);
        readImageFile(jpegSource, doc, JLoadMode::Open, nullptr);
        writeImageFile(doc, documentSaveInfo(tiffSource, false, true), nullptr);
    }
    for (const QString& source : {jpegSource, tiffSource})
        tool({"-q", "-overwrite_original", "-IFD0:Orientation#=6", "-GPSLatitude=48.5",
              "-GPSLatitudeRef=N", "-XMP-exif:GPSLatitude=48.5 N", "-XMP-exif:GPSLongitude=11.25 E",
              "-XMP-dc:Title=Harbour", "-XMP-tiff:Orientation#=6", source});

    struct Case {
        bool jpeg, saveGps, rotated;
    };
    for (const Case c :
         {Case{true, true, false}, Case{true, false, false}, Case{true, true, true},
          Case{false, true, false}, Case{false, false, false}, Case{false, false, true}}) {
        const QString name = QString("%1-gps%2-turned%3")
                                 .arg(c.jpeg ? "jpeg" : "tiff")
                                 .arg(c.saveGps)
                                 .arg(c.rotated);
        SCOPED_TRACE(name.toStdString());
        const QString source = c.jpeg ? jpegSource : tiffSource;
        const QByteArray sourcePacket = tool({"-b", "-XMP", source});
        ASSERT_TRUE(sourcePacket.contains("GPSLatitude"));
        JImage doc(1, 1);
        readImageFile(source, doc, JLoadMode::Open, nullptr);
        if (c.rotated)
            doc.rotateRight(nullptr);
        const QString saved = dir.file(name + (c.jpeg ? ".jpg" : ".tif"));
        writeImageFile(doc, documentSaveInfo(saved, c.jpeg, c.saveGps), nullptr);

        const QMap<QString, QString> xmp =
            toolTags(saved, {"-XMP-exif:GPSLatitude", "-XMP-exif:GPSLongitude", "-XMP-dc:Title",
                             "-XMP-tiff:Orientation"});
        EXPECT_EQ(xmp["GPSLatitude"] != "-", c.saveGps);
        EXPECT_EQ(xmp["GPSLongitude"] != "-", c.saveGps);
        EXPECT_EQ(xmp["Title"], "Harbour");
        EXPECT_EQ(xmp["Orientation"], c.rotated ? "1" : "6");
        const QMap<QString, QString> exif =
            toolTags(saved, {"-GPS:GPSLatitude", "-IFD0:Orientation"});
        EXPECT_EQ(exif["GPSLatitude"] != "-", c.saveGps);
        EXPECT_EQ(exif["Orientation"], c.rotated ? "1" : "6");
        const QByteArray packet = tool({"-b", "-XMP", saved});
        EXPECT_EQ(packet.contains("GPS"), c.saveGps);
        if (c.saveGps && !c.rotated) {
            EXPECT_EQ(packet, sourcePacket);
        }
    }
}

// A drone's JPEG: its location in its maker's XMP namespace (with the maker's
// misspelt longitude) and, in EXIF's XMP fields, in Extended XMP cut over two
// markers. Both used to survive a save without GPS. Now no location leaves in
// any form, and the rest, the Extended XMP's other property included, stays
// readable (the tool reads Extended XMP only under the GUID the main packet
// names, so that the new part is named right).
TEST_F(SaveFidelity, NoLocationLeavesInAMakersOrExtendedXmp) {
    const QByteArray extension =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "exif:GPSLatitude='48,30.0N' exif:GPSLongitude='11,15.0E'><dc:source>" +
        QByteArray(100000, 'x') + "</dc:source></rdf:Description></rdf:RDF></x:xmpmeta>";
    const QByteArray guid =
        QCryptographicHash::hash(extension, QCryptographicHash::Md5).toHex().toUpper();
    const QByteArray main =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:xmpNote='http://ns.adobe.com/xmp/note/' "
        "xmlns:drone-dji='http://www.dji.com/drone-dji/1.0/' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/' xmpNote:HasExtendedXMP='" +
        guid +
        "' drone-dji:GpsLatitude='+35.1' drone-dji:GpsLongtitude='+139.2' "
        "drone-dji:AbsoluteAltitude='+40.5' drone-dji:FlightYawDegree='+12.0'><dc:title><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>Harbour</rdf:li></rdf:Alt></dc:title></rdf:Description>"
        "</rdf:RDF></x:xmpmeta>";
    std::vector<Segment> segments = {{0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + main}};
    constexpr qsizetype kPiece = 65533 - 75;
    for (qsizetype at = 0; at < extension.size(); at += kPiece) {
        QByteArray payload = QByteArray("http://ns.adobe.com/xmp/extension/", 35) + guid;
        for (const uint32_t v : {uint32_t(extension.size()), uint32_t(at)})
            for (int shift = 24; shift >= 0; shift -= 8)
                payload.append(char(v >> shift));
        segments.push_back({0xE1, payload + extension.mid(at, kPiece)});
    }
    ASSERT_EQ(segments.size(), 3u);
    const QString source = plainJpeg("drone", segments);

    const QStringList location = {"-XMP:*GPS*", "-XMP:*Latitude*", "-XMP:*Longitude*",
                                  "-XMP:*Longtitude*", "-XMP:*Altitude*"};
    auto locationTags = [&](const QString& path) {
        return QString::fromUtf8(
                   tool(QStringList{"-n", "-G1", "-a", "-s"} + location + QStringList{path}))
            .trimmed();
    };
    const QString sourceTags = locationTags(source);
    for (const char* tag :
         {"GPSLatitude", "GPSLongtitude", "AbsoluteAltitude", "GPSLongitude", "[XMP-drone-dji]"})
        ASSERT_TRUE(sourceTags.contains(tag)) << tag << " in " << sourceTags.toStdString();
    ASSERT_TRUE(sourceTags.contains("[XMP-exif]")) << "the Extended XMP is read";

    for (const bool saveGps : {false, true}) {
        SCOPED_TRACE(saveGps);
        JImage doc(1, 1);
        readImageFile(source, doc, JLoadMode::Open, nullptr);
        const QString saved = dir.file(QString("saved-gps%1.jpg").arg(saveGps));
        writeImageFile(doc, documentSaveInfo(saved, true, saveGps), nullptr);
        const QString tags = locationTags(saved);
        if (saveGps) {
            EXPECT_EQ(tags, sourceTags);
        } else {
            EXPECT_EQ(tags, QString());
        }
        const QMap<QString, QString> kept =
            toolTags(saved, {"-XMP-dc:Title", "-XMP-dc:Source", "-XMP-drone-dji:FlightYawDegree"});
        EXPECT_EQ(kept["Title"], "Harbour");
        EXPECT_EQ(kept["Source"], QString(100000, 'x'));
        EXPECT_EQ(kept["FlightYawDegree"], "+12.0");
        const QByteArray bytes = readBytes(saved);
        EXPECT_EQ(bytes.contains(guid), saveGps) << "the edited part has a GUID of its own";
        EXPECT_EQ(bytes.contains("GPSLatitude") || bytes.contains("GpsL"), saveGps);
    }
}

// The fractions of a GPS block as cameras write them: 0/0 for "no fix", a
// time stamp with hundredths. Every save writes them back as stored; a value
// changed since reading gets a fraction of its own.
TEST_F(SaveFidelity, FractionsComeBackAsStored) {
    TiffBuilder b;
    const uint32_t strip = b.append(std::vector<uint8_t>(4 * 2, 0x80));
    TiffBuilder::Ifd gps = b.ifd();
    gps.bytes(0, TiffBuilder::BYTE, {2, 2, 0, 0})
        .ascii(1, "N")
        .rationals(2, {{48, 1}, {30, 1}, {0, 0}})
        .rationals(6, {{0, 0}})
        .rationals(7, {{11, 1}, {46, 1}, {999, 100}});
    const uint32_t gpsAt = b.writeIfd(gps);
    TiffBuilder::Ifd ifd0 = b.ifd();
    ifd0.longs(256, {4})
        .longs(257, {2})
        .shorts(258, {8})
        .shorts(259, {1})
        .shorts(262, {1})
        .longs(273, {strip})
        .shorts(277, {1})
        .longs(278, {2})
        .rationals(282, {{300, 1}})
        .rationals(283, {{300, 1}})
        .longs(34853, {gpsAt});
    b.setFirstIfd(b.writeIfd(ifd0));
    const QString source = dir.file("gps.tif");
    ASSERT_TRUE(writeBytes(source, QByteArray(b.str().data(), qsizetype(b.str().size()))));

    using Fractions = std::vector<std::pair<uint32_t, uint32_t>>;
    auto gpsFractions = [](const tiffwalk::File& f, uint16_t tag) {
        const tiffwalk::Directory ifd = f.directory(f.firstIfd());
        const tiffwalk::Entry* pointer = ifd.find(34853);
        Fractions out;
        if (!pointer)
            return out;
        const tiffwalk::Directory g = f.directory(f.u32(pointer->valueOffset));
        if (const tiffwalk::Entry* e = g.find(tag))
            for (uint32_t i = 0; i < e->count; ++i)
                out.push_back(f.fraction(*e, i));
        return out;
    };
    for (const bool jpeg : {false, true}) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(jpeg ? "jpeg" : "tiff") + (changed ? ", changed" : ""));
            JImage doc(1, 1);
            readImageFile(source, doc, JLoadMode::Open, nullptr);
            ASSERT_TRUE(doc.metadata().gps);
            if (changed)
                doc.metadata().gps->altitude.set(5.0f);
            const QString saved = dir.file(jpeg ? "saved.jpg" : "saved.tif");
            writeImageFile(doc, documentSaveInfo(saved, jpeg, true), nullptr);

            const QByteArray block =
                jpeg ? markerPayload(saved, isExifMarker).mid(6) : readBytes(saved);
            const tiffwalk::File f(block);
            EXPECT_EQ(gpsFractions(f, 2), (Fractions{{48, 1}, {30, 1}, {0, 0}}));
            EXPECT_EQ(gpsFractions(f, 7), (Fractions{{11, 1}, {46, 1}, {999, 100}}));
            const Fractions altitude = gpsFractions(f, 6);
            ASSERT_EQ(altitude.size(), 1u);
            if (changed) {
                ASSERT_NE(altitude[0].second, 0u);
                EXPECT_EQ(double(altitude[0].first) / altitude[0].second, 5.0);
            } else {
                EXPECT_EQ(altitude[0], (std::pair<uint32_t, uint32_t>{0, 0}));
            }
            EXPECT_EQ(tool({"-s3", "-GPS:GPSTimeStamp", saved}).trimmed(), "11:46:09.99");
        }
    }
}

// A JPEG whose Exif block carries maker notes: saved as JPEG, then as TIFF,
// then as JPEG again from the same document, both JPEGs carry the source's
// block, maker notes and all.
TEST_F(SaveFidelity, EverySaveKeepsTheMakerNotes) {
    TiffBuilder b;
    const uint32_t noteAt = b.nextPosition();
    TiffBuilder::Ifd note = b.ifd();
    note.ascii(6, "IMG:Model JPEG").ascii(7, "Firmware 1.0.2").longs(8, {1234567});
    b.writeIfdTableFirst(note);
    const uint32_t noteBytes = uint32_t(b.bytes().size()) - noteAt;
    TiffBuilder::Ifd exif = b.ifd();
    exif.shorts(34855, {400}).raw(37500, TiffBuilder::UNDEFINED, noteBytes, noteAt);
    const uint32_t exifAt = b.writeIfd(exif);
    TiffBuilder::Ifd ifd0 = b.ifd();
    ifd0.ascii(271, "Canon").ascii(272, "Model").shorts(274, {1}).longs(34665, {exifAt});
    b.setFirstIfd(b.writeIfd(ifd0));
    const QByteArray block =
        QByteArray("Exif\0\0", 6) + QByteArray(b.str().data(), qsizetype(b.str().size()));
    const QString source = plainJpeg("notes", {{JJpegCode::App1, block}});

    JImage doc(1, 1);
    readImageFile(source, doc, JLoadMode::Open, nullptr);
    ASSERT_TRUE(doc.metadata().canon);
    const QString first = dir.file("first.jpg");
    const QString between = dir.file("between.tif");
    const QString second = dir.file("second.jpg");
    writeImageFile(doc, documentSaveInfo(first, true, true), nullptr);
    writeImageFile(doc, documentSaveInfo(between, false, true), nullptr);
    writeImageFile(doc, documentSaveInfo(second, true, true), nullptr);

    for (const QString& path : {first, second}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(markerPayload(path, isExifMarker), block);
        const QMap<QString, QString> tags =
            toolTags(path, {"-Canon:CanonImageType", "-Canon:CanonFirmwareVersion"});
        EXPECT_EQ(tags["CanonImageType"], "IMG:Model JPEG");
        EXPECT_EQ(tags["CanonFirmwareVersion"], "Firmware 1.0.2");
    }
}

}  // namespace
