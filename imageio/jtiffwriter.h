#pragma once
// Writing TIFF files in three flavours (plain TIFF, TIFF/EP, TIFF/Exif) with
// the image's metadata carried over, and building the TIFF block that a
// JPEG/Exif file carries in its Exif marker.
//
// Layout of what is written, every offset even (a skipped byte is zero):
//   0  "II", 42, the offset of IFD0
//   8  the image as one uncompressed strip (files only)
//      the value blocks of IFD0 that do not fit in their entries, in the order
//      the entries are added
//      TIFF/Exif: the EXIF directory's value blocks, then its table
//      with GPS asked for and present: the GPS directory's blocks and table
//      IFD0's table: entry count, entries ascending by tag, next offset 0
// Tables are laid out in a memory buffer while the strip is streamed, so the
// whole file is written front to back and the offset of IFD0 is known before
// the first byte goes out.
//
// Threads: everything runs in the calling thread, which alone uses the record
// and the pixel source while a save runs.

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <map>
#include <vector>

#include "core/metadata/jimagemetadata.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffentry.h"

class JImageAdapter;
class JStatus;

// The fractions written for a real number. Between 1e-8 and 1e6 in magnitude
// the value is scaled by powers of ten until the numerator reaches 1e6 or the
// denominator 1e8, then truncated (72 is 7200000/100000, 0.5 is
// 5000000/10000000); smaller magnitudes and NaN give 0/1; larger ones are
// whole numbers over 1. The numerator is clamped to the field's range, so a
// negative value gives 0/1 as unsigned and a huge one the largest numerator.
struct JTiffRational {
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    bool operator==(const JTiffRational&) const = default;
};
struct JTiffSRational {
    int32_t numerator = 0;
    int32_t denominator = 1;
    bool operator==(const JTiffSRational&) const = default;
};
[[nodiscard]] JTiffRational tiffRational(float x);
[[nodiscard]] JTiffSRational tiffSRational(float x);

// Bytes of a TIFF structure being laid out, in little-endian order, whose
// first byte will lie at file offset `base`.
class JTiffOutBuffer {
public:
    explicit JTiffOutBuffer(int64_t base = 0) : m_base(base) {}

    // The file offset of the next byte.
    int64_t position() const { return m_base + int64_t(m_bytes.size()); }
    // Adds one zero byte when the position is odd.
    void alignEven();

    void putUInt8(uint8_t v) { m_bytes.push_back(v); }
    void putUInt16(uint16_t v);
    void putUInt32(uint32_t v);
    void putBytes(const void* data, int64_t n);
    // One value converted to a field type. Integer types take the value
    // truncated toward zero and clamped to their range (NaN gives 0).
    void putValue(double v, uint16_t type);
    // Overwrites four bytes already laid out at a file offset.
    void patchUInt32(int64_t position, uint32_t v);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    int64_t m_base;
    std::vector<uint8_t> m_bytes;
};

// An entry of a directory being written. A value of at most 4 bytes sits in
// the entry itself, left-justified with zero bytes after it; a longer one is
// a block elsewhere in the structure at `offset`.
struct JTiffOutEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    bool isInline = true;
    uint32_t offset = 0;
    uint8_t inlineValue[4] = {0, 0, 0, 0};
};

// Whether a directory's text and byte fields go out as the record has them,
// or, in a save that leaves the position out, without those that give a
// place (bytesHoldPosition: a street-imagery app's capture data in
// ImageDescription, a pair in UserComment, an XMP packet with GPS in
// DeviceSettingDescription).
enum class JTiffTexts { AsTheyAre, WithoutPosition };

// One directory being written: entries are added in any order, each value
// block going into the buffer as soon as its entry is added; the table is
// written last, sorted by tag. Adding a tag twice keeps the first.
//
// Given the record (setTexts), every field of it that goes into the
// directory is told to the thread's JFieldsLeftOutLog as written: those
// added as fields, and those whose value a caller made from a field and
// names with `from`. A field that is not added, or whose tag was there
// already, is not told.
//
// Given the fractions a record kept from its file, a RATIONAL or SRATIONAL
// value that still equals what its stored fraction gave is written as that
// fraction (see JImageMetadata::storedFractions); other values are converted.
class JTiffOutIfd {
public:
    explicit JTiffOutIfd(JTiffOutBuffer& out,
                         const std::map<uint64_t, JStoredFraction>* fractions = nullptr,
                         bool gps = false)
        : m_out(out), m_fractions(fractions), m_gps(gps) {}

