#pragma once
// Value kinds of the image metadata record and its sub-records: the code types
// of its structural fields, the text and byte arrays that hold tags as stored,
// and the per-field copy and merge that the records' field lists expand into.
// Plain values: used by one thread at a time, nothing is locked.

#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/joptional.h"

// Codes of the record's structural fields. Each has a type of its own so that a
// file type can never be stored where a pixel type belongs. Values read from a
// file may lie outside the named ones; readers of a code handle that.
enum class JPixelType : int32_t { Rgb = 0, Grayscale = 1 };
enum class JImageFileType : int32_t { Tiff = 0, TiffEp = 1, TiffExif = 2, Jpeg = 3, JpegExif = 4 };
enum class JResolutionUnit : int32_t { Inch = 0, Centimeter = 1 };
enum class JCompression : int32_t { None = 0, Jpeg = 1 };
enum class JJpegSource : int32_t { Tiff = 0, Jpeg = 1 };

// A text field holds an ASCII tag as stored: its count includes the terminating
// zero byte when the file had one. Readers stop at the first zero byte and never
// read past the count, so a text without a zero byte is its count characters.
inline int32_t textLength(const JArray<char>& text) {
    if (!text.isSet())
        return 0;
    const void* nul = std::memchr(text.data(), 0, size_t(text.count()));
    return nul ? int32_t(static_cast<const char*>(nul) - text.data()) : text.count();
}
inline QByteArray textOf(const JArray<char>& text) {
    return QByteArray(text.data(), textLength(text));
}
// Stores the bytes followed by a terminating zero, as an ASCII tag is written.
inline void setText(JArray<char>& text, const QByteArray& bytes) {
    text.resize(int32_t(bytes.size()) + 1);
    std::memcpy(text.data(), bytes.constData(), size_t(bytes.size()));
}

// Deep copy and first-wins merge of one field, for every field kind. The record
// and sub-record field lists expand into calls of these, so adding a field to a
// list is all it takes to have it copied and merged.
template <typename T>
void copyField(JOptional<T>& to, const JOptional<T>& from) {
    to = from;
}
template <typename T>
void copyField(JArray<T>& to, const JArray<T>& from) {
    to.assign(from);  // an empty source empties the target
}
template <typename T, size_t N>
void copyField(std::array<T, N>& to, const std::array<T, N>& from) {
    for (size_t i = 0; i < N; ++i)
        copyField(to[i], from[i]);
}

template <typename T>
void mergeField(JOptional<T>& to, const JOptional<T>& from) {
    to.merge(from);
}
template <typename T>
void mergeField(JArray<T>& to, const JArray<T>& from) {
    to.merge(from);
}
template <typename T, size_t N>
void mergeField(std::array<T, N>& to, const std::array<T, N>& from) {
    for (size_t i = 0; i < N; ++i)
        mergeField(to[i], from[i]);
}

// Expansions used with the field-list macros: X(type, name) or X(type, name, tag).
#define JMETA_DECLARE_FIELD(T, name, ...) T name;
#define JMETA_COPY_FIELD(T, name, ...) copyField(name, other.name);
#define JMETA_MERGE_FIELD(T, name, ...) mergeField(name, other.name);
#define JMETA_EQUAL_FIELD(T, name, ...) &&(name == other.name)
