// The window's parts that need the window around them: the action table,
// the channel table, the Save As name fixing and the failure reports.

#include <QAction>
#include <QActionGroup>
#include <QSet>
#include <QTabBar>
#include <stdexcept>

#include "app/filecommands.h"
#include "app/guarded.h"
#include "apptest.h"
#include "core/jex.h"
#include "imageio/jimage.h"
#include "noise/jprofilelibrary.h"
#include "view/imageviewer.h"

namespace {

// Walks the commands by number, so a command added to the enum and counted in kCommandCount is
// checked without a change here.
TEST_F(MainWindowTest, EveryCommandHasItsOwnActionWithTextAndTip) {
    QSet<QAction*> seen;
    for (size_t i = 0; i < kCommandCount; ++i) {
        QAction* a = window->action(Command(i));
        // Ends the test on a missing action, because the next lines use the pointer.
        ASSERT_NE(a, nullptr) << "command " << i;
        // As the action's QObject parent, the window deletes it.
        EXPECT_EQ(a->parent(), window.get());
        EXPECT_FALSE(a->text().isEmpty()) << "command " << i;
        EXPECT_FALSE(a->statusTip().isEmpty()) << "command " << i;
        EXPECT_FALSE(seen.contains(a)) << "command " << i;
        seen.insert(a);
    }
    // The tool actions take their help from the panels they raise.
    for (Command c : {Command::ToolNoiseProfiler, Command::ToolNoiseFilter, Command::ToolUndoBrush,
                      Command::ToolAutoProcessor, Command::ToolInfoViewer})
        EXPECT_FALSE(window->action(c)->whatsThis().isEmpty()) << int(c);
    // The help names the folder in force now, so the expected text is taken from the settings and
    // not written out.
    EXPECT_TRUE(window->action(Command::FileInstallProfiles)
                    ->whatsThis()
                    .contains("(" + appSettings()->profilesFolder() + ")"));
}

// Compares in both directions: the number of actions with a key must equal the table's rows, and
// each row must find its key. Together they also catch a shortcut that was added to a command
// outside the table.
TEST_F(MainWindowTest, ShortcutsAreTheTableOnesAndNoneTwice) {
    const std::pair<Command, const char*> keys[] = {
        {Command::FileOpen, "Ctrl+O"},       {Command::FileClose, "Ctrl+W"},
        {Command::FileSave, "Ctrl+S"},       {Command::FileSaveAs, "Ctrl+Shift+S"},
        {Command::FileExit, "Ctrl+Q"},       {Command::EditUndo, "Ctrl+Z"},
        {Command::EditRedo, "Ctrl+Shift+Z"}, {Command::ZoomIn, "Ctrl+="},
        {Command::ZoomOut, "Ctrl+-"},        {Command::ZoomActual, "Ctrl+Alt+0"},
        {Command::ZoomFit, "Ctrl+0"},
    };
    QSet<QString> all;
    int withKey = 0;
    for (size_t i = 0; i < kCommandCount; ++i) {
        const QKeySequence shortcut = window->action(Command(i))->shortcut();
        if (shortcut.isEmpty())
            continue;
        // QKeySequence's default text form is the portable one, so the keys compare the same in
        // every interface language.
        const QString key = shortcut.toString();
        ++withKey;
        EXPECT_FALSE(all.contains(key)) << key.toStdString();
        all.insert(key);
    }
    EXPECT_EQ(withKey, int(std::size(keys)));
    for (const auto& [command, key] : keys)
        EXPECT_EQ(window->action(command)->shortcut().toString(), key);
}

TEST_F(MainWindowTest, TheChannelTableChecksTheActionOfTheViewersMode) {
    const QList<QAction*> actions = window->channelActions()->actions();
    ASSERT_EQ(actions.size(), WindowActions::channelCount());
    QSet<uint32_t> modes;
    for (int i = 0; i < WindowActions::channelCount(); ++i)
        modes.insert(WindowActions::channelMode(i));
    // The set drops duplicates, so two actions sharing a mode would make it smaller than the
    // channel count.
    EXPECT_EQ(modes.size(), WindowActions::channelCount()) << "one action per mode";

    window->openFile(photo("a.tif"));
    // Runs from the last channel down to the first, so that the first is triggered after another
    // mode was set and not on a freshly opened image, where it might already be in force.
    for (int i = WindowActions::channelCount() - 1; i >= 0; --i) {
        actions[i]->trigger();
        EXPECT_EQ(window->activeRecord()->viewer()->displayMode(), WindowActions::channelMode(i));
        // setChecked emits toggled but not triggered, so the mark goes to the first action while
        // the viewer must keep mode i. The idle step then has to bring the mark back from the
        // viewer. In the last pass, i = 0, the mark is already right.
        actions[0]->setChecked(true);
        window->idle();
        EXPECT_TRUE(actions[i]->isChecked()) << "the idle step checks the viewer's mode " << i;
    }
}

TEST_F(MainWindowTest, SaveAsNamesGetTheChosenFormatsExtension) {
    const QString kTiff = QStringLiteral("TIFF (*.tif *.tiff)");
    const QString kJpeg = QStringLiteral("JPEG (*.jpg *.jpeg *.jpe *.jps)");
    struct Case {
        QString imagePath, typed, filter, expected;
    };
    // A typed extension that the filter lists is kept, in whatever case. Otherwise the image's own
    // extension is used if the filter lists it, as with .tiff and .JPEG, and failing that the
    // filter's first one. Whatever follows the last dot counts as an extension and is replaced:
    // "b.v1" becomes "b.tif", while "b.v1.tif" stays.
    const Case cases[] = {
        {"/p/a.tif", "/q/b.tif", kTiff, "/q/b.tif"},
        {"/p/a.tif", "/q/b", kTiff, "/q/b.tif"},
        {"/p/a.tiff", "/q/b", kTiff, "/q/b.tiff"},
        {"/p/a.tif", "/q/b.tif", kJpeg, "/q/b.jpg"},
        {"/p/a.JPEG", "/q/b.x", kJpeg, "/q/b.JPEG"},
        {"/p/a.jpg", "/q/b.v1.tif", kTiff, "/q/b.v1.tif"},
        {"/p/a.jpg", "/q/b.v1", kTiff, "/q/b.tif"},
        {"/p/a.jpg", "/q/b.JPG", kJpeg, "/q/b.JPG"},
    };
    for (const Case& c : cases) {
        // The image only has to carry a path, from which the preferred extension comes.
        JImage image(4, 4);
        image.metadata().setPath(c.imagePath);
        EXPECT_EQ(FileCommands::fixExtension(&image, c.typed, c.filter), c.expected)
            << c.imagePath.toStdString() << " as " << c.typed.toStdString();
    }
}

TEST_F(MainWindowTest, FailuresAreReportedWithTheirOwnTexts) {
    // `first` runs before the box: it sees the boxes shown so far.
    QList<size_t> boxesBeforeFirst;
    const Failure failure{[](const QString& reason) { return "Could not: " + reason; },
                          "Could not, no reason",
                          [&] { boxesBeforeFirst << scripted.asked.size(); }};
    // One answer for each of the four boxes expected below.
    scripted.messageAnswers = {0, 0, 0, 0};
    // Work that does not throw gives true, shows no box and does not run `first`.
    EXPECT_TRUE(guarded(window.get(), failure, [] {}));
    EXPECT_TRUE(scripted.asked.empty());
    // Only a JEx has its message passed to the function that builds the text. Another exception
    // gets the fixed text, and its "odd" is not shown.
    EXPECT_FALSE(guarded(window.get(), failure, [] { throw JEx("disk full"); }));
    EXPECT_FALSE(guarded(window.get(), failure, [] { throw std::runtime_error("odd"); }));
    // An empty Failure has neither text nor `first`, so the exception's own message is shown.
    EXPECT_FALSE(guarded(window.get(), Failure{}, [] { throw std::runtime_error("odd"); }));
    EXPECT_FALSE(unhandled(window.get(), [] { throw JEx("lost"); }));
    EXPECT_EQ(scripted.texts(), (QStringList{"Could not: disk full", "Could not, no reason", "odd",
                                             "Unhandled error: lost"}));
    // Two entries, from the two failing calls that were given `first`: no box had been shown
    // before the first of them, and one before the second.
    EXPECT_EQ(boxesBeforeFirst, (QList<size_t>{0, 1}));
    for (const auto& q : scripted.asked) {
        EXPECT_EQ(q.kind, "warning");
        EXPECT_EQ(q.parent, window.get());
    }
}

// The report is markup, so a file name such as "<b>.nzp" must be escaped or it would turn into a
// tag.
TEST(InstallReport, NamesFailuresFirstThenTheInstalledFiles) {
    JProfileInstall none;
    // With no failures the heading stands even when nothing was installed.
    EXPECT_EQ(installReport(none), "Installed profiles:<br>\n");
    JProfileInstall some;
    some.installed = {"/lib/a.nzp", "/lib/<b>.nzp"};
    EXPECT_EQ(installReport(some), "Installed profiles:<br>\n/lib/a.nzp<br>\n/lib/&lt;b&gt;.nzp");
    JProfileInstall bad = some;
    // The line break in the reason must come out as a space, which keeps each failure on one line
    // of the report.
    bad.failures = {{"/in/c.nzp", "not a profile\nat byte 4"}};
    // The total is the installed files plus the failures: 2 + 1 = 3.
    EXPECT_EQ(installReport(bad),
              "2 of 3 profiles installed. These files were not installed:<br>\n"
              "/in/c.nzp: not a profile at byte 4<br>\n<br>\n"
              "Installed profiles:<br>\n/lib/a.nzp<br>\n/lib/&lt;b&gt;.nzp");
    // With failures and nothing installed, the list of installed profiles is left out together
    // with its heading.
    bad.installed.clear();
    EXPECT_EQ(installReport(bad),
              "0 of 1 profiles installed. These files were not installed:<br>\n"
              "/in/c.nzp: not a profile at byte 4<br>\n");
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
