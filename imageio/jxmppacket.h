#pragma once
// The edits a save makes to an XMP packet, on its bytes: what is not edited
// stays byte for byte, so that nothing else another program wrote is lost.
// Packets come from files and may be anything; the edits never fail, and a
// packet they do not understand goes out as it came, except from a save that
// leaves the location out: a packet that cannot be read and cleaned does not
// go out at all, since what it holds cannot be looked at.
//
// Threads: plain functions; any thread.

#include <QByteArray>
#include <QStringView>
#include <optional>

// The packet without the properties that hold a position, as attributes or
// as elements with everything inside them, and without comments and
// processing instructions other than the packet's wrapper ("xpacket" with
// its header's or trailer's pseudo-attributes), which readers may look into.
// A save told to leave the position out must not carry it in XMP either: not
// in EXIF's fields, a maker's own, nor another vocabulary's. So two rules
// decide, whatever the namespace and whatever the prefix:
// - the local name: names containing "gps", "latitude", "longitude",
//   "longtitude", "altitude", "elevation", "coordinate" or "footprintWKT",
//   ending in "InMeters" (Darwin Core's elevations, depths and distances),
//   and the names "lat", "lon", "long", "lng", "lat_long", "latlong",
//   "latlon", "latlng", "point", "line", "polygon", "box", "where", "elev",
//   "pos", "posList", "LineString", "LinearRing", "Envelope", "lowerCorner",
//   "upperCorner", "MultiPoint", "asWKT", "asGML", "geometry", "hasGeometry",
//   "hasDefaultGeometry", "verbatimDepth" (all in any case) and "alt" (the
//   W3C geo vocabulary; RDF's container Alt is written with a capital);
// - the value (textHoldsPosition), of an attribute or of an element's own
//   text; a packet that declares a namespace by a name that spells a
//   position cannot be cleaned.
// The packet is read by the toolkit's XML parser, which alone says what is
// markup: one it does not accept as well-formed XML, or that declares a
// document type, cannot be cleaned. A packet of 8-bit text must be UTF-8; it
// is edited on its bytes (zero bytes that pad it are left off) and comes
// back as it came when there is nothing to edit. One in UTF-16 or UTF-32,
// told by its byte order mark or by the zero bytes around its first '<', is
// decoded and comes back in UTF-8, as JPEG and TIFF files carry XMP. A start
// tag that loses an attribute is written anew from what the parser read.
// None when the packet cannot be cleaned.
[[nodiscard]] std::optional<QByteArray> xmpWithoutGps(const QByteArray& packet);
// Whether a text spells a position, whatever names it: a coordinate pair
// (two decimal numbers, one with a fraction, in the ranges of a latitude and
// a longitude, maybe with a height: the whole text), an ISO 6709 position
// (the whole text), degrees with minutes or with a hemisphere ("48,6.123N",
// "48 8 8.5N", "48°6'7\"N", "48.1357N"), well-known text ("POINT(11.5076
// 48.10205)"), GML or KML markup, a geo URI ("geo:48.1,11.5"), or a key
// named as a coordinate given a number ("latitude": 48.1, lat=48.1). Ordinary
// values stay: whole numbers ("32, 22"), fractions ("24/1 70/1 4/1 56/10"),
// dates, words with numbers.
[[nodiscard]] bool textHoldsPosition(QStringView text);
// The same for free text, such as a comment, which may also name a position
// among its words: a coordinate pair of two numbers with fractions anywhere
// in it ("taken at 48.1357, 11.2468").
[[nodiscard]] bool freeTextHoldsPosition(QStringView text);
// The packet with the TIFF namespace's Orientation (attribute or element) set
// to 1, for pixels that were turned upright since they were read.
[[nodiscard]] QByteArray xmpWithNormalOrientation(const QByteArray& packet);
// Both, as a save asks for them; none only without GPS, when the packet cannot
// be cleaned and must be left out.
[[nodiscard]] std::optional<QByteArray> xmpForSave(const QByteArray& packet, bool keepGps,
                                                   bool pixelsRotated);

// Whether bytes of a block whose layout is unknown may hold an XMP packet or
// other XML, in any encoding: they name the packet's wrapper, its processing
// instruction or RDF, or start an XML declaration, with zero bytes (UTF-16 or
// UTF-32 text) ignored and in any case. Readers find XMP in places and under
// headers the writer does not know, so a save without GPS leaves such a block
// out rather than copy a location it cannot see; other blocks hold no XML and
// are copied.
[[nodiscard]] bool mayHoldXmp(const QByteArray& bytes);
