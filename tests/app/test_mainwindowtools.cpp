// The main window's tool panels, its cancellable progress dialog and the
// idle step that keeps actions, zoom label and caption current.

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <utility>

#include "apptest.h"
#include "core/jex.h"
#include "core/tiles/jraster.h"
#include "imageio/jimagefile.h"
#include "noise/jnoiseprofile.h"
#include "noise/jnoisesample.h"
#include "noise/jprofileheader.h"
#include "noise/jprofilelibrary.h"
#include "panels/autoprocessor.h"
#include "panels/metadataviewer.h"
#include "panels/noisefilter.h"
#include "panels/noiseprofiler.h"
#include "panels/undobrush.h"
#include "support/qtprint.h"
#include "ui/dialogdepth.h"
#include "view/imageviewer.h"
#include "view/jviewport.h"
#include "view/toolbase.h"
#include "view/toolstack.h"

namespace {

// Searches every QAction below the window and returns the first whose text matches exactly, or
// null. The mnemonic sign counts, so "&Save" is found and "Save" is not. Undo and redo texts
// change with the current step, so tests look those actions up again after each idle().
QAction* actionNamed(QWidget* window, const QString& text) {
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Pixels of the image's current side, for comparing before and after.
std::vector<uint16_t> pixelsOf(const JImage& image) {
    const JRaster& r = *image.baseRaster();
    // One buffer of a full row serves every y. The result is flat, row after row with r, g, b per
    // pixel, so a 128 by 96 image gives 36864 values and two results compare with a plain ==.
    std::vector<JPixel16> row(size_t(r.width()));
    std::vector<uint16_t> all;
    for (int32_t y = 0; y < r.height(); ++y) {
        r.readRow(y, row.data());
        for (const JPixel16& p : row)
            all.insert(all.end(), {p.r, p.g, p.b});
    }
    return all;
}

}  // namespace

TEST_F(MainWindowTest, SevenPanelsInOrderWithTheProfilerCurrent) {
    // Opening order matters below: tool(i) is checked against the i-th entry, so a panel added or
    // moved in the stack has to be moved in this list too.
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

    // The three viewers share one class and differ only in which of the four sections they show.
    // Each section belongs to exactly one viewer: the summary and file info to the first, EXIF to
    // the second, IPTC to the third.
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
    // A disabled QAction ignores trigger(), and no image is open here, a state in which idle()
    // disables this command. Hence the action is enabled by hand before it is triggered.
    actionNamed(window.get(), "Fadewand")->trigger();
    EXPECT_EQ(stack->currentTool(), window->undoBrush());
    actionNamed(window.get(), "EXIF viewer")->setEnabled(true);
    actionNamed(window.get(), "EXIF viewer")->trigger();
    EXPECT_EQ(stack->currentTool(), window->exifViewer());
}

// What every new user has: no library and no previous profile, so the
// opened photo's profile has no samples. Remove noise refuses in plain words
// instead of only sharpening, and the title, the undo step and the pixels
// stay as they were; the panel says why the preview shows nothing.
TEST_F(MainWindowTest, RemoveNoiseWithoutAProfileRefusesAndKeepsTheTitle) {
    window->openFile(photo("a.tif", 40, 30));
    window->toolNoiseFilter();
    window->idle();
    // The refusal depends on an empty profile. If opening the photo ever supplied samples, the
    // click below would filter for real, so the test stops here.
    ASSERT_EQ(window->activeRecord()->profile()->sampleCount(), 0);
    const QString title = window->windowTitle();
    EXPECT_EQ(title, "Calvora -- [a.tif] [New profile: unnamed.nzp]");
    NoiseFilter* panel = window->noiseFilter();
    // isHidden() reports only the note's own hide state. isVisible() would also be false whenever
    // some parent widget is not shown.
    EXPECT_FALSE(panel->profileNote()->isHidden());
    JRasterPyramid* const pyramid = active()->pyramid();
    // The count is taken after the file is open, so that only boxes raised by the click are
    // counted, whatever was asked before.
    const size_t asked = scripted.asked.size();

    // The answer has to be queued before the click: click() runs its handler at once, and the box
    // is raised and answered before it returns.
    scripted.messageAnswers.push_back(0);
    panel->removeButton()->click();
    window->idle();
    ASSERT_EQ(scripted.asked.size(), asked + 1);
    EXPECT_EQ(scripted.asked.back().kind, "warning");
    EXPECT_TRUE(scripted.asked.back().text.startsWith(
        "The noise profile of a.tif has no samples, so no noise can be removed from it."))
        << scripted.asked.back().text.toStdString();
    EXPECT_EQ(window->windowTitle(), title);
    // Compares the pointer, not the pixels: a refused run must not even swap in an equal pyramid.
    EXPECT_EQ(active()->pyramid(), pyramid);
    EXPECT_FALSE(active()->canUndo());
    EXPECT_FALSE(active()->isModified());
    // The action takes its text from the undo step, so without such a step there may be no action
    // of this name. A missing action and a disabled one both pass.
    QAction* undo = actionNamed(window.get(), "Undo remove noise");
    EXPECT_TRUE(undo == nullptr || !undo->isEnabled());
}

TEST_F(MainWindowTest, ProgressDialogCancelsAndCountsAsADialog) {
    QProgressDialog* dialog = window->progressDialog();
    // A fresh QProgressDialog would show itself after a few seconds.
    EXPECT_FALSE(dialog->isVisible());
    // A few rounds of the event loop let anything already queued run, such as a posted show. The
    // timed show needs a longer wait and has its own test further down.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    // Depth is compared with this starting value, not with zero, so the test holds even if
    // something else already counts as a dialog.
    const int depth = DialogDepth::depth();

    JStatus& status = window->dialogStatus();
    status.begin(QStringLiteral("Working"), 10);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(DialogDepth::depth(), depth + 1);
    EXPECT_EQ(window->busyCount(), 1);
    // The return value is the operation's go-ahead: true means carry on, false means the user has
    // cancelled.
    EXPECT_TRUE(status.update(3));
    EXPECT_FALSE(status.isCancelled());

    // The button is found by type, since QProgressDialog has no accessor for it. This relies on
    // Cancel being the only push button in the dialog.
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(status.update(4));
    // Reaching the end does not clear the Cancel, nor does a nested begin.
    EXPECT_FALSE(status.update(10));
    // The nested begin neither clears the Cancel nor closes the outer operation. Two end() calls
    // must follow, and only after the second are the dialog hidden, the depth restored and the
    // busy count back at 0.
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

// A Cancel belongs to the operation it was pressed in. Whatever the next
// operation asks the channel first (Remove noise updates before it begins),
// it goes on.
TEST_F(MainWindowTest, ACancelEndsWithItsOperation) {
    JStatus& status = window->dialogStatus();
    // Each entry is a different first contact of a new operation with the channel and returns true
    // if that operation may go on. A reset done only in begin() would fail the first two.
    const struct {
        const char* name;
        std::function<bool(JStatus&)> goesOn;
    } firstAsks[] = {
        {"update before begin", [](JStatus& s) { return s.update(0); }},
        {"query before begin", [](JStatus& s) { return !s.isCancelled(); }},
        {"update after begin",
         [](JStatus& s) {
             // This entry closes what it opens, so the channel is idle again when the same
             // question is put a second time.
             s.begin(QStringLiteral("Next"), 10);
             const bool goesOn = s.update(1);
             s.end();
             return goesOn;
         }},
    };
    for (const auto& next : firstAsks) {
        status.begin(QStringLiteral("Working"), 10);
        window->progressDialog()->findChild<QPushButton*>()->click();
        // Proves that the Cancel really took hold; otherwise the checks after end() would pass
        // without testing anything.
        EXPECT_FALSE(status.update(1)) << next.name;
        status.end();
        EXPECT_TRUE(next.goesOn(status)) << next.name;
        // Asking twice shows that the first ask leaves no cancelled state behind it.
        EXPECT_TRUE(next.goesOn(status)) << next.name << ", asked again";
    }
}

// Cancel in the progress window, answer the box, press Remove noise again:
// the second run filters the image.
TEST_F(MainWindowTest, RemoveNoiseRunsAgainAfterACancel) {
    const QString path = home() + "/noisy.tif";
    writeSmallTiff(path, 128, 96, 20);
    window->openFile(path);
    ImageRecord* record = window->activeRecord();
    ASSERT_NE(record, nullptr);
    {
        // The filter refuses a profile without samples, so one is measured from a patch inside the
        // 128 by 96 image. The braces end the adapter, which reads the base raster, before the
        // filter runs.
        JRasterAdapter adapter(record->image()->baseRaster());
        JNoiseSample sample;
        sample.measure(&adapter, JRect<int32_t>(8, 8, 56, 56));
        record->profile()->appendSample(sample);
        // Runs after the sample is appended, so that what the profile computes takes the new
        // sample into account.
        record->profile()->recompute();
    }
    window->toolNoiseFilter();
    ASSERT_TRUE(window->noiseFilter()->isVisible());
    // A copy of the values, not a reference into the image, so it stays valid as the reference
    // after the filter has changed the pixels.
    const std::vector<uint16_t> before = pixelsOf(*record->image());

    bool pressCancel = true;
    QObject::connect(&window->dialogStatus(), &JStatus::onBegin, window.get(), [&] {
        // std::exchange returns true once and leaves false, so only the first begin is cancelled.
        // Later begins, including those of the second run, pass untouched.
        if (std::exchange(pressCancel, false))
            window->progressDialog()->findChild<QPushButton*>()->click();
    });
    // Only one answer is queued, for the box that reports the cancelled run. The second run must
    // raise no box at all, which is why the list of texts is compared again after it.
    scripted.messageAnswers.push_back(0);
    window->noiseFilter()->removeButton()->click();
    ASSERT_EQ(scripted.texts(), QStringList{"Noise removal cancelled"});
    // A cancelled run has to leave neither changed pixels nor an undo step.
    EXPECT_EQ(pixelsOf(*record->image()), before);
    EXPECT_FALSE(record->image()->canUndo());

    window->noiseFilter()->removeButton()->click();
    EXPECT_EQ(scripted.texts(), QStringList{"Noise removal cancelled"})
        << "the second run was cancelled too";
    EXPECT_TRUE(record->image()->canUndo());
    EXPECT_NE(pixelsOf(*record->image()), before);
}

TEST_F(MainWindowTest, IdleWithoutAnImageDisablesTheEditActions) {
    window->idle();
    // These are the texts without any image. Once one is open the step label follows the word and
    // a space, so with nothing to undo the text is "Undo " with a trailing space, as the next test
    // looks it up.
    const char* texts[] = {"Undo stroke of",  "Undo all of",          "Undo",
                           "Redo stroke of",  "Redo all of",          "Redo",
                           "Save checkpoint", "Revert to checkpoint", "Discard checkpoint"};
    for (const char* t : texts) {
        QAction* a = actionNamed(window.get(), t);
        // Stops with the missing text instead of dereferencing null; a renamed action shows up
        // here.
        ASSERT_NE(a, nullptr) << t;
        EXPECT_FALSE(a->isEnabled()) << t;
    }
    for (const char* t : {"&Save", "Close", "Noise filter", "Fadewand", "Zoom in"})
        EXPECT_FALSE(actionNamed(window.get(), t)->isEnabled()) << t;
    EXPECT_TRUE(actionNamed(window.get(), "Noise profiler")->isEnabled());
    // Without an image the label holds four spaces, not an empty string.
    EXPECT_EQ(window->zoomLabel()->text(), "    ");
    EXPECT_EQ(window->windowTitle(), "Calvora -- [No image]");
}

TEST_F(MainWindowTest, IdleFollowsTheImageAndWaitsWhileBusy) {
    window->openFile(photo("a.tif"));
    ASSERT_NE(window->activeRecord(), nullptr);
    window->idle();
    EXPECT_TRUE(actionNamed(window.get(), "&Save")->isEnabled());
    EXPECT_TRUE(actionNamed(window.get(), "Save checkpoint")->isEnabled());
    // Saving a checkpoint is offered at once, while reverting needs one that has been saved.
    EXPECT_FALSE(actionNamed(window.get(), "Revert to checkpoint")->isEnabled());
    EXPECT_FALSE(actionNamed(window.get(), "Undo ")->isEnabled());
    EXPECT_TRUE(window->zoomLabel()->text().endsWith('%'));
    EXPECT_EQ(window->windowTitle(), "Calvora -- [a.tif] [New profile: unnamed.nzp]");

    // While an operation reports, the idle step does not run.
    window->setWindowTitle(QStringLiteral("busy"));
    // The title just set by hand is the probe. idle() rewrites the caption, so "busy" survives
    // only if the call between begin() and end() returns without doing its work.
    window->barStatus().begin(QStringLiteral("Working"), 10);
    window->idle();
    EXPECT_EQ(window->windowTitle(), "busy");
    window->barStatus().end();
    window->idle();
    EXPECT_EQ(window->windowTitle(), "Calvora -- [a.tif] [New profile: unnamed.nzp]");
}

// While automatic processing runs, the window switches exactly its list of
// commands; the idle step then keeps the ones it manages in step.
TEST_F(MainWindowTest, ActionsEnabledSwitchesItsListOnly) {
    window->openFile(photo("a.tif"));
    window->idle();
    const char* listed[] = {"Close",
                            "&Save",
                            "Save As...",
                            "Revert",
                            "Load undo buffer...",
                            "Open profiling chart",
                            "Install noise profiles...",
                            "Batch process...",
                            "Exit",
                            "Preferences...",
                            "Clear settings",
                            "Noise profiler",
                            "Noise filter",
                            "Fadewand",
                            "Toggle before/after view"};
    // A sample of commands that must stay usable while the listed ones are off. A command added to
    // the window's list must leave this array.
    const char* others[] = {"&Open...",    "Auto Processor",         "Zoom in",
                            "Info viewer", "Rotate left 90 degrees", "View red channel"};
    window->setActionsEnabled(false);
    // Pass 0 checks the state straight after the switch, pass 1 the state after an idle step.
    // Without the second pass, an idle() that turned "&Save" back on because an image is open
    // would go unnoticed.
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* t : listed)
            EXPECT_FALSE(actionNamed(window.get(), t)->isEnabled()) << t << " pass " << pass;
        for (const char* t : others)
            EXPECT_TRUE(actionNamed(window.get(), t)->isEnabled()) << t << " pass " << pass;
        window->idle();
    }
    window->setActionsEnabled(true);
    // The idle step runs before the check because it too decides about some of these, such as
    // "&Save" and "Noise filter", which depend on an open image.
    window->idle();
    for (const char* t : {"&Save", "Noise filter", "Exit", "Clear settings"})
        EXPECT_TRUE(actionNamed(window.get(), t)->isEnabled()) << t;
}

