#pragma once
// JPEG files: 8 bits per channel, grey or RGB, read into 16-bit rows and
// written from them, with the metadata that JPEG files carry in their APP
// markers: the Exif block (APP1), the ICC profile split over APP2 chunks, the
// IPTC block inside Photoshop resources (APP13), the JFIF resolution, and every
// other comment and APPn marker, which the record keeps and a save writes back.
//
// The library's fatal errors become JEx with the library's own text; every
// call into it runs behind a jump point, so no C++ frame is skipped when it
// fails, and its objects are destroyed once, by close().
//
// Threads: one object per operation, made on the stack and used only by the
// thread that made it. The free functions run in the calling thread, which
// alone uses the record and the rows while they run.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/io/jsavefile.h"
#include "core/joptional.h"
#include "core/metadata/jjpegmarker.h"
#include "core/metadata/jmetavalues.h"
#include "core/tiles/jimageadapter.h"

class JImageMetadata;
class JStatus;
class JStreamDevice;
struct JSaveInfo;
struct JJpegLibrary;

// Marker codes (the byte after 0xFF) that the metadata travels in.
namespace JJpegCode {
inline constexpr uint16_t App0 = 0xE0;
inline constexpr uint16_t App1 = 0xE1;
inline constexpr uint16_t App2 = 0xE2;
inline constexpr uint16_t App13 = 0xED;
inline constexpr uint16_t App14 = 0xEE;
inline constexpr uint16_t App15 = 0xEF;
inline constexpr uint16_t Com = 0xFE;
}  // namespace JJpegCode

// The largest payload one marker segment holds (its 16-bit length counts
// itself).
inline constexpr uint32_t kJpegMaxPayload = 65533;
// ICC profile bytes per APP2 chunk: the payload less "ICC_PROFILE", a zero
// byte, the chunk number and the chunk count.
inline constexpr uint32_t kIccChunkData = kJpegMaxPayload - 14;
// IPTC bytes per APP13 marker.
inline constexpr uint32_t kIptcPiece = 32000;
// The largest side the format can describe.
inline constexpr int32_t kJpegMaxSide = 65500;
// The largest side the reader accepts: the most a header's 16-bit field holds.
inline constexpr int32_t kJpegMaxReadSide = 65535;

// Tests on one marker: its code, its payload length and its payload.
// APP1 beginning "Exif", longer than 5 bytes.
[[nodiscard]] bool isExifMarker(uint16_t code, uint32_t length, const uint8_t* data);
// APP2 beginning "ICC_PROFILE" and a zero byte, longer than 13 bytes.
[[nodiscard]] bool isIccMarker(uint16_t code, uint32_t length, const uint8_t* data);
// APP13 beginning "Photoshop 3.0" and a zero byte, longer than 13 bytes.
[[nodiscard]] bool isPhotoshopMarker(uint16_t code, uint32_t length, const uint8_t* data);
// APP1 beginning with the XMP namespace and a zero byte: the packet follows.
[[nodiscard]] bool isXmpMarker(uint16_t code, uint32_t length, const uint8_t* data);

// Reads the TIFF block of an Exif marker (the bytes after "Exif" and two more)
// into a record of its own and merges that into `record`: fields the record
// already holds stay, so neither a second Exif marker nor a block that fails
// half-way overwrites them. On success the file type becomes JPEG/Exif; a
// block that cannot be read answers false and leaves the record as it was.
bool parseExifMarker(const uint8_t* data, uint32_t length, JImageMetadata& record);

