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

#include "core/metadata/jpositiontext.h"

// The packet without what gives a position, judged by the one judge of
// core/metadata/jpositiontext.h whatever the namespace and the prefix: a
// property whose name holds one (nameHoldsPosition) goes as an element with
// everything inside it, or as an attribute; so does one whose value gives a
// place (textHoldsPosition), an attribute's or an element's own text, where
// markup written inside text counts ("<![CDATA[<exif:GPSLatitude>48,8.25
// </exif:GPSLatitude>]]>", which readers that find properties by pattern
// read). Text beside other elements goes alone, and a property that a cut
// left empty ("dc:description" whose only "rdf:li" went) goes with it.
// Comments go, and processing instructions other than the packet's wrapper
// ("xpacket" with only its header's pseudo-attributes, begin, id, bytes and
// encoding, or its trailer's end, no value of which gives a place), since
// readers may look into them. A save told to leave the position out must not
// carry it in XMP either.
// The packet is read by the toolkit's XML parser, which alone says what is
// markup: one it does not accept as well-formed XML, that declares a
// document type, that has an element with more attributes than the parser
// reads in time in proportion to the packet (1024), or that nests elements
// deeper than any real packet (256 levels), cannot be cleaned. A
// packet of 8-bit text must be UTF-8; it is edited on its bytes (zero bytes
// that pad it are left off) and comes back as it came when there is nothing
// to edit. One in UTF-16 or UTF-32, told by its byte order mark or by the
// zero bytes around its first '<', is decoded and comes back in UTF-8, as
// JPEG and TIFF files carry XMP. A start tag that loses an attribute is
// written anew from what the parser read. What stays is read once more and
// must need no edit. None when the packet cannot be cleaned.
// The cleaner adds the characters it looks at and the elements it opens to
// the thread's JReadMeter (core/jreadmeter.h): a constant times the packet's
// length, with the position judge's own count. What it finds to edit it
// keeps in a few bits a character, however many edits there are: besides
// the text decoded, the parser's copy and what stays, a packet of a great
// many small comments, instructions, pieces of text or tags costs little.
[[nodiscard]] std::optional<QByteArray> xmpWithoutGps(const QByteArray& packet);
// The packet with the TIFF namespace's Orientation (attribute or element) set
// to 1, for pixels that were turned upright since they were read.
[[nodiscard]] QByteArray xmpWithNormalOrientation(const QByteArray& packet);
// Both, as a save asks for them; none only without GPS, when the packet cannot
// be cleaned and must be left out.
[[nodiscard]] std::optional<QByteArray> xmpForSave(const QByteArray& packet, bool keepGps,
                                                   bool pixelsRotated);
