#pragma once
// The metadata record of one image: its path parts, its size and pixel format,
// the TIFF, TIFF/EP and EXIF tags, the XMP, IPTC and ICC blocks, the JPEG
// markers it carried, and the GPS and maker-note sub-records. It travels with
// the image from reading to saving, so that nothing the photographer's camera
// or software recorded is lost.
//
// A plain value without a lock: one thread at a time, the thread of the
// operation that owns the image. It is never copy-constructed; copies are made
// with the deep `assign`, and several sources are combined with `merge`, where
// for every field the first source that has it wins.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/metadata/jjpegmarker.h"
#include "core/metadata/jmetasubrecords.h"
#include "core/metadata/jmetavalues.h"

// The tag fields in record order, X(type, name). "JArray<char>" fields hold an
// ASCII tag as stored, with its terminating zero; "JArray<uint8_t>" fields hold
// undefined or byte tags and whole blocks. Declaration, copy, merge and
// comparison are all generated from this one list.
#define JIMAGEMETADATA_FIELDS(X)                    \
    X(JOptional<int32_t>, width)                    \
    X(JOptional<int32_t>, height)                   \
    X(JOptional<JPixelType>, pixelType)             \
    X(JOptional<int32_t>, depth)                    \
    X(JOptional<JCompression>, compression)         \
    X(JOptional<int32_t>, quality)                  \
    X(JOptional<JImageFileType>, fileType)          \
    X(JArray<char>, imageDescription)               \
    X(JArray<char>, make)                           \
    X(JArray<char>, model)                          \
    X(JOptional<int32_t>, orientation)              \
    X(JOptional<float>, xResolution)                \
    X(JOptional<float>, yResolution)                \
    X(JOptional<JResolutionUnit>, resolutionUnit)   \
    X(JArray<char>, software)                       \
    X(JArray<char>, dateTime)                       \
    X(JArray<char>, artist)                         \
    X(JArray<float>, yCbCrCoefficients)             \
    X(JArray<int32_t>, yCbCrSubSampling)            \
    X(JOptional<int32_t>, yCbCrPositioning)         \
    X(JArray<float>, referenceBlackWhite)           \
    X(JArray<uint8_t>, xmp)                         \
    X(JArray<int32_t>, cfaRepeatPatternDim)         \
    X(JArray<uint8_t>, cfaPattern)                  \
    X(JOptional<float>, batteryLevel)               \
    X(JArray<char>, batteryLevelText)               \
    X(JArray<char>, copyright)                      \
    X(JArray<float>, exposureTime)                  \
    X(JArray<float>, fNumber)                       \
    X(JArray<uint8_t>, iptc)                        \
    X(JArray<uint8_t>, iccProfile)                  \
    X(JOptional<int32_t>, exposureProgram)          \
    X(JArray<char>, spectralSensitivity)            \
    X(JArray<int32_t>, isoSpeedRatings)             \
    X(JArray<uint8_t>, oecf)                        \
    X(JOptional<int32_t>, interlace)                \
    X(JArray<int32_t>, timeZoneOffset)              \
    X(JOptional<int32_t>, selfTimerMode)            \
    X(JArray<char>, dateTimeOriginal)               \
    X(JOptional<float>, compressedBitsPerPixel)     \
    X(JOptional<float>, shutterSpeedValue)          \
    X(JOptional<float>, apertureValue)              \
    X(JArray<float>, brightnessValue)               \
    X(JArray<float>, exposureBiasValue)             \
    X(JOptional<float>, exposureCompensation)       \
    X(JOptional<float>, maxApertureValue)           \
    X(JArray<float>, subjectDistance)               \
    X(JOptional<int32_t>, meteringMode)             \
    X(JOptional<int32_t>, lightSource)              \
    X(JOptional<int32_t>, flash)                    \
    X(JArray<float>, focalLength)                   \
    X(JArray<float>, flashEnergy)                   \
    X(JArray<uint8_t>, spatialFrequencyResponse)    \
    X(JArray<uint8_t>, noise)                       \
    X(JOptional<float>, focalPlaneXResolution)      \
    X(JOptional<float>, focalPlaneYResolution)      \
    X(JOptional<int32_t>, focalPlaneResolutionUnit) \
    X(JOptional<uint32_t>, imageNumber)             \
    X(JArray<char>, securityClassification)         \
    X(JArray<char>, imageHistory)                   \
    X(JArray<int32_t>, subjectLocation)             \
    X(JArray<float>, exposureIndex)                 \
    X(JOptional<int32_t>, sensingMethod)            \
    X(JArray<char>, dateTimeDigitized)              \
    X(JArray<uint8_t>, componentsConfiguration)     \
    X(JArray<uint8_t>, userComment)                 \
    X(JArray<char>, subSecTime)                     \
    X(JArray<char>, subSecTimeOriginal)             \
    X(JArray<char>, subSecTimeDigitized)            \
    X(JOptional<int32_t>, colorSpace)               \
    X(JOptional<int32_t>, pixelXDimension)          \
    X(JOptional<int32_t>, pixelYDimension)          \
    X(JArray<char>, relatedSoundFile)               \
    X(JArray<uint8_t>, fileSource)                  \
    X(JOptional<int32_t>, sceneType)                \
    X(JOptional<int32_t>, customRendered)           \
    X(JOptional<int32_t>, exposureMode)             \
    X(JOptional<int32_t>, whiteBalance)             \
    X(JOptional<float>, digitalZoomRatio)           \
    X(JOptional<int32_t>, focalLengthIn35mmFilm)    \
    X(JOptional<int32_t>, sceneCaptureType)         \
    X(JOptional<float>, gainControl)                \
    X(JOptional<int32_t>, contrast)                 \
    X(JOptional<int32_t>, saturation)               \
    X(JOptional<int32_t>, sharpness)                \
    X(JArray<uint8_t>, deviceSettingDescription)    \
    X(JOptional<int32_t>, subjectDistanceRange)     \
    X(JArray<char>, imageUniqueId)                  \
    X(JOptional<JJpegSource>, jpegSource)

