// A save told to leave GPS out carries no position in any XMP it writes: not
// in another vocabulary, under a prefix of any letters, in UTF-16 or UTF-32,
// nor in a marker the writer cannot clean, which it then leaves out. With GPS
// the same files go out as they came.

#include <gtest/gtest.h>
#include <malloc.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/jcpuinfo.h"
#include "core/jreadmeter.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jfieldsleftout.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jxmppacket.h"
#include "support/globaltilecache.h"
#include "support/heldbytes.h"
#include "support/saverequest.h"
#include "support/tempdir.h"
#include "support/tiffbuilder.h"

using namespace jpegtest;

// ---------------------------------------------------------------------------
// The heap, counted

// Every block of the program is counted (support/countedmalloc.h).
#include "support/countedmalloc.h"

namespace {

// ---------------------------------------------------------------------------
// Encodings

enum class Encoding { Utf8, Utf16Le, Utf16BeMarked, Utf16LeMarked, Utf32Le, Utf32BeMarked };

const std::vector<Encoding> kEncodings = {Encoding::Utf8,          Encoding::Utf16Le,
                                          Encoding::Utf16BeMarked, Encoding::Utf16LeMarked,
                                          Encoding::Utf32Le,       Encoding::Utf32BeMarked};

const char* nameOf(Encoding e) {
    switch (e) {
        case Encoding::Utf8:
            return "utf8";
        case Encoding::Utf16Le:
            return "utf16le";
        case Encoding::Utf16BeMarked:
            return "utf16be_bom";
        case Encoding::Utf16LeMarked:
            return "utf16le_bom";
        case Encoding::Utf32Le:
            return "utf32le";
        case Encoding::Utf32BeMarked:
            return "utf32be_bom";
    }
    return "";
}

QByteArray encoded(const QString& text, Encoding e) {
    using C = QStringConverter;
    auto with = [&](C::Encoding encoding, bool mark) {
        QStringEncoder encoder(encoding, mark ? C::Flag::WriteBom : C::Flag::Default);
        return QByteArray(encoder(text));
    };
    switch (e) {
        case Encoding::Utf8:
            break;
        case Encoding::Utf16Le:
            return with(C::Utf16LE, false);
        case Encoding::Utf16BeMarked:
            return with(C::Utf16BE, true);
        case Encoding::Utf16LeMarked:
            return with(C::Utf16LE, true);
        case Encoding::Utf32Le:
            return with(C::Utf32LE, false);
        case Encoding::Utf32BeMarked:
            return with(C::Utf32BE, true);
    }
    return text.toUtf8();
}

QByteArray utf16le(const QString& text) {
    return encoded(text, Encoding::Utf16Le);
}

// ---------------------------------------------------------------------------
// The packet edit, in every encoding

struct TextCase {
    const char* name;
    QString packet;
    // The packet a save without the position writes, or why it leaves it out.
    std::variant<QString, JXmpLeftOut> withoutGps;
};

const char* nameOf(JXmpLeftOut why) {
    switch (why) {
        case JXmpLeftOut::NotWellFormed:
            return "not well-formed";
        case JXmpLeftOut::TooManyAttributes:
            return "too many attributes";
        case JXmpLeftOut::NestedTooDeep:
            return "nested too deep";
        case JXmpLeftOut::DocumentType:
            return "document type";
        case JXmpLeftOut::PositionNamespace:
            return "position namespace";
        case JXmpLeftOut::CutMakesPosition:
            return "cut makes a position";
        case JXmpLeftOut::ExtendedPartsDoNotMeet:
            return "extended parts do not meet";
    }
    return "";
}

// The packet an answer holds, none when it says why the packet is left out.
std::optional<QByteArray> packetOf(const JXmpWithoutGps& answer) {
    if (const QByteArray* packet = std::get_if<QByteArray>(&answer))
        return *packet;
    return std::nullopt;
}

const QString kGeo = QStringLiteral("http://www.w3.org/2003/01/geo/wgs84_pos#");

// Blanks after a key's label that a backtracking matcher splits in every way
// between the blanks a value may begin with, and gives up on before the key
// after them.
constexpr qsizetype kBlanksAfterAKey = 2000;
// A run that a backtracking matcher reads in time in the square of its length.
constexpr qsizetype kLongRun = qsizetype(1) << 14;

// The deepest nesting the cleaner reads (jxmppacket.h).
constexpr int32_t kDeepestElement = 256;

// `inner` inside `depth` elements nested one in the other.
QString nestedIn(int32_t depth, const QString& inner = QString()) {
    return QStringLiteral("<p:a>").repeated(depth) + inner +
           QStringLiteral("</p:a>").repeated(depth);
}

// A root holding a value that stays and, `depth` levels down in all, a
// position: the cuts go up to the root.
QString positionNestedTo(int32_t depth) {
    return "<p:r><p:b>kept</p:b>" +
           nestedIn(depth - 2, QStringLiteral("<exif:GPSLatitude>48,8.142N</exif:GPSLatitude>")) +
           "</p:r>";
}

// Properties where a raw converter puts a mask's values: twenty elements
// deep with the properties, as deep as real packets go, each on a line of
// its own, indented.
QString inMasks(const QStringList& properties) {
    static const std::vector<std::pair<QString, QString>> levels = {
        {"x:xmpmeta", " xmlns:x=\"adobe:ns:meta/\""},
        {"rdf:RDF", " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""},
        {"rdf:Description",
         " rdf:about=\"\" xmlns:my=\"http://example.com/my/\" "
         "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""},
        {"my:Corrections", ""},
        {"rdf:Seq", ""},
        {"rdf:li", ""},
        {"rdf:Description", " my:What=\"Correction\""},
        {"my:CorrectionMasks", ""},
        {"rdf:Seq", ""},
        {"rdf:li", ""},
        {"rdf:Description", " my:What=\"Mask/Group\""},
        {"my:Masks", ""},
        {"rdf:Seq", ""},
        {"rdf:li", ""},
        {"rdf:Description", " my:What=\"Mask/Image\""},
        {"my:Origin", ""},
        {"rdf:Description", ""},
    };
    const qsizetype depth = qsizetype(levels.size());
    QString text;
    for (const QString& p : properties)
        text += u'\n' + QString(depth, u' ') + p;
    for (qsizetype i = depth - 1; i >= 0; --i) {
        const QString indent = i == 0 ? QString() : u'\n' + QString(i, u' ');
        const auto& [name, attributes] = levels[size_t(i)];
        text = indent + u'<' + name + attributes + u'>' + text + u'\n' + QString(i, u' ') + "</" +
               name + u'>';
    }
    return text;
}

const std::vector<TextCase> kTextCases = {
    // The W3C vocabulary's short names, exactly, in any case, and its Point;
    // RDF's Alt and names that only contain "lat" or "lon" stay, as do place
    // names.
    {"w3c_geo",
     "<rdf:Description xmlns:geo=\"" + kGeo +
         "\" geo:lat=\"48.1357\" geo:long='11.2468' geo:alt=\"520\" dc:format=\"image/jpeg\">\n"
         " <geo:lat_long>48.1357,11.2468</geo:lat_long>\n"
         " <geo:Point><geo:Lat>48.1357</geo:Lat><geo:lon>11.2468</geo:lon>"
         "<geo:lng>11.2468</geo:lng></geo:Point>\n"
         " <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Flat along the salt lake</rdf:li>"
         "</rdf:Alt></dc:title>\n"
         " <photoshop:City>Lakeside</photoshop:City>\n"
         " <Iptc4xmpCore:Location>Pier</Iptc4xmpCore:Location>\n</rdf:Description>",
     "<rdf:Description xmlns:geo=\"" + kGeo +
         "\" dc:format=\"image/jpeg\">\n"
         " <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Flat along the salt lake</rdf:li>"
         "</rdf:Alt></dc:title>\n"
         " <photoshop:City>Lakeside</photoshop:City>\n"
         " <Iptc4xmpCore:Location>Pier</Iptc4xmpCore:Location>\n</rdf:Description>"},
    // Darwin Core's decimal and verbatim coordinates and its footprint
    // geometry; the locality's name and the footprint's reference system stay.
    {"darwin_core",
     "<rdf:Description xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" "
     "dwc:decimalLatitude=\"48.1357\" dwc:decimalLongitude=\"11.2468\" dwc:locality=\"Harbour\">\n"
     " <dwc:verbatimCoordinates>48 8 8.5N 11 14 48.5E</dwc:verbatimCoordinates>\n"
     " <dwc:verbatimLatitude>48 8 8.5N</dwc:verbatimLatitude>\n"
     " <dwc:verbatimLongitude>11 14 48.5E</dwc:verbatimLongitude>\n"
     " <dwc:footprintWKT>POINT(11.2468 48.1357)</dwc:footprintWKT>\n"
     " <dwc:footprintSRS>EPSG:4326</dwc:footprintSRS>\n</rdf:Description>",
     "<rdf:Description xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" dwc:locality=\"Harbour\">\n"
     " <dwc:footprintSRS>EPSG:4326</dwc:footprintSRS>\n</rdf:Description>"},
    // Prefixes of letters beyond ASCII are legal XML; their namespaces keep
    // their declarations.
    {"non_ascii_prefixes",
     QString::fromUtf8("<rdf:Description xmlns:\u00E9x=\"http://ns.adobe.com/exif/1.0/\" "
                       "xmlns:\u5730=\"") +
         kGeo +
         QString::fromUtf8("\" \u00E9x:GPSLatitude=\"48,8.142N\" \u00E9x:FNumber=\"28/10\">\n"
                           " <\u00E9x:GPSLongitude>11,14.808E</\u00E9x:GPSLongitude>\n"
                           " <\u5730:lat>48.1357</\u5730:lat>\n"
                           " <\u00E9x:ISOSpeedRatings><rdf:Seq><rdf:li>100</rdf:li></rdf:Seq>"
                           "</\u00E9x:ISOSpeedRatings>\n</rdf:Description>"),
     QString::fromUtf8("<rdf:Description xmlns:\u00E9x=\"http://ns.adobe.com/exif/1.0/\" "
                       "xmlns:\u5730=\"") +
         kGeo +
         QString::fromUtf8("\" \u00E9x:FNumber=\"28/10\">\n"
                           " <\u00E9x:ISOSpeedRatings><rdf:Seq><rdf:li>100</rdf:li></rdf:Seq>"
                           "</\u00E9x:ISOSpeedRatings>\n</rdf:Description>")},
    // A comment goes, as readers look into comments, and so does a
    // processing instruction other than the packet's wrapper, and markup
    // named as a position inside text, which readers that find properties by
    // pattern read: the property that a cut left empty goes with it.
    {"comments_and_instructions",
     "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x><!-- <geo:lat>1</geo:lat> "
     "--><dc:description><![CDATA[<geo:lat>]]></dc:description><?geo lat=\"1\"?></x>\n"
     "<?xpacket end=\"w\"?>",
     "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x></x>\n<?xpacket "
     "end=\"w\"?>"},
    // Elements written inside a CDATA section go, alone: the description's
    // own values and properties stay.
    {"markup_in_cdata",
     "<rdf:Description rdf:about=\"\" xmp:Rating=\"4\"><![CDATA[<exif:GPSLatitude>48,8.25"
     "</exif:GPSLatitude><exif:GPSLongitude>11,34.5</exif:GPSLongitude>]]></rdf:Description>",
     "<rdf:Description rdf:about=\"\" xmp:Rating=\"4\"></rdf:Description>"},
    {"markup_in_cdata_beside_properties",
     "<rdf:Description rdf:about=\"\">\n <![CDATA[<exif:GPSLatitude>48,8.25</exif:GPSLatitude>]]>\n"
     " <photoshop:City>Munich</photoshop:City>\n</rdf:Description>",
     "<rdf:Description rdf:about=\"\">\n \n <photoshop:City>Munich</photoshop:City>\n"
     "</rdf:Description>"},
    // A position after a long run goes like any other: after blanks that
    // make a backtracking matcher give up on the key after them, and after
    // blanks in a bracket, in a CDATA section, that one reads slowly.
    {"position_after_a_long_run",
     "<rdf:Description rdf:about=\"\">\n <dc:description><rdf:Alt><rdf:li "
     "xml:lang=\"x-default\">Note:" +
         QString(kBlanksAfterAKey, u' ') +
         "x lat=48.10205 lon=11.5076</rdf:li></rdf:Alt></dc:description>\n"
         " <photoshop:City>Munich</photoshop:City>\n</rdf:Description>",
     "<rdf:Description rdf:about=\"\">\n <photoshop:City>Munich</photoshop:City>\n"
     "</rdf:Description>"},
    {"markup_in_cdata_after_a_long_run",
     "<rdf:Description rdf:about=\"\" xmp:Rating=\"4\"><![CDATA[<" + QString(kLongRun, u' ') +
         "1 <exif:GPSLatitude>48,8.25</exif:GPSLatitude>]]></rdf:Description>",
     "<rdf:Description rdf:about=\"\" xmp:Rating=\"4\"></rdf:Description>"},
    // A container whose only item went goes with its property; one that
    // keeps an item stays.
    {"emptied_containers",
     "<rdf:Description rdf:about=\"\">\n <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">"
     "Taken at 48.1375, 11.5750</rdf:li></rdf:Alt></dc:description>\n <dc:title><rdf:Alt><rdf:li "
     "xml:lang=\"x-default\">Pier</rdf:li><rdf:li xml:lang=\"de\">N48.10205 E11.5076</rdf:li>"
     "</rdf:Alt></dc:title>\n</rdf:Description>",
     "<rdf:Description rdf:about=\"\">\n <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Pier"
     "</rdf:li></rdf:Alt></dc:title>\n</rdf:Description>"},
    // Names by their words: where a drone's rangefinder points and a
    // pressure altitude go; a tilt, a film's exposure latitude, accessible
    // text and a long exposure stay.
    {"names_by_their_words",
     "<x drone-dji:LRFTargetLat=\"48.1371540\" drone-dji:LRFTargetLon=\"11.5761240\" "
     "drone-dji:LRFTargetAlt=\"519.9\" drone-dji:LRFTargetAbsAlt=\"521.4\" "
     "MicaSense:PressureAlt=\"517.4\" exifEX:CameraElevationAngle=\"12.5\" "
     "exifEX:ISOSpeedLatitudeyyy=\"200\" exifEX:ISOSpeedLatitudezzz=\"400\" "
     "my:LongExposureSeconds=\"30\">"
     "<Iptc4xmpCore:AltTextAccessibility>A square</Iptc4xmpCore:AltTextAccessibility>"
     "<my:json>{\"MAPLatitude\":\"48.1371540\",\"MAPAltitude\":\"519.9\"}</my:json></x>",
     "<x exifEX:CameraElevationAngle=\"12.5\" exifEX:ISOSpeedLatitudeyyy=\"200\" "
     "exifEX:ISOSpeedLatitudezzz=\"400\" my:LongExposureSeconds=\"30\">"
     "<Iptc4xmpCore:AltTextAccessibility>A square</Iptc4xmpCore:AltTextAccessibility></x>"},
    // Text beside an inner element is read as each piece alone reads it: a
    // pair before the element goes, though with the numbers after it the
    // whole would read as a list.
    {"pair_before_an_inner_element",
     "<x><my:n>48.1375, 11.5750<my:c/> 1 2 3</my:n><my:m>1 2<my:c/>3 4</my:m></x>",
     "<x><my:n><my:c/></my:n><my:m>1 2<my:c/>3 4</my:m></x>"},
    // A wrapper is the wrapper by its pseudo-attributes, not by its name.
    {"wrapper_with_a_position",
     "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\" exif:GPSLatitude=\"48,8.142N\"?><x/>"
     "<?xpacket end=\"w\"?>",
     "<x/><?xpacket end=\"w\"?>"},
    // A point in whole degrees goes by its name; a size out of a position's
    // ranges stays, however fine its decimals.
    {"point_and_size", "<x georss:point=\"48 11\" my:size=\"297.125, 420.375\"/>",
     "<x my:size=\"297.125, 420.375\"/>"},
    // GeoRSS, GML and GeoSPARQL geometries, Darwin Core's elevations and
    // depths: by their names, whatever the prefix. The geometry's type and
    // the depth's unit-free name stay.
    {"geometries_and_elevations",
     "<rdf:Description xmlns:georss=\"http://www.georss.org/georss\" "
     "xmlns:gml=\"http://www.opengis.net/gml\" xmlns:gs=\"http://www.opengis.net/ont/geosparql#\" "
     "xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" georss:point=\"48.1357 11.2468\" "
     "dwc:minimumElevationInMeters=\"520\" dwc:maximumDepthInMeters=\"3\" "
     "dwc:verbatimDepth=\"3 m\" dwc:waterBody=\"Lake\">\n"
     " <georss:line>48.1 11.2 48.2 11.3</georss:line>\n <georss:polygon>48 11 49 11 48 "
     "12</georss:polygon>\n <georss:box>48 11 49 12</georss:box>\n <georss:elev>520</georss:elev>\n"
     " <georss:where><gml:Point><gml:pos>48.1357 11.2468</gml:pos></gml:Point></georss:where>\n"
     " <gml:posList>48 11 49 12</gml:posList>\n <gml:coordinates>11,48</gml:coordinates>\n"
     " <gs:asWKT>POINT(11 48)</gs:asWKT>\n <gs:asGML>&lt;gml:Point/&gt;</gs:asGML>\n"
     " <dwc:verbatimElevation>520 m</dwc:verbatimElevation>\n"
     " <georss:featureTypeTag>city</georss:featureTypeTag>\n</rdf:Description>",
     "<rdf:Description xmlns:georss=\"http://www.georss.org/georss\" "
     "xmlns:gml=\"http://www.opengis.net/gml\" xmlns:gs=\"http://www.opengis.net/ont/geosparql#\" "
     "xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" dwc:waterBody=\"Lake\">\n"
     " <georss:featureTypeTag>city</georss:featureTypeTag>\n</rdf:Description>"},
    // A position under a name no list knows, by its value: a coordinate
    // pair, well-known text, degrees and minutes of both coordinates, a geo
    // URI, GML as text, a key with a number. An element goes whole, an
    // attribute alone. One coordinate under a name that says nothing of a
    // position is no place and stays.
    {"positions_by_value",
     "<rdf:Description xmlns:my=\"http://example.com/my/\" my:here=\"48.1357, 11.2468\" "
     "my:rating=\"5\" rdf:resource=\"geo:48.1357,11.2468;u=35\">\n"
     " <my:shape>POINT(11.2468 48.1357)</my:shape>\n <my:spot>48,8.142N</my:spot>\n"
     " <my:dms>48\u00B08'8.5\"N 11\u00B014'48.5\"E</my:dms>\n"
     " <my:list><rdf:Bag><rdf:li>Harbour</rdf:li><rdf:li>48.1357 11.2468 520</rdf:li></rdf:Bag>"
     "</my:list>\n <my:json>{\"type\": \"Point\", \"coordinates\": [11.2468, 48.1357]}</my:json>\n"
     " <my:gml>&lt;gml:Point&gt;&lt;gml:pos&gt;48 11&lt;/gml:pos&gt;&lt;/gml:Point&gt;</my:gml>\n"
     " <my:iso>+48.1357+011.2468/</my:iso>\n</rdf:Description>",
     "<rdf:Description xmlns:my=\"http://example.com/my/\" my:rating=\"5\">\n"
     " <my:spot>48,8.142N</my:spot>\n"
     " <my:list><rdf:Bag><rdf:li>Harbour</rdf:li></rdf:Bag></my:list>\n</rdf:Description>"},
    // A start tag that loses an attribute is written anew from what the
    // parser read: the other values mean what they meant.
    {"tag_written_anew",
     "<x a = '1 &amp; &lt;2&gt; \"q\"&#10;&#9;' geo:lat=\"1\" b=\"caf\u00E9\"\n/>",
     "<x a=\"1 &amp; &lt;2&gt; &quot;q&quot;&#10;&#9;\" b=\"caf\u00E9\"/>"},
    // An element's text is judged whole, its CDATA sections and character
    // data joined as a reader joins them: neither of them alone gives a
    // place.
    {"cdata_then_text_judged_whole", "<r><x><![CDATA[48.1375]]>, 11.5750</x><my:y>kept</my:y></r>",
     "<r><my:y>kept</my:y></r>"},
    {"text_then_cdata_judged_whole", "<r><x>48.1375, <![CDATA[11.5750]]></x><my:y>kept</my:y></r>",
     "<r><my:y>kept</my:y></r>"},
    // Zero characters after the trailer, as some writers pad a packet, are
    // left off: the packet is cleaned, not lost.
    {"padded_with_zeros",
     "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x my:a=\"2\" "
     "exif:GPSLatitude=\"48,8.142N\"/><?xpacket end=\"w\"?>" +
         QString(4, QChar(0)),
     "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x my:a=\"2\"/><?xpacket "
     "end=\"w\"?>"},
    // A default namespace declares, like any "xmlns": it gives the element
    // no value of its own, so text that gives a place takes the element
    // whole.
    {"default_namespace_holds_no_value",
     "<r><my:a xmlns=\"http://example.com/my/\">48.1375, 11.5750</my:a><my:b>kept</my:b></r>",
     "<r><my:b>kept</my:b></r>"},
    // What cannot be cleaned, each with why: what a conforming parser does
    // not accept as well-formed XML (a location that does not end, an
    // attribute a strict reader refuses but a loose one may take, a comment
    // that does not end before a location, markup cut short, a header whose
    // "?>" is missing, which makes the whole packet one instruction to a
    // parser and nothing to the readers that find the position), entities
    // that may expand to one, and a namespace named by a position, which
    // cannot go without its properties losing their meaning ...
    {"cut_short", "<a/><b", JXmpLeftOut::NotWellFormed},
    {"header_without_question_mark",
     "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\">\n<x:xmpmeta "
     "xmlns:x=\"adobe:ns:meta/\">"
     "<rdf:Description exif:GPSLatitude=\"48,8.142N\"/></x:xmpmeta>\n<?xpacket end=\"w\"?>",
     JXmpLeftOut::NotWellFormed},
    {"header_question_then_body",
     "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?<x:xmpmeta "
     "xmlns:x=\"adobe:ns:meta/\">"
     "<rdf:Description exif:GPSLatitude=\"48,8.142N\"/></x:xmpmeta><?xpacket end=\"w\"?>",
     JXmpLeftOut::NotWellFormed},
    {"declaration_without_question_mark",
     "<?xml version=\"1.0\">\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description "
     "exif:GPSLatitude=\"48,8.142N\"/></x:xmpmeta>",
     JXmpLeftOut::NotWellFormed},
    {"namespace_named_by_a_position", "<x xmlns:p=\"geo:48.1357,11.2468\" p:a=\"1\"/>",
     JXmpLeftOut::PositionNamespace},
    // ... a default one too, which is no attribute that could go alone.
    {"default_namespace_named_by_a_position", "<x xmlns=\"48.1375, 11.5750\"/>",
     JXmpLeftOut::PositionNamespace},
    {"location_without_end", "<rdf:Description><geo:lat>48.1357", JXmpLeftOut::NotWellFormed},
    {"unquoted_attribute", "<rdf:Description exif:GPSLatitude=48,8.142N/>",
     JXmpLeftOut::NotWellFormed},
    {"comment_without_end", "<x/><!-- <exif:GPSLatitude>48,8.142N</exif:GPSLatitude>",
     JXmpLeftOut::NotWellFormed},
    {"entity_declarations",
     "<!DOCTYPE x [<!ENTITY p \"<exif:GPSLatitude>48,8.142N</exif:GPSLatitude>\">]><x>&p;</x>",
     JXmpLeftOut::DocumentType},
    // A cut that would join the text beside it into a position fails the
    // reading of what stays: the blank before the element goes with it, and
    // "11 " and ".5750" would meet.
    {"cut_that_joins_a_position", "<r><p:a>48.1375, 11 <geo:lat>1</geo:lat>.5750</p:a></r>",
     JXmpLeftOut::CutMakesPosition},
    // A packet nested as deep as real ones go is cleaned as any other, and so
    // is one nested to the bound; one level deeper, it is left out.
    {"nested_as_real_packets",
     inMasks({"<exif:GPSLatitude>48,8.142N</exif:GPSLatitude>",
              "<my:Note><rdf:Alt><rdf:li xml:lang=\"x-default\">Taken at 48.1375, 11.5750</rdf:li>"
              "</rdf:Alt></my:Note>",
              "<my:Size>12</my:Size>"}),
     inMasks({"<my:Size>12</my:Size>"})},
    {"nested_to_the_bound", positionNestedTo(kDeepestElement), "<p:r><p:b>kept</p:b></p:r>"},
    {"nested_beyond_the_bound_with_a_position", positionNestedTo(kDeepestElement + 1),
     JXmpLeftOut::NestedTooDeep},
    {"nested_beyond_the_bound", nestedIn(kDeepestElement + 1), JXmpLeftOut::NestedTooDeep},
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

void PrintTo(Encoding e, std::ostream* os) {
    *os << nameOf(e);
}

class XmpWithoutGps : public ::testing::TestWithParam<std::tuple<TextCase, Encoding>> {};

// A packet in UTF-8 comes back edited on its bytes; one in a wide encoding
// comes back in UTF-8. One that cannot be cleaned is none, with why.
TEST_P(XmpWithoutGps, RemovesEveryLocationInAnyEncoding) {
    const auto& [c, encoding] = GetParam();
    const QByteArray packet = encoded(c.packet, encoding);
    const JXmpWithoutGps answer = xmpWithoutGpsOrWhy(packet);
    if (const QString* expected = std::get_if<QString>(&c.withoutGps)) {
        const std::optional<QByteArray> out = packetOf(answer);
        ASSERT_TRUE(out.has_value()) << "left out: " << nameOf(std::get<JXmpLeftOut>(answer));
        EXPECT_EQ(QString::fromUtf8(*out), *expected);
        EXPECT_EQ(*out, expected->toUtf8());
    } else {
        ASSERT_TRUE(std::holds_alternative<JXmpLeftOut>(answer))
            << "cleaned: " << std::get<QByteArray>(answer).toStdString();
        EXPECT_STREQ(nameOf(std::get<JXmpLeftOut>(answer)),
                     nameOf(std::get<JXmpLeftOut>(c.withoutGps)));
    }
    EXPECT_EQ(xmpWithoutGps(packet), packetOf(answer));
}

INSTANTIATE_TEST_SUITE_P(Packets, XmpWithoutGps,
                         ::testing::Combine(::testing::ValuesIn(kTextCases),
                                            ::testing::ValuesIn(kEncodings)),
                         [](const ::testing::TestParamInfo<std::tuple<TextCase, Encoding>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    nameOf(std::get<1>(info.param));
                         });

// Bytes that are no packet in the encoding they seem to be in, the
// declaration of a decoded packet, and zero bytes that pad a wide packet
// short of a whole character.
TEST(XmpWithoutGpsBytes, RefusesWhatDoesNotDecodeAndDeclaresUtf8) {
    struct Case {
        const char* name;
        QByteArray packet;
        std::optional<QByteArray> withoutGps;  // none: left out as not well-formed
    };
    const std::vector<Case> cases = {
        {"utf16 and one zero byte", utf16le("<x geo:lat='1' a='2'/>") + QByteArray(1, '\0'),
         QByteArray("<x a=\"2\"/>")},
        {"utf32 and three zero bytes",
         encoded("<x geo:lat='1' a='2'/>", Encoding::Utf32BeMarked) + QByteArray(3, '\0'),
         QByteArray("<x a=\"2\"/>")},
        {"utf16 cut inside a character", utf16le("<x/>") + QByteArray(1, 'y'), std::nullopt},
        {"lone surrogate", utf16le("<x>") + QByteArray("\x00\xD8", 2) + utf16le("</x>"),
         std::nullopt},
        {"beyond unicode",
         encoded("<x>", Encoding::Utf32Le) + QByteArray("\x00\x00\x11\x00", 4) +
             encoded("</x>", Encoding::Utf32Le),
         std::nullopt},
        {"wide text off its boundary", "y" + utf16le("<x geo:lat='1'/>"), std::nullopt},
        // 8-bit text, then wide text that a reader looking there decodes.
        {"wide location after 8-bit text",
         QByteArray("<x:xmpmeta/>\0", 13) + utf16le("<exif:GPSLatitude>1</exif:GPSLatitude>"),
         std::nullopt},
        {"declared utf16",
         encoded("<?xml version=\"1.0\" encoding='UTF-16'?><x geo:lat=\"1\"/>",
                 Encoding::Utf16LeMarked),
         QByteArray("<?xml version=\"1.0\" encoding='UTF-8'?><x/>")},
        {"utf8 mark stays", "\xEF\xBB\xBF<x geo:lat=\"1\" a=\"2\"/>", "\xEF\xBB\xBF<x a=\"2\"/>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmpWithoutGps(c.packet), c.withoutGps) << c.name;
        const JXmpWithoutGps answer = xmpWithoutGpsOrWhy(c.packet);
        if (!c.withoutGps) {
            ASSERT_TRUE(std::holds_alternative<JXmpLeftOut>(answer)) << c.name;
            EXPECT_STREQ(nameOf(std::get<JXmpLeftOut>(answer)), "not well-formed") << c.name;
        }
    }
}

// A packet's encoding told as XML tells it: by its byte order mark, else by
// the zero bytes of its first character, '<' or a blank before it. The same
// packet in every form, with and without its mark, with and without blanks
// before its wrapper, loses its position and keeps the rest: edited on its
// bytes in UTF-8, decoded and written in UTF-8 from a wide form. In UTF-32BE
// the character after a '<' begins with three zero bytes as in UTF-32LE, so
// only the start tells the two apart.
TEST(XmpWithoutGpsBytes, TellsTheEncodingByTheMarkElseByTheFirstCharacter) {
    const QString packet = QString::fromUtf8(
        "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" exif:GPSLatitude=\"48,8.25N\" "
        "exif:FNumber=\"28/10\">\n"
        " <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old town</rdf:li></rdf:Alt>"
        "</dc:title>\n"
        " <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Marienplatz at 48.1375, "
        "11.5750</rdf:li></rdf:Alt></dc:description>\n"
        " <dc:subject><rdf:Bag><rdf:li>Market \u00E9t\u00E9</rdf:li></rdf:Bag></dc:subject>\n"
        "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");
    const QString cleaned = QString::fromUtf8(
        "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" exif:FNumber=\"28/10\">\n"
        " <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old town</rdf:li></rdf:Alt>"
        "</dc:title>\n"
        " <dc:subject><rdf:Bag><rdf:li>Market \u00E9t\u00E9</rdf:li></rdf:Bag></dc:subject>\n"
        "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");
    using C = QStringConverter;
    struct Form {
        const char* name;
        C::Encoding encoding;
    };
    const std::vector<Form> forms = {{"utf8", C::Utf8},
                                     {"utf16le", C::Utf16LE},
                                     {"utf16be", C::Utf16BE},
                                     {"utf32le", C::Utf32LE},
                                     {"utf32be", C::Utf32BE}};
    for (const Form& form : forms)
        for (const bool mark : {false, true})
            for (const QString& blanks : {QString(), QStringLiteral("\n \t\r\n")}) {
                const std::string name = std::string(form.name) + (mark ? " with its mark" : "") +
                                         (blanks.isEmpty() ? "" : " after blanks");
                QStringEncoder encoder(form.encoding, mark ? C::Flag::WriteBom : C::Flag::Default);
                const QByteArray bytes = encoder(blanks + packet);
                // UTF-8 is edited on its bytes and keeps its mark.
                const QByteArray utf8Mark =
                    form.encoding == C::Utf8 && mark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
                const JXmpWithoutGps answer = xmpWithoutGpsOrWhy(bytes);
                const std::optional<QByteArray> out = packetOf(answer);
                EXPECT_EQ(out, utf8Mark + (blanks + cleaned).toUtf8())
                    << name << ": "
                    << (out ? out->toStdString()
                            : std::string("left out: ") + nameOf(std::get<JXmpLeftOut>(answer)));
            }
}

// A packet with an element of more attributes than the parser reads in time
// in proportion to the packet is left out whole, before it is parsed; one at
// the bound is cleaned as any other.
// Packet bytes are UTF-8 whatever their declaration names: the parser reads
// them so, and the letters beyond ASCII stay as they were.
TEST(XmpWithoutGpsBytes, ReadsUtf8WhateverThePacketDeclares) {
    for (const char* declared : {"ISO-8859-1", "UTF-16", "windows-1252"}) {
        const QByteArray packet =
            QString::fromUtf8(
                "<?xml version=\"1.0\" encoding=\"%1\"?><x a=\"caf\u00E9 \u5730\" "
                "geo:lat=\"48.1\"/>")
                .arg(QString::fromLatin1(declared))
                .toUtf8();
        const std::optional<QByteArray> out = xmpWithoutGps(packet);
        ASSERT_TRUE(out.has_value()) << declared;
        EXPECT_EQ(QString::fromUtf8(*out),
                  QString::fromUtf8("<?xml version=\"1.0\" encoding=\"%1\"?><x a=\"caf\u00E9 "
                                    "\u5730\"/>")
                      .arg(QString::fromLatin1(declared)))
            << declared;
    }
}

TEST(XmpWithoutGpsBytes, LeavesOutAnElementOfTooManyAttributes) {
    auto element = [](int32_t attributes) {
        QByteArray x = "<x:xmpmeta><rdf:Description exif:GPSLatitude=\"48,8.142N\"";
        for (int32_t i = 1; i < attributes; ++i)
            x += " my:a" + QByteArray::number(i) + "=\"1\"";
        return x + "/></x:xmpmeta>";
    };
    const std::optional<QByteArray> atTheBound = xmpWithoutGps(element(1024));
    ASSERT_TRUE(atTheBound.has_value());
    EXPECT_FALSE(atTheBound->contains("GPS"));
    EXPECT_TRUE(atTheBound->contains(" my:a1023=\"1\""));
    EXPECT_FALSE(xmpWithoutGps(element(1025)).has_value());
    EXPECT_FALSE(xmpWithoutGps(element(100000)).has_value());
    for (const int32_t attributes : {1025, 100000})
        EXPECT_EQ(packetOf(xmpWithoutGpsOrWhy(element(attributes))), std::nullopt);
    EXPECT_STREQ(nameOf(std::get<JXmpLeftOut>(xmpWithoutGpsOrWhy(element(1025)))),
                 "too many attributes");
    // Equal signs in values and in comments, CDATA and instructions count
    // for nothing.
    QByteArray quoted = "<x a=\"" + QByteArray(5000, '=') + "\"><!--" + QByteArray(5000, '=') +
                        "--><![CDATA[" + QByteArray(5000, '=') + "]]><?p " + QByteArray(5000, '=') +
                        "?></x>";
    EXPECT_EQ(xmpWithoutGps(quoted), QByteArray("<x a=\"" + QByteArray(5000, '=') + "\"><![CDATA[" +
                                                QByteArray(5000, '=') + "]]></x>"));
}

// The cleaner looks at each character a few times, however deep the
// packet: its own count stays within a small constant times the packet's
// length, with room for the position judge's count. Each packet is a few
// kilobytes, where a reader that reads again per level counts many times as
// much.
TEST(XmpWithoutGpsBytes, WorkGrowsWithTheLengthNotTheDepth) {
    // The cleaner counts up to about 3 per byte on these packets; four times
    // that leaves room for the judge's count.
    constexpr int64_t kStepsPerByte = 12;
    struct Case {
        const char* name;
        QString packet;
    };
    const std::vector<Case> cases = {
        {"nested beyond the bound", nestedIn(400)},
        {"nested to the bound, text on each level",
         QStringLiteral("<p:a>t ").repeated(kDeepestElement) +
             QStringLiteral(" t</p:a>").repeated(kDeepestElement)},
        {"nested to the bound, a position at the bottom", positionNestedTo(kDeepestElement)},
        {"nested to the bound, blanks on each level",
         nestedIn(kDeepestElement - 1, QStringLiteral("<exif:GPSLatitude>1</exif:GPSLatitude>"))
             .replace(QStringLiteral("><"), QStringLiteral(">\n   <"))},
        {"indented, as real packets",
         inMasks(QStringList(40, QStringLiteral("<my:Note>Taken at 48.1375, 11.5750</my:Note>")))},
    };
    for (const Case& c : cases) {
        const QByteArray packet = c.packet.toUtf8();
        JReadMeter meter;
        (void)xmpWithoutGps(packet);
        EXPECT_GE(meter.count(), packet.size()) << c.name;
        EXPECT_LE(meter.count(), kStepsPerByte * packet.size()) << c.name;
    }
}

// The wrapper stays, byte for byte, only with its own pseudo-attributes
// (the header's begin, id, bytes and encoding, the trailer's end) and values
// that spell no position, since readers show them; any other "xpacket"
// instruction goes like every foreign one, whatever else the packet holds.
TEST(XmpWithoutGpsBytes, KeepsOnlyAWrapperOfItsOwnPseudoAttributes) {
    struct Case {
        const char* name;
        QString instruction;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"usual header", "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", true},
        {"header of every pseudo-attribute",
         "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'\n bytes='4096' encoding='UTF-8' ?>",
         true},
        {"trailer", "<?xpacket end=\"w\"?>", true},
        {"read-only trailer", "<?xpacket end='r' ?>", true},
        {"id that spells a position", "<?xpacket begin=\"\" id=\"48_8_15_N_11_34_30_E\"?>", false},
        {"begin that spells a position", "<?xpacket begin=\"N48.10205 E11.5076\"?>", false},
        {"encoding that spells a position", "<?xpacket begin=\"\" encoding=\"48.1375, 11.5750\"?>",
         false},
        {"trailer that spells a position", "<?xpacket end=\"geo:48.1357,11.2468\"?>", false},
        {"unknown pseudo-attribute", "<?xpacket begin=\"\" hd=\"x\"?>", false},
        {"header without begin", "<?xpacket id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", false},
        {"begin not first", "<?xpacket id=\"W5M0MpCehiHzreSzNTczkc9d\" begin=\"\"?>", false},
        {"trailer with more", "<?xpacket end=\"w\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", false},
        {"pseudo-attributes run together", "<?xpacket begin=\"\"id=\"W5M0Mp\"?>", false},
        {"quotes that do not match", "<?xpacket begin=\"'?>", false},
        {"words after", "<?xpacket begin=\"\" near the lake?>", false},
        {"nothing", "<?xpacket?>", false},
    };
    for (const Case& c : cases) {
        const QByteArray instruction = c.instruction.toUtf8();
        const QByteArray kept = c.stays ? instruction : QByteArray();
        EXPECT_EQ(xmpWithoutGps(instruction + "<x geo:lat=\"1\"/>"), kept + "<x/>") << c.name;
        EXPECT_EQ(xmpWithoutGps(instruction + "\n<x/>"), kept + "\n<x/>") << c.name;
    }
}

// Packets of a great many small pieces of markup, each of which the
// cleaner cuts, writes anew or keeps as a piece of its element's text, cost
// no more than any packet of their length may: the text decoded (two bytes
// a byte), the parser's copy of it with the token it reads (up to four) and
// the text that stays (two). A record per cut or per piece of text costs ten
// to twenty-five bytes a byte here.
// The toolkit's parser leaves the upper halves of the wide registers in use,
// and every float instruction of the thread after it then ran at a third of
// its speed, the save's pixel conversion and encoding among them: the
// cleaner hands the thread back with them cleared, whatever it found.
TEST(XmpWithoutGpsBytes, LeavesTheWideRegistersCleared) {
    if (!upperRegistersInUse())
        GTEST_SKIP() << "the processor does not tell which registers are in use";
    const QByteArray packets[] = {
        "<x:xmpmeta><rdf:RDF><rdf:Description><dc:format>image/tiff</dc:format>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>",
        "<x:xmpmeta><rdf:RDF><rdf:Description><geo:lat>48.1375</geo:lat>"
        "<dc:format>image/tiff</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>",
        "<x:xmpmeta><unclosed>",
    };
    for (const QByteArray& packet : packets) {
        (void)xmpWithoutGps(packet);
        EXPECT_EQ(upperRegistersInUse(), false) << packet.constData();
    }
}

TEST(XmpWithoutGpsBytes, ManySmallPiecesCostNoMoreThanTheText) {
#if !COUNTED_MALLOC
    GTEST_SKIP() << "the sanitizer brings its own allocator";
#else
    constexpr qsizetype kLength = 300000;
    constexpr int64_t kHeldPerByte = 8;
    struct Case {
        const char* name;
        QByteArray unit;
        QByteArray last;  // after the units
        qsizetype stays;  // bytes of each unit that stay
    };
    const std::vector<Case> cases = {
        {"comments", "<!---->", "", 0},
        {"comments between blanks", "<!----> ", "", 1},
        {"instructions", "<?p?>", "", 0},
        {"instructions between blanks", "<?p a?>\n", "", 1},
        {"text beside empty elements", "x<b/>", "", 5},
        {"text beside empty elements, then a position", "x<b/>", "48.1375, 11.5750", 4},
        {"CDATA sections", "<![CDATA[x]]>", "", 13},
        {"attributes that go", "<b geo:lat=\"1\"/>", "", 4},
        {"elements cut", "<geo:lat/>", "", 0},
        {"elements cut between text", "x<geo:lat/>", "", 1},
    };
    for (const Case& c : cases) {
        const qsizetype units = kLength / c.unit.size();
        const QByteArray head = "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"\" my:r=\"1\">";
        const QByteArray tail = "</rdf:Description></rdf:RDF></x:xmpmeta>";
        const QByteArray packet = head + c.unit.repeated(units) + c.last + tail;
        std::optional<QByteArray> out;
        const int64_t held = heldbytes::peakWhile([&] { out = xmpWithoutGps(packet); });
        ASSERT_TRUE(out.has_value()) << c.name;
        EXPECT_EQ(out->size(), head.size() + units * c.stays + tail.size()) << c.name;
        EXPECT_LE(held, kHeldPerByte * packet.size())
            << c.name << ": " << double(held) / double(packet.size()) << " bytes a byte";
    }
#endif
}

// The save's edit as a whole: without GPS a packet that cannot be cleaned is
// none, also for turned pixels; with GPS it is the packet as it came.
TEST(XmpWithoutGpsBytes, SaveEditLeavesOutWhatCannotBeCleaned) {
    const QByteArray broken = utf16le("<x/>") + "y";
    for (const bool rotated : {false, true}) {
        EXPECT_FALSE(xmpForSave(broken, false, rotated).has_value());
        EXPECT_EQ(xmpForSave(broken, true, false), broken);
    }
    const QByteArray wide =
        encoded("<x tiff:Orientation=\"6\" exif:GPSLatitude=\"1\"/>", Encoding::Utf16BeMarked);
    EXPECT_EQ(xmpForSave(wide, false, true), QByteArray("<x tiff:Orientation=\"1\"/>"));
}

// The save's edit tells the thread's innermost log why it left a packet
// out, each reason once; a packet cleaned or kept tells nothing.
TEST(XmpWithoutGpsBytes, SaveEditTellsTheThreadsLogWhy) {
    const QByteArray deep = nestedIn(kDeepestElement + 1).toUtf8();
    const QByteArray broken = "<x geo:lat='1'";
    JXmpLeftOutLog outer;
    {
        JXmpLeftOutLog inner;
        EXPECT_EQ(xmpForSave("<x geo:lat='1' a='2'/>", false, false), QByteArray("<x a=\"2\"/>"));
        EXPECT_EQ(xmpForSave(deep, true, true), deep);
        EXPECT_TRUE(inner.reasons().empty());
        for (const QByteArray& packet : {deep, broken, deep})
            EXPECT_FALSE(xmpForSave(packet, false, false).has_value());
        EXPECT_EQ(inner.reasons(),
                  (std::vector<JXmpLeftOutNote>{{JXmpLeftOut::NestedTooDeep, JXmpPart::Main},
                                                {JXmpLeftOut::NotWellFormed, JXmpPart::Main}}));
    }
    EXPECT_TRUE(outer.reasons().empty());
    EXPECT_FALSE(xmpWithoutGps(broken).has_value());
    const std::vector<JXmpLeftOutNote> notWellFormed = {
        {JXmpLeftOut::NotWellFormed, JXmpPart::Main}};
    EXPECT_EQ(outer.reasons(), notWellFormed);
    // The answer that says why tells no log: its caller has the reason.
    EXPECT_FALSE(packetOf(xmpWithoutGpsOrWhy(deep)).has_value());
    EXPECT_EQ(outer.reasons(), notWellFormed);
}

// A packet that is cleaned tells the thread's fields log how many of its
// entries went for their text: an attribute, an element (not again the
// property that the cut left empty), the pieces of text beside elements;
// not those that went for their name, which are the location itself, nor
// comments and instructions, which go from every such save. A packet in a
// wide encoding counts alike; one left out whole, or kept with the
// position, tells none.
TEST(XmpWithoutGpsBytes, CountsTheEntriesThatWentForTheirText) {
    const QString place = "Gate, 48.1375, 11.5750";
    struct Case {
        const char* name;
        QString packet;
        int64_t entries;
    };
    const Case cases[] = {
        {"by name", "<x geo:lat='48.1375' exif:GPSLongitude='11.5750' a='2'/>", 0},
        {"an attribute's value", "<x a='" + place + "' b='2'/>", 1},
        {"an item, its property emptied",
         "<x><dc:d><rdf:Alt><rdf:li>" + place + "</rdf:li></rdf:Alt></dc:d><dc:t>T</dc:t></x>", 1},
        {"text beside an element", "<x><p:a>" + place + "<p:b>x</p:b></p:a></x>", 1},
        {"an element named by the location",
         "<x><exif:GPSLatitude>48,8.25N</exif:GPSLatitude><p:b>x</p:b></x>", 0},
        {"comments and instructions",
         "<x><!-- " + place + " --><?my " + place + "?><p:b>x</p:b></x>", 0},
        {"three", "<x a='" + place + "'><p:a>" + place + "</p:a><p:c>" + place + "</p:c></x>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Encoding encoding : {Encoding::Utf8, Encoding::Utf16BeMarked}) {
            const QByteArray packet = encoded(c.packet, encoding);
            {
                JFieldsLeftOutLog log;
                EXPECT_TRUE(xmpForSave(packet, false, false).has_value());
                EXPECT_EQ(log.fields().xmpEntryCount(), c.entries) << int(encoding);
            }
            JFieldsLeftOutLog kept;
            EXPECT_EQ(xmpForSave(packet, true, false), packet);
            EXPECT_TRUE(kept.fields().xmp.empty());
        }
    }
    JFieldsLeftOutLog log;
    const QString deep = "<x a='" + place + "'>" + nestedIn(kDeepestElement + 1) + "</x>";
    EXPECT_FALSE(xmpForSave(deep.toUtf8(), false, false).has_value());
    EXPECT_TRUE(log.fields().xmp.empty());
}

// The entries that went are counted by the property a photographer knows
// them by, in the order first met: an item of a list or of a language
// alternative by the property around it, an attribute by its own name, a
// known property by its usual prefix; a field of a structure, a property
// of another namespace or prefix, and text straight in a description are
// Other.
TEST(XmpWithoutGpsBytes, NamesThePropertiesWhoseEntriesWent) {
    const QString place = "Gate, 48.1375, 11.5750";
    using P = JXmpProperty;
    struct Case {
        const char* name;
        QString packet;
        std::vector<JXmpEntriesLeftOut> entries;
    };
    const Case cases[] = {
        {"two languages of a description",
         "<x><dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" + place +
             "</rdf:li><rdf:li xml:lang='de'>" + place +
             "</rdf:li></rdf:Alt></dc:description><dc:t>T</dc:t></x>",
         {{P::Description, 2}}},
        {"keywords, one of three stays",
         "<x><dc:subject><rdf:Bag><rdf:li>" + place + "</rdf:li><rdf:li>sea</rdf:li><rdf:li>" +
             place + "</rdf:li></rdf:Bag></dc:subject></x>",
         {{P::Keyword, 2}}},
        {"attributes by their own names",
         "<x><rdf:Description photoshop:Headline='" + place + "' my:note='" + place +
             "' dc:title='" + place + "' a='2'/></x>",
         {{P::Headline, 1}, {P::Other, 1}, {P::Title, 1}}},
        {"every known name",
         "<x><rdf:Description><dc:creator><rdf:Seq><rdf:li>" + place +
             "</rdf:li></rdf:Seq></dc:creator><dc:rights>" + place +
             "</dc:rights><photoshop:Instructions>" + place +
             "</photoshop:Instructions><exif:UserComment>" + place +
             "</exif:UserComment><tiff:ImageDescription>" + place +
             "</tiff:ImageDescription><tiff:Artist>" + place + "</tiff:Artist><tiff:Copyright>" +
             place + "</tiff:Copyright><a>2</a></rdf:Description></x>",
         {{P::Creator, 2},
          {P::Rights, 2},
          {P::Instructions, 1},
          {P::UserComment, 1},
          {P::Description, 1}}},
        {"a structure's field, another prefix, a description's own text",
         "<x><Iptc4xmpCore:CreatorContactInfo><Iptc4xmpCore:CiAdrCity>" + place +
             "</Iptc4xmpCore:CiAdrCity><a>2</a></Iptc4xmpCore:CreatorContactInfo><dcx:title>" +
             place + "</dcx:title><rdf:Description>" + place + "<a>2</a></rdf:Description></x>",
         {{P::Other, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JFieldsLeftOutLog log;
        EXPECT_TRUE(xmpForSave(c.packet.toUtf8(), false, false).has_value());
        EXPECT_EQ(log.fields().xmp, c.entries);
    }
}

// ---------------------------------------------------------------------------
// The markers a save writes

const QByteArray kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);

// A box of the JPEG universal metadata format: its length, its type, what
// it holds.
QByteArray box(const char* type, const QByteArray& content) {
    const uint32_t n = uint32_t(content.size()) + 8;
    QByteArray out;
    for (const int shift : {24, 16, 8, 0})
        out.append(char(n >> shift));
    return out + type + content;
}

// An APP11 marker with a content-credential store whose assertion, in
// JSON-LD, holds the position in EXIF's terms.
QByteArray jumbfPayload() {
    const QByteArray json =
        R"({"@context": {"exif": "http://ns.adobe.com/exif/1.0/"}, "exif:GPSLatitude": "48,8.142N", )"
        R"("exif:GPSLongitude": "11,14.808E", "exif:GPSVersionID": "2.2.0.0"})";
    const QByteArray uuid("c2pa\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16);
    const QByteArray json_uuid("json\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16);
    const QByteArray assertion = box("jumb", box("jumd", json_uuid + QByteArray("\x03"
                                                                                "stds.exif\0",
                                                                                11)) +
                                                 box("json", json));
    const QByteArray store = box("jumb", box("jumd", uuid + QByteArray("\x03"
                                                                       "c2pa\0",
                                                                       6)) +
                                             assertion);
    // "JP", the box instance, the packet sequence number, then the boxes.
    return QByteArray("JP\0\x01\0\0\0\x01", 8) + store;
}

QString packetText(const QString& attributes, const QString& elements = QString()) {
    return "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "dc:format=\"image/jpeg\" " +
           attributes + ">" + elements +
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The packet of packetText behind another header: one that a conforming
// parser does not take for a header.
QString packetBehind(const QString& header, const QString& attributes) {
    const QString packet = packetText(attributes);
    return header + packet.mid(packet.indexOf(u"?>") + 2);
}

const QString kExifPosition = QStringLiteral(
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"48,8.142N\" "
    "exif:GPSLongitude=\"11,14.808E\"");

QByteArray payloadOf(const JJpegMarker& m) {
    return QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.length()));
}

// Without GPS only what the writer reads and cleans goes out: the XMP packet
// (cleaned, a wide one in UTF-8; left out when it does not decode) and
// comments that hold no XML and spell no position. Every other application
// marker is left out, whatever it holds. With GPS every marker goes out as it
// came.
TEST(JpegMarkersWithoutGps, LeaveOutWhatCannotBeCleaned) {
    const QByteArray packet = packetText(kExifPosition).toUtf8();
    const QByteArray clean =
        packetText(QStringLiteral("xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"")).toUtf8();
    struct Case {
        const char* name;
        uint16_t code;
        QByteArray payload;
        std::optional<QByteArray> withoutGps;  // none: left out
    };
    const std::vector<Case> cases = {
        {"standard", 0xE1, kXmpHeader + packet, kXmpHeader + clean},
        {"standard utf16", 0xE1, kXmpHeader + utf16le(packetText(kExifPosition)),
         kXmpHeader + clean},
        {"standard, does not decode", 0xE1, kXmpHeader + utf16le(packetText("")) + "y",
         std::nullopt},
        {"short header", 0xE1, QByteArray("XMP\0", 4) + packet, std::nullopt},
        {"namespace without zero", 0xE1, "http://ns.adobe.com/xap/1.0/" + packet, std::nullopt},
        {"no header", 0xE1, packet, std::nullopt},
        {"other app1", 0xE1, QByteArray("QRST\0\x01", 6), std::nullopt},
        {"extension too short", 0xE1, QByteArray("http://ns.adobe.com/xmp/extension/\0AB", 37),
         std::nullopt},
        {"app5 packet", 0xE5, packet, std::nullopt},
        {"utf16 comment", 0xFE, utf16le(packetText(kExifPosition)), std::nullopt},
        {"app5 data", 0xE5, "whatever", std::nullopt},
        {"flashpix", 0xE2, QByteArray("FPXR\0\0", 6), std::nullopt},
        {"content credentials", 0xEB, jumbfPayload(), std::nullopt},
        {"ducky", 0xEC, QByteArray("Ducky\0\x01\0\x04\0\0\0\x5a", 13), std::nullopt},
        {"comment", 0xFE, "hello", "hello"},
        {"comment with a number", 0xFE, "Roll 12, frame 32", "Roll 12, frame 32"},
        {"comment spelling one coordinate", 0xFE, "Taken at 48,8.142N", "Taken at 48,8.142N"},
        {"latin-1 comment spelling a position", 0xFE,
         QByteArray("Taken at 48\xB0"
                    "8.142'N 11\xB0"
                    "14.808'E"),
         std::nullopt},
        {"comment with markup and no position", 0xFE, "<p>Roll <b>12</b></p>",
         "<p>Roll <b>12</b></p>"},
        {"comment naming a pair", 0xFE, "Taken at 48.1357, 11.2468 at dawn", std::nullopt},
        {"wide comment spelling a position", 0xFE, utf16le("48.1357, 11.2468"), std::nullopt},
        {"comment naming a pair after a long run", 0xFE,
         "Note:" + QByteArray(kBlanksAfterAKey, ' ') + "x lat=48.10205 lon=11.5076", std::nullopt},
    };
    for (const Case& c : cases) {
        JImageMetadata r;
        r.jpegMarkers.push_back(
            std::make_unique<JJpegMarker>(reinterpret_cast<const uint8_t*>(c.payload.constData()),
                                          uint32_t(c.payload.size()), c.code));
        JSaveInfo info;
        info.fileType = JImageFileType::Jpeg;
        info.saveGPS = true;
        const std::vector<JJpegMarker> withGps = JJpegFile::writeMarkers(r, info, nullptr);
        ASSERT_EQ(withGps.size(), 1u) << c.name;
        EXPECT_EQ(payloadOf(withGps[0]), c.payload) << c.name;
        info.saveGPS = false;
        const std::vector<JJpegMarker> without = JJpegFile::writeMarkers(r, info, nullptr);
        ASSERT_EQ(without.size(), c.withoutGps ? 1u : 0u) << c.name;
        if (c.withoutGps) {
            EXPECT_EQ(without[0].marker(), c.code) << c.name;
            EXPECT_EQ(payloadOf(without[0]), *c.withoutGps) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Saves of files

// The forms a position reached saves without GPS in. A JPEG source carries
// the form in a marker, a TIFF source as its XMP packet (tag 700).
struct Form {
    const char* name;
    bool tiffSource;
    uint16_t code;         // the marker of a JPEG source
    QByteArray bytes;      // the marker's payload, or the TIFF's packet
    bool toolReadsSource;  // the metadata tool finds the position in the source
    bool xmpStays;         // a save in the source's format keeps the packet's other properties
};

const QString kDarwinPosition = QStringLiteral(
    "xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" dwc:decimalLatitude=\"48.1357\" "
    "dwc:decimalLongitude=\"11.2468\" dwc:verbatimLatitude=\"48,8.142N\" "
    "dwc:verbatimLongitude=\"11,14.808E\" dwc:verbatimCoordinates=\"48,8.142N 11,14.808E\" "
    "dwc:footprintWKT=\"POINT(11.2468 48.1357)\"");
const QString kGeoPosition =
    "xmlns:geo=\"" + kGeo + "\" geo:lat=\"48.1357\" geo:long=\"11.2468\" geo:alt=\"520\"";
const QString kAccentedAttributes = QString::fromUtf8(
    "xmlns:\u00E9x=\"http://ns.adobe.com/exif/1.0/\" \u00E9x:GPSLatitude=\"48,8.142N\" "
    "\u00E9x:GPSLongitude=\"11,14.808E\"");
const QString kAccentedElements = QString::fromUtf8(
    "<\u00E9x:GPSLatitude>48,8.142N</\u00E9x:GPSLatitude>"
    "<\u00E9x:GPSLongitude>11,14.808E</\u00E9x:GPSLongitude>");

const QString kGeometries = QStringLiteral(
    "xmlns:georss=\"http://www.georss.org/georss\" xmlns:gml=\"http://www.opengis.net/gml\" "
    "xmlns:gs=\"http://www.opengis.net/ont/geosparql#\" georss:point=\"48.1357 11.2468\" "
    "gml:pos=\"48.1357 11.2468\" gs:asWKT=\"POINT(11.2468 48.1357)\"");
// Under names no list knows: a pair, well-known text, degrees and minutes.
const QString kPositionsByValue = QStringLiteral(
    "xmlns:my=\"http://example.com/my/\" my:here=\"48.1357, 11.2468\" "
    "my:shape=\"POINT(11.2468 48.1357)\" my:spot=\"48,8.142N 11,14.808E\"");
// Headers that a parser does not take for one: the readers that find the
// position read on.
const QString kHeaderWithoutQuestionMark =
    QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\">");
const QString kHeaderQuestionThenBody =
    QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?");
const QString kDeclarationWithoutQuestionMark = QStringLiteral("<?xml version=\"1.0\">");

std::vector<Form> forms() {
    const QByteArray packet = packetText(kExifPosition).toUtf8();
    auto behind = [](const QString& header) {
        return packetBehind(header, kExifPosition).toUtf8();
    };
    const QString accentedElements = packetText(
        QString::fromUtf8("xmlns:\u00E9x=\"http://ns.adobe.com/exif/1.0/\""), kAccentedElements);
    return {
        {"jpeg_utf16le", false, 0xE1, kXmpHeader + utf16le(packetText(kExifPosition)), true, true},
        {"jpeg_utf16be_bom", false, 0xE1,
         kXmpHeader + encoded(packetText(kExifPosition), Encoding::Utf16BeMarked), true, true},
        {"jpeg_utf32be_bom", false, 0xE1,
         kXmpHeader + encoded(packetText(kExifPosition), Encoding::Utf32BeMarked), true, true},
        {"jpeg_accented_prefix", false, 0xE1, kXmpHeader + packetText(kAccentedAttributes).toUtf8(),
         true, true},
        {"jpeg_accented_elements", false, 0xE1, kXmpHeader + accentedElements.toUtf8(), true, true},
        {"jpeg_w3c_geo", false, 0xE1, kXmpHeader + packetText(kGeoPosition).toUtf8(), true, true},
        {"jpeg_darwin_core", false, 0xE1, kXmpHeader + packetText(kDarwinPosition).toUtf8(), true,
         true},
        // Zero bytes after the trailer, as some writers pad a packet, and
        // short of a whole character after a wide one: cleaned, not lost.
        {"jpeg_padded_with_zeros", false, 0xE1, kXmpHeader + packet + QByteArray(8, '\0'), true,
         true},
        {"tiff_padded_with_zeros", true, 0, packet + QByteArray(4, '\0'), true, true},
        {"tiff_utf16le_padded_with_zeros", true, 0,
         utf16le(packetText(kExifPosition)) + QByteArray(3, '\0'), true, true},
        {"jpeg_short_header", false, 0xE1, QByteArray("XMP\0", 4) + packet, true, false},
        {"jpeg_namespace_without_zero", false, 0xE1, "http://ns.adobe.com/xap/1.0/" + packet, true,
         false},
        {"jpeg_no_header", false, 0xE1, packet, true, false},
        {"jpeg_app5", false, 0xE5, packet, false, false},
        {"jpeg_utf16_comment", false, 0xFE, utf16le(packetText(kExifPosition)), false, false},
        {"jpeg_does_not_decode", false, 0xE1, kXmpHeader + utf16le(packetText(kExifPosition)) + "y",
         false, false},
        {"tiff_utf16le", true, 0, utf16le(packetText(kExifPosition)), true, true},
        {"tiff_utf32be_bom", true, 0, encoded(packetText(kExifPosition), Encoding::Utf32BeMarked),
         true, true},
        {"tiff_accented_elements", true, 0, accentedElements.toUtf8(), true, true},
        {"tiff_w3c_geo", true, 0, packetText(kGeoPosition).toUtf8(), true, true},
        {"tiff_darwin_core", true, 0, packetText(kDarwinPosition).toUtf8(), true, true},
        {"tiff_location_without_end", true, 0,
         packetText("", "<exif:GPSLatitude>48,8.142N").toUtf8(), false, false},
        {"jpeg_header_without_question_mark", false, 0xE1,
         kXmpHeader + behind(kHeaderWithoutQuestionMark), true, false},
        {"jpeg_header_question_then_body", false, 0xE1,
         kXmpHeader + behind(kHeaderQuestionThenBody), true, false},
        {"jpeg_declaration_without_question_mark", false, 0xE1,
         kXmpHeader + behind(kDeclarationWithoutQuestionMark), true, false},
        {"tiff_header_without_question_mark", true, 0, behind(kHeaderWithoutQuestionMark), true,
         false},
        {"tiff_header_question_then_body", true, 0, behind(kHeaderQuestionThenBody), true, false},
        {"tiff_declaration_without_question_mark", true, 0, behind(kDeclarationWithoutQuestionMark),
         true, false},
        {"jpeg_geometries", false, 0xE1, kXmpHeader + packetText(kGeometries).toUtf8(), true, true},
        {"tiff_geometries", true, 0, packetText(kGeometries).toUtf8(), true, true},
        {"jpeg_positions_by_value", false, 0xE1,
         kXmpHeader + packetText(kPositionsByValue).toUtf8(), true, true},
        {"tiff_positions_by_value", true, 0, packetText(kPositionsByValue).toUtf8(), true, true},
        {"jpeg_content_credentials", false, 0xEB, jumbfPayload(), true, false},
        {"jpeg_comment", false, 0xFE, "Taken at 48.1357, 11.2468", true, false},
    };
}

void PrintTo(const Form& f, std::ostream* os) {
    *os << f.name;
}

// The position's spellings in the fixtures.
const QStringList kCoordinates = {"48.1357", "11.2468", "48,8.142", "11,14.808"};

class GpsOffFiles : public GlobalTileCacheTest {
protected:
    void SetUp() override {
        GlobalTileCacheTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        if (!haveTool("cjpeg") || !haveTool("exiftool"))
            GTEST_SKIP() << "cjpeg or exiftool missing";
    }

    // The form's source: a JPEG from the command-line encoder with the form's
    // marker in place of its own, or a TIFF that our writer saved, with GPS,
    // from a document given the form's packet.
    QString source(const Form& f) {
        MemImage img(40, 24);
        paintTestPicture(img, 5);
        const QString ppm = dir.file("source.ppm");
        const QString jpg = dir.file("source.jpg");
        EXPECT_TRUE(writeBytes(ppm, pnmOf(img, false)));
        EXPECT_EQ(runTool("cjpeg", {"-outfile", jpg, ppm}).exitCode, 0);
        if (!f.tiffSource) {
            EXPECT_TRUE(writeBytes(jpg, spliceSegments(readBytes(jpg), {{f.code, f.bytes}}, true)));
            return jpg;
        }
        JImage doc(1, 1);
        readImageFile(jpg, doc, JLoadMode::Open, nullptr);
        doc.metadata().xmp.assign(reinterpret_cast<const uint8_t*>(f.bytes.constData()),
                                  int32_t(f.bytes.size()));
        const QString tif = dir.file("source.tif");
        writeImageFile(doc, documentSaveInfo(tif, false, true), nullptr);
        return tif;
    }

    // A save as stored or batch options make it (EXIF data with GPS as
    // asked), or with `plainJpeg` as the JPEG options' dialog makes it when
    // "Save EXIF data" is off, which leaves the position out too.
    QString saved(const QString& from, bool jpeg, bool saveGps, bool plainJpeg = false) {
        JImage doc(1, 1);
        readImageFile(from, doc, JLoadMode::Open, nullptr);
        const QString path = dir.file(
            QString("saved-gps%1%2.%3").arg(saveGps).arg(plainJpeg).arg(jpeg ? "jpg" : "tif"));
        JSaveInfo info = documentSaveInfo(path, jpeg, saveGps);
        if (plainJpeg)
            info.fileType = JImageFileType::Jpeg;
        writeImageFile(doc, info, nullptr);
        return path;
    }

    // The lines of the metadata tool's listing that hold a position: a
    // location's tag, or one of the fixtures' coordinates.
    static QStringList positionsListed(const QString& path) {
        const ToolRun r = runTool("exiftool", {"-a", "-G1", "-s", "-n", path});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        static const QRegularExpression tag(
            R"(^\[[^\]]*\]\s+(gps\S*|\S*(latitude|longitude|coordinates|footprint\S*)|lat|long|alt|lat_long)\s+:)",
            QRegularExpression::CaseInsensitiveOption);
        QStringList out;
        for (const QString& line : QString::fromUtf8(r.out).split('\n'))
            if (tag.match(line).hasMatch() ||
                std::any_of(kCoordinates.begin(), kCoordinates.end(),
                            [&](const QString& v) { return line.contains(v); }))
                out.append(line);
        return out;
    }

    // Whether the file's bytes spell the position, also as wide text.
    static bool bytesHoldPosition(const QString& path) {
        QByteArray bytes = readBytes(path);
        bytes.replace('\0', QByteArrayView());
        return std::any_of(kCoordinates.begin(), kCoordinates.end(),
                           [&](const QString& v) { return bytes.contains(v.toLatin1()); });
    }

    TestDir dir;
};

class GpsOffSaves : public GpsOffFiles, public ::testing::WithParamInterface<Form> {};

// Each form, saved as JPEG and as TIFF without GPS: no position in what the
// tool lists nor in the bytes. A packet the writer could clean keeps its
// other properties in a save of the source's format.
TEST_P(GpsOffSaves, NoPositionInAnyOutput) {
    const Form& f = GetParam();
    const QString from = source(f);
    if (f.toolReadsSource) {
        ASSERT_FALSE(positionsListed(from).isEmpty()) << "the fixture shows its position";
    }
    ASSERT_TRUE(bytesHoldPosition(from));
    enum class Output { Jpeg, JpegWithoutExif, Tiff };
    for (const Output output : {Output::Jpeg, Output::JpegWithoutExif, Output::Tiff}) {
        const bool jpeg = output != Output::Tiff;
        SCOPED_TRACE(output == Output::Tiff              ? "saved as TIFF"
                     : output == Output::JpegWithoutExif ? "saved as JPEG without EXIF"
                                                         : "saved as JPEG");
        const QString path = saved(from, jpeg, false, output == Output::JpegWithoutExif);
        EXPECT_EQ(positionsListed(path), QStringList());
        EXPECT_FALSE(bytesHoldPosition(path));
        if (jpeg != f.tiffSource) {
            const QString format = toolTags(path, {"-XMP-dc:Format"})["Format"];
            EXPECT_EQ(format, f.xmpStays ? "image/jpeg" : "-");
        }
    }
}

// With GPS each form goes out as it came in a save of its format: the same
// markers, or the same packet, and the position the tool lists.
TEST_P(GpsOffSaves, WithGpsEveryFormStays) {
    const Form& f = GetParam();
    const QString from = source(f);
    const QString path = saved(from, !f.tiffSource, true);
    if (f.toolReadsSource) {
        EXPECT_EQ(positionsListed(path), positionsListed(from));
        EXPECT_FALSE(positionsListed(path).isEmpty());
    }
    JImage before(1, 1);
    JImage after(1, 1);
    readImageFile(from, before, JLoadMode::Open, nullptr);
    readImageFile(path, after, JLoadMode::Open, nullptr);
    if (f.tiffSource) {
        EXPECT_TRUE(after.metadata().xmp == before.metadata().xmp);
    } else {
        EXPECT_EQ(markerPayload(path,
                                [&](uint16_t code, uint32_t length, const uint8_t* data) {
                                    return code == f.code && !isExifMarker(code, length, data);
                                }),
                  f.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, GpsOffSaves, ::testing::ValuesIn(forms()),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// What stays

// Ordinary properties whose values hold numbers, as a camera, a raw converter
// or a photographer writes them, and the place's names: none spells a
// position, and a save without GPS keeps each as it was.
struct Survivor {
    const char* xml;      // the property, an element of the packet
    const char* tag;      // as the metadata tool names it
    const char* printed;  // what it prints
};

const std::vector<Survivor> kSurvivors = {
    {"<xmp:Rating>5</xmp:Rating>", "XMP-xmp:Rating", "5"},
    {"<xmp:CreateDate>2026-05-01T10:20:30.45+02:00</xmp:CreateDate>", "XMP-xmp:CreateDate",
     "2026:05:01 10:20:30.45+02:00"},
    {"<photoshop:DateCreated>2026-05-01</photoshop:DateCreated>", "XMP-photoshop:DateCreated",
     "2026:05:01"},
    {"<aux:LensInfo>24/1 70/1 4/1 56/10</aux:LensInfo>", "XMP-aux:LensInfo", "24 70 4 5.6"},
    {"<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>32, 22</rdf:li>"
     "<rdf:li>255, 255</rdf:li></rdf:Seq></crs:ToneCurvePV2012>",
     "XMP-crs:ToneCurvePV2012", "0, 0, 32, 22, 255, 255"},
    {"<crs:Exposure2012>+0.50</crs:Exposure2012>", "XMP-crs:Exposure2012", "+0.50"},
    {"<crs:Temperature>5500</crs:Temperature>", "XMP-crs:ColorTemperature", "5500"},
    {"<dc:subject><rdf:Bag><rdf:li>Route 66</rdf:li><rdf:li>2 of 3</rdf:li>"
     "<rdf:li>48 hours</rdf:li><rdf:li>1.4 2.8</rdf:li><rdf:li>Hall 4, 12 S</rdf:li></rdf:Bag>"
     "</dc:subject>",
     "XMP-dc:Subject", "Route 66, 2 of 3, 48 hours, 1.4 2.8, Hall 4, 12 S"},
    {"<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">f/2.8 at 1/250, ISO 3200; scale "
     "1.5, 2.25 applied</rdf:li></rdf:Alt></dc:description>",
     "XMP-dc:Description", "f/2.8 at 1/250, ISO 3200; scale 1.5, 2.25 applied"},
    {"<Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\"><Iptc4xmpCore:CiAdrExtadr>"
     "Suite 400, 12 W 57th Street</Iptc4xmpCore:CiAdrExtadr></Iptc4xmpCore:CreatorContactInfo>",
     "XMP-iptcCore:CreatorAddress", "Suite 400, 12 W 57th Street"},
    {"<exifEX:CameraElevationAngle>12.5</exifEX:CameraElevationAngle>",
     "XMP-exifEX:CameraElevationAngle", "12.5"},
    {"<exifEX:ISOSpeedLatitudeyyy>200</exifEX:ISOSpeedLatitudeyyy>",
     "XMP-exifEX:ISOSpeedLatitudeyyy", "200"},
    {"<Iptc4xmpCore:AltTextAccessibility><rdf:Alt><rdf:li xml:lang=\"x-default\">A square at "
     "noon</rdf:li></rdf:Alt></Iptc4xmpCore:AltTextAccessibility>",
     "XMP-iptcCore:AltTextAccessibility", "A square at noon"},
    {"<exif:FocalLength>50/1</exif:FocalLength>", "XMP-exif:FocalLength", "50"},
    {"<exif:ExposureTime>1/125</exif:ExposureTime>", "XMP-exif:ExposureTime", "0.008"},
    {"<tiff:ImageWidth>6000</tiff:ImageWidth>", "XMP-tiff:ImageWidth", "6000"},
    {"<photoshop:City>Munich</photoshop:City>", "XMP-photoshop:City", "Munich"},
    {"<photoshop:State>Bavaria</photoshop:State>", "XMP-photoshop:State", "Bavaria"},
    {"<photoshop:Country>Germany</photoshop:Country>", "XMP-photoshop:Country", "Germany"},
    {"<Iptc4xmpCore:Location>Marienplatz</Iptc4xmpCore:Location>", "XMP-iptcCore:Location",
     "Marienplatz"},
};

// A packet with every survivor beside positions under names and by value.
QString survivorsPacket() {
    QString elements;
    for (const Survivor& v : kSurvivors)
        elements += QStringLiteral("\n ") + QString::fromUtf8(v.xml);
    return packetText(
        kExifPosition + u' ' + kPositionsByValue +
            QStringLiteral(" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                           "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" "
                           "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                           "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                           "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
                           "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                           "xmlns:exifEX=\"http://cipa.jp/exif/1.0/\""),
        elements + QStringLiteral("\n <exif:GPSAltitude>520/1</exif:GPSAltitude>\n"));
}

TEST(XmpSurvivors, OrdinaryValuesStayAsTheyWere) {
    const std::optional<QByteArray> out = xmpWithoutGps(survivorsPacket().toUtf8());
    ASSERT_TRUE(out.has_value());
    for (const Survivor& v : kSurvivors)
        EXPECT_TRUE(out->contains(v.xml)) << v.xml;
    for (const QString& c : kCoordinates)
        EXPECT_FALSE(out->contains(c.toUtf8())) << c.toStdString();
    EXPECT_FALSE(out->contains("GPS"));
}

// The same in a saved file, as the metadata tool reads it.
TEST_F(GpsOffFiles, OrdinaryValuesStayInTheSavedFile) {
    const Form f{"survivors", false, 0xE1, kXmpHeader + survivorsPacket().toUtf8(), true, true};
    const QString from = source(f);
    ASSERT_FALSE(positionsListed(from).isEmpty());
    const QString path = saved(from, true, false);
    EXPECT_EQ(positionsListed(path), QStringList());
    EXPECT_FALSE(bytesHoldPosition(path));
    QStringList tags;
    for (const Survivor& v : kSurvivors)
        tags.append(QStringLiteral("-") + v.tag);
    const QMap<QString, QString> listed = toolTags(path, tags);
    for (const Survivor& v : kSurvivors) {
        const QString name = QString::fromLatin1(v.tag).section(u':', 1);
        EXPECT_EQ(listed.value(name), QString::fromUtf8(v.printed)) << v.tag;
    }
}

// ---------------------------------------------------------------------------
// The source's Exif block

// Where a JPEG's Exif block holds a position that its reading into the record
// does not find: the record has no GPS, so the block once went out unchanged
// from a save without GPS.
enum class HiddenGps { Ifd1, Interop, XmpUtf8, XmpUtf16, Thumbnail };

struct ExifCase {
    const char* name;
    HiddenGps where;
};

void PrintTo(const ExifCase& c, std::ostream* os) {
    *os << c.name;
}

// The latitude 48° 8.142' as the GPS directory stores it: three rationals.
std::vector<uint8_t> latitudeBytes(const TiffBuilder& b) {
    std::vector<uint8_t> out;
    for (const auto& [n, d] : {std::pair<uint32_t, uint32_t>{48, 1}, {8142, 1000}, {0, 1}}) {
        b.put32(out, n);
        b.put32(out, d);
    }
    return out;
}

// A GPS directory with the latitude and longitude; its table's position.
uint32_t writeGpsIfd(TiffBuilder& b) {
    auto gps = b.ifd();
    gps.bytes(0, TiffBuilder::BYTE, {2, 2, 0, 0})
        .ascii(1, "N")
        .add(TiffBuilder::Entry{2, TiffBuilder::RATIONAL, 3, latitudeBytes(b), false, 0})
        .ascii(3, "E")
        .rationals(4, {{11, 1}, {14808, 1000}, {0, 1}});
    return b.writeIfd(gps);
}

// A thumbnail with its own Exif block (a GPS directory below IFD0) and XMP.
QByteArray thumbnailWithPosition(const QString& dir) {
    MemImage img(8, 8);
    paintTestPicture(img, 3);
    const QString ppm = dir + "/thumb.ppm";
    const QString jpg = dir + "/thumb.jpg";
    EXPECT_TRUE(writeBytes(ppm, pnmOf(img, false)));
    EXPECT_EQ(runTool("cjpeg", {"-outfile", jpg, ppm}).exitCode, 0);
    TiffBuilder b;
    const uint32_t gps = writeGpsIfd(b);
    auto ifd0 = b.ifd();
    ifd0.longs(34853, {gps});
    b.setFirstIfd(b.writeIfd(ifd0));
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray::fromStdString(b.str());
    return spliceSegments(readBytes(jpg),
                          {{0xE1, exif}, {0xE1, kXmpHeader + packetText(kExifPosition).toUtf8()}},
                          true);
}

// The Exif block: IFD0 (maker, model, the Exif directory, maybe XMP) and
// IFD1, with the position where the case hides it.
QByteArray exifBlockHiding(HiddenGps where, const QString& dir) {
    TiffBuilder b;
    const bool gpsBlock = where == HiddenGps::Ifd1 || where == HiddenGps::Interop;
    const uint32_t gps = gpsBlock ? writeGpsIfd(b) : 0;
    auto interop = b.ifd();
    interop.ascii(1, "R98");
    if (where == HiddenGps::Interop)
        interop.longs(34853, {gps});
    const uint32_t interopAt = b.writeIfd(interop);
    auto exif = b.ifd();
    exif.bytes(36864, TiffBuilder::UNDEFINED, {'0', '2', '3', '0'}).longs(40965, {interopAt});
    const uint32_t exifAt = b.writeIfd(exif);
    auto ifd1 = b.ifd();
    ifd1.shorts(259, {6});
    if (where == HiddenGps::Ifd1)
        ifd1.longs(34853, {gps});
    if (where == HiddenGps::Thumbnail) {
        const QByteArray thumb = thumbnailWithPosition(dir);
        const uint32_t at = b.append(thumb.toStdString());
        ifd1.longs(513, {at}).longs(514, {uint32_t(thumb.size())});
    }
    const uint32_t ifd1At = b.writeIfd(ifd1);
    auto ifd0 = b.ifd();
    ifd0.ascii(271, "Tarnwick").ascii(272, "Field 7").longs(34665, {exifAt});
    if (where == HiddenGps::XmpUtf8 || where == HiddenGps::XmpUtf16) {
        const QString packet = packetText(kExifPosition);
        const QByteArray bytes = where == HiddenGps::XmpUtf8 ? packet.toUtf8() : utf16le(packet);
        ifd0.bytes(700, TiffBuilder::BYTE, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    b.setFirstIfd(b.writeIfd(ifd0, ifd1At));
    return QByteArray("Exif\0\0", 6) + QByteArray::fromStdString(b.str());
}

class HiddenExifGps : public GpsOffFiles, public ::testing::WithParamInterface<ExifCase> {};

// A save with EXIF and without GPS writes the block anew from the record,
// which holds no position: none in the tool's listing, none in the bytes, in
// binary or as text. The maker and model stay. With GPS the block goes out as
// it came.
TEST_P(HiddenExifGps, SaveWithoutGpsWritesTheBlockAnew) {
    const Form f{
        GetParam().name, false, 0xE1, exifBlockHiding(GetParam().where, dir.path()), true, false};
    const QString from = source(f);
    const QByteArray latitude = [] {
        const std::vector<uint8_t> v = latitudeBytes(TiffBuilder());
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    }();
    ASSERT_TRUE(readBytes(from).contains(latitude) || bytesHoldPosition(from));
    auto exifOf = [](const QString& path) {
        return markerPayload(path, [](uint16_t code, uint32_t length, const uint8_t* data) {
            return isExifMarker(code, length, data);
        });
    };

    const QString kept = saved(from, true, true);
    EXPECT_EQ(exifOf(kept), f.bytes);

    const QString path = saved(from, true, false);
    const QByteArray block = exifOf(path);
    ASSERT_FALSE(block.isEmpty());
    EXPECT_NE(block, f.bytes);
    EXPECT_EQ(positionsListed(path), QStringList());
    EXPECT_FALSE(bytesHoldPosition(path));
    EXPECT_FALSE(readBytes(path).contains(latitude));
    const QMap<QString, QString> t = toolTags(path, {"-IFD0:Make", "-IFD0:Model"});
    EXPECT_EQ(t["Make"], "Tarnwick");
    EXPECT_EQ(t["Model"], "Field 7");
}

const ExifCase kExifCases[] = {
    {"gps_linked_from_ifd1", HiddenGps::Ifd1},
    {"gps_linked_from_interoperability", HiddenGps::Interop},
    {"xmp_in_ifd0_utf8", HiddenGps::XmpUtf8},
    {"xmp_in_ifd0_utf16", HiddenGps::XmpUtf16},
    {"thumbnail_with_exif_and_xmp", HiddenGps::Thumbnail},
};

INSTANTIATE_TEST_SUITE_P(Blocks, HiddenExifGps, ::testing::ValuesIn(kExifCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
