/*
 * Turns a metadata record into rows of a two-column tree widget. listMetadata empties the view,
 * builds the chain of section headings, and then listBasic, listExif and listGps hang one child
 * row per field under three of them through addListRow. The text of a row comes from a formatter
 * that valueText or gpsValueText picks by the field's C++ type, or from one the row names itself
 * where the type alone would give the wrong look. The public formatters share a few private
 * helpers for bytes, ranges and lists, so that unset fields and separators look alike. Nothing is
 * kept between calls; the tree owns the items.
 */
#include "metaview/jmetadatalist.h"

#include <QHeaderView>
#include <QStringDecoder>
#include <QTreeWidget>
#include <algorithm>
#include <cstdint>

#include "core/metadata/jrational.h"

namespace {

// The limit counts stored bytes, not characters: 32 bytes of two-byte UTF-8 sequences show as 16
// characters. The "..." after a cut comes on top of it.
const int32_t kMaxShown = 32;  // bytes shown of a text or byte field

// The formatPresence template in the header writes the same three dashes itself, so a change here
// must be made there too.
QString unset() { return QStringLiteral("---"); }

// Bytes of a tag as text: UTF-8 when they are UTF-8, else one Latin-1 character
// per byte, so that no byte is lost to a replacement character. A cut text may
// end inside a UTF-8 sequence; that partial character is dropped.
QString bytesToText(const char* bytes, int32_t n, bool cut) {
    const QByteArrayView view(bytes, n);
    // The flag decides what a sequence left open at the end means. By default the decoder holds it
    // back as state and reports no error, which suits a cut text; Stateless makes it an error, so
    // an uncut text ending in a lone 0xC3 goes to the Latin-1 branch.
    QStringDecoder decoder(QStringDecoder::Utf8, cut ? QStringDecoder::Flag::Default
                                                     : QStringDecoder::Flag::Stateless);
    // decode() returns a proxy that converts only when it is assigned to a string. With auto here,
    // hasError() would be asked before any byte was decoded.
    QString text = decoder.decode(view);
    if (!decoder.hasError()) return text;
    // One bad byte switches the whole text, valid sequences included: the bytes C3 A9 FF come out
    // as three characters, not as an accented e and one more.
    return QString::fromLatin1(view);
}

// The slash and the denominator are appended without a test, so a whole number is written as a
// fraction too.
QString fractionText(float v) {
    const JRational r{double(v)};
    return QString::number(r.numerator()) + QLatin1Char('/') + QString::number(r.denominator());
}

// Six significant digits, not six decimals: 48.137154 gives "48.1372", 1234567 gives "1.23457e+06"
// and 0.00001 gives "1e-05".
QString floatText(float v) { return QString::number(double(v), 'g', 6); }

// The two values are shown as stored, not sorted into minimum and maximum, and later ones are not
// shown: 100, 400, 200 reads "100 to 400". The isSet() test must come first, since an empty array
// has no element 0 to read.
template <typename T, typename F>
QString rangeText(const JArray<T>& a, F text) {
    if (!a.isSet()) return unset();
    if (a.count() == 1) return text(*a.at(0));
    return text(*a.at(0)) + QStringLiteral(" to ") + text(*a.at(1));
}

// Writes all elements with no limit on the length. The blank goes before every element but the
// first, so 2, 3, 0, 0 gives "[2 3 0 0]" with none before the bracket.
template <typename T, typename F>
QString listText(const JArray<T>& a, F text) {
    if (!a.isSet()) return unset();
    QString out = QStringLiteral("[");
    for (int32_t i = 0; i < a.count(); ++i) {
        if (i > 0) out += QLatin1Char(' ');
        out += text(*a.at(i));
    }
    return out + QLatin1Char(']');
}

// The formatter for each kind of field, chosen by the field's type, so that a
// row can only show its field the way that kind is shown. Integer lists have no
// entry here: each of their rows names its formatter.
QString valueText(const JArray<char>& f) { return formatText(f); }
// Byte arrays show only their count by default. Rows that want the content name another formatter,
// as "User comment" and "Version" do.
QString valueText(const JArray<uint8_t>& f) { return formatPresence(f); }
QString valueText(const JOptional<int32_t>& f) { return formatInt(f); }
QString valueText(const JOptional<uint32_t>& f) { return formatUnsigned(f); }
QString valueText(const JOptional<uint8_t>& f) { return formatByte(f); }
QString valueText(const JOptional<float>& f) { return formatFloat(f); }
QString valueText(const JArray<float>& f) { return formatFloatRange(f); }

// The GPS section shows real lists in full.
template <typename T>
QString gpsValueText(const T& f) {
    // The valueText overloads must stand above this template: argument-dependent lookup does not
    // search the unnamed namespace, so one added further down would not be found from here.
    return valueText(f);
}
// As a non-template with the same parameter type, this wins over the template for float arrays.
// Without it a latitude of 48, 8, 15 would read "48 to 8" and lose its seconds; here it reads "[48
// 8 15]".
QString gpsValueText(const JArray<float>& f) { return formatFloatList(f); }

// Inserts the heading right behind `after`; a null `after` puts it first. The view owns the item,
// so the returned pointer lasts only until the view is cleared.
QTreeWidgetItem* addSection(QTreeWidget* view, QTreeWidgetItem* after, const QString& label,
                            const QString& value) {
    auto* item = new QTreeWidgetItem(view, after);
    item->setText(0, label);
    item->setText(1, value);
    return item;
}

void listBasic(const JImageMetadata& r, QTreeWidgetItem* s) {
    addListRow(s, JTR("File name"), r.filePath());
    addListRow(s, JTR("Width"), JTR("%1 pixels").arg(r.width.value()));
    addListRow(s, JTR("Height"), JTR("%1 pixels").arg(r.height.value()));
    addListRow(s, JTR("File type"), formatFileType(r.fileType.value()));
    addListRow(s, JTR("Pixel type"), formatPixelType(r.pixelType));
    addListRow(s, JTR("Channel depth"), JTR("%1 bits").arg(r.depth.value()));
    addListRow(s, JTR("Camera maker"), valueText(r.make));
    addListRow(s, JTR("Camera model"), valueText(r.model));
    addListRow(s, JTR("ISO speed ratings"), formatIntRange(r.isoSpeedRatings));
    addListRow(s, JTR("X Resolution"), valueText(r.xResolution));
    addListRow(s, JTR("Y Resolution"), valueText(r.yResolution));
    addListRow(s, JTR("Resolution unit"), formatResolutionUnit(r.resolutionUnit.value()));
    addListRow(s, JTR("Description"), valueText(r.imageDescription));
    addListRow(s, JTR("Software"), valueText(r.software));
    addListRow(s, JTR("Date last modified"), valueText(r.dateTime));
    addListRow(s, JTR("Artist"), valueText(r.artist));
    addListRow(s, JTR("Copyright"), valueText(r.copyright));
}

void listExif(const JImageMetadata& r, QTreeWidgetItem* s) {
    addListRow(s, JTR("Aperture value"), valueText(r.apertureValue));
    addListRow(s, JTR("Battery level (numeric)"), valueText(r.batteryLevel));
    addListRow(s, JTR("Battery level (string)"), valueText(r.batteryLevelText));
    addListRow(s, JTR("Brightness"), valueText(r.brightnessValue));
    addListRow(s, JTR("CFA pattern"), valueText(r.cfaPattern));
    addListRow(s, JTR("Color space"), valueText(r.colorSpace));
    addListRow(s, JTR("Compressed bits per pixel"), valueText(r.compressedBitsPerPixel));
    addListRow(s, JTR("Contrast"), valueText(r.contrast));
    addListRow(s, JTR("Custom rendered"), valueText(r.customRendered));
    addListRow(s, JTR("Date-time of original"), valueText(r.dateTimeOriginal));
    addListRow(s, JTR("Date-time digitized"), valueText(r.dateTimeDigitized));
    addListRow(s, JTR("Device settings descr"), valueText(r.deviceSettingDescription));
    addListRow(s, JTR("Digital zoom ratio"), valueText(r.digitalZoomRatio));
    addListRow(s, JTR("Exposure bias"), valueText(r.exposureBiasValue));
    addListRow(s, JTR("Exposure compensation"), valueText(r.exposureCompensation));
    addListRow(s, JTR("Exposure index"), valueText(r.exposureIndex));
    addListRow(s, JTR("Exposure mode"), valueText(r.exposureMode));
    addListRow(s, JTR("Exposure program"), valueText(r.exposureProgram));
    // Named here because valueText would show the float array as decimals: an exposure of 0.004 is
    // to read as a fraction.
    addListRow(s, JTR("Exposure time"), formatRationalRange(r.exposureTime));
    addListRow(s, JTR("F stop"), valueText(r.fNumber));
    addListRow(s, JTR("File source"), valueText(r.fileSource));
    addListRow(s, JTR("Flash"), valueText(r.flash));
    addListRow(s, JTR("Flash energy"), valueText(r.flashEnergy));
    addListRow(s, JTR("Focal length"), valueText(r.focalLength));
    addListRow(s, JTR("Focal length in 35mm"), valueText(r.focalLengthIn35mmFilm));
    addListRow(s, JTR("Focal plane X resolution"), valueText(r.focalPlaneXResolution));
    addListRow(s, JTR("Focal plane Y resolution"), valueText(r.focalPlaneYResolution));
    addListRow(s, JTR("Focal plane unit"), valueText(r.focalPlaneResolutionUnit));
    addListRow(s, JTR("Gain control"), valueText(r.gainControl));
    addListRow(s, JTR("Image history"), valueText(r.imageHistory));
    addListRow(s, JTR("Image number"), valueText(r.imageNumber));
    addListRow(s, JTR("Image unique ID"), valueText(r.imageUniqueId));
    addListRow(s, JTR("Interlace"), valueText(r.interlace));
    addListRow(s, JTR("ISO speed ratings"), formatIntRange(r.isoSpeedRatings));
    addListRow(s, JTR("Light source"), valueText(r.lightSource));
    addListRow(s, JTR("Max aperture"), valueText(r.maxApertureValue));
    addListRow(s, JTR("Metering mode"), valueText(r.meteringMode));
    addListRow(s, JTR("Optoelectric conversion"), valueText(r.oecf));
    addListRow(s, JTR("Orientation"), valueText(r.orientation));
    // The same field as "Date-time of original" above, under a second label; a change to how it is
    // shown concerns both rows.
    addListRow(s, JTR("Original date time"), valueText(r.dateTimeOriginal));
    addListRow(s, JTR("Related sound file"), valueText(r.relatedSoundFile));
    addListRow(s, JTR("Saturation"), valueText(r.saturation));
    addListRow(s, JTR("Scene type"), valueText(r.sceneType));
    addListRow(s, JTR("Scene capture type"), valueText(r.sceneCaptureType));
    addListRow(s, JTR("Security classification"), valueText(r.securityClassification));
    addListRow(s, JTR("Self timer mode"), valueText(r.selfTimerMode));
    addListRow(s, JTR("Sensing method"), valueText(r.sensingMethod));
    addListRow(s, JTR("Sharpness"), valueText(r.sharpness));
    addListRow(s, JTR("Shutter speed"), valueText(r.shutterSpeedValue));
    addListRow(s, JTR("Spatial frequency response"), valueText(r.spatialFrequencyResponse));
    addListRow(s, JTR("Spectral sensitivity"), valueText(r.spectralSensitivity));
    addListRow(s, JTR("Subject distance"), valueText(r.subjectDistance));
    addListRow(s, JTR("Subject distance range"), valueText(r.subjectDistanceRange));
    // An integer list, for which valueText has no overload; this row gives the count and not the
    // coordinates.
    addListRow(s, JTR("Subject location"), formatPresence(r.subjectLocation));
    addListRow(s, JTR("Subseconds modified time"), valueText(r.subSecTime));
    addListRow(s, JTR("Subseconds original time"), valueText(r.subSecTimeOriginal));
    addListRow(s, JTR("Subseconds digitized time"), valueText(r.subSecTimeDigitized));
    addListRow(s, JTR("Time zone offset"), formatIntList(r.timeZoneOffset));
    addListRow(s, JTR("User comment"), formatBytesAsText(r.userComment));
    addListRow(s, JTR("White balance"), valueText(r.whiteBalance));
}

// Takes a reference, so the caller must have checked that the record has GPS data.
void listGps(const JGpsInfo& g, QTreeWidgetItem* s) {
    // gpsValueText would give only "Present (count = 4)" for four version bytes; the list shows
    // their numbers.
    addListRow(s, JTR("Version"), formatByteList(g.versionId));
    addListRow(s, JTR("Latitude ref"), gpsValueText(g.latitudeRef));
    addListRow(s, JTR("Latitude"), gpsValueText(g.latitude));
    addListRow(s, JTR("Longitude ref"), gpsValueText(g.longitudeRef));
    addListRow(s, JTR("Longitude"), gpsValueText(g.longitude));
    addListRow(s, JTR("Altitude ref"), gpsValueText(g.altitudeRef));
    addListRow(s, JTR("Altitude"), gpsValueText(g.altitude));
    addListRow(s, JTR("Time stamp"), gpsValueText(g.timeStamp));
    addListRow(s, JTR("Satellites"), gpsValueText(g.satellites));
    addListRow(s, JTR("Status"), gpsValueText(g.status));
    addListRow(s, JTR("Measure mode"), gpsValueText(g.measureMode));
    addListRow(s, JTR("Precision"), gpsValueText(g.dop));
    addListRow(s, JTR("Speed unit"), gpsValueText(g.speedRef));
    addListRow(s, JTR("Speed"), gpsValueText(g.speed));
    addListRow(s, JTR("Track ref"), gpsValueText(g.trackRef));
    addListRow(s, JTR("Track"), gpsValueText(g.track));
    addListRow(s, JTR("Direction ref"), gpsValueText(g.imgDirectionRef));
    addListRow(s, JTR("Direction"), gpsValueText(g.imgDirection));
    addListRow(s, JTR("Map datum"), gpsValueText(g.mapDatum));
    addListRow(s, JTR("Dest latitude ref"), gpsValueText(g.destLatitudeRef));
    addListRow(s, JTR("Dest latitude"), gpsValueText(g.destLatitude));
    addListRow(s, JTR("Dest longitude ref"), gpsValueText(g.destLongitudeRef));
    addListRow(s, JTR("Dest longitude"), gpsValueText(g.destLongitude));
    addListRow(s, JTR("Dest bearing ref"), gpsValueText(g.destBearingRef));
    addListRow(s, JTR("Dest bearing"), gpsValueText(g.destBearing));
    addListRow(s, JTR("Dest distance ref"), gpsValueText(g.destDistanceRef));
    addListRow(s, JTR("Dest distance"), gpsValueText(g.destDistance));
    addListRow(s, JTR("Processing method"), gpsValueText(g.processingMethod));
    addListRow(s, JTR("Area information"), gpsValueText(g.areaInformation));
    addListRow(s, JTR("Date stamp"), gpsValueText(g.dateStamp));
    addListRow(s, JTR("Differential"), gpsValueText(g.differential));
}

}  // namespace