TEST_F(MainWindowTest, AboutBoxIsAModalChildOfTheWindow) {
    // Queued before the trigger, since the about box is answered while trigger() is still running.
    // A dialog answer is a function that receives the dialog, unlike the plain numbers used for
    // message boxes.
    scripted.dialogAnswers.push_back([](QDialog&) { return int(QDialog::Accepted); });
    actionNamed(window.get(), "About Calvora...")->trigger();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "dialog");
    EXPECT_EQ(scripted.asked[0].text, "about box");
    EXPECT_EQ(scripted.asked[0].parent, window.get());
}

// A QProgressDialog starts a timer at construction that shows it after about
// four seconds; the window's dialog must stay hidden until an operation runs.
TEST_F(MainWindowTest, ProgressDialogStaysHiddenWithoutAnOperation) {
    QElapsedTimer clock;
    clock.start();
    // The dialog's timer can fire only while events are processed, so the loop keeps pumping them
    // instead of sleeping. Five seconds leave a margin over the roughly four after which the
    // dialog would appear.
    while (clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(window->progressDialog()->isVisible());
}

// An operation reporting through the dialog while the idle timer runs:
// Cancel reaches it, and the idle step does not run inside it. Cancel is
// pressed from the event loop after a number of steps, not after a time, so
// that a busy machine sees as many steps before it as an idle one.
TEST_F(MainWindowTest, DialogOperationTakesCancelAndHoldsTheIdleStep) {
    window->openFile(photo("a.tif"));
    QTimer idleTimer;
    QObject::connect(&idleTimer, &QTimer::timeout, window.get(), &MainWindow::idle);
    idleTimer.start(10);
    window->setWindowTitle(QStringLiteral("before the operation"));
    // Each step takes at least 5 ms: by this one the idle timer has come due
    // inside the operation again and again.
    constexpr int kCancelAtStep = 20;
    int step = 0;
    QTimer user;
    // A zero timer fires on every round of the event loop, so the handler is asked at each step
    // and returns until step 20. It refers to step, which is declared before the timer and so
    // outlives it.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (step < kCancelAtStep)
            return;
        // Stopped before the click, so that Cancel is pressed once.
        user.stop();
        if (auto* cancel = window->progressDialog()->findChild<QPushButton*>())
            cancel->click();
    });
    user.start(0);

    JStatus& status = window->dialogStatus();
    status.begin(QStringLiteral("Stub"), 1000);
    bool goOn = true;
    // The limit of 1000 steps ends the loop even if Cancel never arrives; goOn is then still true
    // and the check below fails instead of the test hanging.
    while (goOn && step < 1000) {
        // Sleeping processes no events. Both timers can therefore fire only inside update(), which
        // is where a Cancel and an unwanted idle step would come in. Twenty steps of 5 ms make at
        // least 100 ms, ten periods of the idle timer.
        QThread::msleep(5);
        goOn = status.update(++step);
        EXPECT_EQ(window->windowTitle(), "before the operation") << step;
    }
    status.end();
    EXPECT_FALSE(goOn) << "Cancel did not reach the operation";
    // step is raised before update() is called, so during update(20) the handler sees 20 and
    // clicks, and that same call must return false. If only the following call noticed, step would
    // be 21.
    EXPECT_EQ(step, kCancelAtStep) << "Cancel reached the operation at its next step";

    const QString idleCaption = "Calvora -- [a.tif] [New profile: unnamed.nzp]";
    // The idle timer is still running. Once end() has released the window, its next tick writes
    // the real caption, and qWaitFor runs the event loop until then or until it times out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == idleCaption; }))
        << window->windowTitle().toStdString();
}