// A marker segment as read: its code and a view of its payload.
struct JJpegSegment {
    uint16_t code = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// What a save writes besides the record: the image's size (the pixels', which
// may differ from the record's) and whether the pixels were turned since the
// file was read, which makes a kept Exif block wrong for them.
struct JJpegSaveFacts {
    int32_t width = 0;
    int32_t height = 0;
    bool pixelsRotated = false;
};

// The Exif marker of a JPEG/Exif save: the source's first Exif marker while
// it still describes the image and the request (it reads, the pixels were
// not turned and have its size, Orientation, DateTime, Software and GPS are
// the record's, and the request keeps GPS), else a new one built from the
// record, whose DateTime is the save's (empty when kept). A request without
// GPS always gets a new block: the source's may hold a position where its
// reading does not look (a GPS directory linked from the thumbnail's or the
// interoperability directory, XMP in IFD0, the thumbnail's own metadata), and
// a block written from the record holds none.
struct JJpegExifMarker {
    std::optional<JJpegMarker> marker;
    QByteArray dateTime;
};
// Throws JEx when the block is too long for a marker.
[[nodiscard]] JJpegExifMarker exifMarkerFor(const JImageMetadata& record, const JSaveInfo& info,
                                            const JJpegSaveFacts& facts);

class JJpegFile {
public:
    JJpegFile();
    // close().
    ~JJpegFile();
    JJpegFile(const JJpegFile&) = delete;
    JJpegFile& operator=(const JJpegFile&) = delete;

    // The header's metadata, without pixels; the record's path is not set.
    void readInfo(const QString& path, JImageMetadata& record);

    // Closes anything open, then opens the file for decoding. Throws "Unable
    // to open file %1".
    void openRead(const QString& path);
    // The same over any device, which this object then owns (bytes in memory).
    void openRead(std::unique_ptr<JStreamDevice> device);
    // Resets the record and fills it from the header and the markers. Each
    // comment and APPn marker is read once, in time in proportion to its
    // bytes however many came before; the work goes to the thread's
    // JReadMeter.
    void readHeader(JImageMetadata& record);
    // The image's size from the header; 0 before readHeader.
    int32_t width() const;
    int32_t height() const;
    // Refuses, after readHeader, what cannot become an image of the program:
    // colour spaces other than grey and RGB, sizes beyond the reader's limits.
    void checkLoadable() const;
    // Decodes every row into `out`, which has the image's size, reporting by
    // rows on the status (null reports nowhere). Coded data that does not give
    // every pixel is refused as "Damaged JPEG file: %1", and so is coded data
    // that gives every pixel before all of it is used (the decoder lost its
    // place and the rows after the damage are shifted): after a scan only
    // zero and 0xFF fill may stand before the next marker, the end marker
    // too. An arithmetic-coded file that ends before its last row is out is
    // refused as well (its decoder does not say where the data ran out).
    // Otherwise a file that lacks only its end marker opens, whatever stands
    // after its coded data.
    void readPixels(JImageAdapter& out, JStatus* status);

    // Closes anything open, then starts a new file for the path, with what
    // stands there treated by the rules. Nothing replaces the path before
    // commit().
    void openWrite(const QString& path, JSaveRules rules = {});
    // Encodes the image as a baseline JPEG with the record's resolution and
    // these markers after the start of the image (and the JFIF marker, which a
    // plain JPEG gets), reporting by rows; a cancel throws "Saving cancelled".
    void writeImage(JImageAdapter& image, const JImageMetadata& record, const JSaveInfo& info,
                    const std::vector<JJpegMarker>& markers, JStatus* status);
    // Puts the finished file in place of the path.
    void commit();

    // Destroys the library objects and closes the files; a file being written
    // and not committed is discarded. Safe to call at any time, also twice.
    void close();

