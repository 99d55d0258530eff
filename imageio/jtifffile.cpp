/*
 * Ties an open file stream to the directory tree parsed from it, and offers whole-image,
 * metadata-only and in-memory reading on top. Opening parses the tree at once; validation, pixels
 * and metadata then work from that tree until closing drops it. The tree reads through the stream
 * it was parsed from, so the stream has to outlive it.
 */
#include "imageio/jtifffile.h"

#include <fcntl.h>
#include <QFileInfo>

#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"

JTiffFile::JTiffFile() = default;

JTiffFile::~JTiffFile() = default;

void JTiffFile::open(const QString& path) {
    close();
    m_stream.open(path, O_RDONLY);
    m_size = QFileInfo(path).size();
    readRoot();
}

void JTiffFile::readRoot() {
    // Dropped before parsing, so a parse that throws leaves no tree from an earlier read.
    m_root.reset();
    m_root = readTiffHeader(m_stream, m_size);
}

JTiffIFD& JTiffFile::validatedImage() {
    if (!m_root)
        throw JEx(JTR("No image data in file"));
    JTiffIFD& d = *m_root->findImageIfd();
    d.validateImage();
    return d;
}

void JTiffFile::readPixels(JImageAdapter& out, JStatus* status) {
    validatedImage().readImage(out, status);
}

void JTiffFile::readMetadata(JImageMetadata& record) const {
    if (m_root)
        m_root->readMetadata(record);
}

void JTiffFile::close() {
    // The tree goes first because its source holds a reference to the stream.
    m_root.reset();
    m_stream.close();
    m_size = 0;
}

void JTiffFile::readInfo(const QString& path, JImageMetadata& record) {
    readTiffInfo(path, record);
}

void JTiffFile::readExif(const char* data, int64_t size, JImageMetadata& record) {
    readTiffInfoFromMemory(data, size, record);
}

void readTiffImage(const QString& path, JImageMetadata& record, const JImageTarget& target,
                   JStatus* status) {
    JTiffFile file;
    file.open(path);
    const JTiffIFD& d = file.validatedImage();
    JImageAdapter& out = target(d.ifdMetadata.width.value(), d.ifdMetadata.height.value());
    file.readPixels(out, status);
    // Collected apart from the caller's record, which stays unchanged if anything up to here
    // throws.
    JImageMetadata read;
    file.readMetadata(read);
    file.close();
    read.setPath(path);
    read.jpegSource.set(JJpegSource::Tiff);
    record.assign(read);
}

void readTiffInfo(const QString& path, JImageMetadata& record) {
    JTiffFile file;
    file.open(path);
    file.readMetadata(record);
    record.setPath(path);
    file.close();
}

void readTiffInfoFromMemory(const char* data, int64_t size, JImageMetadata& record) {
    if (!data || size <= 0)
        throw JEx(JTR("Unexpected end of file"));
    JMemDevice device(data, size);
    JByteStream stream(&device);
    // Declared after device and stream, so it is destroyed before them.
    const std::unique_ptr<JTiffIFD> root = readTiffHeader(stream, size);
    root->readMetadata(record);
}