    // One value from an optional; an unset one adds nothing.
    template <typename T>
    void addEntry(uint16_t tag, uint16_t type, const JOptional<T>& v) {
        if (v.isSet())
            addValue(tag, type, double(v.value()), &v);
    }
    // All values of a numeric array; an empty one adds nothing.
    template <typename T>
    void addEntry(uint16_t tag, uint16_t type, const JArray<T>& a) {
        if (a.isSet() &&
            addValues(tag, type, a.count(), [&a](int32_t i) { return double(*a.at(i)); }))
            wrote(&a);
    }
    // A text as ASCII, ending with a NUL (added when the record's has none);
    // or the bytes of a byte array unchanged as BYTE or UNDEFINED. Left out
    // when the directory's texts go without the position and these give one;
    // the thread's JFieldsLeftOutLog then hears the tag and, when the bytes
    // are a field of the record given to setTexts, its name.
    void addEntry(uint16_t tag, uint16_t type, const JArray<char>& bytes);
    void addEntry(uint16_t tag, uint16_t type, const JArray<uint8_t>& bytes);
    void setTexts(JTiffTexts texts, const JImageMetadata* record = nullptr) {
        m_texts = texts;
        m_record = record;
    }
    // One value: the mean of the two elements of a range, else the first.
    void addFloatOfArray(uint16_t tag, uint16_t type, const JArray<float>& a);
    // `from`: the record's field the value was made from, if any.
    void addValue(uint16_t tag, uint16_t type, double v, const void* from = nullptr);
    // Raw bytes as `count` values of the type; the bytes are padded with zeros
    // to count x type size. Never judged: the caller has made them what goes
    // out (the ICC profile, which must not change the colours; IPTC and XMP,
    // cleaned before). `from` as for addValue.
    void addBytes(uint16_t tag, uint16_t type, uint32_t count, const void* data, int64_t n,
                  const void* from = nullptr);

    bool hasTag(uint16_t tag) const;
    const std::vector<JTiffOutEntry>& entries() const { return m_entries; }

    // Writes the table at the next even offset: entry count, the entries
    // ascending by tag, next-directory offset 0. Returns the table's offset.
    [[nodiscard]] uint32_t writeTable();

private:
    // Whether the entry was added.
    template <typename F>
    bool addValues(uint16_t tag, uint16_t type, int32_t count, F&& valueAt) {
        JTiffOutBuffer scratch;
        for (int32_t i = 0; i < count; ++i) {
            const double v = valueAt(i);
            if (!putStoredFraction(scratch, tag, type, i, v))
                scratch.putValue(v, type);
        }
        return place(tag, type, uint32_t(count), scratch.bytes());
    }
    // Writes the stored fraction of value `index` of the tag when there is one
    // that gives v and fits the type; false otherwise.
    bool putStoredFraction(JTiffOutBuffer& out, uint16_t tag, uint16_t type, int32_t index,
                           double v) const;
    // Whether the entry was added: false for a tag added before.
    bool place(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& value);
    // The name of the record's field at `field`, empty for none of them.
    QString fieldName(const void* field) const;
    // Tells the thread's log that the record's field at `field` went out.
    void wrote(const void* field) const;

    JTiffOutBuffer& m_out;
    const std::map<uint64_t, JStoredFraction>* m_fractions;  // not owned; may be null
    bool m_gps;
    JTiffTexts m_texts = JTiffTexts::AsTheyAre;
    const JImageMetadata* m_record = nullptr;  // not owned; names the fields left out
    // Whether the directory leaves out these bytes of the tag, told to the
    // thread's log when it does.
    bool leavesOut(uint16_t tag, const void* field, QByteArrayView bytes) const;
    std::vector<JTiffOutEntry> m_entries;
};

// What a save writes besides the record: the size of the image (the pixels',
// which may differ from the record's), the DateTime text, and whether the
// pixels were turned since the file was read, which makes the record's
// Orientation wrong for them, so 1 is written.
struct JTiffSaveFacts {
    int32_t width = 0;
    int32_t height = 0;
    QByteArray dateTime;  // "yyyy:MM:dd hh:mm:ss", without the NUL
    bool pixelsRotated = false;
};

// Where the image strip lies in the file.
struct JTiffStrip {
    uint32_t offset = 8;
    uint32_t byteCount = 0;
};

// Lays out IFD0 with everything hanging from it (EXIF and GPS directories)
// into the buffer and returns the offset of IFD0's table. `strip` is the
// image written at its offset, or null for a structure without an image (the
// Exif block of a JPEG). Throws JEx when an offset would not fit in 32 bits.
[[nodiscard]] uint32_t writeTiffDirectories(JTiffOutBuffer& out, const JImageMetadata& record,
                                            const JSaveInfo& info, const JTiffSaveFacts& facts,
                                            const JTiffStrip* strip);

// The current local time as DateTime holds it: "yyyy:MM:dd hh:mm:ss".
QByteArray tiffDateTimeNow();

// Saves an image as a TIFF file: info's path, file type 0 to 2, depth 8 or
// 16, RGB or grey. This is the entry the image document's save calls with its
// current record and a row adapter over the full-size image. The file is
// replaced atomically: on any failure (also a cancel through the status) the
// target keeps every byte and the record is unchanged; after success the
// record's dateTime is the time written into the file. Throws JEx.
void writeTiffFile(JImageMetadata& record, JImageAdapter& image, const JSaveInfo& info,
                   JStatus* status, bool pixelsRotated = false);

// The TIFF block of a JPEG/Exif file's Exif marker (without the "Exif" and two
// zero bytes that precede it in the marker): IFD0 without image tags, the
// EXIF directory with the image's size, and the GPS directory when
// info.saveGPS asks for it. The caller updates the record's dateTime once its
// whole save has succeeded.
void buildExifBlock(const JImageMetadata& record, const JSaveInfo& info,
                    const JTiffSaveFacts& facts, JArray<char>& out);
