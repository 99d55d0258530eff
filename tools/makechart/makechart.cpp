// Build step: writes calibration_chart.jpg, the chart the noise profiler reads,
// from the colour chart's patches: one flat square per patch on a mid-grey
// ground, 12 columns by 6 rows. The picture goes through the program's own
// TIFF reader and JPEG writer, so that the chart is exactly what they make.
//
// Usage: makechart OUTPUT.jpg

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "core/colour/jcolor.h"
#include "core/jex.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "noise/jcolorchart.h"

namespace {

// Pixels: a patch with the gap after it repeats every 120, and one more gap leads each row and
// column. With 12 columns and 6 rows the picture is 24 + 12 * 120 = 1464 wide and 24 + 6 * 120 =
// 744 high.
constexpr int kPatch = 96, kGap = 24;

// An uncompressed 8-bit RGB TIFF of the chart.
bool writeChartTiff(const QString& path, const JColorChart& chart) {
    const int cols = chart.columns(), rows = chart.rows();
    const int w = kGap + cols * (kPatch + kGap), h = kGap + rows * (kPatch + kGap);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    // Offsets from the file's start: 8 bytes of header, 2 for the entry count, ten entries of 12
    // and 4 for the next-directory link put bitsAt at 134 and dataAt at 140. One more entry below
    // means changing the 10 here and the 10 written as the count.
    const quint32 bitsAt = 8 + 2 + 10 * 12 + 4, dataAt = bitsAt + 6;
    s.writeRawData("II", 2);
    s << quint16(42) << quint32(8) << quint16(10);
    // TIFF keeps a value of up to four bytes in the entry itself, a single short in its first two,
    // hence the padding after it. Three shorts need six bytes, so entry 258 passes the offset
    // bitsAt instead. Entries must stay in ascending tag order.
    auto entry = [&](quint16 tag, quint16 type, quint32 value, quint32 count = 1) {
        s << tag << type << count;
        if (type == 3 && count == 1)
            s << quint16(value) << quint16(0);
        else
            s << value;
    };
    entry(256, 3, quint32(w));
    entry(257, 3, quint32(h));
    entry(258, 3, bitsAt, 3);
    entry(259, 3, 1);
    entry(262, 3, 2);
    entry(273, 4, dataAt);
    entry(277, 3, 3);
    entry(278, 3, quint32(h));
    entry(279, 4, quint32(w * h * 3));
    entry(284, 3, 1);
    // The zero ends the chain of directories; the three shorts land at bitsAt, and the pixels
    // follow at dataAt with no padding.
    s << quint32(0) << quint16(8) << quint16(8) << quint16(8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Column 150 gives cx = 126 / 120 = 1 and ox = 6, inside the second patch. Left of the
            // first gap the division truncates towards zero, so column 10 gives cx = 0 and ox =
            // -14; only the x >= kGap test below keeps it grey.
            const int cx = (x - kGap) / (kPatch + kGap), ox = (x - kGap) % (kPatch + kGap);
            const int cy = (y - kGap) / (kPatch + kGap), oy = (y - kGap) % (kPatch + kGap);
            quint8 rgb[3] = {128, 128, 128};
            if (x >= kGap && y >= kGap && ox < kPatch && oy < kPatch) {
                float r, g, b;
                labToRgb(chart.patch(cy, cx), r, g, b);
                rgb[0] = quint8(r * 255.0f + 0.5f);
                rgb[1] = quint8(g * 255.0f + 0.5f);
                rgb[2] = quint8(b * 255.0f + 0.5f);
            }
            s.writeRawData(reinterpret_cast<const char*>(rgb), 3);
        }
    }
    return s.status() == QDataStream::Ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makechart OUTPUT.jpg\n");
        return 2;
    }
    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QString tiff = temp.filePath("chart.tif");
    if (!writeChartTiff(tiff, JColorChart::instance()))
        return 1;
    // The cache must run before the image exists and until it is gone: the image lives inside the
    // try block, so it is destroyed before shutdown() on success and on a JEx alike. The folder
    // holding the scratch file goes last, when temp leaves main.
    g_tileCache.init(temp.filePath("scratch.tmp"), 64 * kTileBytes, false, false);
    int status = 0;
    try {
        JImage image(1, 1);
        readImageFile(tiff, image, JLoadMode::Open, nullptr);
        JpegOptions options;
        options.compressionQuality = 95;
        JSaveInfo info;
        options.resolve(image.metadata(), info);
        info.setDefaults(image.metadata());
        info.path = QString::fromLocal8Bit(argv[1]);
        writeImageFile(image, info, nullptr);
    } catch (const JEx& e) {
        std::fprintf(stderr, "makechart: %s\n", e.what());
        status = 1;
    }
    g_tileCache.shutdown();
    return status;
}
