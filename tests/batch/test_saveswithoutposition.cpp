// Every way a save leaves the position out writes none, in any text it
// writes, and keeps every ordinary value: Save As and a batch run, each as a
// JPEG with its GPS option off, as a JPEG without EXIF data and as a TIFF
// with its GPS option off. Each case puts a position where real devices and
// programs write one (IPTC keywords and captions, the Exif and TIFF text and
// byte fields, a Latin-1 comment, markup inside XMP text, names a drone, a
// street-imagery app or a track format uses, free text, map links, the
// spellings of receivers, keyboards and other languages, coordinates among
// other numbers, invisible marks, a stray Latin-1 byte, zero bytes and keys
// glued to their values) beside values that must stay, some of which look
// like a position (an archive's labels, phone numbers, a drone's error
// estimates and the sun's angle, develop settings, colour matrices and tone
// curves, face regions). Outputs are read by the metadata tool, with
// embedded data, and searched byte by byte for the coordinates. The ICC
// profile alone goes out as it came, a description that reads as a position
// and all.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "batch/jbatch.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "noise/jnoiseprofile.h"
#include "process/jimagesteps.h"
#include "support/memimage.h"
#include "support/quadrants.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"
#include "support/testimagefile.h"

namespace {

using namespace jpegtest;

constexpr int32_t kSide = 64;

// ---------------------------------------------------------------------------
// The ways a save leaves the position out

struct Way {
    const char* name;
    bool batch;
    bool jpeg;
    bool exif;  // a JPEG with "Save EXIF data"
};

const Way kWays[] = {
    {"save_as_jpeg_gps_off", false, true, true},
    {"save_as_jpeg_without_exif", false, true, false},
    {"save_as_tiff_gps_off", false, false, true},
    {"batch_jpeg_gps_off", true, true, true},
    {"batch_jpeg_without_exif", true, true, false},
    {"batch_tiff_gps_off", true, false, true},
};

JOutputFormat formatOf(const Way& w) {
    JOutputFormat f;
    f.format = w.jpeg ? JImageFormat::Jpeg : JImageFormat::Tiff;
    f.jpeg.saveEXIFData = w.exif;
    f.jpeg.saveGPSInfo = false;
    f.tiff.saveGPSInfo = false;
    return f;
}

// ---------------------------------------------------------------------------
// What a source carries

// Where a value travels, which decides the outputs that carry it.
enum class Carrier { Iptc, Exif, Xmp, Comment };

bool carries(Carrier c, const Way& w, bool jpegSource) {
    switch (c) {
        case Carrier::Iptc:
            return true;
        case Carrier::Exif:
            return !w.jpeg || w.exif;
        case Carrier::Xmp:
            return w.jpeg == jpegSource;  // XMP goes only into the source's own type
        case Carrier::Comment:
            return w.jpeg && jpegSource;
    }
    return false;
}

// A value that every output carrying it keeps, as the metadata tool prints it.
struct Stay {
    Carrier carrier;
    const char* tag;
    const char* value;
};

// One place a position is written. The source record is filled by `fill`;
// the needles are the coordinates' spellings, which no output may hold.
struct Case {
    const char* name;
    bool jpegSource;
    std::function<void(JImageMetadata&)> fill;
    QStringList needles;
    std::vector<Stay> stays;
    bool toolReadsSource = true;   // the metadata tool shows the source's position
    bool bytesSpellSource = true;  // the source's bytes spell the needles (not binary GPS)
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// ---- IPTC

QByteArray dataset(uint8_t number, const QByteArray& data) {
    QByteArray b;
    b.append(char(0x1C)).append(char(2)).append(char(number));
    b.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
    return b + data;
}

void setIptc(JImageMetadata& r, const QByteArray& datasets) {
    // The envelope declares UTF-8, as current writers do.
    const QByteArray block = QByteArray("\x1C\x01\x5A\x00\x03\x1B%G", 8) + datasets;
    r.iptc.assign(reinterpret_cast<const uint8_t*>(block.constData()), int32_t(block.size()));
}

// Ordinary IPTC values with numbers, a place's names and an address; a
// tone curve whose fractions follow a point and whose whole points are
// parted by commas, and a GPS time as a metadata tool prints it.
const QByteArray kIptcStays = dataset(25, "geotagged") + dataset(25, "1.4 2.8") +
                              dataset(25, "Hall 4, 12 S") +
                              dataset(25, "0,0,64.123456,60.654321,128.987654,130.123456,255,255") +
                              dataset(25, "exif:GPSTimeStamp: 14/1, 32/1, 700/100") +
                              dataset(90, "Munich") + dataset(118, "Suite 400, 12 W 57th Street");
// The keywords of kIptcStays as the metadata tool lists them.
const char* const kIptcStayKeywords =
    "geotagged, 1.4 2.8, Hall 4, 12 S, 0,0,64.123456,60.654321,128.987654,130.123456,255,255, "
    "exif:GPSTimeStamp: 14/1, 32/1, 700/100";
const std::vector<Stay> kIptcStayTags = {
    {Carrier::Iptc, "-IPTC:Keywords", kIptcStayKeywords},
    {Carrier::Iptc, "-IPTC:City", "Munich"},
    {Carrier::Iptc, "-IPTC:Contact", "Suite 400, 12 W 57th Street"},
};

// ---- Exif and TIFF fields

void setField(JArray<char>& field, const QByteArray& text) {
    setText(field, text);
}

void setBytes(JArray<uint8_t>& field, const QByteArray& bytes) {
    field.assign(reinterpret_cast<const uint8_t*>(bytes.constData()), int32_t(bytes.size()));
}

// The camera's make and model, which every output with EXIF data keeps.
void setCamera(JImageMetadata& r) {
    setField(r.make, "Tarnwick");
    setField(r.model, "Field 7");
}
const std::vector<Stay> kCameraStays = {
    {Carrier::Exif, "-IFD0:Make", "Tarnwick"},
    {Carrier::Exif, "-IFD0:Model", "Field 7"},
};

// The position the GPS directory holds: 48° 8.142' N, 11° 14.808' E.
void setGps(JImageMetadata& r) {
    r.gps = std::make_unique<JGpsInfo>();
    const float latitude[3] = {48, 8.142f, 0};
    const float longitude[3] = {11, 14.808f, 0};
    setField(r.gps->latitudeRef, "N");
    r.gps->latitude.assign(latitude, 3);
    setField(r.gps->longitudeRef, "E");
    r.gps->longitude.assign(longitude, 3);
}

// ---- XMP

QString packet(const QString& attributes, const QString& elements) {
    return "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
           "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmp:Rating=\"4\" " +
           attributes + ">" + elements +
           "<photoshop:City>Munich</photoshop:City></rdf:Description></rdf:RDF></x:xmpmeta>"
           "<?xpacket end=\"w\"?>";
}
const std::vector<Stay> kXmpStays = {
    {Carrier::Xmp, "-XMP-xmp:Rating", "4"},
    {Carrier::Xmp, "-XMP-photoshop:City", "Munich"},
};

const QByteArray kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArray kXmpExtensionHeader("http://ns.adobe.com/xmp/extension/\0", 35);

void addMarker(JImageMetadata& r, uint16_t code, const QByteArray& payload) {
    r.jpegMarkers.push_back(std::make_unique<JJpegMarker>(
        reinterpret_cast<const uint8_t*>(payload.constData()), uint32_t(payload.size()), code));
}

// The packet as a JPEG carries it in its APP1 marker, or as a TIFF in tag 700.
void setXmp(JImageMetadata& r, bool jpeg, const QByteArray& bytes) {
    if (jpeg)
        addMarker(r, JJpegCode::App1, kXmpHeader + bytes);
    else
        setBytes(r.xmp, bytes);
}

QByteArray bigEndian32(uint32_t v) {
    QByteArray b;
    for (const int shift : {24, 16, 8, 0})
        b.append(char(v >> shift));
    return b;
}

// A main packet naming an Extended XMP part of these elements, in one piece.
void setExtendedXmp(JImageMetadata& r, const QString& elements) {
    const QByteArray part =
        ("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
         "rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         elements + "</rdf:Description></rdf:RDF></x:xmpmeta>")
            .toUtf8();
    const QByteArray guid =
        QCryptographicHash::hash(part, QCryptographicHash::Md5).toHex().toUpper();
    setXmp(r, true,
           packet("xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" +
                      QString::fromLatin1(guid) + "\"",
                  QString())
               .toUtf8());
    addMarker(
        r, JJpegCode::App1,
        kXmpExtensionHeader + guid + bigEndian32(uint32_t(part.size())) + bigEndian32(0) + part);
}

QByteArray utf16le(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return encoder(text);
}

// Elements that hide the position from an XML parser as text, which readers
// that find properties by pattern read.
const QString kCdata = QStringLiteral(
    "<![CDATA[<exif:GPSLatitude>48,8.25</exif:GPSLatitude>"
    "<exif:GPSLongitude>11,34.5</exif:GPSLongitude>]]>");
const QStringList kCdataNeedles = {"48,8.25", "11,34.5"};

const QStringList kPairNeedles = {"48.1375", "11.575"};
const QStringList kDmsNeedles = {"8.142", "14.808"};

// ---- Spellings of a place

// A text that gives a place, and the spellings of its coordinates that no
// output may hold. Each text's coordinates differ from the others' in its
// case, so that a leak names the spelling that went out.
struct Spelling {
    QString text;
    QStringList needles;
};

// Map links whose two numbers are parted by an encoded comma, a tilde or
// underscores, as map services write them.
const std::vector<Spelling> kMapLinks = {
    {"https://maps.example.com/maps/search/?api=1&query=48.1311%2C11.5711", {"48.1311", "11.5711"}},
    {"https://maps.example.net/?ll=48.1312%2C11.5712", {"48.1312", "11.5712"}},
    {"https://maps.example.org/?cp=48.1313~11.5713", {"48.1313", "11.5713"}},
    {"https://tools.example.org/locate?params=48_8_13_N_11_34_13_E", {"48_8_13_N", "11_34_13_E"}},
};

// Coordinates named by words, with a blank where a key would have its colon.
const std::vector<Spelling> kLabelledPairs = {
    {"Latitude 48.1321 Longitude 11.5721", {"48.1321", "11.5721"}},
    {"lat 48.1322 lon 11.5722", {"48.1322", "11.5722"}},
    {"Lat. 48.1323 Long. 11.5723", {"48.1323", "11.5723"}},
    {"latitude 48.1324, longitude 11.5724", {"48.1324", "11.5724"}},
    {"Lat 48° 8' 25\" N Lon 11° 34' 25\" E", {"8' 25\" N", "34' 25\" E"}},
};

// How devices, keyboards and other languages write a place: decimal commas,
// the ordinal sign and the acute accent for degree and minute signs, colons,
// compact degrees and minutes as a receiver sends them, "O" for east, a
// full-width comma and a track logger's line with height, speed and
// accuracy.
const std::vector<Spelling> kDeviceSpellings = {
    {"48,1331° N, 11,5731° E", {"48,1331", "11,5731"}},
    {"48°8,32'N 11°34,32'E", {"8,32'N", "34,32'E"}},
    {"48.1333º, 11.5733º", {"48.1333", "11.5733"}},
    {"48°8´34´´N 11°34´34´´E", {"8´34´´N", "34´34´´E"}},
    {"48:08:35N 11:34:35E", {"48:08:35N", "11:34:35E"}},
    {"480836N 0113436E", {"480836N", "0113436E"}},
    {"4041.352N 07402.670W", {"4041.352N", "07402.670W"}},
    {"$GPGGA,123519,4808.250,N,01134.500,E,1,08,0.9,545.4,M,46.9,M,,*44",
     {"4808.250", "01134.500"}},
    {"48° 8′ 39″ N, 11° 34′ 39″ O", {"8′ 39″ N", "34′ 39″ O"}},
    {"48.1340，11.5740", {"48.1340", "11.5740"}},
    {"48.1341,11.5741,520.0,17.0,3.0", {"48.1341", "11.5741"}},
};

// The ordinal sign as a Latin-1 comment's byte.
const QByteArray kLatin1OrdinalComment("48.1334\xBA, 11.5734\xBA");
const QStringList kLatin1OrdinalNeedles = {"48.1334", "11.5734"};

QStringList needlesOf(const std::vector<Spelling>& spellings) {
    QStringList out;
    for (const Spelling& s : spellings)
        out += s.needles;
    return out;
}

// Each text in a keyword of its own, since a dataset that holds a place goes
// whole.
QByteArray keywordsOf(const std::vector<Spelling>& spellings) {
    QByteArray out;
    for (const Spelling& s : spellings)
        out += dataset(25, s.text.toUtf8());
    return out;
}

// Each text in an item of its own, for the same reason.
QString bagOf(const char* property, const std::vector<Spelling>& spellings) {
    QString items;
    for (const Spelling& s : spellings)
        items += "<rdf:li>" + s.text.toHtmlEscaped() + "</rdf:li>";
    return QString("<%1><rdf:Bag>%2</rdf:Bag></%1>").arg(property, items);
}

// Names with a unit or a scale after the coordinate, as track formats and
// location histories write them, each property alone.
const QString kScaledNamesXmp = QStringLiteral(
    "xmlns:trk=\"http://ns.example.com/track/1.0/\" trk:LatitudeDegrees=\"48.1351\" "
    "trk:LongitudeDegrees=\"11.5751\" trk:LatDeg=\"48.1352\" trk:LonDeg=\"11.5752\" "
    "trk:latitudeE7=\"481353000\" trk:longitudeE7=\"115753000\"");
const QStringList kScaledNamesXmpNeedles = {"48.1351", "11.5751",   "48.1352",
                                            "11.5752", "481353000", "115753000"};

// A position named by its property, which every save without it drops: the
// ordinary values beside it stay through the edit of their packet.
QString gpsAttributes(const char* latitude, const char* longitude) {
    return QString("exif:GPSLatitude=\"%1\" exif:GPSLongitude=\"%2\"").arg(latitude, longitude);
}

// ---------------------------------------------------------------------------
// The cases

// Spellings of a place that a save must know as one: in IPTC, which every
// output carries, and in XMP, which outputs of the source's type carry.
std::vector<Case> spellingCases() {
    std::vector<Case> out;
    std::vector<Spelling> linksAndLabels = kMapLinks;
    linksAndLabels.insert(linksAndLabels.end(), kLabelledPairs.begin(), kLabelledPairs.end());
    out.push_back({"jpeg_iptc_map_links_and_labelled_pairs", true,
                   [linksAndLabels](JImageMetadata& r) {
                       setIptc(r, keywordsOf(linksAndLabels) + kIptcStays);
                   },
                   needlesOf(linksAndLabels), kIptcStayTags});
    out.push_back({"tiff_iptc_device_spellings", false,
                   [](JImageMetadata& r) { setIptc(r, kIptcStays + keywordsOf(kDeviceSpellings)); },
                   needlesOf(kDeviceSpellings), kIptcStayTags});
    for (const bool jpeg : {true, false}) {
        const QString kind = jpeg ? "jpeg_" : "tiff_";
        auto name = [&](const char* what) { return qstrdup((kind + what).toLatin1().constData()); };
        out.push_back({name("xmp_map_links_and_labelled_pairs"), jpeg,
                       [jpeg](JImageMetadata& r) {
                           setXmp(r, jpeg,
                                  packet(QString(), bagOf("dc:relation", kMapLinks) +
                                                        bagOf("dc:subject", kLabelledPairs))
                                      .toUtf8());
                       },
                       needlesOf(linksAndLabels), kXmpStays});
        // A JPEG's comment in Latin-1 also spells the ordinal sign.
        QStringList deviceNeedles = needlesOf(kDeviceSpellings);
        if (jpeg)
            deviceNeedles += kLatin1OrdinalNeedles;
        out.push_back(
            {name("xmp_device_spellings"), jpeg,
             [jpeg](JImageMetadata& r) {
                 setXmp(r, jpeg, packet(QString(), bagOf("dc:subject", kDeviceSpellings)).toUtf8());
                 if (jpeg)
                     addMarker(r, JJpegCode::Com, kLatin1OrdinalComment);
             },
             deviceNeedles, kXmpStays});
        // The same names as keys of the capture data a device writes into
        // the Exif text fields.
        std::vector<Stay> scaledStays = kXmpStays;
        scaledStays.insert(scaledStays.end(), kCameraStays.begin(), kCameraStays.end());
        out.push_back({name("coordinates_with_units"), jpeg,
                       [jpeg](JImageMetadata& r) {
                           setCamera(r);
                           setXmp(r, jpeg, packet(kScaledNamesXmp, QString()).toUtf8());
                           setField(
                               r.imageDescription,
                               jpeg ? R"({"LatitudeDegrees":48.1354,"LongitudeDegrees":11.5754})"
                                    : R"({"latitudeE7":481354000,"longitudeE7":115754000})");
                           setBytes(r.userComment, QByteArray("ASCII\0\0\0", 8) +
                                                       R"({"LatDeg":48.1355,"LonDeg":11.5755})");
                       },
                       kScaledNamesXmpNeedles + QStringList{jpeg ? "48.1354" : "481354000",
                                                            jpeg ? "11.5754" : "115754000",
                                                            "48.1355", "11.5755"},
                       scaledStays});
    }
    return out;
}

// Ordinary values a save without the position keeps, each beside a position
// that goes by its name, so that their packet is edited around them.
std::vector<Case> ordinaryValueCases() {
    std::vector<Case> out;
    // An archive's labels: a geometry's word before a number that is no
    // geometry, alone and as one caption, in every text a JPEG carries; and
    // a film's exposure latitude.
    const QStringList labels = {"Box: 12, Folder: 3", "Envelope: 7", "Line: 4",
                                "Point: 3",           "Pos: 12",     "Where: 3rd floor",
                                "Geometry: 4x5"};
    const QString caption = labels.join("; ");
    const QString latitude = "Portra 400. Exposure latitude: 2 stops over";
    std::vector<Stay> labelStays = kXmpStays;
    labelStays.insert(labelStays.end(), kCameraStays.begin(), kCameraStays.end());
    for (const Stay& s : std::vector<Stay>{
             {Carrier::Iptc, "-IPTC:Keywords", qstrdup(labels.join(", ").toUtf8())},
             {Carrier::Iptc, "-IPTC:Caption-Abstract", qstrdup(caption.toUtf8())},
             {Carrier::Iptc, "-IPTC:SpecialInstructions", qstrdup(latitude.toUtf8())},
             {Carrier::Xmp, "-XMP-dc:Subject", qstrdup(labels.join(", ").toUtf8())},
             {Carrier::Xmp, "-XMP-dc:Description", qstrdup(caption.toUtf8())},
             {Carrier::Xmp, "-XMP-photoshop:Instructions", qstrdup(latitude.toUtf8())},
             {Carrier::Exif, "-IFD0:ImageDescription", qstrdup(caption.toUtf8())},
             {Carrier::Exif, "-ExifIFD:UserComment", qstrdup(latitude.toUtf8())},
             {Carrier::Comment, "-File:Comment", qstrdup(caption.toUtf8())},
         })
        labelStays.push_back(s);
    out.push_back(
        {"jpeg_geometry_labels_and_exposure_latitude",
         true,
         [=](JImageMetadata& r) {
             setCamera(r);
             QByteArray datasets = dataset(120, caption.toUtf8()) + dataset(40, latitude.toUtf8());
             QString items;
             for (const QString& l : labels) {
                 datasets += dataset(25, l.toUtf8());
                 items += "<rdf:li>" + l + "</rdf:li>";
             }
             setIptc(r, datasets);
             setXmp(r, true,
                    packet(gpsAttributes("48,8.41N", "11,34.41E"),
                           "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + caption +
                               "</rdf:li></rdf:Alt></dc:description><dc:subject><rdf:Bag>" + items +
                               "</rdf:Bag></dc:subject><photoshop:Instructions>" + latitude +
                               "</photoshop:Instructions>")
                        .toUtf8());
             setField(r.imageDescription, caption.toUtf8());
             setBytes(r.userComment, QByteArray("ASCII\0\0\0", 8) + latitude.toUtf8());
             addMarker(r, JJpegCode::Com, caption.toUtf8());
         },
         {"48,8.41N", "11,34.41E"},
         labelStays});

    // A drone's error estimates and the sun's angle that a light sensor
    // reports, beside the drone's position.
    std::vector<Stay> droneStays = kXmpStays;
    for (const Stay& s : std::vector<Stay>{
             {Carrier::Xmp, "-XMP-drone-dji:RtkStdLat", "0.01234"},
             {Carrier::Xmp, "-XMP-drone-dji:RtkStdLon", "0.01456"},
             {Carrier::Xmp, "-XMP-drone-dji:RtkStdHgt", "0.02345"},
             {Carrier::Xmp, "-XMP-DLS:SolarElevation", "0.6231"},
             {Carrier::Xmp, "-XMP-Capture:SunElevation", "35.72"},
             {Carrier::Xmp, "-XMP-Capture:SunAltitude", "35.72"},
         })
        droneStays.push_back(s);
    out.push_back({"jpeg_xmp_error_and_sun_names",
                   true,
                   [](JImageMetadata& r) {
                       setXmp(r, true,
                              packet("xmlns:drone-dji=\"http://www.dji.com/drone-dji/1.0/\" "
                                     "xmlns:DLS=\"http://ns.example.com/DLS/1.0/\" "
                                     "xmlns:Capture=\"http://ns.example.com/capture/1.0/\" "
                                     "drone-dji:GpsLatitude=\"48.1371\" "
                                     "drone-dji:GpsLongitude=\"11.5771\" "
                                     "drone-dji:AbsoluteAltitude=\"+523.48\" "
                                     "drone-dji:RtkStdLat=\"0.01234\" "
                                     "drone-dji:RtkStdLon=\"0.01456\" "
                                     "drone-dji:RtkStdHgt=\"0.02345\" "
                                     "DLS:SolarElevation=\"0.6231\" "
                                     "Capture:SunElevation=\"35.72\" Capture:SunAltitude=\"35.72\"",
                                     QString())
                                  .toUtf8());
                   },
                   {"48.1371", "11.5771", "523.48"},
                   droneStays});

    // Phone numbers, which a sign and dashes make look like ISO 6709, as
    // IPTC contacts and in XMP contact structures that must stay whole.
    const QStringList phones = {"+49-891-2345", "+44-161-4960000", "+91-98212-34567"};
    std::vector<Stay> phoneStays = kXmpStays;
    for (const Stay& s : std::vector<Stay>{
             {Carrier::Iptc, "-IPTC:Contact", qstrdup(phones.join(", ").toUtf8())},
             {Carrier::Xmp, "-XMP-iptcCore:CreatorWorkTelephone", "+49-891-2345"},
             {Carrier::Xmp, "-XMP-iptcCore:CreatorWorkEmail", "desk@agency.example.com"},
             {Carrier::Xmp, "-XMP-iptcCore:CreatorWorkURL", "https://agency.example.com"},
             {Carrier::Xmp, "-XMP-iptcCore:CreatorCity", "Munich"},
             {Carrier::Xmp, "-XMP-plus:LicensorName", "Roe Pictures"},
             {Carrier::Xmp, "-XMP-plus:LicensorTelephone1", "+44-161-4960000"},
             {Carrier::Xmp, "-XMP-plus:LicensorTelephone2", "+91-98212-34567"},
         })
        phoneStays.push_back(s);
    out.push_back(
        {"tiff_phone_numbers",
         false,
         [phones](JImageMetadata& r) {
             QByteArray datasets = dataset(25, "geotagged");
             for (const QString& p : phones)
                 datasets += dataset(118, p.toUtf8());
             setIptc(r, datasets);
             setXmp(
                 r, false,
                 packet(
                     "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
                     "xmlns:plus=\"http://ns.useplus.org/ldf/xmp/1.0/\" " +
                         gpsAttributes("48,8.42N", "11,34.42E"),
                     "<Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\">"
                     "<Iptc4xmpCore:CiTelWork>+49-891-2345</Iptc4xmpCore:CiTelWork>"
                     "<Iptc4xmpCore:CiEmailWork>desk@agency.example.com</Iptc4xmpCore:CiEmailWork>"
                     "<Iptc4xmpCore:CiUrlWork>https://agency.example.com</Iptc4xmpCore:CiUrlWork>"
                     "<Iptc4xmpCore:CiAdrCity>Munich</Iptc4xmpCore:CiAdrCity>"
                     "</Iptc4xmpCore:CreatorContactInfo>"
                     "<plus:Licensor><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
                     "<plus:LicensorName>Roe Pictures</plus:LicensorName>"
                     "<plus:LicensorTelephone1>+44-161-4960000</plus:LicensorTelephone1>"
                     "<plus:LicensorTelephone2>+91-98212-34567</plus:LicensorTelephone2>"
                     "</rdf:li></rdf:Seq></plus:Licensor>")
                     .toUtf8());
         },
         {"48,8.42N", "11,34.42E"},
         phoneStays});

    // Values with numbers that no reading takes for a place: a raw
    // converter's develop settings, a phone's depth map and face regions, an
    // agency's address, the names of the place shown and a film scan's notes.
    const QString notes = "Portra 400 @ 800, push 1 stop, scanned at 4000 dpi, 35mm f/2.8 1/250";
    std::vector<Stay> keptStays = kXmpStays;
    keptStays.insert(keptStays.end(), kIptcStayTags.begin(), kIptcStayTags.end());
    keptStays.insert(keptStays.end(), kCameraStays.begin(), kCameraStays.end());
    for (const Stay& s : std::vector<Stay>{
             {Carrier::Iptc, "-IPTC:Caption-Abstract", qstrdup(notes.toUtf8())},
             {Carrier::Exif, "-IFD0:ImageDescription", qstrdup(notes.toUtf8())},
             {Carrier::Xmp, "-XMP-dc:Description", qstrdup(notes.toUtf8())},
             {Carrier::Xmp, "-XMP-crs:Exposure2012", "+0.50"},
             {Carrier::Xmp, "-XMP-crs:ColorTemperature", "5200"},
             {Carrier::Xmp, "-XMP-crs:Tint", "+8"},
             {Carrier::Xmp, "-XMP-crs:ParametricShadowSplit", "25"},
             {Carrier::Xmp, "-XMP-crs:LensProfileName", "Tarnwick Field 35mm f/2.8"},
             {Carrier::Xmp, "-XMP-crs:LensProfileFilename", "Tarnwick Field 35mm f2.8.lcp"},
             {Carrier::Xmp, "-XMP-crs:HueAdjustmentRed", "-5"},
             {Carrier::Xmp, "-XMP-crs:SaturationAdjustmentOrange", "+12"},
             {Carrier::Xmp, "-XMP-crs:LuminanceAdjustmentBlue", "-20"},
             {Carrier::Xmp, "-XMP-crs:ToneCurvePV2012", "0, 0, 64, 60, 255, 255"},
             {Carrier::Xmp, "-XMP-GDepth:Format", "RangeInverse"},
             {Carrier::Xmp, "-XMP-GDepth:Near", "0.2431"},
             {Carrier::Xmp, "-XMP-GDepth:Far", "4.7152"},
             {Carrier::Xmp, "-XMP-GDepth:Units", "m"},
             {Carrier::Xmp, "-XMP-mwg-rs:RegionAppliedToDimensionsW", "4000"},
             {Carrier::Xmp, "-XMP-mwg-rs:RegionName", "Jane Roe"},
             {Carrier::Xmp, "-XMP-mwg-rs:RegionAreaX", "0.4812"},
             {Carrier::Xmp, "-XMP-mwg-rs:RegionAreaY", "0.3550"},
             {Carrier::Xmp, "-XMP-mwg-rs:RegionAreaW", "0.1125"},
             {Carrier::Xmp, "-XMP-mwg-rs:RegionAreaH", "0.1500"},
             {Carrier::Xmp, "-XMP-iptcCore:CreatorAddress", "Suite 400, 12 W 57th Street"},
             {Carrier::Xmp, "-XMP-iptcCore:CreatorPostalCode", "80331"},
             {Carrier::Xmp, "-XMP-iptcCore:CreatorCity", "Munich"},
             {Carrier::Xmp, "-XMP-iptcCore:CreatorCountry", "Germany"},
             {Carrier::Xmp, "-XMP-iptcExt:LocationShownCity", "Munich"},
             {Carrier::Xmp, "-XMP-iptcExt:LocationShownSublocation", "Marienplatz"},
             {Carrier::Xmp, "-XMP-iptcExt:LocationShownProvinceState", "Bavaria"},
             {Carrier::Xmp, "-XMP-iptcExt:LocationShownCountryName", "Germany"},
         })
        keptStays.push_back(s);
    for (const bool jpeg : {true, false}) {
        out.push_back(
            {jpeg ? "jpeg_develop_settings_depth_faces_and_contacts"
                  : "tiff_develop_settings_depth_faces_and_contacts",
             jpeg,
             [jpeg, notes](JImageMetadata& r) {
                 setCamera(r);
                 setIptc(r, kIptcStays + dataset(120, notes.toUtf8()));
                 setField(r.imageDescription, notes.toUtf8());
                 setXmp(
                     r, jpeg,
                     packet(
                         "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                         "xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" "
                         "xmlns:mwg-rs=\"http://www.metadataworkinggroup.com/schemas/regions/\" "
                         "xmlns:stArea=\"http://ns.adobe.com/xmp/sType/Area#\" "
                         "xmlns:stDim=\"http://ns.adobe.com/xap/1.0/sType/Dimensions#\" "
                         "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
                         "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\" "
                         "crs:Exposure2012=\"+0.50\" crs:Temperature=\"5200\" crs:Tint=\"+8\" "
                         "crs:ParametricShadowSplit=\"25\" "
                         "crs:LensProfileName=\"Tarnwick Field 35mm f/2.8\" "
                         "crs:LensProfileFilename=\"Tarnwick Field 35mm f2.8.lcp\" "
                         "crs:HueAdjustmentRed=\"-5\" crs:SaturationAdjustmentOrange=\"+12\" "
                         "crs:LuminanceAdjustmentBlue=\"-20\" GDepth:Format=\"RangeInverse\" "
                         "GDepth:Near=\"0.2431\" GDepth:Far=\"4.7152\" GDepth:Units=\"m\" " +
                             gpsAttributes("48,8.43N", "11,34.43E"),
                         "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + notes +
                             "</rdf:li></rdf:Alt></dc:description>"
                             "<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>64, "
                             "60</rdf:li><rdf:li>255, 255</rdf:li></rdf:Seq></crs:ToneCurvePV2012>"
                             "<mwg-rs:Regions rdf:parseType=\"Resource\">"
                             "<mwg-rs:AppliedToDimensions stDim:w=\"4000\" stDim:h=\"3000\" "
                             "stDim:unit=\"pixel\"/><mwg-rs:RegionList><rdf:Bag><rdf:li>"
                             "<rdf:Description mwg-rs:Name=\"Jane Roe\" mwg-rs:Type=\"Face\">"
                             "<mwg-rs:Area stArea:x=\"0.4812\" stArea:y=\"0.3550\" "
                             "stArea:w=\"0.1125\" stArea:h=\"0.1500\" stArea:unit=\"normalized\"/>"
                             "</rdf:Description></rdf:li></rdf:Bag></mwg-rs:RegionList>"
                             "</mwg-rs:Regions>"
                             "<Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\">"
                             "<Iptc4xmpCore:CiAdrExtadr>Suite 400, 12 W 57th Street"
                             "</Iptc4xmpCore:CiAdrExtadr>"
                             "<Iptc4xmpCore:CiAdrPcode>80331</Iptc4xmpCore:CiAdrPcode>"
                             "<Iptc4xmpCore:CiAdrCity>Munich</Iptc4xmpCore:CiAdrCity>"
                             "<Iptc4xmpCore:CiAdrCtry>Germany</Iptc4xmpCore:CiAdrCtry>"
                             "</Iptc4xmpCore:CreatorContactInfo>"
                             "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li "
                             "rdf:parseType=\"Resource\"><Iptc4xmpExt:City>Munich"
                             "</Iptc4xmpExt:City><Iptc4xmpExt:Sublocation>Marienplatz"
                             "</Iptc4xmpExt:Sublocation><Iptc4xmpExt:ProvinceState>Bavaria"
                             "</Iptc4xmpExt:ProvinceState><Iptc4xmpExt:CountryName>Germany"
                             "</Iptc4xmpExt:CountryName></rdf:li></rdf:Bag>"
                             "</Iptc4xmpExt:LocationShown>")
                         .toUtf8());
             },
             {"48,8.43N", "11,34.43E"},
             keptStays});
    }
    return out;
}

// ---- Places that the characters around their coordinates must not hide

// A text byte for byte, with "%1" where the last two digits of its
// coordinates go, and the spellings of those coordinates. Each place a case
// writes a text fills in a number of its own, so that a leak names both the
// spelling and the place it went out from.
struct Written {
    QByteArray bytes;
    QStringList needles;
};

Written utf8(const QString& text, const QStringList& needles) {
    return {text.toUtf8(), needles};
}

// The text with its place's number for "%1", in the digits whose zero is
// `zero` (the ASCII ones by default), so that a text in another script's
// digits holds no ASCII digit at all.
Written numbered(const Written& w, int32_t number, char32_t zero = U'0') {
    QString digits;
    for (const QChar c : QString::number(number)) {
        const char32_t d = zero + char32_t(c.digitValue());
        digits += QString::fromUcs4(&d, 1);
    }
    Written out{w.bytes, {}};
    out.bytes.replace("%1", digits.toUtf8());
    for (const QString& n : w.needles)
        out.needles.append(QString(n).replace("%1", digits));
    return out;
}

// The Exif fields whose text a device writes as it is.
enum class ExifText { Description, UserComment };

// Texts that give a place despite what surrounds their coordinates, and the
// places they can travel in.
struct Family {
    const char* name;
    std::vector<Written> texts;
    uint8_t iptcDataset = 25;  // a keyword each; a caption holds one text
    bool xmp = true;           // false where well-formed UTF-8 XML cannot hold the bytes
    std::vector<ExifText> exif = {ExifText::Description, ExifText::UserComment};
    // The metadata tool's UTF-8 listing shows the texts; it prints bytes that
    // are not UTF-8 as they are, which the byte search reads instead.
    bool toolShows = true;
    char32_t zero = U'0';  // the zero of the digits a place's number is written in
    bool utf32 = false;    // the texts go in as UTF-32 after the byte order mark
};

// A number after the coordinates: a height, a count, seconds that are not
// the minutes' own.
const Family kNumberAfter{
    "number_after_the_coordinates",
    {utf8("N 48.11%1, E 11.51%1, 520", {"48.11%1", "11.51%1"}),
     utf8("Latitude 48.12%1 Longitude 11.52%1, 520 m", {"48.12%1", "11.52%1"}),
     utf8("N48.103%1 E11.503%1, 12 photos", {"48.103%1", "11.503%1"}),
     utf8("N 48°8.%1' E 11°34.%1' 3", {"8.%1'", "34.%1'"})}};

// A pair among a date, a time, exposure values, a height, a speed and an
// accuracy.
const Family kPairAmongNumbers{
    "pair_among_other_numbers",
    {utf8("01/06/2026 48.21%1, 11.61%1", {"48.21%1", "11.61%1"}),
     utf8("ISO 3200, f/2.8, 1/250, 48.22%1, 11.62%1", {"48.22%1", "11.62%1"}),
     utf8("2024-05-01 12:00:00,48.23%1,11.63%1,520.3,12.5", {"48.23%1", "11.63%1"}),
     utf8("48.24%1, 11.64%1, 520.0, 17.0, 3.0", {"48.24%1", "11.64%1"})}};

// Format characters a reader shows as nothing: direction marks, a zero-width
// space, a soft hyphen, the byte-order mark and the isolates.
const Family kInvisibleMarks{
    "invisible_marks",
    {utf8("\u200F48.31%1\u200F, \u200F11.71%1\u200F", {"48.31%1", "11.71%1"}),
     utf8("48.32%1,\u200B 11.72%1", {"48.32%1", "11.72%1"}),
     utf8("48°8'%1\"N\u200E 11°34'%1\"E", {"48°8'%1", "11°34'%1"}),
     utf8("48.33%1,\u00AD 11.73%1", {"48.33%1", "11.73%1"}),
     utf8("\uFEFF48.34%1, \uFEFF11.74%1", {"48.34%1", "11.74%1"}),
     utf8("\u206648.35%1\u2069, \u2068\u206711.75%1\u2069\u2069", {"48.35%1", "11.75%1"})}};

// A caption in UTF-8 but for its é, the one Latin-1 byte 0xE9, as a writer
// that mixes the two leaves it. The packet cannot hold it, so it stays out
// of XMP.
const Family kLatin1Byte{"one_byte_not_utf8",
                         {{QByteArray("Caf\xE9 48\xC2\xB0"
                                      "8'%1\"N 11\xC2\xB0"
                                      "34'%1\"E"),
                           {"48°8'%1", "11°34'%1"}}},
                         120,
                         false};

// Strings parted by a zero byte, which IPTC readers join. XML cannot hold a
// zero byte, so they stay out of XMP; and our reader keeps an ASCII field up
// to its first zero byte, so of an ImageDescription only the first string
// would reach a save: a byte field carries them instead.
const Family kZeroBytes{"zero_bytes",
                        {{QByteArray("48.41%1") + '\0' + "11.81%1", {"48.41%1", "11.81%1"}},
                         {QByteArray("N48.104%1") + '\0' + "E11.504%1", {"48.104%1", "11.504%1"}}},
                        25,
                        false,
                        {ExifText::UserComment}};

// Keys glued to their values by a colon, as loggers and scripts write them.
const Family kGluedKeys{
    "keys_glued_by_colons",
    {utf8("lat:48.51%1", {"48.51%1"}), utf8("Latitude:48.52%1", {"48.52%1"}),
     utf8("GPSLatitude:48.105%1", {"48.105%1"}),
     utf8("GPSLatitude:48.53%1 GPSLongitude:11.93%1", {"48.53%1", "11.93%1"}),
     utf8("lat:48.54%1|lon:11.94%1", {"48.54%1", "11.94%1"}),
     utf8("latitude:48.55%1; altitude:520; longitude:11.95%1", {"48.55%1", "11.95%1"})}};

// A device's row: after the time, the place, then height, speed and course,
// all written alike; a row under its header line.
const Family kDeviceRows{
    "device_rows",
    {utf8("2025-09-14 07:21:40,41.9027%1,12.4963%1,21.503187,3.201447,184.220917",
          {"41.9027%1", "12.4963%1"}),
     utf8("41.9026%1 12.4962%1 21.503187 3.201447 184.220917", {"41.9026%1", "12.4962%1"}),
     utf8("time,lat,lon,ele,speed,course\n2025-09-14 07:21:40,41.9025%1,12.4961%1,21.5031,"
          "3.2014,184.2209",
          {"41.9025%1", "12.4961%1"}),
     utf8("41.90%1,12.49%1,21.5032,3.2014,184.2209", {"41.90%1", "12.49%1"})}};

// Decimal commas, as much of Europe and South America writes numbers.
const Family kDecimalCommas{
    "decimal_commas",
    {utf8("41,90%1; 12,49%1", {"41,90%1", "12,49%1"}),
     utf8("41,9027%1 12,4963%1", {"41,9027%1", "12,4963%1"}),
     utf8("41,91%1, 12,51%1", {"41,91%1", "12,51%1"}),
     utf8("latitude 41,92%1 longitude 12,52%1", {"41,92%1", "12,52%1"}),
     utf8("Latitude: 41,93%1 Longitude: 12,53%1", {"41,93%1", "12,53%1"}),
     utf8("41,94%1° 12,54%1°", {"41,94%1", "12,54%1"}),
     utf8("41° 54' 10,%1\" N, 12° 29' 47,%1\" E", {"10,%1", "47,%1"}),
     utf8("latitude -22,95%1° longitude -43,21%1° 35 mm", {"22,95%1", "43,21%1"})}};

// A link's encoded mark before a sign, a table's bar, dashes between blanks
// and the Arabic comma between the coordinates.
const Family kSeparators{"separators",
                         {utf8("https://maps.example.com/?api=1&query=41.9028%1%2C-12.4964%1",
                               {"41.9028%1", "12.4964%1"}),
                          utf8("maps.example.com/?q=-22.95%1%20-43.21%1", {"22.95%1", "43.21%1"}),
                          utf8("maps.example.com/?q=41.95%1%3B-12.55%1", {"41.95%1", "12.55%1"}),
                          utf8("41.96%1|12.56%1", {"41.96%1", "12.56%1"}),
                          utf8("41.97%1 – 12.57%1", {"41.97%1", "12.57%1"}),
                          utf8("41.98%1 — 12.58%1", {"41.98%1", "12.58%1"}),
                          utf8("41.99%1 - 12.59%1", {"41.99%1", "12.59%1"}),
                          utf8("42.01%1، 12.61%1", {"42.01%1", "12.61%1"})}};

// Coordinates under their words in the languages captions are written in,
// under the word for both, and ISO 6709 among other words.
const Family kWords{"coordinates_under_words",
                    {utf8("Breite 42.02%1 Länge 12.62%1", {"42.02%1", "12.62%1"}),
                     utf8("latitud 42.03%1 longitud 12.63%1", {"42.03%1", "12.63%1"}),
                     utf8("широта 42.04%1 долгота 12.64%1", {"42.04%1", "12.64%1"}),
                     utf8("緯度 42.05%1 経度 12.65%1", {"42.05%1", "12.65%1"}),
                     utf8("Coordinates 42.06%1 and 12.66%1", {"42.06%1", "12.66%1"}),
                     utf8("Location: +42.07%1+012.67%1, Rome", {"42.07%1", "012.67%1"})}};

// Digits of other scripts: full width from an Asian keyboard, Arabic-Indic
// with the Arabic decimal separator and comma.
const Family kOtherDigits{"digits_of_other_scripts",
                          {utf8("４２.０８%1, １２.６８%1", {"４２.０８%1", "１２.６８%1"}),
                           utf8("４２．０８%1，１２．６８%1", {"４２．０８%1", "１２．６８%1"})}};

// The same in Arabic-Indic digits with the Arabic decimal separator and
// comma, without an ASCII digit.
const Family kArabicIndicDigits{"arabic_indic_digits",
                                {utf8("٤٢٫٠٩%1، ١٢٫٦٩%1", {"٤٢٫٠٩%1", "١٢٫٦٩%1"})},
                                25,
                                true,
                                {ExifText::Description, ExifText::UserComment},
                                true,
                                U'\u0660'};

// Characters a reader shows as nothing beyond the direction marks: a
// variation selector, the grapheme joiner, Hangul fillers, an emoji flag's
// tag characters, the invisible operators, an embedding and the Arabic
// letter mark.
const Family kIgnorables{
    "ignorable_characters",
    {utf8("42.11%1\uFE0F, 12.71%1", {"42.11%1", "12.71%1"}),
     utf8("42.12%1,\u034F 12.72%1", {"42.12%1", "12.72%1"}),
     utf8("42.13%1\u3164 12.73%1", {"42.13%1", "12.73%1"}),
     utf8("42.14%1\uFFA0 12.74%1", {"42.14%1", "12.74%1"}),
     utf8("42.15%1\U000E0067\U000E0062\U000E007F, 12.75%1", {"42.15%1", "12.75%1"}),
     utf8("42.16%1\u2061,\u2064 12.76%1", {"42.16%1", "12.76%1"}),
     utf8("\u202B42.17%1\u202C, \u061C12.77%1", {"42.17%1", "12.77%1"})}};

// Degrees, minutes and seconds with the quotes a Windows program writes as
// the bytes 0x92 and 0x94, in the caption, the description and a comment.
// The packet cannot hold them, so they stay out of XMP.
const Family kWindows1252{"windows_1252_quotes",
                          {{QByteArray("41\xB0"
                                       "%1\x92"
                                       "10\x94N 12\xB0"
                                       "29\x92"
                                       "47\x94"
                                       "E"),
                            {"41°%1"}}},
                          120,
                          false,
                          {ExifText::Description},
                          false};

// Hemispheres as each language of captions writes them, before and after
// the numbers; a script's signs of degrees, minutes and seconds; the words
// for latitude and longitude after the numbers and in their longer forms;
// "O" after decimal degrees.
const Family kHemisphereWords{
    "hemispheres_in_languages",
    {utf8("55°45′%1″ с. ш. 37°37′%1″ в. д.", {"45′%1", "37′%1"}),
     utf8("52° 31′ %1″ n. Br., 13° 24′ %1″ ö. L.", {"31′ %1", "24′ %1"}),
     utf8("48,13%1° nördlicher Breite, 11,57%1° östlicher Länge", {"48,13%1", "11,57%1"}),
     utf8("48° 51′ %1″ nord, 2° 21′ %1″ est", {"51′ %1", "21′ %1"}),
     utf8("北緯35度39分%1秒 東経139度44分%1秒", {"39分%1", "44分%1"}),
     utf8("北纬48.13%1°，东经11.57%1°", {"48.13%1", "11.57%1"}),
     utf8("북위 37.56%1° 동경 126.97%1°", {"37.56%1", "126.97%1"}),
     utf8("52°22′%1″ NB, 4°53′%1″ OL", {"22′%1", "53′%1"}),
     utf8("48.12%1 north latitude, 11.56%1 east longitude", {"48.12%1", "11.56%1"}),
     utf8("40.41%1° N, 3.70%1° O", {"40.41%1", "3.70%1"}),
     utf8("Szerokość geograficzna: 52.22%1, Długość geograficzna: 21.01%1",
          {"52.22%1", "21.01%1"})}};

// Map links: a form's plus for a blank in a query, a map's data keys, an
// encoded tilde before a sign.
const Family kQueryAndDataLinks{
    "map_links",
    {utf8("https://maps.example.com/?q=41.8902%1+12.4922%1", {"41.8902%1", "12.4922%1"}),
     utf8("https://maps.example.com/place/Colosseo/data=!4m6!3m5!8m2!3d41.8903%1!4d12.4923%1",
          {"41.8903%1", "12.4923%1"}),
     utf8("https://maps.example.org/?cp=47.6777%1%7E-122.1220%1&lvl=12",
          {"47.6777%1", "122.1220%1"})}};

// What metadata tools print for the GPS tags, as a script writes a tool's
// listing into a caption: "deg" for the degree sign, a listing's key, type
// and count, three rationals of degrees, minutes and seconds.
const Family kToolPrintouts{
    "metadata_tools_printouts",
    {utf8("GPS Latitude                    : 48 deg 8' %1.00\" N\n"
          "GPS Longitude                   : 11 deg 34' %1.00\" E",
          {"8' %1.00", "34' %1.00"}),
     utf8("[GPS]           GPS Latitude Ref                : North\n"
          "[GPS]           GPS Latitude                    : 48 deg 9' %1.00\"",
          {"9' %1.00"}),
     utf8("{\"GPSLatitude\": \"48 deg 10' %1.00\\\" N\"}", {"10' %1.00"}),
     utf8("Exif.GPSInfo.GPSLatitude                     Rational    3  48deg 11' %1\"", {"11' %1"}),
     utf8("exif:GPSLatitude: 48/1, 12/1, %100/100\nexif:GPSLatitudeRef: N", {"12/1, %100/100"})},
    120};

// The sentences of the languages of captions: particles, "about", a
// middle dot, the units spelled out, a preposition, inflections, short
// forms, a hemisphere's letter with a point, Turkish capitals and its
// letters after degrees; and a logger's row that a curve would read too.
const Family kLanguageSentences{
    "sentences_of_the_languages",
    {utf8("緯度は35.65%1、経度は139.74%1", {"35.65%1", "139.74%1"}),
     utf8("纬度为39.90%1，经度为116.40%1", {"39.90%1", "116.40%1"}),
     utf8("위도는 37.56%1, 경도는 126.97%1", {"37.56%1", "126.97%1"}),
     utf8("북위 약 37.55%1°, 동경 약 126.96%1°", {"37.55%1", "126.96%1"}),
     utf8("北緯35度39分%1秒・東経139度44分%1秒", {"39分%1", "44分%1"}),
     utf8("52,52%1 Grad nördlicher Breite und 13,40%1 Grad östlicher Länge",
          {"52,52%1", "13,40%1"}),
     utf8("48 degrees 8 minutes %1 seconds north, 11 degrees 34 minutes %1 seconds east",
          {"8 minutes %1", "34 minutes %1"}),
     utf8("48° 51′ %1″ de latitude nord et 2° 21′ %1″ de longitude est", {"51′ %1", "21′ %1"}),
     utf8("52° 13′ %1″ szerokości geograficznej północnej, 21° 00′ %1″ długości "
          "geograficznej wschodniej",
          {"13′ %1", "00′ %1"}),
     utf8("55° 45′ %1″ сев. ш., 37° 37′ %1″ вост. д.", {"45′ %1", "37′ %1"}),
     utf8("Lat. 52°31′%1″ N., Long. 13°24′%1″ E.", {"31′%1", "24′%1"}),
     utf8("34° 36′ %1″ GÜNEY, 58° 22′ %1″ BATI", {"36′ %1", "22′ %1"}),
     utf8("34°35′%1″G 58°23′%1″B", {"35′%1", "23′%1"}),
     utf8("0,0,52.51%1,13.37%1,534.2,271.4", {"52.51%1", "13.37%1"})},
    120};

// Captions as people, tools and web pages write them: degrees written out,
// Korean's subject particle and copula, a word with its translation in
// brackets, the word for an axis with its particle before the hemisphere's,
// a listing's fractions parted by blanks, Turkish capitals with İ, and
// mark-up and character references between the numbers.
const Family kCaptionsAsWritten{
    "captions_as_written",
    {utf8("48.13%1 deg, 11.57%1 deg", {"48.13%1", "11.57%1"}),
     utf8("위도가 37.56%1, 경도가 126.97%1", {"37.56%1", "126.97%1"}),
     utf8("위도는 37.55%1이고 경도는 126.96%1입니다", {"37.55%1", "126.96%1"}),
     utf8("緯度(Latitude) 35.65%1、経度(Longitude) 139.74%1", {"35.65%1", "139.74%1"}),
     utf8("緯度は北緯35.64%1、経度は東経139.73%1", {"35.64%1", "139.73%1"}),
     utf8("Exif.GPSInfo.GPSLatitude 48/1 8/1 %100/100", {"8/1 %100/100"}),
     utf8("ENLEMİ 41,02%1 BOYLAMI 28,97%1", {"41,02%1", "28,97%1"}),
     utf8("<b>48.14%1</b>, <i>11.58%1</i>", {"48.14%1", "11.58%1"}),
     utf8("48.15%1&#44; 11.59%1", {"48.15%1", "11.59%1"})},
    120};

// Text of four bytes a character after its byte order mark, in the byte
// fields: the IPTC caption, the user comment and a comment.
const Family kUtf32{"utf_32_text",
                    {utf8("41.9028%1, 12.4964%1", {"41.9028%1", "12.4964%1"}),
                     utf8("Taken at 48.1375%1, 11.5750%1", {"48.1375%1", "11.5750%1"})},
                    120,
                    false,
                    {ExifText::UserComment},
                    false,
                    U'0',
                    true};

// A family's cases, their sources taking turns between JPEG and TIFF. Each
// text goes into a dataset of its own in IPTC, which every output carries;
// into an item of an XMP bag, which outputs of the source's type carry; into
// a comment of its own, which a JPEG source's JPEG outputs carry; and the
// texts take turns in the Exif fields over the cases, so that each goes out
// through Exif too. Ordinary values stay beside them.
std::vector<Case> familyCases(const Family& f) {
    const size_t exifTexts = f.exif.size();
    const size_t count = std::max<size_t>(2, (f.texts.size() + exifTexts - 1) / exifTexts);
    std::vector<Case> out;
    for (size_t k = 0; k < count; ++k) {
        const bool jpeg = k % 2 == 0;
        int32_t number = 10;
        QStringList needles;
        auto next = [&](const Written& w) {
            const Written n = numbered(w, number++, f.zero);
            needles += n.needles;
            if (!f.utf32)
                return n.bytes;
            QStringEncoder utf32(QStringEncoder::Utf32LE, QStringEncoder::Flag::WriteBom);
            return QByteArray(utf32(QString::fromUtf8(n.bytes)));
        };
        QByteArray datasets = kIptcStays;
        for (const Written& w : f.texts)
            datasets += dataset(f.iptcDataset, next(w));
        QString items;
        if (f.xmp)
            for (const Written& w : f.texts)
                items += "<rdf:li>" + QString::fromUtf8(next(w)).toHtmlEscaped() + "</rdf:li>";
        const QString elements = items.isEmpty()
                                     ? QString()
                                     : "<dc:subject><rdf:Bag>" + items + "</rdf:Bag></dc:subject>";
        std::vector<QByteArray> comments;
        if (jpeg)
            for (const Written& w : f.texts)
                comments.push_back(next(w));
        QByteArray description, userComment;
        for (size_t j = 0; j < exifTexts; ++j) {
            const QByteArray text = next(f.texts[(k * exifTexts + j) % f.texts.size()]);
            (f.exif[j] == ExifText::Description ? description : userComment) = text;
        }
        std::vector<Stay> stays = kIptcStayTags;
        stays.insert(stays.end(), kXmpStays.begin(), kXmpStays.end());
        stays.insert(stays.end(), kCameraStays.begin(), kCameraStays.end());
        stays.push_back({Carrier::Comment, "-File:Comment", "Roll 12, frame 32"});
        const QString name = QString("%1_%2_%3").arg(jpeg ? "jpeg" : "tiff", f.name).arg(k + 1);
        out.push_back({qstrdup(name.toLatin1().constData()), jpeg,
                       [=](JImageMetadata& r) {
                           setCamera(r);
                           setIptc(r, datasets);
                           setXmp(r, jpeg, packet(QString(), elements).toUtf8());
                           if (jpeg) {
                               addMarker(r, JJpegCode::Com, "Roll 12, frame 32");
                               for (const QByteArray& c : comments)
                                   addMarker(r, JJpegCode::Com, c);
                           }
                           if (!description.isNull())
                               setField(r.imageDescription, description);
                           if (!userComment.isNull())
                               setBytes(r.userComment, QByteArray("ASCII\0\0\0", 8) + userComment);
                       },
                       needles, stays, f.toolShows});
    }
    return out;
}

// Runs of numbers that are lists and give no place, where a phone's
// processing notes, a develop tool and an archive write them: a colour
// matrix, a tone curve's points with fractions and readings alike, beside a
// position that goes by its name, so that their packet is edited around
// them.
Case listsCase() {
    const QString matrix = "0.6722 -0.0635 -0.0963 -0.4287 1.2460 0.2028 -0.0580 0.1328 0.6290";
    const QString curve = "0, 0, 64.123, 60.456, 128, 130, 255, 255";
    const QString readings = "12.345 23.456 34.567 45.678 56.789";
    std::vector<Stay> stays = kXmpStays;
    stays.insert(stays.end(), kCameraStays.begin(), kCameraStays.end());
    for (const Stay& s : std::vector<Stay>{
             {Carrier::Iptc, "-IPTC:Keywords",
              qstrdup((QString::fromUtf8(kIptcStayKeywords) + ", " + readings).toUtf8())},
             {Carrier::Iptc, "-IPTC:Caption-Abstract", qstrdup(matrix.toUtf8())},
             {Carrier::Iptc, "-IPTC:SpecialInstructions", qstrdup(curve.toUtf8())},
             {Carrier::Xmp, "-XMP-dev:ColorMatrix", qstrdup(matrix.toUtf8())},
             {Carrier::Xmp, "-XMP-dev:ToneCurve", qstrdup(curve.toUtf8())},
             {Carrier::Xmp, "-XMP-dev:Readings", qstrdup(readings.toUtf8())},
             {Carrier::Exif, "-IFD0:ImageDescription", qstrdup(matrix.toUtf8())},
             {Carrier::Exif, "-ExifIFD:UserComment", qstrdup(curve.toUtf8())},
             {Carrier::Comment, "-File:Comment", qstrdup(readings.toUtf8())},
         })
        stays.push_back(s);
    return {"jpeg_lists_of_numbers",
            true,
            [=](JImageMetadata& r) {
                setCamera(r);
                setIptc(r, kIptcStays + dataset(25, readings.toUtf8()) +
                               dataset(120, matrix.toUtf8()) + dataset(40, curve.toUtf8()));
                setXmp(r, true,
                       packet("xmlns:dev=\"http://ns.example.com/develop/1.0/\" "
                              "dev:ColorMatrix=\"" +
                                  matrix + "\" dev:ToneCurve=\"" + curve + "\" dev:Readings=\"" +
                                  readings + "\" " + gpsAttributes("48,8.44N", "11,34.44E"),
                              QString())
                           .toUtf8());
                setField(r.imageDescription, matrix.toUtf8());
                setBytes(r.userComment, QByteArray("ASCII\0\0\0", 8) + curve.toUtf8());
                addMarker(r, JJpegCode::Com, readings.toUtf8());
            },
            {"48,8.44N", "11,34.44E"},
            stays};
}

// Lists told by what they are and labels before measures, which give no
// place: matrices printed alike and with %g, a matrix of zeros and ones,
// exposure brackets in thirds, a tone curve with a level stretch, a
// geometry's word as a label, a width and a length; and a curve after a
// string that ends in a whole number and a zero byte.
Case listsAndLabelsCase() {
    const QString matrix = "0.7113 -0.1422 -0.0591 -0.3950 1.1872 0.2413 -0.0467 0.1198 0.6041";
    const QString printedG = "0.7113 -0.1422 -0.0591 -0.395 1.1872 0.2413 -0.0467 0.1198 0.6041";
    const QString ones = "1.0412 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000 0.0000 0.9732";
    const QString brackets = "-2.000 -1.333 -0.667 0.000 0.667 1.333 2.000";
    const QString curve = "0 0 64.125 60.500 128.250 60.500 255 255";
    const QString box = "Box: 14, 35 mm negatives";
    const QString line = "Line: 6, 24 frames";
    const QString point = "Point: 5 1/125 s";
    const QString width = QString::fromUtf8("Breite 30 cm, Länge 24 mm");
    const QByteArray afterZero =
        QByteArray("ISO 3200") + '\0' + "0, 0, 22.125, 20.250, 64.500, 60.125, 128, 130, 255, 255";
    std::vector<Stay> stays = kXmpStays;
    stays.insert(stays.end(), kCameraStays.begin(), kCameraStays.end());
    for (const Stay& s : std::vector<Stay>{
             {Carrier::Iptc, "-IPTC:Caption-Abstract", qstrdup(ones.toUtf8())},
             {Carrier::Iptc, "-IPTC:SpecialInstructions", qstrdup(brackets.toUtf8())},
             {Carrier::Iptc, "-IPTC:Headline", qstrdup(line.toUtf8())},
             {Carrier::Xmp, "-XMP-dev:ColorMatrix", qstrdup(printedG.toUtf8())},
             {Carrier::Xmp, "-XMP-dev:ToneCurve", qstrdup(curve.toUtf8())},
             {Carrier::Xmp, "-XMP-dev:Label", qstrdup(point.toUtf8())},
             {Carrier::Xmp, "-XMP-dev:Size", qstrdup(width.toUtf8())},
             {Carrier::Exif, "-IFD0:ImageDescription", qstrdup(matrix.toUtf8())},
             {Carrier::Exif, "-IFD0:Artist", qstrdup(box.toUtf8())},
             {Carrier::Comment, "-File:Comment", qstrdup(width.toUtf8())},
         })
        stays.push_back(s);
    return {"jpeg_lists_and_labels",
            true,
            [=](JImageMetadata& r) {
                setCamera(r);
                setIptc(r, kIptcStays + dataset(120, ones.toUtf8()) +
                               dataset(40, brackets.toUtf8()) + dataset(105, line.toUtf8()) +
                               dataset(122, afterZero));
                setXmp(r, true,
                       packet("xmlns:dev=\"http://ns.example.com/develop/1.0/\" "
                              "dev:ColorMatrix=\"" +
                                  printedG + "\" dev:ToneCurve=\"" + curve + "\" dev:Label=\"" +
                                  point + "\" dev:Size=\"" + width + "\" " +
                                  gpsAttributes("48,8.45N", "11,34.45E"),
                              QString())
                           .toUtf8());
                setField(r.imageDescription, matrix.toUtf8());
                setField(r.artist, box.toUtf8());
                setBytes(r.userComment, QByteArray("ASCII\0\0\0", 8) + afterZero);
                addMarker(r, JJpegCode::Com, width.toUtf8());
            },
            {"48,8.45N", "11,34.45E"},
            stays};
}

std::vector<Case> hiddenPlaceCases() {
    std::vector<Case> out;
    for (const Family* f : {&kNumberAfter,
                            &kPairAmongNumbers,
                            &kInvisibleMarks,
                            &kLatin1Byte,
                            &kZeroBytes,
                            &kGluedKeys,
                            &kDeviceRows,
                            &kDecimalCommas,
                            &kSeparators,
                            &kWords,
                            &kOtherDigits,
                            &kArabicIndicDigits,
                            &kIgnorables,
                            &kWindows1252,
                            &kHemisphereWords,
                            &kQueryAndDataLinks,
                            &kUtf32,
                            &kToolPrintouts,
                            &kLanguageSentences,
                            &kCaptionsAsWritten})
        for (Case& c : familyCases(*f))
            out.push_back(std::move(c));
    out.push_back(listsCase());
    out.push_back(listsAndLabelsCase());
    return out;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const bool jpeg : {true, false}) {
        const QString kind = jpeg ? "jpeg_" : "tiff_";
        auto name = [&](const char* what) { return qstrdup((kind + what).toLatin1().constData()); };
        std::vector<Stay> iptcAndCamera = kIptcStayTags;
        iptcAndCamera.insert(iptcAndCamera.end(), kCameraStays.begin(), kCameraStays.end());
        out.push_back({name("iptc_geotagging_keywords"), jpeg,
                       [](JImageMetadata& r) {
                           setCamera(r);
                           setIptc(r, dataset(25, "geo:lat=48.137500") + kIptcStays +
                                          dataset(25, "geo:lon=11.575000"));
                       },
                       kPairNeedles, iptcAndCamera});
        out.push_back({name("iptc_caption"), jpeg,
                       [](JImageMetadata& r) {
                           setIptc(r, kIptcStays + dataset(120, "Marienplatz, 48.1375, 11.5750"));
                       },
                       kPairNeedles, kIptcStayTags});
        out.push_back({name("iptc_latin1_byline"), jpeg,
                       [](JImageMetadata& r) {
                           const QByteArray block = dataset(80,
                                                            "Taken at 48\xB0"
                                                            "8.142'N 11\xB0"
                                                            "14.808'E") +
                                                    kIptcStays;
                           r.iptc.assign(reinterpret_cast<const uint8_t*>(block.constData()),
                                         int32_t(block.size()));
                       },
                       kDmsNeedles, kIptcStayTags});
        out.push_back(
            {name("exif_description_capture_data"),
             jpeg,
             [](JImageMetadata& r) {
                 setCamera(r);
                 setField(r.imageDescription,
                          R"({"MAPLatitude":"48.1371540","MAPLongitude":"11.5761240",)"
                          R"("MAPAltitude":"519.9","MAPCaptureTime":"2026_05_01_10_20_30_456"})");
                 setField(r.artist, "Jane Roe, Suite 400, 12 W 57th Street");
             },
             {"48.137154", "11.576124"},
             {kCameraStays[0],
              kCameraStays[1],
              {Carrier::Exif, "-IFD0:Artist", "Jane Roe, Suite 400, 12 W 57th Street"}}});
        out.push_back({name("exif_artist_and_copyright"),
                       jpeg,
                       [](JImageMetadata& r) {
                           setCamera(r);
                           setField(r.artist, "Jane Roe at 48.1375, 11.5750");
                           setField(r.copyright, "(c) Jane Roe, N48.10205 E11.5076");
                           setField(r.imageDescription, "f/2.8 at 1/250, ISO 3200");
                       },
                       {"48.1375", "11.575", "48.10205", "11.5076"},
                       {kCameraStays[0],
                        kCameraStays[1],
                        {Carrier::Exif, "-IFD0:ImageDescription", "f/2.8 at 1/250, ISO 3200"}}});
        out.push_back({name("exif_user_comment_and_unique_id"), jpeg,
                       [](JImageMetadata& r) {
                           setCamera(r);
                           setBytes(r.userComment, QByteArray("UNICODE\0", 8) +
                                                       utf16le("Taken at 48.1375, 11.5750"));
                           setField(r.imageUniqueId, "48.137500,11.575000");
                       },
                       kPairNeedles, kCameraStays});
        out.push_back({name("exif_device_settings_with_xmp"), jpeg,
                       [](JImageMetadata& r) {
                           setCamera(r);
                           setBytes(r.deviceSettingDescription,
                                    packet("exif:GPSLatitude=\"48,8.142N\" "
                                           "exif:GPSLongitude=\"11,14.808E\"",
                                           QString())
                                        .toUtf8());
                       },
                       kDmsNeedles, kCameraStays, false});
        // The record's own GPS directory: a block written anew must not take it.
        out.push_back({name("exif_gps_directory"),
                       jpeg,
                       [](JImageMetadata& r) {
                           setCamera(r);
                           setGps(r);
                       },
                       {"8.142", "14.808"},
                       kCameraStays,
                       true,
                       false});
        // Names a drone and a multispectral camera write, beside a tilt, a
        // film's exposure latitude and accessible text.
        std::vector<Stay> droneStays = kXmpStays;
        droneStays.push_back({Carrier::Xmp, "-XMP-exifEX:CameraElevationAngle", "12.5"});
        droneStays.push_back({Carrier::Xmp, "-XMP-exifEX:ISOSpeedLatitudeyyy", "200"});
        droneStays.push_back(
            {Carrier::Xmp, "-XMP-iptcCore:AltTextAccessibility", "A square at noon"});
        out.push_back(
            {name("xmp_drone_names"),
             jpeg,
             [jpeg](JImageMetadata& r) {
                 setXmp(
                     r, jpeg,
                     packet(
                         "xmlns:drone-dji=\"http://www.dji.com/drone-dji/1.0/\" "
                         "xmlns:MicaSense=\"http://micasense.com/MicaSense/1.0/\" "
                         "xmlns:exifEX=\"http://cipa.jp/exif/1.0/\" "
                         "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
                         "drone-dji:LRFTargetLat=\"48.1371540\" "
                         "drone-dji:LRFTargetLon=\"11.5761240\" "
                         "drone-dji:LRFTargetAlt=\"519.91\" drone-dji:LRFTargetAbsAlt=\"521.37\" "
                         "MicaSense:PressureAlt=\"517.43\" exifEX:CameraElevationAngle=\"12.5\" "
                         "exifEX:ISOSpeedLatitudeyyy=\"200\"",
                         "<Iptc4xmpCore:AltTextAccessibility><rdf:Alt><rdf:li "
                         "xml:lang=\"x-default\">A square at noon</rdf:li></rdf:Alt>"
                         "</Iptc4xmpCore:AltTextAccessibility>")
                         .toUtf8());
             },
             {"48.137154", "11.576124", "519.91", "521.37", "517.43"},
             droneStays});
        // Free text with a place, and ordinary values with numbers.
        std::vector<Stay> textStays = kXmpStays;
        textStays.push_back(
            {Carrier::Xmp, "-XMP-xmp:Label", "f/2.8 at 1/250, ISO 3200; scale 1.5, 2.25 applied"});
        textStays.push_back({Carrier::Xmp, "-XMP-xmp:Nickname", "0.512345 0.487654"});
        textStays.push_back({Carrier::Xmp, "-XMP-dc:Source", "297.125, 420.375"});
        textStays.push_back({Carrier::Xmp, "-XMP-dc:Subject", "1.4 2.8, Hall 4, 12 S"});
        out.push_back(
            {name("xmp_free_text"),
             jpeg,
             [jpeg](JImageMetadata& r) {
                 setXmp(r, jpeg,
                        packet("xmp:Label=\"f/2.8 at 1/250, ISO 3200; scale 1.5, 2.25 applied\" "
                               "xmp:Nickname=\"0.512345 0.487654\" dc:Source=\"297.125, 420.375\"",
                               "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Taken at "
                               "48.1375, 11.5750</rdf:li></rdf:Alt></dc:description>"
                               "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">N48.10205 "
                               "E11.5076</rdf:li></rdf:Alt></dc:title>"
                               "<photoshop:Instructions>48 deg 8' 15.00\" N, 11 deg 34' 30.00\" "
                               "E</photoshop:Instructions>"
                               "<xmp:BaseURL>https://maps.example.com/?q=48.137154,11.576124"
                               "</xmp:BaseURL>"
                               "<dc:subject><rdf:Bag><rdf:li>1.4 2.8</rdf:li><rdf:li>Hall 4, 12 "
                               "S</rdf:li></rdf:Bag></dc:subject>")
                            .toUtf8());
             },
             {"48.1375", "11.575", "48.10205", "11.5076", "15.00\" N", "30.00\" E", "48.137154"},
             textStays});
        // Markup inside text, in every place XMP travels.
        out.push_back(
            {name("xmp_cdata"), jpeg,
             [jpeg](JImageMetadata& r) { setXmp(r, jpeg, packet(QString(), kCdata).toUtf8()); },
             kCdataNeedles, kXmpStays});
        // A point in whole degrees, by its name alone.
        out.push_back({name("xmp_georss_point"),
                       jpeg,
                       [jpeg](JImageMetadata& r) {
                           setXmp(r, jpeg,
                                  packet("xmlns:georss=\"http://www.georss.org/georss\" "
                                         "georss:point=\"48 11\"",
                                         QString())
                                      .toUtf8());
                       },
                       {"georss:point"},
                       kXmpStays});
        // A wrapper that carries a position among its pseudo-attributes.
        out.push_back({name("xmp_wrapper_with_position"), jpeg,
                       [jpeg](JImageMetadata& r) {
                           QString p = packet(QString(), QString());
                           p.replace("id=\"W5M0MpCehiHzreSzNTczkc9d\"?>",
                                     "id=\"W5M0MpCehiHzreSzNTczkc9d\" "
                                     "exif:GPSLatitude=\"48,8.142N\" "
                                     "exif:GPSLongitude=\"11,14.808E\"?>");
                           setXmp(r, jpeg, p.toUtf8());
                       },
                       kDmsNeedles, kXmpStays, false});
    }
    out.push_back({"tiff_xmp_cdata_utf16", false,
                   [](JImageMetadata& r) { setBytes(r.xmp, utf16le(packet(QString(), kCdata))); },
                   kCdataNeedles, kXmpStays});
    out.push_back({"jpeg_extended_xmp_cdata", true,
                   [](JImageMetadata& r) { setExtendedXmp(r, kCdata); }, kCdataNeedles, kXmpStays});
    out.push_back({"jpeg_latin1_comment",
                   true,
                   [](JImageMetadata& r) {
                       addMarker(r, JJpegCode::Com, "Roll 12, frame 32");
                       addMarker(r, JJpegCode::Com,
                                 QByteArray("Taken at 48\xB0"
                                            "8.142'N 11\xB0"
                                            "14.808'E"));
                   },
                   kDmsNeedles,
                   {{Carrier::Comment, "-File:Comment", "Roll 12, frame 32"}}});
    for (const auto more : {spellingCases, ordinaryValueCases, hiddenPlaceCases})
        for (Case& c : more())
            out.push_back(std::move(c));
    return out;
}

// ---------------------------------------------------------------------------
// The fixture

class SavesWithoutPosition : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        g_tileCache.init(dir.file("scratch.tmp"), int64_t(64) << 20, false, false);
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer cannot start a process once threads run: there
        // the bytes alone are checked, and the release build asks the tool.
        askTool = false;
#else
        askTool = haveTool("exiftool");
#endif
    }
    void TearDown() override {
        g_tileCache.shutdown();
    }

