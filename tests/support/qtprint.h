#pragma once
// Readable failure messages for Qt texts: GoogleTest would otherwise print a
// QString (and every element of a QStringList) as its raw UTF-16 units.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