TEST_F(MainWindowTest, RotationsTurnTheViewAndUndoRestores) {
    // Sizes expected after turning a 40 by 30 photo: a quarter turn swaps the sides to 30 by 40, a
    // half turn keeps them. The label is the step's name in the undo and redo texts and in the
    // caption.
    const struct {
        void (MainWindow::*slot)();
        int w, h;
        const char* label;
    } turns[] = {
        {&MainWindow::toolRotateLeft90, 30, 40, "Rotate left"},
        {&MainWindow::toolRotateRight90, 30, 40, "Rotate right"},
        {&MainWindow::toolRotate180, 40, 30, "Rotate 180"},
    };
    window->openFile(photo("a.tif", 40, 30));
    window->idle();
    // With no step done there is no earlier state to compare with, so the button is off until the
    // first turn.
    EXPECT_FALSE(window->beforeAfterButton()->isEnabled());
    for (const auto& t : turns) {
        SCOPED_TRACE(t.label);
        (window.get()->*t.slot)();
        JViewport* view = window->activeRecord()->viewer()->viewport();
        EXPECT_EQ(active()->width(), t.w);
        EXPECT_EQ(active()->height(), t.h);
        EXPECT_EQ(view->image(), active());
        // Compares shapes, not exact sizes, so the zoom factor does not matter: 30 < 40 is true
        // after a quarter turn, 40 < 30 false after a half turn, and the view must agree.
        EXPECT_EQ(view->zoomedWidth() < view->zoomedHeight(), t.w < t.h);
        EXPECT_FALSE(view->showingBefore());
        EXPECT_EQ(window->busyCount(), 0);
        window->idle();
        // The action carries the step's name only after idle() has refreshed its text, so the
        // lookup has to follow it.
        QAction* undo = actionNamed(window.get(), QStringLiteral("Undo ") + t.label);
        ASSERT_NE(undo, nullptr);
        EXPECT_TRUE(undo->isEnabled());
        EXPECT_TRUE(window->beforeAfterButton()->isEnabled());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Calvora -- [a.tif (After %1)] [New "
                                                        "profile: unnamed.nzp]")
                                             .arg(t.label));

        undo->trigger();
        EXPECT_EQ(active()->width(), 40);
        EXPECT_EQ(view->zoomedWidth() > view->zoomedHeight(), true);
        // Needed before the redo lookup: the idle step moves the label from the undo to the redo
        // action.
        window->idle();
        QAction* redo = actionNamed(window.get(), QStringLiteral("Redo ") + t.label);
        ASSERT_NE(redo, nullptr);
        EXPECT_TRUE(redo->isEnabled());
        redo->trigger();
        EXPECT_EQ(active()->width(), t.w);
        // Takes the redone turn back, so that the next entry starts from 40 by 30 again.
        window->editUndo();
        EXPECT_EQ(active()->width(), 40);
    }
}

