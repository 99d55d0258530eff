// The main window's handling of the user's hands and of its own frame: Space,
// B and F2 for the whole application, wheel zoom over the images, dropped
// files, channel and before/after commands, the tool-stack layout by height,
// the stored geometry and Clear settings.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWhatsThis>
#include <QWheelEvent>
#include <cmath>

#include "apptest.h"
#include "panels/metadataviewer.h"
#include "process/settings/settingskeys.h"
#include "ui/appcontext.h"
#include "view/imageviewer.h"
#include "view/jmousetool.h"
#include "view/jviewport.h"
#include "view/toolbase.h"
#include "view/toolstack.h"

namespace {

// A tool that counts its suspends and resumes and can pretend a stroke.
class CountingTool : public JMouseTool {
public:
    int suspended = 0, resumed = 0;
    // Both overrides count and do nothing else, so a test can tell one switch from two by
    // comparing the counters with exact numbers.
    void suspend(JViewport&) override { ++suspended; }
    void resume(JViewport&) override { ++resumed; }
    // Sets the inherited flag directly, which puts the tool in the middle of a stroke without any
    // mouse events.
    void setPressed(bool on) { m_pressed = on; }
};

// Builds the key event by hand because QTest's keyPress and keyRelease take no auto-repeat flag.
// The text is a blank for Space and "b" for any other key. sendEvent delivers before it returns,
// so the caller can check the result at once.
void sendKey(QWidget* to, QEvent::Type type, int key, bool autoRepeat = false) {
    QKeyEvent e(type, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "b", autoRepeat);
    QApplication::sendEvent(to, &e);
}

// Sends one wheel turn at (20, 20) of the widget and returns whether it was taken. A delta of 120
// is one notch of an ordinary wheel. The pixel delta stays null, so the angle delta alone carries
// the movement.
bool sendWheel(QWidget* to, int delta) {
    const QPointF at(20, 20);
    QWheelEvent e(at, to->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // A new event starts out accepted. Clearing the flag keeps that default from being read as a
    // handler's answer.
    e.setAccepted(false);
    QApplication::sendEvent(to, &e);
    return e.isAccepted();
}

// Searches the window's whole object tree and returns the first action whose text matches exactly,
// or null. Callers must check for null before using it.
QAction* actionNamed(QWidget* window, const QString& text) {
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

QString readSetting(const char* key) {
    return appSettings()->readEntry(QString::fromLatin1(key), QStringLiteral("<none>"));
}

}  // namespace

class MainWindowInputTest : public MainWindowTest {
protected:
    // Looks the record up on each call, so the result follows a change of the active image. An
    // image must be open, because the record is dereferenced without a check.
    ImageViewer* viewer() const { return window->activeRecord()->viewer(); }
    JViewport* viewport() const { return viewer()->viewport(); }
};

TEST_F(MainWindowInputTest, SpaceHoldsTheScrollToolExceptDuringAStroke) {
    window->openFile(photo("a.tif"));
    CountingTool brush;
    window->setMouseTool(&brush);
    QWidget* target = viewer()->view();

    QTest::keyPress(target, Qt::Key_Space);
    // Kept as the reference for the later presses, which must bring back this same tool object and
    // not merely some tool other than the brush.
    JMouseTool* scroll = viewer()->mouseTool();
    ASSERT_NE(scroll, nullptr);
    EXPECT_NE(scroll, &brush);
    EXPECT_EQ(brush.suspended, 1);
    // Auto-repeat neither switches again nor releases.
    sendKey(target, QEvent::KeyRelease, Qt::Key_Space, true);
    sendKey(target, QEvent::KeyPress, Qt::Key_Space, true);
    EXPECT_EQ(viewer()->mouseTool(), scroll);
    QTest::keyRelease(target, Qt::Key_Space);
    EXPECT_EQ(viewer()->mouseTool(), &brush);
    // Still one after the repeated release and press above: the held key counts as a single switch
    // out and a single switch back.
    EXPECT_EQ(brush.resumed, 1);

    // While a stroke is painted Space does nothing; after it, it switches.
    brush.setPressed(true);
    QTest::keyPress(target, Qt::Key_Space);
    EXPECT_EQ(viewer()->mouseTool(), &brush);
    // The release belongs to a press that switched nothing, so it must not restore or change a
    // tool either.
    QTest::keyRelease(target, Qt::Key_Space);
    EXPECT_EQ(viewer()->mouseTool(), &brush);
    brush.setPressed(false);
    QTest::keyPress(target, Qt::Key_Space);
    EXPECT_EQ(viewer()->mouseTool(), scroll);
    QTest::keyRelease(target, Qt::Key_Space);
    EXPECT_EQ(viewer()->mouseTool(), &brush);

    // No tool before, none after.
    window->setMouseTool(nullptr);
    QTest::keyPress(target, Qt::Key_Space);
    EXPECT_EQ(viewer()->mouseTool(), scroll);
    QTest::keyRelease(target, Qt::Key_Space);
    EXPECT_EQ(viewer()->mouseTool(), nullptr);
    window->setMouseTool(nullptr);
}

TEST_F(MainWindowInputTest, BShowsTheBeforeImageWhileHeldAndFreezesTheIdleStep) {
    window->openFile(photo("a.tif", 40, 30));
    // Turning 40 x 30 gives 30 x 40, so the two sides differ in shape and the test can tell from
    // the proportions which one is shown.
    window->toolRotateLeft90();
    window->idle();
    const QString caption = window->windowTitle();
    QWidget* target = viewer()->view();

    QTest::keyPress(target, Qt::Key_B);
    EXPECT_TRUE(viewport()->showingBefore());
    // The before side is the unturned image.
    EXPECT_GT(viewport()->zoomedWidth(), viewport()->zoomedHeight());
    sendKey(target, QEvent::KeyRelease, Qt::Key_B, true);
    sendKey(target, QEvent::KeyPress, Qt::Key_B, true);
    EXPECT_TRUE(viewport()->showingBefore());

    // Nothing of the idle step runs meanwhile.
    window->setWindowTitle(QStringLiteral("frozen"));
    QAction* undo = actionNamed(window.get(), "Undo Rotate left");
    ASSERT_NE(undo, nullptr);
    // The altered title and the disabled action are markers. A running idle step would overwrite
    // both, as the checks after the release of B show.
    undo->setEnabled(false);
    window->idle();
    EXPECT_EQ(window->windowTitle(), "frozen");
    EXPECT_FALSE(undo->isEnabled());

    QTest::keyRelease(target, Qt::Key_B);
    EXPECT_FALSE(viewport()->showingBefore());
    window->idle();
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_TRUE(undo->isEnabled());

    // Under the progress dialog B does nothing: the workers may be writing
    // the other side.
    window->dialogStatus().begin(QStringLiteral("Working"), 10);
    QTest::keyPress(target, Qt::Key_B);
    EXPECT_FALSE(viewport()->showingBefore());
    QTest::keyRelease(target, Qt::Key_B);
    window->dialogStatus().end();

    // The tool bar's button does the same as the key; the toggle action flips.
    window->beforeAfterButton()->setEnabled(true);
    // Emitting the signals directly tests what is connected to the button without depending on
    // mouse position or focus.
    emit window->beforeAfterButton()->pressed();
    EXPECT_TRUE(viewport()->showingBefore());
    emit window->beforeAfterButton()->released();
    EXPECT_FALSE(viewport()->showingBefore());
    window->viewBeforeAfter();
    EXPECT_TRUE(viewport()->showingBefore());
    window->viewBeforeAfter();
    EXPECT_FALSE(viewport()->showingBefore());
}

// Typing into a text field: Space and B are the field's letters.
TEST_F(MainWindowInputTest, KeysTypedIntoAFieldStayThere) {
    window->openFile(photo("a.tif"));
    auto* field = new QLineEdit(window.get());
    field->show();
    QApplication::setActiveWindow(window.get());
    field->setFocus();
    // The test means something only if the field really has the focus, which some platforms do not
    // grant to a test window.
    if (QApplication::focusWidget() != field)
        GTEST_SKIP() << "no keyboard focus on this platform";
    QTest::keyClick(field, Qt::Key_B);
    QTest::keyClick(field, Qt::Key_Space);
    // Without Shift, QTest types a lower-case b. Both characters in the field show that the
    // application-wide keys let the events through.
    EXPECT_EQ(field->text(), "b ");
    EXPECT_FALSE(viewport()->showingBefore());
    EXPECT_EQ(viewer()->mouseTool(), nullptr);
}

TEST_F(MainWindowInputTest, F2ShowsTheHelpOfTheWidgetUnderThePointer) {
    QLabel* zoom = window->zoomLabel();
    QCursor::setPos(zoom->mapToGlobal(zoom->rect().center()));
    if (QApplication::widgetAt(QCursor::pos()) != zoom)
        GTEST_SKIP() << "the platform does not move the pointer";
    // The key goes to the window and not to the label, so the pointer's position has to decide
    // whose help appears.
    QTest::keyPress(window.get(), Qt::Key_F2);
    QWidget* popup = nullptr;
    // Qt's help popup is a top-level widget of a private class, so it can be recognised only by
    // its class name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QWhatsThat")
            popup = w;
    EXPECT_NE(popup, nullptr);
    // Closes the popup so that it does not stay open past this test.
    QWhatsThis::hideText();
}

TEST_F(MainWindowInputTest, WheelZoomsInSnappingSteps) {
    // One notch multiplies or divides the zoom by the square root of two, then snaps to a nearby
    // round value: 0.9 x 1.41421 = 1.27, which becomes 1. The small images test the lower size
    // limit. The 800 x 600 image tests snapping at low zoom, since even at 0.25 it still measures
    // 200 x 150.
    const struct {
        int w, h;
        float from;
        int delta;
        float to;  // the zoom after the step; `from` when refused
    } cases[] = {
        {200, 150, 0.9f, 120, 1.0f},             // 1.27 snaps to 1
        {200, 150, 1.0f, 120, 1.41421f},         // 1.414 lies outside the snap
        {200, 150, 1.6f, 120, 2.0f},             // 2.26 snaps to 2
        {200, 150, 2.0f, 120, 2.82843f},         //
        {200, 150, 12.0f, 120, 12.0f},           // above 16: refused
        {200, 150, 1.0f, -120, 0.707107f},       // 141 x 106 pixels
        {200, 150, 0.707107f, -120, 0.707107f},  // 75 pixels high: refused
        {150, 200, 0.707107f, -120, 0.707107f},  // 75 pixels wide: refused
        {800, 600, 0.8f, -120, 0.5f},            // 0.566 snaps to 0.5
        {800, 600, 0.4f, -120, 0.25f},           // 0.283 snaps to 0.25
        {800, 600, 1.0f, 0, 1.0f},               // no delta, no change
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1x%2 at %3, delta %4")
                         .arg(c.w)
                         .arg(c.h)
                         .arg(c.from)
                         .arg(c.delta)
                         .toStdString());
        window->openFile(photo(QString("w%1x%2.tif").arg(c.w).arg(c.h), c.w, c.h));
        CountingTool tool;
        window->setMouseTool(&tool);
        viewport()->setZoom(c.from);
        // The wheel counts as taken even when the step is refused or the delta is zero, so it does
        // not pass on to another widget while an image is open.
        EXPECT_TRUE(sendWheel(window->imageArea(), c.delta));
        EXPECT_NEAR(viewport()->zoom(), c.to, 1e-4);
        // A real zoom step must suspend and resume the tool once each. A refused step must not
        // touch it, and neither may the setZoom call above, since both counters are expected to be
        // 0 then.
        const int changed = c.to != c.from ? 1 : 0;
        EXPECT_EQ(tool.suspended, changed);
        EXPECT_EQ(tool.resumed, changed);
        // The tool is a local of this loop pass, so the window has to let go of the pointer before
        // the tool is destroyed.
        window->setMouseTool(nullptr);
    }
    // Without an image the wheel passes on.
    while (!window->records().empty())
        window->closeImage(window->records().front()->image());
    EXPECT_FALSE(sendWheel(window->imageArea(), 120));
}

TEST_F(MainWindowInputTest, ChannelActionsSetTheActiveViewersMode) {
    window->openFile(photo("a.tif"));
    window->openFile(photo("b.tif"));
    const QList<QAction*> channels = window->channelActions()->actions();
    // The expected mode for each action, in the order of the action group, which is not the order
    // of the modes: action 1 gives mode 4 and action 4 gives mode 1. The group may not hold more
    // than these seven actions, since the loop indexes this array by action.
    const uint32_t modes[] = {0, 4, 5, 6, 1, 2, 3};
    for (int i = 0; i < channels.size(); ++i) {
        channels[i]->trigger();
        EXPECT_EQ(viewer()->displayMode(), modes[i]) << channels[i]->text().toStdString();
    }
    channels[4]->trigger();  // red, for b only
    ImageViewer* a = window->records()[0]->viewer();
    // Everything triggered so far went to b, the image opened last, so a still has its initial
    // mode.
    EXPECT_EQ(a->displayMode(), 0u);
    window->activateImage(window->records()[0]->image());
    // The check marks are compared after an idle step, which gives the window its chance to match
    // them to the newly active viewer.
    window->idle();
    EXPECT_TRUE(channels[0]->isChecked());
    window->activateImage(window->records()[1]->image());
    window->idle();
    EXPECT_TRUE(channels[4]->isChecked());
    EXPECT_FALSE(channels[0]->isChecked());
}

TEST_F(MainWindowInputTest, DroppedFilesOpenInOrderPastAFailure) {
    const QString broken = home() + "/broken.tif";
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first four bytes are the signature of a little-endian TIFF, and what follows is no valid
    // TIFF. The length is given as 14 because the zero byte would otherwise end the string after
    // three characters.
    f.write("II*\0not a tiff", 14);
    f.close();
    // Shared by the enter and the drop event, neither of which owns it, so it must outlive both
    // and is deleted at the end.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(photo("b.tif")), QUrl::fromLocalFile(broken),
                   QUrl(QStringLiteral("https://example.invalid/c.tif")),
                   QUrl::fromLocalFile(photo("a.tif"))});

    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QDragEnterEvent enterText(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton,
                              Qt::NoModifier);
    enterText.setAccepted(false);
    QApplication::sendEvent(window.get(), &enterText);
    EXPECT_FALSE(enterText.isAccepted());

    // The warning comes up while the drop is being delivered, so its answer has to be queued
    // beforehand.
    scripted.messageAnswers.push_back(0);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(tabs(), QStringList({"b.tif", "a.tif"}));
    // Four entries lead to two tabs and one warning: of the two that open nothing, one is passed
    // over silently.
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    delete mime;
}