// The order of steps matters: the view is emptied and its sorting switched off before the first
// item goes in, and every heading is created before the rows, each placed behind the one before
// it.
void listMetadata(const JImageMetadata& record, QTreeWidget* view) {
    view->clear();
    // With sorting on, the view would order items by their text and undo the insertion order that
    // the sections and rows rely on. It goes off before the indicator is moved, so that the move
    // cannot start a sort.
    view->setSortingEnabled(false);
    view->header()->setSortIndicator(-1, Qt::AscendingOrder);  // insertion order
    // Only ever widened: a view that has further columns keeps them, and one with a single column
    // gets the second, without which no value would be seen.
    if (view->columnCount() < 2) view->setColumnCount(2);

    QTreeWidgetItem* basic = addSection(view, nullptr, JTR("Basic file data"), QString());
    QTreeWidgetItem* exif = addSection(view, basic, JTR("EXIF and Tiff/EP data"), QString());
    // This section and the next two are headings only: their data is not listed, so the count
    // beside the label is all that is shown.
    QTreeWidgetItem* iptc = addSection(view, exif, JTR("IPTC data"), formatPresence(record.iptc));
    QTreeWidgetItem* xmp = addSection(view, iptc, JTR("XMP data"), formatPresence(record.xmp));
    QTreeWidgetItem* icc =
        addSection(view, xmp, JTR("ICC color profile"), formatPresence(record.iccProfile));
    // The heading is there even without GPS data, so the view has the same six sections for every
    // record; it then shows dashes and gets no children.
    QTreeWidgetItem* gps =
        addSection(view, icc, JTR("GPS data"), record.gps ? JTR("Present") : unset());

    listBasic(record, basic);
    basic->setExpanded(true);
    listExif(record, exif);
    if (record.gps) listGps(*record.gps, gps);
}

