// A plain, uncompressed 16-bit RGB TIFF with a smooth pattern, written
// straight to disk without our writer: the benchmarks that time opening or
// showing a file start from it.
#pragma once

#include <QDataStream>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace benchfile {

// An uncompressed 16-bit RGB TIFF with a smooth pattern.
inline void writeTiff16(const QString& path, int w, int h) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    const quint32 bitsAt = 8 + 2 + 10 * 12 + 4, dataAt = bitsAt + 6;
    s.writeRawData("II", 2);
    s << quint16(42) << quint32(8) << quint16(10);
    auto entry = [&](quint16 tag, quint16 type, quint32 value, quint32 count = 1) {
        s << tag << type << count;
        if (type == 3 && count == 1)
            s << quint16(value) << quint16(0);
        else
            s << value;
    };
    entry(256, 3, quint32(w));
    entry(257, 3, quint32(h));
    entry(258, 3, bitsAt, 3);
    entry(259, 3, 1);
    entry(262, 3, 2);
    entry(273, 4, dataAt);
    entry(277, 3, 3);
    entry(278, 3, quint32(h));
    entry(279, 4, quint32(qint64(w) * h * 6));
    entry(284, 3, 1);
    s << quint32(0) << quint16(16) << quint16(16) << quint16(16);
    std::vector<quint16> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3] = quint16(x * 10);
            row[size_t(x) * 3 + 1] = quint16(y * 16);
            row[size_t(x) * 3 + 2] = quint16((x + y) * 5);
        }
        f.write(reinterpret_cast<const char*>(row.data()), qint64(row.size() * 2));
    }
}

}  // namespace benchfile
