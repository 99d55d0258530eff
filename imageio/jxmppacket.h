#pragma once
// The edits a save makes to an XMP packet, on its bytes: what is not edited
// stays byte for byte, so that nothing else another program wrote is lost.
// Packets come from files and may be anything; the edits never fail, and a
// packet they do not understand goes out as it came.
//
// Threads: plain functions; any thread.

#include <QByteArray>

// The packet without the properties that hold a location, in any namespace:
// those whose local name contains "gps", "latitude", "longitude" or
// "altitude" (in any case), as attributes or as elements with everything
// inside them. A save told to leave the location out must not carry it in
// XMP either, neither in EXIF's fields nor in a maker's own.
QByteArray xmpWithoutGps(const QByteArray& packet);
// The packet with the TIFF namespace's Orientation (attribute or element) set
// to 1, for pixels that were turned upright since they were read.
QByteArray xmpWithNormalOrientation(const QByteArray& packet);
// Both, as a save asks for them.
QByteArray xmpForSave(const QByteArray& packet, bool keepGps, bool pixelsRotated);