// Looking up the last child on each call keeps rows in the order of the calls. For a parent
// without children the lookup gives null, which makes the new row the first.
QTreeWidgetItem* addListRow(QTreeWidgetItem* parent, const QString& label, const QString& value) {
    auto* item = new QTreeWidgetItem(parent, lastChildItem(parent));
    item->setText(0, label);
    item->setText(1, value);
    return item;
}

// A null item counts as one without children and gives null as well.
QTreeWidgetItem* lastChildItem(QTreeWidgetItem* item) {
    const int count = item ? item->childCount() : 0;
    return count > 0 ? item->child(count - 1) : nullptr;
}

// One terminating zero is dropped before the length is judged: 33 stored bytes ending in zero
// leave 32 and show whole, while 34 leave 33, of which 32 are shown with "..." after them. Further
// padding zeros stay and turn into blanks.
QString formatText(const JArray<char>& text) {
    if (!text.isSet()) return unset();
    // The terminating zero byte is not shown; a text stored without one is.
    const int32_t n = text.data()[text.count() - 1] == '\0' ? text.count() - 1 : text.count();
    const bool cut = n > kMaxShown;
    QString out = bytesToText(text.data(), std::min(n, kMaxShown), cut);
    // Line breaks and tabs become blanks too, which keeps the value on one line.
    for (QChar& c : out)
        if (!c.isPrint()) c = QLatin1Char(' ');
    if (cut) out += QStringLiteral("...");
    return out;
}

