/*
 * Fills a caller's JImageMetadata with one fixed photograph record. fillPhoto drives the work: it
 * sets the fields directly or through text, bytes and values, takes the raw IPTC, XMP and ICC
 * blocks from the three builder functions, and ends by calling fillGps. Values are literals except
 * the ICC bytes, which are read from disk, so only those can differ between machines.
 */
#pragma once
// A metadata record as a camera and a photographer's software fill it: every
// field the TIFF writer carries, with realistic values, an ICC profile from a
// system package, an IPTC block, an XMP packet and GPS data.

#include <QByteArray>
#include <QFile>

#include "core/metadata/jimagemetadata.h"

namespace tiffrecord {

// The string ends at its first zero byte, so data with embedded zeros has to go through bytes
// instead.
inline void text(JArray<char>& f, const char* s) {
    setText(f, QByteArray(s));
}
inline void bytes(JArray<uint8_t>& f, const QByteArray& b) {
    f.assign(reinterpret_cast<const uint8_t*>(b.constData()), int32_t(b.size()));
}
template <typename T>
void values(JArray<T>& f, std::initializer_list<T> v) {
    f.assign(v.begin(), int32_t(v.size()));
}

// If the profile cannot be opened the result is empty, with no error, and the record's iccProfile
// is then assigned zero bytes.
inline QByteArray iccProfile() {
    QFile f("/usr/share/color/icc/sRGB.icc");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Record 2 datasets: version, object name, two keywords, city, caption. The
// total is odd, so that writing it as LONGs needs padding.
inline QByteArray iptcBlock() {
    QByteArray b;
    // Each dataset is five header bytes and the value, with the length in two bytes, high byte
    // first. The 15 characters of the object name give length bytes 0x00 0x0F and 20 bytes in all.
    auto dataset = [&b](uint8_t number, const QByteArray& value) {
        b.append(char(0x1C)).append(char(2)).append(char(number));
        b.append(char(value.size() >> 8)).append(char(value.size() & 0xFF));
        b.append(value);
    };
    dataset(0, QByteArray("\x00\x04", 2));
    dataset(5, "Harbour at dawn");
    dataset(25, "boats");
    dataset(25, "fog");
    dataset(90, "Saint-Malo");
    dataset(120, "Fishing boats in the morning fog.");
    // Six headers (30 bytes) and 68 value bytes make 98, two short of a multiple of four.
    return b;
}

inline QByteArray xmpPacket() {
    return QByteArray(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "   <xmp:Rating>4</xmp:Rating>\n"
        "   <dc:creator><rdf:Seq><rdf:li>Ada Example</rdf:li></rdf:Seq></dc:creator>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>");
}

inline void fillGps(JImageMetadata& r) {
    r.gps = std::make_unique<JGpsInfo>();
    JGpsInfo& g = *r.gps;
    bytes(g.versionId, QByteArray("\x02\x02\x00\x00", 4));
    text(g.latitudeRef, "N");
    // Degrees, minutes and seconds: 48 + 38/60 + 52.5/3600 is about 48.648. The numbers stay
    // positive, and the Ref field carries the hemisphere.
    values(g.latitude, {48.0f, 38.0f, 52.5f});
    text(g.longitudeRef, "W");
    values(g.longitude, {2.0f, 1.0f, 30.25f});
    g.altitudeRef.set(0);
    g.altitude.set(12.5f);
    values(g.timeStamp, {6.0f, 42.0f, 7.0f});
    text(g.mapDatum, "WGS-84");
    text(g.dateStamp, "2021:06:01");
}

// Every field that some flavour of TIFF writes.
inline void fillPhoto(JImageMetadata& r) {
    text(r.imageDescription, "Harbour at dawn");
    text(r.make, "Calvora Optics");
    text(r.model, "CX-1");
    r.orientation.set(6);
    r.xResolution.set(300.0f);
    r.yResolution.set(300.0f);
    r.resolutionUnit.set(JResolutionUnit::Inch);
    text(r.software, "Camera firmware 1.0");
    text(r.dateTime, "2021:06:01 06:42:07");
    text(r.artist, "Ada Example");
    bytes(r.xmp, xmpPacket());
    values(r.cfaRepeatPatternDim, {2, 2});
    // One byte for each cell of the 2 by 2 pattern above. The explicit length is needed because
    // the first byte is zero and would otherwise end the array at once.
    bytes(r.cfaPattern, QByteArray("\x00\x01\x01\x02", 4));
    r.batteryLevel.set(0.75f);
    text(r.copyright, "(c) 2021 Ada Example");
    values(r.exposureTime, {0.008f});
    values(r.fNumber, {5.6f});
    bytes(r.iptc, iptcBlock());
    bytes(r.iccProfile, iccProfile());
    r.exposureProgram.set(2);
    values(r.isoSpeedRatings, {400});
    values(r.timeZoneOffset, {-5});
    r.selfTimerMode.set(0);
    text(r.dateTimeOriginal, "2021:06:01 06:42:07");
    // Agrees with exposureTime: log2(1 / 0.008) = log2(125) = 6.965784. The aperture below
    // likewise follows fNumber, as 2 * log2(5.6) = 4.970854, so change each pair together.
    r.shutterSpeedValue.set(6.965784f);
    r.apertureValue.set(4.970854f);
    values(r.brightnessValue, {-1.5f});
    values(r.exposureBiasValue, {-0.33f});
    r.maxApertureValue.set(3.0f);
    values(r.subjectDistance, {2.5f});
    r.meteringMode.set(5);
    r.lightSource.set(0);
    r.flash.set(16);
    values(r.focalLength, {50.0f});
    r.focalPlaneXResolution.set(4000.0f);
    r.focalPlaneYResolution.set(4000.0f);
    r.focalPlaneResolutionUnit.set(2);
    r.imageNumber.set(1234);
    values(r.subjectLocation, {320, 240});
    values(r.exposureIndex, {400.0f});
    r.sensingMethod.set(2);
    text(r.dateTimeDigitized, "2021:06:01 06:42:07");
    bytes(r.componentsConfiguration, QByteArray("\x01\x02\x03\x00", 4));
    // Eight bytes of character code, zero-padded, then 13 of text make 21. A wrong count would cut
    // the text or read past the literal.
    bytes(r.userComment, QByteArray("ASCII\0\0\0Morning light", 21));
    text(r.subSecTimeOriginal, "25");
    text(r.subSecTimeDigitized, "25");
    r.colorSpace.set(1);
    bytes(r.fileSource, QByteArray("\x03", 1));
    r.sceneType.set(1);
    r.customRendered.set(0);
    r.exposureMode.set(0);
    r.whiteBalance.set(1);
    r.digitalZoomRatio.set(1.0f);
    r.focalLengthIn35mmFilm.set(75);
    r.sceneCaptureType.set(0);
    r.gainControl.set(0.0f);
    r.contrast.set(0);
    r.saturation.set(1);
    r.sharpness.set(2);
    r.subjectDistanceRange.set(3);
    text(r.imageUniqueId, "0123456789abcdef0123456789abcdef");
    fillGps(r);
}

}  // namespace tiffrecord
