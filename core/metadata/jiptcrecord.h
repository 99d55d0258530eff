#pragma once
// The IPTC-IIM application record (record 2) of an image as texts, and the
// parser that fills it from the record's opaque IPTC block. The metadata viewer
// builds one for each showing. Plain values; any thread, one at a time.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "core/joptional.h"

// Fields in record order: X(type, name, dataset number of record 2). A QString
// keeps the last occurrence of its dataset, a QStringList every occurrence in
// block order.
#define JIPTC_FIELDS(X)                        \
    X(QString, recordVersion, 0)               \
    X(QString, objectName, 5)                  \
    X(QString, editStatus, 7)                  \
    X(QString, urgency, 10)                    \
    X(QString, category, 15)                   \
    X(QStringList, supplementalCategories, 20) \
    X(QString, fixtureId, 22)                  \
    X(QStringList, keywords, 25)               \
    X(QString, releaseDate, 30)                \
    X(QString, releaseTime, 35)                \
    X(QString, specialInstructions, 40)        \
    X(QString, dateCreated, 55)                \
    X(QString, timeCreated, 60)                \
    X(QString, originatingProgram, 65)         \
    X(QString, programVersion, 70)             \
    X(QStringList, byline, 80)                 \
    X(QStringList, bylineTitle, 85)            \
    X(QString, city, 90)                       \
    X(QString, provinceState, 95)              \
    X(QString, countryCode, 100)               \
    X(QString, countryName, 101)               \
    X(QString, transmissionReference, 103)     \
    X(QString, headline, 105)                  \
    X(QString, credit, 110)                    \
    X(QString, source, 115)                    \
    X(QString, copyrightNotice, 116)           \
    X(QStringList, contact, 118)               \
    X(QString, caption, 120)                   \
    X(QStringList, writerEditor, 122)

// The dataset numbers of the record's fields, by the fields' names
// (kIptcDataset.keywords is 25), for those who name a dataset by its field.
struct JIptcDatasetNumbers {
#define JIPTC_NUMBER(T, name, dataset) uint8_t name = dataset;
    JIPTC_FIELDS(JIPTC_NUMBER)
#undef JIPTC_NUMBER
};
inline constexpr JIptcDatasetNumbers kIptcDataset{};

struct JIptcRecord {
#define JIPTC_DECLARE(T, name, dataset) T name;
    JIPTC_FIELDS(JIPTC_DECLARE)
#undef JIPTC_DECLARE

    bool operator==(const JIptcRecord&) const = default;
};

// Fills `out` from an IPTC-IIM block, replacing everything it held. Malformed
// data is never an error: the walk ends at the first dataset that does not fit
// and keeps what was read before it. Texts are ISO 8859-1, or UTF-8 when the
// envelope's coded character set (dataset 1:90) declares UTF-8.
void parseIptc(JIptcRecord& out, const JArray<unsigned char>& block);

// A dataset that a save left out because its text gives a place: its record
// and number, which of the datasets of that record and number it was in
// block order (0 for the first), and whether it was the last of them, the one
// that a reader keeping one value of a dataset (parseIptc) shows.
struct JIptcLeftOut {
    uint8_t record = 0;
    uint8_t number = 0;
    int32_t occurrence = 0;
    bool last = true;
    bool operator==(const JIptcLeftOut&) const = default;
};

// The block as a save that leaves the position out writes it: without the
// datasets whose text gives a place (bytesHoldPosition: a keyword
// "geo:lat=48.137500", a caption "Marienplatz, 48.1375, 11.5750"), every other
// dataset byte for byte in its order ("geotagged", the city, the creator's
// address). What follows a dataset that does not fit is no dataset a reader
// can trust and is left out too. Unset when nothing remains. With
// `leftOut`, the datasets that went for their text are added to it in block
// order, so that the save can say which.
[[nodiscard]] JArray<unsigned char> iptcWithoutPosition(
    const JArray<unsigned char>& block, std::vector<JIptcLeftOut>* leftOut = nullptr);
// The block a save writes: as it is when the save keeps the position, else
// without it (and the datasets left out added to `leftOut`, if given).
[[nodiscard]] JArray<unsigned char> iptcForSave(const JArray<unsigned char>& block,
                                                bool keepPosition,
                                                std::vector<JIptcLeftOut>* leftOut = nullptr);

// One character per byte, of the byte's value (ISO 8859-1); zero bytes included.
QString decodeIptcText(const unsigned char* bytes, int32_t n);