// Differs from formatText in that a final zero byte counts towards the limit and control
// characters stay in the string.
QString formatBytesAsText(const JArray<uint8_t>& bytes) {
    if (!bytes.isSet()) return unset();
    const bool cut = bytes.count() > kMaxShown;
    QString out = bytesToText(reinterpret_cast<const char*>(bytes.data()),
                              std::min(bytes.count(), kMaxShown), cut);
    if (cut) out += QStringLiteral("...");
    return out;
}

QString formatInt(const JOptional<int32_t>& v) {
    return v.isSet() ? QString::number(v.value()) : unset();
}

QString formatUnsigned(const JOptional<uint32_t>& v) {
    return v.isSet() ? QString::number(v.value()) : unset();
}

QString formatByte(const JOptional<uint8_t>& v) {
    return v.isSet() ? QString::number(unsigned(v.value())) : unset();
}

QString formatFloat(const JOptional<float>& v) {
    return v.isSet() ? floatText(v.value()) : unset();
}

// valueText sends single floats to formatFloat, so a row that wants a fraction has to call this by
// name.
QString formatRational(const JOptional<float>& v) {
    return v.isSet() ? fractionText(v.value()) : unset();
}

// QString::number is overloaded, so its bare name could not be passed as the formatter; the lambda
// settles on the integer one.
QString formatIntRange(const JArray<int32_t>& a) {
    return rangeText(a, [](int32_t v) { return QString::number(v); });
}

