#include "core/io/jpagedfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/jex.h"
#include "core/jutil.h"

namespace {

QString noFileName() {
    return QStringLiteral("[No file]");
}

int openFlags(const JOpenMode& mode) {
    int flags = O_RDONLY;
    if (mode.read && mode.write)
        flags = O_RDWR;
    else if (mode.write)
        flags = O_WRONLY;
    if (mode.exclusive)
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    else if (mode.truncate)
        flags |= O_TRUNC | (mode.mustExist ? 0 : O_CREAT);
    else if (!mode.mustExist)
        flags |= O_CREAT;
    return flags | O_CLOEXEC;
}

// Takes the lock that marks the file as held by a running program. Until it
// is taken, another program's start-up may find the new file unlocked and
// remove it as left over; then the name counts as taken. A file system
// without locks goes without: there nobody can take a file for left over.
int holdLock(int fd) {
    int r;
    do {
        r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EOPNOTSUPP && errno != ENOLCK && errno != EINVAL)
        return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    return st.st_nlink == 0 ? EEXIST : 0;
}

}  // namespace

JPagedFile::JPagedFile() : m_name(noFileName()) {}

JPagedFile::~JPagedFile() {
    close();
}

void JPagedFile::checkOpen() const {
    if (m_fd < 0)
        throw JEx(JTR("Uninitialized file"));
}

int JPagedFile::openOrError(const QString& path, const JOpenMode& mode) {
    close();
    const QByteArray encoded = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(encoded.constData(), openFlags(mode), 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    if (mode.lock) {
        const int err = holdLock(fd);
        if (err != 0) {
            ::close(fd);
            return err;
        }
    }
    m_fd = fd;
    m_name = path;
    m_deleteOnClose = mode.deleteOnClose;
    return 0;
}

void JPagedFile::open(const QString& path, const JOpenMode& mode) {
    const int err = openOrError(path, mode);
    if (err != 0)
        throw JEx(JTR("Unable to open file %1: %2").arg(path, systemErrorText(err)));
}

void JPagedFile::close() {
    if (m_fd < 0)
        return;
    // The content means nothing once the file is closed, so a close error has
    // nobody to tell; the descriptor is released either way. The name goes
    // first: once the descriptor (and with it any lock) is gone, the name may
    // be another program's.
    if (m_deleteOnClose)
        ::unlink(QFile::encodeName(m_name).constData());
    ::close(m_fd);
    m_fd = -1;
    m_deleteOnClose = false;
    m_name = noFileName();
}

void JPagedFile::setSize(int64_t size) {
    checkOpen();
    JMutexLocker lock(&m_fileMutex);
    const int64_t current = this->size();
    if (size <= current)
        return;
    // posix_fallocate answers the error instead of setting errno. Where the
    // file system cannot reserve space, the C library writes the blocks,
    // which fails just as clearly on a full disk.
    int err;
    do {
        err = ::posix_fallocate(m_fd, current, size - current);
    } while (err == EINTR);
    if (err != 0)
        throw JEx(JTR("Write failed for file %1: %2").arg(m_name, systemErrorText(err)));
}

int64_t JPagedFile::size() const {
    checkOpen();
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw JEx(JTR("Seek failed for file %1: %2").arg(m_name, systemErrorText(errno)));
    return int64_t(st.st_size);
}

void JPagedFile::seek(int64_t position) const {
    checkOpen();
    if (position < 0)
        throw JEx(JTR("Seek failed for file %1: %2").arg(m_name, systemErrorText(EINVAL)));
}

namespace {

// Refuses ranges that do not fit in a file offset before any system call.
bool rangeFits(int64_t length, int64_t position) {
    return length >= 0 && position <= std::numeric_limits<off_t>::max() - length;
}

}  // namespace

void JPagedFile::write(const void* buffer, int64_t length, int64_t position) {
    seek(position);
    if (!rangeFits(length, position))
        throw JEx(JTR("Seek failed for file %1: %2").arg(m_name, systemErrorText(EINVAL)));
    const char* p = static_cast<const char*>(buffer);
    JMutexLocker lock(&m_writeMutex);
    while (length > 0) {
        const ssize_t n = ::pwrite(m_fd, p, size_t(length), off_t(position));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that stores nothing without an error would loop forever;
        // the only sensible reading of it is a full device.
        if (n <= 0)
            throw JEx(JTR("Write failed for file %1: %2")
                          .arg(m_name, systemErrorText(n < 0 ? errno : ENOSPC)));
        p += n;
        length -= n;
        position += n;
    }
}

void JPagedFile::read(void* buffer, int64_t length, int64_t position) const {
    seek(position);
    if (!rangeFits(length, position))
        throw JEx(JTR("Seek failed for file %1: %2").arg(m_name, systemErrorText(EINVAL)));
    char* p = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t n = ::pread(m_fd, p, size_t(length), off_t(position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw JEx(JTR("Read failed for file %1: %2").arg(m_name, systemErrorText(errno)));
        if (n == 0)
            throw JEx(
                JTR("Read failed for file %1: %2").arg(m_name, JTR("Unexpected end of file")));
        p += n;
        length -= n;
        position += n;
    }
}
