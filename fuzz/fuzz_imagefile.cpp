// Any bytes as an image file the user opens and saves again: the bytes are
// written to a .tif file when they start with a TIFF byte-order mark, else to
// a .jpg file; the file is opened into a document through the file device,
// the tile cache and its scratch file, and the document is saved as TIFF and
// as JPEG with its metadata, so that the save paths re-read what the source
// carried (the Exif block, kept markers). Every step ends in a result or a JEx.
//
// Images declaring more than 4 megapixels are left after the metadata read,
// before the document is sized, so that a run stays fast; the header checks
// have run by then.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(4) << 20;
constexpr int64_t kCacheBytes = 64 * kTileBytes;

// One folder for the whole run: the input, the saved files and the scratch file.
const QTemporaryDir& workDir() {
    static const QTemporaryDir dir;
    return dir;
}

bool isTiff(const uint8_t* data, size_t size) {
    return size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
}

void save(JImage& doc, const QString& path, bool jpeg) {
    JSaveInfo info;
    if (jpeg) {
        JpegOptions options;
        options.compressionQuality = 75;
        options.resolve(doc.metadata(), info);
    } else {
        TiffOptions().resolve(doc.metadata(), info);
    }
    info.setDefaults(doc.metadata());
    info.path = path;
    try {
        writeImageFile(doc, info, nullptr);
    } catch (const JEx&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!workDir().isValid())
        std::abort();
    g_tileCache.init(workDir().filePath("scratch.tmp"), kCacheBytes, false, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = workDir().filePath(isTiff(data, size) ? "input.tif" : "input.jpg");
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    try {
        JImageMetadata declared;
        readImageInfo(input, declared);
        if (int64_t(declared.width.valueOr(0)) * declared.height.valueOr(0) > kMaxPixels)
            return 0;
        JImage doc(1, 1);
        readImageFile(input, doc, JLoadMode::Open, nullptr);
        save(doc, workDir().filePath("saved.tif"), false);
        save(doc, workDir().filePath("saved.jpg"), true);
    } catch (const JEx&) {
    }
    return 0;
}
