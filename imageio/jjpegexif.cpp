// The Exif marker of JPEG files: reading its TIFF block into the record and
// choosing, on saving, between the source's marker and a new one.

#include "core/jex.h"
#include "core/jimagemetadata.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtifffile.h"

bool parseExifMarker(const uint8_t* data, uint32_t length, JImageMetadata& record) {
    if (!isExifMarker(JJpegCode::App1, length, data))
        return false;
    // A record of its own, so that a block that fails half-way, or a second
    // Exif marker, never overwrites what the record already holds.
    JImageMetadata block;
    try {
        readTiffInfoFromMemory(reinterpret_cast<const char*>(data) + 6, int64_t(length) - 6, block);
    } catch (const JEx&) {
        return false;
    }
    record.merge(block);
    record.fileType.set(JImageFileType::JpegExif);
    return true;
}

// TODO: build a new block with the TIFF writer once it is in.
JJpegExifMarker exifMarkerFor(const JImageMetadata&, const JSaveInfo&, const JJpegSaveFacts&) {
    return {};
}
