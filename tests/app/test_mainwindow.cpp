// The main window: opening, duplicate names, saving, closing, view modes and
// the frame's menus and actions.

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTabBar>

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "apptest.h"
#include "core/metadata/jimagemetadata.h"
#include "dialogs/batchdlg.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"

namespace {

FileAnswer chosen(const QString& path, const QString& filter = {}) {
    FileAnswer a;
    a.paths << path;
    a.selectedFilter = filter;
    return a;
}

const QString kTiff = QStringLiteral("TIFF (*.tif *.tiff)");
const QString kJpeg = QStringLiteral("JPEG (*.jpg *.jpeg *.jpe *.jps)");

}  // namespace

TEST_F(MainWindowTest, OpenReportsProgressAndNumbersDuplicates) {
    QStringList events;
    JStatus& bar = window->barStatus();
    QObject::connect(&bar, &JStatus::onBegin, [&](const QString&) {
        events << "begin:" + QString::number(window->progressBar()->isVisible());
    });
    QObject::connect(
        &bar, &JStatus::onUpdate, window.get(), [&](int, bool&) { events << "update"; },
        Qt::DirectConnection);
    QObject::connect(&bar, &JStatus::onEnd, [&] { events << "end"; });

    const QString a = photo("a.tif");
    window->openFile(a);
    ASSERT_EQ(window->records().size(), 1u);
    EXPECT_EQ(tabs(), QStringList{"a.tif"});
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.first(), "begin:1");
    EXPECT_EQ(events.last(), "end");
    EXPECT_TRUE(events.contains("update"));
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_FALSE(window->progressBar()->isVisible());

    window->openFile(a);
    window->openFile(a);
    EXPECT_EQ(tabs(), (QStringList{"a.tif", "a_2.tif", "a_3.tif"}));
    // The copies still read their source: Revert of a_3 loads a.tif.
    EXPECT_EQ(window->sourcePath(window->records()[2]), QDir::cleanPath(a));
    active()->setModified(true);
    window->fileRevert();
    EXPECT_TRUE(scripted.asked.empty()) << scripted.texts().join("|").toStdString();
    EXPECT_FALSE(active()->isModified());
    EXPECT_EQ(active()->metadata().fileName(), "a_3.tif");
    EXPECT_EQ(active()->width(), 40);
}

TEST_F(MainWindowTest, CorruptFileWarnsAndLeavesNoRecord) {
    const QString bad = home() + "/bad.tif";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("II*\0garbage that is no directory", 32);
    f.close();
    scripted.messageAnswers = {0};
    window->openFile(bad);
    EXPECT_TRUE(window->records().empty());
    EXPECT_EQ(window->imageStack(0)->count(), 0);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_EQ(window->activeRecord(), nullptr);
}

// Save As: the chosen filter and typed name give the file written.
struct SaveAsCase {
    const char* name;
    const char* image;     // file opened
    const char* filter;    // "tiff" or "jpeg"
    const char* typed;     // name typed in the chooser
    const char* expected;  // file that must exist afterwards
};

class SaveAsTest : public MainWindowTest, public ::testing::WithParamInterface<SaveAsCase> {};

