#pragma once
// Replaces a file by new contents only as a whole: the bytes go to a
// temporary file in the target's folder, which is synced and renamed over the
// target. A failure at any point leaves the target as it was. The profile and
// filter settings files are built in memory and saved through this.
//
// Threads: any thread, one call per target at a time.

#include <QByteArray>
#include <QString>

// Throws JEx "Unable to save %1: %2" (the path, the system's reason).
void writeWholeFile(const QString& path, const QByteArray& bytes);
