// A save told to leave GPS out carries no position in any XMP it writes: not
// in another vocabulary, under a prefix of any letters, in UTF-16 or UTF-32,
// nor in a marker the writer cannot clean, which it then leaves out. With GPS
// the same files go out as they came.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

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

using namespace jpegtest;

namespace {

// ---------------------------------------------------------------------------
// Encodings

enum class Encoding { Utf8, Utf16Le, Utf16BeMarked, Utf16LeMarked, Utf32Le, Utf32BeMarked };

const std::vector<Encoding> kEncodings = {Encoding::Utf8,          Encoding::Utf16Le,
                                          Encoding::Utf16BeMarked, Encoding::Utf16LeMarked,
                                          Encoding::Utf32Le,       Encoding::Utf32BeMarked};

const char* nameOf(Encoding e) {
    switch (e) {
        case Encoding::Utf8:
            return "utf8";
        case Encoding::Utf16Le:
            return "utf16le";
        case Encoding::Utf16BeMarked:
            return "utf16be_bom";
        case Encoding::Utf16LeMarked:
            return "utf16le_bom";
        case Encoding::Utf32Le:
            return "utf32le";
        case Encoding::Utf32BeMarked:
            return "utf32be_bom";
    }
    return "";
}

QByteArray encoded(const QString& text, Encoding e) {
    using C = QStringConverter;
    auto with = [&](C::Encoding encoding, bool mark) {
        QStringEncoder encoder(encoding, mark ? C::Flag::WriteBom : C::Flag::Default);
        return QByteArray(encoder(text));
    };
    switch (e) {
        case Encoding::Utf8:
            break;
        case Encoding::Utf16Le:
            return with(C::Utf16LE, false);
        case Encoding::Utf16BeMarked:
            return with(C::Utf16BE, true);
        case Encoding::Utf16LeMarked:
            return with(C::Utf16LE, true);
        case Encoding::Utf32Le:
            return with(C::Utf32LE, false);
        case Encoding::Utf32BeMarked:
            return with(C::Utf32BE, true);
    }
    return text.toUtf8();
}

QByteArray utf16le(const QString& text) {
    return encoded(text, Encoding::Utf16Le);
}

// ---------------------------------------------------------------------------
// The packet edit, in every encoding

struct TextCase {
    const char* name;
    QString packet;
    std::optional<QString> withoutGps;  // none: the packet cannot be cleaned
};

const QString kGeo = QStringLiteral("http://www.w3.org/2003/01/geo/wgs84_pos#");

const std::vector<TextCase> kTextCases = {
    // The W3C vocabulary's short names, exactly, in any case; RDF's Alt and
    // names that only contain "lat" or "lon" stay, as do place names.
    {"w3c_geo",
     "<rdf:Description xmlns:geo=\"" + kGeo +
         "\" geo:lat=\"48.1357\" geo:long='11.2468' geo:alt=\"520\" dc:format=\"image/jpeg\">\n"
         " <geo:lat_long>48.1357,11.2468</geo:lat_long>\n"
         " <geo:Point><geo:Lat>48.1357</geo:Lat><geo:lon>11.2468</geo:lon>"
         "<geo:lng>11.2468</geo:lng></geo:Point>\n"
         " <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Flat along the salt lake</rdf:li>"
         "</rdf:Alt></dc:title>\n"
         " <photoshop:City>Lakeside</photoshop:City>\n"
         " <Iptc4xmpCore:Location>Pier</Iptc4xmpCore:Location>\n</rdf:Description>",
     "<rdf:Description xmlns:geo=\"" + kGeo +
         "\" dc:format=\"image/jpeg\">\n"
         " <geo:Point></geo:Point>\n"
         " <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Flat along the salt lake</rdf:li>"
         "</rdf:Alt></dc:title>\n"
         " <photoshop:City>Lakeside</photoshop:City>\n"
         " <Iptc4xmpCore:Location>Pier</Iptc4xmpCore:Location>\n</rdf:Description>"},
    // Darwin Core's decimal and verbatim coordinates and its footprint
    // geometry; the locality's name and the footprint's reference system stay.
    {"darwin_core",
     "<rdf:Description xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" "
     "dwc:decimalLatitude=\"48.1357\" dwc:decimalLongitude=\"11.2468\" dwc:locality=\"Harbour\">\n"
     " <dwc:verbatimCoordinates>48 8 8.5N 11 14 48.5E</dwc:verbatimCoordinates>\n"
     " <dwc:verbatimLatitude>48 8 8.5N</dwc:verbatimLatitude>\n"
     " <dwc:verbatimLongitude>11 14 48.5E</dwc:verbatimLongitude>\n"
     " <dwc:footprintWKT>POINT(11.2468 48.1357)</dwc:footprintWKT>\n"
     " <dwc:footprintSRS>EPSG:4326</dwc:footprintSRS>\n</rdf:Description>",
     "<rdf:Description xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" dwc:locality=\"Harbour\">\n"
     " <dwc:footprintSRS>EPSG:4326</dwc:footprintSRS>\n</rdf:Description>"},
    // Prefixes of letters beyond ASCII are legal XML; their namespaces keep
    // their declarations.
    {"non_ascii_prefixes",
     QString::fromUtf8("<rdf:Description xmlns:\u00E9x=\"http://ns.adobe.com/exif/1.0/\" "
                       "xmlns:\u5730=\"") +
         kGeo +
         QString::fromUtf8("\" \u00E9x:GPSLatitude=\"48,8.142N\" \u00E9x:FNumber=\"28/10\">\n"
                           " <\u00E9x:GPSLongitude>11,14.808E</\u00E9x:GPSLongitude>\n"
                           " <\u5730:lat>48.1357</\u5730:lat>\n"
                           " <\u00E9x:ISOSpeedRatings><rdf:Seq><rdf:li>100</rdf:li></rdf:Seq>"
                           "</\u00E9x:ISOSpeedRatings>\n</rdf:Description>"),
     QString::fromUtf8("<rdf:Description xmlns:\u00E9x=\"http://ns.adobe.com/exif/1.0/\" "
                       "xmlns:\u5730=\"") +
         kGeo +
         QString::fromUtf8("\" \u00E9x:FNumber=\"28/10\">\n"
                           " <\u00E9x:ISOSpeedRatings><rdf:Seq><rdf:li>100</rdf:li></rdf:Seq>"
                           "</\u00E9x:ISOSpeedRatings>\n</rdf:Description>")},
    // A location inside a comment or character data is text, not a property.
    {"text_that_names_a_location",
     "<x><!-- <geo:lat>1</geo:lat> --><dc:description><![CDATA[<geo:lat>]]></dc:description></x>",
     "<x><!-- <geo:lat>1</geo:lat> --><dc:description><![CDATA[<geo:lat>]]></dc:description></x>"},
    // Markup that ends early with nothing after it that names a location.
    {"cut_short_without_location", "<a/><b", "<a/><b"},
    // What cannot be cleaned: a location that does not end, an attribute a
    // strict reader refuses but a loose one may take, a comment that does not
    // end before a location, entities that may expand to one.
    {"location_without_end", "<rdf:Description><geo:lat>48.1357", std::nullopt},
    {"unquoted_attribute", "<rdf:Description exif:GPSLatitude=48,8.142N/>", std::nullopt},
    {"comment_without_end", "<x/><!-- <exif:GPSLatitude>48,8.142N</exif:GPSLatitude>",
     std::nullopt},
    {"entity_declarations",
     "<!DOCTYPE x [<!ENTITY p \"<exif:GPSLatitude>48,8.142N</exif:GPSLatitude>\">]><x>&p;</x>",
     std::nullopt},
};

class XmpWithoutGps : public ::testing::TestWithParam<std::tuple<TextCase, Encoding>> {};

// A packet in UTF-8 comes back edited on its bytes; one in a wide encoding
// comes back in UTF-8.
TEST_P(XmpWithoutGps, RemovesEveryLocationInAnyEncoding) {
    const auto& [c, encoding] = GetParam();
    const std::optional<QByteArray> out = xmpWithoutGps(encoded(c.packet, encoding));
    ASSERT_EQ(out.has_value(), c.withoutGps.has_value());
    if (out) {
        EXPECT_EQ(QString::fromUtf8(*out), *c.withoutGps);
        EXPECT_EQ(*out, c.withoutGps->toUtf8());
    }
}

INSTANTIATE_TEST_SUITE_P(Packets, XmpWithoutGps,
                         ::testing::Combine(::testing::ValuesIn(kTextCases),
                                            ::testing::ValuesIn(kEncodings)),
                         [](const ::testing::TestParamInfo<std::tuple<TextCase, Encoding>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    nameOf(std::get<1>(info.param));
                         });

// Bytes that are no packet in the encoding they seem to be in, and the
// declaration of a decoded packet.
TEST(XmpWithoutGpsBytes, RefusesWhatDoesNotDecodeAndDeclaresUtf8) {
    struct Case {
        const char* name;
        QByteArray packet;
        std::optional<QByteArray> withoutGps;
    };
    const std::vector<Case> cases = {
        {"utf16 cut inside a character", utf16le("<x/>") + QByteArray(1, 'y'), std::nullopt},
        {"lone surrogate", utf16le("<x>") + QByteArray("\x00\xD8", 2) + utf16le("</x>"),
         std::nullopt},
        {"beyond unicode",
         encoded("<x>", Encoding::Utf32Le) + QByteArray("\x00\x00\x11\x00", 4) +
             encoded("</x>", Encoding::Utf32Le),
         std::nullopt},
        {"wide text off its boundary", "y" + utf16le("<x geo:lat='1'/>"), std::nullopt},
        // 8-bit text, then wide text that a reader looking there decodes.
        {"wide location after 8-bit text",
         QByteArray("<x:xmpmeta/>\0", 13) + utf16le("<exif:GPSLatitude>1</exif:GPSLatitude>"),
         std::nullopt},
        {"declared utf16",
         encoded("<?xml version=\"1.0\" encoding='UTF-16'?><x geo:lat=\"1\"/>",
                 Encoding::Utf16LeMarked),
         QByteArray("<?xml version=\"1.0\" encoding='UTF-8'?><x/>")},
        {"utf8 mark stays", "\xEF\xBB\xBF<x geo:lat=\"1\" a=\"2\"/>", "\xEF\xBB\xBF<x a=\"2\"/>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xmpWithoutGps(c.packet), c.withoutGps) << c.name;
}

// The save's edit as a whole: without GPS a packet that cannot be cleaned is
// none, also for turned pixels; with GPS it is the packet as it came.
TEST(XmpWithoutGpsBytes, SaveEditLeavesOutWhatCannotBeCleaned) {
    const QByteArray broken = utf16le("<x/>") + "y";
    for (const bool rotated : {false, true}) {
        EXPECT_FALSE(xmpForSave(broken, false, rotated).has_value());
        EXPECT_EQ(xmpForSave(broken, true, false), broken);
    }
    const QByteArray wide =
        encoded("<x tiff:Orientation=\"6\" exif:GPSLatitude=\"1\"/>", Encoding::Utf16BeMarked);
    EXPECT_EQ(xmpForSave(wide, false, true), QByteArray("<x tiff:Orientation=\"1\"/>"));
}

// ---------------------------------------------------------------------------
// Blocks of unknown layout

TEST(XmpInUnknownBlocks, FoundInAnyEncodingAndCase) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool mayHoldXmp;
    };
    const std::vector<Case> cases = {
        {"wrapper", "junk<x:xmpmeta xmlns:x='adobe:ns:meta/'>", true},
        {"utf16 processing instruction", encoded("<?xpacket begin=''?>", Encoding::Utf16BeMarked),
         true},
        {"utf32 rdf in capitals", encoded("<RDF:rdf>", Encoding::Utf32Le), true},
        {"rdf under its own prefix",
         "<r:RDF xmlns:r='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>", true},
        {"xml declaration", "<?xml version='1.0'?><a/>", true},
        {"text", "Ducky", false},
        {"binary", QByteArray("MPF\0II*\0\x08\0\0\0", 12), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayHoldXmp(c.bytes), c.mayHoldXmp) << c.name;
}

// ---------------------------------------------------------------------------
// The markers a save writes

const QByteArray kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);

QString packetText(const QString& attributes, const QString& elements = QString()) {
    return "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "dc:format=\"image/jpeg\" " +
           attributes + ">" + elements +
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

const QString kExifPosition = QStringLiteral(
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"48,8.142N\" "
    "exif:GPSLongitude=\"11,14.808E\"");

QByteArray payloadOf(const JJpegMarker& m) {
    return QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.length()));
}

