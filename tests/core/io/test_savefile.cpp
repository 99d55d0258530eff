// Saving through a temporary file: the target is replaced only by a complete,
// synced copy with the old permissions, and only when it is still the file
// the save was told to replace; every failure leaves the folder exactly as it
// was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#include "core/io/jbytestream.h"
#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "support/files.h"
#include "support/filesizelimit.h"
#include "support/tempdir.h"
#include "support/unprivileged.h"

namespace {

QByteArray local(const QString& s) {
    return QFile::encodeName(s);
}

int32_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(local(path).constData(), &st) == 0 ? int32_t(st.st_mode & 07777) : -1;
}

// Every entry of a folder tree (hidden ones too) with its contents, so that a
// stray temporary file or a changed byte anywhere shows up.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QFileInfo& fi :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (fi.isDir() && !fi.isSymLink()) {
            out[fi.fileName() + "/"] = QByteArray();
            for (const auto& [name, bytes] : snapshot(fi.absoluteFilePath()))
                out[fi.fileName() + "/" + name] = bytes;
        } else if (fi.isSymLink()) {
            out[fi.fileName()] = local(fi.symLinkTarget());
        } else if (fi.isFile()) {
            out[fi.fileName()] = readFile(fi.filePath());
        } else {
            // A pipe would hold the reader for ever; what it is, is its content.
            out[fi.fileName()] = "<not a file>";
        }
    }
    return out;
}

// Sets the process umask for one scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t m) : m_old(::umask(m)) {}
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

const QByteArray kOld = "old contents of the target";

}  // namespace

TEST(SaveFile, NewFileGetsContentsAndUmaskMode) {
    TestDir dir;
    const UmaskScope mask(027);
    const QString target = dir.file("new.tif");
    {
        JSaveFile f(target);
        EXPECT_TRUE(QFileInfo(f.tempPath()).absolutePath() == QFileInfo(target).absolutePath())
            << "the temporary file must be in the target's folder so the rename stays on one disk";
        f.write("abc", 3);
        f.write("defg", 4);
        f.commit();
        EXPECT_EQ(f.handle(), -1);
    }
    EXPECT_EQ(readFile(target), QByteArray("abcdefg"));
    EXPECT_EQ(modeOf(target), 0640);
    EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "no temporary file may stay behind";
}

TEST(SaveFile, ReplacesExistingKeepingModeThroughSymbolicLink) {
    TestDir dir;
    const QString real = dir.file("real.tif");
    const QString link = dir.file("link.tif");
    writeFile(real, kOld);
    ASSERT_EQ(::chmod(local(real).constData(), 0604), 0);
    ASSERT_EQ(::symlink("real.tif", local(link).constData()), 0);

    JSaveFile f(link);
    EXPECT_EQ(f.targetPath(), QFileInfo(real).absoluteFilePath());
    // Writers that write through the descriptor themselves.
    ASSERT_EQ(::write(f.handle(), "new", 3), 3);
    EXPECT_EQ(readFile(real), kOld) << "the target must not change before commit";
    f.commit();

    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link must stay a link";
    EXPECT_EQ(readFile(real), QByteArray("new"));
    EXPECT_EQ(modeOf(real), 0604);
    EXPECT_EQ(snapshot(dir.path()).size(), 2u);
}

