#pragma once
// Builds TIFF byte blocks by hand for tests: a header in either byte order and
// image file directories with chosen tags, types, counts and offsets, including
// the malformed ones real tools refuse to write (offsets past the end, loops,
// wrong types, huge counts). Values are laid out the way a writer would: four
// bytes or fewer inline, anything longer in a block after the data written so
// far. Positions are returned so that directories can point at each other.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class TiffBuilder {
public:
    enum Type : uint16_t {
        BYTE = 1,
        ASCII = 2,
        SHORT = 3,
        LONG = 4,
        RATIONAL = 5,
        SBYTE = 6,
        UNDEFINED = 7,
        SSHORT = 8,
        SLONG = 9,
        SRATIONAL = 10,
        FLOAT = 11,
        DOUBLE = 12,
    };

    // One directory entry. Either value bytes (already in the file's byte order,
    // placed inline or in a block), or a raw 32-bit field written as it stands.
    struct Entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        std::vector<uint8_t> value;
        bool raw = false;
        uint32_t rawField = 0;
    };

    // A directory under construction; entries keep the order they are added in.
    class Ifd {
    public:
        explicit Ifd(const TiffBuilder& b) : m_b(&b) {}

        Ifd& shorts(uint16_t tag, std::initializer_list<uint32_t> v) {
            return shortsOf(tag, std::vector<uint32_t>(v));
        }
        Ifd& shortsOf(uint16_t tag, const std::vector<uint32_t>& v) {
            Entry e{tag, SHORT, uint32_t(v.size()), {}, false, 0};
            for (uint32_t x : v)
                m_b->put16(e.value, uint16_t(x));
            return add(std::move(e));
        }
        Ifd& sshorts(uint16_t tag, std::initializer_list<int32_t> v) {
            Entry e{tag, SSHORT, uint32_t(v.size()), {}, false, 0};
            for (int32_t x : v)
                m_b->put16(e.value, uint16_t(int16_t(x)));
            return add(std::move(e));
        }
        Ifd& longs(uint16_t tag, std::initializer_list<uint32_t> v) {
            return longsOf(tag, std::vector<uint32_t>(v));
        }
        Ifd& longsOf(uint16_t tag, const std::vector<uint32_t>& v) {
            Entry e{tag, LONG, uint32_t(v.size()), {}, false, 0};
            for (uint32_t x : v)
                m_b->put32(e.value, x);
            return add(std::move(e));
        }
        Ifd& slongs(uint16_t tag, std::initializer_list<int32_t> v) {
            Entry e{tag, SLONG, uint32_t(v.size()), {}, false, 0};
            for (int32_t x : v)
                m_b->put32(e.value, uint32_t(x));
            return add(std::move(e));
        }
        Ifd& rationals(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> v) {
            Entry e{tag, RATIONAL, uint32_t(v.size()), {}, false, 0};
            for (const auto& [n, d] : v) {
                m_b->put32(e.value, n);
                m_b->put32(e.value, d);
            }
            return add(std::move(e));
        }
        Ifd& srationals(uint16_t tag, std::initializer_list<std::pair<int32_t, int32_t>> v) {
            Entry e{tag, SRATIONAL, uint32_t(v.size()), {}, false, 0};
            for (const auto& [n, d] : v) {
                m_b->put32(e.value, uint32_t(n));
                m_b->put32(e.value, uint32_t(d));
            }
            return add(std::move(e));
        }
        Ifd& floats(uint16_t tag, std::initializer_list<float> v) {
            Entry e{tag, FLOAT, uint32_t(v.size()), {}, false, 0};
            for (float x : v) {
                uint32_t u;
                std::memcpy(&u, &x, 4);
                m_b->put32(e.value, u);
            }
            return add(std::move(e));
        }
        Ifd& doubles(uint16_t tag, std::initializer_list<double> v) {
            Entry e{tag, DOUBLE, uint32_t(v.size()), {}, false, 0};
            for (double x : v) {
                uint64_t u;
                std::memcpy(&u, &x, 8);
                m_b->put64(e.value, u);
            }
            return add(std::move(e));
        }
        // The text's bytes; with `nul` a terminating zero is added and counted.
        Ifd& ascii(uint16_t tag, const std::string& text, bool nul = true) {
            Entry e{tag, ASCII, 0, {}, false, 0};
            e.value.assign(text.begin(), text.end());
            if (nul)
                e.value.push_back(0);
            e.count = uint32_t(e.value.size());
            return add(std::move(e));
        }
        // Bytes of a one-byte type (BYTE, SBYTE, UNDEFINED or ASCII).
        Ifd& bytes(uint16_t tag, uint16_t type, const std::vector<uint8_t>& v) {
            return add(Entry{tag, type, uint32_t(v.size()), v, false, 0});
        }
        // An entry written exactly as given: the 32-bit field holds an inline
        // value or an offset, whatever type and count claim.
        Ifd& raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
            return add(Entry{tag, type, count, {}, true, field});
        }
        Ifd& add(Entry e) {
            m_entries.push_back(std::move(e));
            return *this;
        }
        const std::vector<Entry>& entries() const { return m_entries; }

    private:
        const TiffBuilder* m_b;
        std::vector<Entry> m_entries;
    };

    // With the header: "II" or "MM", 42, and a first-directory offset that
    // setFirstIfd fills in. Without: an empty block in that byte order, for the
    // embedded structures of maker notes.
    explicit TiffBuilder(bool bigEndian = false, bool header = true) : m_bigEndian(bigEndian) {
        if (header) {
            m_bytes.push_back(bigEndian ? 'M' : 'I');
            m_bytes.push_back(bigEndian ? 'M' : 'I');
            put16(m_bytes, 42);
            put32(m_bytes, 0);
        }
    }

    bool bigEndian() const { return m_bigEndian; }
    Ifd ifd() const { return Ifd(*this); }

    // Appends bytes at the next even position and returns where they start.
    uint32_t append(const std::vector<uint8_t>& data) {
        align();
        const uint32_t at = uint32_t(m_bytes.size());
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return at;
    }
    uint32_t append(const std::string& data) {
        return append(std::vector<uint8_t>(data.begin(), data.end()));
    }
    // 16-bit samples in the file's byte order.
    uint32_t appendSamples16(const std::vector<uint16_t>& samples) {
        std::vector<uint8_t> data;
        for (uint16_t s : samples)
            put16(data, s);
        return append(data);
    }

    // Where the next directory written without value blocks would start.
    uint32_t nextPosition() const { return uint32_t((m_bytes.size() + 1) & ~size_t(1)); }

    // Writes the value blocks of the directory, then its table and the next
    // offset; returns the table's position.
    uint32_t writeIfd(const Ifd& d, uint32_t next = 0) {
        const std::vector<uint32_t> fields = placeValues(d);
        align();
        const uint32_t at = uint32_t(m_bytes.size());
        m_bytes.resize(m_bytes.size() + tableBytes(d), 0);
        fillTable(at, d, fields, next);
        return at;
    }
    // The same, with all value blocks placed after the table (so that the
    // table's position is known before the values: nextPosition() is exact).
    uint32_t writeIfdTableFirst(const Ifd& d, uint32_t next = 0) {
        align();
        const uint32_t at = uint32_t(m_bytes.size());
        m_bytes.resize(m_bytes.size() + tableBytes(d), 0);
        fillTable(at, d, placeValues(d), next);
        return at;
    }

    void setFirstIfd(uint32_t offset) { patch32(4, offset); }
    void patch32(uint32_t at, uint32_t v) {
        std::vector<uint8_t> b;
        put32(b, v);
        std::memcpy(&m_bytes[at], b.data(), 4);
    }
    void truncate(size_t n) { m_bytes.resize(n); }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::string str() const { return std::string(m_bytes.begin(), m_bytes.end()); }

    void put16(std::vector<uint8_t>& out, uint16_t v) const {
        if (m_bigEndian) {
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v));
        } else {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
    }
    void put32(std::vector<uint8_t>& out, uint32_t v) const {
        if (m_bigEndian) {
            put16(out, uint16_t(v >> 16));
            put16(out, uint16_t(v));
        } else {
            put16(out, uint16_t(v));
            put16(out, uint16_t(v >> 16));
        }
    }
    void put64(std::vector<uint8_t>& out, uint64_t v) const {
        if (m_bigEndian) {
            put32(out, uint32_t(v >> 32));
            put32(out, uint32_t(v));
        } else {
            put32(out, uint32_t(v));
            put32(out, uint32_t(v >> 32));
        }
    }

