// The judge of positions, exact both ways: names read by their words, values
// that give a place (both coordinates, or one under a name that says so) and
// ordinary values with numbers that a photographer keeps, and bytes read in
// the encodings a reader may read them in.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <vector>

#include "core/metadata/jpositiontext.h"

namespace {

struct NameCase {
    const char* name;
    bool holdsPosition;
};

const std::vector<NameCase> kNames = {
    // A camera's and a drone's position, and the vocabularies of maps and
    // collections, whatever the prefix.
    {"exif:GPSLatitude", true},
    {"GPSVersionID", true},
    {"drone-dji:GpsLongtitude", true},
    {"drone-dji:LRFTargetLat", true},
    {"drone-dji:LRFTargetLon", true},
    {"drone-dji:LRFTargetAlt", true},
    {"drone-dji:LRFTargetAbsAlt", true},
    {"drone-dji:AbsoluteAltitude", true},
    {"MicaSense:PressureAlt", true},
    {"MAPLatitude", true},
    {"MAPLongitude", true},
    {"MAPAltitude", true},
    {"Iptc4xmpExt:GPSAltitude", true},
    {"gpslatitude", true},
    {"geo:lat", true},
    {"geo:long", true},
    {"geo:alt", true},
    {"geo:lat_long", true},
    {"LatLong", true},
    {"location.lat", true},
    {"dwc:decimalLatitude", true},
    {"dwc:verbatimElevation", true},
    {"dwc:verbatimCoordinates", true},
    {"dwc:coordinateUncertaintyInMeters", true},
    {"dwc:maximumDepthInMeters", true},
    {"dwc:verbatimDepth", true},
    {"dwc:footprintWKT", true},
    {"georss:point", true},
    {"georss:where", true},
    {"gml:pos", true},
    {"gml:posList", true},
    {"gs:asWKT", true},
    {"mlat", true},
    // Runs of capitals, digits and one case; a coordinate with its unit or
    // scale after it; every GPS-named value, whatever it measures.
    {"RTKLat", true},
    {"GNSSLon", true},
    {"Latitude1", true},
    {"Lat2", true},
    {"WP1Lat", true},
    {"MAPLATITUDE", true},
    {"tcx:LatitudeDegrees", true},
    {"tcx:LongitudeDegrees", true},
    {"LatDeg", true},
    {"LonDeg", true},
    {"latitudeE7", true},
    {"longitudeE7", true},
    {"exif:GPSStatus", true},
    {"drone-dji:GPSHPositioningError", true},
    // A tilt, a film's exposure latitude, accessible text, a long exposure,
    // RDF's container, a place's names and the subject's place in the frame.
    {"exifEX:CameraElevationAngle", false},
    {"exifEX:ISOSpeedLatitudeyyy", false},
    {"exifEX:ISOSpeedLatitudezzz", false},
    {"Iptc4xmpCore:AltTextAccessibility", false},
    {"crs:LongExposureNoiseReduction", false},
    {"ExposureLong", false},
    // How far off a fix may be, and the sun's angle above the horizon.
    {"drone-dji:RtkStdLat", false},
    {"drone-dji:RtkStdLon", false},
    {"dwc:coordinatePrecision", false},
    {"DLS:SolarElevation", false},
    {"SunElevation", false},
    {"SunAltitude", false},
    {"rdf:Alt", false},
    {"photoshop:City", false},
    {"Iptc4xmpCore:Location", false},
    {"exif:SubjectLocation", false},
    {"drone-dji:GimbalPitchDegree", false},
    {"Salt", false},
    {"xmlns:geo", false},
    {"xmlns", false},
    {"dc:description", false},
};

TEST(PositionNames, AreJudgedByTheirWords) {
    for (const NameCase& c : kNames)
        EXPECT_EQ(nameHoldsPosition(QString::fromUtf8(c.name)), c.holdsPosition) << c.name;
}

struct TextCase {
    const char* text;
    bool holdsPosition;
};

const std::vector<TextCase> kTexts = {
    // Both coordinates, in every spelling, alone or inside a sentence.
    {"48.1357, 11.2468", true},
    {"48.1357 11.2468 520", true},
    {"Marienplatz, 48.1375, 11.5750", true},
    {"Taken at 48.1375, 11.5750 at dawn", true},
    {"Taken at (48.1375, 11.5750)", true},
    {"[11.5750, -48.1375]", true},
    {"48.137500, 11.570000", true},
    {"51.5074, -0.1278", true},
    {"-0.1807, -78.4678", true},
    {"[151.2153, -33.8568]", true},
    // Map links, whose numbers an encoded comma, a tilde or underscores part.
    {"https://maps.example.com/maps/search/?api=1&query=48.1375%2C11.5750", true},
    {"https://maps.example.net/?ll=48.1375%2c11.5750&z=17", true},
    {"https://maps.example.org/?cp=48.1375~11.5750&lvl=16", true},
    {"https://geo.example.org/hack?params=48_8_15_N_11_34_30_E_type:city", true},
    // A device's track line: latitude, longitude, height, speed, accuracy.
    {"48.1375,11.5750,520.0,17.0,3.0", true},
    {"48.1375，11.5750", true},
    {"48.137500°, 11.575000°", true},
    {"N48.10205 E11.5076", true},
    {"48.1357N 11.2468E", true},
    {"48,8.142N 11,14.808E", true},
    {"48°8.142'N 11°14.808'E", true},
    {"48°8'8.5\"N 11°14'48.5\"E", true},
    {"48 deg 8' 15.00\" N, 11 deg 34' 30.00\" E", true},
    {"48 8 8.5N 11 14 48.5E", true},
    {"S 33° 51.5', E 151° 12.6'", true},
    // What devices and keyboards write: decimal commas, the ordinal sign
    // and the acute accent for degree and minute signs, colons, the compact
    // and NMEA forms, and "O" for east.
    {"48,1375° N, 11,5750° E", true},
    {"48°8,25'N 11°34,5'E", true},
    {"48.1375º, 11.5750º", true},
    {"48.1375ºN 11.5750ºE", true},
    {"48º8'15\"N 11º34'30\"E", true},
    {"48°8´15´´N 11°34´30´´E", true},
    {"48:08:15N 11:34:30E", true},
    {"480815N 0113430E", true},
    {"4041.352N 07402.670W", true},
    {"$GPGGA,123519,4808.250,N,01134.500,E,1,08,0.9,545.4,M,46.9,M,,*47", true},
    {"48° 8′ 15″ N, 11° 34′ 30″ O", true},
    // Both coordinates under their words.
    {"Latitude 48.1375 Longitude 11.575", true},
    {"lat 48.1375 lon 11.575", true},
    {"Lat. 48.1375 Long. 11.575", true},
    {"latitude 48.1375, longitude 11.575", true},
    {"Lat 48° 8' 15\" N Lon 11° 34' 30\" E", true},
    {"Longitude 11.5750 Latitude 48.1375", true},
    {"https://maps.example.com/?q=48.137154,11.576124", true},
    {"https://maps.example.com/@48.1371,11.5761,17z", true},
    {"https://map.example.org/#map=17/48.13715/11.57612", true},
    {"POINT(11.5076 48.10205)", true},
    {"Point(11 48)", true},
    {"LINESTRING Z (11 48 520, 12 49 530)", true},
    {"geo:48.1,11.5;u=35", true},
    {"+48.1020+011.5076+520CRSWGS_84/", true},
    {"seen at +48.1020+011.5076/ from the tower", true},
    {"+40.6892-074.0445", true},
    // One coordinate under a name or key that says so, written as one;
    // markup named as one; a geometry's numbers under its name.
    {"lat=48.1375", true},
    {"geo:lat=48.137500", true},
    {"{\"latitude\": 48.1375}", true},
    {"Latitude: 48.1375", true},
    {"GPSLatitude: 48,8.25", true},
    {"{\"latitudeE7\": 481375000, \"accuracy\": 12}", true},
    {"{\"LatitudeDegrees\": \"48.137500\"}", true},
    {"georss:point=\"48 11\"", true},
    {R"({"MAPLatitude":"48.1371540","MAPLongitude":"11.5761240","MAPAltitude":"519.9"})", true},
    {"<exif:GPSLatitude>48,8.25</exif:GPSLatitude>", true},
    {"<gml:Point><gml:pos>48 11</gml:pos></gml:Point>", true},
    {"<x exif:GPSLatitude=\"48,8.142N\"/>", true},
    // Ordinary values with numbers: one coordinate without a name that says
    // so, coarse or normalised pairs, addresses, lenses, masks, matrices.
    {"48,6.123N", false},
    {"Taken at 48,8.142N", false},
    {"48.1357N", false},
    {"48.1, 11.5", false},
    {"1.4 2.8", false},
    {"Suite 400, 12 W 57th Street", false},
    {"Hall 4, 12 S", false},
    {"0.512345 0.487654", false},
    {"0.000000 0.500000 0.000000", false},
    {"f/2.8 at 1/250, ISO 3200; scale 1.5, 2.25 applied", false},
    {"297.125, 420.375", false},
    {"2.200 2.200 2.200", false},
    {"24.000 70.000 4.000 5.600", false},
    {"0.6722 -0.0635 -0.0963 -0.4287 1.1460 0.3291 -0.0580 0.1328 0.6290", false},
    {"24/1 70/1 4/1 56/10", false},
    {"32, 22", false},
    {"+0.50", false},
    {"2026-05-01T10:20:30.456+02:00", false},
    {"192.168.100.200 10.0.0.1", false},
    {"Version 12.345.678", false},
    {"Route 66", false},
    {"48 hours", false},
    {"EF-S18-55mm f/3.5-5.6", false},
    {"Triangle (3, 4, 5)", false},
    {"geotagged", false},
    {"Marienplatz, Munich", false},
    {"<img alt=\"A cat\"/>", false},
    {"Lens 24.000-70.000mm", false},
    {"48.13, 11.58", false},
    {"48.1375, 11.58", false},
    {"Exposure 1.25, 2.75", false},
    {"48.1375N 11.5750N", false},
    {"Gate 4 N, 12 E", false},
    {"Build 3.123 4.567.8", false},
    {"1.2345 2.3456 3.4567 4.5678 5.6789", false},
    // One coordinate not written as one, and labels of a geometry's words
    // before one number.
    {"lat=48.1", false},
    {"{\"latitude\": 48.1}", false},
    {"Portra 400. Exposure latitude: 2 stops over", false},
    {"RtkStdLat: 0.01234", false},
    {"Box: 12, Folder: 3", false},
    {"Envelope: 7", false},
    {"Line: 4", false},
    {"Point: 3", false},
    {"Pos: 12", false},
    {"Where: 3rd floor", false},
    {"Geometry: 4x5", false},
    // Phone numbers, which ISO 6709 would read as whole degrees or out of
    // range.
    {"+49-891-2345", false},
    {"+44-161-4960000", false},
    {"+91-98212-34567", false},
    {"Tel. +49 89 1234567, Fax +49-89-7654321", false},
};

TEST(PositionTexts, GivePlacesAndKeepOrdinaryValues) {
    for (const TextCase& c : kTexts)
        EXPECT_EQ(textHoldsPosition(QString::fromUtf8(c.text)), c.holdsPosition) << c.text;
}

TEST(PositionBytes, AreReadAsTheyMayBeWritten) {
    const QString pair = QStringLiteral("Taken at 48.1375, 11.5750");
    QStringEncoder utf16le(QStringEncoder::Utf16LE);
    QStringEncoder utf16be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    const struct {
        const char* name;
        QByteArray bytes;
        bool holdsPosition;
    } cases[] = {
        {"latin-1 degree signs",
         QByteArray("Taken at 48\xB0"
                    "8.142'N 11\xB0"
                    "14.808'E"),
         true},
        {"utf-8 degree signs", QString::fromUtf8("48°8.142'N 11°14.808'E").toUtf8(), true},
        {"utf-16le", QByteArray(utf16le(pair)), true},
        {"utf-16be with its mark", QByteArray(utf16be(pair)), true},
        {"utf-16le prime signs", QByteArray(utf16le(QString::fromUtf8("48°8\u2032N 11°14\u2032E"))),
         true},
        {"exif comment header",
         QByteArray("UNICODE\0", 8) + QByteArray(utf16le(QStringLiteral("48.1375, 11.5750"))),
         true},
        {"xmp packet", QByteArray("<x:xmpmeta><rdf:Description exif:GPSLatitude=\"48,8.142N\"/>"),
         true},
        {"latin-1 with a zero byte",
         QByteArray("Taken at 48\xB0"
                    "8.142'N\x00 11\xB0"
                    "14.808'E",
                    32),
         true},
        {"latin-1 ordinal signs", QByteArray("48.1375\xBA, 11.5750\xBA"), true},
        // What a reader that shows UTF-8 as Latin-1 parts: a letter beyond
        // ASCII after a number or before one, before a key's name, and the
        // minus sign beyond ASCII.
        {"utf-8 letter after a number", QString::fromUtf8("11.5750, 48.1375ש").toUtf8(), true},
        {"utf-8 letter before a number", QString::fromUtf8("Ӱ48.1375, 11.5750").toUtf8(), true},
        {"utf-8 letter before a key", QString::fromUtf8("Ölat=48.1375").toUtf8(), true},
        {"utf-8 minus before degrees", QString::fromUtf8("−48°8'15\"N 11°34'30\"E").toUtf8(), true},
        {"exif comment of zero code", QByteArray(16, '\0') + QByteArray("48.1375, 11.5750"), true},
        {"latin-1 words", QByteArray("Caf\xE9 am Markt, 48 hours"), false},
        {"binary", QByteArray("\x01\x00\x02\x00\xFF\xFE", 6), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesHoldPosition(c.bytes), c.holdsPosition) << c.name;
}

}  // namespace
