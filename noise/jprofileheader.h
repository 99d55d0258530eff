#pragma once
// The camera header of a noise profile: 17 optional fields that describe the
// camera and shooting conditions, the choice tables the editors offer for
// them, their display texts, and the names of profile files and folders.
//
// Threads: a header is a plain value used by one thread at a time. The choice
// tables are built once, on first use (safe from any thread), and are
// read-only afterwards.

#include <QString>
#include <QStringList>
#include <cstdint>

#include "core/jchoicelist.h"
#include "core/joptional.h"

class JImageMetadata;
class JMatchCriteria;
class QDataStream;

class JProfileHeader {
public:
    // Field ids: the order of the binary form and of the matching criteria.
    enum FieldId : int32_t {
        Maker = 0,
        Model,
        Film,
        Iso,
        Multisampling,
        ShutterSpeed,
        ExposureComp,
        Megapixels,
        Quality,
        Sharpness,
        Illuminant,
        Contrast,
        Saturation,
        Temperature,
        ColorSpace,
        Author,
        Comment,
        FieldCount
    };
    // What a field holds in memory.
    enum class ValueKind { Text, Integer, Real, None };

    JOptional<QString> maker;
    JOptional<QString> model;
    JOptional<QString> film;
    JOptional<int32_t> iso;
    JOptional<int32_t> multisampling;
    JOptional<float> shutterspeed;  // seconds
    JOptional<float> exposurecomp;  // stops
    JOptional<int32_t> megapixels;  // whole megapixels
    JOptional<int32_t> quality;     // 1 RAW/Tiff .. 4 JPEG Coarse
    JOptional<int32_t> sharpness;   // level 1 Lowest .. 5 Highest
    JOptional<int32_t> illuminant;  // EXIF LightSource code
    JOptional<int32_t> contrast;    // level
    JOptional<int32_t> saturation;  // level
    JOptional<float> temperature;   // degrees Celsius
    JOptional<QString> colorspace;
    JOptional<QString> author;
    JOptional<QString> comment;

    // All fields unset, holding the empty text, 0 or 0.0. The choice tables
    // are not built here but on their first use, once translations can exist.
    JProfileHeader() = default;

    // Equal when every field is equal as an optional: both unset (whatever
    // they hold), or both set with equal values (floats compared exactly).
    bool equals(const JProfileHeader& other) const;
    // Copies all values and set flags, unset fields included.
    void assign(const JProfileHeader& other) { *this = other; }

    // The field name ("maker" .. "comment"), the element name of the text
    // form and the key stem of the matching criteria; null for a bad id.
    static const char* fieldName(int32_t id);
    // The type code stored beside a field: 0 text, 1 integer, 2 real, -1 for
    // a bad id. Megapixels is an integer in memory but carries code 2.
    static int32_t typeCode(int32_t id);
    static ValueKind valueKind(int32_t id);
    // The field of an id when it holds that kind of value, else null.
    JOptional<QString>* textField(int32_t id);
    const JOptional<QString>* textField(int32_t id) const;
    JOptional<int32_t>* integerField(int32_t id);
    const JOptional<int32_t>* integerField(int32_t id) const;
    JOptional<float>* realField(int32_t id);
    const JOptional<float>* realField(int32_t id) const;

    // EXIF Sharpness/Contrast/Saturation code to level: 0 gives 3 (Medium),
    // 1 gives 1 (Lowest), 2 gives 5 (Highest); any other code clears the field.
    void setSharpnessFromExif(int32_t code);
    void setContrastFromExif(int32_t code);
    void setSaturationFromExif(int32_t code);
    void setIlluminant(int32_t code) { illuminant.set(code); }

    // Sets the fields an image's metadata record supplies (maker, model, ISO,
    // shutter speed, exposure compensation, sharpness, contrast, saturation,
    // illuminant, author, colour space, quality) and always megapixels; the
    // other fields keep their values and flags, so callers start from a fresh
    // header. Reads only the record's own fields: maker-note values reach it
    // through the record's merge, where the EXIF tags win.
    void fillFromMetadata(const JImageMetadata& m);

