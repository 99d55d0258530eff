// The Exif marker of JPEG files: reading its TIFF block into the record and
// choosing, on saving, between the source's marker and a new one.

#include "core/jimagemetadata.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"

// TODO: read and build the TIFF block with the TIFF reader and writer once
// they are in; until then the block is kept as bytes only.
bool parseExifMarker(const uint8_t*, uint32_t, JImageMetadata&) {
    return false;
}

JJpegExifMarker exifMarkerFor(const JImageMetadata&, const JSaveInfo&, const JJpegSaveFacts&) {
    return {};
}
