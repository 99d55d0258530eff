/*
 * Tries candidate paths against the file system, at the moment of the call, until one can be
 * opened, with the root as the last resort. The three-argument chooserStart only supplies the home
 * folder.
 */
#include "ui/chooserstart.h"

#include <QDir>
#include <QFileInfo>

#include "core/jutil.h"

namespace {

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

QString fallbackFolder(const QStringList& folders, const QString& home) {
    for (const QString& f : folders)
        if (isFolder(f))
            return QDir::cleanPath(f);
    const QString pictures = home + QStringLiteral("/Pictures");
    // With an empty home the path would be "/Pictures" at the root, so home is tested first.
    if (!home.isEmpty() && isFolder(pictures))
        return QDir::cleanPath(pictures);
    if (isFolder(home))
        return QDir::cleanPath(home);
    return QDir::rootPath();
}

QString chooserStart(const QString& start, ChooserKind kind, const QStringList& fallbacks,
                     const QString& home) {
    const QFileInfo info(start);
    if (!start.isEmpty() && info.exists() && (info.isDir() || kind == ChooserKind::Open))
        return start;
    if (kind == ChooserKind::Open)
        return fallbackFolder(fallbacks, home);
    // A proposed name stays proposed, in a folder that exists.
    if (!start.isEmpty() && isFolder(info.path()) && !start.endsWith('/'))
        return start;
    // Saving to a missing "/gone/a.tif" keeps only "a.tif"; a trailing slash marks a folder, which
    // leaves no file name to propose.
    const QString name = start.endsWith('/') ? QString() : info.fileName();
    const QString folder = fallbackFolder(fallbacks, home);
    if (name.isEmpty())
        return folder;
    // The root already ends in a slash, so it gets no second one.
    return (folder.endsWith('/') ? folder : folder + '/') + name;
}

QString chooserStart(const QString& start, ChooserKind kind, const QStringList& fallbacks) {
    return chooserStart(start, kind, fallbacks, homeDirectory());
}
