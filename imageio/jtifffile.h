#pragma once
// TIFF files: loading into an image document, reading only the metadata, and
// saving a document; and the metadata of the TIFF block a JPEG's Exif marker
// carries.
//
// Threads: one object per operation, used by the thread that made it.

#include <QString>
#include <cstdint>
#include <memory>

#include "core/io/jbytestream.h"
#include "imageio/jtiffifd.h"

class JImage;
class JImageAdapter;
class JImageMetadata;
class JStatus;
struct JSaveInfo;

class JTiffFile {
public:
    JTiffFile();
    ~JTiffFile();
    JTiffFile(const JTiffFile&) = delete;
    JTiffFile& operator=(const JTiffFile&) = delete;

    // mode: one of JLoadMode (imageio/jimagefile.h).
    void load(const QString& path, JImage& image, int mode, JStatus* status);
    void save(JImage& image, const JSaveInfo& info, JStatus* status);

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

// Fills the record with the file's metadata, path included, without pixels.
// Throws JEx.
void readTiffInfo(const QString& path, JImageMetadata& record);
// Fills the record from a TIFF block in memory (a JPEG's Exif block); the path
// is not set. Any bytes are safe: the result is a record or a JEx.
void readTiffInfoFromMemory(const char* data, int64_t size, JImageMetadata& record);
