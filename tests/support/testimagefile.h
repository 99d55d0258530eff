#pragma once
// Photographs for the tests of the layers that open them, written by the
// program's own writers as a save of a document writes them: JPEG/Exif at
// quality 95 for a JPEG name, else TIFF/Exif at 16 bits, into a folder made
// first. No position goes into them, nor anything the record does not hold.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jimageadapter.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"

// With the record's metadata (a camera's make and model, say).
inline void writeTestImage(const QString& path, JImageAdapter& image, JImageMetadata& record) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    JSaveInfo info;
    info.path = path;
    info.setDefaults(record);
    if (isJpegExtension(QFileInfo(path).suffix())) {
        info.fileType = JImageFileType::JpegExif;
        info.quality = 95;
        writeJpegFile(record, image, info, nullptr);
    } else {
        info.fileType = JImageFileType::TiffExif;
        info.depth = 16;
        writeTiffFile(record, image, info, nullptr);
    }
}

inline void writeTestImage(const QString& path, JImageAdapter& image) {
    JImageMetadata record;
    writeTestImage(path, image, record);
}
