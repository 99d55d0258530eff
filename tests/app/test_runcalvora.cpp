// The program from start to end: command-line files, a clean end through
// closing the window, no window when the context cannot start, settings that
// cannot be saved said once, and a settings file or its lock file that is no
// regular file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QTabBar>
#include <QTest>

#include "app/runcalvora.h"
#include "apptest.h"
#include "support/lockwatchdog.h"
#include "support/qtprint.h"
#include "ui/guikit.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

int run(QStringList args, const StartedHook& hook) {
    args.prepend("calvora");
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    return runCalvora(int(args.size()), argv.data(), hook);
}

}  // namespace

TEST_F(GuiTest, RunOpensArgumentsInOrderAndEndsCleanly) {
    const QString scratch = presetQuickStart();
    writeSmallTiff(home() + "/one.tif", 20, 10);
    writeSmallTiff(home() + "/two.tif", 10, 20);
    QStringList seen;
    bool hookRan = false;
    const int status = run({home() + "/one.tif", home() + "/two.tif"}, [&](MainWindow& w) {
        hookRan = true;
        for (int i = 0; i < w.imageStack(0)->count(); ++i)
            seen << w.imageStack(0)->tabBar()->tabText(i);
        EXPECT_FALSE(QDir(scratch).entryList(QDir::Files).isEmpty());
        w.close();
    });
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, (QStringList{"one.tif", "two.tif"}));
    EXPECT_TRUE(QDir(scratch).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(AppContext::instance(), nullptr);
}

TEST_F(GuiTest, RunEndsWithStatusOneWithoutAContext) {
    // The scratch folder cannot be made; the user gives up in the preferences.
    presetQuickStart();
    QSettings(settingsFile(), QSettings::IniFormat)
        .setValue("scratch/scratch_dir", home() + "/no/such/folder");
    scripted.messageAnswers = {0};
    scripted.preferencesAnswers.push_back([](QWidget*, const JImageMetadata*) { return false; });
    bool hookRan = false;
    const int status = run({}, [&](MainWindow&) { hookRan = true; });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(hookRan);
    EXPECT_EQ(AppContext::instance(), nullptr);
    EXPECT_TRUE(scripted.allAnswered());
    EXPECT_EQ(MainWindowBase::instance(), nullptr);
}

// The settings folder stops taking writes while the program runs (a plain
// file takes its place: permissions do not stop root). A folder choice then
// says once where settings cannot be saved, after the chooser has closed; the
// program goes on and says nothing more, not at the next write nor at exit.
TEST_F(GuiTest, SettingsThatCannotBeSavedAreSaidOnce) {
    presetQuickStart();
    int warningsAfterFirst = -1, warningsAfterSecond = -1;
    const int status = run({}, [&](MainWindow& w) {
        ASSERT_TRUE(QDir(home()).rename(".calvora", ".calvora-moved"));
        QFile blocker(home() + "/.calvora");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        scripted.folderAnswers = {home()};
        scripted.messageAnswers = {0};
        EXPECT_EQ(chooseDirectory(&w, "Folder", "misc/some_dir"), home());
        // The idle timer tells it; a busy machine may turn the loop late.
        EXPECT_TRUE(QTest::qWaitFor([&] { return scripted.asked.size() > 1; }));
        warningsAfterFirst = int(scripted.asked.size()) - 1;
        EXPECT_EQ(appSettings()->readEntry("misc/some_dir", ""), home()) << "kept for the run";
        appSettings()->writeEntry("misc/zoom_actual", true);
        QTest::qWait(400);
        warningsAfterSecond = int(scripted.asked.size()) - 1;
        w.close();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warningsAfterFirst, 1);
    EXPECT_EQ(warningsAfterSecond, 1);
    ASSERT_EQ(scripted.asked.size(), 2u) << scripted.texts().join("|").toStdString();
    EXPECT_EQ(scripted.asked[0].kind, "folder");
    EXPECT_EQ(scripted.asked[1].kind, "warning");
    EXPECT_EQ(scripted.asked[1].text,
              "Settings cannot be saved: " + settingsFile() +
                  " cannot be written.\nPreferences and folder choices last only until the "
                  "program ends. Check that the folder can be written and that the disk has room.");
    EXPECT_NE(scripted.asked[1].parent, nullptr);
    EXPECT_TRUE(scripted.allAnswered());
}

// A named pipe as the settings file once held the program in open(2) before
// its window appeared. It starts with the defaults, says once that settings
// cannot be saved, and leaves the pipe as it was. A program stuck on the pipe
// is let go after a while by a writer, and the test fails.
TEST_F(GuiTest, APipeAsTheSettingsFileStartsWithTheDefaults) {
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    const QByteArray fifo = QFile::encodeName(settingsFile());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!done) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                rescued = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    scripted.messageAnswers = {0};
    bool shown = false;
    const int status = run({}, [&](MainWindow& w) {
        shown = w.isVisible();
        QTest::qWait(400);  // the idle timer
        w.close();
    });
    done = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the program waited on the pipe";
    EXPECT_TRUE(shown);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(scripted.asked.size(), 1u) << scripted.texts().join("|").toStdString();
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_EQ(scripted.asked[0].text,
              "Settings cannot be saved: " + settingsFile() +
                  " is not a regular file.\nPreferences and folder choices last only until the "
                  "program ends. Remove it, and the program makes a new settings file when it "
                  "starts next.");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
}

// The lock file the toolkit takes beside the settings file for every write
// (the first comes at start-up): a pipe there once held the program in
// open(2), a folder had it wait for ever for the lock, and no window came.
// The program starts with the defaults, says once that settings cannot be
// saved, naming the lock file, and leaves the thing as it was. A program that
// waits is let go by the watchdog, which takes the thing away, and the test
// fails.
struct LockCase {
    const char* name;
    std::function<bool(const QString&)> make;
    mode_t type;  // what stands there, not followed
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

const LockCase kLockCases[] = {
    {"NamedPipe",
     [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
     S_IFIFO},
    {"Folder", [](const QString& p) { return QDir().mkpath(p); }, S_IFDIR},
};

class NotAFileLockAtStart : public GuiTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(NotAFileLockAtStart, StartsWithTheDefaults) {
    const QString lock = settingsFile() + ".lock";
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    ASSERT_TRUE(GetParam().make(lock));
    LockWatchdog watchdog(lock, std::chrono::seconds(15));
    scripted.messageAnswers = {0};
    bool shown = false;
    const int status = run({}, [&](MainWindow& w) {
        shown = w.isVisible();
        appSettings()->writeEntry("misc/zoom_actual", true);
        QTest::qWait(400);  // the idle timer
        w.close();
    });
    EXPECT_FALSE(watchdog.finish()) << "the program waited on the lock file";
    EXPECT_TRUE(shown);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(scripted.asked.size(), 1u) << scripted.texts().join("|").toStdString();
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_EQ(scripted.asked[0].text,
              "Settings cannot be saved: " + lock +
                  " is not a regular file.\nPreferences and folder choices last only until the "
                  "program ends. Remove it, and the program makes a new settings file when it "
                  "starts next.");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, GetParam().type) << "left as it was";
    EXPECT_FALSE(QFileInfo::exists(settingsFile())) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAFileLockAtStart, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
