// Saving through a temporary file: the target is replaced only by a complete,
// synced copy with the old permissions, and every failure leaves the folder
// exactly as it was.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <map>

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
        } else {
            out[fi.fileName()] =
                fi.isSymLink() ? local(fi.symLinkTarget()) : readFile(fi.filePath());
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
     10, 0, false, "Unable to replace"},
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
