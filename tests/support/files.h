#pragma once
// Whole files written and read back by tests.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// Fails the test (and returns) when the file cannot be written completely.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The file's bytes, or "<missing>" when it cannot be opened, so that a
// missing file never equals an empty one.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
