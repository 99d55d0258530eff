// The main window's tool panels, its cancellable progress dialog and the
// idle step that keeps actions, zoom label and caption current.

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QToolButton>

#include "apptest.h"
#include "imageio/jimagefile.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofileheader.h"
#include "noise/jprofilelibrary.h"
#include "panels/autoprocessor.h"
#include "panels/metadataviewer.h"
#include "panels/noisefilter.h"
#include "panels/noiseprofiler.h"
#include "panels/undobrush.h"
#include "ui/dialogdepth.h"
#include "view/toolbase.h"
#include "view/toolstack.h"

namespace {

QAction* actionNamed(QWidget* window, const QString& text) {
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

}  // namespace

TEST_F(MainWindowTest, SevenPanelsInOrderWithTheProfilerCurrent) {
    ToolStack* stack = window->toolStack(0);
    const std::vector<ToolBase*> expected = {window->noiseProfiler(), window->noiseFilter(),
                                             window->undoBrush(),     window->autoProcessor(),
                                             window->infoViewer(),    window->exifViewer(),
                                             window->iptcViewer()};
    // The first stack holds them all below 700 pixels of height.
    ASSERT_EQ(stack->count(), 7);
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(expected[size_t(i)], nullptr) << i;
        EXPECT_EQ(stack->tool(i), expected[size_t(i)]) << i;
        EXPECT_FALSE(stack->toolButton(i)->whatsThis().isEmpty()) << i;
    }
    EXPECT_EQ(stack->currentTool(), window->noiseProfiler());

    const struct {
        MetadataViewer* viewer;
        const char* title;
        bool summary, fileInfo, exif, iptc;
    } viewers[] = {
        {window->infoViewer(), "Info viewer", true, true, false, false},
        {window->exifViewer(), "EXIF viewer", false, false, true, false},
        {window->iptcViewer(), "IPTC viewer", false, false, false, true},
    };
    for (const auto& v : viewers) {
        EXPECT_EQ(v.viewer->title(), v.title);
        EXPECT_EQ(v.viewer->showsSummary(), v.summary) << v.title;
        EXPECT_EQ(v.viewer->showsFileInfo(), v.fileInfo) << v.title;
        EXPECT_EQ(v.viewer->showsExif(), v.exif) << v.title;
        EXPECT_EQ(v.viewer->showsIptc(), v.iptc) << v.title;
    }

    // The tool actions raise their panels.
    actionNamed(window.get(), "Fadewand")->setEnabled(true);
    actionNamed(window.get(), "Fadewand")->trigger();
    EXPECT_EQ(stack->currentTool(), window->undoBrush());
    actionNamed(window.get(), "EXIF viewer")->setEnabled(true);
    actionNamed(window.get(), "EXIF viewer")->trigger();
    EXPECT_EQ(stack->currentTool(), window->exifViewer());
}

TEST_F(MainWindowTest, ProgressDialogCancelsAndCountsAsADialog) {
    QProgressDialog* dialog = window->progressDialog();
    // A fresh QProgressDialog would show itself after a few seconds.
    EXPECT_FALSE(dialog->isVisible());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    const int depth = DialogDepth::depth();

    JStatus& status = window->dialogStatus();
    status.begin(QStringLiteral("Working"), 10);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(DialogDepth::depth(), depth + 1);
    EXPECT_EQ(window->busyCount(), 1);
    EXPECT_TRUE(status.update(3));
    EXPECT_FALSE(status.isCancelled());

    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(status.update(4));
    // Reaching the end does not clear the Cancel, nor does a nested begin.
    EXPECT_FALSE(status.update(10));
    status.begin(QStringLiteral("Inner"), 5);
    EXPECT_TRUE(status.isCancelled());
    status.end();
    status.end();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(DialogDepth::depth(), depth);
    EXPECT_EQ(window->busyCount(), 0);

    // The next operation starts without the old Cancel.
    status.begin(QStringLiteral("Again"), 10);
    EXPECT_TRUE(status.update(1));
    status.end();
}