TEST_F(MainWindowTest, CheckpointCommandsFollowTheDocument) {
    window->openFile(photo("a.tif", 40, 30));
    window->idle();
    // These three texts do not change with the document, so the pointers are kept for the whole
    // test, unlike the undo action, which is looked up by its current label.
    QAction* save = actionNamed(window.get(), "Save checkpoint");
    QAction* revert = actionNamed(window.get(), "Revert to checkpoint");
    QAction* discard = actionNamed(window.get(), "Discard checkpoint");
    // Nothing changed, yet a checkpoint may be saved.
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(revert->isEnabled());
    save->trigger();
    window->idle();
    EXPECT_TRUE(revert->isEnabled());
    EXPECT_TRUE(discard->isEnabled());

    // Changes the image after the checkpoint, so that the revert has something to do: the width
    // goes from 40 to 30 and back to 40.
    window->toolRotateLeft90();
    EXPECT_EQ(active()->width(), 30);
    revert->trigger();
    EXPECT_EQ(active()->width(), 40);
    EXPECT_EQ(window->activeRecord()->viewer()->viewport()->image()->width(), 40);
    window->idle();
    // A revert can itself be undone, and the action is found through whatever label the image now
    // gives its undo step.
    EXPECT_TRUE(actionNamed(window.get(), "Undo " + active()->undoLabel())->isEnabled());

    discard->trigger();
    window->idle();
    EXPECT_FALSE(revert->isEnabled());
    EXPECT_FALSE(discard->isEnabled());
}

