/*
 * Opens files from outside without being caught by pipes or devices, and moves bytes to and from a
 * descriptor or a memory block behind one interface. Callers that need an exact count go through
 * writeAll and readAll, which repeat the device's own transfer until it is complete or the device
 * yields nothing. The file device in turn loops over system calls, and the memory device copies
 * within a block that it enlarges as needed. Both keep one current position, which transfers
 * advance and seek sets. Failures are thrown as JEx, with system errors put into words.
 */
#include "core/io/jstreamdevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/jex.h"
#include "core/jutil.h"

namespace {

constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();

// One system call moves at most this much, whatever the length asked for.
constexpr int64_t kMaxChunk = int64_t(1) << 30;

// Negative lengths are refused before any cast to size_t, where -1 would turn into an enormous
// count.
[[noreturn]] void throwBadLength(int64_t n) {
    throw JEx(JTR("Invalid block length %1").arg(n));
}

// The refusal of a path that is not a regular file, for reading and for
// writing, by what it is.
struct NotRegularTexts {
    const char* read;
    const char* write;
};

// The texts are only marked for translation here; throwNotRegular translates the one it picks when
// it throws.
NotRegularTexts notRegularTexts(mode_t mode) {
    if (S_ISFIFO(mode))
        return {
            QT_TRANSLATE_NOOP("Calvora",
                              "Unable to read %1: it is a named pipe, not a file. Choose a file."),
            QT_TRANSLATE_NOOP(
                "Calvora", "Unable to write %1: it is a named pipe, not a file. Choose a file.")};
    if (S_ISDIR(mode))
        return {QT_TRANSLATE_NOOP("Calvora",
                                  "Unable to read %1: it is a folder, not a file. Choose a file."),
                QT_TRANSLATE_NOOP(
                    "Calvora", "Unable to write %1: it is a folder, not a file. Choose a file.")};
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return {QT_TRANSLATE_NOOP("Calvora",
                                  "Unable to read %1: it is a device, not a file. Choose a file."),
                QT_TRANSLATE_NOOP(
                    "Calvora", "Unable to write %1: it is a device, not a file. Choose a file.")};
    if (S_ISSOCK(mode))
        return {QT_TRANSLATE_NOOP("Calvora",
                                  "Unable to read %1: it is a socket, not a file. Choose a file."),
                QT_TRANSLATE_NOOP(
                    "Calvora", "Unable to write %1: it is a socket, not a file. Choose a file.")};
    return {
        QT_TRANSLATE_NOOP("Calvora", "Unable to read %1: it is not a regular file. Choose a file."),
        QT_TRANSLATE_NOOP("Calvora",
                          "Unable to write %1: it is not a regular file. Choose a file.")};
}

[[noreturn]] void throwNotRegular(const QString& path, mode_t mode, JFileAccess access) {
    const NotRegularTexts texts = notRegularTexts(mode);
    const char* text = access == JFileAccess::Read ? texts.read : texts.write;
    throw JNotRegularFile(QCoreApplication::translate("Calvora", text).arg(path));
}

[[noreturn]] void throwOpenError(const QString& path, int err) {
    throw JEx(JTR("Error opening %1: %2").arg(path, systemErrorText(err)));
}

}  // namespace

int openRegularFileForReading(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    // Looked at before opening, so that no device is opened at all.
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted and a link to a device is
    // refused.
    if (::stat(encoded.constData(), &st) != 0)
        throwOpenError(path, errno);
    if (!S_ISREG(st.st_mode))
        throwNotRegular(path, st.st_mode, JFileAccess::Read);
    // Without waiting: a pipe put in the file's place since would otherwise
    // hold this thread in open(2) until someone writes to it.
    int fd;
    do {
        fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwOpenError(path, errno);
    // Asks the descriptor, not the path: what it refers to can no longer be exchanged. errno is
    // saved at once, as the close below may overwrite it.
    const int statRc = ::fstat(fd, &st);
    const int err = errno;
    if (statRc != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (statRc != 0)
            throwOpenError(path, err);
        throwNotRegular(path, st.st_mode, JFileAccess::Read);
    }
    // O_NONBLOCK served only the open. It alone is cleared, the other status flags are kept, and
    // the caller gets an ordinary blocking descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int fcntlErr = errno;
        ::close(fd);
        throwOpenError(path, fcntlErr);
    }
    return fd;
}

