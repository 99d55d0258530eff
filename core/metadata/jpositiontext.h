#pragma once
// Whether metadata gives a place on the earth: the one judge of every text a
// save writes when it leaves the position out (the XMP packet's names and
// values, the IPTC datasets, the Exif and TIFF text and byte fields, the JPEG
// comments). Exact both ways: what gives a place goes, and the ordinary
// values a photographer keeps (ratings, lens data, masks, addresses, place
// names, keywords with numbers, phone numbers, labels) stay.
//
// Texts come from files and may be anything. Every judge reads its text from
// start to end a fixed number of times, with no backtracking and no
// recursion, keeping a bounded window of what it has read, and no character
// is read by more than a fixed number of its readers: time in proportion to
// the text, and no memory beyond one decoded copy of it. Each adds what it
// read to the thread's JReadMeter (core/jreadmeter.h), so that tests and
// fuzzers hold it to that on small texts. Where a judge cannot decide it
// answers "holds a position", so that the field is left out rather than
// kept.
//
// Threads: plain functions; any thread.

#include <QByteArrayView>
#include <QStringView>
#include <cstdint>

// What a name says a value is.
enum class JPositionName : uint8_t {
    None,        // an ordinary value
    Coordinate,  // a latitude, longitude, height or a whole position
    Geometry,    // a shape of a map's vocabulary: a point, a box, a line
};

struct JPositionNameVerdict {
    JPositionName kind = JPositionName::None;
    // A coordinate written as a whole number scaled by this power of ten
    // ("latitudeE7": 481375000); 0 for none.
    int32_t scale = 0;
};

// What a property, attribute or key of this name holds, whatever its prefix
// (what follows the last ':' is judged). A name is read by its words, split
// at changes of case, before the last capital of a run of capitals that a
// word follows, and at digits, underscores, hyphens and dots
// ("LRFTargetAbsAlt": lrf, target, abs, alt; "RTKLat": rtk, lat). It names a
// coordinate when
// - a word begins with "gps" (every GPS-named value, a status or a datum
//   too);
// - none of its words says it measures an error ("std", "dev", "deviation",
//   "accuracy", "error", "precision", "sigma": a drone's "RtkStdLat" is a
//   standard deviation in metres) or the sun ("sun", "solar": a
//   "SolarElevation" is the sun's angle), and
//   - a word is "coordinate", "coordinates" or "wkt";
//   - its last word, the head of the compound, is a coordinate: "lat",
//     "lon", "lng", "alt", "latitude", "longitude" (also misspelt
//     "longtitude"), "altitude", "elevation", or a word ending in one of the
//     long ones ("MAPLATITUDE" written in one case); a unit or a scale may
//     follow it ("LatitudeDegrees", "LatDeg", "latitudeE7"). So
//     "LRFTargetLat", "PressureAlt", "WP1Lat" and "Latitude1" go, while
//     "CameraElevationAngle" (a tilt), "AltTextAccessibility" and
//     "ISOSpeedLatitudeyyy" (a film's exposure latitude) stay;
//   - every word is a short coordinate ("lat", "lon", "long", "lng",
//     "alt"): W3C geo's "long", "LatLong", "lat_long"; "long" beside other
//     words ("ExposureLong", a long exposure) is no longitude;
//   - it ends in "InMeters" (Darwin Core's elevations, depths and
//     distances);
//   - it is, whole and in any case, one of "elev", "latlong", "latlon",
//     "latlng", "mlat", "mlon", "verbatimDepth".
// It names a geometry when it is, whole and in any case, a geometry of
// GeoRSS, GML or GeoSPARQL: "point", "line", "polygon", "box", "where",
// "pos", "posList", "LineString", "LinearRing", "Envelope", "lowerCorner",
// "upperCorner", "MultiPoint", "MultiCurve", "MultiSurface",
// "MultiLineString", "MultiPolygon", "asWKT", "asGML", "geometry",
// "hasGeometry", "hasDefaultGeometry".
// "Alt" with a capital is RDF's container of alternatives, not an altitude.
// Namespace declarations ("xmlns", "xmlns:p") name nothing.
[[nodiscard]] JPositionNameVerdict judgePositionName(QStringView qualifiedName);

// Whether a property, attribute or element of this name holds a position:
// it names a coordinate or a geometry.
[[nodiscard]] bool nameHoldsPosition(QStringView qualifiedName);