TEST_F(MainWindowTest, CaptionNamesImageStepAndProfile) {
    // Names on either side of the length limit: 19 + 4 = 23 characters appear as they are, 20 + 4
    // = 24 get three dots after them. The 24 characters themselves are all kept.
    const QString name23 = QString(19, 'n') + ".tif", name24 = QString(20, 'n') + ".tif";
    window->openFile(photo(name23));
    window->updateCaption();
    EXPECT_EQ(window->windowTitle(), "Calvora -- [" + name23 + "] [New profile: unnamed.nzp]");
    window->openFile(photo(name24));
    window->updateCaption();
    EXPECT_EQ(window->windowTitle(), "Calvora -- [" + name24 + "...] [New profile: unnamed.nzp]");

    window->toolRotateLeft90();
    JViewport* view = window->activeRecord()->viewer()->viewport();
    // The caption names the side being looked at: the same step reads "Before Rotate left" here
    // and "After Rotate left" once the view is switched back.
    view->setShowBefore(true);
    window->updateCaption();
    EXPECT_EQ(window->windowTitle(),
              "Calvora -- [" + name24 + "... (Before Rotate left)] [New profile: unnamed.nzp]");
    view->setShowBefore(false);
    // Four ways of choosing a profile give three labels, since one picked by the user and one made
    // in the profiler read the same.
    const struct {
        JNoiseProfile::HowChosen how;
        const char* label;
    } chosen[] = {{JNoiseProfile::ByMatching, "Auto matched:"},
                  {JNoiseProfile::Reused, "Using previous:"},
                  {JNoiseProfile::ByUser, "User selected:"},
                  {JNoiseProfile::ByProfiler, "User selected:"}};
    JNoiseProfile* profile = window->activeRecord()->profile();
    // Only the file name of this path reaches the caption; the folder is left out.
    profile->setPath(home() + "/cam ISO 200.nzp");
    for (const auto& c : chosen) {
        profile->setHowChosen(c.how);
        window->updateCaption();
        EXPECT_EQ(window->windowTitle(), "Calvora -- [" + name24 + "... (After Rotate left)] [" +
                                             c.label + " cam ISO 200.nzp]");
    }
}

