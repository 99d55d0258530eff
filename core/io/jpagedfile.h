#pragma once
// A random-access file on the local disk, read and written in blocks at 64-bit
// positions. Each transfer is one positioned system call (pread/pwrite), so the
// file has no shared position and several threads may transfer at once (the
// writes take turns).
//
// Threads: read, write, seek, size and setSize may be called from any thread
// at once while the file is open. open and close change the descriptor and the
// name and must not overlap with any other call.

#include <QString>
#include <cstdint>

#include "core/jmutex.h"

// How JPagedFile::open opens a path.
struct JOpenMode {
    bool mustExist = false;
    bool exclusive = false;  // create a new file; never open an existing one or a symlink
    bool truncate = false;
    bool read = false;
    bool write = false;
    bool deleteOnClose = false;
    // Holds an exclusive lock (flock) on the file while it is open: the mark
    // of a file that a running program uses. A file that another program
    // removed as left over before the lock was taken counts as taken (EEXIST).
    bool lock = false;
};

class JPagedFile {
public:
    JPagedFile();
    virtual ~JPagedFile();
    JPagedFile(const JPagedFile&) = delete;
    JPagedFile& operator=(const JPagedFile&) = delete;

    // Throws JEx "Uninitialized file" when no file is open.
    void checkOpen() const;
    // Closes any open file first. Throws JEx "Unable to open file %1: %2" and
    // stays closed on failure. A file that it creates is readable and writable
    // by its owner only.
    void open(const QString& path, const JOpenMode& mode);
    // Closes the file and, when the mode asked for it, deletes it (while the
    // lock still marks it as ours). A closed file is left alone.
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The path of the open file, "[No file]" while closed.
    QString name() const { return m_name; }

    // Makes the file at least size bytes long, reserving the disk space so
    // that a full disk shows here rather than at a later write.
    void setSize(int64_t size);
    int64_t size() const;
    // Checks that a transfer may start at position (not negative).
    void seek(int64_t position) const;
    // Transfers exactly length bytes at position; anything less is a failure.
    void write(const void* buffer, int64_t length, int64_t position);
    void read(void* buffer, int64_t length, int64_t position) const;
    // Positioned transfers need no flush; kept for the callers' pass structure.
    void sync() {}

protected:
    // open without the throw: 0 on success, else the errno of the failure.
    int openOrError(const QString& path, const JOpenMode& mode);

private:
    QString m_name;
    int m_fd = -1;
    bool m_deleteOnClose = false;
    // Guards setSize, so that two growths never interleave their size checks.
    mutable JMutex m_fileMutex;
    // Lets one write at a time into the kernel. The file system takes the
    // file's lock for every write anyway, and waiters for that lock spin on
    // the processor: the tile cache's workers, evicting tiles at once, would
    // burn the time the filter needs. Waiting here sleeps. Reads are not held.
    JMutex m_writeMutex;
};
