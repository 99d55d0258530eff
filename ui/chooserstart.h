#pragma once
// Where a file or folder chooser opens. Remembered and default folders go
// stale (moved, deleted, a default beside the program that was never made);
// a chooser handed one opens somewhere else and shows the missing folder's
// name in its name box as if it were a file. Every chooser's start goes
// through chooserStart, so none is ever handed a folder that does not exist.
//
// Plain functions of paths and the file system; any thread.

#include <QString>
#include <QStringList>

enum class ChooserKind {
    Open,  // open and folder choosers: `start` is a folder, or a file to select
    Save,  // save choosers: `start` is a folder, or a proposed file in its folder
};

// The folder to fall back on: the first of `folders` that is an existing
// folder (empty entries skipped); else home's "Pictures" when it is one; else
// home when it exists; else the root folder.
QString fallbackFolder(const QStringList& folders, const QString& home);

// The start to hand a chooser. Open: `start` itself when it is an existing
// folder or file, else the fallback folder. Save: `start` itself when it is
// an existing folder or its folder part is one, else the proposed file name
// in the fallback folder. `fallbacks` come before the home folder.
QString chooserStart(const QString& start, ChooserKind kind, const QStringList& fallbacks,
                     const QString& home);
// The same with the user's home folder (HOME, else the password entry's).
QString chooserStart(const QString& start, ChooserKind kind, const QStringList& fallbacks = {});
