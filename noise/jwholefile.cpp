/*
 * Runs open, write and commit in turn on one QSaveFile; a failure at any step throws JEx.
 */
#include "noise/jwholefile.h"

#include <QSaveFile>

#include "core/jex.h"

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    const auto fail = [&] {
        // Taken first, so that cancelling cannot change it.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw JEx(JTR("Unable to save %1: %2").arg(path, reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (file.write(bytes) != bytes.size())
        fail();
    if (!file.commit())
        fail();
}
