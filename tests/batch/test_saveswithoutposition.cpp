// Every way a save leaves the position out writes none, in any text it
// writes, and keeps every ordinary value: Save As and a batch run, each as a
// JPEG with its GPS option off, as a JPEG without EXIF data and as a TIFF
// with its GPS option off. Each case puts a position where real devices and
// programs write one (IPTC keywords and captions, the Exif and TIFF text and
// byte fields, a Latin-1 comment, markup inside XMP text, names a drone or a
// street-imagery app uses, free text) beside values that must stay. Outputs
// are read by the metadata tool, with embedded data, and searched byte by
// byte for the coordinates. The ICC profile alone goes out as it came, a
// description that reads as a position and all.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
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

// Ordinary IPTC values with numbers, a place's names and an address.
const QByteArray kIptcStays = dataset(25, "geotagged") + dataset(25, "1.4 2.8") +
                              dataset(25, "Hall 4, 12 S") + dataset(90, "Munich") +
                              dataset(118, "Suite 400, 12 W 57th Street");
const std::vector<Stay> kIptcStayTags = {
    {Carrier::Iptc, "-IPTC:Keywords", "geotagged, 1.4 2.8, Hall 4, 12 S"},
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

// ---------------------------------------------------------------------------
// The cases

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

    // The lines of a listing that name a position or hold a needle.
    static QStringList positionsIn(const QString& listing, const QStringList& needles) {
        static const QRegularExpression tag(
            R"(^\[[^\]]*\]\s+(GPS\S*|\S*(Latitude|Longitude|Altitude|LRFTarget\S*|PressureAlt|Point))\s+:)");
        QStringList out;
        for (const QString& line : listing.split('\n'))
            if (tag.match(line).hasMatch() ||
                std::any_of(needles.begin(), needles.end(),
                            [&](const QString& n) { return line.contains(n); }))
                out.append(line);
        return out;
    }

    // The needles the file's bytes spell, also as wide text.
    static QStringList needlesInBytes(const QString& path, const QStringList& needles) {
        QByteArray bytes = readBytes(path);
        bytes.replace('\0', QByteArrayView());
        QStringList out;
        for (const QString& n : needles)
            if (bytes.contains(n.toLatin1()))
                out.append(n);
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
    if (askTool && c.toolReadsSource) {
        ASSERT_FALSE(positionsIn(listings({from})[from], c.needles).isEmpty())
            << "the tool reads the source's position";
    }

    const std::vector<QString> paths = outputs(from);
    QStringList all;
    for (const QString& p : paths)
        all.append(p);
    const QMap<QString, QString> listed = askTool ? listings(all) : QMap<QString, QString>();
    for (size_t i = 0; i < paths.size(); ++i) {
        const Way& w = kWays[i];
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(QFileInfo::exists(paths[i]));
        EXPECT_EQ(needlesInBytes(paths[i], c.needles), QStringList());
        if (!askTool)
            continue;
        EXPECT_EQ(positionsIn(listed[paths[i]], c.needles), QStringList());
        QStringList tags;
        for (const Stay& s : c.stays)
            if (carries(s.carrier, w, c.jpegSource))
                tags.append(QString::fromLatin1(s.tag));
        if (tags.isEmpty())
            continue;
        const QMap<QString, QString> values = toolTags(paths[i], tags);
        for (const Stay& s : c.stays) {
            if (carries(s.carrier, w, c.jpegSource)) {
                EXPECT_EQ(values.value(QString::fromLatin1(s.tag).section(u':', 1)),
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