TEST_F(MainWindowTest, IdleWithoutAnImageDisablesTheEditActions) {
    window->idle();
    const char* texts[] = {"Undo stroke of",  "Undo all of",          "Undo",
                           "Redo stroke of",  "Redo all of",          "Redo",
                           "Save checkpoint", "Revert to checkpoint", "Discard checkpoint"};
    for (const char* t : texts) {
        QAction* a = actionNamed(window.get(), t);
        ASSERT_NE(a, nullptr) << t;
        EXPECT_FALSE(a->isEnabled()) << t;
    }
    for (const char* t : {"&Save", "Close", "Noise filter", "Fadewand", "Zoom in"})
        EXPECT_FALSE(actionNamed(window.get(), t)->isEnabled()) << t;
    EXPECT_TRUE(actionNamed(window.get(), "Noise profiler")->isEnabled());
    EXPECT_EQ(window->zoomLabel()->text(), "    ");
    EXPECT_EQ(window->windowTitle(), "Calvora -- [No image]");
}

TEST_F(MainWindowTest, IdleFollowsTheImageAndWaitsWhileBusy) {
    window->openFile(photo("a.tif"));
    ASSERT_NE(window->activeRecord(), nullptr);
    window->idle();
    EXPECT_TRUE(actionNamed(window.get(), "&Save")->isEnabled());
    EXPECT_TRUE(actionNamed(window.get(), "Save checkpoint")->isEnabled());
    EXPECT_FALSE(actionNamed(window.get(), "Revert to checkpoint")->isEnabled());
    EXPECT_FALSE(actionNamed(window.get(), "Undo ")->isEnabled());
    EXPECT_TRUE(window->zoomLabel()->text().endsWith('%'));
    EXPECT_EQ(window->windowTitle(), "Calvora -- [a.tif] [New profile: unnamed.nzp]");

    // While an operation reports, the idle step does not run.
    window->setWindowTitle(QStringLiteral("busy"));
    window->barStatus().begin(QStringLiteral("Working"), 10);
    window->idle();
    EXPECT_EQ(window->windowTitle(), "busy");
    window->barStatus().end();
    window->idle();
    EXPECT_EQ(window->windowTitle(), "Calvora -- [a.tif] [New profile: unnamed.nzp]");
}

// A camera with a profile in the library sends the user to the filter
// panel; an unknown one leaves the profiler current.
TEST_F(MainWindowTest, MatchedProfileRaisesTheFilterPanel) {
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool missing";
    const QString folder = appSettings()->profilesFolder();
    JProfileLibrary::instance().setFolder(folder);
    JProfileLibrary::instance().clear();
    const QString known = photo("known.tif"), unknown = photo("unknown.tif");
    for (const auto& [file, model] : {std::pair{known, "EC-7"}, std::pair{unknown, "EC-9"}})
        ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-Make=Examplecam",
                                                 "-Model=" + QString(model), file}),
                  0);

    JImage probe(1, 1);
    readImageFile(known, probe, JLoadMode::Open, nullptr);
    JProfileHeader cam;
    cam.fillFromMetadata(probe.metadata());
    ASSERT_EQ(cam.modelText(), "EC-7");
    JNoiseProfile p;
    p.setHeader(cam);
    const QString path = folder + cam.libraryFolder() + "/cam.nzp";
    QDir().mkpath(QFileInfo(path).path());
    p.save(path);

    window->openFile(unknown);
    EXPECT_EQ(window->toolStack(0)->currentTool(), window->noiseProfiler());
    window->openFile(known);
    EXPECT_EQ(window->activeRecord()->profile()->howChosen(), JNoiseProfile::ByMatching);
    EXPECT_EQ(window->toolStack(0)->currentTool(), window->noiseFilter());
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