// A document operation that fails inside a command: the failure is shown,
// the program goes on, and no other image or edit is lost.
TEST_F(MainWindowTest, FailingRotationWarnsAndKeepsEveryImage) {
    window->openFile(photo("a.tif", 40, 30));
    // Gives the first image an undo step before the second is opened, so the test can show that a
    // failure in one image leaves the history of the other alone.
    window->toolRotateLeft90();
    window->openFile(photo("b.tif", 40, 30));
    JImage* a = window->records()[0]->image();
    JImage* b = window->records()[1]->image();
    // The rotation acts on the active image, so the checks on b mean something only if b is it.
    ASSERT_EQ(active(), b);

    bool fail = true;
    // The rotation reports to the status bar channel, and the direct connection runs this lambda
    // inside the emit. The exception thus rises in the middle of the operation, as one from the
    // tile store would.
    QObject::connect(
        &window->barStatus(), &JStatus::onUpdate, window.get(),
        [&](int, bool&) {
            if (fail)
                throw JEx(QStringLiteral("tile store failed"));
        },
        Qt::DirectConnection);
    scripted.messageAnswers.push_back(0);
    window->toolRotateRight90();
    // The connection stays in place, so the flag is cleared to let the later rotation through.
    fail = false;

    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_EQ(scripted.asked[0].text, "Unhandled error: tile store failed");
    // The operation must close its begin() on the way out of the exception as well. A count left
    // above 0 would keep idle() from running, and the caption check further down would fail.
    EXPECT_EQ(window->busyCount(), 0);
    EXPECT_EQ(b->width(), 40);
    EXPECT_FALSE(b->canUndo());
    EXPECT_EQ(a->width(), 30);
    EXPECT_TRUE(a->canUndo());
    EXPECT_EQ(a->undoLabel(), "Rotate left");

    // The window goes on working.
    window->idle();
    EXPECT_EQ(window->windowTitle(), "Calvora -- [b.tif] [New profile: unnamed.nzp]");
    window->toolRotateRight90();
    EXPECT_EQ(b->width(), 30);
}

