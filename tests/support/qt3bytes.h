#pragma once
// Builds the bytes of a big-endian data-stream file by hand, independently of
// the program's own writer, for golden fixtures of the profile and settings
// files.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <initializer_list>

class Qt3Bytes {
public:
    Qt3Bytes& i32(int64_t v) {
        const uint32_t u = uint32_t(v);
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.append(char((u >> shift) & 0xFF));
        return *this;
    }
    Qt3Bytes& f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return i32(u);
    }
    Qt3Bytes& floats(std::initializer_list<float> fs) {
        for (float f : fs)
            f32(f);
        return *this;
    }
    // Byte count and big-endian UTF-16 units.
    Qt3Bytes& text(const QString& s) {
        i32(int64_t(s.size()) * 2);
        for (QChar c : s) {
            m_bytes.append(char(c.unicode() >> 8));
            m_bytes.append(char(c.unicode() & 0xFF));
        }
        return *this;
    }
    Qt3Bytes& nullText() { return i32(0xFFFFFFFFll); }
    // The empty C string: count 1 and its NUL.
    Qt3Bytes& cEmpty() {
        i32(1);
        m_bytes.append('\0');
        return *this;
    }
    Qt3Bytes& block(const QByteArray& b) {
        i32(b.size());
        m_bytes.append(b);
        return *this;
    }
    Qt3Bytes& raw(const QByteArray& b) {
        m_bytes.append(b);
        return *this;
    }

    const QByteArray& bytes() const { return m_bytes; }
    operator const QByteArray&() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
