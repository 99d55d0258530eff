#pragma once
// Sub-records of the image metadata record: the GPS directory and the maker
// notes of five camera kinds. The TIFF reader stores each directory entry by
// tag number into the field that the lists below name; the record copies and
// merges them; only the GPS fields are interpreted anywhere.
// Plain values used through their record, by one thread at a time.

#include <array>
#include <cstdint>

#include "core/metadata/jmetavalues.h"

// Each list is X(type, field, tag number), in record order.
#define JGPSINFO_FIELDS(X)                   \
    X(JArray<uint8_t>, versionId, 0)         \
    X(JArray<char>, latitudeRef, 1)          \
    X(JArray<float>, latitude, 2)            \
    X(JArray<char>, longitudeRef, 3)         \
    X(JArray<float>, longitude, 4)           \
    X(JOptional<uint8_t>, altitudeRef, 5)    \
    X(JOptional<float>, altitude, 6)         \
    X(JArray<float>, timeStamp, 7)           \
    X(JArray<char>, satellites, 8)           \
    X(JArray<char>, status, 9)               \
    X(JArray<char>, measureMode, 10)         \
    X(JOptional<float>, dop, 11)             \
    X(JArray<char>, speedRef, 12)            \
    X(JOptional<float>, speed, 13)           \
    X(JArray<char>, trackRef, 14)            \
    X(JOptional<float>, track, 15)           \
    X(JArray<char>, imgDirectionRef, 16)     \
    X(JOptional<float>, imgDirection, 17)    \
    X(JArray<char>, mapDatum, 18)            \
    X(JArray<char>, destLatitudeRef, 19)     \
    X(JArray<float>, destLatitude, 20)       \
    X(JArray<char>, destLongitudeRef, 21)    \
    X(JArray<float>, destLongitude, 22)      \
    X(JArray<char>, destBearingRef, 23)      \
    X(JOptional<float>, destBearing, 24)     \
    X(JArray<char>, destDistanceRef, 25)     \
    X(JOptional<float>, destDistance, 26)    \
    X(JArray<uint8_t>, processingMethod, 27) \
    X(JArray<uint8_t>, areaInformation, 28)  \
    X(JArray<char>, dateStamp, 29)           \
    X(JOptional<int32_t>, differential, 30)

#define JCANONINFO_FIELDS(X)               \
    X(JArray<uint16_t>, tag0, 0)           \
    X(JArray<uint16_t>, cameraSettings, 1) \
    X(JArray<uint16_t>, tag3, 3)           \
    X(JArray<uint16_t>, tag4, 4)           \
    X(JArray<char>, tag6, 6)               \
    X(JArray<char>, tag7, 7)               \
    X(JOptional<uint32_t>, tag8, 8)        \
    X(JArray<char>, tag9, 9)               \
    X(JArray<uint16_t>, tag10, 10)         \
    X(JOptional<uint32_t>, tag12, 12)      \
    X(JOptional<int16_t>, tag13, 13)       \
    X(JArray<int16_t>, tag15, 15)

#define JNIKON1INFO_FIELDS(X)         \
    X(JArray<char>, tag2, 2)          \
    X(JOptional<uint16_t>, tag3, 3)   \
    X(JOptional<uint16_t>, tag4, 4)   \
    X(JOptional<uint16_t>, tag5, 5)   \
    X(JOptional<uint16_t>, tag6, 6)   \
    X(JOptional<uint16_t>, tag7, 7)   \
    X(JOptional<float>, tag8, 8)      \
    X(JArray<char>, tag9, 9)          \
    X(JOptional<float>, tag10, 10)    \
    X(JOptional<uint16_t>, tag11, 11) \
    X(JArray<uint32_t>, tag3840, 0x0F00)

// Tag 16 comes last, as the maker note keeps it.
#define JNIKON2INFO_FIELDS(X)          \
    X(JArray<uint8_t>, tag1, 1)        \
    X(JArray<uint16_t>, isoSetting, 2) \
    X(JArray<char>, tag3, 3)           \
    X(JArray<char>, tag4, 4)           \
    X(JArray<char>, tag5, 5)           \
    X(JArray<char>, tag6, 6)           \
    X(JArray<char>, tag7, 7)           \
    X(JArray<char>, tag8, 8)           \
    X(JOptional<float>, tag10, 10)     \
    X(JArray<char>, tag15, 15)         \
    X(JArray<char>, tag128, 128)       \
    X(JArray<char>, tag130, 130)       \
    X(JOptional<float>, tag133, 133)   \
    X(JOptional<float>, tag134, 134)   \
    X(JArray<uint8_t>, tag136, 136)    \
    X(JArray<uint8_t>, tag16, 16)

// Slots rather than tags: the reader decides which tag goes to which slot.
using JPentaxSlots = std::array<JOptional<uint16_t>, 16>;
using JCasioSlots = std::array<JOptional<uint16_t>, 12>;
#define JPENTAXINFO_FIELDS(X) X(JPentaxSlots, values, 0)
#define JCASIOINFO_FIELDS(X) X(JCasioSlots, values, 0)

// The value operations every sub-record has, generated from its field list:
// construction leaves every optional unset and every array empty, copying is
// deep, merge is field by field and first-wins.
#define JMETA_SUBRECORD_OPS(Class, FIELDS)      \
    Class() = default;                          \
    Class(const Class& other) {                 \
        *this = other;                          \
    }                                           \
    Class& operator=(const Class& other) {      \
        if (&other != this) {                   \
            FIELDS(JMETA_COPY_FIELD)            \
        }                                       \
        return *this;                           \
    }                                           \
    void merge(const Class& other) {            \
        FIELDS(JMETA_MERGE_FIELD)               \
    }                                           \
    bool operator==(const Class& other) const { \
        return true FIELDS(JMETA_EQUAL_FIELD);  \
    }

struct JGpsInfo {
    JGPSINFO_FIELDS(JMETA_DECLARE_FIELD)
    JMETA_SUBRECORD_OPS(JGpsInfo, JGPSINFO_FIELDS)
};

struct JCanonInfo {
    JCANONINFO_FIELDS(JMETA_DECLARE_FIELD)
    JMETA_SUBRECORD_OPS(JCanonInfo, JCANONINFO_FIELDS)
};

// No reader fills this kind; records still carry, copy and merge it.
struct JNikon1Info {
    JNIKON1INFO_FIELDS(JMETA_DECLARE_FIELD)
    JMETA_SUBRECORD_OPS(JNikon1Info, JNIKON1INFO_FIELDS)
};

struct JNikon2Info {
    JNIKON2INFO_FIELDS(JMETA_DECLARE_FIELD)
    JMETA_SUBRECORD_OPS(JNikon2Info, JNIKON2INFO_FIELDS)
};

struct JPentaxInfo {
    JPENTAXINFO_FIELDS(JMETA_DECLARE_FIELD)
    JMETA_SUBRECORD_OPS(JPentaxInfo, JPENTAXINFO_FIELDS)
};

struct JCasioInfo {
    JCASIOINFO_FIELDS(JMETA_DECLARE_FIELD)
    JMETA_SUBRECORD_OPS(JCasioInfo, JCASIOINFO_FIELDS)
};