// The owned sub-records, X(type, name); each may be null.
#define JIMAGEMETADATA_SUBRECORDS(X) \
    X(JGpsInfo, gps)                 \
    X(JCanonInfo, canon)             \
    X(JNikon1Info, nikon1)           \
    X(JNikon2Info, nikon2)           \
    X(JPentaxInfo, pentax)           \
    X(JCasioInfo, casio)

// A fraction as a file stored it, with the value a field of the record took
// from it (numerator / denominator as a float, 0 for a zero denominator).
struct JStoredFraction {
    int64_t numerator = 0;
    int64_t denominator = 0;
    float value = 0.0f;
    bool operator==(const JStoredFraction&) const = default;
};

class JImageMetadata {
public:
    // Every field unset or empty, no markers, no sub-records, path "unnamed.tif".
    JImageMetadata();
    ~JImageMetadata();
    JImageMetadata(const JImageMetadata&) = delete;
    JImageMetadata& operator=(const JImageMetadata&) = delete;

    // Back to a new record, path included.
    void reset();
    void clearMarkers();

    // Sets the five path parts from a path; any string is accepted.
    void setPath(const QString& path);
    // Absolute, cleaned of "." and ".." segments and doubled slashes.
    const QString& filePath() const { return m_filePath; }
    // The part of the given path before its last "/": "." without one, "/" when
    // the only slash is the first character.
    const QString& dirPath() const { return m_dirPath; }
    const QString& fileName() const { return m_fileName; }
    // The file name up to its last ".", and what follows that dot.
    const QString& baseName() const { return m_baseName; }
    const QString& extension() const { return m_extension; }

    // Makes this record a deep copy of `other`: paths, fields, markers and
    // sub-records; a sub-record `other` lacks is removed here.
    void assign(const JImageMetadata& other);
    // Fills what this record lacks from `other`; paths are never touched. A
    // sub-record `other` has is created here when missing and merged field by
    // field. Markers are taken, as copies, only while this record has none.
    void merge(const JImageMetadata& other);

    // Same paths, fields, marker contents and sub-record contents.
    bool operator==(const JImageMetadata& other) const;

    JIMAGEMETADATA_FIELDS(JMETA_DECLARE_FIELD)

    // Kept JPEG marker segments in file order.
    JJpegMarkerList jpegMarkers;

    // How the file spelled its fractions, by a key the file layer makes of the
    // tag and the value's place (fractionKey). A save writes a value as the
    // stored fraction while the field still holds the value it gave, so a
    // camera's 0/0 ("unknown") stays 0/0 and 999/100 stays 999/100. This is
    // spelling, not content: copied and merged (first wins) with the fields,
    // but left out of the comparison.
    std::map<uint64_t, JStoredFraction> storedFractions;
    static uint64_t fractionKey(uint32_t space, uint32_t tag, uint32_t index) {
        return uint64_t(space & 0xFFFF) << 48 | uint64_t(tag & 0xFFFF) << 32 | index;
    }

    // The DateTime the last save wrote into its file and into `dateTime`:
    // the record's DateTime differs from the source's only by that save.
    QByteArray savedDateTime;

#define JIMAGEMETADATA_DECLARE_SUBRECORD(T, name) std::unique_ptr<T> name;
    JIMAGEMETADATA_SUBRECORDS(JIMAGEMETADATA_DECLARE_SUBRECORD)
#undef JIMAGEMETADATA_DECLARE_SUBRECORD

private:
    QString m_filePath;
    QString m_dirPath;
    QString m_fileName;
    QString m_baseName;
    QString m_extension;
};
