#pragma once
// Record fields made from plain values and read back as bytes, for tests that
// fill or inspect a metadata record.

#include <QByteArray>
#include <cstdint>
#include <initializer_list>

#include "core/metadata/jmetavalues.h"

// An array field holding the listed values.
template <typename T>
JArray<T> arr(std::initializer_list<T> v) {
    return JArray<T>(v.begin(), int32_t(v.size()));
}

// A text field: the bytes with a terminating zero byte, or as they are.
inline JArray<char> textField(const QByteArray& bytes, bool terminated = true) {
    JArray<char> t;
    if (terminated)
        setText(t, bytes);
    else
        t.assign(bytes.constData(), int32_t(bytes.size()));
    return t;
}

inline JArray<uint8_t> arrayOf(const QByteArray& b) {
    return JArray<uint8_t>(reinterpret_cast<const uint8_t*>(b.constData()), int32_t(b.size()));
}

inline QByteArray bytesOf(const JArray<uint8_t>& a) {
    return QByteArray(reinterpret_cast<const char*>(a.data()), a.count());
}
