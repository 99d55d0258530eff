// The program from start to end: command-line files, a clean end through
// closing the window, and no window when the context cannot start.

#include <QDir>
#include <QTabBar>

#include "app/runcalvora.h"
#include "apptest.h"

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

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
