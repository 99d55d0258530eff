// The Exif marker of JPEG files: reading its TIFF block into the record and
// choosing, on saving, between the source's marker and a new one.

#include <vector>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jfieldsleftout.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtifffile.h"
#include "imageio/jtiffwriter.h"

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

namespace {

// The first kept Exif marker: the one the record's Exif fields came from.
const JJpegMarker* keptExifMarker(const JImageMetadata& record) {
    for (const auto& m : record.jpegMarkers)
        if (m && isExifMarker(m->marker(), m->length(), m->data()))
            return m.get();
    return nullptr;
}

bool sameGps(const JGpsInfo* a, const JGpsInfo* b) {
    return (!a && !b) || (a && b && *a == *b);
}

// Whether the source's own block may go out unchanged by the request: it
// keeps the position (a block's bytes may hold one where no reading of it
// looks), and the pixels were not turned. Asked before the block is read.
bool requestKeepsExif(const JSaveInfo& info, const JJpegSaveFacts& facts) {
    return info.saveGPS && !facts.pixelsRotated;
}

// Whether the source's own block, read into `block`, still says what the
// record says about everything a save can change (the pixels' orientation
// and size, DateTime, Software, the location).
bool keptExifStillFits(const JImageMetadata& block, const JImageMetadata& record,
                       const JJpegSaveFacts& facts) {
    if (!sameGps(block.gps.get(), record.gps.get()))
        return false;
    // A DateTime that an earlier save of the document stamped does not count
    // as a change: a save must not change what the next save carries.
    const QByteArray dateTime = textOf(record.dateTime);
    const bool stampedBySave = !record.savedDateTime.isEmpty() && dateTime == record.savedDateTime;
    if (block.orientation != record.orientation ||
        textOf(block.software) != textOf(record.software) ||
        (textOf(block.dateTime) != dateTime && !stampedBySave))
        return false;
    // The pixels must be the ones the block came with.
    auto differs = [](const JOptional<int32_t>& size, int32_t actual) {
        return size.isSet() && size.value() != actual;
    };
    if (differs(block.pixelXDimension, facts.width) ||
        differs(block.pixelYDimension, facts.height) || differs(record.width, facts.width) ||
        differs(record.height, facts.height))
        return false;
    return true;
}

}  // namespace

JJpegExifMarker exifMarkerFor(const JImageMetadata& record, const JSaveInfo& info,
                              const JJpegSaveFacts& facts) {
    JJpegExifMarker out;
    const JJpegMarker* kept = keptExifMarker(record);
    JImageMetadata keptBlock;
    if (kept && requestKeepsExif(info, facts) &&
        parseExifMarker(kept->data(), kept->length(), keptBlock) &&
        keptExifStillFits(keptBlock, record, facts)) {
        out.marker.emplace(*kept);
        // The file holds what the block holds.
#define JJPEG_NOTE_KEPT(Type, name) \
    if (keptBlock.name.isSet())     \
        JFieldsLeftOutLog::noteWritten(QStringLiteral(#name));
        JIMAGEMETADATA_FIELDS(JJPEG_NOTE_KEPT)
#undef JJPEG_NOTE_KEPT
        return out;
    }

    // The block describes the image only: no pixels, and the ICC profile, the
    // IPTC block and XMP travel in markers of their own.
    JSaveInfo blockInfo;
    blockInfo.fileType = JImageFileType::JpegExif;
    blockInfo.depth = 8;
    blockInfo.pixelType = info.pixelType;
    blockInfo.saveGPS = info.saveGPS;
    JTiffSaveFacts blockFacts;
    blockFacts.width = facts.width;
    blockFacts.height = facts.height;
    blockFacts.dateTime = tiffDateTimeNow();
    blockFacts.pixelsRotated = facts.pixelsRotated;
    JArray<char> block;
    buildExifBlock(record, blockInfo, blockFacts, block);
    if (int64_t(block.count()) + 6 > int64_t(kJpegMaxPayload))
        throw JEx(JTR("The Exif data is too large for a JPEG file"));

    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), block.data(), block.data() + block.count());
    out.marker.emplace(payload.data(), uint32_t(payload.size()), JJpegCode::App1);
    out.dateTime = blockFacts.dateTime;
    return out;
}
