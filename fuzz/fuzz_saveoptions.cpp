// Save options as a batch file carries them: any bytes must read as either
// unchanged options or options whose resolved request is within range.

#include <QByteArray>
#include <QDataStream>
#include <cstdint>
#include <cstdlib>

#include "imageio/jsaveoptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QDataStream s(bytes);
    TiffOptions t;
    JpegOptions j;
    s >> t >> j;

    JSourceFormat src;
    JSaveInfo a, b;
    t.resolve(src, a);
    j.resolve(src, b);
    const int32_t aType = int32_t(a.fileType), bType = int32_t(b.fileType);
    if (aType < 0 || aType > 2 || (a.depth != 8 && a.depth != 16))
        std::abort();
    if (a.pixelType != JPixelType::Rgb && a.pixelType != JPixelType::Grayscale)
        std::abort();
    if (bType < 3 || bType > 4 || b.quality < 1 || b.quality > 100)
        std::abort();
    if (b.pixelType != JPixelType::Rgb && b.pixelType != JPixelType::Grayscale)
        std::abort();
    return 0;
}
