// The TIFF directory reader on any bytes, as the Exif block of every JPEG
// reaches it: the result is a record or a JEx, within bounded time and memory.

#include <cstdint>
#include <cstdlib>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jtifffile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JImageMetadata record;
    try {
        readTiffInfoFromMemory(reinterpret_cast<const char*>(data), int64_t(size), record);
    } catch (const JEx&) {
        return 0;
    }
    // Texts always end inside their count.
    if (record.make.isSet() && *record.make.at(record.make.count() - 1) != 0)
        std::abort();
    if (!record.fileType.isSet() || !record.xResolution.isSet())
        std::abort();
    return 0;
}
