#pragma once
// TIFF image file directories: the tree a TIFF file or an Exif block holds (the
// first directory, the next one in its chain, SubIFDs, the EXIF and GPS
// directories and the maker notes of four camera makers), the metadata record
// assembled from it, the check that its image is one this program reads, and
// the pixel rows of that image.
//
// Every value of the tree comes from outside. A directory whose table is not
// inside the data, or that would be read a second time, is dropped; a value
// that is not inside the data is absent; see JTiffSource for the limits.
//
// Threads: a tree is read and used by one thread.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/joptional.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jtiffentry.h"
#include "imageio/jtifftags.h"

class JByteStream;
class JImageAdapter;
class JStatus;

// Limits on the images this program loads. A side of 2^20 pixels is far beyond
// any camera; the pixel count keeps the tiles of an image, its coarser levels
// and the document's second and checkpoint copies numbered by 32-bit slots.
namespace JTiffLimits {
inline constexpr int32_t kMaxSide = 1048576;
inline constexpr int64_t kMaxPixels = int64_t(1) << 40;
}  // namespace JTiffLimits

// A directory of the tree: the fields its entries gave (JTiffIfdFields) and
// the directories read through them.
class JTiffIFD : public JTiffIfdFields {
public:
    // A directory that reads from the source; depth 1 for the first directory
    // of a tree, its parent's + 1 otherwise.
    JTiffIFD(JTiffSource* source, int32_t depth, int32_t kind, JTiffIFD* parent);
    virtual ~JTiffIFD();
    JTiffIFD(const JTiffIFD&) = delete;
    JTiffIFD& operator=(const JTiffIFD&) = delete;

    // Reads the directory at this absolute offset with its sub-directories.
    // Throws JEx when its table is not inside the data or it may not be read
    // (read before, or the tree is full); errors of sub-directories, the next
    // directory and maker notes drop only those.
    virtual void read(int64_t offset);

    // Fills a record from the tree of which this is the root: the EXIF
    // directory's tree wins over the image directory's, which wins over the
    // rest; width and height are the image directory's.
    void readMetadata(JImageMetadata& record) const;
    // The first of [this, its sub-directories] that is a full image, else the
    // first reduced image, else this.
    const JTiffIFD* findImageIfd() const;
    JTiffIFD* findImageIfd();
    // This or the first of its direct sub-directories of the EXIF kind; null
    // when there is none.
    const JTiffIFD* findExifIfd() const;
    // Merges this directory's record into the target (values already there
    // win), then, unless this is of kind Image, each sub-directory's tree.
    void mergeTree(JImageMetadata& target) const;
    // Make and model of this directory or, when it has no make, of the nearest
    // parent with one: lower-cased, without surrounding white space.
    void makeAndModel(QString& make, QString& model) const;

    bool isFullImage() const;
    bool isReducedImage() const;

    int32_t kind() const { return ifdKind; }
    int32_t subIfdCount() const { return int32_t(subIfds.size()); }
    JTiffIFD* subIfd(int32_t i) const { return subIfds[size_t(i)].get(); }
    JTiffIFD* nextIfd() const { return nextIfdNode.get(); }

    // Throws JEx with the first reason this directory's image cannot be read
    // (format, size limits, pixel data outside the file). Sets hasAlpha and,
    // when missing or zero, rowsPerStrip.
    void validateImage();
    // Validates, then delivers every row, top to bottom, to the adapter, whose
    // size must be the image's. Rows that no strip covers are black. The status
    // is begun with "Loading..." and updated every 128 rows; null reports nowhere.
    void readImage(JImageAdapter& out, JStatus* status);

    JTiffIFD* parentIfd;                             // not owned; null for the root
    JByteStream* stream;                             // not owned
    std::vector<std::unique_ptr<JTiffIFD>> subIfds;  // in the order read
    std::unique_ptr<JTiffIFD> nextIfdNode;           // only for kind First

protected:
    JTiffSource* source() const { return m_source; }

private:
    friend std::unique_ptr<JTiffIFD> readTiffHeader(JByteStream& stream, int64_t size);

    // Reads the table at an absolute offset with the current base offset.
    void readTable(int64_t offset);
    // A sub-directory of this one read at an absolute offset and appended to
    // subIfds; nothing when it may not be read or reading it fails.
    JTiffIFD* readChild(int32_t kind, int64_t offset);
    // A maker note with its own TIFF header starting at `start`: its byte
    // order, and offsets relative to that start. Failures are swallowed and
    // what was read stays.
    void readMakerNoteWithHeader(int64_t start);
    // The maker note whose value starts at `at`, by the make.
    void readMakerNote(int64_t at);
    // Reads what an entry points at.
    void follow(const JTiffLink& link);

    JTiffSource* m_source;                       // not owned, except by the root:
    std::unique_ptr<JTiffSource> m_ownedSource;  // set on the root by readTiffHeader
};

// Reads the header and the tree of a TIFF file or block held by the stream,
// which has `size` bytes. Throws JEx "Invalid TIFF byte order specifier",
// "Invalid TIFF header", or the first directory's error.
[[nodiscard]] std::unique_ptr<JTiffIFD> readTiffHeader(JByteStream& stream, int64_t size);
