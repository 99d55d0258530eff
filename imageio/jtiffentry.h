#pragma once
// Reading TIFF directory entries: the bytes a directory tree is read from, with
// the limits that keep a hostile file from taking unbounded time or memory,
// and one entry's value converted into the field kinds of the metadata record.
//
// The same reader parses TIFF files and the Exif block of every JPEG, so every
// count, offset and size here comes from outside and is checked before use:
// sizes are computed in 64 bits, a value whose bytes are not all inside the
// data is absent, and the total of value bytes a tree may read is bounded.
//
// Threads: a source and its entries belong to the thread reading the tree.

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/io/jbytestream.h"
#include "core/joptional.h"

// The data a directory tree is read from, shared by all its directories.
class JTiffSource {
public:
    // Directories one tree may hold: real files have a handful, and the limit
    // keeps a file whose pointers fan out or loop from multiplying work.
    static constexpr int32_t kMaxDirectories = 64;
    // Entries one tree may hold: real files have a few hundred, and
    // overlapping directories of 65535 entries each must not multiply work.
    static constexpr int64_t kMaxEntries = 131072;

    // size: the number of bytes the stream holds.
    JTiffSource(JByteStream& stream, int64_t size);
    JTiffSource(const JTiffSource&) = delete;
    JTiffSource& operator=(const JTiffSource&) = delete;

    JByteStream& stream() const { return m_stream; }
    int64_t size() const { return m_size; }

    // Whether [offset, offset + length) lies inside the data.
    [[nodiscard]] bool holds(int64_t offset, int64_t length) const {
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }

    // Whether a directory at this absolute offset may still be read: none read
    // there before and the tree not full.
    [[nodiscard]] bool canAdmitDirectory(int64_t offset) const;
    // Records a directory about to be read; false when it may not be.
    [[nodiscard]] bool admitDirectory(int64_t offset);

    // Takes n bytes from the allowance for tag values. A sound file reads each
    // value once, so the allowance (a multiple of the data's size) is only ever
    // spent by entries that point at the same large block over and over.
    [[nodiscard]] bool spendValueBytes(int64_t n);
    // Of n entries a directory declares, how many may still be read.
    [[nodiscard]] int64_t takeEntries(int64_t n);

private:
    JByteStream& m_stream;
    const int64_t m_size;
    std::unordered_set<int64_t> m_directories;  // absolute offsets read so far
    int64_t m_valueBytesLeft;
    int64_t m_entriesLeft = kMaxEntries;
};

// TIFF field types.
namespace JTiffType {
inline constexpr uint16_t Byte = 1;
inline constexpr uint16_t Ascii = 2;
inline constexpr uint16_t Short = 3;
inline constexpr uint16_t Long = 4;
inline constexpr uint16_t Rational = 5;
inline constexpr uint16_t SByte = 6;
inline constexpr uint16_t Undefined = 7;
inline constexpr uint16_t SShort = 8;
inline constexpr uint16_t SLong = 9;
inline constexpr uint16_t SRational = 10;
inline constexpr uint16_t Float = 11;
inline constexpr uint16_t Double = 12;
// An offset of a directory (EXIF and GPS pointers, SubIFDs): read as Long.
inline constexpr uint16_t Ifd = 13;
}  // namespace JTiffType

// Bytes of one element of a field type; 0 for a type this reader does not know.
int32_t tiffTypeSize(uint16_t type);

// The key under which the record keeps a stored fraction
// (JImageMetadata::storedFractions): GPS tags apart from the others, and the
// EXIF numbers of fields that TIFF/EP numbers differently under the TIFF/EP
// number, so a fraction read under either is found by a save writing either.
uint64_t tiffFractionKey(bool gps, uint16_t tag, int32_t index);

// Numeric conversion of a value read from a file into a field: integers take
// the value truncated towards zero and clamped to their range (NaN gives 0);
// floats take it rounded, overflowing to infinity.
template <typename T>
T tiffConvert(double v);

// One directory entry as read. The value starts at `valueOffset`, an absolute
// position in the data: the entry's own 4-byte field when count x size is at
// most 4, else the offset stored there plus the directory's base offset.
//
// The readers never throw. An entry of an unknown type, with count 0, whose
// bytes are not all inside the data, or whose count is beyond what an array
// holds leaves the field untouched. Counts are checked against the bytes left
// in the data before anything is allocated: raw bytes take no more memory
// than the data holds, and numeric arrays (whose elements may be wider than
// the stored ones) hold at most kMaxValues, so a hostile count never costs
// more memory than a real file's values. An array reader
// replaces the field's contents; an optional reader sets the first element.
struct JTiffEntry {
    // More values than any tag of a real file holds (a million strips is a
    // million-row image): numeric arrays stay within 64 MiB.
    static constexpr int64_t kMaxValues = int64_t(1) << 24;

    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    int64_t valueOffset = 0;
    JTiffSource* source = nullptr;

    // count x the type's size, in 64 bits.
    int64_t byteSize() const { return int64_t(count) * tiffTypeSize(type); }
    // A known type, a count above 0 and every byte inside the data.
    [[nodiscard]] bool isPresent() const;

    // ASCII text: cut at the first zero byte within the count, and stored with
    // one terminating zero, so a text that lacks its zero keeps every letter.
    void read(JArray<char>& text) const;
    // Raw bytes: one-byte types as stored, others converted element by element.
    void read(JArray<uint8_t>& bytes) const;
    void read(JArray<int16_t>& values) const { readArray(values); }
    void read(JArray<uint16_t>& values) const { readArray(values); }
    void read(JArray<int32_t>& values) const { readArray(values); }
    void read(JArray<uint32_t>& values) const { readArray(values); }
    void read(JArray<float>& values) const { readArray(values); }
    template <typename T>
    void read(JOptional<T>& value) const;

    // The value's bytes exactly as the data holds them, whatever the type.
    void readRaw(JArray<uint8_t>& bytes) const;
    // The numerators and denominators of a RATIONAL or SRATIONAL value as
    // stored; nothing for other types or a value that cannot be read whole.
    void readFractions(std::vector<std::pair<int64_t, int64_t>>& fractions) const;

private:
    // Checks presence, spends the allowance and seeks to the value; false when
    // the value is to be treated as absent.
    bool begin() const;
    // Whether an array of `count` elements may be allocated: at most `limit`
    // of them, and every byte of the value inside the data.
    bool mayAllocate(int64_t limit) const;
    // The next element in the entry's own type, as a double.
    double nextElement() const;
    template <typename T>
    void readArray(JArray<T>& values) const;
};
