#pragma once
// TIFF files: reading the image and its record, reading only the metadata,
// and the metadata of the TIFF block a JPEG's Exif marker carries. Writing is
// in jtiffwriter.h.
//
// Threads: one object per operation, used by the thread that made it.

#include <QString>
#include <cstdint>
#include <memory>

#include "core/io/jbytestream.h"
#include "core/tiles/jimageadapter.h"
#include "imageio/jtiffifd.h"

class JImageMetadata;
class JStatus;

class JTiffFile {
public:
    JTiffFile();
    ~JTiffFile();
    JTiffFile(const JTiffFile&) = delete;
    JTiffFile& operator=(const JTiffFile&) = delete;

    // Opens the file read-only and reads its directory tree. Throws JEx.
    void open(const QString& path);
    // Reads the tree again from the open file, replacing the previous one.
    void readRoot();
    // The tree's root; null before open.
    JTiffIFD* root() const { return m_root.get(); }
    // The directory of the image, checked: everything a document needs to be
    // sized is known and valid once this returns. Throws JEx with the reason
    // the image cannot be read.
    JTiffIFD& validatedImage();
    // Every row of the image into the adapter, which has the image's size.
    void readPixels(JImageAdapter& out, JStatus* status);
    // The file's metadata, without the path.
    void readMetadata(JImageMetadata& record) const;
    void close();

    static void readInfo(const QString& path, JImageMetadata& record);
    static void readExif(const char* data, int64_t size, JImageMetadata& record);

private:
    JFileStream m_stream;
    int64_t m_size = 0;
    std::unique_ptr<JTiffIFD> m_root;
};

// Reads a whole TIFF file: checks that its image can be read before asking the
// target for rows, so a refused file never reaches the target; fills the
// record (path and source kind included) only when everything succeeded.
// Throws JEx.
void readTiffImage(const QString& path, JImageMetadata& record, const JImageTarget& target,
                   JStatus* status);
// Fills the record with the file's metadata, path included, without pixels.
// Throws JEx.
void readTiffInfo(const QString& path, JImageMetadata& record);
// Fills the record from a TIFF block in memory (a JPEG's Exif block); the path
// is not set. Any bytes are safe: the result is a record or a JEx.
void readTiffInfoFromMemory(const char* data, int64_t size, JImageMetadata& record);