TEST_P(SaveAsTest, WritesTheFileTheFilterCallsFor) {
    const SaveAsCase& c = GetParam();
    window->openFile(photo(c.image));
    ASSERT_NE(window->activeRecord(), nullptr);
    QDir().mkpath(home() + "/out");
    scripted.fileAnswers = {
        chosen(home() + "/out/" + c.typed, QString(c.filter) == "jpeg" ? kJpeg : kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    active()->setModified(true);
    window->fileSaveAs();
    const QString out = home() + "/out/" + c.expected;
    ASSERT_TRUE(QFile::exists(out)) << scripted.texts().join("|").toStdString();
    EXPECT_FALSE(active()->isModified());
    EXPECT_EQ(tabs(), QStringList{c.expected});
    if (out.endsWith(".jpg")) {
        QProcess djpeg;
        djpeg.start("djpeg", {"-outfile", "/dev/null", out});
        ASSERT_TRUE(djpeg.waitForFinished());
        EXPECT_EQ(djpeg.exitCode(), 0);
    } else {
        JImage back(1, 1);
        readImageFile(out, back, JLoadMode::Open, nullptr);
        EXPECT_EQ(back.width(), 40);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveAsTest,
    ::testing::Values(SaveAsCase{"JpegFilterFixesTifName", "a.tif", "jpeg", "out.tif", "out.jpg"},
                      SaveAsCase{"TiffFilterAddsExtension", "a.tif", "tiff", "out", "out.tif"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, SaveAsJpegFollowsTheExifChoice) {
    window->openFile(photo("a.tif"));
    for (bool exif : {true, false}) {
        appSettings()->writeEntry("jpegopts/JpegOptions/saveEXIFData", exif);
        const QString out = home() + (exif ? "/with.jpg" : "/without.jpg");
        scripted.fileAnswers = {chosen(out, kJpeg)};
        scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
        window->fileSaveAs();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << scripted.texts().join("|").toStdString();
        EXPECT_EQ(f.readAll().contains(QByteArray("Exif\0\0", 6)), exif) << out.toStdString();
    }
}

TEST_F(MainWindowTest, SaveAsProposalAndFolders) {
    window->openFile(photo("x_filtered.tif"));
    QDir().mkpath(home() + "/saves");
    appSettings()->writeEntry("save_dialog/remember_dir", false);
    appSettings()->writeEntry("open_dlg/dir", home() + "/opened");
    // Cancelled: the chooser proposed the name without a second suffix, in
    // the open folder.
    scripted.fileAnswers = {FileAnswer{}};
    window->fileSaveAs();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].text, home() + "/opened/x_filtered.tif");

    // An existing target and No: nothing happens to it.
    const QString existing = photo("keep.tif", 8, 8);
    const QByteArray before = [&] {
        QFile f(existing);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    scripted.fileAnswers = {chosen(existing, kTiff)};
    scripted.messageAnswers = {1};
    active()->setModified(true);
    window->fileSaveAs();
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(active()->isModified());
    EXPECT_EQ(scripted.asked.back().text, "File \"keep.tif\" exists.  Overwrite?");

    // The save folder is stored even though the dialog starts in the open folder.
    scripted.fileAnswers = {chosen(home() + "/saves/new.tif", kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    window->fileSaveAs();
    EXPECT_TRUE(QFile::exists(home() + "/saves/new.tif"));
    EXPECT_EQ(appSettings()->readEntry("save_dialog/dir", ""), home() + "/saves");
}

TEST_F(MainWindowTest, FailedSaveWarnsAndKeepsEdits) {
    window->openFile(photo("a.tif"));
    // A folder that cannot be made (its parent is a file) fails even for root.
    const QString blocker = photo("blocker.tif", 4, 4);
    scripted.fileAnswers = {chosen(blocker + "/out.tif", kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    scripted.messageAnswers = {0};
    active()->setModified(true);
    window->fileSaveAs();
    EXPECT_FALSE(QFile::exists(blocker + "/out.tif"));
    EXPECT_TRUE(active()->isModified());
    ASSERT_FALSE(scripted.asked.empty());
    EXPECT_EQ(scripted.asked.back().kind, "warning");
    EXPECT_EQ(tabs(), QStringList{"a.tif"});
}

TEST_F(MainWindowTest, NumberedCopySavesOnlyThroughSaveAs) {
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    const QString a = photo("a.tif");
    window->openFile(a);
    window->openFile(a);
    ASSERT_EQ(active()->metadata().fileName(), "a_2.tif");
    active()->setModified(true);
    scripted.fileAnswers = {FileAnswer{}};
    window->fileSave();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "save");
    EXPECT_FALSE(QFile::exists(home() + "/a_2.tif"));
    EXPECT_TRUE(active()->isModified());

    // The original saves over its own file without a question.
    window->activateImage(window->records()[0]->image());
    active()->setModified(true);
    window->fileSave();
    EXPECT_EQ(scripted.asked.size(), 1u);
    EXPECT_FALSE(active()->isModified());
    EXPECT_TRUE(active()->wasSaved());
}

TEST_F(MainWindowTest, LoadUndoBufferKeepsTheModifiedFlag) {
    const QString a = photo("a.tif");
    window->openFile(a);
    for (bool modified : {true, false}) {
        active()->setModified(modified);
        scripted.fileAnswers = {chosen(a)};
        window->fileLoadUndoBuffer();
        EXPECT_EQ(active()->isModified(), modified);
        EXPECT_EQ(active()->undoState(), JUndoState::Committed);
    }
    EXPECT_EQ(scripted.texts().filter("Unable").size(), 0);
}

TEST_F(MainWindowTest, CloseKeepsImageWhenSaveIsCancelled) {
    window->openFile(photo("a.tif"));
    active()->setModified(true);
    scripted.messageAnswers = {0};  // Yes, save; then the chooser is cancelled
    scripted.fileAnswers = {FileAnswer{}};
    window->fileClose();
    EXPECT_EQ(window->records().size(), 1u);
    EXPECT_EQ(scripted.asked[0].text, "Save changes to a.tif before closing?");
    EXPECT_EQ(scripted.asked[1].kind, "save");
}

TEST_F(MainWindowTest, QuittingAsksInOrderAndCancelKeepsTheRest) {
    window->openFile(photo("a.tif"));
    window->openFile(photo("b.tif"));
    for (ImageRecord* r : window->records())
        r->image()->setModified(true);
    scripted.messageAnswers = {1, 2};  // No for a.tif, Cancel for b.tif
    EXPECT_FALSE(window->close());
    EXPECT_EQ(scripted.texts(), (QStringList{"Save changes to a.tif before closing?",
                                             "Save changes to b.tif before closing?"}));
    ASSERT_EQ(window->records().size(), 1u);
    EXPECT_EQ(window->records()[0]->image()->metadata().fileName(), "b.tif");
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, ViewModesSpreadPages) {
    window->openFile(photo("a.tif"));
    for (auto mode : {&MainWindow::viewSplitH, &MainWindow::viewSplitV, &MainWindow::viewSplit4,
                      &MainWindow::viewSingle}) {
        (window.get()->*mode)();
        EXPECT_EQ(window->imageStack(0)->count(), 1);
        for (int s = 1; s < 4; ++s)
            EXPECT_EQ(window->imageStack(s)->count(), 0);
    }
    for (const char* n : {"b.tif", "c.tif", "d.tif", "e.tif"})
        window->openFile(photo(n));
    window->viewSplit4();
    EXPECT_EQ(window->imageStack(0)->count(), 2);
    for (int s = 1; s < 4; ++s) {
        EXPECT_EQ(window->imageStack(s)->count(), 1);
        EXPECT_TRUE(window->imageStack(s)->isVisible());
    }
    window->viewSingle();
    EXPECT_EQ(window->imageStack(0)->count(), 5);
    EXPECT_FALSE(window->imageStack(1)->isVisible());
}

TEST_F(MainWindowTest, FrameMenusAndActions) {
    QStringList menus;
    for (QAction* a : window->menuBar()->actions())
        menus << (a->isSeparator() ? "|" : a->text());
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Tools", "&Profiles", "&View", "|", "&Help"}));
    QStringList file;
    for (QAction* a : window->fileMenu()->actions())
        file << (a->isSeparator()
                     ? "|"
                     : a->text() + (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString()));
    EXPECT_EQ(file, (QStringList{"&Open... Ctrl+O", "Close Ctrl+W", "&Save Ctrl+S",
                                 "Save As... Ctrl+Shift+S", "|", "Revert", "Load undo buffer...",
                                 "Open profiling chart", "|", "Batch process...", "|",
                                 "Install noise profiles...", "|", "Exit Ctrl+Q"}));
    for (QActionGroup* g : {window->channelActions(), window->layoutActions()}) {
        int on = 0;
        for (QAction* a : g->actions())
            on += a->isChecked();
        EXPECT_EQ(on, 1);
        EXPECT_TRUE(g->isExclusive());
    }
    EXPECT_EQ(window->channelActions()->checkedAction()->text(), "View all channels");
    EXPECT_EQ(window->layoutActions()->checkedAction()->text(), "View single window");
    EXPECT_FALSE(window->progressBar()->isVisible());
    EXPECT_GE(window->centralWidget()->minimumWidth(), 750);
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}

// File > Batch process runs a new batch dialog each time, deleted when it ends.
TEST_F(MainWindowTest, BatchProcessRunsANewDialogEachTime) {
    QPointer<BatchDlg> seen[2];
    for (QPointer<BatchDlg>& dlg : seen) {
        QTimer::singleShot(0, [&] {
            dlg = BatchDlg::current();
            ASSERT_TRUE(dlg);
            EXPECT_TRUE(dlg->isVisible());
            dlg->doneBtn->click();
        });
        window->fileBatchProcess();
        EXPECT_EQ(BatchDlg::current(), nullptr);
    }
    EXPECT_TRUE(seen[0].isNull() && seen[1].isNull()) << "both dialogs deleted";
}

// Install noise profiles with a damaged file between good ones (by name):
// every good one is installed, and the report names the damaged one, with
// markup in its name shown as text, and how many were installed.
TEST_F(MainWindowTest, InstallProfilesTakesEveryGoodFileAndNamesTheDamagedOnes) {
    const QString src = home() + "/incoming";
    ASSERT_TRUE(QDir().mkpath(src));
    for (const char* name : {"a.nzp", "c.nzp"}) {
        JNoiseProfile profile;
        JProfileHeader header;
        header.maker.set("Tarncam");
        header.model.set("T1");
        profile.setHeader(header);
        profile.save(src + "/" + name);
    }
    QFile damaged(src + "/b<i>x.nzp");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a profile");
    damaged.close();

    scripted.folderAnswers = {src};
    window->fileInstallProfiles();
    ASSERT_EQ(scripted.asked.size(), 2u) << scripted.texts().join("|").toStdString();
    EXPECT_EQ(scripted.asked[1].kind, "textbox");
    const QString library = JProfileLibrary::instance().folder() + "/Tarncam/T1/";
    const QString text = scripted.asked[1].text;
    const QString head = "2 of 3 profiles installed. These files were not installed:<br>\n" + src +
                         "/b&lt;i&gt;x.nzp: ";
    EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
    EXPECT_TRUE(text.endsWith("<br>\n<br>\nInstalled profiles:<br>\n" + library + "a.nzp<br>\n" +
                              library + "c.nzp"))
        << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(library + "a.nzp"));
    EXPECT_TRUE(QFileInfo::exists(library + "c.nzp"));
}
