#pragma once
// Raw byte sinks and sources with a position, under the byte streams: a POSIX
// file and a growable memory block. Positions and lengths are 64-bit; bytes
// from outside arrive here, so every position and length is checked.
//
// Threads: a device belongs to one thread at a time.

#include <QString>
#include <cstdint>
#include <memory>

#include "core/jex.h"

class QFile;

// A file from outside that is no regular file: a named pipe, whose open(2)
// would wait for ever for a writer, a device or socket that never ends, or a
// folder. The message names the file and what it is.
class JNotRegularFile : public JEx {
public:
    using JEx::JEx;
};

// What a refusal of a path that is no regular file says was to be done.
enum class JFileAccess { Read, Write };

// Throws JNotRegularFile when something other than a regular file stands at
// `path`, links followed: "Unable to read %1: it is a device, not a file.
// Choose a file." (or write; a named pipe, a folder, a socket). Nothing, and
// a path that cannot be looked at, pass: opening or creating it says why.
// Every reader and every save asks this before it touches a file, as a
// device or pipe must neither be read for ever nor replaced by a file. The
// refusal names `shownAs` where given (the name the user chose, when `path`
// is where its links lead).
void requireFileOrNothing(const QString& path, JFileAccess access,
                          const QString& shownAs = QString());

// Opens a file from outside for reading, refusing anything but a regular file
// before a byte is read and without waiting: the path is looked at first, and
// what was opened is looked at again, since the path may have been replaced in
// between. Answers the descriptor (close-on-exec, blocking). Throws
// JNotRegularFile, or JEx "Error opening %1: %2".
[[nodiscard]] int openRegularFileForReading(const QString& path);
// The same for a reader built on QFile: `file` (without a name) reads the
// opened file and closes it.
void openRegularFile(QFile& file, const QString& path);

class JStreamDevice {
public:
    virtual ~JStreamDevice() = default;

    virtual void close() = 0;
    // Answers the number of bytes written.
    virtual int64_t write(const void* data, int64_t length) = 0;
    // Answers the number of bytes read, 0 at the end.
    virtual int64_t read(void* buffer, int64_t length) = 0;
    // Answers the new position.
    virtual int64_t seek(int64_t position) = 0;
    virtual int64_t tell() = 0;
    virtual void flush() = 0;
};

// Write until all n bytes are taken; a device that takes none throws JEx
// "Unexpected end of output".
void writeAll(JStreamDevice& device, const void* data, int64_t n);
// Read until n bytes have come; a device that gives none throws JEx
// "Unexpected end of file", as every short read of the byte stream does.
void readAll(JStreamDevice& device, void* buffer, int64_t n);

class JFileDevice : public JStreamDevice {
public:
    JFileDevice();
    // Closes without reporting; a writer calls close() itself first.
    ~JFileDevice() override;
    JFileDevice(const JFileDevice&) = delete;
    JFileDevice& operator=(const JFileDevice&) = delete;

    // open(2) flags; a created file gets mode 0666 less the umask. Closes any
    // open file first. Opened for reading alone, the file must be a regular
    // file (openRegularFileForReading). Throws JEx "Error opening %1: %2" or
    // JNotRegularFile.
    void open(const QString& path, int flags);
    // After anything was written, a failing close throws JEx
    // "Error closing %1: %2", so that a full disk is never a successful save.
    void close() override;
    // Transfers loop on short counts and interruptions; read answers less
    // than asked only at the end of the file.
    int64_t write(const void* data, int64_t length) override;
    int64_t read(void* buffer, int64_t length) override;
    int64_t seek(int64_t position) override;
    int64_t tell() override;
    // fsync(2).
    void flush() override;

    QString name() const { return m_name; }
    bool isOpen() const { return m_fd >= 0; }

private:
    void closeQuietly();
    [[noreturn]] void fail(const char* message, int err) const;

    QString m_name;
    int m_fd = -1;
    bool m_written = false;  // close is checked once anything was written
};

class JMemDevice : public JStreamDevice {
public:
    // A copy of n bytes, positioned at the start.
    JMemDevice(const void* block, int64_t n);
    // An empty block with room for capacity bytes.
    explicit JMemDevice(int64_t capacity = 0);

    // Releases the block.
    void close() override;
    // A write past the end fills the gap with zeros.
    int64_t write(const void* data, int64_t length) override;
    // At or past the end answers 0.
    int64_t read(void* buffer, int64_t length) override;
    // Any position from 0 up; a negative one throws JEx.
    int64_t seek(int64_t position) override;
    int64_t tell() override { return m_position; }
    void flush() override {}

    int64_t size() const { return m_size; }
    int64_t capacity() const { return m_capacity; }
    const uint8_t* data() const { return m_data.get(); }

private:
    void grow(int64_t needed);

    std::unique_ptr<uint8_t[]> m_data;
    int64_t m_size = 0;  // end of the furthest write, or the copied length
    int64_t m_capacity = 0;
    int64_t m_position = 0;
};
