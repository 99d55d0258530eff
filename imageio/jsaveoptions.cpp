/*
 * Turns TIFF and JPEG save options into a checked save request, and moves those options to and
 * from a settings store and a binary stream. Values are loaded as they come, including codes and
 * numbers outside the known ranges; the two resolve methods are where they are brought into range.
 * Each settings reader pairs with its writer by key name, while each stream reader pairs with its
 * writer by field order alone, so both halves of a pair must change together.
 */
#include "imageio/jsaveoptions.h"

#include <algorithm>

#include "core/jsettingsvalue.h"
#include "core/jutil.h"

namespace {

bool isPixelType(JPixelType t) {
    return t == JPixelType::Rgb || t == JPixelType::Grayscale;
}

// A pixel type from options or a record that is none of the known codes is
// taken as RGB, the format every writer handles.
JPixelType checkedPixelType(JPixelType t) {
    return isPixelType(t) ? t : JPixelType::Rgb;
}

bool isTiffType(JImageFileType t) {
    return t == JImageFileType::Tiff || t == JImageFileType::TiffEp ||
           t == JImageFileType::TiffExif;
}

// The slash makes the field a key in the group named by prefix: "tiffopts/TiffOptions" and "depth"
// give "tiffopts/TiffOptions/depth".
QString keyOf(const QString& prefix, const char* field) {
    return prefix + "/" + field;
}

bool readBoolEntry(const QSettings& s, const QString& prefix, const char* field, bool def) {
    return JSettingsValue::readBool(s, keyOf(prefix, field), def);
}

// A hand-edited entry that is no number gives the default, not 0.
int32_t readIntEntry(const QSettings& s, const QString& prefix, const char* field, int32_t def) {
    return JSettingsValue::readInt(s, keyOf(prefix, field), def);
}

// Lets a code be read and cast in one expression. A failed read shows only in the stream's status,
// so callers must test that before using the result.
int32_t readInt32(QDataStream& s) {
    int32_t n = 0;
    s >> n;
    return n;
}

void writeEntry(QSettings& s, const QString& prefix, const char* field, bool b) {
    s.setValue(keyOf(prefix, field), b);
}

void writeEntry(QSettings& s, const QString& prefix, const char* field, int32_t n) {
    s.setValue(keyOf(prefix, field), n);
}

}  // namespace

// Touches only flags that neither resolve method sets, so the two calls may come in either order.
void JSaveInfo::setDefaults(const JImageMetadata& /*record*/) {
    writeImage = true;
    writeReducedImage = false;
    saveXMP = true;
}

// Each useOrig flag picks between the source record and the stored option for its own field. Path,
// rules, quality and the setDefaults flags are left as the caller had them.
void TiffOptions::resolve(const JSourceFormat& source, JSaveInfo& info) const {
    const JImageFileType t =
        useOrigFormat ? source.fileType.valueOr(JImageFileType::TiffExif) : format;
    // A JPEG source (or a stray code) is written as TIFF/Exif.
    info.fileType = isTiffType(t) ? t : JImageFileType::TiffExif;
    // The check wraps the whole choice, so a stray code from the record is caught as well as one
    // from the options.
    info.pixelType =
        checkedPixelType(useOrigPixelType ? source.pixelType.valueOr(JPixelType::Rgb) : pixelType);
    const int32_t d = useOrigDepth ? source.depth.valueOr(16) : depth;
    // Only 8 and 16 come out: a 12-bit source gives 8, and a source without a recorded depth gives
    // 16 through the fallback above.
    info.depth = d == 16 ? 16 : 8;
    info.saveIPTC = saveIPTCData;
    info.saveICC = saveICCProfile;
    info.saveGPS = saveGPSInfo;
}

void JpegOptions::resolve(const JSourceFormat& source, JSaveInfo& info) const {
    info.pixelType =
        checkedPixelType(useOrigPixelType ? source.pixelType.valueOr(JPixelType::Rgb) : pixelType);
    info.depth = 8;
    info.saveICC = saveICCProfile;
    info.saveIPTC = saveIPTCData;
    // Not saveGPSInfo itself: with EXIF data off, the position is dropped even when that flag is
    // on.
    info.saveGPS = writesGps();
    info.fileType = saveEXIFData ? JImageFileType::JpegExif : JImageFileType::Jpeg;
    // The stored quality is kept as it is; only the request is bounded, so 0 gives 1 and 250 gives
    // 100.
    info.quality = std::clamp(compressionQuality, 1, 100);
}

void TiffOptions::readSettings(QSettings& s, const QString& prefix) {
    // A default-constructed object supplies the fallbacks, so a missing key resets its field to
    // the class default instead of keeping what this object held.
    const TiffOptions d;
    useOrigFormat = readBoolEntry(s, prefix, "useOrigFormat", d.useOrigFormat);
    format = JImageFileType(readIntEntry(s, prefix, "format", int32_t(d.format)));
    useOrigPixelType = readBoolEntry(s, prefix, "useOrigPixelType", d.useOrigPixelType);
    pixelType = JPixelType(readIntEntry(s, prefix, "pixelType", int32_t(d.pixelType)));
    useOrigDepth = readBoolEntry(s, prefix, "useOrigDepth", d.useOrigDepth);
    depth = readIntEntry(s, prefix, "depth", d.depth);
    saveICCProfile = readBoolEntry(s, prefix, "saveICCProfile", d.saveICCProfile);
    saveIPTCData = readBoolEntry(s, prefix, "saveIPTCData", d.saveIPTCData);
    saveGPSInfo = readBoolEntry(s, prefix, "saveGPSInfo", d.saveGPSInfo);
}