void openRegularFile(QFile& file, const QString& path) {
    const int fd = openRegularFileForReading(path);
    // With AutoCloseHandle the descriptor passes to the QFile, which closes it; when this open
    // fails, it is closed here instead.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw JEx(JTR("Error opening %1: %2").arg(path, file.errorString()));
    }
}

void requireFileOrNothing(const QString& path, JFileAccess access, const QString& shownAs) {
    struct stat st {};
    // A failing stat counts as "nothing there" and passes, so this check alone does not show that
    // the path can be used.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throwNotRegular(shownAs.isEmpty() ? path : shownAs, st.st_mode, access);
}

void writeAll(JStreamDevice& device, const void* data, int64_t n) {
    if (n < 0)
        throwBadLength(n);
    const char* p = static_cast<const char*>(data);
    // A device may take less than it was offered: if it takes 6 of 10 bytes, the next round offers
    // the remaining 4 from p + 6. With n = 0 the device is not called at all.
    while (n > 0) {
        const int64_t done = device.write(p, n);
        if (done <= 0)
            throw JEx(JTR("Unexpected end of output"));
        p += done;
        n -= done;
    }
}

void readAll(JStreamDevice& device, void* buffer, int64_t n) {
    if (n < 0)
        throwBadLength(n);
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        const int64_t done = device.read(p, n);
        // Bytes that came before the end are already in the buffer when this throws, and the
        // device's position has moved past them.
        if (done <= 0)
            throw JEx(JTR("Unexpected end of file"));
        p += done;
        n -= done;
    }
}

// ---- JFileDevice ----

JFileDevice::JFileDevice() : m_name(QStringLiteral("[No file]")) {}

JFileDevice::~JFileDevice() {
    closeQuietly();
}

void JFileDevice::fail(const char* message, int err) const {
    // The heading arrives as an untranslated literal with %1 for the name and %2 for the system's
    // text. Callers pass errno as an argument, so its value is taken before anything here can
    // change it.
    throw JEx(QCoreApplication::translate("Calvora", message).arg(m_name, systemErrorText(err)));
}

