#include "imageio/jtifffile.h"

#include <fcntl.h>
#include <QFileInfo>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/jstatus.h"
#include "core/io/jstreamdevice.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jtiffwriter.h"

JTiffFile::JTiffFile() = default;

JTiffFile::~JTiffFile() = default;

void JTiffFile::load(const QString& path, JImage& image, int mode, JStatus* status) {
    if (!status)
        status = JStatus::silent();
    open(path);
    // Everything is checked before the document is touched, so that a file
    // that cannot be read leaves the user's image and undo step as they were.
    const JTiffIFD& d = validatedImage();
    const int32_t width = d.ifdMetadata.width.value();
    const int32_t height = d.ifdMetadata.height.value();
    if (mode == JLoadMode::UndoBuffer && (image.width() != width || image.height() != height))
        throw JEx(JTR("Size of undo image does not match current image"));

    JRasterPyramid* target = nullptr;
    if (mode == JLoadMode::Open) {
        image.resetToSize(width, height);
        target = image.pyramid();
    } else {
        target = image.prepareAlternateOfSize(width, height);
    }
    // The reader finishes every row, and each finished row brings the coarser
    // levels up to date band by band.
    JRasterPyramidAdapter adapter(target);
    adapter.setUpdateLevels(true);
    readPixels(adapter, status);
    readMetadata(target->metadata());
    close();

    if (mode == JLoadMode::Revert)
        image.commitAlternate(JTR("revert"));
    else if (mode == JLoadMode::UndoBuffer)
        image.markAlternateAsUndo(QString());
}

void JTiffFile::save(JImage& image, const JSaveInfo& info, JStatus* status) {
    JRasterPyramidAdapter adapter(image.pyramid());
    writeTiffFile(image.metadata(), adapter, info, status, image.pixelsRotated());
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