    // Called on a library profile's header with the header of an image (which
    // already carries the criteria's overrides): false when the two cannot
    // match, else true with `distance` set (untouched on false). Smaller is
    // closer. Defined with the criteria (noise/jmatchcriteria.cpp).
    [[nodiscard]] bool matchDistance(const JProfileHeader& image, const JMatchCriteria& criteria,
                                     float& distance) const;

    // The library sub-folder of this camera (profileSubfolder of maker, model
    // and film, an unset field counting as empty).
    QString libraryFolder() const;

    // Conversions between values and rows of the shutter-speed, exposure and
    // temperature tables. shutterSpeedIndex has no upper clamp: very long
    // exposures give rows past the table, so callers that index clamp.
    static int32_t shutterSpeedIndex(float seconds);
    static float shutterSpeedFromIndex(int32_t index);
    static int32_t exposureCompIndex(float stops);
    static float exposureCompFromIndex(int32_t index);
    static int32_t temperatureIndex(float celsius);
    static float temperatureFromIndex(int32_t index);

    // Display texts: "---" for an unset field, "???" for a set code or level
    // that its table does not list.
    QString makerText() const;
    QString modelText() const;
    QString filmText() const;
    QString megapixelsText() const;
    QString isoText() const;
    QString multisamplingText() const;
    QString shutterSpeedText() const;
    QString exposureCompText() const;
    QString illuminantText() const;
    QString sharpnessText() const;
    QString contrastText() const;
    QString saturationText() const;
    QString qualityText() const;
    QString temperatureText() const;
    QString colorSpaceText() const;
    QString authorText() const;
    QString commentText() const;
    static QString levelText(const JOptional<int32_t>& field);

    // The proposed base name of a profile file (no folder, no extension).
    QString defaultFileName() const;

    // The forms stored in profile files. writeXml writes the informative
    // text form (UTF-8, as a byte block), which readers never interpret;
    // writeBinary the 17-entry binary form of the current profile version.
    // Both throw JEx when the stream fails.
    static void writeXml(QDataStream& s, const JProfileHeader& h);
    static void writeBinary(QDataStream& s, const JProfileHeader& h);
    // The text form of the header, as writeXml stores it.
    static QString xmlText(const JProfileHeader& h);
    // The five XML specials as entities: " & ' < >.
    static QString xmlEscape(const QString& text);
    // Read the binary header of the three profile versions into h: V4 sets
    // or clears the fields it has entries for and leaves the others alone,
    // V3 and V2 every field they hold and exposurecomp (set to 0). A damaged
    // or short header throws JEx "Invalid version or corrupted noise profile",
    // with h partly filled, so callers read into a header of their own.
    static void readV2(QDataStream& s, JProfileHeader& h);
    static void readV3(QDataStream& s, JProfileHeader& h);
    static void readV4(QDataStream& s, JProfileHeader& h);
};

// Letters, digits and "_" of s, in order; everything else is dropped.
QString cleanFileName(const QString& s);
// "/maker/model[/film]" with cleaned names and "other" for an empty maker or
// model; emptiness is judged before cleaning.
QString profileSubfolder(const QString& maker, const QString& model, const QString& film);

// prefix and n ("%s%d") when isSet, else prefix and "X".
QString fileNamePart(const char* prefix, bool isSet, int32_t n);
// Short level code for file names: 1 Lo2, 2 Lo1, 3 Med, 4 Hi1, 5 Hi2, else "???".
QString levelCode(int32_t level);

// Choice tables of the header fields, built on first use.
void initProfileChoices();
bool profileChoicesReady();
const ChoiceList& illuminantChoices();
const ChoiceList& levelChoices();
const ChoiceList& qualityChoices();
const ChoiceList& multisamplingChoices();
const ChoiceList& temperatureChoices();
const ChoiceList& shutterSpeedChoices();
const ChoiceList& exposureCompChoices();
const QStringList& colorSpaceChoices();
const QStringList& isoChoices();
const QStringList& megapixelsChoices();
