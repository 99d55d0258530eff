#include "core/io/jsavefile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/jex.h"
#include "core/jutil.h"

namespace {

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Follows a chain of symbolic links to the file it finally names (which need
// not exist yet). A loop ends after a bounded number of steps at the last link.
QString resolveLinks(const QString& path) {
    QString p = QFileInfo(path).absoluteFilePath();
    for (int32_t i = 0; i < 40; ++i) {
        const QFileInfo fi(p);
        if (!fi.isSymLink())
            break;
        const QString next = fi.symLinkTarget();
        if (next.isEmpty())
            break;
        p = next;
    }
    return p;
}

// The folder of an absolute path, without a trailing slash except for "/".
QString folderOf(const QString& absolutePath) {
    const qsizetype slash = absolutePath.lastIndexOf('/');
    return slash <= 0 ? QStringLiteral("/") : absolutePath.left(slash);
}

// Makes sure the folder's entry for the rename reaches the disk; a file system
// that cannot sync folders loses nothing the file's own sync did not cover.
void syncFolder(const QString& folder) {
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

JFileIdentity identityOf(const struct stat& st) {
    JFileIdentity id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

}  // namespace

std::optional<JFileIdentity> JFileIdentity::of(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

JSaveFile::JSaveFile(const QString& target, JSaveRules rules)
    : m_given(target),
      m_target(rules.links == JLinkRule::Follow ? resolveLinks(target)
                                                : QFileInfo(target).absoluteFilePath()),
      m_rules(rules) {
    checkTarget();
    // A file the user may not write stays as it is, as a direct write would
    // leave it, even though the folder would allow replacing it.
    if (::access(encoded(m_target).constData(), F_OK) == 0 &&
        ::access(encoded(m_target).constData(), W_OK) != 0)
        throw JEx(JTR("Error opening %1: %2").arg(m_target, systemErrorText(errno)));
    const QString folder = folderOf(m_target);
    const QString stem =
        folder + (folder.endsWith('/') ? "" : "/") + "." + QFileInfo(m_target).fileName() + ".";
    int err = EEXIST;
    for (int32_t attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        const QString candidate =
            stem + QString::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        const int fd =
            ::open(encoded(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temp = candidate;
            return;
        }
        err = errno;
        if (err == EINTR)
            err = EEXIST;  // try again with another name
    }
    throw JEx(JTR("Error opening %1: %2").arg(m_target, systemErrorText(err)));
}

QString JSaveFile::linkRefusal(const QString& path) {
    return JTR("Unable to write %1: it is a symbolic link, and an unattended run does not write "
               "through links. Remove the link or choose another destination.")
        .arg(path);
}

QString JSaveFile::existsRefusal(const QString& path) {
    return JTR("Unable to write %1: a file of that name exists and is not replaced. Move it away "
               "or choose another destination.")
        .arg(path);
}

QString JSaveFile::changedRefusal(const QString& path) {
    return JTR("%1 has changed since it was read and is not replaced.").arg(path);
}

void JSaveFile::checkTarget() const {
    struct stat st {};
    if (::lstat(encoded(m_target).constData(), &st) != 0) {
        // The file to replace is gone: a new one at its name would take the
        // place of what someone else removed or moved.
        if (m_rules.replaceOnly)
            throw JFileChanged(changedRefusal(m_given));
        return;  // nothing there yet, or creating the file will say why not
    }
    if (S_ISLNK(st.st_mode)) {
        // Under Follow: a loop of links, or a link put here since the name
        // was resolved, which the rename replaces itself; what it leads to
        // is looked at all the same.
        if (m_rules.links == JLinkRule::Refuse)
            throw JEx(linkRefusal(m_given));
        requireFileOrNothing(m_target, JFileAccess::Write, m_given);
    } else if (!S_ISREG(st.st_mode)) {
        requireFileOrNothing(m_target, JFileAccess::Write, m_given);
    } else if (m_rules.existing == JReplaceRule::Keep) {
        throw JEx(existsRefusal(m_given));
    }
    if (m_rules.replaceOnly && identityOf(st) != *m_rules.replaceOnly)
        throw JFileChanged(changedRefusal(m_given));
}

JSaveFile::~JSaveFile() {
    if (!m_committed)
        discard();
}

void JSaveFile::fail(const char* message, int err) {
    discard();
    throw JEx(JTR(message).arg(m_target, systemErrorText(err)));
}

void JSaveFile::closeQuietly() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void JSaveFile::discard() {
    closeQuietly();
    if (!m_temp.isEmpty() && !m_committed) {
        ::unlink(encoded(m_temp).constData());
        m_temp.clear();
    }
}

int64_t JSaveFile::write(const void* data, int64_t n) {
    if (m_fd < 0 || n < 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error writing %1: %2"), m_fd < 0 ? EBADF : EINVAL);
    const char* p = static_cast<const char*>(data);
    for (int64_t left = n; left > 0;) {
        const ssize_t done = ::write(m_fd, p, size_t(std::min<int64_t>(left, 1 << 30)));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            fail(QT_TRANSLATE_NOOP("Calvora", "Error writing %1: %2"), errno);
        }
        if (done == 0)
            fail(QT_TRANSLATE_NOOP("Calvora", "Error writing %1: %2"), ENOSPC);
        p += done;
        left -= done;
    }
    return n;
}

int64_t JSaveFile::read(void*, int64_t) {
    fail(QT_TRANSLATE_NOOP("Calvora", "Error reading %1: %2"), EBADF);
}

int64_t JSaveFile::seek(int64_t position) {
    const off_t r = m_fd < 0 ? off_t(-1) : ::lseek(m_fd, off_t(position), SEEK_SET);
    if (r < 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error seeking %1: %2"), m_fd < 0 ? EBADF : errno);
    return int64_t(r);
}

int64_t JSaveFile::tell() {
    const off_t r = m_fd < 0 ? off_t(-1) : ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error seeking %1: %2"), m_fd < 0 ? EBADF : errno);
    return int64_t(r);
}

void JSaveFile::commit() {
    if (m_fd < 0 || m_committed)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error writing %1: %2"), EBADF);
    if (::fsync(m_fd) != 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error flushing %1: %2"), errno);
    takeOverMode();
    const int fd = m_fd;
    m_fd = -1;
    // close() reports delayed write errors of some file systems.
    if (::close(fd) != 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Error writing %1: %2"), errno);

    // Writing a large image takes long enough for the name to be taken by
    // something else meanwhile, or for the file there to change; rename(2)
    // would replace whatever it is. This is the last look before it.
    try {
        checkTarget();
    } catch (...) {
        discard();
        throw;
    }
    renameOverTarget();
    m_committed = true;
    syncFolder(folderOf(m_target));
}

void JSaveFile::takeOverMode() {
    struct stat old {};
    if (::lstat(encoded(m_target).constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    // Another owner's file stays theirs where the rights allow it; the mode
    // is kept in any case.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        if (::fchown(m_fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed for an ordinary user: the file becomes theirs.
        }
    }
    if (::fchmod(m_fd, old.st_mode & 07777) != 0)
        fail(QT_TRANSLATE_NOOP("Calvora", "Unable to replace %1: %2"), errno);
}

void JSaveFile::renameOverTarget() {
    const QByteArray from = encoded(m_temp);
    const QByteArray to = encoded(m_target);
    if (m_rules.existing == JReplaceRule::Replace) {
        if (::rename(from.constData(), to.constData()) != 0)
            fail(QT_TRANSLATE_NOOP("Calvora", "Unable to replace %1: %2"), errno);
        return;
    }
    // Kept: the name is taken only while it is free, in one step.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without that rename: a hard link is made only while
        // the name is free as well; the temporary name then goes.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return;
        }
        err = errno;
        if (err == EPERM || err == EOPNOTSUPP) {
            // Nor hard links (some removable and network disks): a look just
            // before the rename is the best such a disk allows.
            struct stat st {};
            err = ::lstat(to.constData(), &st) == 0                 ? EEXIST
                  : ::rename(from.constData(), to.constData()) == 0 ? 0
                                                                    : errno;
            if (err == 0)
                return;
        }
    }
    if (err == EEXIST) {
        discard();
        throw JEx(existsRefusal(m_given));
    }
    fail(QT_TRANSLATE_NOOP("Calvora", "Unable to replace %1: %2"), err);
}

QByteArray streamBytes(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream s(&buffer);
    write(s);
    return bytes;
}

void saveStreamAtomically(const QString& path, const std::function<void(QDataStream&)>& write,
                          JSaveRules rules) {
    const QByteArray bytes = streamBytes(write);
    JSaveFile file(path, rules);
    file.write(bytes.constData(), bytes.size());
    file.commit();
}