    // Marker-level steps, on bytes alone.
    // Joins the chunks of the ICC markers given in file order; answers false
    // (and leaves `profile` alone) when they are inconsistent: chunk counts
    // that disagree or are zero, a number above the count or repeated, or a
    // missing number.
    static bool readIccProfile(const std::vector<JJpegSegment>& iccMarkers,
                               JArray<uint8_t>& profile);
    // Joins the payloads of the Photoshop markers after their header and takes
    // the data of the first IPTC resource (0x0404); false when there is none
    // or the resource list breaks off before it.
    static bool readIptc(const std::vector<JJpegSegment>& photoshopMarkers, JArray<uint8_t>& iptc);
    // The image resource scan under readIptc, over joined resource bytes.
    static bool findIptcResource(const uint8_t* data, int64_t n, JArray<uint8_t>& iptc);
    // The APP2 markers of a profile. Throws JEx when it needs more than 255.
    [[nodiscard]] static std::vector<JJpegMarker> writeIccProfile(const JArray<uint8_t>& profile);
    // The APP13 markers of an IPTC block.
    [[nodiscard]] static std::vector<JJpegMarker> writeIptc(const JArray<uint8_t>& iptc);
    // Everything a save writes after the start of the image (and the JFIF
    // marker), in order: the Exif marker (given, for JPEG/Exif), the ICC
    // profile and the IPTC block as the request asks, then the kept markers
    // that still fit the new file; a kept XMP packet loses its location when
    // the request leaves GPS out, and says orientation 1 for turned pixels.
    // Its Extended XMP then loses the location too (joined, edited and cut
    // again under a new GUID, which the main packet then names), or is left
    // out when its pieces do not join; a part left out takes the main
    // packet's reference to it (xmpNote:HasExtendedXMP) along. Without GPS
    // only what the save reads and judges goes out: the cleaned packet and
    // part (left out when they do not decode or are no XML the parser
    // accepts), the IPTC block without its datasets that give a place
    // (iptcWithoutPosition), and comments that give none
    // (bytesHoldPosition); every other kept marker is left out, since it may
    // hold a position in a form the save cannot read. The ICC profile goes
    // out as it is. The thread's JFieldsLeftOutLog hears which datasets and
    // how many comments went for their text.
    // A kept marker that goes out as it came borrows the record's bytes
    // (JJpegMarker::borrowing): the list holds while the record's markers
    // stay as they are.
    // Throws JEx, before any file exists, when a marker would be too long.
    [[nodiscard]] static std::vector<JJpegMarker> writeMarkers(const JImageMetadata& record,
                                                               const JSaveInfo& info,
                                                               const JJpegMarker* exif,
                                                               bool pixelsRotated = false);
    // Whether a kept marker is written back to a file of this type: never an
    // Exif marker (the save decides on that one), ICC or Photoshop marker
    // (written from the record), JFIF or Adobe marker (the library writes its
    // own, and a copied one could describe other colours); no APP0 marker
    // for JPEG/Exif, and nothing but comments and APPn markers.
    [[nodiscard]] static bool keepsMarker(const JJpegMarker& marker, JImageFileType fileType);

private:
    // Runs one call into the library; a fatal error becomes a JEx here.
    template <class F>
    void call(F&& f);
    [[noreturn]] void raise();
    // Refuses the file as damaged when it ended early and that cost pixels.
    void refuseCostlyEarlyEnd();
    void createDecompress();

    std::unique_ptr<JJpegLibrary> m_lib;
};

// Loads a whole JPEG file: fills `record` (path and source kind included; only
// when everything succeeded, so that a failed load changes nothing) and the
// rows that `target` answers once the header says the file can be loaded.
// This is the reader the image document's load runs. Throws JEx.
void readJpegImage(const QString& path, JImageMetadata& record, const JImageTarget& target,
                   JStatus* status);

// Saves an image as a JPEG file: info's path, file type 3 (JPEG) or 4
// (JPEG/Exif), grey or RGB, info's quality. This is the entry the image
// document's save calls with its current record and a row adapter over the
// full-size image. Every size check runs before the file is touched, and the
// file is replaced only by a complete one; on failure (also a cancel through
// the status) the target keeps every byte. When a new Exif block was written,
// the record's DateTime is afterwards the one in the file. Throws JEx.
void writeJpegFile(JImageMetadata& record, JImageAdapter& image, const JSaveInfo& info,
                   JStatus* status, bool pixelsRotated = false);