private:
    void align() {
        if (m_bytes.size() & 1)
            m_bytes.push_back(0);
    }
    static size_t tableBytes(const Ifd& d) { return 2 + 12 * d.entries().size() + 4; }
    // Each entry's 32-bit field: the raw field, the inline bytes in file order,
    // or the position of the value block appended here.
    std::vector<uint32_t> placeValues(const Ifd& d) {
        std::vector<uint32_t> fields;
        for (const Entry& e : d.entries()) {
            if (e.raw) {
                fields.push_back(e.rawField);
            } else if (e.value.size() <= 4) {
                std::vector<uint8_t> inl = e.value;
                inl.resize(4, 0);
                uint32_t f;
                std::memcpy(&f, inl.data(), 4);
                fields.push_back(f);
            } else {
                fields.push_back(append(e.value));
            }
        }
        return fields;
    }
    void fillTable(uint32_t at, const Ifd& d, const std::vector<uint32_t>& fields, uint32_t next) {
        std::vector<uint8_t> t;
        put16(t, uint16_t(d.entries().size()));
        for (size_t i = 0; i < d.entries().size(); ++i) {
            const Entry& e = d.entries()[i];
            put16(t, e.tag);
            put16(t, e.type);
            put32(t, e.count);
            const uint32_t f = fields[i];
            if (e.raw) {
                put32(t, f);
            } else if (e.value.size() <= 4) {
                const size_t p = t.size();
                t.resize(p + 4);
                std::memcpy(&t[p], &f, 4);
            } else {
                put32(t, f);
            }
        }
        put32(t, next);
        std::memcpy(&m_bytes[at], t.data(), t.size());
    }

    bool m_bigEndian;
    std::vector<uint8_t> m_bytes;
};