TEST_F(MainWindowInputTest, MetadataViewersMoveAboveSevenHundredPixels) {
    auto counts = [&] {
        return std::pair{window->toolStack(0)->count(), window->toolStack(1)->count()};
    };
    EXPECT_EQ(counts(), (std::pair{7, 0}));
    window->resize(900, 701);
    QCoreApplication::processEvents();
    // The layout depends on the exact height, so the test stops here if the platform did not grant
    // the requested size.
    ASSERT_EQ(window->height(), 701);
    EXPECT_EQ(counts(), (std::pair{4, 3}));
    EXPECT_TRUE(window->toolStack(1)->isVisible());
    EXPECT_EQ(window->toolStack(1)->tool(0), window->infoViewer());
    EXPECT_EQ(window->toolStack(1)->tool(2), window->iptcViewer());
    // Exactly 700 is not above the limit, so the three viewers return to the first stack, with the
    // last of them at index 6 again.
    window->resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(counts(), (std::pair{7, 0}));
    EXPECT_FALSE(window->toolStack(1)->isVisible());
    EXPECT_EQ(window->toolStack(0)->tool(6), window->iptcViewer());
}

TEST_F(MainWindowInputTest, RestoreGeometryFitsAfterAsking) {
    // QRect's right and bottom are inclusive, here 1599 and 999, and the fit works with these
    // values. A 900 x 700 window stored at (1000, 600) therefore moves to x = 1599 - 900 = 699 and
    // y = 999 - 700 = 299.
    const QRect screen(0, 0, 1600, 1000);
    const struct {
        const char* name;
        QRect stored;  // null: nothing stored
        // The index of the scripted reply: 0 fits the window to the screen, 1 keeps the stored
        // place. With -1 the window may still be moved, as in the case 101 px below, but without a
        // question.
        int answer;    // -1: no question expected
        QRect expected;
    } cases[] = {
        {"500 px off the left, fitted", {-500, 100, 900, 700}, 0, {0, 100, 900, 700}},
        {"500 px off the left, kept", {-500, 100, 900, 700}, 1, {-500, 100, 900, 700}},
        {"off the bottom, fitted", {1000, 600, 900, 700}, 0, {699, 299, 900, 700}},
        {"101 px below, no question", {100, 400, 900, 700}, -1, {100, 299, 900, 700}},
        {"inside", {100, 100, 1000, 800}, -1, {100, 100, 1000, 800}},
        // Cut to the area's inclusive right and bottom edges.
        {"wider than the screen", {-300, -300, 2000, 1400}, 0, {0, 0, 1599, 999}},
    };
    // While hidden, the window is not placed or resized by a window manager, so its geometry can
    // be compared exactly.
    window->hide();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appSettings()->writeEntry(QString(SettingsKey::kWindowX), int32_t(c.stored.x()));
        appSettings()->writeEntry(QString(SettingsKey::kWindowY), int32_t(c.stored.y()));
        appSettings()->writeEntry(QString(SettingsKey::kWindowWidth), int32_t(c.stored.width()));
        appSettings()->writeEntry(QString(SettingsKey::kWindowHeight), int32_t(c.stored.height()));
        // Emptied for each case so that the count below covers this case alone. An answer is
        // queued only where a question is expected, so none is left over for the next case.
        scripted.asked.clear();
        if (c.answer >= 0)
            scripted.messageAnswers.push_back(c.answer);
        window->restoreGeometry(screen);
        EXPECT_EQ(window->geometry(), c.expected);
        EXPECT_EQ(scripted.asked.size(), c.answer >= 0 ? 1u : 0u);
        if (!scripted.asked.empty()) {
            EXPECT_EQ(scripted.asked[0].text, "Fit window on main screen?");
        }
    }

    // Stored as it is shown.
    window->setGeometry(120, 80, 950, 720);
    window->saveGeometry();
    EXPECT_EQ(readSetting(SettingsKey::kWindowX), "120");
    EXPECT_EQ(readSetting(SettingsKey::kWindowY), "80");
    EXPECT_EQ(readSetting(SettingsKey::kWindowWidth), "950");
    EXPECT_EQ(readSetting(SettingsKey::kWindowHeight), "720");

    // Nothing stored: 900 x 700 on a large screen, unchanged on a small one.
    for (const char* key : {SettingsKey::kWindowX, SettingsKey::kWindowY, SettingsKey::kWindowWidth,
                            SettingsKey::kWindowHeight})
        appSettings()->removeEntry(QString(key));
    // Differs from 900 x 700 in both directions, so keeping the size and setting the default
    // cannot be confused.
    window->resize(1000, 650);
    window->restoreGeometry(QRect(0, 0, 800, 600));
    EXPECT_EQ(window->size(), QSize(1000, 650));
    window->restoreGeometry(screen);
    EXPECT_EQ(window->size(), QSize(900, 700));
}

