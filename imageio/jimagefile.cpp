#include "imageio/jimagefile.h"

#include <QFileInfo>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/jstatus.h"
#include "imageio/jimage.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtifffile.h"

namespace {

QString lowerExtension(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

}  // namespace

bool isJpegExtension(const QString& ext) {
    const QString e = ext.toLower();
    return e == "jpg" || e == "jpe" || e == "jps" || e == "jpeg";
}

bool isTiffExtension(const QString& ext) {
    const QString e = ext.toLower();
    return e == "tif" || e == "tiff";
}

QString imageFileFilter() {
    return QStringLiteral(
               "All recognized images (*.tif *.TIF *.tiff *.TIFF *.jpg *.JPG *.jpe *.JPE *.jpeg "
               "*.JPEG *.jps *.JPS)") +
           QStringLiteral(";;TIFF images (*.tif *.TIF *.tiff *.TIFF)") +
           QStringLiteral(";;JPEG images (*.jpg *.JPG *.jpe *.JPE *.jpeg *.JPEG *.jps *.JPS)");
}

JImageFormat formatOfPath(const QString& path) {
    const QString ext = lowerExtension(path);
    if (isTiffExtension(ext))
        return JImageFormat::Tiff;
    if (isJpegExtension(ext))
        return JImageFormat::Jpeg;
    throw JEx(JTR("Unrecognized file type '%1'").arg(ext));
}

JImageFormat formatOfExistingFile(const QString& path) {
    if (!QFileInfo::exists(path))
        throw JEx(JTR("File does not exist"));
    return formatOfPath(path);
}

JImageFormat formatOfFileType(int32_t fileType) {
    if (fileType < JFileTypeCode::Tiff || fileType > JFileTypeCode::JpegExif)
        throw JEx(JTR("Internal error: Invalid file format"));
    return fileType <= JFileTypeCode::TiffExif ? JImageFormat::Tiff : JImageFormat::Jpeg;
}

void readImageFile(const QString& path, JImage& image, int mode, JStatus* status) {
    if (!status)
        status = JStatus::silent();
    const JImageFormat format = formatOfExistingFile(path);
    if (format == JImageFormat::Tiff)
        JTiffFile().load(path, image, mode, status);
    else
        JJpegFile().load(path, image, mode, status);
    const JJpegSource source = format == JImageFormat::Jpeg ? JJpegSource::Jpeg : JJpegSource::Tiff;
    if (mode == JLoadMode::UndoBuffer) {
        // The undo side stands for this document's own file, whatever file
        // its pixels came from.
        JRasterPyramid* undoSide = image.alternate();
        if (undoSide) {
            undoSide->metadata().setPath(image.metadata().filePath());
            undoSide->metadata().jpegSource.set(source);
        }
    } else {
        image.metadata().setPath(path);
        image.metadata().jpegSource.set(source);
    }
}

void readImageInfo(const QString& path, JImageMetadata& record) {
    if (formatOfPath(path) == JImageFormat::Tiff) {
        readTiffInfo(path, record);
        record.jpegSource.set(JJpegSource::Tiff);
    } else {
        JJpegFile().readInfo(path, record);
        record.jpegSource.set(JJpegSource::Jpeg);
    }
}

void writeImageFile(JImage& image, const JSaveInfo& info, JStatus* status) {
    if (!status)
        status = JStatus::silent();
    if (formatOfFileType(info.fileType) == JImageFormat::Tiff)
        JTiffFile().save(image, info, status);
    else
        JJpegFile().save(image, info, status);
    // The record now describes the file as saved, so that a later save that
    // takes its format from the source uses these values.
    JImageMetadata& record = image.metadata();
    record.setPath(info.path);
    record.fileType.set(JImageFileType(info.fileType));
    record.pixelType.set(JPixelType(info.pixelType));
    record.depth.set(info.depth);
}
