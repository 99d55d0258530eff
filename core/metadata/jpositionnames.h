#pragma once
// Whether a name of metadata (an XMP property or attribute, a key of JSON
// or a query, a tag) says its value is a position: read by its words.
//
// Threads: plain functions; any thread.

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
    // Named a coordinate only for its GPS word: a GPS value that is no
    // coordinate ("GPSTimeStamp", "GPSSpeed", "GPSDestBearing"), which goes
    // with the GPS data as a property of its own but whose value, given to
    // it as a key in a text, is no place.
    bool gpsWordOnly = false;
};

// What a property, attribute or key of this name holds, whatever its prefix
// (what follows the last ':' is judged). A name is read by its words, split
// at changes of case, before the last capital of a run of capitals that a
// word follows, and at digits, underscores, hyphens and dots
// ("LRFTargetAbsAlt": lrf, target, abs, alt; "RTKLat": rtk, lat). It names a
// coordinate when
// - a word begins with "gps" (every GPS-named value, a status or a datum
//   too; gpsWordOnly where nothing else of the name says a coordinate or
//   a position: "GPSTimeStamp", not "GPSLatitude", "GPSPosition" or "GPS");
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
