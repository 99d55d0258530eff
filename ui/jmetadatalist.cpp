/*
 * Fills a two-column tree with one image's metadata, label on the left and formatted value on the
 * right. listMetadata empties the view, creates the six top-level sections in a fixed order, then
 * has one function per detailed section append its rows. Most rows go through valueText or
 * gpsValueText, where overload resolution on the field's type picks the formatter; the others name
 * a formatter directly. Rows are added whether or not their field is set, so a row's position does
 * not depend on the record, except that the GPS rows need a GPS block.
 */
#include "ui/jmetadatalist.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "core/metadata/jmetaformat.h"

namespace {

// Stands as the value of the GPS section when the record has no GPS block.
QString unset() {
    return QStringLiteral("---");
}

// The formatter for each kind of field, chosen by the field's type, so that a
// row can only show its field the way that kind is shown. Integer lists have no
// entry here: each of their rows names its formatter.
QString valueText(const JArray<char>& f) {
    return formatText(f);
}
// Raw bytes have no general readable form, so the row tells only whether there are any. A byte
// field that should show its content must name another formatter in its row.
QString valueText(const JArray<uint8_t>& f) {
    return formatPresence(f);
}
QString valueText(const JOptional<int32_t>& f) {
    return formatInt(f);
}
QString valueText(const JOptional<uint32_t>& f) {
    return formatUnsigned(f);
}
QString valueText(const JOptional<uint8_t>& f) {
    return formatByte(f);
}
QString valueText(const JOptional<float>& f) {
    return formatFloat(f);
}
// Condenses a list of reals to a range; the GPS rows avoid this through their own overload.
QString valueText(const JArray<float>& f) {
    return formatFloatRange(f);
}

// The GPS section shows real lists in full.
template <typename T>
QString gpsValueText(const T& f) {
    // Any GPS field that is not a list of reals is shown just as in the other sections.
    return valueText(f);
}
// For a list of reals both this and the template match equally well, and C++ then prefers the
// non-template function. Without it a coordinate made of several numbers would be reduced to a
// range.
QString gpsValueText(const JArray<float>& f) {
    return formatFloatList(f);
}

// Inserts a top-level item directly behind the given one, or at the front when after is null. The
// view owns the item from then on; the returned pointer serves as the next section's predecessor
// and as the parent for rows.
QTreeWidgetItem* addSection(QTreeWidget* view, QTreeWidgetItem* after, const QString& label,
                            const QString& value) {
    auto* item = new QTreeWidgetItem(view, after);
    item->setText(0, label);
    item->setText(1, value);
    return item;
}

void listBasic(const JImageMetadata& r, QTreeWidgetItem* s) {
    addListRow(s, JTR("File name"), r.filePath());
    // The number is filled in after JTR has handled the text, so JTR gets the same string for
    // every image; a width of 4000 goes in where %1 stands.
    addListRow(s, JTR("Width"), JTR("%1 pixels").arg(r.width.value()));
    addListRow(s, JTR("Height"), JTR("%1 pixels").arg(r.height.value()));
    addListRow(s, JTR("File type"), formatFileType(r.fileType.value()));
    addListRow(s, JTR("Pixel type"), formatPixelType(r.pixelType));
    addListRow(s, JTR("Channel depth"), JTR("%1 bits").arg(r.depth.value()));
    addListRow(s, JTR("Camera maker"), valueText(r.make));
    addListRow(s, JTR("Camera model"), valueText(r.model));
    // An integer list has no valueText overload, so the row has to choose between range and full
    // list itself. The EXIF section shows this field again and uses the same formatter, which
    // keeps the two rows alike.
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

// Rows appear in the order of these calls, nearly alphabetical by label, so a new row belongs at
// its label's place. Changing a field's type in the record can silently change its display,
// because the type selects the valueText overload.
void listExif(const JImageMetadata& r, QTreeWidgetItem* s) {
    addListRow(s, JTR("Aperture value"), valueText(r.apertureValue));
    // The battery level has a numeric and a text field, and each gets its own row, so either one
    // can be filled without the other.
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
    // Names the rational formatter instead of going through valueText.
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
    // The same field as "Date-time of original" above, listed under a second label; the two rows
    // always agree.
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
    // Shows only whether a location is there, not its coordinates.
    addListRow(s, JTR("Subject location"), formatPresence(r.subjectLocation));
    addListRow(s, JTR("Subseconds modified time"), valueText(r.subSecTime));
    addListRow(s, JTR("Subseconds original time"), valueText(r.subSecTimeOriginal));
    addListRow(s, JTR("Subseconds digitized time"), valueText(r.subSecTimeDigitized));
    // Shown as a full list, since a range would hide which offset came first; in EXIF the position
    // of each value matters.
    addListRow(s, JTR("Time zone offset"), formatIntList(r.timeZoneOffset));
    // Through valueText a byte array would show only its presence; this formatter brings out the
    // text itself.
    addListRow(s, JTR("User comment"), formatBytesAsText(r.userComment));
    addListRow(s, JTR("White balance"), valueText(r.whiteBalance));
}

// Takes the GPS block itself, so the caller must first make sure that the record has one. A
// reference or unit row stands directly before the value it qualifies, as with "Latitude ref" and
// "Latitude"; keep such pairs together.
void listGps(const JGpsInfo& g, QTreeWidgetItem* s) {
    // The version is a series of bytes whose values matter, so it names the list formatter rather
    // than the presence one.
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

// Can be called again on the same view for another image. Clearing deletes all earlier items, so
// pointers to them, such as those returned by addListRow, must not be used afterwards.
void listMetadata(const JImageMetadata& record, QTreeWidget* view) {
    view->clear();
    // Off before the first insertion: a sorting tree would move items as they arrive, and the
    // positions given by the predecessor items would not hold.
    view->setSortingEnabled(false);
    view->header()->setSortIndicator(-1, Qt::AscendingOrder);  // insertion order
    // Only ever widens the view, so one that has further columns keeps them.
    if (view->columnCount() < 2)
        view->setColumnCount(2);

    // Each section names the one before it as its predecessor, which fixes the order. The null
    // here puts the first one at the front of the emptied tree.
    QTreeWidgetItem* basic = addSection(view, nullptr, JTR("Basic file data"), QString());
    QTreeWidgetItem* exif = addSection(view, basic, JTR("EXIF and Tiff/EP data"), QString());
    // This section and the next two get no rows; their whole content is the presence text in the
    // second column.
    QTreeWidgetItem* iptc = addSection(view, exif, JTR("IPTC data"), formatPresence(record.iptc));
    QTreeWidgetItem* xmp = addSection(view, iptc, JTR("XMP data"), formatPresence(record.xmp));
    QTreeWidgetItem* icc =
        addSection(view, xmp, JTR("ICC color profile"), formatPresence(record.iccProfile));
    QTreeWidgetItem* gps =
        addSection(view, icc, JTR("GPS data"), record.gps ? JTR("Present") : unset());

    listBasic(record, basic);
    // Works only because addSection has already put the item into the view; expansion is a state
    // of the view, not of a loose item.
    basic->setExpanded(true);
    listExif(record, exif);
    // The block is dereferenced only after this test; without one the section stays childless
    // beside its "---".
    if (record.gps)
        listGps(*record.gps, gps);
}

// Appends by inserting behind the current last child: with three children that is child 2, and the
// new row becomes child 3. The parent owns the row, so callers must not delete the returned item
// while also keeping it in the tree.
QTreeWidgetItem* addListRow(QTreeWidgetItem* parent, const QString& label, const QString& value) {
    auto* item = new QTreeWidgetItem(parent, lastChildItem(parent));
    item->setText(0, label);
    item->setText(1, value);
    return item;
}

// A null item counts as having no children. The null result for an empty parent makes addListRow
// insert at the front, which is then also the end.
QTreeWidgetItem* lastChildItem(QTreeWidgetItem* item) {
    const int count = item ? item->childCount() : 0;
    return count > 0 ? item->child(count - 1) : nullptr;
}