// Whether a text gives a place, anywhere in it, whatever stands beside it.
// A place is both coordinates, or one coordinate under a name that says so:
// - a decimal pair: two numbers side by side, apart only by marks (blanks,
//   commas, semicolons, slashes, brackets, degree signs, "~", "_", a
//   full-width or ideographic comma, a full-width semicolon, a link's
//   encoded comma, blank, semicolon or slash), each written with at least
//   three decimals and one with three that are not trailing zeros, in the
//   ranges of a latitude and a longitude (either order) and not both within
//   ±1 (normalised image coordinates, where only open sea lies). A coarser
//   pair is no finer than the place names that stay. "Taken at 48.1375,
//   11.5750", a map link's "@48.1375,11.5750", "17/48.1375/11.5750" or
//   "query=48.1375%2C11.5750" go; "1.4 2.8", "0.512345 0.487654" stay.
//   Numbers apart only by marks are read as one run, and a pair in it goes
//   unless the run is a list. A place is written with up to four numbers as
//   fine as its coordinates: the two, its height and one more value. So a
//   pair goes where no more than four numbers of the run have as many
//   decimals as its finer number (trailing zeros not counted), whatever
//   stands beside it: a date, a time, an index, exposure values, heights
//   and speeds ("01/06/2026 48.1375, 11.5750", "ISO 3200, f/2.8, 1/250,
//   48.1375, 11.5750", "12:00:00,48.1375,11.5750,520.3,12.5", "48.1375,
//   11.5750, 520.0, 17.0, 3.0", "48.137500,11.575000,520.000000,12.500000",
//   "48.1375 11.5750 520.1255 0.1255, 520.3, 12.5"). With more, the run is
//   a list: a matrix or a run of numbers alike ("0.6722 -0.0635 -0.0963
//   -0.4287 1.2460 0.2028 …", "12.345 23.456 34.567 45.678 56.789"). A pair
//   that is a point of a curve stays too, whatever numbers stand before or
//   after the curve: three points or more of two numbers, the first numbers
//   rising from 0 and the second never falling ("0, 0, 64.123, 60.456, 128,
//   130, 255, 255");
// - a latitude and a longitude with their hemispheres, side by side:
//   degrees with minutes (and seconds) in any of the usual spellings
//   ("48°8.142'N 11°14.808'E", "48,8.142N 11,14.808E", "48 deg 8' 15.00\" N,
//   11 deg 34' 30.00\" E", "48 8 8.5N 11 14 48.5E", "48:08:15N 11:34:30E",
//   "48°8´15´´N", "48º 8,25'N", "48˚8.142’N", "48°8'15”N",
//   "48_8_15_N_11_34_30_E"), decimal degrees with three decimals
//   ("N48.10205 E11.5076", "48,1375° N"), or compact and NMEA's fused forms:
//   DDMM or DDMMSS for a latitude and DDDMM or DDDMMSS for a longitude,
//   glued to the letter or with a fraction ("480815N 0113430E",
//   "4041.352N 07402.670W", "4808.250,N,01134.500,E"). The letter stands
//   before or after; "O" (east, as German writes it) after degrees and
//   minutes. Minutes and seconds below 60, degrees in range. A part with a
//   fraction is a coordinate's last, so that the number after it is no
//   minute ("N 48.1375, E 11.5750, 520", "N 48°8.25' E 11°34.5' 3"), and
//   after a letter a reading of degrees, minutes and seconds that does not
//   hold falls back to a shorter one ("N 48 8 E 11 34 520"). A decimal
//   comma stands only before a degree or minute sign that ends the
//   coordinate ("48,1375° N"; in "12:00:00,48°8'" the comma parts two
//   numbers). One coordinate alone ("48,6.123N"), two latitudes
//   ("48.1375N 11.5750N") and a street address ("Suite 400, 12 W 57th
//   Street", "Gate 4 N, 12 E") are no place;
// - both coordinates under their words: "Latitude 48.1375 Longitude
//   11.575", "Lat. 48° 8' 15\" N Lon. 11° 34' 30\" E", either order; degrees
//   with minutes only with their degree sign;
// - well-known text ("POINT(11.5076 48.10205)"; the keywords that are also
//   words of a caption, "Triangle (3, 4, 5)", only in capitals), a geo URI
//   with one comma ("geo:48.1,11.5"), an ISO 6709 position in range and
//   finer than whole degrees ("+48.1020+011.5076/", "+4808+01134/", or the
//   whole text "+40.6892-074.0445"; not a phone number "+49-891-2345");
// - markup named as a position (judgePositionName): a tag
//   ("<exif:GPSLatitude>", "<gml:pos>");
// - a key given a value, as JSON, a query or a label has it ("lat=",
//   "\"MAPLatitude\":", "Latitude: ", "lat=[", or glued to the value by a
//   colon: "lat:48.1375", "GPSLatitude:48.10205"): under a coordinate's
//   name, a value written as a coordinate, with three decimals or more,
//   degrees with minutes ("48,8.25", "48° 8.142'", "48 8 15") or a whole
//   number of at least the name's scale's digits ("latitudeE7": 481375000),
//   a unit maybe glued to a value with decimals ("lat=48.1375deg"); under
//   a geometry's name, two numbers or more ("point=48 11").
//   "Exposure latitude: 2 stops", "Point: 3" and "Box: 12" stay.
// Characters a reader shows as nothing (the soft hyphen, zero-width spaces
// and joiners, the marks and isolates of the writing direction, the byte
// order mark) are read both as not there ("\u200F48.1375\u200F,
// \u200F11.5750") and as a blank ("N48.10205\u200EE11.5076").
[[nodiscard]] bool textHoldsPosition(QStringView text);

// The same for bytes, read as a reader may read them: as UTF-8 where they
// are UTF-8, else as Latin-1 (a comment "48°8.142'N" with the degree sign as
// the byte 0xB0) and also as UTF-8 wherever its sequences are valid (a UTF-8
// caption with one Latin-1 "é" in it), each reading with its invisible
// characters read both ways. Bytes with zeros (but for those that end the
// field) are read also with each zero as a blank (the strings of a TIFF
// field, shown apart) and left out (the strings joined), and as wide text
// (UTF-16 either way round); with a zero in every other byte and none in
// the others (wide text of Latin letters), as wide text only. UTF-8 is not
// read as Latin-1 as well: a reader that shows it so shows each character
// beyond ASCII as a letter and signs, which stand apart from the numbers and
// names beside them, and the judge reads every character beyond ASCII as
// standing apart so ("11.5750, 48.1375ש", "Ölat=48.1375", "−48°8'15\"N").
// An Exif comment's eight bytes naming its character code are read past.
[[nodiscard]] bool bytesHoldPosition(QByteArrayView bytes);
