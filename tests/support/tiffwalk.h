/*
 * Decodes a TIFF file held wholly in memory and throws std::runtime_error when the header is wrong
 * or a position lies outside the bytes. A File settles the byte order once, on construction, and
 * later reads depend on it. A test passes firstIfd() to directory(), which works out where each
 * value lies; raw(), number() and fraction() then read through the resulting Entry. Entries hold
 * positions, not data, so they are meaningful only with the File that made them. Following next is
 * left to the caller.
 */
#pragma once
// A small, independent reader of TIFF structure for tests: the header, the
// directories and their raw entries. It checks what a writer laid out (tag
// order, offsets, pad bytes, types) without going through the program's own
// reader, so a fault shared by both cannot hide. Little- and big-endian.

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tiffwalk {

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t field = 0;        // file position of the 4-byte value field
    uint32_t valueOffset = 0;  // file position of the value
    // True when the value takes 4 bytes or fewer; valueOffset then equals field instead of being
    // read from it.
    bool isInline = true;
};

struct Directory {
    uint32_t offset = 0;
    std::vector<Entry> entries;
    uint32_t next = 0;

    // With duplicate tags the first one wins. The pointer leads into entries, so it dies with the
    // Directory or when that vector changes.
    const Entry* find(uint16_t tag) const {
        for (const Entry& e : entries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    }
};

inline int32_t typeSize(uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            // An unknown type has size 0, so directory() treats it as inline and raw() returns no
            // bytes, rather than rejecting the whole directory.
            return 0;
    }
}

class File {
public:
    explicit File(QByteArray bytes) : m_bytes(std::move(bytes)) {
        if (m_bytes.size() < 8)
            throw std::runtime_error("shorter than a TIFF header");
        if (m_bytes.startsWith("II"))
            m_big = false;
        else if (m_bytes.startsWith("MM"))
            m_big = true;
        else
            throw std::runtime_error("no byte-order mark");
        // Must follow the choice of m_big, because u16() already reads in the file's byte order.
        if (u16(2) != 42)
            throw std::runtime_error("no 42");
    }
    static File load(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open");
        return File(f.readAll());
    }

    const QByteArray& bytes() const { return m_bytes; }
    bool bigEndian() const { return m_big; }
    uint32_t firstIfd() const { return u32(4); }

    uint8_t u8(int64_t at) const {
        check(at, 1);
        return uint8_t(m_bytes[qsizetype(at)]);
    }
    uint16_t u16(int64_t at) const {
        check(at, 2);
        const uint16_t a = u8(at), b = u8(at + 1);
        // The bytes are promoted to int for the shift, hence the cast back. Bytes 00 2A give 42
        // when m_big is set, 2A 00 when it is not.
        return m_big ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
    }
    uint32_t u32(int64_t at) const {
        const uint32_t a = u16(at), b = u16(at + 2);
        return m_big ? (a << 16 | b) : (b << 16 | a);
    }

    Directory directory(uint32_t offset) const {
        Directory d;
        d.offset = offset;
        const uint16_t n = u16(offset);
        for (uint16_t i = 0; i < n; ++i) {
            // A 2-byte count precedes the 12-byte entries: with offset 8, entry 1 starts at 8 + 2
            // + 12 = 22. 64-bit arithmetic keeps large offsets from wrapping.
            const int64_t at = int64_t(offset) + 2 + 12 * int64_t(i);
            Entry e;
            e.tag = u16(at);
            e.type = u16(at + 2);
            e.count = u32(at + 4);
            e.field = uint32_t(at + 8);
            const int64_t size = int64_t(e.count) * typeSize(e.type);
            // Three values of type 3 need 6 bytes, so the field holds an offset; two need 4 and
            // sit in the field itself.
            e.isInline = size <= 4;
            e.valueOffset = e.isInline ? e.field : u32(at + 8);
            check(e.valueOffset, size);
            d.entries.push_back(e);
        }
        d.next = u32(int64_t(offset) + 2 + 12 * int64_t(n));
        return d;
    }

    // The value's bytes as stored.
    QByteArray raw(const Entry& e) const {
        return m_bytes.mid(e.valueOffset, qsizetype(int64_t(e.count) * typeSize(e.type)));
    }
    // Value i converted to a double (rationals as their quotient).
    double number(const Entry& e, uint32_t i = 0) const {
        // Only the end of the file is checked, so the caller must keep i below e.count.
        const int64_t at = int64_t(e.valueOffset) + int64_t(i) * typeSize(e.type);
        switch (e.type) {
            case 1:
            case 7:
                return u8(at);
            case 6:
                return int8_t(u8(at));
            case 3:
                return u16(at);
            case 8:
                return int16_t(u16(at));
            case 4:
                return u32(at);
            case 9:
                return int32_t(u32(at));
            case 5:
                // A zero denominator gives 0.0 instead of a division by zero.
                return u32(at + 4) ? double(u32(at)) / u32(at + 4) : 0.0;
            case 10:
                return int32_t(u32(at + 4)) ? double(int32_t(u32(at))) / int32_t(u32(at + 4)) : 0.0;
            default:
                throw std::runtime_error("no number type");
        }
    }
    // Reads two unsigned halves without looking at e.type, so it suits 8-byte rationals only.
    std::pair<uint32_t, uint32_t> fraction(const Entry& e, uint32_t i = 0) const {
        const int64_t at = int64_t(e.valueOffset) + 8 * int64_t(i);
        return {u32(at), u32(at + 4)};
    }

private:
    void check(int64_t at, int64_t n) const {
        // An empty range may start exactly at the end of the file.
        if (at < 0 || n < 0 || at + n > m_bytes.size())
            throw std::runtime_error("outside the file");
    }

    QByteArray m_bytes;
    bool m_big = false;
};

}  // namespace tiffwalk
