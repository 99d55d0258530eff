/*
 * Keeps cached tiles in the equal slots of one temporary file and finds a name for that file in a
 * folder that several programs may share. Opening by folder first clears away the files of dead
 * programs, then creates a new locked file and empties the free list. From then on slot numbers
 * are popped from that list, which a growth of the file refills when it runs dry, and freed ones
 * are pushed back. The slot mutex guards the list; slot reads and writes do not take it. Failures
 * of slot accesses and of growth are rethrown with the failed step in front.
 */
#include "core/io/jscratchfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/jex.h"
#include "core/jutil.h"

namespace {

QString scratchPath(const QString& folder, int32_t number) {
    return QDir::cleanPath(folder + "/CVScratchFile" + QString::number(number));
}

// A new file only: an existing file or symlink of the name is never opened,
// emptied or followed.
JOpenMode scratchMode() {
    JOpenMode mode;
    mode.exclusive = true;
    mode.read = true;
    mode.write = true;
    mode.deleteOnClose = true;
    mode.lock = true;
    return mode;
}

// Whether the file at path is a scratch file whose program is gone, and if
// so removes it. The lock is held while the name is checked and removed, so
// that neither its owner nor another program's start-up can act in between.
bool removeIfLeftOver(const QByteArray& path) {
    // O_NOFOLLOW makes the open fail on a symlink, and O_NONBLOCK keeps a named pipe of this name
    // from holding the thread until a writer comes.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat held;
    // The lock is tried last, so that a file that does not look like a scratch file is never
    // locked, not even briefly. LOCK_NB makes a file still in use fail at once instead of waiting
    // for its owner. An empty file passes the length test, as 0 is a multiple of the slot size.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        (held.st_mode & 07777) == 0600 && held.st_size % JTileStore::kSlotBytes == 0 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat named;
        // The name may have come to mean another file since the open, so it is removed only while
        // it still leads to the inode that is locked here.
        if (::lstat(path.constData(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            removed = ::unlink(path.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

// 16777216 / 131072 = 128 slots.
constexpr int64_t kSlotsPerGrowth = JScratchFile::kGrowthBytes / JTileStore::kSlotBytes;

int64_t slotPosition(int32_t n) {
    // Widened before the multiplication: slot 16384 already starts at byte 2147483648, one past
    // the largest int32_t.
    return int64_t(n) * JTileStore::kSlotBytes;
}

// Runs one access and rewords whatever it throws under the caller's heading,
// so that the user sees which scratch-file step failed.
template <typename F>
void wrapped(const char* headingWithText, const char* heading, F&& access) {
    try {
        access();
    } catch (const JEx& e) {
        throw JEx(QCoreApplication::translate("Calvora", headingWithText).arg(e.message()));
    } catch (...) {
        throw JEx(QCoreApplication::translate("Calvora", heading));
    }
}

}  // namespace

JScratchFile::JScratchFile() = default;

JScratchFile::~JScratchFile() {
    // An exception that left a destructor would end the program, so a failing close is swallowed
    // here.
    closeQuietly();
}

void JScratchFile::open(const QString& path) {
    JPagedFile::open(path, scratchMode());
    JMutexLocker lock(&m_slotMutex);
    // Slot numbers left from an earlier file mean nothing in the new, empty one; with the list
    // empty, the first allocSlot grows the file.
    m_freeSlots.clear();
}

int JScratchFile::removeLeftOvers(const QString& folder) {
    int removed = 0;
    for (int32_t n = kFirstNumber; n <= kLastNumber; ++n)
        if (removeIfLeftOver(QFile::encodeName(scratchPath(folder, n))))
            ++removed;
    return removed;
}

QString JScratchFile::freeScratchPath(const QString& folder) {
    removeLeftOvers(folder);
    // The last number is not tested, as its path is the answer anyway once the others are taken.
    for (int32_t n = kFirstNumber; n < kLastNumber; ++n) {
        const QString path = scratchPath(folder, n);
        struct stat st;
        // Only ENOENT shows that the name is free; after another error, such as a folder that may
        // not be searched, something could still stand there.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT)
            return path;
    }
    return scratchPath(folder, kLastNumber);
}

void JScratchFile::openInFolder(const QString& folder) {
    removeLeftOvers(folder);
    const JOpenMode mode = scratchMode();
    QString path;
    // Starts as EEXIST to enter the loop. A taken name moves on to the next number, while success
    // (0) or any other error ends the search, so that path and err then belong to the same
    // attempt.
    int err = EEXIST;
    for (int32_t n = kFirstNumber; n <= kLastNumber && err == EEXIST; ++n) {
        path = scratchPath(folder, n);
        err = openOrError(path, mode);
    }
    if (err != 0)
        throw JEx(JTR("Unable to open file %1: %2").arg(path, systemErrorText(err)));
    JMutexLocker lock(&m_slotMutex);
    m_freeSlots.clear();
}

void JScratchFile::closeQuietly() {
    try {
        close();
    } catch (...) {
    }
}

void JScratchFile::readSlot(int32_t n, void* buffer) {
    // Does not sync: a caller can move several slots and then call finishAccess once, where
    // readTile and writeTile sync after their one slot.
    wrapped(QT_TRANSLATE_NOOP("Calvora", "Couldn't read from scratch file: %1"),
            QT_TRANSLATE_NOOP("Calvora", "Couldn't read from scratch file"),
            [&] { read(buffer, kSlotBytes, slotPosition(n)); });
}

void JScratchFile::writeSlot(int32_t n, const void* buffer) {
    wrapped(QT_TRANSLATE_NOOP("Calvora", "Couldn't write to scratch file: %1"),
            QT_TRANSLATE_NOOP("Calvora", "Couldn't write to scratch file"),
            [&] { write(buffer, kSlotBytes, slotPosition(n)); });
}

void JScratchFile::finishAccess() {
    wrapped(QT_TRANSLATE_NOOP("Calvora", "Couldn't finish scratch file access: %1"),
            QT_TRANSLATE_NOOP("Calvora", "Couldn't finish scratch file access"), [&] { sync(); });
}

void JScratchFile::readTile(int32_t n, void* buffer) {
    wrapped(QT_TRANSLATE_NOOP("Calvora", "Couldn't read from scratch file: %1"),
            QT_TRANSLATE_NOOP("Calvora", "Couldn't read from scratch file"), [&] {
                readSlot(n, buffer);
                sync();
            });
}

void JScratchFile::writeTile(int32_t n, const void* buffer) {
    wrapped(QT_TRANSLATE_NOOP("Calvora", "Couldn't write to scratch file: %1"),
            QT_TRANSLATE_NOOP("Calvora", "Couldn't write to scratch file"), [&] {
                writeSlot(n, buffer);
                sync();
            });
}

int32_t JScratchFile::allocSlot() {
    JMutexLocker lock(&m_slotMutex);
    if (m_freeSlots.empty()) {
        int64_t first = 0;
        wrapped(
            QT_TRANSLATE_NOOP("Calvora", "Couldn't increase size of scratch file: %1"),
            QT_TRANSLATE_NOOP("Calvora", "Couldn't increase size of scratch file"), [&] {
                // Rounded up, so that a partial slot at the end (left by a
                // write beyond the slots handed out) is never handed out.
                first = (size() + kSlotBytes - 1) / kSlotBytes;
                // Keeps the highest new slot, first + 127, within int32_t, so that the casts below
                // lose nothing.
                if (first > std::numeric_limits<int32_t>::max() - kSlotsPerGrowth)
                    throw JEx(
                        JTR("Write failed for file %1: %2").arg(name(), systemErrorText(EFBIG)));
                setSize((first + kSlotsPerGrowth) * kSlotBytes);
            });
        m_freeSlots.reserve(size_t(kSlotsPerGrowth));
        // Pushed from the highest down, as slots are taken from the back: after the first growth
        // the list runs 127 to 0 and slot 0 is handed out first.
        for (int64_t n = first + kSlotsPerGrowth - 1; n >= first; --n)
            m_freeSlots.push_back(int32_t(n));
    }
    const int32_t slot = m_freeSlots.back();
    m_freeSlots.pop_back();
    return slot;
}

void JScratchFile::freeSlot(int32_t n) {
    JMutexLocker lock(&m_slotMutex);
    // Duplicates are not looked for: a slot freed twice would be handed out twice, and two tiles
    // would overwrite each other. The caller frees a slot once, when its tile no longer needs it.
    m_freeSlots.push_back(n);
}

void JScratchFile::sortFreeSlots() {
    JMutexLocker lock(&m_slotMutex);
    std::sort(m_freeSlots.begin(), m_freeSlots.end());
}

int64_t JScratchFile::freeBytes() const {
    if (!isOpen())
        return -1;
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(QFileInfo(name()).absolutePath()).constData(), &fs) != 0)
        return -1;
    int64_t spareSlots = 0;
    {
        JMutexLocker l(&m_slotMutex);
        spareSlots = int64_t(m_freeSlots.size());
    }
    // Free slots already belong to the file, so the file system does not count their space as free
    // and it is added. With 1000 available blocks of 4096 bytes and 10 free slots: 4096000 +
    // 1310720 = 5406720.
    return int64_t(fs.f_bavail) * int64_t(fs.f_frsize) + spareSlots * kSlotBytes;
}