    // The case's source, written with everything kept by the program's own
    // writer, as a camera's file would come.
    QString source(const Case& c) {
        JImageMetadata record;
        c.fill(record);
        EXPECT_TRUE(QDir().mkpath(dir.file("in")));
        const QString path =
            dir.file(QString("in/%1.%2").arg(c.name, c.jpegSource ? "jpg" : "tif"));
        JSaveInfo info;
        info.path = path;
        info.setDefaults(record);
        info.saveGPS = info.saveIPTC = info.saveICC = true;
        info.fileType = c.jpegSource ? JImageFileType::JpegExif : JImageFileType::TiffExif;
        info.quality = 95;
        info.depth = 16;
        const std::unique_ptr<MemImage> pixels = quadrants(kSide, kSide, 7);
        if (c.jpegSource)
            writeJpegFile(record, *pixels, info, nullptr);
        else
            writeTiffFile(record, *pixels, info, nullptr);
        return path;
    }

    // A profile measured on a quadrant image, for the batch runs; measured
    // once for every case.
    static QString profile() {
        static TestDir profileDir;
        static const QString path = [] {
            const QString source = profileDir.file("q.tif");
            writeTestImage(source, *quadrants(256, 256, 99));
            std::unique_ptr<JImage> doc = JImageSteps::open(source, false, nullptr);
            JNoiseProfile p;
            EXPECT_TRUE(JImageSteps::buildProfile(*doc, p, nullptr));
            p.save(profileDir.file("q.nzp"));
            return profileDir.file("q.nzp");
        }();
        return path;
    }

