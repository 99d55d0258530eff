#include "imageio/jimagefile.h"

#include <QFileInfo>

#include "core/jex.h"
#include "core/jimagemetadata.h"
#include "core/jstatus.h"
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
    // TODO: once the document exists, name the loaded image's record here:
    // UndoBuffer: the alternate record gets setPath(current record's
    // filePath()) and jpegSource := (format == Jpeg); Revert and Open: the
    // current record gets setPath(path) and jpegSource likewise.
}

void readImageInfo(const QString& path, JImageMetadata& record) {
    if (formatOfPath(path) == JImageFormat::Tiff) {
        readTiffInfo(path, record);
        record.jpegSource.set(JJpegSource::Tiff);
    } else {
        JJpegFile().readInfo(path, record);
        // TODO: record.jpegSource := 1 once the record exists.
    }
}

void writeImageFile(JImage& image, const JSaveInfo& info, JStatus* status) {
    if (!status)
        status = JStatus::silent();
    if (formatOfFileType(info.fileType) == JImageFormat::Tiff)
        JTiffFile().save(image, info, status);
    else
        JJpegFile().save(image, info, status);
    // TODO: once the document exists, the current record describes the file as
    // saved: setPath(info.path), fileType, pixelType and depth from info.
}
