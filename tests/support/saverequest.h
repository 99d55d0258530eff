#pragma once
// Save requests for the file writers' tests.

#include <QString>
#include <cstdint>

#include "core/metadata/jimagemetadata.h"
#include "imageio/jsaveoptions.h"

// A request that writes the image and every metadata block the format carries.
inline JSaveInfo saveInfo(const QString& path, int32_t fileType, int32_t depth, int32_t pixelType) {
    JSaveInfo info;
    info.path = path;
    info.fileType = JImageFileType(fileType);
    info.depth = depth;
    info.pixelType = JPixelType(pixelType);
    info.writeImage = true;
    info.saveIPTC = info.saveICC = info.saveXMP = info.saveGPS = true;
    return info;
}

// A request as a save of a document makes it: 8-bit RGB JPEG/Exif (quality
// 90) or TIFF/Exif, with IPTC and ICC data, and GPS data as asked.
inline JSaveInfo documentSaveInfo(const QString& path, bool jpeg, bool saveGps) {
    JSaveInfo info;
    info.path = path;
    info.fileType = jpeg ? JImageFileType::JpegExif : JImageFileType::TiffExif;
    info.depth = 8;
    info.quality = 90;
    info.pixelType = JPixelType::Rgb;
    info.setDefaults(JImageMetadata());
    info.saveGPS = saveGps;
    info.saveICC = info.saveIPTC = true;
    return info;
}
