#pragma once
// A temporary folder for one test, removed with everything in it afterwards.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

class TestDir {
public:
    TestDir() : m_dir(QDir::tempPath() + "/calvora-test-XXXXXX") {}
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};