// The binary writers write through a byte stream; letting the stream go (as
// its destructor does on every way out) must neither commit nor lose the save.
TEST(SaveFile, WorksAsTheDeviceOfAByteStream) {
    TestDir dir;
    const QString target = dir.file("s.bin");
    {
        JSaveFile f(target);
        {
            JByteStream s(&f);
            s.setByteOrder(0);
            s.writeUInt32(0);
            s.writeBytes("payload", 7);
            s.seek(0);
            s.writeUInt32(11);  // patched afterwards, as an offset is
            s.close();          // lets go of the device: the save goes on
        }
        EXPECT_FALSE(QFileInfo::exists(target));
        f.commit();
    }
    EXPECT_EQ(readFile(target), QByteArray("\x00\x00\x00\x0bpayload", 11));
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

TEST(SaveFile, SaveThatIsNotCommittedLeavesFolderAsItWas) {
    TestDir dir;
    const QString target = dir.file("photo.tif");
    writeFile(target, kOld);
    const auto before = snapshot(dir.path());
    try {
        JSaveFile f(target);
        f.write("partial", 7);
        throw std::runtime_error("the writer failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(snapshot(dir.path()), before);

    JSaveFile g(target);
    g.write("x", 1);
    g.discard();
    EXPECT_EQ(g.handle(), -1);
    EXPECT_EQ(snapshot(dir.path()), before);
}

// Each failing save: where the target is, what the save writes, and which
// message it must give. The folder must look exactly as before afterwards.
struct FailCase {
    const char* name;
    // Prepares the folder and returns the target path.
    std::function<QString(const TestDir&)> setUp;
    int64_t bytes;        // written before commit
    rlim_t sizeLimit;     // 0: none
    bool permissions;     // about permissions: tried as an ordinary user
    const char* message;  // the start of the expected message
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveFileFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(SaveFileFailure, ThrowsAndLeavesEverythingUntouched) {
    const FailCase& c = GetParam();
    TestDir dir;
    ::chmod(local(dir.path()).constData(), 0755);  // open to the ordinary user
    writeFile(dir.file("photo.tif"), kOld);
    const QString target = c.setUp(dir);
    const auto before = snapshot(dir.path());

    QString message;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (c.sizeLimit)
            limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
        message = attempt(
            [&] {
                JSaveFile f(target);
                const QByteArray data(int32_t(c.bytes), 'n');
                f.write(data.constData(), data.size());
                f.commit();
            },
            c.permissions);
    }
    ::chmod(local(dir.file("ro")).constData(), 0700);

    EXPECT_TRUE(message.startsWith(QLatin1String(c.message))) << qPrintable(message);
    EXPECT_TRUE(message.contains(QFileInfo(target).fileName()))
        << "the message names the target, not the temporary file: " << qPrintable(message);
    EXPECT_EQ(snapshot(dir.path()), before);
}

const FailCase kFailCases[] = {
    {"FolderIsAFile", [](const TestDir& d) { return d.file("photo.tif") + "/x.tif"; }, 10, 0, false,
     "Error opening"},
    {"FolderMissing", [](const TestDir& d) { return d.file("nowhere/x.tif"); }, 10, 0, false,
     "Error opening"},
    {"TargetIsAFolder",
     [](const TestDir& d) {
         QDir(d.path()).mkdir("shot.tif");
         writeFile(d.file("shot.tif/inside"), "kept");
         return d.file("shot.tif");
     },
     10, 0, false, "Unable to write"},
    {"FileSizeLimit", [](const TestDir& d) { return d.file("photo.tif"); }, 100000, 4096, false,
     "Error writing"},
    {"ReadOnlyFolder",
     [](const TestDir& d) {
         QDir(d.path()).mkdir("ro");
         writeFile(d.file("ro/photo.tif"), kOld);
         ::chmod(local(d.file("ro")).constData(), 0555);
         return d.file("ro/photo.tif");
     },
     10, 0, true, "Error opening"},
    {"ReadOnlyTarget",
     [](const TestDir& d) {
         ::chmod(local(d.file("photo.tif")).constData(), 0444);
         ::chmod(local(d.path()).constData(), 0777);  // the folder would allow it
         return d.file("photo.tif");
     },
     10, 0, true, "Error opening"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SaveFileFailure, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what stands at the name ------------------------------------------------------

namespace {

// Something that is no regular file, made in the test's folder: a device
// node where the test may make one (as root; a copy of the null device), a
// named pipe, a folder, a socket. Empty when it cannot be made here.
struct NotAFile {
    const char* kind;  // as the refusal words it
    std::function<bool(const QString&)> make;
};

bool makeSocket(const QString& path) {
    const QByteArray p = local(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(p.size()) >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);  // the socket file stays
    return bound;
}

const NotAFile kNotAFile[] = {
    {"a device",
     [](const QString& p) {
         return ::mknod(local(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     }},
    {"a named pipe", [](const QString& p) { return ::mkfifo(local(p).constData(), 0666) == 0; }},
    {"a folder", [](const QString& p) { return QDir().mkdir(p); }},
    {"a socket", makeSocket},
};

mode_t typeOf(const QString& path) {
    struct stat st {};
    return ::lstat(local(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

}  // namespace

// A save creates a file or replaces a regular one: anything else at the name,
// directly or at the end of a chain of links, is refused before a byte is
// written, in the read side's words, and stays what it was. Run as root, a
// save renamed over /dev/null once turned the machine's null device into a
// file.
TEST(SaveFile, RefusesWhatIsNoFileDirectlyOrThroughLinks) {
    for (const NotAFile& kind : kNotAFile) {
        for (const int32_t links : {0, 1, 3}) {
            SCOPED_TRACE(std::string(kind.kind) + ", links " + std::to_string(links));
            TestDir dir;
            const QString node = dir.file("node.jpg");
            if (!kind.make(node)) {
                EXPECT_EQ(QString(kind.kind), "a device") << "only a device needs rights";
                continue;
            }
            const mode_t type = typeOf(node);
            QString named = node;
            for (int32_t i = 0; i < links; ++i) {
                const QString link = dir.file("link" + QString::number(i) + ".jpg");
                ASSERT_EQ(::symlink(local(named).constData(), local(link).constData()), 0);
                named = link;
            }
            const auto before = snapshot(dir.path());
            for (const JSaveRules rules :
                 {JSaveRules{}, JSaveRules{JLinkRule::Follow, JReplaceRule::Keep}}) {
                try {
                    JSaveFile f(named, rules);
                    ADD_FAILURE() << "accepted";
                } catch (const JNotRegularFile& e) {
                    EXPECT_EQ(e.message(),
                              QString("Unable to write %1: it is %2, not a file. Choose a file.")
                                  .arg(named, kind.kind));
                }
                EXPECT_THROW(saveStreamAtomically(
                                 named, [](QDataStream& s) { s << qint32(1); }, rules),
                             JNotRegularFile);
            }
            EXPECT_EQ(typeOf(node), type);
            EXPECT_EQ(snapshot(dir.path()), before) << "nothing written, nothing left behind";
        }
    }
}

// The name may be taken by something else while a large image is written:
// the rename would replace whatever it is, so the save looks again.
TEST(SaveFile, RefusesWhatTookTheNameBeforeTheRename) {
    for (const NotAFile& kind : kNotAFile) {
        SCOPED_TRACE(kind.kind);
        TestDir dir;
        const QString target = dir.file("photo.jpg");
        writeFile(target, kOld);
        JSaveFile f(target);
        f.write("new", 3);
        ASSERT_TRUE(QFile::remove(target));
        if (!kind.make(target))
            continue;
        const mode_t type = typeOf(target);
        EXPECT_THROW(f.commit(), JNotRegularFile);
        EXPECT_EQ(typeOf(target), type);
        EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "the temporary file is gone";
    }
}

// Unattended runs refuse a link at an output name, whatever it leads to (a
// file beside the inputs, nothing at all), and write nothing anywhere; a link
// put there while the image was written is refused too.
TEST(SaveFile, RefusedLinksAreNeitherFollowedNorReplaced) {
    TestDir dir;
    writeFile(dir.file("notes.txt"), kOld);
    ASSERT_EQ(::symlink("notes.txt", local(dir.file("to_notes.jpg")).constData()), 0);
    ASSERT_EQ(::symlink("elsewhere/new.jpg", local(dir.file("dangling.jpg")).constData()), 0);
    QDir().mkdir(dir.file("elsewhere"));
    const auto before = snapshot(dir.path());
    const JSaveRules unattended{JLinkRule::Refuse, JReplaceRule::Replace};
    for (const char* name : {"to_notes.jpg", "dangling.jpg"}) {
        SCOPED_TRACE(name);
        try {
            JSaveFile f(dir.file(name), unattended);
            ADD_FAILURE() << "accepted";
        } catch (const JEx& e) {
            EXPECT_EQ(e.message(), JSaveFile::linkRefusal(dir.file(name)));
            EXPECT_TRUE(e.message().contains("Remove the link")) << "says what to do";
        }
    }
    EXPECT_EQ(snapshot(dir.path()), before);

    JSaveFile f(dir.file("late.jpg"), unattended);
    f.write("new", 3);
    ASSERT_EQ(::symlink("notes.txt", local(dir.file("late.jpg")).constData()), 0);
    EXPECT_THROW(f.commit(), JEx);
    EXPECT_EQ(readFile(dir.file("notes.txt")), kOld);
    EXPECT_TRUE(QFileInfo(dir.file("late.jpg")).isSymLink());
}

// "Overwrite off" never replaces: not a file at the name when the save
// starts, nor one that appears before the rename.
TEST(SaveFile, KeepReplacesNothingThatAppears) {
    TestDir dir;
    const JSaveRules keep{JLinkRule::Refuse, JReplaceRule::Keep};
    writeFile(dir.file("there.jpg"), kOld);
    EXPECT_THROW(JSaveFile(dir.file("there.jpg"), keep), JEx);

    JSaveFile f(dir.file("free.jpg"), keep);
    f.write("new", 3);
    writeFile(dir.file("free.jpg"), "someone else's");
    try {
        f.commit();
        ADD_FAILURE() << "replaced";
    } catch (const JEx& e) {
        EXPECT_EQ(e.message(), JSaveFile::existsRefusal(dir.file("free.jpg")));
    }
    EXPECT_EQ(readFile(dir.file("free.jpg")), QByteArray("someone else's"));
    EXPECT_EQ(readFile(dir.file("there.jpg")), kOld);
    EXPECT_EQ(snapshot(dir.path()).size(), 2u);

    // While the name is free, the save makes the file.
    JSaveFile g(dir.file("new.jpg"), keep);
    g.write("abc", 3);
    g.commit();
    EXPECT_EQ(readFile(dir.file("new.jpg")), QByteArray("abc"));
}

// ---- the file a save replaces -------------------------------------------------------

namespace {

// What happens to the target of a save told which file it replaces, and what
// the target holds afterwards when the save refuses ("<missing>": nothing).
struct IdentityCase {
    const char* name;
    std::function<QByteArray(const TestDir&, const QString& target)> act;
    bool refused;
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name;
}

const IdentityCase kIdentityCases[] = {
    {"Untouched", [](const TestDir&, const QString&) { return kOld; }, false},
    {"AppendedTo",
     [](const TestDir&, const QString& target) {
         QFile f(target);
         EXPECT_TRUE(f.open(QIODevice::Append));
         f.write(" and more");
         return kOld + " and more";
     },
     true},
    {"ReplacedByRename",
     [](const TestDir& d, const QString& target) {
         writeFile(d.file("other.jpg"), "someone else's");
         EXPECT_EQ(::rename(local(d.file("other.jpg")).constData(), local(target).constData()), 0);
         return QByteArray("someone else's");
     },
     true},
    // Same bytes, size and times, as a copy that keeps the times has: only
    // the file's number tells it apart.
    {"ReplacedByACopyWithTheSameTimes",
     [](const TestDir& d, const QString& target) {
         struct stat st {};
         EXPECT_EQ(::lstat(local(target).constData(), &st), 0);
         const QString copy = d.file("copy.jpg");
         writeFile(copy, kOld);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         EXPECT_EQ(::utimensat(AT_FDCWD, local(copy).constData(), times, 0), 0);
         EXPECT_EQ(::rename(local(copy).constData(), local(target).constData()), 0);
         return kOld;
     },
     true},
    // Other bytes at the same size in the same file, its modification time
    // set back, as a tool that keeps a file's times writes: only the change
    // time tells it apart.
    {"RewrittenKeepingItsModificationTime",
     [](const TestDir&, const QString& target) {
         const QByteArray rewritten = "OLD CONTENTS OF THE TARGET";
         rewriteKeepingModificationTime(target, rewritten);
         return rewritten;
     },
     true},
    {"Removed",
     [](const TestDir&, const QString& target) {
         EXPECT_TRUE(QFile::remove(target));
         return QByteArray("<missing>");
     },
     true},
};

}  // namespace

// Given the file it is to replace, a save replaces only that file, as it was:
// whatever happened to it before the save started or while the contents were
// written (a large image takes seconds), the save refuses before the rename,
// leaves what stands at the name byte for byte and no temporary file.
class SaveFileIdentity
    : public ::testing::TestWithParam<std::tuple<IdentityCase, bool /* while writing */>> {};

TEST_P(SaveFileIdentity, ReplacesOnlyTheFileItWasGiven) {
    const auto& [c, whileWriting] = GetParam();
    TestDir dir;
    const QString target = dir.file("photo.jpg");
    writeFile(target, kOld);
    JSaveRules rules{JLinkRule::Refuse, JReplaceRule::Replace};
    rules.replaceOnly = JFileIdentity::of(target);
    ASSERT_TRUE(rules.replaceOnly.has_value());

    QByteArray after;
    QString refusal;
    try {
        if (!whileWriting)
            after = c.act(dir, target);
        JSaveFile f(target, rules);
        f.write("new", 3);
        if (whileWriting)
            after = c.act(dir, target);
        f.commit();
    } catch (const JFileChanged& e) {
        refusal = e.message();
    }

    if (c.refused) {
        EXPECT_EQ(refusal, JSaveFile::changedRefusal(target));
        EXPECT_TRUE(refusal.contains("photo.jpg")) << qPrintable(refusal);
        EXPECT_EQ(readFile(target), after);
    } else {
        EXPECT_EQ(refusal, QString());
        EXPECT_EQ(readFile(target), QByteArray("new"));
    }
    const auto left = snapshot(dir.path());
    EXPECT_EQ(left.size(), after == "<missing>" ? 0u : 1u) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFileIdentity,
                         ::testing::Combine(::testing::ValuesIn(kIdentityCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WhileWriting" : "BeforeTheSave");
                         });