void JFileDevice::open(const QString& path, int flags) {
    closeQuietly();
    // Set before the attempt, so that an error names the new path. If the open fails, the old file
    // is already closed and the device stays closed.
    m_name = path;
    // O_RDONLY is no bit of its own that could be tested, so the access mode is masked out and
    // compared. O_CREAT sends even a read-only open down the other path, as the file need not
    // exist yet.
    if ((flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT)) {
        m_fd = openRegularFileForReading(path);
        m_written = false;
        return;
    }
    const QByteArray encoded = QFile::encodeName(path);
    int fd;
    do {
        // The mode takes effect only when the flags make open(2) create the file.
        fd = ::open(encoded.constData(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error opening %1: %2"), errno);
    m_fd = fd;
    m_written = false;
}

void JFileDevice::closeQuietly() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    // Marks the device closed, so that a second call cannot close a descriptor number that the
    // system has since given to another file.
    m_fd = -1;
}

void JFileDevice::close() {
    if (m_fd < 0)
        return;
    // close(2) releases the descriptor even when it reports an error, so it
    // is never retried.
    const int rc = ::close(m_fd);
    const int err = errno;
    // Cleared before a failure is thrown, as the destructor would otherwise close the same number
    // again.
    m_fd = -1;
    // A failed close after reading alone loses no data and is passed over.
    if (rc != 0 && m_written)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error closing %1: %2"), err);
}

int64_t JFileDevice::write(const void* data, int64_t length) {
    if (length < 0)
        throwBadLength(length);
    const char* p = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < length) {
        // Longer requests are split, so a 3 GiB write takes at least three calls. The offset
        // advances by what was really written, not by what was asked.
        const ssize_t n = ::write(m_fd, p + done, size_t(std::min(length - done, kMaxChunk)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(QT_TRANSLATE_NOOP("Calvora", "Error writing %1: %2"), errno);
        if (n == 0)
            break;  // the caller decides what a device that takes nothing means
        // Set as soon as some bytes are taken, so that close reports its error even if a later
        // round of this write fails.
        m_written = true;
        done += n;
    }
    return done;
}

int64_t JFileDevice::read(void* buffer, int64_t length) {
    if (length < 0)
        throwBadLength(length);
    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < length) {
        // Goes on after a short count until the length is reached or read(2) answers 0. An error
        // partway throws, and the count read so far is lost to the caller.
        const ssize_t n = ::read(m_fd, p + done, size_t(std::min(length - done, kMaxChunk)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(QT_TRANSLATE_NOOP("Calvora", "Error reading %1: %2"), errno);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t JFileDevice::seek(int64_t position) {
    // A position past the end is accepted by lseek for a regular file; the file grows only when
    // something is written there.
    const off_t r = ::lseek(m_fd, off_t(position), SEEK_SET);
    if (r < 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error seeking %1: %2"), errno);
    return int64_t(r);
}

int64_t JFileDevice::tell() {
    // Moving by 0 from the current position changes nothing and answers where it is.
    const off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Couldn't get position of %1: %2"), errno);
    return int64_t(r);
}

void JFileDevice::flush() {
    if (::fsync(m_fd) != 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error flushing %1: %2"), errno);
}

// ---- JMemDevice ----

JMemDevice::JMemDevice(const void* block, int64_t n) {
    if (n < 0)
        throwBadLength(n);
    m_data.reset(new uint8_t[size_t(n)]);
    if (n > 0)
        std::memcpy(m_data.get(), block, size_t(n));
    // The block starts out full, so a write that reaches or passes its end makes it grow.
    m_size = m_capacity = n;
}

JMemDevice::JMemDevice(int64_t capacity) {
    if (capacity < 0)
        throwBadLength(capacity);
    m_data.reset(new uint8_t[size_t(capacity)]);
    // The new bytes are not initialised. The size stays 0, so read gives none of them out before
    // they are written or zero-filled.
    m_capacity = capacity;
}

void JMemDevice::close() {
    // The device stays usable: with the capacity at 0, the next write allocates a new block and
    // starts from position 0.
    m_data.reset();
    m_size = m_capacity = m_position = 0;
}

// Finds the first power of two from 1024 up that is strictly greater than needed: 1023 gives 1024,
// 1024 gives 2048. The limit is tested before doubling, since a signed overflow would be
// undefined.
void JMemDevice::grow(int64_t needed) {
    int64_t capacity = 1024;
    while (capacity <= needed) {
        if (capacity > kMaxInt64 / 2)
            throw JEx(JTR("Out of memory"));
        capacity *= 2;
    }
    // Allocated while the old block is still held, so that a failed allocation leaves contents and
    // size as they were.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(capacity)]);
    if (m_size > 0)
        std::memcpy(block.get(), m_data.get(), size_t(m_size));
    m_data = std::move(block);
    m_capacity = capacity;
}

// The source must not lie inside this device's own block, as growing frees the old block before
// the bytes are copied.
int64_t JMemDevice::write(const void* data, int64_t length) {
    if (length < 0)
        throwBadLength(length);
    if (length == 0)
        return 0;
    // Compared by subtraction, as the sum itself could overflow after a seek to a very large
    // position.
    if (m_position > kMaxInt64 - length)
        throw JEx(JTR("Out of memory"));
    const int64_t end = m_position + length;
    // A write that exactly fills the block grows it too.
    if (end >= m_capacity)
        grow(end);
    // Runs after the growth, when the block is sure to reach past the gap. With size 4 and
    // position 10, bytes 4 to 9 are zeroed, so no uninitialised memory becomes readable.
    if (m_position > m_size)
        std::memset(m_data.get() + m_size, 0, size_t(m_position - m_size));
    std::memcpy(m_data.get() + m_position, data, size_t(length));
    m_position = end;
    // Overwriting in the middle leaves the size alone; it grows only when the write ends beyond
    // it.
    m_size = std::max(m_size, end);
    return length;
}

int64_t JMemDevice::read(void* buffer, int64_t length) {
    if (length < 0)
        throwBadLength(length);
    // Also keeps the subtraction below positive when a seek has gone past the end.
    if (m_position >= m_size)
        return 0;
    const int64_t n = std::min(length, m_size - m_position);
    if (n > 0)
        std::memcpy(buffer, m_data.get() + m_position, size_t(n));
    m_position += n;
    return n;
}

int64_t JMemDevice::seek(int64_t position) {
    if (position < 0)
        throw JEx(JTR("Error seeking %1: %2").arg(JTR("memory block"), systemErrorText(EINVAL)));
    // Allocates nothing and leaves the size as it is; a gap is filled by the next write, if one
    // comes.
    m_position = position;
    return m_position;
}