QString formatFloatRange(const JArray<float>& a) { return rangeText(a, floatText); }

QString formatRationalRange(const JArray<float>& a) { return rangeText(a, fractionText); }

QString formatIntList(const JArray<int32_t>& a) {
    return listText(a, [](int32_t v) { return QString::number(v); });
}

QString formatByteList(const JArray<uint8_t>& a) {
    return listText(a, [](uint8_t v) { return QString::number(unsigned(v)); });
}

QString formatFloatList(const JArray<float>& a) { return listText(a, floatText); }

// Whatever is set and not Rgb reads "Grayscale", so a further pixel type would need a branch of
// its own.
QString formatPixelType(const JOptional<JPixelType>& v) {
    if (!v.isSet()) return unset();
    return v.value() == JPixelType::Rgb ? JTR("RGB") : JTR("Grayscale");
}

// Without a default label a compiler can warn when an enumerator has no case. A value that matches
// none falls through to the dashes.
QString formatFileType(JImageFileType code) {
    switch (code) {
        case JImageFileType::Tiff:
            return JTR("Tiff");
        case JImageFileType::TiffEp:
            return JTR("Tiff/EP");
        case JImageFileType::TiffExif:
            return JTR("Tiff/Exif");
        case JImageFileType::Jpeg:
            return JTR("JPEG");
        case JImageFileType::JpegExif:
            return JTR("JPEG/Exif");
    }
    return unset();
}

// Takes the bare code, not an optional, and its fallback is a word: a code for neither unit reads
// "Unspecified" and not "---".
QString formatResolutionUnit(JResolutionUnit code) {
    switch (code) {
        case JResolutionUnit::Inch:
            return JTR("Inch");
        case JResolutionUnit::Centimeter:
            return JTR("Centimeter");
    }
    return JTR("Unspecified");
}

// Tells only JPEG from the rest: any other code reads "None".
QString formatCompression(JCompression code) {
    return code == JCompression::Jpeg ? JTR("JPEG") : JTR("None");
}
