#include "imageio/jtifffile.h"

#include <fcntl.h>
#include <QFileInfo>

#include "core/jex.h"
#include "core/jimagemetadata.h"
#include "core/jstreamdevice.h"

JTiffFile::JTiffFile() = default;

JTiffFile::~JTiffFile() = default;

// TODO: the document is not built yet. Once it is, this is: open(path);
// validatedImage() (before anything is sized, so a refused file leaves the
// document as it was); in undo-buffer mode the document's width and height
// must equal the image's, else "Size of undo image does not match current
// image"; open mode resetToSize, the others prepareAlternateOfSize; a pyramid
// adapter with both level updates on; readPixels; revert commits the
// alternate as tr("revert"), undo-buffer marks it as undo with an empty label;
// readMetadata into the record of the image that was loaded; close().
void JTiffFile::load(const QString&, JImage&, int, JStatus*) {
    throw JEx(JTR("Reading TIFF files is not supported yet"));
}

// TODO: once the document exists, this is writeTiffFile (imageio/jtiffwriter.h)
// with the current pyramid's record, a row adapter over its level 0, and
// whether the current pixels were turned since they were read.
void JTiffFile::save(JImage&, const JSaveInfo&, JStatus*) {
    throw JEx(JTR("Writing TIFF files is not supported yet"));
}

void JTiffFile::open(const QString& path) {
    close();
    m_stream.open(path, O_RDONLY);
    m_size = QFileInfo(path).size();
    readRoot();
}

void JTiffFile::readRoot() {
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
    const std::unique_ptr<JTiffIFD> root = readTiffHeader(stream, size);
    root->readMetadata(record);
}
