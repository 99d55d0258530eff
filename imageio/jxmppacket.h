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
#include <optional>

// The packet without the properties that hold a location, as attributes or as
// elements with everything inside them. A save told to leave the location out
// must not carry it in XMP either: not in EXIF's fields, a maker's own, nor
// another vocabulary's. So the local name decides, whatever the namespace and
// whatever the prefix (one of any letters, non-ASCII too): names containing
// "gps", "latitude", "longitude", "longtitude", "altitude", "coordinates" or
// "footprintWKT" (Darwin Core's decimal and verbatim coordinates and its
// geometry), and the names "lat", "lon", "long", "lng", "lat_long",
// "latlong", "latlon", "latlng" (all in any case) and "alt" (the W3C geo
// vocabulary and its kin; RDF's container Alt is written with a capital).
// A packet of 8-bit text (UTF-8) is edited on its bytes and comes back as it
// came when it holds no location. One in UTF-16 or UTF-32, told by its byte
// order mark or by the zero bytes around its first '<', is decoded and comes
// back in UTF-8, as JPEG and TIFF files carry XMP.
// None when the packet cannot be cleaned: it does not decode, a location
// element does not end, or markup that does not end is followed by text that
// may name a location (a looser reader could still find one there).
[[nodiscard]] std::optional<QByteArray> xmpWithoutGps(const QByteArray& packet);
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