    // Every way's output of the source, by way.
    std::vector<QString> outputs(const QString& from) {
        std::vector<QString> out;
        const QString base = QFileInfo(from).completeBaseName();
        JBatch batch;
        const QString profilePath = profile();
        for (const Way& w : kWays) {
            const QString folder = QString("out-%1").arg(w.name);
            const QString path =
                dir.file(folder + "/" + base + "_filtered." + (w.jpeg ? "jpg" : "tif"));
            out.push_back(path);
            if (w.batch) {
                JBatchDirInfo entry;
                entry.profilePolicy = JBatchProfilePolicy::SpecifiedFile;
                entry.profileFile = profilePath;
                entry.format =
                    QString::fromLatin1(w.jpeg ? JBatchDirInfo::kJpeg : JBatchDirInfo::kTiff);
                entry.destination = JBatchDestination::SpecifiedFolder;
                entry.specifiedDir = dir.file(folder);
                const JOutputFormat f = formatOf(w);
                entry.jpegOptions = f.jpeg;
                entry.tiffOptions = f.tiff;
                batch.addDir(dir.file("in"), entry);
                continue;
            }
            EXPECT_TRUE(QDir().mkpath(dir.file(folder)));
            std::unique_ptr<JImage> doc = JImageSteps::open(from, false, nullptr);
            EXPECT_TRUE(JImageSteps::save(*doc, formatOf(w), path, nullptr));
        }
        RecordingStatus batchStatus, fileStatus;
        batch.run(1, false, &batchStatus, &fileStatus);
        EXPECT_EQ(batchStatus.logs.last(), "Done") << batchStatus.logs.join('\n').toStdString();
        return out;
    }