TEST_F(MainWindowInputTest, ClearSettingsRemovesExactlyTheListedKeys) {
    // Saved values that must survive the clearing. They get the same "x" as the listed keys, so a
    // blanket wipe of the settings would show up.
    const QStringList kept = {"autoproc/suffix", "tiffopts/show_again", "misc/zoom_actual",
                              "batch/settings_dir"};
    auto writeAll = [&] {
        for (const char* key : SettingsKey::kClearedKeys)
            appSettings()->writeEntry(QString(key), QStringLiteral("x"));
        for (const QString& key : kept)
            appSettings()->writeEntry(key, QStringLiteral("x"));
    };
    writeAll();
    QAction* clear = actionNamed(window.get(), "Clear settings");
    ASSERT_NE(clear, nullptr);

    scripted.messageAnswers.push_back(1);  // No
    clear->trigger();
    for (const char* key : SettingsKey::kClearedKeys)
        EXPECT_EQ(readSetting(key), "x") << key;

    scripted.messageAnswers.push_back(0);  // Yes
    clear->trigger();
    // Two questions, because the refused attempt asked as well and the record was not emptied in
    // between.
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[1].text, "Clear preferences and other saved data?");
    EXPECT_EQ(scripted.asked[1].buttons, QStringList({"Yes", "No"}));
    // The keys must be gone, not just blank: the fallback text appears only when no entry exists.
    for (const char* key : SettingsKey::kClearedKeys)
        EXPECT_EQ(readSetting(key), "<none>") << key;
    for (const QString& key : kept)
        EXPECT_EQ(appSettings()->readEntry(key, "<none>"), "x") << key.toStdString();
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