// Without GPS: the APP1 markers neither Exif, XMP nor Extended XMP and the
// other markers that hold XML are left out, as is a packet that does not
// decode; the rest goes out, a wide packet cleaned in UTF-8. With GPS every
// marker goes out as it came.
TEST(JpegMarkersWithoutGps, LeaveOutWhatCannotBeCleaned) {
    const QByteArray packet = packetText(kExifPosition).toUtf8();
    const QByteArray clean =
        packetText(QStringLiteral("xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"")).toUtf8();
    struct Case {
        const char* name;
        uint16_t code;
        QByteArray payload;
        std::optional<QByteArray> withoutGps;  // none: left out
    };
    const std::vector<Case> cases = {
        {"standard", 0xE1, kXmpHeader + packet, kXmpHeader + clean},
        {"standard utf16", 0xE1, kXmpHeader + utf16le(packetText(kExifPosition)),
         kXmpHeader + clean},
        {"standard, does not decode", 0xE1, kXmpHeader + utf16le(packetText("")) + "y",
         std::nullopt},
        {"short header", 0xE1, QByteArray("XMP\0", 4) + packet, std::nullopt},
        {"namespace without zero", 0xE1, "http://ns.adobe.com/xap/1.0/" + packet, std::nullopt},
        {"no header", 0xE1, packet, std::nullopt},
        {"other app1", 0xE1, QByteArray("QRST\0\x01", 6), std::nullopt},
        {"extension too short", 0xE1, QByteArray("http://ns.adobe.com/xmp/extension/\0AB", 37),
         std::nullopt},
        {"app5 packet", 0xE5, packet, std::nullopt},
        {"utf16 comment", 0xFE, utf16le(packetText(kExifPosition)), std::nullopt},
        {"app5 data", 0xE5, "whatever", "whatever"},
        {"comment", 0xFE, "hello", "hello"},
        {"flashpix", 0xE2, QByteArray("FPXR\0\0", 6), QByteArray("FPXR\0\0", 6)},
    };
    for (const Case& c : cases) {
        JImageMetadata r;
        r.jpegMarkers.push_back(
            std::make_unique<JJpegMarker>(reinterpret_cast<const uint8_t*>(c.payload.constData()),
                                          uint32_t(c.payload.size()), c.code));
        JSaveInfo info;
        info.fileType = JImageFileType::Jpeg;
        info.saveGPS = true;
        const std::vector<JJpegMarker> withGps = JJpegFile::writeMarkers(r, info, nullptr);
        ASSERT_EQ(withGps.size(), 1u) << c.name;
        EXPECT_EQ(payloadOf(withGps[0]), c.payload) << c.name;
        info.saveGPS = false;
        const std::vector<JJpegMarker> without = JJpegFile::writeMarkers(r, info, nullptr);
        ASSERT_EQ(without.size(), c.withoutGps ? 1u : 0u) << c.name;
        if (c.withoutGps) {
            EXPECT_EQ(without[0].marker(), c.code) << c.name;
            EXPECT_EQ(payloadOf(without[0]), *c.withoutGps) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Saves of files

// The forms a position reached saves without GPS in. A JPEG source carries
// the form in a marker, a TIFF source as its XMP packet (tag 700).
struct Form {
    const char* name;
    bool tiffSource;
    uint16_t code;         // the marker of a JPEG source
    QByteArray bytes;      // the marker's payload, or the TIFF's packet
    bool toolReadsSource;  // the metadata tool finds the position in the source
    bool xmpStays;         // a save in the source's format keeps the packet's other properties
};

const QString kDarwinPosition = QStringLiteral(
    "xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" dwc:decimalLatitude=\"48.1357\" "
    "dwc:decimalLongitude=\"11.2468\" dwc:verbatimLatitude=\"48,8.142N\" "
    "dwc:verbatimLongitude=\"11,14.808E\" dwc:verbatimCoordinates=\"48,8.142N 11,14.808E\" "
    "dwc:footprintWKT=\"POINT(11.2468 48.1357)\"");
const QString kGeoPosition =
    "xmlns:geo=\"" + kGeo + "\" geo:lat=\"48.1357\" geo:long=\"11.2468\" geo:alt=\"520\"";
const QString kAccentedAttributes = QString::fromUtf8(
    "xmlns:\u00E9x=\"http://ns.adobe.com/exif/1.0/\" \u00E9x:GPSLatitude=\"48,8.142N\" "
    "\u00E9x:GPSLongitude=\"11,14.808E\"");
const QString kAccentedElements = QString::fromUtf8(
    "<\u00E9x:GPSLatitude>48,8.142N</\u00E9x:GPSLatitude>"
    "<\u00E9x:GPSLongitude>11,14.808E</\u00E9x:GPSLongitude>");

std::vector<Form> forms() {
    const QByteArray packet = packetText(kExifPosition).toUtf8();
    const QString accentedElements = packetText(
        QString::fromUtf8("xmlns:\u00E9x=\"http://ns.adobe.com/exif/1.0/\""), kAccentedElements);
    return {
        {"jpeg_utf16le", false, 0xE1, kXmpHeader + utf16le(packetText(kExifPosition)), true, true},
        {"jpeg_utf16be_bom", false, 0xE1,
         kXmpHeader + encoded(packetText(kExifPosition), Encoding::Utf16BeMarked), true, true},
        {"jpeg_utf32be_bom", false, 0xE1,
         kXmpHeader + encoded(packetText(kExifPosition), Encoding::Utf32BeMarked), true, true},
        {"jpeg_accented_prefix", false, 0xE1, kXmpHeader + packetText(kAccentedAttributes).toUtf8(),
         true, true},
        {"jpeg_accented_elements", false, 0xE1, kXmpHeader + accentedElements.toUtf8(), true, true},
        {"jpeg_w3c_geo", false, 0xE1, kXmpHeader + packetText(kGeoPosition).toUtf8(), true, true},
        {"jpeg_darwin_core", false, 0xE1, kXmpHeader + packetText(kDarwinPosition).toUtf8(), true,
         true},
        {"jpeg_short_header", false, 0xE1, QByteArray("XMP\0", 4) + packet, true, false},
        {"jpeg_namespace_without_zero", false, 0xE1, "http://ns.adobe.com/xap/1.0/" + packet, true,
         false},
        {"jpeg_no_header", false, 0xE1, packet, true, false},
        {"jpeg_app5", false, 0xE5, packet, false, false},
        {"jpeg_utf16_comment", false, 0xFE, utf16le(packetText(kExifPosition)), false, false},
        {"jpeg_does_not_decode", false, 0xE1, kXmpHeader + utf16le(packetText(kExifPosition)) + "y",
         false, false},
        {"tiff_utf16le", true, 0, utf16le(packetText(kExifPosition)), true, true},
        {"tiff_utf32be_bom", true, 0, encoded(packetText(kExifPosition), Encoding::Utf32BeMarked),
         true, true},
        {"tiff_accented_elements", true, 0, accentedElements.toUtf8(), true, true},
        {"tiff_w3c_geo", true, 0, packetText(kGeoPosition).toUtf8(), true, true},
        {"tiff_darwin_core", true, 0, packetText(kDarwinPosition).toUtf8(), true, true},
        {"tiff_location_without_end", true, 0,
         packetText("", "<exif:GPSLatitude>48,8.142N").toUtf8(), false, false},
    };
}

// The position's spellings in the fixtures.
const QStringList kPositionValues = {"48.1357", "11.2468", "48,8.142", "11,14.808"};

class GpsOffSaves : public GlobalTileCacheTest, public ::testing::WithParamInterface<Form> {
protected:
    void SetUp() override {
        GlobalTileCacheTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        if (!haveTool("cjpeg") || !haveTool("exiftool"))
            GTEST_SKIP() << "cjpeg or exiftool missing";
    }

    // The form's source: a JPEG from the command-line encoder with the form's
    // marker in place of its own, or a TIFF that our writer saved, with GPS,
    // from a document given the form's packet.
    QString source(const Form& f) {
        MemImage img(40, 24);
        paintTestPicture(img, 5);
        const QString ppm = dir.file("source.ppm");
        const QString jpg = dir.file("source.jpg");
        EXPECT_TRUE(writeBytes(ppm, pnmOf(img, false)));
        EXPECT_EQ(runTool("cjpeg", {"-outfile", jpg, ppm}).exitCode, 0);
        if (!f.tiffSource) {
            EXPECT_TRUE(writeBytes(jpg, spliceSegments(readBytes(jpg), {{f.code, f.bytes}}, true)));
            return jpg;
        }
        JImage doc(1, 1);
        readImageFile(jpg, doc, JLoadMode::Open, nullptr);
        doc.metadata().xmp.assign(reinterpret_cast<const uint8_t*>(f.bytes.constData()),
                                  int32_t(f.bytes.size()));
        const QString tif = dir.file("source.tif");
        writeImageFile(doc, documentSaveInfo(tif, false, true), nullptr);
        return tif;
    }

    QString saved(const QString& from, bool jpeg, bool saveGps) {
        JImage doc(1, 1);
        readImageFile(from, doc, JLoadMode::Open, nullptr);
        const QString path =
            dir.file(QString("saved-gps%1.%2").arg(saveGps).arg(jpeg ? "jpg" : "tif"));
        writeImageFile(doc, documentSaveInfo(path, jpeg, saveGps), nullptr);
        return path;
    }

    // The lines of the metadata tool's listing that hold a position: a
    // location's tag, or one of the fixtures' coordinates.
    static QStringList positionsListed(const QString& path) {
        const ToolRun r = runTool("exiftool", {"-a", "-G1", "-s", "-n", path});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        static const QRegularExpression tag(
            R"(^\[[^\]]*\]\s+(\S*(gps|latitude|longitude|coordinates|footprint)\S*|lat|long|alt|lat_long)\s+:)",
            QRegularExpression::CaseInsensitiveOption);
        QStringList out;
        for (const QString& line : QString::fromUtf8(r.out).split('\n'))
            if (tag.match(line).hasMatch() ||
                std::any_of(kPositionValues.begin(), kPositionValues.end(),
                            [&](const QString& v) { return line.contains(v); }))
                out.append(line);
        return out;
    }

    // Whether the file's bytes spell the position, also as wide text.
    static bool bytesHoldPosition(const QString& path) {
        QByteArray bytes = readBytes(path);
        bytes.replace('\0', QByteArrayView());
        return std::any_of(kPositionValues.begin(), kPositionValues.end(),
                           [&](const QString& v) { return bytes.contains(v.toLatin1()); });
    }

    TestDir dir;
};

// Each form, saved as JPEG and as TIFF without GPS: no position in what the
// tool lists nor in the bytes. A packet the writer could clean keeps its
// other properties in a save of the source's format.
TEST_P(GpsOffSaves, NoPositionInAnyOutput) {
    const Form& f = GetParam();
    const QString from = source(f);
    if (f.toolReadsSource) {
        ASSERT_FALSE(positionsListed(from).isEmpty()) << "the fixture shows its position";
    }
    ASSERT_TRUE(bytesHoldPosition(from));
    for (const bool jpeg : {true, false}) {
        SCOPED_TRACE(jpeg ? "saved as JPEG" : "saved as TIFF");
        const QString path = saved(from, jpeg, false);
        EXPECT_EQ(positionsListed(path), QStringList());
        EXPECT_FALSE(bytesHoldPosition(path));
        if (jpeg != f.tiffSource) {
            const QString format = toolTags(path, {"-XMP-dc:Format"})["Format"];
            EXPECT_EQ(format, f.xmpStays ? "image/jpeg" : "-");
        }
    }
}

// With GPS each form goes out as it came in a save of its format: the same
// markers, or the same packet, and the position the tool lists.
TEST_P(GpsOffSaves, WithGpsEveryFormStays) {
    const Form& f = GetParam();
    const QString from = source(f);
    const QString path = saved(from, !f.tiffSource, true);
    if (f.toolReadsSource) {
        EXPECT_EQ(positionsListed(path), positionsListed(from));
        EXPECT_FALSE(positionsListed(path).isEmpty());
    }
    JImage before(1, 1);
    JImage after(1, 1);
    readImageFile(from, before, JLoadMode::Open, nullptr);
    readImageFile(path, after, JLoadMode::Open, nullptr);
    if (f.tiffSource) {
        EXPECT_TRUE(after.metadata().xmp == before.metadata().xmp);
    } else {
        EXPECT_EQ(markerPayload(path,
                                [&](uint16_t code, uint32_t length, const uint8_t* data) {
                                    return code == f.code && !isExifMarker(code, length, data);
                                }),
                  f.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, GpsOffSaves, ::testing::ValuesIn(forms()),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