// Keys must match those in readSettings letter for letter; a mismatch would quietly load the
// default.
void TiffOptions::writeSettings(QSettings& s, const QString& prefix) const {
    writeEntry(s, prefix, "useOrigFormat", useOrigFormat);
    writeEntry(s, prefix, "format", int32_t(format));
    writeEntry(s, prefix, "useOrigPixelType", useOrigPixelType);
    writeEntry(s, prefix, "pixelType", int32_t(pixelType));
    writeEntry(s, prefix, "useOrigDepth", useOrigDepth);
    writeEntry(s, prefix, "depth", depth);
    writeEntry(s, prefix, "saveICCProfile", saveICCProfile);
    writeEntry(s, prefix, "saveIPTCData", saveIPTCData);
    writeEntry(s, prefix, "saveGPSInfo", saveGPSInfo);
}

void JpegOptions::readSettings(QSettings& s, const QString& prefix) {
    const JpegOptions d;
    useOrigPixelType = readBoolEntry(s, prefix, "useOrigPixelType", d.useOrigPixelType);
    pixelType = JPixelType(readIntEntry(s, prefix, "pixelType", int32_t(d.pixelType)));
    // No range check here: an entry of 500 stays 500 in the object until resolve bounds it.
    compressionQuality = readIntEntry(s, prefix, "compressionQuality", d.compressionQuality);
    saveEXIFData = readBoolEntry(s, prefix, "saveEXIFData", d.saveEXIFData);
    saveICCProfile = readBoolEntry(s, prefix, "saveICCProfile", d.saveICCProfile);
    saveIPTCData = readBoolEntry(s, prefix, "saveIPTCData", d.saveIPTCData);
    saveGPSInfo = readBoolEntry(s, prefix, "saveGPSInfo", d.saveGPSInfo);
}

void JpegOptions::writeSettings(QSettings& s, const QString& prefix) const {
    writeEntry(s, prefix, "useOrigPixelType", useOrigPixelType);
    writeEntry(s, prefix, "pixelType", int32_t(pixelType));
    writeEntry(s, prefix, "compressionQuality", compressionQuality);
    writeEntry(s, prefix, "saveEXIFData", saveEXIFData);
    writeEntry(s, prefix, "saveICCProfile", saveICCProfile);
    writeEntry(s, prefix, "saveIPTCData", saveIPTCData);
    writeEntry(s, prefix, "saveGPSInfo", saveGPSInfo);
}

QDataStream& operator<<(QDataStream& s, const TiffOptions& o) {
    // Six bools and three integers make 6 + 12 = 18 bytes, with no tag or version among them.
    // Adding or moving a field would misread batch files already written.
    writeBool(s, o.useOrigFormat);
    s << int32_t(o.format);
    writeBool(s, o.useOrigPixelType);
    s << int32_t(o.pixelType);
    writeBool(s, o.useOrigDepth);
    s << o.depth;
    writeBool(s, o.saveICCProfile);
    writeBool(s, o.saveIPTCData);
    writeBool(s, o.saveGPSInfo);
    return s;
}

QDataStream& operator>>(QDataStream& s, TiffOptions& o) {
    // Filled aside and copied only at the end. An error sticks in the stream's status until it is
    // reset, so the one test after the last field covers every read, and also a stream that had
    // failed before the call.
    TiffOptions r;
    readBool(s, r.useOrigFormat);
    r.format = JImageFileType(readInt32(s));
    readBool(s, r.useOrigPixelType);
    r.pixelType = JPixelType(readInt32(s));
    readBool(s, r.useOrigDepth);
    s >> r.depth;
    readBool(s, r.saveICCProfile);
    readBool(s, r.saveIPTCData);
    readBool(s, r.saveGPSInfo);
    // A truncated batch file must not leave half-read options behind.
    if (s.status() == QDataStream::Ok)
        o = r;
    return s;
}

QDataStream& operator<<(QDataStream& s, const JpegOptions& o) {
    // Five bools and two integers make 5 + 8 = 13 bytes, again told apart by position alone.
    writeBool(s, o.useOrigPixelType);
    s << int32_t(o.pixelType) << o.compressionQuality;
    writeBool(s, o.saveEXIFData);
    writeBool(s, o.saveICCProfile);
    writeBool(s, o.saveIPTCData);
    writeBool(s, o.saveGPSInfo);
    return s;
}

QDataStream& operator>>(QDataStream& s, JpegOptions& o) {
    JpegOptions r;
    readBool(s, r.useOrigPixelType);
    r.pixelType = JPixelType(readInt32(s));
    s >> r.compressionQuality;
    readBool(s, r.saveEXIFData);
    readBool(s, r.saveICCProfile);
    readBool(s, r.saveIPTCData);
    readBool(s, r.saveGPSInfo);
    // As with TIFF, a stream in a failed state leaves o as it was.
    if (s.status() == QDataStream::Ok)
        o = r;
    return s;
}
