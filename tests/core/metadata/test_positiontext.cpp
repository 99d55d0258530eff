// The judge of positions, exact both ways, in two tables: every spelling of
// a place gives one whatever stands beside it (dates, times, indices,
// exposure values, words and counts before it; heights, counts, units,
// accuracies and more numbers after it, parted by a blank, a comma, a line
// break or a mark a reader does not see), and the ordinary values a
// photographer keeps stay, lists of numbers among them. Names are read by
// their words, and bytes in the encodings a reader may read them in.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <vector>

#include "core/metadata/jpositiontext.h"
#include "core/metadata/jpositionwords.h"

namespace {

// ---------------------------------------------------------------------------
// Names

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
    {"mlon", true},
    {"latlon", true},
    {"Longtitude", true},
    {"Ölat", true},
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
    {"SigmaLat", false},
    {"AccuracyLatitude", false},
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

// ---------------------------------------------------------------------------
// Positions and what stands beside them

// Every spelling of a place the judge promises. Those that are a place only
// as a whole text are judged alone.
struct Position {
    const char* text;
    bool wholeText = false;
};

const std::vector<Position> kPositions = {
    // Decimal pairs, apart by any mark: links write the comma, the blank,
    // the semicolon and the slash encoded, and East Asian text its own
    // commas and semicolon.
    {"48.1357, 11.2468"},
    {"48.1357 11.2468 520"},
    {"(48.1375, 11.5750)"},
    {"[11.5750, -48.1375]"},
    {"48.137500, 11.570000"},
    {"51.5074, -0.1278"},
    {"-0.1807, -78.4678"},
    {"48.137500°, 11.575000°"},
    {"48.1375，11.5750"},
    {"48.1375、11.5750"},
    {"48.1375；11.5750"},
    {"https://maps.example.com/maps/search/?api=1&query=48.1375%2C11.5750"},
    {"https://maps.example.net/?ll=48.1375%2c11.5750&z=17"},
    {"maps.example.com/?q=48.1375%2011.5750"},
    {"maps.example.com/?q=48.1375%3B11.5750"},
    {"maps.example.com/48.1375%2F11.5750"},
    {"https://maps.example.org/?cp=48.1375~11.5750&lvl=16"},
    {"https://maps.example.com/?q=48.137154,11.576124"},
    {"https://maps.example.com/@48.1371,11.5761,17z"},
    {"https://map.example.org/#map=17/48.13715/11.57612"},
    // A form's query writes a blank as a plus; a link encodes the tilde; a
    // map link's data names the latitude and the longitude by its keys
    // ("!3d", "!4d", and in directions "!2d", "!1d"), the sign after a key
    // too.
    {"https://maps.example.com/?q=41.890210+12.492231"},
    {"https://maps.example.com/?q=-22.951916+-43.210487&z=17"},
    {"https://maps.example.org/?cp=47.677797%7E-122.122013&lvl=12"},
    {"https://maps.example.com/place/Colosseo/data=!4m6!3m5!1s0x132f61b6532013ad:"
     "0x28f1c82e908503c4!8m2!3d41.8902102!4d12.4922309"},
    {"https://maps.example.com/dir/data=!4m2!4m1!1m5!1m1!1s0x0:0x0!2m2!1d-122.122013!2d47.677797"},
    // A link's encoded comma, blank or semicolon before a sign: a place west
    // of Greenwich or south of the equator.
    {"https://maps.example.com/maps/search/?api=1&query=41.902784%2C-12.496366"},
    {"maps.example.com/?q=-22.9519%20-43.2105"},
    {"maps.example.com/?q=41.9028%3B-12.4964"},
    // Marks that part two numbers as a comma does: a table's bar, a dash
    // between blanks, the Arabic comma.
    {"41.9028|12.4964"},
    {"41.9028 - 12.4964"},
    {"41.9028 – 12.4964"},
    {"41.9028 — 12.4964"},
    {"41.9028، 12.4964"},
    // The pole at its bound.
    {"90.000, 170.125"},
    // Decimal commas, as much of Europe and South America writes numbers,
    // with three decimals too; a comma before a number with a point parts
    // it from that number.
    {"41,9028; 12,4964"},
    {"41,903; 12,496"},
    {"Punkt 1,48.1375 11,5750"},
    {"Punkt 1,048.1375 11,5750"},
    {"41,902784 12,496366"},
    {"41,9028, 12,4964"},
    {"41,9028° 12,4964°"},
    {"latitude 41,9028 longitude 12,4964"},
    {"lat 41,9028 lon 12,4964"},
    {"Latitude: 41,9028 Longitude: 12,4964"},
    {"41° 54' 10,0\" N, 12° 29' 47,0\" E"},
    {"latitude -22,9519° longitude -43,2105° 35 mm"},
    {"lat=41,9028"},
    // Digits of other scripts: full width from an Asian keyboard,
    // Arabic-Indic with the Arabic decimal separator and comma.
    {"４１.９０２８, １２.４９６４"},
    {"٤١٫٩٠٢٨، ١٢٫٤٩٦٤"},
    // A device's track line: latitude, longitude, height, speed, accuracy;
    // a roll's and a frame's number, the place and heights, which rise as a
    // curve's points do but not from 0.
    {"48.1375,11.5750,520.0,17.0,3.0"},
    {"1 2 48.1375 11.5750 520.5 530.25"},
    {"0 12 48.1375 11.5750 520.5 3.5"},
    // A place with its height and accuracy, all written alike: four numbers
    // with decimals are one place, five a list.
    {"48.1375 11.5755 520.1255 0.1255"},
    // Points that are no curve: seconds rising beside firsts that do not.
    {"0 1 48.1375 11.5750 0.5 12.25"},
    // A coarser pair beside a curve.
    {"48.125 11.250 0 0 64.1234 60.4567 128 130 255 255"},
    {"2024-05-01 12:00:00,48.137500,11.575000,520.000000,12.500000"},
    {"48.137500,11.575000,520.000000,12.500000,3.000000"},
    // A device's row: a time, the place, then height, speed, course and
    // the like, all written alike; a row under its header line.
    {"2025-09-14 07:21:40,41.902784,12.496366,21.503187,3.201447,184.220917"},
    {"41.902784 12.496366 21.503187 3.201447 184.220917"},
    {"41.9028,12.4964,21.5032,3.2014,184.2209"},
    {"time,lat,lon,ele,speed,course\n2025-09-14 07:21:40,41.902784,12.496366,21.503187,3.201447,"
     "184.220917"},
    // Exposure steps before a place written finer than they are; a place
    // whose latitude ends in zeros beside values with decimals.
    {"0.333 0.667 1.333 48.137552 11.575048"},
    {"ISO 3200, f/2.8, 1/250, 48.100, 11.575, 520.3,12.5"},
    // Degrees, minutes and seconds with their hemispheres, in every sign a
    // keyboard or a word processor writes.
    {"N48.10205 E11.5076"},
    {"48.1357N 11.2468E"},
    {"N 48.1375, E 11.5750"},
    {"48,8.142N 11,14.808E"},
    {"48°8.142'N 11°14.808'E"},
    {"48°8'8.5\"N 11°14'48.5\"E"},
    {"48 deg 8' 15.00\" N, 11 deg 34' 30.00\" E"},
    {"48 8 8.5N 11 14 48.5E"},
    {"S 33° 51.5', E 151° 12.6'"},
    {"N 48°8.25' E 11°34.5'"},
    {"N 48 8 15 E 11 34 30"},
    {"N 48 8 E 11 34 520"},
    {"48,1375° N, 11,5750° E"},
    {"48°8,25'N 11°34,5'E"},
    {"48.1375º, 11.5750º"},
    {"48.1375ºN 11.5750ºE"},
    {"48º8'15\"N 11º34'30\"E"},
    {"48˚8.142'N 11˚14.808'E"},
    {"48°8.142’N 11°14.808’E"},
    {"48°8'15”N 11°34'30”E"},
    {"48°8´15´´N 11°34´30´´E"},
    {"48:08:15N 11:34:30E"},
    {"48° 8′ 15″ N, 11° 34′ 30″ O"},
    // Degrees and minutes at the pole and the antimeridian.
    {"90°0'N 11°34'E"},
    {"180°0'E 48°8'N"},
    // "O" after decimal degrees: oeste (west) in Spanish, Ost (east) in
    // German; the axis is what counts.
    {"40.4168° N, 3.7038° O"},
    {"48,1375° N, 11,5750° O"},
    {"48.1375N 11.5750O"},
    {"https://geo.example.org/hack?params=48_8_15_N_11_34_30_E_type:city"},
    // A sign after a character beyond ASCII or after a point joins it, and
    // the coordinate is read without it.
    {"ש-48°8'15\"N 11°34'30\"E"},
    {"v1.-48°8'15\"N 11°34'30\"E"},
    // Compact and NMEA forms.
    {"480815N 0113430E"},
    {"4041.352N 07402.670W"},
    {"$GPGGA,123519,4808.250,N,01134.500,E,1,08,0.9,545.4,M,46.9,M,,*47"},
    // Both coordinates under their words.
    {"Latitude 48.1375 Longitude 11.575"},
    {"lat 48.1375 lon 11.575"},
    {"Lat. 48.1375 Long. 11.575"},
    {"latitude 48.1375, longitude 11.575"},
    {"Lat 48° 8' 15\" N Lon 11° 34' 30\" E"},
    {"Lat 48° 8' Lon 11° 34'"},
    {"Longitude 11.5750 Latitude 48.1375"},
    {"latitude 41.9028 and longitude 12.4964"},
    {"Coordinates 41.9028 and 12.4964"},
    // In each language of captions, each by a word no other language has.
    {"Breite 41.9028 Länge 12.4964"},
    {"Breite 41.9028 und Länge 12.4964"},
    {"coordonnées 48.8566 et 2.3522"},
    {"latitud 41.9028 longitud 12.4964"},
    {"latitud 40.4168 y longitud -3.7038"},
    {"34°36′ sur, 58°22′ oeste"},
    {"latitudine 41.9028 longitudine 12.4964"},
    {"23°33′ sul, 46°38′ oeste"},
    {"noorderbreedte 52.3702 oosterlengte 4.8952"},
    {"koordinater 59.3293 och 18.0686"},
    {"szerokość 52.2297 długość 21.0122"},
    {"šířka 50.0755 a délka 14.4378"},
    {"enlem 41.0082 boylam 28.9784"},
    {"широта 41.9028 долгота 12.4964"},
    {"широта 50.4501 довгота 30.5234"},
    {"πλάτος 37.9838 μήκος 23.7275"},
    {"緯度 41.9028 経度 12.4964"},
    {"纬度 39.9042 经度 116.4074"},
    {"위도 37.5665 경도 126.9780"},
    // The words after the numbers, and the longer forms people write.
    {"41.9028 Breite, 12.4964 Länge"},
    {"Szerokość geograficzna: 52.2297, Długość geograficzna: 21.0122"},
    {"geographische Breite 48.1375, geographische Länge 11.5750"},
    {"latitude nord 48.8566, longitude est 2.3522"},
    {"40.4168 latitud norte, 3.7038 longitud oeste"},
    // Hemispheres as each language writes them: its words, its letters, its
    // short forms, a phrase of the hemisphere with the axis, before or
    // after the numbers; and a script's own signs for degrees, minutes and
    // seconds.
    {"55°45′21″ с. ш. 37°37′04″ в. д."},
    {"55°45′21″ с.ш. 37°37′04″ в.д."},
    {"48°8′15″ с. ш. 11°34′30″ в. д."},
    {"50°27′ пн. ш. 30°31′ сх. д."},
    {"52° 31′ n. Br., 13° 24′ ö. L."},
    {"48,1375° nördlicher Breite, 11,5750° östlicher Länge"},
    {"48° 51′ 24″ nord, 2° 21′ 08″ est"},
    {"40°25′ norte, 3°42′ oeste"},
    {"45°28′ nord, 9°11′ ovest"},
    {"52°22′ NB, 4°53′ OL"},
    {"59°19′ N, 18°04′ Ö"},
    {"59°19′ nordlig bredd, 18°04′ östlig längd"},
    {"52°13′ szer. płn., 21°00′ dł. wsch."},
    {"50°05′ s. š., 14°25′ v. d."},
    {"41°00′ K, 28°58′ D"},
    {"41°00′ kuzey, 28°58′ doğu"},
    {"37°58′ Β, 23°43′ Α"},
    {"37°58′ βόρειο πλάτος, 23°43′ ανατολικό μήκος"},
    {"北緯35度39分31秒 東経139度44分43秒"},
    {"北緯35.6586° 東経139.7454°"},
    {"撮影地は北緯35.6586度、東経139.7454度"},
    {"北纬48.1375°，东经11.5750°"},
    {"北纬39°54′27″ 东经116°23′17″"},
    {"北纬39.9042和东经116.4074"},
    {"북위 37.5665° 동경 126.9780°"},
    {"북위 37도 33분 59초 동경 126도 58분 41초"},
    {"48.1375 north latitude, 11.5750 east longitude"},
    {"33.8688 south, 151.2093 east"},
    // Well-known text, geo URIs and ISO 6709.
    {"POINT(11.5076 48.10205)"},
    {"Point(11 48)"},
    {"LINESTRING Z (11 48 520, 12 49 530)"},
    {"geo:48.1,11.5;u=35"},
    {"geo:48.1, 11.5"},
    {"geo: 48.1,11.5"},
    {"+48.1020+011.5076+520CRSWGS_84/"},
    {"+48.1020+011.5076/"},
    {"+4808+01134/"},
    {"+480815+0113430/"},
    {"-33.8688+151.2093/"},
    {"+90.0000+011.5076/"},
    {"Location: +41.9028+012.4964, Rome"},
    {"+40.6892-074.0445", true},
    {"-33.8688+151.2093", true},
    {"-3352+15112", true},
    // One coordinate under a name or key that says so, written as one, with
    // the key's colon or equals sign, its quotes and brackets, or glued to
    // it by a colon.
    {"lat=48.1375"},
    {"lat=48.137"},
    {"geo:lat=48.137500"},
    {"{\"latitude\": 48.1375}"},
    {"Latitude: 48.1375"},
    {"GPSLatitude: 48,8.25"},
    {"lat=48 8 15"},
    {"lat=[48.1375]"},
    {"lat=(48.1375)"},
    {"lon=151 12 36"},
    {"GPSLongitude: 151 12 36"},
    {"lat=48° 8"},
    {"Latitude: 48 8' N"},
    {"\"lat\": [48.1375]"},
    {"lat:48.1375"},
    {"Latitude:48.1375"},
    {"GPSLatitude:48.10205"},
    {"GPSLatitude:48.1375 GPSLongitude:11.5750"},
    {"lat:48.1375|lon:11.5750"},
    {"latitude:48.1375; altitude:520; longitude:11.575"},
    {"exif:GPSLatitude:48.1375"},
    {"lat=48.1375deg"},
    {"Latitude:48.1375m"},
    {"lonE7=-1278000"},
    {"{\"latitudeE7\": 481375000, \"accuracy\": 12}"},
    {"{\"LatitudeDegrees\": \"48.137500\"}"},
    {"georss:point=\"48 11\""},
    {R"({"MAPLatitude":"48.1371540","MAPLongitude":"11.5761240","MAPAltitude":"519.9"})"},
    // A logger's row that a curve's points would read too: the place wins.
    {"0,0,52.516275,13.377704,534.2,271.4"},
    {"0,1,52.516275,13.377704,534.2,271.4"},
    {"id,sats,lat,lon,alt,hdg\n0,0,52.516275,13.377704,534.2,271.4"},
    // What metadata tools print for the GPS tags: "deg" for the degree sign,
    // a listing's key, type and count, and three rationals.
    {"GPS Latitude                    : 48 deg 8' 15.00\" N\n"
     "GPS Longitude                   : 11 deg 34' 30.00\" E"},
    {"GPS Latitude Ref                : North\nGPS Latitude                    : 48 deg 8' "
     "15.00\" N"},
    {"[Composite]     GPS Latitude                    : 48 deg 8' 15.00\" N"},
    {"\"GPSLatitude\": \"48 deg 8' 15.00\\\" N\""},
    {"Exif.GPSInfo.GPSLatitude                     Rational    3  48deg 8' 15\""},
    {"Xmp.exif.GPSLatitude                         XmpText    10  48,8.25N"},
    {"exif:GPSLatitude: 48/1, 8/1, 1500/100"},
    {"exif:GPSLatitude: 48/1, 8/1, 15/1\nexif:GPSLatitudeRef: N"},
    // A GPS value that names the place whole, or GPS alone.
    {"GPSPosition: 48 8 15"},
    {"GPS=48.1375"},
    // Sentences of the languages of captions: particles and "about" after
    // the word, middle dots and slashes between the two, the units spelled
    // out, prepositions, inflections and short forms, a hemisphere's letter
    // with a point, joining words, capitals, and letters of colour channels
    // after degrees with their sign.
    {"緯度は35.6586、経度は139.7454"},
    {"撮影地点の緯度は35.6586、経度は139.7454です"},
    {"纬度为39.9042，经度为116.4074"},
    {"위도는 37.5665, 경도는 126.9780"},
    {"북위는 37.5665°, 동경은 126.9780°"},
    {"緯度約35.6586、経度約139.7454"},
    {"위도 약 37.5665, 경도 약 126.9780"},
    {"北緯35度39分31秒・東経139度44分44秒"},
    {"北緯35度39分31秒／東経139度44分44秒"},
    {"52,5200 Grad nördlicher Breite und 13,4050 Grad östlicher Länge"},
    {"52 Grad 31 Minuten nördlicher Breite, 13 Grad 24 Minuten östlicher Länge"},
    {"48 degrees 8 minutes 15 seconds north, 11 degrees 34 minutes 30 seconds east"},
    {"48 deg 08 min 15 sec N, 11 deg 34 min 30 sec E"},
    {"48° 51′ de latitude nord et 2° 21′ de longitude est"},
    {"40° 25′ de latitud norte y 3° 42′ de longitud oeste"},
    {"41° 54′ di latitudine nord e 12° 29′ di longitudine est"},
    {"23° 33′ de latitude sul e 46° 38′ de longitude oeste"},
    {"52° 13′ szerokości geograficznej północnej, 21° 00′ długości geograficznej wschodniej"},
    {"50° 05′ severní zeměpisné šířky, 14° 25′ východní zeměpisné délky"},
    {"55° 45′ северной географической широты, 37° 37′ восточной географической долготы"},
    {"37° 58′ βόρειου πλάτους, 23° 43′ ανατολικού μήκους"},
    {"59° 20′ nordlig latitud, 18° 04′ östlig longitud"},
    {"52° 31′ nördl. Br., 13° 24′ östl. L."},
    {"34° 36′ südl. Br., 58° 22′ westl. L."},
    {"52° 31′ nördl. Breite, 13° 24′ östl. Länge"},
    {"52° 22′ N.B., 4° 53′ O.L."},
    {"59° 20′ n. br., 18° 04′ v. l."},
    {"55° 45′ сев. ш., 37° 37′ вост. д."},
    {"50° 27′ півн. ш., 30° 31′ зах. д."},
    {"37° 58′ Β.Π., 23° 43′ Α.Μ."},
    {"48.1375° N., 11.5750° E."},
    {"Lat. 52°31′ N., Long. 13°24′ E."},
    {"широта 50.4501 та довгота 30.5234"},
    {"41° 00′ KUZEY, 28° 58′ DOĞU"},
    {"34° 36′ GÜNEY, 58° 22′ BATI"},
    {"34°36′G 58°22′B"},
    {"25°58′ S 32°35′ L"},
    // A geometry's name and a map's search link with its pair in the path.
    {"point=48 11"},
    {"https://maps.example.com/maps/search/41.890210+12.492231/data=!3m1!1e3"},
    // Degrees written out after decimal degrees, as their sign is.
    {"48.1375 deg, 11.5750 deg"},
    {"48.1375 degrees, 11.5750 degrees"},
    {"41,9028 Grad 12,4964 Grad"},
    // Korean's subject particle after the word, and its copula glued to the
    // first number, which joins the second; a word with its translation in
    // brackets; the word for the axis, its particles and the hemisphere's
    // word; two particles glued to the word.
    {"위도가 37.5665, 경도가 126.9780"},
    {"위도는 37.5665이고 경도는 126.9780입니다"},
    {"緯度(Latitude) 35.6586、経度(Longitude) 139.7454"},
    {"Breite (latitude) 48.1375, Länge (longitude) 11.5750"},
    {"緯度は北緯35.6586、経度は東経139.7454"},
    {"撮影地の緯度は北緯35.6586、経度は東経139.7454"},
    {"緯度は約35.6586 経度は約139.7454"},
    // Turkish in capitals with the dotted capital İ.
    {"ENLEMİ 41,0256 BOYLAMI 28,9741"},
    {"41 DERECE 0 DAKİKA 15 SANİYE KUZEY, 28 DERECE 58 DAKİKA 30 SANİYE DOĞU"},
    // A listing's three fractions parted by blanks, after its key alone and
    // after a tag's name, its type and its count.
    {"Exif.GPSInfo.GPSLatitude 48/1 8/1 1500/100"},
    {"0x0002 GPSInfo      GPSLatitude                 Rational    3  48/1 8/1 1500/100"},
    {"0x0001 Flight       Latitude                    Double      1  48.1375"},
    {"0x0001 Flight       Latitude                    Float       1  48.1375"},
    // Mark-up between the numbers, read as a viewer shows it.
    {"<b>48.1375</b>, <i>11.5750</i>"},
    {"<em>48.13</em>75, <em>11.57</em>50"},
    {"48.1375<!-- Rome -->, 11.5750"},
    {"<a title=\"a > b\">48.1375</a>, 11.5750"},
    // A quote or a comment left open ends at its line's end.
    {"<a title=\"x\n<b>48.1375</b>, <i>11.5750</i>"},
    {"<!-- draft\n48.1375&#44; 11.5750"},
    {"48.1375&#44; 11.5750"},
    {"<td>48°8.142'N</td><td>11°14.808'E</td>"},
    {"Latitude 48.1375<br>Longitude 11.5750"},
    {"48&deg;8.142&prime;N 11&#176;14.808&#x2032;E"},
    // Within ±4 of both, one coordinate under its word and the other with its
    // hemisphere: the hemisphere says it is a coordinate.
    {"N 1.2345, longitude 3.4567"},
    {"Breite 1,2345 Nord, Länge 3,4567"},
    // Markup named as a position.
    {"<exif:GPSLatitude>48,8.25</exif:GPSLatitude>"},
    {"<gml:Point><gml:pos>48 11</gml:pos></gml:Point>"},
    {"<x exif:GPSLatitude=\"48,8.142N\"/>"},
};

// What stands before a place and after it, as people and devices write
// them: a date, a time, an index, exposure values, a word and a count
// before; a height, a count, a unit, an accuracy and more numbers after.
const std::vector<const char*> kBefore = {
    "",
    "01/06/2026 ",
    "2024-05-01 12:00:00,",
    "12:00:00 ",
    "#12 ",
    "3. ",
    "ISO 3200, f/2.8, 1/250, ",
    "Taken at ",
    "12 photos, ",
};
const std::vector<const char*> kAfter = {
    "",
    ", 520",
    ", 520 m",
    " 520",
    ", 12 photos",
    " m",
    ", accuracy 3.0",
    ", 520.0, 17.0, 3.0",
    ",520.3,12.5",
    " at dawn",
};

// Unicode's default-ignorable code points: what a reader shows as nothing
// (soft hyphens, joiners, zero-width spaces, the marks and isolates of the
// writing direction, variation selectors, Hangul fillers, an emoji flag's
// tag characters), each of which may stand around or inside a place.
const std::vector<std::pair<char32_t, char32_t>> kIgnorableRanges = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// One code point as text. The toolkit's UTF-32 decoding would drop U+FEFF as
// a byte order mark.
QString codePoint(char32_t c) {
    if (QChar::requiresSurrogates(c))
        return QString(QChar(QChar::highSurrogate(c))) + QChar(QChar::lowSurrogate(c));
    return QString(QChar(char16_t(c)));
}

QString beside(const char* before, const Position& p, const char* after) {
    return QString::fromUtf8(before) + QString::fromUtf8(p.text) + QString::fromUtf8(after);
}

TEST(PositionTexts, GiveAPlaceWhateverStandsBeside) {
    for (const Position& p : kPositions) {
        EXPECT_TRUE(textHoldsPosition(QString::fromUtf8(p.text))) << p.text;
        if (p.wholeText)
            continue;
        for (const char* before : kBefore)
            for (const char* after : kAfter)
                EXPECT_TRUE(textHoldsPosition(beside(before, p, after)))
                    << beside(before, p, after).toStdString();
        EXPECT_TRUE(textHoldsPosition(beside("Note:\n", p, "\n520 m")));
    }
}

// Every character a reader shows as nothing, before and after each number
// and sign of a place, and where the place has a blank.
TEST(PositionTexts, GiveAPlaceWithInvisibleMarksInside) {
    for (const auto& [first, last] : kIgnorableRanges) {
        for (char32_t mark = first; mark <= last; ++mark) {
            const QString m = codePoint(mark);
            for (const QString& text : {
                     m + "48.1375" + m + ", " + m + "11.5750" + m,
                     "48.1375," + m + " 11.5750",
                     "48°8'15\"N" + m + " 11°34'30\"E",
                     "N48.10205" + m + " E11.5076, 12 photos",
                     "N48.10205" + m + "E11.5076",
                     "48.1375, 11.5750" + m + "m",
                     "lat" + m + "=" + m + "48.1375",
                     "48.13" + m + "75, 11.5750",
                     "la" + m + "t=48.1375",
                     "<b>48.1375</b>," + m + " <i>11.5750</i>",
                     "<b>48.1375</b>, <i>11.5750</i>" + m + "m",
                 }) {
                EXPECT_TRUE(textHoldsPosition(text))
                    << text.toStdString() << " U+" << std::hex << int(mark);
                EXPECT_TRUE(textHoldsPosition("01/06/2026 " + text + ", 520"))
                    << text.toStdString() << " U+" << std::hex << int(mark);
            }
        }
    }
}

// The decimal digits of every script are read as their values, a pair
// written in any of them beside its neighbours.
TEST(PositionTexts, GiveAPlaceInTheDigitsOfEveryScript) {
    int32_t scripts = 0;
    for (char32_t zero = 0x80; zero <= 0x10FFFF; ++zero) {
        if (QChar::category(zero) != QChar::Number_DecimalDigit || QChar::digitValue(zero) != 0)
            continue;
        ++scripts;
        const auto digits = [&](const char* text) {
            QString out;
            for (const QChar c : QString::fromUtf8(text))
                out += c.isDigit() ? codePoint(zero + char32_t(c.digitValue())) : QString(c);
            return out;
        };
        for (const QString& text : {digits("41.9028, 12.4964"), digits("lat=41.9028"),
                                    digits("41°54'10\"N 12°29'47\"E")}) {
            EXPECT_TRUE(textHoldsPosition(text)) << text.toStdString();
            EXPECT_TRUE(textHoldsPosition("Taken at " + text + ", " + digits("520") + " m"))
                << text.toStdString();
        }
        EXPECT_FALSE(textHoldsPosition(digits("41.9, 12.5")))
            << "coarse, U+" << std::hex << int(zero);
    }
    EXPECT_GE(scripts, 60);
}

// ---------------------------------------------------------------------------
// The languages of captions

QString spelled(QStringView spelling, bool titleCase) {
    QString out = spelling.toString();
    if (titleCase)
        out[0] = out[0].toTitleCase();
    return out;
}

// Every spelling of the table as its language writes a place with it, beside
// words: the words for latitude and longitude before the numbers in either
// order, joined by each word for "and", after the numbers, and in the longer
// form with each word that makes it, before and after; the word for both;
// each hemisphere beside each of the other axis, after degrees and minutes
// and before decimal degrees; and the signs of the language's script. A
// spelling in capitals is written as it is, any other also with its first
// letter in capitals.
TEST(PositionTexts, GiveAPlaceInEverySpellingOfTheLanguagesOfCaptions) {
    using positionwords::LanguageWords;
    const auto nonEmpty = [](const auto& spellings) {
        std::vector<QStringView> out;
        for (const QStringView w : spellings)
            if (!w.isEmpty())
                out.push_back(w);
        return out;
    };
    const auto expectPlace = [](const QString& text, const char* language) {
        for (const QString& t :
             {text, "01/06/2026 " + text + ", 520 m", "Note:\n" + text + "\nscanned"})
            EXPECT_TRUE(textHoldsPosition(t)) << language << ": " << t.toStdString();
    };
    for (const LanguageWords& l : positionwords::kCaptionLanguages) {
        std::vector<QString> ands, qualifiers;
        for (const QStringView a : nonEmpty(l.conjunctions))
            ands.push_back(a.toString());
        for (const QStringView q : nonEmpty(l.qualifiers))
            qualifiers.push_back(q.toString());
        for (const bool title : {false, true}) {
            for (const QStringView latView : nonEmpty(l.latitude)) {
                for (const QStringView lonView : nonEmpty(l.longitude)) {
                    const QString lat = spelled(latView, title), lon = spelled(lonView, title);
                    expectPlace(lat + " 41.9028 " + lon + " 12.4964", l.language);
                    expectPlace(lon + " 12.4964 " + lat + " 41.9028", l.language);
                    expectPlace("41.9028 " + lat + ", 12.4964 " + lon, l.language);
                    for (const QString& a : ands)
                        expectPlace(lat + " 41.9028 " + a + " " + lon + " 12.4964", l.language);
                    for (const QString& q : qualifiers) {
                        expectPlace(spelled(q, title) + " " + lat + " 41.9028, " +
                                        spelled(q, title) + " " + lon + " 12.4964",
                                    l.language);
                        expectPlace(lat + " " + q + ": 41.9028, " + lon + " " + q + ": 12.4964",
                                    l.language);
                    }
                }
            }
            for (const QStringView c : nonEmpty(l.coordinates)) {
                expectPlace(spelled(c, title) + " 41.9028 12.4964", l.language);
                for (const QString& a : ands)
                    expectPlace(spelled(c, title) + ": 41.9028 " + a + " 12.4964", l.language);
            }
            std::vector<QString> northSouth, eastWest;
            for (const auto* column : {&l.north, &l.south})
                for (const QStringView w : nonEmpty(*column))
                    northSouth.push_back(spelled(w, title));
            for (const auto* column : {&l.east, &l.west})
                for (const QStringView w : nonEmpty(*column))
                    eastWest.push_back(spelled(w, title));
            // A letter a colour channel is written as only after degrees
            // with their sign.
            const auto channel = [](const QString& w) {
                return w.size() == 1 && QStringLiteral("RGBL").contains(w[0]);
            };
            for (const QString& ns : northSouth) {
                for (const QString& ew : eastWest) {
                    expectPlace("41°54′ " + ns + ", 12°29′ " + ew, l.language);
                    expectPlace("12°29′ " + ew + " 41°54′ " + ns, l.language);
                    expectPlace("41.9028° " + ns + ", 12.4964° " + ew, l.language);
                    if (channel(ns) || channel(ew))
                        continue;
                    expectPlace(ns + " 41.9028 " + ew + " 12.4964", l.language);
                    expectPlace("41.9028 " + ns + ", 12.4964 " + ew, l.language);
                }
            }
            const auto signs = nonEmpty(l.signs);
            if (signs.size() == 3 && !northSouth.empty() && !eastWest.empty()) {
                const QString d = signs[0].toString(), m = signs[1].toString(),
                              sec = signs[2].toString();
                expectPlace(northSouth[0] + "41" + d + "54" + m + "10" + sec + " " + eastWest[0] +
                                "12" + d + "29" + m + "47" + sec,
                            l.language);
                expectPlace("41" + d + "54" + m + " " + northSouth[0] + ", 12" + d + "29" + m +
                                " " + eastWest[0],
                            l.language);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// What stays

// Ordinary values with numbers, each of them no place: one coordinate
// without a name that says so, coarse or normalised pairs, addresses,
// lenses, matrices, curves and runs of numbers alike, labels, phone numbers;
// and for each check of a spelling of a place, a value that fails only it.
const std::vector<const char*> kStays = {
    "48,6.123N",
    "Taken at 48,8.142N",
    "48.1357N",
    "48.1, 11.5",
    "1.4 2.8",
    "Suite 400, 12 W 57th Street",
    "Hall 4, 12 S",
    "Gate 4 N, 12 E",
    // Words of direction that give no coordinate, and hemisphere words
    // beside numbers too coarse or alone: the conditions of the letters.
    "Ost 12 km",
    "Nordkapp 71.1725",
    "Wind 12 km/h Nord-Ost",
    "Nord 48.13, Ost 11.57",
    "48 nord, 11 est",
    "55°45′ с. ш.",
    "北緯35度 東経139度",
    "気温35度、湿度60分",
    "12時35分 1/250秒",
    // A language's letters only as they are written: in lower case they are
    // words ("v", "a", "z").
    "41°00′ k, 28°58′ d",
    "52°22′ nb, 4°53′ ol",
    "0.512345 0.487654",
    "0.000000 0.500000 0.000000",
    "f/2.8 at 1/250, ISO 3200; scale 1.5, 2.25 applied",
    "297.125, 420.375",
    "2.200 2.200 2.200",
    "24.000 70.000 4.000 5.600",
    "24/1 70/1 4/1 56/10",
    "32, 22",
    "+0.50",
    "2026-05-01T10:20:30.456+02:00",
    "192.168.100.200 10.0.0.1",
    "Version 12.345.678",
    "Build 3.123 4.567.8",
    "Route 66",
    "48 hours",
    "EF-S18-55mm f/3.5-5.6",
    "Lens 24.000-70.000mm",
    "Triangle (3, 4, 5)",
    "geotagged",
    "Marienplatz, Munich",
    "<img alt=\"A cat\"/>",
    "48.13, 11.58",
    "48.1375, 11.58",
    "Exposure 1.25, 2.75",
    // Lists, told by what they are: colour matrices of 9 and 12 entries
    // however printed, numbers evenly spaced (readings alike, exposure
    // brackets in thirds), curves whose points rise from 0 (a level stretch
    // too).
    "0.6722 -0.0635 -0.0963 -0.4287 1.2460 0.2028 -0.0580 0.1328 0.6290",
    "0.6722 -0.0635 -0.0963 -0.4287 1.246 0.2028",
    "0.7113 -0.1422 -0.0591 -0.3950 1.1872 0.2413 -0.0467 0.1198 0.6041",
    "0.7113 -0.1422 -0.0591 -0.395 1.1872 0.2413 -0.0467 0.1198 0.6041",
    "1.0412 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000 0.0000 0.9732",
    "0.7113 -0.1422 -0.0591 0.0125 -0.3950 1.1872 0.2413 -0.0250 -0.0467 0.1198 0.6041 0.0031",
    "12.345 23.456 34.567 45.678 56.789",
    "1.2345 2.3456 3.4567 4.5678 5.6789",
    "-2.000 -1.333 -0.667 0.000 0.667 1.333 2.000",
    "-2 -1.667 -1.333 -1 -0.667 -0.333 0 0.333 0.667 1 1.333 1.667 2",
    "0, 0, 64.123, 60.456, 128, 130, 255, 255",
    "0 0 32.125 30.250 64.500 70.125",
    "0 0 64.125 60.500 128.250 60.500 255 255",
    "#12 0, 0, 64.123, 60.456, 128, 130, 255, 255",
    "01/06/2026 0, 0, 64.123, 60.456, 128, 130, 255, 255, 12",
    // A decimal pair's numbers both within ±1, and two decimals.
    "1.000 0.512",
    "N 48.13 E 11.57",
    // A width and a length, and a comma-decimal pair too coarse.
    "Breite 30 cm",
    "Länge 24 mm",
    "Breite 30,5 cm, Länge 24,25 cm",
    "41,9 12,5",
    "1,234,567 and 2,345,678",
    // Two latitudes, and two latitudes beside an east-west letter, where
    // the axes are asked for.
    "48.1375N 11.5750N",
    "48.1375N 11.5750N, exit E",
    // Out of range: a decimal pair's latitude, its longitude, normalised
    // image coordinates.
    "95.1234, 95.1234",
    "48.1234, 181.1234",
    "0.5123, 0.4876",
    // Degrees, minutes and seconds out of range, or of 60 and more.
    "91°8.142'N 11°14.808'E",
    "48°8.142'N 181°14.808'E",
    "48°60.142'N 11°14.808'E",
    "48°8'60\"N 11°34'30\"E",
    "N 91.1375, E 11.5750",
    // "O" only after the number, where it cannot be a word.
    "N 48.1375 O 11.5750",
    "N 48 8 O 11 34",
    // A dash between blanks or a bar stands between coordinates, never
    // inside one: neither a time before a letter nor a date after one is
    // read as its degrees.
    "12:00:00 - N 91.1375, E 11.5750",
    "48°60.142'N 11°14.808'E - 01/06/2026",
    "48°60.142'N 11°14.808'E | 01/06/2026",
    "91°8.142'N 11°14.808'E 01/06/2026",
    "N 11°34'30\"E; 2026/06/01",
    // Compact forms: their digits' counts, their minutes and seconds below
    // 60, their degrees in range, a whole number glued to its letter.
    "480.250N 01134.500E",
    "4808.250N 1134.500E",
    "4860.250N 01134.500E",
    "480860N 0113430E",
    "9100.000N 01134.500E",
    "4808.250N 18100.000E",
    "4860.000N 01134.500E",
    "480815 N 0113430 E",
    // Under their words: in range, and degrees with minutes only with their
    // mark.
    "Latitude 91.1375 Longitude 11.575",
    "Latitude 48.1375 Longitude 181.575",
    "Latitude 48 8 Longitude 11 34",
    // Keys: coarser than three decimals, degrees with minutes out of range,
    // scientific notation, error and sun names, a label of a geometry's
    // word before one number, a film's exposure latitude.
    "lat=48.13",
    "{\"latitude\": 48.1}",
    "lat=190 8 15",
    "lat=48 60 15",
    "lat=48 8 60",
    "lat=4.81375E1",
    "lat=48.1375.2",
    "lat=48 8m",
    "lat=48m 8 15",
    "4.81375e1, 1.15750e1",
    "lonE7=-127800",
    "SigmaLat: 0.01234",
    "AccuracyLatitude: 12.345",
    "RtkStdLat: 0.01234",
    "SunElevation: 35.725",
    "Portra 400. Exposure latitude: 2 stops over",
    "Box: 12, Folder: 3",
    "Envelope: 7",
    "Line: 4",
    "Point: 3",
    "Box: 14, 35 mm negatives",
    "Line: 6, 24 frames",
    "Point: 5 1/125 s",
    "Pos: 12",
    "Where: 3rd floor",
    "Geometry: 4x5",
    "12:30:45",
    // ISO 6709: in range, finer than whole degrees, minutes below 60, a sign
    // after a letter joins it; phone numbers.
    "+91.1234+011.5076/",
    "+48.1234+181.5076/",
    "+48+011/",
    "+4860+01134/",
    "Route A+48.1020+011.5076/",
    "12+48.1020+011.5076/",
    "+49.891-2345",
    "+49-891-2345",
    "+44-161-4960000",
    "+91-98212-34567",
    "Tel. +49 89 1234567, Fax +49-89-7654321",
    // A geo URI has one comma.
    "geo:48.1,,11.5",
    // Well-known text's numbers stand in brackets.
    "POINT Z 11 48",
    // Numbers within ±4 under the words a width and a length are written
    // with, and under a point's or a box's name.
    "Bredd: 0,750 Längd: 1,250",
    "Mått: bredd 0,450 längd 1,200",
    "Breite: 0,750 Länge: 1,250",
    "šířka 0,750 délka 1,250",
    "szerokość 0,750 długość 1,250",
    "breedte 0,750 lengte 1,250",
    "πλάτος 0,750 μήκος 1,250",
    "White Point: 0.3127 0.329",
    "Media White Point : 0.9642 1 0.82491",
    "Focus Point: 0.512 0.487",
    "Black Point: 0 0",
    "point=0.5 0.5",
    "{\"box\": [0.412, 0.345, 0.123, 0.156]}",
    // A tool's one coordinate without its other; a unit spelled out ends a
    // run of numbers; a colour channel's letter before a number or after
    // one without a degree sign; a plus outside a link.
    "48deg 8' 15\"",
    "Laufzeit 12.345 min, 23.456 min",
    "Laufzeit 12.345 Minuten, 23.456 Sekunden",
    // A curve whose points are written alike with a point, its whole points
    // parted by commas: the last is the point 255, 255, not 255.255.
    "0,0,64.123456,60.654321,128.987654,130.123456,255,255",
    "[[0,0],[64.123456,60.654321],[128.987654,130.123456],[255,255]]",
    "0,0 64.123456,60.654321 128.987654,130.123456 255,255",
    // What tools print of GPS tags that are no coordinates: a time, a
    // speed, a course, a version.
    "exif:GPSTimeStamp: 14/1, 32/1, 700/100",
    "Exif.GPSInfo.GPSTimeStamp    Rational    3  14:32:07",
    "Exif.GPSInfo.GPSSpeed    Rational    1  12.345",
    "\"GPSImgDirection\": \"271.406\"",
    "GPSDestBearing=45.678",
    "exif:GPSVersionID: 2, 2, 0, 0",
    // The words a copula is glued to say no axis; a word in brackets after
    // the word for an axis is no translation of it.
    "온도는 37.5665이고 습도는 126.9780입니다",
    "Breite (cm) 30.125, Länge (cm) 24.125",
    // Mark-up that is none: a '<' in a sentence, a tag written out.
    "x<y, z>1.5 and 48.13",
    "48.1375 &lt;b&gt; 11.57",
    "R 2.156 G 1.000 B 1.523",
    "G 34°36′ B 58°22′",
    "34.125 G 58.375 B",
    "Search 41.890210+12.492231",
};

// Words beside a value that cannot make it a place.
const std::vector<std::pair<const char*, const char*>> kWordsAround = {
    {"", ""},
    {"Note: ", " today."},
    {"Roll 12 frame ", "\nscanned"},
};

TEST(PositionTexts, KeepOrdinaryValues) {
    for (const char* text : kStays)
        for (const auto& [before, after] : kWordsAround) {
            const QString t = QString::fromUtf8(before) + QString::fromUtf8(text) + after;
            EXPECT_FALSE(textHoldsPosition(t)) << t.toStdString();
        }
}

// The limits of a pair and of a list, on both sides, with words beside
// them: a pair has a number beyond ±4 (within, both lie where no land is),
// numbers evenly spaced are four or more (within the rounding of their
// printing), and a curve has three points or more, its pair written no
// more than two decimals finer than its other numbers with a fraction. A
// device's row is a place however many readings follow its pair.
// Each element a viewer shows inside a line, around a part of a number as a
// search's highlight sets it, shows nothing of its own; a line break parts.
TEST(PositionTexts, ReadInlineElementsAsNothing) {
    for (const char* tag : {"a", "b", "em", "font", "i", "mark", "span", "strong", "u"}) {
        const QString open = QStringLiteral("<%1>").arg(QLatin1String(tag));
        const QString close = QStringLiteral("</%1>").arg(QLatin1String(tag));
        for (const auto& [before, after] : kWordsAround) {
            const QString t = QString::fromUtf8(before) + open + "48.13" + close + "75, " + open +
                              "11.57" + close + "50" + after;
            EXPECT_TRUE(textHoldsPosition(t)) << t.toStdString();
        }
    }
    EXPECT_FALSE(textHoldsPosition(QStringLiteral("48.13<br>75, 11.57<br>50")));
}

// Each element a viewer shows as the start of a line or a cell parts two
// numbers as a line break does; a tag of no caption's mark-up (a tool's
// settings in XML) is read as written.
TEST(PositionTexts, ReadLineBreakElementsAsALineBreak) {
    for (const char* tag : {"br", "div", "li", "p", "td", "th"}) {
        for (const auto& [before, after] : kWordsAround) {
            const QString t =
                QString::fromUtf8(before) + "48.1375<" + tag + ">11.5750</" + tag + ">" + after;
            EXPECT_TRUE(textHoldsPosition(t)) << t.toStdString();
        }
    }
    EXPECT_FALSE(textHoldsPosition(
        QStringLiteral("<stCamera:FocalLength>24.125</stCamera:FocalLength>"
                       "<stCamera:FocusDistance>10.375</stCamera:FocusDistance>")));
}

// Each character reference by name that mark-up writes for a sign, a mark
// or a blank of a place, read as its character.
TEST(PositionTexts, ReadCharacterReferencesAsTheirCharacters) {
    for (const char* text : {
             "48.1375&nbsp;11.5750",
             "48.1375,&thinsp;11.5750",
             "48.1375&deg;, 11.5750&deg;",
             "48&ordm;8.142'N 11&ordm;14.808'E",
             "48°8&prime;N 11°34&prime;E",
             "48°8'15&Prime;N 11°34'30&Prime;E",
             "48°8&rsquo;N 11°34&rsquo;E",
             "48°8'15&rdquo;N 11°34'30&rdquo;E",
             "48 deg 8' 15.00&quot; N, 11 deg 34' 30.00&quot; E",
             "48°8&apos;N 11°34&apos;E",
             "48.1375&comma; 11.5750",
             "48.1375&semi; 11.5750",
             "北緯35度39分31秒&middot;東経139度44分44秒",
             "41.9028 &ndash; 12.4964",
             "48.13&shy;75, 11.5750",
         }) {
        for (const auto& [before, after] : kWordsAround) {
            const QString t = QString::fromUtf8(before) + QString::fromUtf8(text) + after;
            EXPECT_TRUE(textHoldsPosition(t)) << t.toStdString();
        }
    }
    // Without its semicolon it is none, and stays as a viewer shows it.
    EXPECT_FALSE(textHoldsPosition(QStringLiteral("48.1375&comma 11.5750")));
}

// The bound of ±4 itself, where no land lies: under a point's name, under
// the words for latitude and longitude, between a pair's numbers; each with
// its neighbour just beyond.
TEST(PositionTexts, TheOpenSeaIsToldAtItsBound) {
    const struct {
        const char* text;
        bool holdsPosition;
    } cases[] = {
        {"Focus point=3.9876 4.0000 set", false},
        {"Focus point=3.9876 4.0010 set", true},
        {"Focus point=-4.0000 3.9876 set", false},
        {"Note latitude 3.9876 longitude 4.0000 set", false},
        {"Note latitude 3.9876 longitude 4.0010 set", true},
        {"Note Breite 3,9876 Länge -4,0000 set", false},
        {"Note 3.9876, 4.0000 set", false},
        {"Note 3.9876, 4.0010 set", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textHoldsPosition(QString::fromUtf8(c.text)), c.holdsPosition) << c.text;
}

TEST(PositionTexts, ListsAreToldAtTheirLimits) {
    const struct {
        const char* text;
        bool holdsPosition;
    } cases[] = {
        {"Survey 3.125 -4.000 0.5 done", false},
        {"Survey 3.125 -4.001 0.5 done", true},
        {"Survey -4.001 3.125 done", true},
        {"Survey 1.2345 2.3456 0.5 done", false},
        {"Survey 12.345 23.456 34.567 done", true},
        {"Survey 12.345 23.456 34.567 45.678 done", false},
        {"Survey 12.345 23.456 34.567 45.680 done", false},
        {"Survey 12.345 23.456 34.567 45.681 done", true},
        {"Survey 48.1375 11.5755 520.1255 0.1255 done", true},
        {"Survey 48.1375 11.5755 520.1255 0.1255 3.1255 17.1255 1.1255 done", true},
        {"Points 0 0 48.1375 11.5750 done", true},
        {"Points 0 0 48.1375 11.5750 520 600 done", false},
        {"Points 0 0 48.1375 11.5750 520.5 11.5 done", true},
        {"Points 0 0 48.1375 11.5750 520 11.5750 done", false},
        {"Points 0 0 48.1375 11.5750 48.1375 600.5 done", true},
        {"Points 0 0 0 0 48.1375 11.5750 done", true},
        {"Points 0 0 0 0 48.1375 11.5750 520 12 done", false},
        {"Points 0 0 48.1375 11.5750 520.25 600.50 done", false},
        {"Points 0 0 48.1375 11.5750 520.5 600.5 done", true},
        {"Points 0.0 0.0 48.1375 11.5750 520 600 done", true},
        {"Points 0 0 48.137 11.575 520.5 600.5 done", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textHoldsPosition(QString::fromUtf8(c.text)), c.holdsPosition) << c.text;
}

// ---------------------------------------------------------------------------
// Bytes

QByteArray utf16(const QString& text, QStringEncoder::Encoding e, bool mark = false) {
    QStringEncoder encoder(e,
                           mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder(text);
}

TEST(PositionBytes, AreReadAsTheyMayBeWritten) {
    const QString pair = QStringLiteral("Taken at 48.1375, 11.5750");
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
        {"utf-16le", utf16(pair, QStringEncoder::Utf16LE), true},
        {"utf-16be with its mark", utf16(pair, QStringEncoder::Utf16BE, true), true},
        {"utf-16le prime signs",
         utf16(QString::fromUtf8("48°8\u2032N 11°14\u2032E"), QStringEncoder::Utf16LE), true},
        {"utf-16be apostrophes",
         utf16(QString::fromUtf8("48°8.142’N 11°14.808’E"), QStringEncoder::Utf16BE), true},
        {"utf-16le iso 6709 after its mark",
         utf16(QStringLiteral("+40.6892-074.0445"), QStringEncoder::Utf16LE, true), true},
        {"exif comment header",
         QByteArray("UNICODE\0", 8) +
             utf16(QStringLiteral("48.1375, 11.5750"), QStringEncoder::Utf16LE),
         true},
        // Each code's name read past: a whole text of ISO 6709 without a
        // fraction is one only as the whole text.
        {"exif ascii comment of iso 6709", QByteArray("ASCII\0\0\0+4041-07402", 19), true},
        {"exif jis comment of iso 6709", QByteArray("JIS\0\0\0\0\0+4041-07402", 19), true},
        {"exif unicode comment of iso 6709",
         QByteArray("UNICODE\0", 8) + utf16(QStringLiteral("+4041-07402"), QStringEncoder::Utf16LE),
         true},
        {"exif unicode comment of a key",
         QByteArray("UNICODE\0", 8) + utf16(QStringLiteral("lat=48.1375"), QStringEncoder::Utf16LE),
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
        // One byte that is not UTF-8 in a UTF-8 caption, as another program
        // leaves it: the UTF-8 degree signs are still degree signs.
        {"utf-8 with one latin-1 letter",
         QByteArray("Caf\xE9 48\xC2\xB0"
                    "8'15\"N 11\xC2\xB0"
                    "34'30\"E"),
         true},
        {"a direction mark between the coordinates, read as a blank",
         QByteArray("N48.10205\xE2\x80\x8E"
                    "E11.5076"),
         true},
        {"a direction mark inside a number, read as not there",
         QByteArray("Caf\xE9 48.13\xE2\x80\x8E"
                    "75, 11.5750"),
         true},
        {"utf-8 with one latin-1 letter before a key",
         QByteArray("Caf\xE9 lat\xE2\x80\x8F=48.1375"), true},
        // A zero byte alone between the coordinates: TIFF's strings of one
        // field, which readers join or show apart.
        {"decimal pair parted by a zero",
         QByteArray("48.1375\x00"
                    "11.5750",
                    15),
         true},
        {"hemispheres parted by a zero",
         QByteArray("N48.10205\x00"
                    "E11.5076",
                    18),
         true},
        // What a reader that shows UTF-8 as Latin-1 parts: a letter beyond
        // ASCII after a number or before one, before a key's name, and the
        // minus sign beyond ASCII.
        {"utf-8 letter after a number", QString::fromUtf8("11.5750, 48.1375ש").toUtf8(), true},
        {"utf-8 letter before a number", QString::fromUtf8("Ӱ48.1375, 11.5750").toUtf8(), true},
        {"utf-8 letter before a key", QString::fromUtf8("Ölat=48.1375").toUtf8(), true},
        {"utf-8 minus before degrees", QString::fromUtf8("−48°8'15\"N 11°34'30\"E").toUtf8(), true},
        {"exif comment of zero code", QByteArray(16, '\0') + QByteArray("48.1375, 11.5750"), true},
        {"exif jis comment", QByteArray("JIS\0\0\0\0\0", 8) + QByteArray("48.1375, 11.5750"), true},
        // A Windows program's quotes, as the bytes 0x92 and 0x94: the signs of
        // minutes and seconds to every Windows reader.
        {"windows-1252 minute and second signs",
         QByteArray("41\xB0"
                    "54\x92"
                    "10\x94N 12\xB0"
                    "29\x92"
                    "47\x94"
                    "E"),
         true},
        {"windows-1252 opening quotes as minute and second signs",
         QByteArray("41\xB0"
                    "54\x91"
                    "10\x93N 12\xB0"
                    "29\x91"
                    "47\x93"
                    "E"),
         true},
        {"windows-1252 with one utf-8 sign",
         QByteArray("Caf\xE9 41\xC2\xB0"
                    "54\x92"
                    "10\x94N 12\xC2\xB0"
                    "29\x92"
                    "47\x94"
                    "E"),
         true},
        // The strings of a field joined where a number's fraction was cut.
        {"a zero inside a number's fraction",
         QByteArray("48.13\0"
                    "75, 11.5750",
                    16),
         true},
        // Digits of other scripts, whose bytes hold no ASCII digit.
        {"utf-8 arabic-indic digits", QString::fromUtf8("٤١٫٩٠٢٨، ١٢٫٤٩٦٤").toUtf8(), true},
        {"exif unicode comment of full-width digits and signs",
         QByteArray("UNICODE\0", 8) +
             utf16(QString::fromUtf8("４１．９０２８，１２．４９６４"), QStringEncoder::Utf16LE),
         true},
        {"wide text of a pair after an emoji",
         utf16(QString::fromUtf8("📷 48.1375, 11.5750"), QStringEncoder::Utf16LE), true},
        {"latin-1 words", QByteArray("Caf\xE9 am Markt, 48 hours"), false},
        {"a zero between a count and a coarse pair",
         QByteArray("12\x00"
                    "48.1, 11.5",
                    13),
         false},
        // A whole number's string ends where its zero stands: the curve after
        // it begins at its own 0, in 8-bit text and in wide text alike.
        {"a zero before a curve's first 0",
         QByteArray("ISO 3200") + '\0' +
             QByteArray("0, 0, 22.125, 20.250, 64.500, 60.125, 128, 130, 255, 255"),
         false},
        {"wide text with a zero before a curve's first 0",
         utf16(QStringLiteral("ISO 3200") + QChar(0) +
                   "0, 0, 22.125, 20.250, 64.500, 60.125, 128, 130, 255, 255",
               QStringEncoder::Utf16LE),
         false},
        // Wide text is not read as 8-bit text parted at every character.
        {"wide text of an address after an emoji",
         utf16(QString::fromUtf8("📷 - Gate 4 N, 12 E - 520 m"), QStringEncoder::Utf16LE), false},
        // A field of both: 8-bit text after wide text is read as 8-bit text.
        {"8-bit text of a pair after wide text",
         utf16(QStringLiteral("Frame 1234 of 5678, ").repeated(10), QStringEncoder::Utf16LE) +
             QByteArray("48.1375, 11.5750"),
         true},
        {"wide text of coarse degrees after an ideograph",
         utf16(QString::fromUtf8("東京480.250N 01134.500E"), QStringEncoder::Utf16LE), false},
        {"binary", QByteArray("\x01\x00\x02\x00\xFF\xFE", 6), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesHoldPosition(c.bytes), c.holdsPosition) << c.name;
}

}  // namespace
