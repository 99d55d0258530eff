/*
 * Runs the main window around one active image record, joining the commands, tool panels, image
 * stacks and progress channels. Opening, closing, turning and undoing images end in activateImage,
 * which finds the record, clears the mouse tool, raises the page and then tells the tool stacks.
 * Rotations and document commands also hold a busy mark, which makes idle return at once if a
 * timer fires meanwhile. Otherwise idle takes a snapshot of the active image, applies the
 * resulting states to the actions, gives the panels their turn and brings the caption up to date.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/filecommands.h"
#include "app/guarded.h"
#include "app/idlerules.h"
#include "app/progresschannels.h"
#include "app/statusnotice.h"
#include "app/toolpanels.h"
#include "app/viewinput.h"
#include "app/windowgeometry.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "dialogs/batchdlg.h"
#include "imageio/jimage.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "panels/autoprocessor.h"
#include "panels/metadataviewer.h"
#include "panels/noisefilter.h"
#include "panels/noiseprofiler.h"
#include "panels/undobrush.h"
#include "process/settings/settingskeys.h"
#include "ui/aboutbox.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/jicons.h"
#include "ui/jwaitcursor.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"
#include "view/imagerecord.h"
#include "view/imagestack.h"
#include "view/imageviewer.h"
#include "view/jviewport.h"
#include "view/toolstack.h"

namespace {

// Holds a viewer's rendering for its lifetime: a command that refreshes the
// view and then activates the image (whose panels redraw it again) renders
// it once, afterwards.
class RedrawHold {
public:
    // The argument of holdRedraw says whether drawing is on: false starts the hold and true ends
    // it. A null viewer makes the whole object do nothing, which documentCommand uses to opt out.
    explicit RedrawHold(ImageViewer* viewer) : m_viewer(viewer) {
        if (m_viewer)
            m_viewer->holdRedraw(false);
    }
    // Also runs when the command throws, so a failed operation does not leave the view frozen.
    ~RedrawHold() {
        if (m_viewer)
            m_viewer->holdRedraw(true);
    }
    // A copy would end the hold when the first of the two goes, while the other still counts on
    // it.
    RedrawHold(const RedrawHold&) = delete;
    RedrawHold& operator=(const RedrawHold&) = delete;

private:
    // Not owned; the viewer has to outlive the hold.
    ImageViewer* m_viewer;
};

bool stackWarningShown = false;  // once per run of the program

// The slot each command's action runs.
const std::pair<Command, void (MainWindow::*)()> kCommandSlots[] = {
    {Command::FileOpen, &MainWindow::fileOpen},
    {Command::FileOpenChart, &MainWindow::fileOpenChart},
    {Command::FileClose, &MainWindow::fileClose},
    {Command::FileSave, &MainWindow::fileSave},
    {Command::FileSaveAs, &MainWindow::fileSaveAs},
    {Command::FileRevert, &MainWindow::fileRevert},
    {Command::FileLoadUndoBuffer, &MainWindow::fileLoadUndoBuffer},
    {Command::FileBatchProcess, &MainWindow::fileBatchProcess},
    {Command::FileInstallProfiles, &MainWindow::fileInstallProfiles},
    {Command::FileExit, &MainWindow::exit},
    {Command::EditUndo, &MainWindow::editUndo},
    {Command::EditUndoStroke, &MainWindow::editUndoStroke},
    {Command::EditUndoBrush, &MainWindow::editUndoBrush},
    {Command::EditRedo, &MainWindow::editRedo},
    {Command::EditRedoStroke, &MainWindow::editRedoStroke},
    {Command::EditRedoBrush, &MainWindow::editRedoBrush},
    {Command::EditSaveCheckpoint, &MainWindow::editSaveCheckpoint},
    {Command::EditRevertCheckpoint, &MainWindow::editRevertCheckpoint},
    {Command::EditDiscardCheckpoint, &MainWindow::editDiscardCheckpoint},
    {Command::EditPreferences, &MainWindow::editPreferences},
    {Command::ClearSettings, &MainWindow::clearSettings},
    {Command::ZoomIn, &MainWindow::zoomIn},
    {Command::ZoomOut, &MainWindow::zoomOut},
    {Command::ZoomActual, &MainWindow::zoomActual},
    {Command::ZoomFit, &MainWindow::zoomFit},
    {Command::ToolNoiseProfiler, &MainWindow::toolNoiseProfiler},
    {Command::ToolNoiseFilter, &MainWindow::toolNoiseFilter},
    {Command::ToolUndoBrush, &MainWindow::toolUndoBrush},
    {Command::ToolAutoProcessor, &MainWindow::toolAutoProcessor},
    {Command::ToolInfoViewer, &MainWindow::toolInfoViewer},
    {Command::ToolEXIFViewer, &MainWindow::toolEXIFViewer},
    {Command::ToolIPTCViewer, &MainWindow::toolIPTCViewer},
    {Command::ToolRotateLeft90, &MainWindow::toolRotateLeft90},
    {Command::ToolRotateRight90, &MainWindow::toolRotateRight90},
    {Command::ToolRotate180, &MainWindow::toolRotate180},
    {Command::ViewSingle, &MainWindow::viewSingle},
    {Command::ViewSplitH, &MainWindow::viewSplitH},
    {Command::ViewSplitV, &MainWindow::viewSplitV},
    {Command::ViewSplit4, &MainWindow::viewSplit4},
    {Command::ViewBeforeAfter, &MainWindow::viewBeforeAfter},
    {Command::HelpContents, &MainWindow::helpContents},
    {Command::AboutBox, &MainWindow::aboutBox},
};

}  // namespace

// The list is made at the first call, so files can be put in before a window exists. startup
// empties it.
QStringList& pendingFiles() {
    static QStringList files;
    return files;
}

// Returns 0 for yes, 1 for no and 2 for cancel, the positions of the buttons in the request.
int askYesNoCancel(QWidget* parent, const QString& text) {
    MessageRequest request;
    request.parent = parent;
    request.kind = MessageKind::Question;
    request.caption = kProgramCaption;
    request.text = text;
    request.buttons = {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")};
    request.defaultButton = 0;
    request.escapeButton = 2;
    const int answer = prompts().message(request);
    // Whatever is not a clear yes or no counts as cancel: an answer of -1 comes back as 2, and
    // closeImage then keeps the image open.
    return answer == 0 || answer == 1 ? answer : 2;
}

// The order of the parts matters. The actions exist before the panels that are created with them,
// the panels before their progress targets are set, and the progress channels and the save notice
// before the file commands that take them.
MainWindow::MainWindow(QWidget* parent, const char* name) : MainWindowBase(parent) {
    setObjectName(QString::fromLatin1(name));
    // The four-wide pixel loops need 16-byte aligned stacks; the idle step
    // tells the user once when this one is not.
    if (!JCpuInfo::instance().checkStackAlignment())
        JCpuInfo::instance().disableSimd();
    // The functions read the members when they are called, so the input code follows each change
    // of the active record and the mouse tool without being told.
    m_input = std::make_unique<ViewInput>(ViewInput::Target{
        [this] { return m_activeRecord; }, [this] { return m_mouseTool; },
        [this](JMouseTool* tool) { setMouseTool(tool); }, [this](bool on) { showBefore(on); }});
    JIconFactory::instance().setDesaturate(
        settingsStore().readBoolEntry(QString::fromLatin1(SettingsKey::kDesaturateIcons), true));

    auto* central = new QFrame(this);
    central->setObjectName(QStringLiteral("central widget"));
    central->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    central->setLineWidth(0);
    central->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);
    central->setMinimumSize(750, 450);

    m_actions = std::make_unique<WindowActions>(*this);
    // The channel actions are not in the table; they report through their group below, with the
    // chosen action as argument.
    for (const auto& [command, slot] : kCommandSlots)
        connect(action(command), &QAction::triggered, this, slot);
    connect(channelActions(), &QActionGroup::triggered, this,
            &MainWindow::channelActionGroup_Selected);
    // The button shows the earlier picture only while it is held down, whereas the menu command
    // toggles and stays.
    connect(beforeAfterButton(), &QToolButton::pressed, this, &MainWindow::viewBefore);
    connect(beforeAfterButton(), &QToolButton::released, this, &MainWindow::viewAfter);
    // On the application object the filter sees the events of all widgets, not just the window's
    // own. m_input has to exist by now, because a key event goes straight to it.
    qApp->installEventFilter(this);

    m_tools = std::make_unique<ToolPanels>(central);
    for (ToolStack* stack : {toolStack(0), toolStack(1)}) {
        // The two connections run opposite ways: the stacks learn the active record from the
        // window, and a tool picked in a panel comes back to setMouseTool.
        connect(this, &MainWindow::onActivate, stack, &ToolStack::activateImage);
        connect(stack, &ToolStack::onSetMouseTool, this, &MainWindow::setMouseTool);
    }
    m_tools->createPanels(*this, *m_actions);
    auto* toolLayout = new QVBoxLayout;
    toolLayout->addWidget(m_tools->stack(0));
    toolLayout->addWidget(m_tools->stack(1));

    m_imageArea = new QFrame(central);
    m_imageArea->setContentsMargins(0, 0, 0, 0);
    m_imageArea->setLineWidth(0);
    makeWhatsThis(m_imageArea,
                  JTR("The <b>viewing area</b> shows the active image. When several images are "
                      "open, the tabs select among them; the view commands split the area to "
                      "compare images side by side. Hold the Space key to scroll with the mouse. "
                      "Zoom with the zoom buttons or Ctrl+= and Ctrl+-; Ctrl+0 fits the image "
                      "into the area and Ctrl+Alt+0 shows it at actual size. A preference "
                      "chooses fit or actual size for newly opened images."));
    m_imageStacks = std::make_unique<ImageStacks>(m_imageArea);
    for (ImageStack* stack : *m_imageStacks)
        connect(stack, &ImageStack::onSelectPage, this, &MainWindow::activateImage);
    auto* mainLayout = new QHBoxLayout(central);
    mainLayout->setContentsMargins(1, 1, 1, 1);
    mainLayout->setSpacing(0);
    mainLayout->addLayout(toolLayout);
    // The stretch of 1 gives the image area the extra width when the window grows; the tool column
    // has none.
    mainLayout->addWidget(m_imageArea, 1);

    // The notice first, so that it stands left of the progress bar.
    m_saveNotice = new StatusNotice(statusBar());
    m_progress = std::make_unique<ProgressChannels>(statusBar(), this);
    noiseProfiler()->setProgressTarget(&dialogStatus());
    noiseFilter()->setProgressTargets(&dialogStatus(), &barStatus());
    m_files =
        std::make_unique<FileCommands>(*this, m_images, barStatus(), *m_saveNotice, m_leftOutMarks);
    for (MetadataViewer* viewer : {infoViewer(), exifViewer(), iptcViewer()})
        viewer->setLeftOutMarks(&m_leftOutMarks);

    setWindowIcon(QIcon(QPixmap::fromImage(findImage(QStringLiteral("flash.png")))));
    setWindowTitle(kProgramCaption);
    restoreGeometry();
    setAcceptDrops(true);
}

MainWindow::~MainWindow() {
    // This comes first because m_input is destroyed with the members, before the QObject base
    // would drop the filter by itself. An event in between would reach an input object that is
    // gone.
    qApp->removeEventFilter(this);
    // Records left (the window was never closed) go before the stacks.
    m_images.clear();
    // The viewers, Qt children, outlive the marks.
    for (MetadataViewer* viewer : {infoViewer(), exifViewer(), iptcViewer()})
        viewer->setLeftOutMarks(nullptr);
}

// The auto processor is raised before the waiting files are opened, because openFile hands files
// to it when it is active. The profile defaults come earlier still, so that they are loaded when
// the first image looks for a matching profile.
void MainWindow::startup() {
    guarded(this, {},
            [] { JProfileLibrary::instance().loadAutoDefaults(settingsStore().profilesFolder()); });
    if (settingsStore().readBoolEntry(QString::fromLatin1(SettingsKey::kAutoStart), false))
        toolAutoProcessor();
    // Each path leaves the list before it is opened, so the loop ends even if files fail. A path
    // added while openFile runs the event loop is picked up by the same loop.
    while (!pendingFiles().isEmpty())
        openFile(pendingFiles().takeFirst());
    activateWindow();
    setFocus();
}

// ---- parts' channels and commands ----

int MainWindow::busyCount() const {
    return m_progress->busyCount();
}
JStatus& MainWindow::barStatus() {
    return m_progress->barStatus();
}
JStatus& MainWindow::dialogStatus() {
    return m_progress->dialogStatus();
}
QProgressBar* MainWindow::progressBar() const {
    return m_progress->progressBar();
}
QProgressDialog* MainWindow::progressDialog() const {
    return m_progress->progressDialog();
}

// The plain progress methods report in the status bar, and those ending in 2 report in the
// progress dialog.
void MainWindow::progressBegin(const QString& text) {
    m_progress->barBegin(text);
}
void MainWindow::progressSetTotalSteps(int n) {
    m_progress->barSetTotalSteps(n);
}
void MainWindow::progressUpdate(int step, bool& cancel) {
    m_progress->barUpdate(step, cancel);
}
void MainWindow::progressMessage(const QString& text) {
    m_progress->barMessage(text);
}
void MainWindow::progressEnd() {
    m_progress->barEnd();
}
void MainWindow::progressBegin2(const QString& text) {
    m_progress->dialogBegin(text);
}
void MainWindow::progressSetTotalSteps2(int n) {
    m_progress->dialogSetTotalSteps(n);
}
void MainWindow::progressUpdate2(int step, bool& cancel) {
    m_progress->dialogUpdate(step, cancel);
}
void MainWindow::progressQueryCancelled2(bool& cancel) {
    m_progress->dialogQueryCancelled(cancel);
}
void MainWindow::progressMessage2(const QString& text) {
    m_progress->dialogMessage(text);
}
void MainWindow::progressEnd2() {
    m_progress->dialogEnd();
}

// ---- image records ----

void MainWindow::openFile(const QString& path) {
    const Failure failure{[&](const QString& reason) {
        // Both values go into one arg call, which replaces the markers in a single pass. With two
        // chained calls, a path that contains %2 would swallow the reason.
        return JTR("Unable to open image %1.\n%2").arg(path, reason);
    }};
    guarded(this, failure, [&] {
        // An active auto processor takes the file into its queue, and no record or page is made
        // for it here.
        if (autoProcessor()->isActive()) {
            autoProcessor()->queueFiles({path});
            return;
        }
        std::unique_ptr<JImage> image = m_files->load(path);
        // A null image ends the opening without a message from here; only an exception reaches the
        // failure text.
        if (!image)
            return;
        // The real path is read before the display name replaces it in the metadata. The record
        // list gets both.
        const QString source = image->metadata().filePath();
        const QString shown = displayName(source);
        image->metadata().setPath(shown);

        auto record = std::make_unique<ImageRecord>();
        // The record takes ownership on the next line; this pointer stays usable for as long as
        // the record lives.
        JImage* raw = image.get();
        record->setImage(std::move(image));
        auto* viewer = new ImageViewer(raw, this);
        record->setViewer(viewer);
        // From here the list owns the record, and through it the image.
        m_images.add(std::move(record), source, shown);

        viewer->holdRedraw(false);
        imageStack(0)->addPage(viewer, raw->metadata().fileName());
        imageStack(0)->showPage(viewer);
        viewer->show();
        viewer->holdRedraw(true);
        // Lets pending layout and paint events run before the zoom is set. User input is left out,
        // because closing the image now would leave raw and viewer dangling for the lines below.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (settingsStore().readBoolEntry(QString::fromLatin1(SettingsKey::kZoomActual), false))
            viewer->zoomActual();
        else
            viewer->zoomFit();
        activateImage(raw);

        // A profile matched to the camera sends the user straight to filtering.
        noiseProfiler()->autoLoadProfile(&barStatus());
        if (m_activeRecord && m_activeRecord->profile()->howChosen() == JNoiseProfile::ByMatching) {
            // This call does let user input through, so the image may be closed in it. Nothing
            // after it uses raw or viewer.
            QCoreApplication::processEvents();
            toolNoiseFilter();
        }
    });
}

// The steps depend on their order. The record is set before the mouse tool is cleared, since
// setMouseTool compares with it, and the signal goes out last, so that a panel can choose a new
// tool in answer without having it cleared again. With no record found, the stacks and the panels
// are given null.
void MainWindow::activateImage(JImage* image) {
    m_activeRecord = m_images.find(image);
    setMouseTool(nullptr);
    m_imageStacks->showActive(m_activeRecord ? m_activeRecord->viewer() : nullptr,
                              m_activeRecord ? m_activeRecord->image() : nullptr);
    emit onActivate(m_activeRecord);
}

// Only the active image's viewer gets the tool. With three images open and the second active, the
// second receives it and the other two receive null, so a tool does not stay behind on an image
// that was left. The stored pointer also serves m_input.
void MainWindow::setMouseTool(JMouseTool* tool) {
    m_mouseTool = tool;
    for (ImageRecord* r : m_images.records())
        if (r->viewer())
            r->viewer()->setMouseTool(r == m_activeRecord ? tool : nullptr);
}

void MainWindow::setActionsEnabled(bool enabled) {
    // idleState and the tools' idle call read this flag, so their part of the change shows at the
    // next idle step, while the actions listed here change at once.
    m_actionsEnabled = enabled;
    // The idle step applies the flag to the actions it manages.
    using C = Command;
    for (C c : {C::FileClose, C::FileSave, C::FileSaveAs, C::FileRevert, C::FileLoadUndoBuffer,
                C::FileOpenChart, C::FileInstallProfiles, C::FileBatchProcess, C::FileExit,
                C::EditPreferences, C::ClearSettings, C::ToolNoiseProfiler, C::ToolNoiseFilter,
                C::ToolUndoBrush, C::ViewBeforeAfter})
        action(c)->setEnabled(enabled);
}

// Returns false only if the user cancels or a wanted save does not go through, and the image then
// stays open. An image without a record is not dereferenced: the first remaining image is
// activated and the result is true.
bool MainWindow::closeImage(JImage* image) {
    ImageRecord* record = m_images.find(image);
    std::unique_ptr<ImageRecord> closed;
    if (record) {
        if (image->isModified()) {
            const int answer = askYesNoCancel(
                this, JTR("Save changes to %1 before closing?").arg(image->metadata().fileName()));
            // 2 also stands for a dismissed question. The answer 1 passes both tests, and the
            // changes are dropped with the image.
            if (answer == 2)
                return false;
            // A failed or cancelled save keeps the image open: nothing is lost.
            if (answer == 0 && (!saveImage(*record) || image->isModified()))
                return false;
        }
        // The page and the marks go while the record still owns the viewer and the image that they
        // refer to.
        m_imageStacks->removePage(record->viewer());
        m_leftOutMarks.forget(image);
        // The record leaves the list now, so that first() below cannot pick it again, but it lives
        // on in closed while activateImage moves the panels to the next image.
        closed = m_images.remove(record);
    }
    // The next image is active before the closed one goes.
    activateImage(m_images.empty() ? nullptr : m_images.first()->image());
    closed.reset();
    return true;
}

void MainWindow::fileClose() {
    if (!m_activeRecord)
        return;
    const Failure failure{
        [](const QString& reason) { return JTR("Unable to close image.\n%1").arg(reason); },
        JTR("Unable to close image.  Unspecified reason")};
    guarded(this, failure, [&] { closeImage(m_activeRecord->image()); });
}

// The event is ignored first and accepted only when the list is empty, so a cancel or an exception
// keeps the window open. Each successful closeImage removes the first record, which ends the loop.
// With three images and a cancel at the second, the first is already closed and two remain.
void MainWindow::closeEvent(QCloseEvent* event) {
    saveGeometry();
    event->ignore();
    guarded(this, {}, [&] {
        while (!m_images.empty())
            if (!closeImage(m_images.first()->image()))
                return;
        event->accept();
    });
}

// Goes through closeEvent, so the questions about unsaved changes are asked here too.
void MainWindow::exit() {
    close();
}

// ---- file commands ----

bool MainWindow::saveImage(ImageRecord& record) {
    if (m_files->needsSaveAs(record)) {
        // fileSaveAs works on the active record and returns nothing. So this record is made active
        // first, and the modified flag tells the result afterwards: still modified means that the
        // save was cancelled or failed.
        activateImage(record.image());
        fileSaveAs();
        return !record.image()->isModified();
    }
    // A save in place does not activate the image again, which would clear the mouse tool; only
    // the metadata viewers on show are brought up to date.
    const bool saved = m_files->save(record);
    if (saved)
        refreshViewers();
    return saved;
}

void MainWindow::refreshViewers() {
    for (MetadataViewer* viewer : {infoViewer(), exifViewer(), iptcViewer()})
        if (m_tools->isShown(viewer))
            viewer->activate();
}

void MainWindow::fileSave() {
    if (m_activeRecord)
        guarded(this, {}, [&] { saveImage(*m_activeRecord); });
}

QString MainWindow::fixExtension(JImage* image, const QString& name, const QString& filter) {
    return FileCommands::fixExtension(image, name, filter);
}

QString MainWindow::askSaveFileName(JImage* image) {
    return m_files->askSaveFileName(image);
}

void MainWindow::fileSaveAs() {
    if (!m_activeRecord)
        return;
    guarded(this, {}, [&] {
        JImage* image = m_activeRecord->image();
        if (!m_files->saveAs(*m_activeRecord))
            return;
        // The image may have a new name now: the tabs are updated for it, and activating the image
        // again lets the panels follow.
        m_imageStacks->updateTabs();
        activateImage(image);
    });
}

void MainWindow::fileRevert() {
    if (m_activeRecord)
        guarded(this, {}, [&] { m_files->revert(*m_activeRecord); });
}

void MainWindow::fileLoadUndoBuffer() {
    if (!m_activeRecord)
        return;
    guarded(this, {}, [&] {
        JImage* image = m_activeRecord->image();
        // There are three outcomes. No value ends the command here, false only activates the image
        // again, and true also raises the undo brush.
        const std::optional<bool> loaded = m_files->loadUndoBuffer(*m_activeRecord);
        if (!loaded)
            return;
        activateImage(image);
        // The loaded original is there to be brushed back in.
        if (*loaded)
            toolUndoBrush();
    });
}

void MainWindow::fileOpen() {
    guarded(this, {}, [&] {
        // An empty choice opens nothing.
        for (const QString& p : m_files->chooseFilesToOpen())
            openFile(p);
    });
}

void MainWindow::fileOpenChart() {
    // The chart goes the way of any other file, so an active auto processor queues it instead of
    // showing it.
    openFile(settingsStore().applicationDir() + QStringLiteral("/calibration_chart.jpg"));
}

void MainWindow::fileInstallProfiles() {
    m_files->installProfiles();
}

void MainWindow::fileBatchProcess() {
    m_files->batchProcess();
}

void MainWindow::editPreferences() {
    guarded(this, {}, [&] {
        prompts().editPreferences(this, m_activeRecord ? m_activeRecord->metadata() : nullptr);
    });
}

void MainWindow::helpContents() {
    AppContext::showHelp(QStringLiteral("index.htm"));
}

void MainWindow::aboutBox() {
    AboutBox box(this);
    box.setObjectName(QStringLiteral("about box"));
    prompts().runDialog(box);
}

// ---- tools ----

void MainWindow::raiseTool(ToolBase* tool) {
    unhandled(this, [&] { m_tools->raise(tool); });
}

void MainWindow::toolNoiseProfiler() {
    raiseTool(noiseProfiler());
}
void MainWindow::toolNoiseFilter() {
    raiseTool(noiseFilter());
}
void MainWindow::toolUndoBrush() {
    raiseTool(undoBrush());
}
void MainWindow::toolAutoProcessor() {
    raiseTool(autoProcessor());
}
void MainWindow::toolInfoViewer() {
    raiseTool(infoViewer());
}
void MainWindow::toolEXIFViewer() {
    raiseTool(exifViewer());
}
void MainWindow::toolIPTCViewer() {
    raiseTool(iptcViewer());
}

// ---- zoom, channels, before and after ----

template <class F>
void MainWindow::onViewer(F&& command) {
    // Without an active image or its viewer the command is dropped silently. It runs before this
    // method returns, so callers may capture their locals by reference.
    if (ImageViewer* viewer = m_activeRecord ? m_activeRecord->viewer() : nullptr)
        unhandled(this, [&] { command(*viewer); });
}

void MainWindow::zoomIn() {
    onViewer([](ImageViewer& v) { v.zoomIn(); });
}
void MainWindow::zoomOut() {
    onViewer([](ImageViewer& v) { v.zoomOut(); });
}
void MainWindow::zoomActual() {
    onViewer([](ImageViewer& v) { v.zoomActual(); });
}
void MainWindow::zoomFit() {
    onViewer([](ImageViewer& v) { v.zoomFit(); });
}

void MainWindow::channelActionGroup_Selected(QAction* chosen) {
    // The position of an action in the group is also its index in the channel table, so the two
    // have to keep the same order. indexOf gives -1 for an action outside the group, which the
    // test below refuses.
    const int index = int(channelActions()->actions().indexOf(chosen));
    if (index < 0 || index >= WindowActions::channelCount())
        return;
    // The mode belongs to the viewport: each image keeps its own channel.
    onViewer([&](ImageViewer& v) {
        v.viewport()->setDisplayMode(JViewport::DisplayMode(WindowActions::channelMode(index)));
        v.viewport()->redraw();
    });
}

void MainWindow::showBefore(bool on) {
    onViewer([&](ImageViewer& v) {
        v.viewport()->setShowBefore(on);
        // After a rotation the two sides differ in size: the bars follow.
        v.updateScrollbars();
        v.viewport()->redraw();
    });
}

void MainWindow::viewBefore() {
    showBefore(true);
}
void MainWindow::viewAfter() {
    showBefore(false);
}
void MainWindow::viewBeforeAfter() {
    // The state is read from the viewport, not remembered here, so the toggle is right for each
    // image and also after the button has been used.
    if (m_activeRecord && m_activeRecord->viewer())
        showBefore(!m_activeRecord->viewer()->viewport()->showingBefore());
}

// ---- rotations and edit commands ----

void MainWindow::rotate(void (JImage::*turn)(JStatus*)) {
    if (!m_activeRecord)
        return;
    unhandled(this, [&] {
        // The turn reports progress, which lets timers through; the busy mark keeps the idle step
        // out until the turn is done.
        ProgressChannels::Busy busy(*m_progress);
        JWaitCursor wait;
        JImage* image = m_activeRecord->image();
        ImageViewer* viewer = m_activeRecord->viewer();
        {
            // The inner block ends the hold before the redraw below. In the same scope as that
            // redraw, the hold would still be on when it is asked for.
            RedrawHold hold(viewer);
            // A failed turn leaves the document as it was.
            (image->*turn)(&barStatus());
            if (viewer) {
                // The view goes back to the present picture, so the user sees the result of the
                // turn.
                viewer->viewport()->setShowBefore(false);
                viewer->refresh();
            }
            activateImage(image);
        }
        if (viewer)
            viewer->viewport()->redraw();
    });
    // Stands outside the guarded part, so the window gets the keyboard back after a failure too.
    giveFocus(this);
}

void MainWindow::toolRotateLeft90() {
    rotate(&JImage::rotateLeft);
}
void MainWindow::toolRotateRight90() {
    rotate(&JImage::rotateRight);
}
void MainWindow::toolRotate180() {
    rotate(&JImage::rotate180);
}

// The common path of the undo, redo and checkpoint commands. The test in allowed may be null,
// which lets the operation run unasked. follow says what comes after it: nothing, a refresh of the
// view, or a refresh and a new activation that also reaches the panels.
void MainWindow::documentCommand(bool (JImage::*allowed)() const, void (JImage::*operation)(),
                                 Follow follow) {
    if (!m_activeRecord)
        return;
    unhandled(this, [&] {
        JImage* image = m_activeRecord->image();
        // The actions are enabled or disabled only at the idle step, so a command can arrive
        // before its action has caught up; the state is therefore asked again here.
        if (allowed && !(image->*allowed)())
            return;
        ProgressChannels::Busy busy(*m_progress);
        JWaitCursor wait;
        ImageViewer* viewer = m_activeRecord->viewer();
        {
            // With Follow::Nothing the hold gets null and does nothing, since no redraw comes
            // after it.
            RedrawHold hold(follow == Follow::Nothing ? nullptr : viewer);
            (image->*operation)();
            if (follow != Follow::Nothing && viewer)
                viewer->refresh();
            // The stroke commands leave this out: activateImage clears the mouse tool, which would
            // take the brush away after each undone stroke.
            if (follow == Follow::RefreshAndActivate)
                activateImage(image);
        }
        // The hold has ended with the block above, so this redraw is the one that renders.
        if (follow != Follow::Nothing && viewer)
            viewer->viewport()->redraw();
    });
    giveFocus(this);
}

void MainWindow::editUndo() {
    documentCommand(&JImage::canUndo, &JImage::undo, Follow::RefreshAndActivate);
}
void MainWindow::editRedo() {
    documentCommand(&JImage::canRedo, &JImage::redo, Follow::RefreshAndActivate);
}
void MainWindow::editUndoStroke() {
    documentCommand(&JImage::canUndoStroke, &JImage::undoStroke, Follow::Refresh);
}
void MainWindow::editUndoBrush() {
    documentCommand(&JImage::canUndoStroke, &JImage::undoBrush, Follow::Refresh);
}
void MainWindow::editRedoStroke() {
    documentCommand(&JImage::canRedoStroke, &JImage::redoStroke, Follow::Refresh);
}
void MainWindow::editRedoBrush() {
    documentCommand(&JImage::canRedoStroke, &JImage::redoBrush, Follow::Refresh);
}
// Saving or discarding a checkpoint asks for no refresh; going back to one changes the picture and
// takes the full path.
void MainWindow::editSaveCheckpoint() {
    documentCommand(nullptr, &JImage::saveCheckpoint, Follow::Nothing);
}
void MainWindow::editDiscardCheckpoint() {
    documentCommand(nullptr, &JImage::discardCheckpoint, Follow::Nothing);
}
void MainWindow::editRevertCheckpoint() {
    documentCommand(nullptr, &JImage::revertToCheckpoint, Follow::RefreshAndActivate);
}

// ---- settings and geometry ----

void MainWindow::clearSettings() {
    unhandled(this, [&] {
        if (!askYesNo(this, JTR("Clear preferences and other saved data?")))
            return;
        // The values in use stay until they are read again.
        for (const char* key : SettingsKey::kClearedKeys)
            settingsStore().removeEntry(QString::fromLatin1(key));
    });
}

// closeEvent calls this outside its guarded part, so an exception must not leave this method.
void MainWindow::saveGeometry() {
    try {
        writeGeometry(settingsStore(), geometry());
    } catch (...) {
        // A window that cannot keep its place opens at the default next time.
    }
}

void MainWindow::restoreGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the plan is made with an empty rectangle.
    restoreGeometry(screen ? screen->availableGeometry() : QRect());
}

void MainWindow::restoreGeometry(const QRect& available) {
    try {
        const GeometryPlan plan = planGeometry(readGeometry(settingsStore()), available);
        // A plan of any other kind leaves the window as it is. For a placed window the question
        // comes only if the stored place is far outside: yes, or no need to ask, gives the fitted
        // rectangle, and no keeps the stored one.
        if (plan.kind == GeometryPlan::Kind::DefaultSize)
            resize(900, 700);
        else if (plan.kind == GeometryPlan::Kind::Place)
            setGeometry(plan.farOutside && !askYesNo(this, JTR("Fit window on main screen?"))
                            ? plan.stored
                            : plan.fitted);
    } catch (...) {
        // The window keeps the size it has.
    }
}

void MainWindow::layoutToolStacks() {
    m_tools->layoutFor(height());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    MainWindowBase::resizeEvent(event);
    // The room for the two tool stacks depends on the window's height, so they are laid out anew
    // at each change of size.
    unhandled(this, [&] { layoutToolStacks(); });
}

void MainWindow::showEvent(QShowEvent* event) {
    MainWindowBase::showEvent(event);
    // Restoring the window during a hidden batch run brings its dialog back.
    BatchDlg* batch = BatchDlg::current();
    // current() can be null when there is no batch dialog. One that is already visible is left
    // alone.
    if (batch && batch->isRunning() && !batch->isVisible()) {
        batch->show();
        // Lets the dialog paint now, without waiting for the running batch to get back to the
        // event loop.
        QCoreApplication::processEvents();
    }
}

// ---- dropped files, keys and wheel ----

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Any link is let in here; dropEvent sorts out which ones are local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    // A drop with no local file is left unaccepted. One with a web link and two files opens the
    // two files.
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // openFile shows its own failures, so one bad file leaves the rest.
    for (const QString& f : files)
        openFile(f);
    giveFocus(this);
}

// Returning true stops the event before it reaches its receiver. As the filter is on the
// application, that holds for widgets in dialogs and panels as well.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Stays false if the key handler fails before it gives its answer, so the key then goes on to
    // its receiver.
    bool eaten = false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // Qt sends this ahead of a key press that matches a shortcut, so the input code can claim
        // the key before the shortcut gets it.
        case QEvent::ShortcutOverride:
            unhandled(this, [&] { eaten = m_input->key(static_cast<QKeyEvent&>(*event)); });
            break;
        case QEvent::Wheel:
            // It reaches the image area when the widget under the pointer
            // does not take the wheel.
            if (watched == m_imageArea && m_activeRecord) {
                unhandled(this, [&] { m_input->wheel(static_cast<const QWheelEvent&>(*event)); });
                // Accepted and eaten even if the handler failed, so the wheel event does not
                // travel on to the parent widgets.
                event->accept();
                eaten = true;
            }
            break;
        default:
            break;
    }
    return eaten || MainWindowBase::eventFilter(watched, event);
}

// ---- view modes ----

void MainWindow::finishViewMode() {
    // The layouts move and add pages, so the active image is activated again: its page comes to
    // the top in each stack that now holds it, and its tabs are marked. The mouse tool is cleared
    // along the way.
    activateImage(m_activeRecord ? m_activeRecord->image() : nullptr);
}

void MainWindow::viewSingle() {
    m_imageStacks->single();
    finishViewMode();
}
void MainWindow::viewSplitH() {
    m_imageStacks->splitH();
    finishViewMode();
}
void MainWindow::viewSplitV() {
    m_imageStacks->splitV();
    finishViewMode();
}
void MainWindow::viewSplit4() {
    m_imageStacks->split4();
    finishViewMode();
}

// ---- the idle step ----

void MainWindow::idle() {
    // Both progress channels let timers through; the step must not run
    // nested inside the operation that is reporting.
    if (busyCount() > 0)
        return;
    // Marks the step itself as busy too. Processing the queue below runs the event loop, and a
    // timer that calls idle from there finds the count above zero and returns.
    ProgressChannels::Busy busy(*m_progress);
    unhandled(this, [&] { idleStep(); });
}

// Gathers what the rules for the actions and the caption need into plain values, so that they work
// without the window or the image.
IdleState MainWindow::idleState() const {
    IdleState s;
    s.actionsEnabled = m_actionsEnabled;
    JImage* image = m_activeRecord ? m_activeRecord->image() : nullptr;
    // With no image only the enabled flag is filled in; the rest keeps the defaults of IdleState.
    if (!image)
        return s;
    s.hasImage = true;
    s.canUndo = image->canUndo();
    s.canRedo = image->canRedo();
    s.canUndoStroke = image->canUndoStroke();
    s.canRedoStroke = image->canRedoStroke();
    s.hasCheckpoint = image->hasCheckpoint();
    s.hasAlternate = image->alternate() != nullptr;
    s.undoLabel = image->undoLabel();
    s.brushLabel = image->brushUndoLabel();
    s.fileName = image->metadata().fileName();
    if (const ImageViewer* viewer = m_activeRecord->viewer()) {
        s.hasViewport = true;
        s.showingBefore = viewer->viewport()->showingBefore();
        s.zoom = double(viewer->viewport()->zoom());
    }
    return s;
}

void MainWindow::idleStep() {
    ImageViewer* viewer = m_activeRecord ? m_activeRecord->viewer() : nullptr;
    // While the earlier picture is on show the whole step waits: action states, the auto
    // processor's queue, the panels and the caption stay as they are until the view goes back.
    if (viewer && viewer->viewport()->showingBefore())
        return;
    const IdleView view = idleView(idleState());
    for (size_t i = 0; i < kCommandCount; ++i) {
        // Both fields are optional, and an unset one leaves the action alone. That keeps the
        // states given by setActionsEnabled to actions for which the rules have no say. The loop
        // index is the command's value and its place in the view at once.
        const CommandState& c = view.commands[i];
        if (c.enabled)
            action(Command(i))->setEnabled(*c.enabled);
        if (c.text)
            action(Command(i))->setText(*c.text);
    }
    // The step runs again and again, so the label is touched only when its text differs.
    if (zoomLabel()->text() != view.zoomText)
        zoomLabel()->setText(view.zoomText);
    layoutActions()->setEnabled(view.layoutsEnabled);
    beforeAfterButton()->setEnabled(view.beforeAfterEnabled);
    channelActions()->setEnabled(view.channelsEnabled);
    // The channel is kept by each viewport, so the check mark has to follow the active image.
    if (viewer)
        m_actions->checkChannel(viewer->displayMode());

    // The queue moves only while the panel is shown; files queued in a hidden one wait.
    if (m_tools->isShown(autoProcessor()))
        autoProcessor()->processQueue();

    // Processing runs the event loop, so the image may have changed meanwhile.
    const bool enabled = m_activeRecord && m_activeRecord->image() && m_actionsEnabled;
    // From here on viewer is not used any more, since its record may have been closed during the
    // processing.
    m_tools->idle(enabled);
    updateCaption();

    if (!stackWarningShown && JCpuInfo::instance().stackMisaligned()) {
        // Set before the box opens, so a failure while showing it does not bring the warning back
        // at the next step.
        stackWarningShown = true;
        showWarning(this, QStringLiteral("The stack is not 16 byte aligned.\nThe application has "
                                         "handled this error by disabling SIMD optimization.\n"
                                         "Upgrading libc may help resolve this issue "
                                         "permanently.\nPlease contact product support."));
    }
}

void MainWindow::updateCaption() {
    // Takes a new snapshot instead of the one used for the actions, so the caption names the image
    // that is active after the queue was processed.
    IdleState state = idleState();
    // hasImage is set only with an active record, so the record can be used without another test.
    if (state.hasImage)
        state.profileLabel = JNoiseProfile::chosenLabel(m_activeRecord->profile());
    const QString caption = windowCaption(state);
    if (windowTitle() != caption)
        setWindowTitle(caption);
}
