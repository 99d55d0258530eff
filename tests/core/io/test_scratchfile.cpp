// The paged file and the scratch file behind the tile cache: open modes, slot
// order, positions beyond 2 GiB, refusing to touch files it did not create,
// removing the files of programs that are gone, concurrent slot traffic and a
// disk that runs full.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "core/io/jpagedfile.h"
#include "core/io/jscratchfile.h"
#include "core/jex.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace {

// The expectations below rest on a slot of 131072 bytes: one growth of 16777216 bytes holds 128
// slots, numbers 0 to 127.
constexpr int64_t kSlot = JTileStore::kSlotBytes;

// A slot's worth of bytes that differs for every (seed) and in every word.
std::vector<uint32_t> pattern(uint32_t seed) {
    // Slots are filled as 32-bit words, so 131072 bytes make 32768 of them.
    std::vector<uint32_t> v(size_t(kSlot / 4));
    // The multiplier is odd, so two different seeds give different products modulo 2^32 and the
    // patterns differ at every index. Adding i makes the words within one pattern differ too, so
    // data shifted inside a slot or taken from another slot fails the comparison.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = seed * 2654435761u + uint32_t(i);
    return v;
}

// Uses lstat, which does not follow a symbolic link, so a link whose target is missing still
// counts as present. QFileInfo::exists follows the link and would report such a name as absent.
bool existsOrIsLink(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

// ---- paged file open modes ----

struct OpenCase {
    const char* name;
    JOpenMode mode;
    bool exists;        // file is there before the open
    bool opens;         // open succeeds
    // Read only when the file was there before and the open succeeds; in the other cases the value
    // has no effect on the test.
    bool keepsContent;  // an existing file keeps its bytes (or a new file exists)
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class PagedFileOpen : public ::testing::TestWithParam<OpenCase> {};

// Runs one row of the table: prepares the file if the row wants one, opens it, then checks either
// the error and the untouched content or the name and the resulting content.
TEST_P(PagedFileOpen, CreatesTruncatesOrRefusesAsTheModeSays) {
    const OpenCase& c = GetParam();
    TestDir dir;
    const QString path = dir.file("f");
    if (c.exists)
        writeFile(path, "old content");
    JPagedFile f;
    // Only the start of the message is compared, since the rest depends on the reason for the
    // refusal. A refused open must leave the object closed, under its placeholder name, and an
    // existing file with its old bytes even when the mode asks for truncation.
    if (!c.opens) {
        EXPECT_TRUE(errorOf([&] {
                        f.open(path, c.mode);
                    }).startsWith("Unable to open file " + path + ": "));
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.name(), "[No file]");
        if (c.exists) {
            EXPECT_EQ(readFile(path), "old content");
        }
        return;
    }
    f.open(path, c.mode);
    EXPECT_EQ(f.name(), path);
    if (c.exists) {
        // An empty string here means the open truncated the file.
        EXPECT_EQ(readFile(path), c.keepsContent ? "old content" : "");
    }
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Builds a mode that always reads and writes, so the table rows vary only in the three flags that
// decide what happens to a missing or existing file.
static JOpenMode mode(bool mustExist, bool exclusive, bool truncate) {
    JOpenMode m;
    m.mustExist = mustExist;
    m.exclusive = exclusive;
    m.truncate = truncate;
    m.read = true;
    m.write = true;
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PagedFileOpen,
    ::testing::ValuesIn(std::vector<OpenCase>{
        {"PlainCreatesMissing", mode(false, false, false), false, true, true},
        {"PlainKeepsExisting", mode(false, false, false), true, true, true},
        {"MustExistRefusesMissing", mode(true, false, false), false, false, false},
        {"MustExistTruncateEmpties", mode(true, false, true), true, true, false},
        {"MustExistTruncateRefusesMissing", mode(true, false, true), false, false, false},
        {"TruncateCreatesMissing", mode(false, false, true), false, true, true},
        {"ExclusiveCreatesMissing", mode(false, true, false), false, true, true},
        {"ExclusiveRefusesExistingWhateverElse", mode(true, true, true), true, false, true},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PagedFile, TransfersAreExactAndPositionsChecked) {
    TestDir dir;
    JPagedFile f;
    f.open(dir.file("p"), mode(false, true, false));
    const char text[] = "0123456789";
    // The arguments are buffer, byte count and position: 10 bytes at position 5 end at 15, which
    // is the size expected next. Bytes 0 to 4 were not written.
    f.write(text, 10, 5);
    EXPECT_EQ(f.size(), 15);
    char back[10] = {};
    f.read(back, 10, 5);
    EXPECT_EQ(std::memcmp(back, text, 10), 0);
    const QString prefix = "Read failed for file " + f.name() + ": ";
    // Ten bytes from position 6 would need bytes 6 to 15, but the last one is 14. The nine
    // available bytes must not pass as a successful short read.
    EXPECT_TRUE(errorOf([&] { f.read(back, 10, 6); }).startsWith(prefix));  // one short
    // A position that cannot be used is reported as a seek failure, with a different prefix from a
    // failed transfer.
    EXPECT_TRUE(errorOf([&] {
                    f.read(back, 1, -1);
                }).startsWith("Seek failed for file " + f.name() + ": "));
    // One byte at INT64_MAX would end beyond what a signed 64-bit position can express, so the
    // call has to fail and not wrap to a negative end.
    EXPECT_TRUE(errorOf([&] {
                    f.write(text, 1, INT64_MAX);
                }).startsWith("Seek failed for file " + f.name() + ": "));
    f.setSize(100);
    EXPECT_EQ(f.size(), 100);
    f.setSize(50);  // never shrinks
    EXPECT_EQ(f.size(), 100);
    f.read(back, 10, 5);  // growth keeps the content
    EXPECT_EQ(std::memcmp(back, text, 10), 0);
}

// ---- scratch file ----

class ScratchFileTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test runs without its
    // directory. Each test starts with an open file that has no slots yet.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.file("CVScratchFile1000");
        m_file.open(m_path);
    }
    TestDir m_dir;
    QString m_path;
    // Declared after m_dir and so destroyed before it: the scratch file is closed and deleted
    // while its folder still exists.
    JScratchFile m_file;
};

// One row of the slot order table: setup brings a fresh file into some state, then the test
// allocates as many slots as next has entries and compares numbers and file length.
struct SlotOrderCase {
    const char* name;
    std::function<void(JScratchFile&)> setup;
    std::vector<int32_t> next;  // what the following allocations hand out
    int64_t sizeAfter;          // file length after them
};

void PrintTo(const SlotOrderCase& c, std::ostream* os) {
    *os << c.name;
}

class ScratchSlotOrder : public ::testing::TestWithParam<SlotOrderCase> {};

// Takes n slots and drops their numbers. On a fresh file these are 0 to n - 1, which lets a setup
// free some of them by number.
static void allocN(JScratchFile& f, int n) {
    for (int i = 0; i < n; ++i)
        f.allocSlot();
}

TEST_P(ScratchSlotOrder, HandsOutSlotsInTheDocumentedOrder) {
    const SlotOrderCase& c = GetParam();
    TestDir dir;
    JScratchFile f;
    f.open(dir.file("s"));
    EXPECT_EQ(f.size(), 0);  // created empty
    c.setup(f);
    std::vector<int32_t> got;
    // The number of allocations comes from the expected list, so a row controls whether the last
    // ones trigger another growth.
    for (size_t i = 0; i < c.next.size(); ++i)
        got.push_back(f.allocSlot());
    EXPECT_EQ(got, c.next);
    EXPECT_EQ(f.size(), c.sizeAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScratchSlotOrder,
                         ::testing::ValuesIn(std::vector<SlotOrderCase>{
                             {"FirstSlotGrowsEmptyFile", [](JScratchFile&) {}, {0, 1, 2}, 16777216},
                             {"SecondGrowthStartsAt128",
                              [](JScratchFile& f) { allocN(f, 127); },
                              {127, 128, 129},
                              2 * 16777216},
                             {"SortedFreeSlotsHighestFirst",
                              [](JScratchFile& f) {
                                  // Uses up the first growth exactly, slots 0 to 127. After the
                                  // three freed slots are taken again, the fourth allocation has
                                  // to grow the file and gets 128.
                                  allocN(f, 128);
                                  f.freeSlot(3);
                                  f.freeSlot(7);
                                  f.freeSlot(5);
                                  // Without the sort the slots would come back last in, first out,
                                  // as 5, 7, 3; after it the order is 7, 5, 3.
                                  f.sortFreeSlots();
                              },
                              {7, 5, 3, 128},
                              2 * 16777216},
                             {"FreedSlotsLastInFirstOut",
                              [](JScratchFile& f) {
                                  // Slots 10 to 127 of the first growth are still unused here. The
                                  // freed ones go first, 9 before 2, and only then 10, so the file
                                  // stays at one growth.
                                  allocN(f, 10);
                                  f.freeSlot(2);
                                  f.freeSlot(9);
                              },
                              {9, 2, 10},
                              16777216},
                             {"PartialTailSlotIsNeverHandedOut",
                              [](JScratchFile& f) {
                                  const char b = 1;
                                  // The file is now 11 bytes long, so slot 0 exists in part.
                                  // Growth starts at the next slot boundary: 128 new slots, 1 to
                                  // 128, follow the skipped one, which gives 16777216 plus one
                                  // slot.
                                  f.write(&b, 1, 10);  // a stray byte inside slot 0
                              },
                              {1, 2},
                              16777216 + kSlot},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// Slot 20000 starts at byte 20000 * 131072 = 2621440000, above the 2147483647 a signed 32-bit
// offset can hold. A truncated offset would land elsewhere and show up as a mismatch or a failed
// transfer.
TEST_F(ScratchFileTest, SlotsRoundTripIncludingOneBeyondTwoGiB) {
    const std::vector<int32_t> used = {0, 5, 127, 20000};  // 20000 starts at 2.44 GiB
    // One allocation grows the file to slots 0 to 127. Slot 20000 lies far beyond that, and
    // writing it extends the file without any allocation.
    m_file.allocSlot();
    for (int32_t n : used)
        m_file.writeTile(n, pattern(uint32_t(n)).data());
    // Reading starts only after all slots are written, so a write that landed on another slot of
    // the list is noticed.
    for (int32_t n : used) {
        std::vector<uint32_t> back(size_t(kSlot / 4));
        m_file.readTile(n, back.data());
        EXPECT_EQ(back, pattern(uint32_t(n))) << "slot " << n;
    }
    // The last slot written is number 20000, so the file ends after 20001 slots.
    EXPECT_EQ(m_file.size(), 20001 * kSlot);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the file system is. The slots
    // in between were not written, so they must not take up the roughly 2.4 GiB that the length
    // suggests.
    EXPECT_LT(int64_t(st.st_blocks) * 512, int64_t(1) << 30);  // the gap stays sparse
}

TEST_F(ScratchFileTest, GrowthReservesTheDiskSpace) {
    // A sparse growth would let a full disk surface later, as a lost tile.
    m_file.allocSlot();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 16777216);
    // Length alone would also be right for a file with holes; the allocated blocks show that the
    // whole growth is backed by the disk.
    EXPECT_GE(int64_t(st.st_blocks) * 512, 16777216);
    // The owner may read and write the file, and nobody else has any access to it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ScratchFileTest, FailuresCarryTheWrappersText) {
    m_file.allocSlot();
    std::vector<char> buf(static_cast<size_t>(kSlot));
    const QString readFailed = "Read failed for file " + m_path + ": ";
    // The single allocation made slots 0 to 127, so slot 200 lies wholly beyond the end and the
    // read finds nothing.
    EXPECT_TRUE(errorOf([&] {
                    m_file.readSlot(200, buf.data());
                }).startsWith("Couldn't read from scratch file: " + readFailed));
    // The tile calls put their own prefix in front of the slot calls' prefix, so it appears twice.
    // The exact text is fixed here, and dropping one prefix would change what callers see.
    EXPECT_TRUE(
        errorOf([&] { m_file.readTile(200, buf.data()); })
            .startsWith("Couldn't read from scratch file: Couldn't read from scratch file: " +
                        readFailed));
    // Slot -1 would start at byte -131072, so this fails at the seek before any data is
    // transferred.
    EXPECT_TRUE(errorOf([&] { m_file.writeTile(-1, buf.data()); })
                    .startsWith("Couldn't write to scratch file: Couldn't write to scratch file: "
                                "Seek failed for file " +
                                m_path + ": "));
}

TEST(ScratchFile, EveryOperationOfAnUnopenedFileSaysSo) {
    TestDir dir;
    JScratchFile f;
    writeFile(dir.file("taken"), "x");
    // The name is taken, so the open fails, and the object has to behave afterwards as if no open
    // had been tried.
    EXPECT_FALSE(errorOf([&] { f.open(dir.file("taken")); }).isEmpty());
    EXPECT_EQ(f.name(), "[No file]");
    std::vector<char> buf(static_cast<size_t>(kSlot));
    // The size query passes the plain text on, while the slot and tile calls below add one or two
    // prefixes to it.
    EXPECT_EQ(errorOf([&] { f.size(); }), "Uninitialized file");
    EXPECT_EQ(errorOf([&] { f.readSlot(0, buf.data()); }),
              "Couldn't read from scratch file: Uninitialized file");
    EXPECT_EQ(errorOf([&] { f.writeSlot(0, buf.data()); }),
              "Couldn't write to scratch file: Uninitialized file");
    EXPECT_EQ(errorOf([&] { f.allocSlot(); }),
              "Couldn't increase size of scratch file: Uninitialized file");
    EXPECT_EQ(errorOf([&] { f.readTile(0, buf.data()); }),
              "Couldn't read from scratch file: Couldn't read from scratch file: "
              "Uninitialized file");
    f.finishAccess();  // nothing to finish, nothing to fail
}

TEST_F(ScratchFileTest, ClosingDeletesTheFileOnce) {
    m_file.allocSlot();
    ASSERT_TRUE(QFileInfo::exists(m_path));
    // Closing and deleting belong together: afterwards the name is gone from the folder and the
    // object is back to its unopened state.
    m_file.closeQuietly();
    EXPECT_FALSE(QFileInfo::exists(m_path));
    EXPECT_EQ(m_file.name(), "[No file]");
    writeFile(m_path, "someone else's");  // a later file of the same name survives
    // The object no longer owns a file, so a second close must not delete by the remembered path.
    // Otherwise it would remove a file that someone else created there in the meantime.
    m_file.close();
    EXPECT_EQ(readFile(m_path), "someone else's");
    {
        JScratchFile other;
        other.open(m_dir.file("other"));
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("other")));  // the destructor deletes too
}

// Three names are in play: 1000 is a file with content, 1001 a link to a target that does not
// exist, and 1002 is free. The first two must come through unchanged.
TEST(ScratchFile, NeverOpensEmptiesOrFollowsAnExistingName) {
    TestDir dir;
    const QString file = dir.file("CVScratchFile1000");
    const QString link = dir.file("CVScratchFile1001");
    const QString target = dir.file("target");
    writeFile(file, "precious");
    // The link dangles on purpose: an open that creates files without demanding a new name would
    // follow it and create the target.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
    {
        JScratchFile f;
        for (const QString& p : {file, link})
            EXPECT_EQ(errorOf([&] { f.open(p); }),
                      "Unable to open file " + p + ": " + QString::fromLocal8Bit(strerror(EEXIST)));
        // The dangling link counts as taken, so the search goes past 1001 to 1002.
        EXPECT_EQ(JScratchFile::freeScratchPath(dir.path()), dir.file("CVScratchFile1002"));
        // The trailing slash must not end up doubled in the resulting name.
        f.openInFolder(dir.path() + "/");
        EXPECT_EQ(f.name(), dir.file("CVScratchFile1002"));
        f.allocSlot();
    }
    EXPECT_EQ(readFile(file), "precious");
    EXPECT_TRUE(existsOrIsLink(link));
    // A target that exists now would mean that an open went through the link.
    EXPECT_FALSE(existsOrIsLink(target));
    EXPECT_FALSE(existsOrIsLink(dir.file("CVScratchFile1002")));
}

TEST(ScratchFile, AllNumbersTakenIsAnOpenError) {
    TestDir dir;
    // These empty files are expected to stay, unlike the empty files of mode 0600 in
    // AHundredLeftOversDoNotStopTheNextStart, which are cleared away.
    for (int n = 1000; n <= 1099; ++n)
        writeFile(dir.file(QString("CVScratchFile%1").arg(n)), "");
    JScratchFile f;
    EXPECT_EQ(errorOf([&] { f.openInFolder(dir.path()); }),
              "Unable to open file " + dir.file("CVScratchFile1099") + ": " +
                  QString::fromLocal8Bit(strerror(EEXIST)));
    EXPECT_FALSE(f.isOpen());
    // With no free number the search has no error of its own: it returns the last name, 1099, and
    // the exclusive open that follows reports the failure. The result is therefore a candidate,
    // not a promise that the name is free.
    const QString last = JScratchFile::freeScratchPath(dir.path());
    EXPECT_EQ(last, dir.file("CVScratchFile1099"));
    EXPECT_TRUE(errorOf([&] { f.open(last); }).startsWith("Unable to open file " + last));
    QFile::remove(dir.file("CVScratchFile1042"));
    EXPECT_EQ(JScratchFile::freeScratchPath(dir.path()), dir.file("CVScratchFile1042"));
    // The same object can be opened after a failed attempt, and the one gap in the numbers is
    // found.
    f.openInFolder(dir.path());
    EXPECT_EQ(f.name(), dir.file("CVScratchFile1042"));
}

// A program with its scratch file open in the folder, in a child process:
// running until it is killed, so that its file is left over as after a
// crash, a kill -9 or a power cut.
class ScratchProgram {
public:
    // Forks a child that opens the scratch file, optionally grows it, and sends the name back
    // through a pipe. The constructor returns only when the pipe is closed, so the file is in
    // place by then and several programs created in a row take their numbers in that order.
    ScratchProgram(const QString& folder, bool grow) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // Its destructor would delete the file, but the child stays in the loop below until
            // SIGKILL, which runs no destructors, so the file is left behind.
            JScratchFile f;
            f.openInFolder(folder);
            if (grow)
                f.allocSlot();
            const QByteArray name = QFile::encodeName(f.name());
            (void)!::write(ready[1], name.constData(), size_t(name.size()));
            ::close(ready[1]);
            // pause returns after a handled signal, hence the loop. The child must not leave the
            // constructor, or it would go on running the parent's test.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char buf[4096];
        // Reads until end of file, which arrives once no write end is open any more. That is why
        // the parent closes its own copy first; otherwise this loop would wait forever.
        for (ssize_t n; (n = ::read(ready[0], buf, sizeof buf)) > 0;)
            m_name.append(buf, n);
        ::close(ready[0]);
    }
    ~ScratchProgram() { kill(); }
    ScratchProgram(const ScratchProgram&) = delete;
    ScratchProgram& operator=(const ScratchProgram&) = delete;

    // The scratch file it opened; empty when it could not.
    QString name() const { return QFile::decodeName(m_name); }
    // Ends it as SIGKILL does: nothing of it runs any more.
    void kill() {
        // Makes a second call, such as the one from the destructor, do nothing. It also keeps 0
        // and -1 away from the system call, where they address the whole process group or every
        // process that may be signalled.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // The number was released by the wait and may be given to another process, so it must not
        // be signalled again.
        m_pid = -1;
    }

private:
    // Stays -1 when the pipe or the fork fails; then there is no child to end and the name stays
    // empty.
    pid_t m_pid = -1;
    QByteArray m_name;
};

TEST(ScratchFile, FilesOfProgramsThatAreGoneAreRemovedAtTheNextStart) {
    TestDir dir;
    auto name = [&](int n) { return dir.file(QString("CVScratchFile%1").arg(n)); };
    // Three children take 1000 to 1002: one keeps running, one is killed with an empty file and
    // one with a grown file, so both sizes of left-over are covered.
    ScratchProgram running(dir.path(), true);
    ScratchProgram killedEmpty(dir.path(), false);
    ScratchProgram killedGrown(dir.path(), true);
    ASSERT_EQ(running.name(), name(1000));
    ASSERT_EQ(killedEmpty.name(), name(1001));
    ASSERT_EQ(killedGrown.name(), name(1002));
    killedEmpty.kill();
    killedGrown.kill();
    // Names that are no scratch file of a program that is gone stay.
    writeFile(name(1003), "a user's file");
    // Owner-only mode like a real scratch file, so here the length of 5 bytes is what sets it
    // apart.
    const int ownMode =
        ::open(QFile::encodeName(name(1004)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(ownMode, 0);
    ASSERT_EQ(::write(ownMode, "12345", 5), 5);  // no whole number of slots
    ::close(ownMode);
    QDir().mkdir(name(1005));
    const QString target = dir.file("target");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name(1006))), 0);

    // Looking for a free name also clears left-overs. The answer is 1001, yet 1002 must be gone as
    // well, so the clearing does not stop at the first free number.
    EXPECT_EQ(JScratchFile::freeScratchPath(dir.path()), name(1001));
    EXPECT_FALSE(existsOrIsLink(name(1001)));
    EXPECT_FALSE(existsOrIsLink(name(1002)));
    EXPECT_TRUE(QFileInfo::exists(name(1000))) << "its program still runs";
    EXPECT_EQ(readFile(name(1003)), "a user's file");
    EXPECT_EQ(QFileInfo(name(1004)).size(), 5);
    EXPECT_TRUE(QFileInfo(name(1005)).isDir());
    EXPECT_TRUE(existsOrIsLink(name(1006)));

    // With its program gone, file 1000 turns into a left-over too, and the next open removes it
    // and reuses the lowest number.
    running.kill();
    JScratchFile f;
    f.openInFolder(dir.path());
    EXPECT_EQ(f.name(), name(1000)) << "the name of the killed program is taken again";
}

// Left-overs never pile up to the hundred names: every start clears them.
TEST(ScratchFile, AHundredLeftOversDoNotStopTheNextStart) {
    TestDir dir;
    for (int n = JScratchFile::kFirstNumber; n <= JScratchFile::kLastNumber; ++n) {
        // Empty, with owner-only access and closed at once, so no running program holds it: the
        // same state as killedEmpty leaves in the test above.
        const int fd = ::open(QFile::encodeName(dir.file(QString("CVScratchFile%1").arg(n))),
                              O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    JScratchFile f;
    f.openInFolder(dir.path());
    EXPECT_EQ(f.name(), dir.file("CVScratchFile1000"));
    // The single file left is the newly opened one; the other 99 names were cleared in the same
    // start.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(ScratchFileTest, EightThreadsOnDistinctSlotsStayConsistent) {
    constexpr int kThreads = 8;
    constexpr int kSlotsEach = 24;
    // Each thread touches only its own element of owned and bad, and neither outer vector is
    // resized while the threads run, so they need no lock. The file object is what all of them
    // share.
    std::vector<std::vector<int32_t>> owned(kThreads);
    std::vector<int> bad(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint32_t> back(size_t(kSlot / 4));
            for (int k = 0; k < kSlotsEach; ++k) {
                const int32_t n = m_file.allocSlot();
                owned[size_t(t)].push_back(n);
                // k stays below 1000, so every pair of thread and round has its own seed; a slot
                // mixed up between threads or rounds cannot match by chance.
                const uint32_t seed = uint32_t(t * 1000 + k);
                // Tile and slot writes alternate, and all are read back with readTile, so both
                // have to store the same bytes.
                if (k % 2)
                    m_file.writeTile(n, pattern(seed).data());
                else
                    m_file.writeSlot(n, pattern(seed).data());
                // Read an earlier slot of this thread back while others write.
                const int j = k / 2;
                // Round 0 reads the slot just written, and round 5 reads the one from round 2, so
                // the reads always hit data this thread has already finished writing.
                m_file.readTile(owned[size_t(t)][size_t(j)], back.data());
                if (back != pattern(uint32_t(t * 1000 + j)))
                    ++bad[size_t(t)];
            }
            m_file.finishAccess();
        });
    }
    for (auto& th : threads)
        th.join();
    std::vector<int32_t> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(bad[size_t(t)], 0) << "thread " << t;
        std::vector<uint32_t> back(size_t(kSlot / 4));
        // A second look after all threads have ended catches slots that were overwritten after
        // their thread last read them.
        for (int k = 0; k < kSlotsEach; ++k) {
            m_file.readTile(owned[size_t(t)][size_t(k)], back.data());
            EXPECT_EQ(back, pattern(uint32_t(t * 1000 + k))) << t << "/" << k;
            all.push_back(owned[size_t(t)][size_t(k)]);
        }
    }
    std::sort(all.begin(), all.end());
    // After sorting, equal numbers stand side by side, so finding no equal neighbours proves that
    // all 192 are distinct.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a slot handed out twice";
    EXPECT_EQ(m_file.size(), 2 * 16777216);  // 192 slots, two growths, no more
}

// A disk that runs full, played by a file-size limit in a child process so
// that nothing else in this process is limited.
TEST(ScratchFile, FullDiskIsAnErrorNotACrash) {
    TestDir dir;
    const QString folder = dir.path();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which runs no destructors of this function, so its copy of
    // dir does not remove the folder the parent still checks.
    if (pid == 0) {
        ::close(fds[0]);
        // By default this signal ends a process that writes past the limit. Ignored, the write
        // fails with an error code that can become an exception.
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for one growth of 16777216 bytes and a little more: the first 128 slots fit, while
        // the second growth would need 33554432 bytes.
        struct rlimit lim = {rlim_t(16777216 + 4096), rlim_t(16777216 + 4096)};
        int code = 3;
        QByteArray report;
        if (::setrlimit(RLIMIT_FSIZE, &lim) == 0) {
            try {
                // Lives inside the try block, so an exception destroys it, and deletes its file,
                // before the handler runs. _exit alone would leave the file behind.
                JScratchFile f;
                f.openInFolder(folder);
                std::vector<char> buf(static_cast<size_t>(kSlot), 'a');
                for (int i = 0; i < 128; ++i)
                    f.writeSlot(f.allocSlot(), buf.data());
                code = 1;  // still going: the limit did not bite
                // Slot 128 needs the second growth, which crosses the limit.
                f.allocSlot();
            } catch (const JEx& e) {
                code = 0;
                report = e.message().toUtf8();
            } catch (...) {
                code = 2;
            }
        }
        (void)!::write(fds[1], report.constData(), size_t(report.size()));
        ::_exit(code);
    }
    ::close(fds[1]);
    QByteArray report;
    char chunk[512];
    ssize_t n;
    // Drains the pipe to its end before waiting, so the child cannot be stuck on a full pipe while
    // the parent waits for it to exit.
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, int(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit code has a meaning only after a normal exit, so death by a signal is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status)) << "child died by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: not a JEx, 3: no limit";
    EXPECT_TRUE(QString::fromUtf8(report).startsWith(
        "Couldn't increase size of scratch file: Write failed for file " + folder +
        "/CVScratchFile1000: "))
        << report.constData();
    EXPECT_FALSE(QFileInfo::exists(folder + "/CVScratchFile1000"));  // and it was cleaned up
}
