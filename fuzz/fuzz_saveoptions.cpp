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
    if (a.fileType < 0 || a.fileType > 2 || (a.depth != 8 && a.depth != 16))
        std::abort();
    if (a.pixelType != 0 && a.pixelType != 1)
        std::abort();
    if (b.fileType < 3 || b.fileType > 4 || b.quality < 1 || b.quality > 100)
        std::abort();
    if (b.pixelType != 0 && b.pixelType != 1)
        std::abort();
    return 0;
}
