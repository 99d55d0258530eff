#pragma once
// Metadata as a camera and a photographer's catalogue put it into a file, for
// tests and benchmarks that carry a record from file to file.

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/metadata/jimagemetadata.h"

// A NUL-terminated text field.
inline void setText(JArray<char>& a, const char* text) {
    a.assign(text, int32_t(std::strlen(text)) + 1);
}

inline void setFloats(JArray<float>& a, std::vector<float> v) {
    a.assign(v.data(), int32_t(v.size()));
}

// One IPTC-IIM dataset of record 2.
inline QByteArray iptcDataset(uint8_t number, const QByteArray& data) {
    QByteArray d("\x1C\x02", 2);
    d.append(char(number)).append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
    return d + data;
}

inline const QStringList kCameraKeywords = {"harbour", "fog", "boats"};
inline const char* const kCameraCaption = "Fishing boats in the morning fog.";

// Make and model, exposure, resolution, GPS 12°30'S 45°15'W, IPTC keywords and
// caption, and the given ICC profile bytes.
inline void fillCameraRecord(JImageMetadata& r, const QByteArray& icc) {
    setText(r.make, "Examplecam");
    setText(r.model, "EC-7 Mark II");
    setText(r.dateTimeOriginal, "2024:05:17 06:41:23");
    setFloats(r.exposureTime, {0.008f});  // 1/125 s
    setFloats(r.fNumber, {5.6f});
    const int32_t iso = 1600;
    r.isoSpeedRatings.assign(&iso, 1);
    r.xResolution.set(300.0f);
    r.yResolution.set(300.0f);
    r.resolutionUnit.set(JResolutionUnit::Inch);
    r.gps = std::make_unique<JGpsInfo>();
    const uint8_t version[4] = {2, 2, 0, 0};
    r.gps->versionId.assign(version, 4);
    setText(r.gps->latitudeRef, "S");
    setFloats(r.gps->latitude, {12.0f, 30.0f, 0.0f});
    setText(r.gps->longitudeRef, "W");
    setFloats(r.gps->longitude, {45.0f, 15.0f, 0.0f});
    QByteArray iptc = iptcDataset(0, QByteArray("\0\x04", 2));
    for (const QString& k : kCameraKeywords)
        iptc += iptcDataset(25, k.toLatin1());
    iptc += iptcDataset(120, kCameraCaption);
    r.iptc.assign(reinterpret_cast<const uint8_t*>(iptc.constData()), int32_t(iptc.size()));
    r.iccProfile.assign(reinterpret_cast<const uint8_t*>(icc.constData()), int32_t(icc.size()));
}