    // The metadata tool's listing, with embedded data, of each file.
    static QMap<QString, QString> listings(const QStringList& paths) {
        const ToolRun r = runTool("exiftool", QStringList{"-a", "-G1", "-ee", "-s", "-n"} + paths);
        QMap<QString, QString> out;
        QString current;
        for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
            if (line.startsWith("======== ")) {
                current = line.mid(9);
                continue;
            }
            out[paths.size() == 1 ? paths[0] : current] += line + '\n';
        }
        return out;
    }

    // The values of these tags ("-Group:Name") in each file by "Group:Name",
    // from one run of the tool. A tag a file lacks has no group and is not
    // found.
    static QMap<QString, QMap<QString, QString>> tagsOf(const QStringList& paths,
                                                        const QStringList& tags) {
        const ToolRun r = runTool("exiftool", QStringList{"-n", "-G1", "-s", "-f"} + tags + paths);
        QMap<QString, QMap<QString, QString>> out;
        QString current = paths.size() == 1 ? paths[0] : QString();
        for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
            if (line.startsWith("======== ")) {
                current = line.mid(9);
                continue;
            }
            const qsizetype group = line.indexOf(']');
            const qsizetype colon = line.indexOf(" : ");
            if (line.startsWith('[') && group > 1 && colon > group)
                out[current][line.mid(1, group - 1) + ':' +
                             line.mid(group + 1, colon - group - 1).trimmed()] =
                    line.mid(colon + 3);
        }
        return out;
    }

    // The lines of a listing that name a position or hold a needle. The
    // sun's altitude is an angle, not a position.
    static QStringList positionsIn(const QString& listing, const QStringList& needles) {
        static const QRegularExpression tag(
            R"(^\[[^\]]*\]\s+(GPS\S*|(?!Sun)\S*(Latitude|Longitude|Altitude|LRFTarget\S*|)"
            R"(PressureAlt|Point)|\S*(Latitude|Longitude)(Degrees|E7)|\S*(Lat|Lon)Deg)\s+:)");
        QStringList out;
        for (const QString& line : listing.split('\n'))
            if (tag.match(line).hasMatch() ||
                std::any_of(needles.begin(), needles.end(),
                            [&](const QString& n) { return line.contains(n); }))
                out.append(line);
        return out;
    }

    // The needles the file's bytes spell in UTF-8 or Latin-1, also as wide
    // text.
    static QStringList needlesInBytes(const QString& path, const QStringList& needles) {
        QByteArray bytes = readBytes(path);
        bytes.replace('\0', QByteArrayView());
        QStringList out;
        for (const QString& n : needles) {
            const bool latin1 =
                std::all_of(n.begin(), n.end(), [](QChar c) { return c.unicode() < 256; });
            if (bytes.contains(n.toUtf8()) || (latin1 && bytes.contains(n.toLatin1())))
                out.append(n);
        }
        return out;
    }

    TestDir dir;
    bool askTool = false;
};

