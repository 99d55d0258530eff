#pragma once
// Save requests for the file writers' tests.

#include <QString>
#include <cstdint>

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
