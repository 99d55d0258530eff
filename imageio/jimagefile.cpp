/*
 * Chooses between the TIFF and JPEG code and hands the work on. Reading goes by the path's
 * extension, not by the file's content; the chosen reader then runs inside JImage::load(), which
 * decides where its rows go. Writing goes by the file type in the save info and feeds the writer
 * from the current pyramid. It then brings the record in line with the saved file and returns what
 * the logs gathered.
 */
#include "imageio/jimagefile.h"

#include <QFileInfo>

#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jrasterpyramid.h"
#include "imageio/jimage.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtifffile.h"
#include "imageio/jtiffwriter.h"

namespace {

QString lowerExtension(const QString& path) {
    // Takes what follows the last dot: "a.b.TIF" gives "tif", and a name without a dot gives an
    // empty string, which formatOfPath refuses.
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

// Lists the same extensions as isTiffExtension and isJpegExtension, so one added there must be
// added here too.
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
    // A folder or a pipe has no file type to speak of: what it is, is the
    // reason it cannot be read.
    requireFileOrNothing(path, JFileAccess::Read);
    return formatOfPath(path);
}

JImageFormat formatOfFileType(JImageFileType fileType) {
    switch (fileType) {
        case JImageFileType::Tiff:
        case JImageFileType::TiffEp:
        case JImageFileType::TiffExif:
            return JImageFormat::Tiff;
        case JImageFileType::Jpeg:
        case JImageFileType::JpegExif:
            return JImageFormat::Jpeg;
    }
    throw JEx(JTR("Internal error: Invalid file format"));
}

void readImageFile(const QString& path, JImage& image, JLoadMode mode, JStatus* status) {
    if (!status)
        status = JStatus::silent();
    // Settled before load() is called, so a missing file or an unknown extension leaves the
    // document untouched.
    const JImageFormat format = formatOfExistingFile(path);
    image.load(mode, [&](JImageMetadata& record, const JImageTarget& target) {
        if (format == JImageFormat::Tiff)
            readTiffImage(path, record, target, status);
        else
            readJpegImage(path, record, target, status);
    });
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

JSaveReport writeImageFile(JImage& image, const JSaveInfo& info, JStatus* status) {
    if (!status)
        status = JStatus::silent();
    // The writers leave a packet or a field out deep in their marker and
    // directory code; they tell these logs why and which.
    const JXmpLeftOutLog leftOut;
    const JFieldsLeftOutLog fieldsLeftOut;
    JRasterPyramidAdapter rows(image.pyramid());
    // The path plays no part here: a Tiff type with a name ending in .jpg still goes to the TIFF
    // writer.
    if (formatOfFileType(info.fileType) == JImageFormat::Tiff)
        writeTiffFile(image.metadata(), rows, info, status, image.pixelsRotated());
    else
        writeJpegFile(image.metadata(), rows, info, status, image.pixelsRotated());
    // The record now describes the file as saved, so that a later save that
    // takes its format from the source uses these values.
    JImageMetadata& record = image.metadata();
    // These fields are set only once the writer has returned, not when it throws. The turn count
    // and the modified flag are left alone, so a later save passes the same pixelsRotated() again.
    record.setPath(info.path);
    record.fileType.set(info.fileType);
    record.pixelType.set(info.pixelType);
    record.depth.set(info.depth);
    // An empty written list still counts as told, so holds() then denies every field instead of
    // taking all as written.
    return JSaveReport{leftOut.reasons(), fieldsLeftOut.fields(),
                       JFieldsWritten{info.fileType, fieldsLeftOut.written()}, !info.saveGPS};
}