// A camera with a profile in the library sends the user to the filter
// panel; an unknown one leaves the profiler current.
TEST_F(MainWindowTest, MatchedProfileRaisesTheFilterPanel) {
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool missing";
    const QString folder = appSettings()->profilesFolder();
    // The library is one shared instance, so it is pointed at this test's folder and cleared
    // before any photo is opened.
    JProfileLibrary::instance().setFolder(folder);
    JProfileLibrary::instance().clear();
    const QString known = photo("known.tif"), unknown = photo("unknown.tif");
    for (const auto& [file, model] : {std::pair{known, "EC-7"}, std::pair{unknown, "EC-9"}})
        ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-Make=Examplecam",
                                                 "-Model=" + QString(model), file}),
                  0);

    // The header is filled from the photo's own metadata, not typed in, so the saved profile
    // describes the camera just as the file does. The model check below confirms that the tags
    // written by exiftool were read back.
    JImage probe(1, 1);
    readImageFile(known, probe, JLoadMode::Open, nullptr);
    JProfileHeader cam;
    cam.fillFromMetadata(probe.metadata());
    ASSERT_EQ(cam.modelText(), "EC-7");
    JNoiseProfile p;
    p.setHeader(cam);
    // The two parts are joined without a separator, so one of them has to bring the slash.
    const QString path = folder + cam.libraryFolder() + "/cam.nzp";
    // save() comes after this because the camera's folder need not exist yet; mkpath also creates
    // missing parents.
    QDir().mkpath(QFileInfo(path).path());
    p.save(path);

    // The unknown camera comes first, while the profiler is still current from the start. After
    // the known one the filter panel would already be raised, and the check would depend on
    // opening a file switching back.
    window->openFile(unknown);
    EXPECT_EQ(window->toolStack(0)->currentTool(), window->noiseProfiler());
    window->openFile(known);
    EXPECT_EQ(window->activeRecord()->profile()->howChosen(), JNoiseProfile::ByMatching);
    EXPECT_EQ(window->toolStack(0)->currentTool(), window->noiseFilter());
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
