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
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/metadata/jpositiontext.h"

// The bounds of what the cleaner reads (why these, in jxmppacket.cpp): the
// attributes of one element and the depth of nested elements.
inline constexpr qsizetype kXmpMostAttributes = 1024;
inline constexpr qsizetype kXmpDeepestElement = 256;

// Why a save that leaves the position out leaves a packet out whole, or a
// JPEG's Extended XMP part (jjpegmarkers.cpp).
enum class JXmpLeftOut : uint8_t {
    NotWellFormed,           // no well-formed XML, or no text in the encoding it seems to be in
    TooManyAttributes,       // an element of more than kXmpMostAttributes attributes
    NestedTooDeep,           // elements nested deeper than kXmpDeepestElement
    DocumentType,            // a document type, whose entities may expand to anything
    PositionNamespace,       // a namespace named by a position, which cannot go alone
    CutMakesPosition,        // what the cuts leave reads as a position (text joined across one)
    ExtendedPartsDoNotMeet,  // Extended XMP pieces whose lengths and offsets make no one part
};

// Which XMP of a file was left out: the main packet, or a JPEG's Extended
// XMP part, which holds what did not fit into the main packet's marker. The
// user is told which, since either may go while the other stays.
enum class JXmpPart : uint8_t { Main, Extended };

// Why a packet or a part was left out, and which it was. Not explicit: a
// reason given alone, as the packet cleaner gives it, is the main packet's.
struct JXmpLeftOutNote {
    constexpr JXmpLeftOutNote(JXmpLeftOut why, JXmpPart part = JXmpPart::Main)
        : why(why), part(part) {}
    bool operator==(const JXmpLeftOutNote&) const = default;

    JXmpLeftOut why;
    JXmpPart part;
};

// The packet without its position, or why it is left out.
using JXmpWithoutGps = std::variant<QByteArray, JXmpLeftOut>;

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
// reads in time in proportion to the packet (1024), that nests elements
// deeper than any real packet (256 levels), or that declares a namespace
// named by a position, cannot be cleaned. Zero bytes that pad a packet, as
// some writers pad it, are left off in any encoding. A packet of 8-bit text
// must be UTF-8; it is edited on its bytes and comes back as it came, less
// its padding, when there is nothing to edit. One in UTF-16 or UTF-32, told
// by its byte order mark or, as XML tells one without, by the zero bytes of
// its first character, is decoded and comes back in UTF-8, as JPEG and TIFF
// files carry XMP. A start tag that loses an attribute is written anew from
// what the parser read. What stays is read once more and must need no edit:
// a cut that would join text into a position leaves the packet out. None
// when the packet cannot be cleaned; the reason goes to the thread's
// JXmpLeftOutLog, if one is alive, as the main packet's. The cleaner adds
// the characters it looks at and the elements it opens to the thread's
// JReadMeter (core/jreadmeter.h): a constant times the packet's length, with
// the position judge's own count. What it finds to edit it keeps in a few
// bits a character, however many edits there are: besides the text decoded,
// the parser's copy and what stays, a packet of a great many small comments,
// instructions, pieces of text or tags costs little.
[[nodiscard]] std::optional<QByteArray> xmpWithoutGps(const QByteArray& packet);
// The same, with why a packet that cannot be cleaned is left out, and
// nothing told to the thread's JXmpLeftOutLog. Both tell the thread's
// JFieldsLeftOutLog, if one is alive, how many entries of a packet they
// cleaned went for their text (an attribute, an element, the pieces of an
// element's text whose text gives a place), counted by the property they
// belong to (JXmpProperty: an item of a list is its property's), not those
// that went for their name, which are the location itself.
[[nodiscard]] JXmpWithoutGps xmpWithoutGpsOrWhy(const QByteArray& packet);
// The packet with the TIFF namespace's Orientation (attribute or element) set
// to 1, for pixels that were turned upright since they were read.
[[nodiscard]] QByteArray xmpWithNormalOrientation(const QByteArray& packet);
// Both, as a save asks for them; none only without GPS, when the packet cannot
// be cleaned and must be left out (told to the thread's JXmpLeftOutLog).
[[nodiscard]] std::optional<QByteArray> xmpForSave(const QByteArray& packet, bool keepGps,
                                                   bool pixelsRotated);

// The reasons for which the saves of this thread left a packet (or a JPEG's
// Extended XMP part) out whole since the log was made, each with the part it
// was, each once for each part, in the order they came: the JPEG and TIFF
// writers leave packets out deep in their marker and directory code, and a
// save's caller learns why from here and tells the user.
//
// Threads: a log hears the thread that made it and is used on that thread
// only. Logs nest; the innermost one hears.
class JXmpLeftOutLog {
public:
    JXmpLeftOutLog() : m_outer(t_current) { t_current = this; }
    ~JXmpLeftOutLog() { t_current = m_outer; }
    JXmpLeftOutLog(const JXmpLeftOutLog&) = delete;
    JXmpLeftOutLog& operator=(const JXmpLeftOutLog&) = delete;

    [[nodiscard]] const std::vector<JXmpLeftOutNote>& reasons() const { return m_reasons; }

    // Tells the log alive on this thread, if any, that a packet (the main
    // one unless told otherwise) was left out.
    static void note(JXmpLeftOut why, JXmpPart part = JXmpPart::Main);

private:
    static thread_local JXmpLeftOutLog* t_current;
    JXmpLeftOutLog* const m_outer;
    std::vector<JXmpLeftOutNote> m_reasons;
};
