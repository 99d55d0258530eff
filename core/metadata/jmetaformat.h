#pragma once
// The texts the metadata listing shows for each kind of field of a record:
// "---" for an unset value or an empty array, texts cut to 32 bytes, numbers
// as printf's %g, rationals as fractions, codes by their names.
//
// Threads: pure functions, safe from any thread.

#include <QString>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"

// Up to maxBytes bytes of an ASCII tag as characters ("..." after a longer
// one), every unprintable character shown as a blank. The listing shows 32;
// the narrow metadata viewer panels cut at 24.
QString formatText(const JArray<char>& text, int32_t maxBytes = 32);
// Up to 32 bytes as characters ("..." after longer data); nothing is replaced.
QString formatBytesAsText(const JArray<uint8_t>& bytes);
// "Present (count = n)".
template <typename T>
QString formatPresence(const JArray<T>& array) {
    if (!array.isSet())
        return QStringLiteral("---");
    return JTR("Present (count = %1)").arg(array.count());
}

QString formatInt(const JOptional<int32_t>& v);
QString formatUnsigned(const JOptional<uint32_t>& v);
QString formatByte(const JOptional<uint8_t>& v);
// General notation with 6 significant digits, as printf's %g.
QString formatFloat(const JOptional<float>& v);
// A fraction "n/d" close to the value.
QString formatRational(const JOptional<float>& v);

// One element as itself; two or more as "first to second".
QString formatIntRange(const JArray<int32_t>& a);
QString formatFloatRange(const JArray<float>& a);
QString formatRationalRange(const JArray<float>& a);

// "[e0 e1 ...]".
QString formatIntList(const JArray<int32_t>& a);
QString formatByteList(const JArray<uint8_t>& a);
QString formatFloatList(const JArray<float>& a);

QString formatPixelType(const JOptional<JPixelType>& v);
QString formatFileType(JImageFileType code);
QString formatResolutionUnit(JResolutionUnit code);
QString formatCompression(JCompression code);
