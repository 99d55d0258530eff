#pragma once
// A small JPEG (64 x 64, a gradient) written by the program's own writer,
// into which benchmarks splice the markers they read and write.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "core/metadata/jimagemetadata.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "tests/support/memimage.h"

namespace benchjpeg {

// The file's bytes; `dir` holds it while it is written.
inline QByteArray smallJpeg(const QString& dir) {
    MemImage image(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            image.at(x, y) = JPixel16{uint16_t(x * 1024), uint16_t(y * 1024), 32768, 65535};
    JImageMetadata record;
    JSaveInfo info;
    info.setDefaults(record);
    info.path = dir + "/plain.jpg";
    info.fileType = JImageFileType::Jpeg;
    writeJpegFile(record, image, info, nullptr);
    QFile plain(info.path);
    if (!plain.open(QIODevice::ReadOnly))
        qFatal("the small JPEG was not written");
    return plain.readAll();
}

}  // namespace benchjpeg