TEST_P(SavesWithoutPosition, WriteNoneAndKeepTheRest) {
    const Case& c = GetParam();
    const QString from = source(c);
    if (c.bytesSpellSource) {
        ASSERT_FALSE(needlesInBytes(from, c.needles).isEmpty()) << "the source holds the position";
    }

    // The source is listed in the outputs' run of the tool, which costs more
    // than the saves.
    const std::vector<QString> paths = outputs(from);
    QStringList all;
    for (const QString& p : paths)
        all.append(p);
    const QMap<QString, QString> listed =
        askTool ? listings(QStringList{from} + all) : QMap<QString, QString>();
    if (askTool && c.toolReadsSource) {
        ASSERT_FALSE(positionsIn(listed[from], c.needles).isEmpty())
            << "the tool reads the source's position";
    }
    QStringList tags;
    for (const Stay& s : c.stays)
        if (!tags.contains(QString::fromLatin1(s.tag)))
            tags.append(QString::fromLatin1(s.tag));
    const QMap<QString, QMap<QString, QString>> kept =
        askTool && !tags.isEmpty() ? tagsOf(all, tags) : QMap<QString, QMap<QString, QString>>();
    for (size_t i = 0; i < paths.size(); ++i) {
        const Way& w = kWays[i];
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(QFileInfo::exists(paths[i]));
        EXPECT_EQ(needlesInBytes(paths[i], c.needles), QStringList());
        if (!askTool)
            continue;
        EXPECT_EQ(positionsIn(listed[paths[i]], c.needles), QStringList());
        const QMap<QString, QString> values = kept.value(paths[i]);
        for (const Stay& s : c.stays) {
            if (carries(s.carrier, w, c.jpegSource)) {
                EXPECT_EQ(values.value(QString::fromLatin1(s.tag).mid(1)),
                          QString::fromUtf8(s.value))
                    << s.tag;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SavesWithoutPosition, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The ICC profile

QByteArray bigEndian16(uint16_t v) {
    return QByteArray(1, char(v >> 8)) + char(v & 0xFF);
}

// A display profile in the smallest form readers take: the header, the tag
// table and one description, a version 2 text whose ASCII part is given.
QByteArray iccProfileDescribed(const QByteArray& description) {
    QByteArray desc = "desc" + bigEndian32(0) + bigEndian32(uint32_t(description.size() + 1)) +
                      description + '\0';
    desc += bigEndian32(0) + bigEndian32(0);               // no Unicode text
    desc += bigEndian16(0) + '\0' + QByteArray(67, '\0');  // no ScriptCode text
    const uint32_t descAt = 128 + 4 + 12;
    QByteArray header = bigEndian32(uint32_t(descAt + desc.size())) + bigEndian32(0) +
                        bigEndian32(0x02100000) + "mntrRGB XYZ " + QByteArray(12, '\0') + "acsp" +
                        QByteArray(28, '\0');
    header += bigEndian32(0x0000F6D6) + bigEndian32(0x00010000) + bigEndian32(0x0000D32D);  // D50
    header += QByteArray(128 - header.size(), '\0');
    return header + bigEndian32(1) + "desc" + bigEndian32(descAt) +
           bigEndian32(uint32_t(desc.size())) + desc;
}

// The ICC profile goes out as it is, never judged: a description that reads
// as a position stays byte for byte in every way's output, beside a source
// whose GPS data and caption each way leaves out.
class IccProfileWithoutPosition : public SavesWithoutPosition {
protected:
    void keepsTheProfile(bool jpegSource) {
        const QByteArray profile = iccProfileDescribed("48.1375, 11.5750");
        const Case c{jpegSource ? "jpeg_icc_profile" : "tiff_icc_profile",
                     jpegSource,
                     [&](JImageMetadata& r) {
                         setCamera(r);
                         setGps(r);
                         setIptc(r, dataset(120,
                                            "Taken at 48\xC2\xB0"
                                            "8.142'N 11\xC2\xB0"
                                            "14.808'E"));
                         setBytes(r.iccProfile, profile);
                     },
                     kDmsNeedles,
                     {}};
        const QString from = source(c);
        ASSERT_EQ(profileRead(from), profile);
        const std::vector<QString> paths = outputs(from);
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(kWays[i].name);
            EXPECT_EQ(needlesInBytes(paths[i], c.needles), QStringList());
            EXPECT_EQ(profileRead(paths[i]), profile);
            if (askTool) {
                EXPECT_EQ(runTool("exiftool", {"-b", "-ICC_Profile", paths[i]}).out, profile);
            }
        }
    }

    static QByteArray profileRead(const QString& path) {
        JImageMetadata record;
        readImageInfo(path, record);
        return QByteArray(reinterpret_cast<const char*>(record.iccProfile.data()),
                          qsizetype(record.iccProfile.count()));
    }
};

TEST_F(IccProfileWithoutPosition, GoesOutAsItIsFromATiff) {
    keepsTheProfile(false);
}

TEST_F(IccProfileWithoutPosition, GoesOutAsItIsFromAJpeg) {
    keepsTheProfile(true);
}

}  // namespace
