#pragma once
// The bytes a value writes to a data stream, for golden-byte and round-trip
// tests of the profile and settings files.

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

// What obj.write(stream) puts on a fresh stream.
template <typename T>
requires requires(const T& obj, QDataStream& s) {
    obj.write(s);
}
QByteArray bytesOf(const T& obj) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QDataStream s(&buf);
    obj.write(s);
    return out;
}
