#pragma once
// Save options of the two file formats and the save request resolved from
// them. The options are kept in the settings store and, per folder, in batch
// files; both are outside input, so resolving a request checks every value.
//
// Threads: plain value types without shared state; any thread may use its own
// objects.

#include <QDataStream>
#include <QSettings>
#include <QString>
#include <cstdint>

#include "core/io/jsavefile.h"
#include "core/joptional.h"
#include "core/metadata/jmetavalues.h"

class JImageMetadata;

// One save request, filled by TiffOptions::resolve or JpegOptions::resolve and
// setDefaults, then given the target path.
struct JSaveInfo {
    QString path;
    // What the save does with a link or a file at the path.
    JSaveRules rules;
    JImageFileType fileType = JImageFileType::Tiff;
    int32_t quality = 100;  // JPEG only
    int32_t depth = 8;      // TIFF only; JPEG is always 8
    JPixelType pixelType = JPixelType::Rgb;
    bool writeImage = false;
    bool writeReducedImage = false;  // no writer makes a reduced image
    bool saveIPTC = false;
    bool saveGPS = false;
    bool saveICC = false;
    bool saveXMP = false;  // TIFF only

    // Sets the flags every save of a document uses; the record is not consulted.
    void setDefaults(const JImageMetadata& record);
};

// The format fields of a source record that resolution reads.
struct JSourceFormat {
    JOptional<JImageFileType> fileType;
    JOptional<JPixelType> pixelType;
    JOptional<int32_t> depth;

    // Takes the three fields from any record that holds them as optionals of
    // codes with these values.
    template <class Record>
    static JSourceFormat of(const Record& record) {
        JSourceFormat f;
        if (record.fileType.isSet())
            f.fileType.set(JImageFileType(int32_t(record.fileType.value())));
        if (record.pixelType.isSet())
            f.pixelType.set(JPixelType(int32_t(record.pixelType.value())));
        if (record.depth.isSet())
            f.depth.set(int32_t(record.depth.value()));
        return f;
    }
};

class TiffOptions {
public:
    bool useOrigFormat = true;
    // Stored as their codes; values read from outside may be none of the
    // named ones, and resolve handles that.
    JImageFileType format = JImageFileType::TiffExif;
    bool useOrigPixelType = true;
    JPixelType pixelType = JPixelType::Rgb;
    bool useOrigDepth = true;
    int32_t depth = 16;
    bool saveICCProfile = true;
    bool saveIPTCData = true;
    bool saveGPSInfo = true;

    // Fills type, pixel type, depth and the metadata flags of the request from
    // the options and the source image's record.
    template <class Record>
    void resolve(const Record& source, JSaveInfo& info) const {
        resolve(JSourceFormat::of(source), info);
    }
    void resolve(const JSourceFormat& source, JSaveInfo& info) const;

    // Each field under prefix + "/" + its name; missing or unreadable entries
    // give the defaults.
    void readSettings(QSettings& settings, const QString& prefix);
    void writeSettings(QSettings& settings, const QString& prefix) const;

    bool operator==(const TiffOptions&) const = default;
};

class JpegOptions {
public:
    bool useOrigPixelType = true;
    JPixelType pixelType = JPixelType::Rgb;  // stored as its code
    int32_t compressionQuality = 100;
    bool saveEXIFData = true;
    bool saveICCProfile = true;
    bool saveIPTCData = true;
    bool saveGPSInfo = true;

    // Whether a save writes the position. A JPEG keeps it in its EXIF block,
    // so without EXIF data none is written, in XMP neither: what the options
    // dialog shows is what the file gets.
    bool writesGps() const { return saveGPSInfo && saveEXIFData; }

    template <class Record>
    void resolve(const Record& source, JSaveInfo& info) const {
        resolve(JSourceFormat::of(source), info);
    }
    void resolve(const JSourceFormat& source, JSaveInfo& info) const;

    void readSettings(QSettings& settings, const QString& prefix);
    void writeSettings(QSettings& settings, const QString& prefix) const;

    bool operator==(const JpegOptions&) const = default;
};

// The settings prefixes the program stores the options under.
inline const char* const kTiffOptionsPrefix = "tiffopts/TiffOptions";
inline const char* const kJpegOptionsPrefix = "jpegopts/JpegOptions";

// Byte forms embedded per folder in batch files: bools as one byte (only 1 is
// true), integers as 32-bit signed, in the stream's byte order (big-endian
// unless the caller changed it). 18 bytes for TIFF, 13 for JPEG. A short read
// leaves the options unchanged and the stream's status says so.
QDataStream& operator<<(QDataStream& s, const TiffOptions& o);
QDataStream& operator>>(QDataStream& s, TiffOptions& o);
QDataStream& operator<<(QDataStream& s, const JpegOptions& o);
QDataStream& operator>>(QDataStream& s, JpegOptions& o);
