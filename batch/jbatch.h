#pragma once
// The batch engine: the ordered list of folder entries, their scan into file
// records, and the run that takes every image not skipped through the steps
// of JImageProcess (profile, settings, open, filter, save) with one log line
// per event. A failed image becomes a log line; the run goes on.
//
// There is one engine per program (instance()), kept until the process ends,
// so that the batch outlives the dialog that edits it. Tests make their own.
//
// Threads: the calling (GUI) thread does everything; only the filter runs on
// worker threads, which end before the next step. Nothing is locked: nothing
// else touches the entries while a scan or run is under way.

#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "batch/jbatchdirinfo.h"

class JStatus;

class JBatch : public QObject {
    Q_OBJECT
public:
    // Records each scan reserves room for.
    static constexpr int32_t kReservedFiles = 1024;

    JBatch();
    ~JBatch() override;

    // The program's one engine, made on first use.
    static JBatch* instance();

    int dirCount() const { return int(m_dirs.size()); }
    // The entry at index, or null outside 0 .. dirCount() - 1. The pointer
    // stays valid until the entry is removed or a load replaces the list.
    JBatchDirInfo* dir(int index) const;
    // Appends an entry for `path` with the settings of `settings`; its file
    // list stays empty until refreshFiles.
    JBatchDirInfo* addDir(const QString& path, const JBatchDirInfo& settings);
    // Deletes the entry at index; nothing outside the range.
    void removeDir(int index);

    // Rescans one entry: its folder (and, when asked, its immediate
    // sub-folders) in the order of the lower-cased names, one record per
    // image taken, onUpdateFile after each. A missing folder gives none.
    void refreshFiles(JBatchDirInfo* dir);
    // Creates every output folder of every record (skipped ones included);
    // logs "Unable to create directory '%1'" through status (may be null) for
    // each that cannot be made. True when all exist.
    bool createOutputDirs(JStatus* status);
    // The same, answering the folders (as the records name them) that could
    // not be made.
    QSet<QString> createOutputFolders(JStatus* status);

    // Rescans every entry, creates the output folders and processes every
    // image that is not skipped with numThreads filter workers (held to
    // 1..64), at low priority when asked. batchStatus gets the run's progress
    // and log, fileStatus each image's; either may be null. Both are ended on
    // every way out. Exceptions outside one image's steps reach the caller.
    //
    // An image whose output holds less than it did gets the lines that say
    // what went after its own, naming the output file without its folder,
    // "<output name>: XMP data (...) left out: <why>. The original still has
    // it." (JImageSteps::leftOutLines).
    //
    // Nothing is lost: an image fails (an error line, the run going on) rather
    // than have its result written over one of the run's inputs, over a
    // result written earlier in the run, over an existing file when its entry
    // does not overwrite, or into a folder that could not be made.
    void run(int numThreads, bool lowPriority, JStatus* batchStatus, JStatus* fileStatus);

    // The entries as a batch file, replaced only by a complete file. Throws
    // JEx when it cannot be written.
    void save(const QString& fileName) const;
    // Replaces the entries by those of a batch file, with empty file lists.
    // Throws JEx ("Invalid batch file" for a file that cannot be read or is
    // damaged, JNotRegularFile for a pipe, device or folder); the entries are
    // then the ones before the call.
    void load(const QString& fileName);

signals:
    // One scanned record; both pointers are valid while the signal is
    // delivered (the record may move when the next one is appended).
    void onUpdateFile(JBatchDirInfo* dir, JBatchFileInfo* file);

private:
    void scanFolder(JBatchDirInfo* dir, const QString& folder, int depth);
    void addFile(JBatchDirInfo* dir, const QString& filePath, const QString& baseName);
    QString autoProfile(const JBatchFileInfo& file) const;
    struct RunState;
    // One image of a run; a failure is logged and counted in the state.
    void processFile(const JBatchDirInfo& dir, const JBatchFileInfo& file, RunState& state);

    std::vector<std::unique_ptr<JBatchDirInfo>> m_dirs;
};

// The program's one engine.
inline JBatch* batch() {
    return JBatch::instance();
}
