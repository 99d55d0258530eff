#pragma once
// Whether metadata gives a place on the earth: the one judge of every text a
// save writes when it leaves the position out (the XMP packet's names and
// values, the IPTC datasets, the Exif and TIFF text and byte fields, the JPEG
// comments). Exact both ways: what gives a place goes, and the ordinary
// values a photographer keeps (ratings, lens data, masks, addresses, place
// names, keywords with numbers) stay.
//
// Every judge runs in time proportional to its text.
//
// Threads: plain functions; any thread.

#include <QByteArrayView>
#include <QStringView>

// Whether a property, attribute or key of this name holds a position,
// whatever its prefix (what follows the last ':' is judged). A name is read
// by its words, split at changes of case, digits, underscores, hyphens and
// dots ("LRFTargetAbsAlt": lrf, target, abs, alt); it holds a position when
// - a word begins with "gps", or is "coordinate", "coordinates" or "wkt";
// - its last word, the head of the compound, is a coordinate: "lat", "lon",
//   "lng", "alt", "latitude", "longitude" (also misspelt "longtitude"),
//   "altitude", "elevation", or a word ending in one of the long ones
//   ("gpslatitude" written in one case). So "LRFTargetLat" (where a drone's
//   rangefinder points), "PressureAlt" and "MAPLongitude" go, while
//   "CameraElevationAngle" (a tilt), "AltTextAccessibility" and
//   "ISOSpeedLatitudeyyy" (a film's exposure latitude) stay;
// - every word is a short coordinate ("lat", "lon", "long", "lng", "alt"):
//   W3C geo's "long", "LatLong", "lat_long"; "long" beside other words, as in
//   a long exposure, is no longitude;
// - it ends in "InMeters" (Darwin Core's elevations, depths and distances);
// - it is, whole and in any case, a geometry of GeoRSS, GML or GeoSPARQL or
//   a name of their kin: "point", "line", "polygon", "box", "where", "elev",
//   "pos", "posList", "LineString", "LinearRing", "Envelope", "lowerCorner",
//   "upperCorner", "MultiPoint", "MultiCurve", "MultiSurface",
//   "MultiLineString", "MultiPolygon", "asWKT", "asGML", "geometry",
//   "hasGeometry", "hasDefaultGeometry", "verbatimDepth", "latlong",
//   "latlon", "latlng", "mlat", "mlon".
// "Alt" with a capital is RDF's container of alternatives, not an altitude.
// Namespace declarations ("xmlns", "xmlns:p") hold none.
[[nodiscard]] bool nameHoldsPosition(QStringView qualifiedName);

// Whether a text gives a place, anywhere in it. A place is both coordinates,
// or one coordinate under a name that says so:
// - a decimal pair: two numbers side by side (apart only by blanks, commas,
//   semicolons, slashes, brackets or degree signs), each written with at
//   least three decimals and one with three that are not trailing zeros, in
//   the ranges of a latitude and a longitude (either order) and not both
//   within ±1 (normalised image coordinates, where only open sea lies). A
//   coarser pair is no finer than the place names that stay. Runs of more
//   than four numbers are lists (matrices, curves), not positions: "Taken at
//   48.1375, 11.5750", "(48.1375, 11.5750)", a map link's "@48.1375,11.5750"
//   or "17/48.1375/11.5750" go; "1.4 2.8", "0.512345 0.487654" stay;
// - a latitude and a longitude with their hemispheres, side by side: degrees
//   with minutes (and seconds) in any of the usual spellings ("48°8.142'N
//   11°14.808'E", "48,8.142N 11,14.808E", "48 deg 8' 15.00\" N, 11 deg 34'
//   30.00\" E", "48 8 8.5N 11 14 48.5E"), or decimal degrees with three
//   decimals ("N48.10205 E11.5076"), the letter before or after; minutes and
//   seconds below 60, degrees in range. One coordinate alone ("48,6.123N")
//   and a street address ("Suite 400, 12 W 57th Street") are no place;
// - well-known text ("POINT(11.5076 48.10205)"), a geo URI ("geo:48.1,11.5"),
//   an ISO 6709 position (the whole text, or ending in its '/');
// - markup or a key named as a position (nameHoldsPosition): a tag
//   ("<exif:GPSLatitude>", "<gml:pos>"), or an attribute or key given a
//   number ("lat=48.1", "\"MAPLatitude\":\"48.1371540\"", exif:GPSLatitude=
//   "48,8.25").
[[nodiscard]] bool textHoldsPosition(QStringView text);

// The same for bytes, read as a reader may read them: as UTF-8 where they
// are UTF-8, and as Latin-1 (a comment "48°8.142'N" with the degree sign as
// the byte 0xB0); bytes with zeros also as wide text (UTF-16 either way
// round, and with the zeros left out).
[[nodiscard]] bool bytesHoldPosition(QByteArrayView bytes);
