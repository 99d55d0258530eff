// The program from start to end: command-line files, a clean end through
// closing the window, no window when the context cannot start, and settings
// that cannot be saved said once.

#include <QDir>
#include <QTabBar>
#include <QTest>

#include "app/runcalvora.h"
#include "apptest.h"
#include "ui/guikit.h"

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
        QTest::qWait(400);  // the idle timer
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

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
