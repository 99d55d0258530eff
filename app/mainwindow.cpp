#include "app/mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "dialogs/batchdlg.h"
#include "dialogs/saveoptionsdlg.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "panels/autoprocessor.h"
#include "panels/metadataviewer.h"
#include "panels/noisefilter.h"
#include "panels/noiseprofiler.h"
#include "panels/undobrush.h"
#include "process/jimagesteps.h"
#include "process/settingskeys.h"
#include "ui/aboutbox.h"
#include "ui/appcontext.h"
#include "ui/chooserstart.h"
#include "ui/dialogdepth.h"
#include "ui/guikit.h"
#include "ui/jicons.h"
#include "ui/jwaitcursor.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"
#include "view/imagerecord.h"
#include "view/imagestack.h"
#include "view/imageviewer.h"
#include "view/jscrolltool.h"
#include "view/jviewport.h"
#include "view/toolstack.h"

namespace {

const QString kCaption = QStringLiteral("Calvora");
const QString kJpegFilter = QStringLiteral("JPEG (*.jpg *.jpeg *.jpe *.jps)");
const QString kTiffFilter = QStringLiteral("TIFF (*.tif *.tiff)");

AppSettings& settings() {
    return *appSettings();
}

QString lastExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString withoutLastExtension(const QString& fileName) {
    const int dot = fileName.lastIndexOf('.');
    return dot < 0 ? fileName : fileName.left(dot);
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

void giveFocus(QWidget* w) {
    w->activateWindow();
    w->setFocus();
}

// Counts a long command into the window's busy count for its lifetime, so
// that the idle step does not run inside it.
class BusyScope {
public:
    explicit BusyScope(int& count) : m_count(count) { ++m_count; }
    ~BusyScope() { m_count = std::max(0, m_count - 1); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& m_count;
};

// Holds a viewer's rendering for its lifetime: a command that refreshes the
// view and then activates the image (whose panels redraw it again) renders
// it once, afterwards.
class RedrawHold {
public:
    explicit RedrawHold(ImageViewer* viewer) : m_viewer(viewer) {
        if (m_viewer)
            m_viewer->holdRedraw(false);
    }
    ~RedrawHold() {
        if (m_viewer)
            m_viewer->holdRedraw(true);
    }
    RedrawHold(const RedrawHold&) = delete;
    RedrawHold& operator=(const RedrawHold&) = delete;

private:
    ImageViewer* m_viewer;
};

// A widget into which the user types text: Space and B belong to it.
bool typingInto(const QWidget* w) {
    return w && w->testAttribute(Qt::WA_InputMethodEnabled);
}

// The channel actions in their order (all, Y, Cr, Cb, red, green, blue),
// each with the viewer mode it shows: making the actions, choosing one and
// checking the one the viewer shows all read this one table.
struct Channel {
    JViewport::DisplayMode mode;
    const char* text;
    const char* icon;
    const char* status;
    const char* help;
};
constexpr Channel kChannels[] = {
    {JViewport::DisplayMode::All, "View all channels", "bullet_square_rgb.png",
     "View all color channels",
     QT_TRANSLATE_NOOP("Calvora", "<b>View all channels</b> shows the image in full colour.")},
    {JViewport::DisplayMode::Y, "View luminance (Y) channel", "bullet_square_gray.png",
     "View luminance (Y) channel",
     QT_TRANSLATE_NOOP("Calvora",
                       "<b>View luminance (Y) channel</b> shows the luminance component as a "
                       "grey picture. Images are analysed and filtered in the three YCrCb "
                       "channels, luminance (Y) and the two chroma channels.")},
    {JViewport::DisplayMode::Cr, "View Cr chroma channel", "bullet_square_cr.png",
     "View red-green chroma (Cr) channel",
     QT_TRANSLATE_NOOP("Calvora",
                       "<b>View Cr chroma channel</b> shows the red-green chroma component, "
                       "one of the YCrCb channels in which images are filtered.")},
    {JViewport::DisplayMode::Cb, "View Cb chroma channel", "bullet_square_cb.png",
     "View blue-yellow chroma (Cb) channel",
     QT_TRANSLATE_NOOP("Calvora",
                       "<b>View Cb chroma channel</b> shows the blue-yellow chroma component, "
                       "one of the YCrCb channels in which images are filtered.")},
    {JViewport::DisplayMode::Red, "View red channel", "bullet_square_red.png", "View red channel",
     QT_TRANSLATE_NOOP("Calvora", "<b>View red channel</b> shows the red component.")},
    {JViewport::DisplayMode::Green, "View green channel", "bullet_square_green.png",
     "View green channel",
     QT_TRANSLATE_NOOP("Calvora", "<b>View green channel</b> shows the green component.")},
    {JViewport::DisplayMode::Blue, "View blue channel", "bullet_square_blue.png",
     "View blue channel",
     QT_TRANSLATE_NOOP("Calvora", "<b>View blue channel</b> shows the blue component.")},
};

bool stackWarningShown = false;  // once per run of the program

// What an install of profiles did, as rich text with every path and reason
// escaped: first, when a file was not taken, how many were and which were
// not, with why; then the installed files.
QString installReport(const JProfileInstall& result) {
    const auto escaped = [](const QString& text) {
        return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    QString text;
    if (!result.failures.isEmpty()) {
        const qsizetype total = result.installed.size() + result.failures.size();
        text += JTR("%1 of %2 profiles installed. These files were not installed:")
                    .arg(result.installed.size())
                    .arg(total) +
                QStringLiteral("<br>\n");
        for (const JInstallFailure& f : result.failures)
            text +=
                JTR("%1: %2").arg(escaped(f.path), escaped(f.reason)) + QStringLiteral("<br>\n");
        if (result.installed.isEmpty())
            return text;
        text += QStringLiteral("<br>\n");
    }
    QStringList installed;
    for (const QString& p : result.installed)
        installed << escaped(p);
    return text + JTR("Installed profiles:<br>\n") + installed.join(QStringLiteral("<br>\n"));
}

}  // namespace

// Beside each record: the file it was read from (or last saved to), which
// Revert reads, and whether it is shown under a numbered name that is no file
// of its own yet (such a copy saves only through Save As).
struct MainWindow::Opened {
    QString source;
    bool renamed = false;
};

QStringList& pendingFiles() {
    static QStringList files;
    return files;
}

int askYesNoCancel(QWidget* parent, const QString& text) {
    MessageRequest request;
    request.parent = parent;
    request.kind = MessageKind::Question;
    request.caption = kCaption;
    request.text = text;
    request.buttons = {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")};
    request.defaultButton = 0;
    request.escapeButton = 2;
    const int answer = prompts().message(request);
    return answer == 0 || answer == 1 ? answer : 2;
}

void addToolBarGap(QToolBar* bar) {
    auto* gap = new QLabel(bar);
    gap->setFixedWidth(8);
    bar->addWidget(gap);
}

template <class F>
void MainWindow::unhandled(F&& command) {
    try {
        command();
    } catch (const JEx& e) {
        showWarning(this, JTR("Unhandled error: %1").arg(e.message()));
    } catch (const std::exception& e) {
        showWarning(this, JTR("Unhandled error: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

template <class F>
void MainWindow::guarded(const QString& prefix, F&& command) {
    try {
        command();
    } catch (const JEx& e) {
        showWarning(this, prefix + e.message());
    } catch (const std::exception& e) {
        showWarning(this, prefix + QString::fromLocal8Bit(e.what()));
    }
}

MainWindow::MainWindow(QWidget* parent, const char* name) : MainWindowBase(parent) {
    setObjectName(QString::fromLatin1(name));
    // The four-wide pixel loops need 16-byte aligned stacks; the idle step
    // tells the user once when this one is not.
    if (!JCpuInfo::instance().checkStackAlignment())
        JCpuInfo::instance().disableSimd();
    m_scrollTool = std::make_unique<JScrollTool>();
    JIconFactory::instance().setDesaturate(
        settings().readBoolEntry(QString::fromLatin1(SettingsKey::kDesaturateIcons), true));

    auto* central = new QFrame(this);
    central->setObjectName(QStringLiteral("central widget"));
    central->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    central->setLineWidth(0);
    central->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);
    central->setMinimumSize(750, 450);

    createActions();
    createMenus();
    createToolBars();
    qApp->installEventFilter(this);

    m_toolStack1 = new ToolStack(central);
    m_toolStack2 = new ToolStack(central);
    m_toolStack2->hide();
    for (ToolStack* stack : {m_toolStack1, m_toolStack2}) {
        stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        connect(this, &MainWindow::onActivate, stack, &ToolStack::activateImage);
        connect(stack, &ToolStack::onSetMouseTool, this, &MainWindow::setMouseTool);
    }
    auto* toolLayout = new QVBoxLayout;
    toolLayout->addWidget(m_toolStack1);
    toolLayout->addWidget(m_toolStack2);
    createTools();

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
    auto* grid = new QGridLayout(m_imageArea);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        m_imageStacks[size_t(i)] = new ImageStack(m_imageArea);
        m_imageStacks[size_t(i)]->setVisible(i == 0);
        connect(m_imageStacks[size_t(i)], &ImageStack::onSelectPage, this,
                &MainWindow::activateImage);
        grid->addWidget(m_imageStacks[size_t(i)], i / 2, i % 2);
    }
    auto* mainLayout = new QHBoxLayout(central);
    mainLayout->setContentsMargins(1, 1, 1, 1);
    mainLayout->setSpacing(0);
    mainLayout->addLayout(toolLayout);
    mainLayout->addWidget(m_imageArea, 1);

    m_progressBar = new QProgressBar(statusBar());
    statusBar()->addPermanentWidget(m_progressBar, 0);
    m_progressBar->hide();
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    connect(&m_barStatus, &JStatus::onBegin, this, &MainWindow::progressBegin);
    connect(&m_barStatus, &JStatus::onSetTotalSteps, this, &MainWindow::progressSetTotalSteps);
    connect(&m_barStatus, &JStatus::onUpdate, this, &MainWindow::progressUpdate,
            Qt::DirectConnection);
    connect(&m_barStatus, &JStatus::onMessage, this, &MainWindow::progressMessage);
    connect(&m_barStatus, &JStatus::onEnd, this, &MainWindow::progressEnd);

    m_progressDialog =
        new QProgressDialog(QStringLiteral("Running..."), QStringLiteral("Cancel"), 0, 100, this);
    m_progressDialog->setObjectName(QStringLiteral("progdlg"));
    m_progressDialog->setWindowModality(Qt::WindowModal);
    m_progressDialog->setMinimumWidth(400);
    m_progressDialog->setAutoReset(false);
    m_progressDialog->setAutoClose(false);
    m_progressDialog->reset();
    m_progressDialog->hide();
    connect(&m_dialogStatus, &JStatus::onBegin, this, &MainWindow::progressBegin2);
    connect(&m_dialogStatus, &JStatus::onSetTotalSteps, this, &MainWindow::progressSetTotalSteps2);
    connect(&m_dialogStatus, &JStatus::onUpdate, this, &MainWindow::progressUpdate2,
            Qt::DirectConnection);
    connect(&m_dialogStatus, &JStatus::onMessage, this, &MainWindow::progressMessage2);
    connect(&m_dialogStatus, &JStatus::onQueryCancelled, this, &MainWindow::progressQueryCancelled2,
            Qt::DirectConnection);
    connect(&m_dialogStatus, &JStatus::onEnd, this, &MainWindow::progressEnd2);

    setWindowIcon(QIcon(QPixmap::fromImage(findImage(QStringLiteral("flash.png")))));
    setWindowTitle(kCaption);
    restoreGeometry();
    setAcceptDrops(true);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    // Records left (the window was never closed) go before the stacks.
    for (ImageRecord* record : m_records)
        delete record;
    m_records.clear();
}

QAction* MainWindow::makeAction(const QString& text, const QKeySequence& key, const QString& icon,
                                const QString& status, void (MainWindow::*slot)()) {
    auto* action = new QAction(text, this);
    if (!key.isEmpty())
        action->setShortcut(key);
    if (!icon.isEmpty())
        action->setIcon(JIconFactory::instance().icon(icon));
    action->setStatusTip(status);
    if (slot)
        connect(action, &QAction::triggered, this, slot);
    return action;
}

void MainWindow::createActions() {
    using K = QKeySequence;
    m_fileOpenAction = makeAction(JTR("&Open..."), K(Qt::CTRL | Qt::Key_O), "folder.png",
                                  JTR("Open an image file"), &MainWindow::fileOpen);
    m_fileOpenAction->setWhatsThis(
        JTR("<b>Open</b> loads a JPEG or uncompressed TIFF file. The dialog starts in the folder "
            "of the last successful open."));
    m_fileOpenChartAction =
        makeAction(JTR("Open profiling chart"), {}, {}, JTR("Open calibration_chart.jpg"),
                   &MainWindow::fileOpenChart);
    m_fileOpenChartAction->setWhatsThis(
        JTR("<b>Open profiling chart</b> loads the calibration target for making noise profiles. "
            "Photograph it slightly out of focus, once for every ISO setting of your camera, then "
            "profile each photograph in the noise profiler (\"Full Auto Profile\"), annotate the "
            "profile and save it."));
    m_fileCloseAction = makeAction(JTR("Close"), K(Qt::CTRL | Qt::Key_W), "folder_closed.png",
                                   JTR("Close active image"), &MainWindow::fileClose);
    m_fileCloseAction->setWhatsThis(
        JTR("<b>Close</b> closes the active image, asking to save it when it was changed."));
    m_fileSaveAction = makeAction(JTR("&Save"), K(Qt::CTRL | Qt::Key_S), "disk_blue.png",
                                  JTR("Save active image"), &MainWindow::fileSave);
    m_fileSaveAction->setWhatsThis(
        JTR("<b>Save</b> overwrites the file of the last save, else the file the image was "
            "opened from. By default the first save of an image asks for a new place (see the "
            "preferences)."));
    m_fileSaveAsAction =
        makeAction(JTR("Save As..."), K(Qt::SHIFT | Qt::CTRL | Qt::Key_S), "save_as.png",
                   JTR("Save active image to different file"), &MainWindow::fileSaveAs);
    m_fileSaveAsAction->setWhatsThis(
        JTR("<b>Save As</b> asks for a new place. A preference decides whether its dialog starts "
            "in the folder of the last Save As or of the last open."));
    m_fileRevertAction =
        makeAction(JTR("Revert"), {}, {}, JTR("Reload image from disk"), &MainWindow::fileRevert);
    m_fileRevertAction->setWhatsThis(
        JTR("<b>Revert</b> reloads the last saved version, replacing the current contents."));
    m_fileLoadUndoBufferAction =
        makeAction(JTR("Load undo buffer..."), {}, {}, JTR("Load image into undo buffer"),
                   &MainWindow::fileLoadUndoBuffer);
    m_fileLoadUndoBufferAction->setWhatsThis(
        JTR("<b>Load undo buffer</b> loads an image into the undo buffer of the active image, so "
            "that the Fadewand can be used on the results of a batch. Both images must have the "
            "same dimensions."));
    m_fileBatchProcessAction =
        makeAction(JTR("Batch process..."), {}, "gears.png",
                   JTR("Filter multiple images in a batch"), &MainWindow::fileBatchProcess);
    m_fileBatchProcessAction->setWhatsThis(
        JTR("<b>Batch process</b> opens the batch dialog, which processes whole folders."));
    m_fileInstallProfilesAction = makeAction(JTR("Install noise profiles..."), {}, {},
                                             JTR("Copy noise profiles to correct locations"),
                                             &MainWindow::fileInstallProfiles);
    m_fileInstallProfilesAction->setWhatsThis(
        JTR("<b>Install noise profiles</b> scans a chosen folder and its sub-folders for noise "
            "profiles and copies them into sub-folders named after each profile's annotations, "
            "created when missing. "
            "The profiles are copied to child folders of the NoiseProfiles folder (%1).  ")
            .arg(settings().profilesFolder()));
    m_fileExitAction = makeAction(JTR("Exit"), K(Qt::CTRL | Qt::Key_Q), {}, JTR("Quit application"),
                                  &MainWindow::exit);
    m_fileExitAction->setWhatsThis(
        JTR("<b>Exit</b> closes all images, asking to save changed ones, and ends the program."));

    m_editUndoAction = makeAction(JTR("Undo"), K(Qt::CTRL | Qt::Key_Z), "undo.png",
                                  JTR("Undo changes"), &MainWindow::editUndo);
    m_editUndoAction->setWhatsThis(
        JTR("<b>Undo</b> takes back the last major operation on the active image, such as "
            "filtering or a rotation. There is one level of undo per image; brush strokes and "
            "checkpoints have their own commands."));
    m_editUndoStrokeAction =
        makeAction(JTR("Undo stroke"), {}, {}, JTR("Undo one brush stroke"), nullptr);
    connect(m_editUndoStrokeAction, &QAction::triggered, this, &MainWindow::editUndoStroke);
    m_editUndoStrokeAction->setWhatsThis(
        JTR("<b>Undo stroke</b> undoes the last brush stroke of the Fadewand. Only the four most "
            "recent strokes can be undone one by one; older strokes are merged into one undo "
            "step."));
    m_editUndoBrushAction =
        makeAction(JTR("Undo all strokes"), {}, {}, JTR("Undo all brush strokes"), nullptr);
    connect(m_editUndoBrushAction, &QAction::triggered, this, &MainWindow::editUndoBrush);
    m_editUndoBrushAction->setWhatsThis(
        JTR("<b>Undo all strokes</b> undoes all recent brush strokes of the Fadewand."));
    m_editRedoAction = makeAction(JTR("Redo"), K(Qt::SHIFT | Qt::CTRL | Qt::Key_Z), "redo.png",
                                  JTR("Redo changes"), &MainWindow::editRedo);
    m_editRedoAction->setWhatsThis(JTR("<b>Redo</b> reverses the last Undo."));
    m_editRedoStrokeAction =
        makeAction(JTR("Redo stroke"), {}, {}, JTR("Redo one brush stroke"), nullptr);
    connect(m_editRedoStrokeAction, &QAction::triggered, this, &MainWindow::editRedoStroke);
    m_editRedoStrokeAction->setWhatsThis(
        JTR("<b>Redo stroke</b> re-applies one undone brush stroke."));
    m_editRedoBrushAction =
        makeAction(JTR("Redo all strokes"), {}, {}, JTR("Redo all brush strokes"), nullptr);
    connect(m_editRedoBrushAction, &QAction::triggered, this, &MainWindow::editRedoBrush);
    m_editRedoBrushAction->setWhatsThis(
        JTR("<b>Redo all strokes</b> reverses all undos of brush strokes."));
    m_editSaveCheckpointAction = makeAction(JTR("Save checkpoint"), {}, {}, JTR("Save checkpoint"),
                                            &MainWindow::editSaveCheckpoint);
    m_editSaveCheckpointAction->setWhatsThis(
        JTR("<b>Save checkpoint</b> records a snapshot of the image, one per open image."));
    m_editRevertCheckpointAction =
        makeAction(JTR("Revert to checkpoint"), {}, {}, JTR("Revert to checkpoint"),
                   &MainWindow::editRevertCheckpoint);
    m_editRevertCheckpointAction->setWhatsThis(
        JTR("<b>Revert to checkpoint</b> restores the snapshot that Save checkpoint recorded."));
    m_editDiscardCheckpointAction =
        makeAction(JTR("Discard checkpoint"), {}, {}, JTR("Discard checkpoint"),
                   &MainWindow::editDiscardCheckpoint);
    m_editDiscardCheckpointAction->setWhatsThis(
        JTR("<b>Discard checkpoint</b> deletes the snapshot, freeing its disk space and memory."));
    m_editPreferencesAction =
        makeAction(JTR("Preferences..."), {}, {}, JTR("Configure application settings"),
                   &MainWindow::editPreferences);
    m_editPreferencesAction->setWhatsThis(
        JTR("<b>Preferences</b> opens the preferences dialog: image cache and scratch folder, "
            "saving, threads, profiles, icons, zoom and preview size."));
    m_clearSettingsAction = makeAction(JTR("Clear settings"), {}, {}, JTR("Clear registry items"),
                                       &MainWindow::clearSettings);
    m_clearSettingsAction->setWhatsThis(
        JTR("<b>Clear settings</b> restores most stored preferences to their defaults, after a "
            "question."));

    m_zoomInAction = makeAction(JTR("Zoom in"), K(Qt::CTRL | Qt::Key_Equal), "zoom_in.png",
                                JTR("Increase view magnification"), &MainWindow::zoomIn);
    m_zoomInAction->setWhatsThis(JTR("<b>Zoom in</b> increases the magnification."));
    m_zoomOutAction = makeAction(JTR("Zoom out"), K(Qt::CTRL | Qt::Key_Minus), "zoom_out.png",
                                 JTR("Decrease view magnification"), &MainWindow::zoomOut);
    m_zoomOutAction->setWhatsThis(JTR("<b>Zoom out</b> decreases the magnification."));
    m_zoomActualAction =
        makeAction(JTR("Zoom to actual size"), K(Qt::CTRL | Qt::ALT | Qt::Key_0), "view.png",
                   JTR("Set view to 100% magnification"), &MainWindow::zoomActual);
    m_zoomActualAction->setWhatsThis(
        JTR("<b>Zoom to actual size</b> shows the image at 1:1 magnification (\"actual "
            "pixels\"): one image pixel on one screen pixel. A preference applies it when an "
            "image is opened."));
    m_zoomFitAction =
        makeAction(JTR("Zoom to fit window"), K(Qt::CTRL | Qt::Key_0), "window_view.png",
                   JTR("Fit view to window"), &MainWindow::zoomFit);
    m_zoomFitAction->setWhatsThis(
        JTR("<b>Zoom to fit window</b> fits the whole image into the viewing area. A preference "
            "applies it when an image is opened."));

    m_channelActionGroup = new QActionGroup(this);
    m_channelActionGroup->setExclusive(true);
    for (const Channel& c : kChannels) {
        QAction* a = makeAction(QCoreApplication::translate("Calvora", c.text), {}, c.icon,
                                QString::fromLatin1(c.status), nullptr);
        a->setCheckable(true);
        a->setWhatsThis(QCoreApplication::translate("Calvora", c.help));
        m_channelActionGroup->addAction(a);
    }
    m_channelActionGroup->actions().first()->setChecked(true);
    connect(m_channelActionGroup, &QActionGroup::triggered, this,
            &MainWindow::channelActionGroup_Selected);

    m_toolNoiseProfilerAction =
        makeAction(JTR("Noise profiler"), {}, {}, JTR("Activate noise profiler"), nullptr);
    m_toolNoiseFilterAction =
        makeAction(JTR("Noise filter"), {}, {}, JTR("Activate noise filter"), nullptr);
    m_toolUndoBrushAction =
        makeAction(JTR("Fadewand"), {}, {}, JTR("Activate the Fadewand"), nullptr);
    m_toolAutoProcessorAction =
        makeAction(JTR("Auto Processor"), {}, {}, JTR("Activate auto processor"),
                   &MainWindow::toolAutoProcessor);
    m_toolInfoViewerAction =
        makeAction(JTR("Info viewer"), {}, {}, JTR("Activate file information viewer"), nullptr);
    m_toolEXIFViewerAction =
        makeAction(JTR("EXIF viewer"), {}, {}, JTR("Activate EXIF viewer"), nullptr);
    m_toolIPTCViewerAction =
        makeAction(JTR("IPTC viewer"), {}, {}, JTR("Activate IPTC viewer"), nullptr);
    m_toolRotateLeft90Action =
        makeAction(JTR("Rotate left 90 degrees"), {}, {}, JTR("Rotate image left by 90 degrees"),
                   &MainWindow::toolRotateLeft90);
    m_toolRotateLeft90Action->setWhatsThis(
        JTR("<b>Rotate left 90 degrees</b> turns the active image 90 degrees counter-clockwise. "
            "Edit &gt; Undo turns it back."));
    m_toolRotateRight90Action =
        makeAction(JTR("Rotate right 90 degrees"), {}, {}, JTR("Rotate image right by 90 degrees"),
                   &MainWindow::toolRotateRight90);
    m_toolRotateRight90Action->setWhatsThis(
        JTR("<b>Rotate right 90 degrees</b> turns the active image 90 degrees clockwise. "
            "Edit &gt; Undo turns it back."));
    m_toolRotate180Action =
        makeAction(JTR("Rotate 180 degrees"), {}, {}, JTR("Rotate image by 180 degrees"),
                   &MainWindow::toolRotate180);
    m_toolRotate180Action->setWhatsThis(
        JTR("<b>Rotate 180 degrees</b> turns the active image upside down. Edit &gt; Undo turns it "
            "back."));

    m_viewSingleAction = makeAction(JTR("View single window"), {}, "window.png",
                                    QStringLiteral("View a single image"), &MainWindow::viewSingle);
    m_viewSingleAction->setWhatsThis(
        JTR("<b>View single window</b> shows all images in one stack, one at a time; a tab "
            "brings an image to the top."));
    m_viewSplitHAction =
        makeAction(JTR("Horizontal split"), {}, "window_split_hor.png",
                   JTR("Split view into two side-by-side panes"), &MainWindow::viewSplitH);
    m_viewSplitHAction->setWhatsThis(
        JTR("<b>Horizontal split</b> shows two stacks of images side by side, for comparing "
            "images."));
    m_viewSplitVAction =
        makeAction(JTR("Vertical split"), {}, "window_split_ver.png",
                   JTR("Split view into two above-and-below panes"), &MainWindow::viewSplitV);
    m_viewSplitVAction->setWhatsThis(
        JTR("<b>Vertical split</b> shows two stacks of images, one above the other."));
    m_viewSplit4Action = makeAction(JTR("Four-way split"), {}, "window_split_4.png",
                                    JTR("Split view into four panes"), &MainWindow::viewSplit4);
    m_viewSplit4Action->setWhatsThis(
        JTR("<b>Four-way split</b> shows four stacks of images, two above two."));
    m_viewLayoutActionGroup = new QActionGroup(this);
    m_viewLayoutActionGroup->setExclusive(true);
    for (QAction* a :
         {m_viewSingleAction, m_viewSplitHAction, m_viewSplitVAction, m_viewSplit4Action}) {
        a->setCheckable(true);
        m_viewLayoutActionGroup->addAction(a);
    }
    m_viewSingleAction->setChecked(true);

    m_viewBeforeAfterAction = makeAction(JTR("Toggle before/after view"), {}, "nav_left_blue.png",
                                         JTR("View undo buffer"), &MainWindow::viewBeforeAfter);
    m_viewBeforeAfterAction->setCheckable(true);
    m_helpContentsAction = makeAction(JTR("User guide..."), {}, {}, JTR("View documentation"),
                                      &MainWindow::helpContents);
    m_helpContentsAction->setWhatsThis(
        JTR("<b>User guide</b> opens the detailed documentation in the help viewer."));
    m_aboutBoxAction =
        makeAction(JTR("About Calvora..."), {}, {}, JTR("About Calvora"), &MainWindow::aboutBox);
    m_aboutBoxAction->setWhatsThis(JTR("<b>About Calvora</b> shows the program's version."));
}

void MainWindow::createMenus() {
    auto fill = [this](const QString& title, std::initializer_list<QObject*> entries) {
        QMenu* menu = new QMenu(title, this);
        for (QObject* e : entries) {
            if (!e)
                menu->addSeparator();
            else if (auto* group = qobject_cast<QActionGroup*>(e))
                menu->addActions(group->actions());
            else
                menu->addAction(static_cast<QAction*>(e));
        }
        return menu;
    };
    m_fileMenu = fill(JTR("&File"),
                      {m_fileOpenAction, m_fileCloseAction, m_fileSaveAction, m_fileSaveAsAction,
                       nullptr, m_fileRevertAction, m_fileLoadUndoBufferAction,
                       m_fileOpenChartAction, nullptr, m_fileBatchProcessAction, nullptr,
                       m_fileInstallProfilesAction, nullptr, m_fileExitAction});
    m_editMenu =
        fill(JTR("&Edit"), {m_editUndoStrokeAction, m_editUndoBrushAction, m_editUndoAction,
                            nullptr, m_editRedoStrokeAction, m_editRedoBrushAction,
                            m_editRedoAction, nullptr, m_editSaveCheckpointAction,
                            m_editDiscardCheckpointAction, m_editRevertCheckpointAction, nullptr,
                            m_editPreferencesAction, nullptr, m_clearSettingsAction});
    m_toolsMenu = fill(JTR("&Tools"), {m_toolNoiseProfilerAction, m_toolNoiseFilterAction, nullptr,
                                       m_toolUndoBrushAction, nullptr, m_toolAutoProcessorAction,
                                       nullptr, m_toolInfoViewerAction, m_toolEXIFViewerAction,
                                       m_toolIPTCViewerAction, nullptr, m_toolRotateLeft90Action,
                                       m_toolRotateRight90Action, m_toolRotate180Action});
    m_profilesMenu =
        fill(JTR("&Profiles"), {m_fileOpenChartAction, nullptr, m_fileInstallProfilesAction});
    m_viewMenu =
        fill(JTR("&View"), {m_zoomInAction, m_zoomOutAction, m_zoomActualAction, m_zoomFitAction,
                            nullptr, m_viewLayoutActionGroup, nullptr, m_channelActionGroup});
    m_helpMenu = fill(JTR("&Help"), {m_helpContentsAction, nullptr, m_aboutBoxAction});
    for (QMenu* m : {m_fileMenu, m_editMenu, m_toolsMenu, m_profilesMenu, m_viewMenu})
        menuBar()->addMenu(m);
    menuBar()->addSeparator();
    menuBar()->addMenu(m_helpMenu);
}

void MainWindow::createToolBars() {
    QToolBar* bar = addToolBar(JTR("Calvora toolbar"));
    bar->setObjectName(QStringLiteral("Calvora toolbar"));
    bar->addActions({m_fileOpenAction, m_fileCloseAction, m_fileSaveAction, m_fileSaveAsAction});
    addToolBarGap(bar);
    bar->addActions({m_zoomInAction, m_zoomOutAction, m_zoomActualAction, m_zoomFitAction});
    m_zoomLabel = new QLabel(QStringLiteral("  "), bar);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    m_zoomLabel->setMinimumWidth(50);
    QFont font = m_zoomLabel->font();
    font.setPointSize(AppContext::fontPointSize());
    m_zoomLabel->setFont(font);
    m_zoomLabel->setWhatsThis(
        JTR("The <b>Zoom indicator</b> displays the current view magnification amount. "));
    bar->addWidget(m_zoomLabel);
    m_beforeAfterButton = new QToolButton(bar);
    m_beforeAfterButton->setObjectName(QStringLiteral("before after btn"));
    m_beforeAfterButton->setIcon(
        JIconFactory::instance().icon(QStringLiteral("nav_left_blue.png")));
    m_beforeAfterButton->setToolTip(JTR("Press and hold to view previous image state"));
    m_beforeAfterButton->setAutoRepeat(false);
    m_beforeAfterButton->setWhatsThis(
        JTR("While held down, the <b>before/after</b> button shows the image as it was before "
            "the last operation; released, the current state. Holding the B key does the same."));
    bar->addWidget(m_beforeAfterButton);
    connect(m_beforeAfterButton, &QToolButton::pressed, this, &MainWindow::viewBefore);
    connect(m_beforeAfterButton, &QToolButton::released, this, &MainWindow::viewAfter);
    addToolBarGap(bar);
    bar->addActions(m_channelActionGroup->actions());
    addToolBarGap(bar);
    bar->addActions(m_viewLayoutActionGroup->actions());
    addToolBarGap(bar);
    QAction* whatsThis = QWhatsThis::createAction(this);
    bar->addAction(whatsThis);
    m_whatsThisButton = qobject_cast<QToolButton*>(bar->widgetForAction(whatsThis));
    const QString tip =
        JTR("\"What's this?\" help.  Click the button, then click an item.  Or hover over an "
            "item and press F2.");
    whatsThis->setToolTip(tip);
    whatsThis->setWhatsThis(
        JTR("Click this button, then click an item of the window to read what it does. Or hover "
            "over an item and press F2."));
}

void MainWindow::createTools() {
    // Gives the panel its button in the first stack, and the help text to
    // the button and to the action that raises it.
    auto add = [this](ToolBase* panel, const char* icon, QAction* action, const QString& help,
                      void (MainWindow::*slot)()) {
        QToolButton* button = m_toolStack1->addTool(panel, QString::fromLatin1(icon));
        makeWhatsThis(button, help);
        action->setWhatsThis(help);
        if (slot)
            connect(action, &QAction::triggered, this, slot);
        return button;
    };

    m_noiseProfiler = new NoiseProfiler(this);
    m_noiseProfiler->setProgressTarget(&m_dialogStatus);
    add(m_noiseProfiler, "profile.png", m_toolNoiseProfilerAction,
        JTR("This button activates the <b>Noise Profiler</b> tool. It measures the noise levels "
            "of an image and opens or creates the noise profile that is used before removing "
            "noise. Automatic profile loading for images with EXIF data is enabled in the "
            "preferences."),
        &MainWindow::toolNoiseProfiler);

    m_noiseFilter = new NoiseFilter(this);
    m_noiseFilter->setProgressTargets(&m_dialogStatus, &m_barStatus);
    add(m_noiseFilter, "magic-wand.png", m_toolNoiseFilterAction,
        JTR("This button activates the <b>Noise Filter</b> tool. Use it after a noise profile "
            "has been loaded or created."),
        &MainWindow::toolNoiseFilter);
    connect(m_noiseProfiler, &NoiseProfiler::onProfileLoaded, m_noiseFilter,
            &NoiseFilter::profileLoaded);
    connect(m_noiseFilter, &NoiseFilter::onSaveDefaults, m_noiseProfiler, &NoiseProfiler::save);

    m_undoBrush = new UndoBrush(this);
    add(m_undoBrush, "undo_brush.png", m_toolUndoBrushAction,
        JTR("This button activates the <b>Fadewand</b>. Paint with it over areas where the noise "
            "reduction is to be undone or faded, typically fine texture. It also works on "
            "batch-processed images once their unfiltered file has been loaded as undo "
            "buffer."),
        &MainWindow::toolUndoBrush);
    connect(m_undoBrush, &UndoBrush::undoAllRequested, this, &MainWindow::editUndoBrush);
    connect(m_undoBrush, &UndoBrush::undoStrokeRequested, this, &MainWindow::editUndoStroke);
    connect(m_undoBrush, &UndoBrush::redoStrokeRequested, this, &MainWindow::editRedoStroke);
    connect(m_undoBrush, &UndoBrush::redoAllRequested, this, &MainWindow::editRedoBrush);

    m_autoProcessor = new AutoProcessor(this);
    connect(m_autoProcessor, &AutoProcessor::idleChanged, this, &MainWindow::setActionsEnabled);
    m_autoProcessorButton =
        add(m_autoProcessor, "gears_run.png", m_toolAutoProcessorAction,
            JTR("While the <b>Auto Processor</b> is active, every image sent to the program (from "
                "another application, by drag and drop or through the open dialog) is processed "
                "unattended with the current settings."),
            nullptr);

    struct Viewer {
        MetadataViewer** panel;
        QString title;
        const char* icon;
        QAction* action;
        QString help;
        void (MainWindow::*slot)();
        bool summary, fileInfo, exif, iptc;
    };
    const Viewer viewers[] = {
        {&m_infoViewer, JTR("Info viewer"), "information.png", m_toolInfoViewerAction,
         JTR("The <b>Info viewer</b> shows summary information about the current image."),
         &MainWindow::toolInfoViewer, true, true, false, false},
        {&m_exifViewer, JTR("EXIF viewer"), "info_exif.png", m_toolEXIFViewerAction,
         JTR("The <b>EXIF viewer</b> shows exposure and other data when present."),
         &MainWindow::toolEXIFViewer, false, false, true, false},
        {&m_iptcViewer, JTR("IPTC viewer"), "info_iptc.png", m_toolIPTCViewerAction,
         JTR("The <b>IPTC viewer</b> shows captions and other IPTC information."),
         &MainWindow::toolIPTCViewer, false, false, false, true},
    };
    for (const Viewer& v : viewers) {
        auto* panel = new MetadataViewer(this);
        *v.panel = panel;
        panel->setTitle(v.title);
        panel->setShowSummary(v.summary);
        panel->setShowFileInfo(v.fileInfo);
        panel->setShowExif(v.exif);
        panel->setShowIptc(v.iptc);
        panel->showMetadata(nullptr);
        panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        add(panel, v.icon, v.action, v.help, v.slot);
        makeWhatsThis(panel, v.help);
    }
    m_toolStack1->raiseTool(m_noiseProfiler);
}

void MainWindow::startup() {
    try {
        JProfileLibrary::instance().loadAutoDefaults(settings().profilesFolder());
    } catch (const JEx& e) {
        showWarning(this, e.message());
    }
    if (settings().readBoolEntry(QString::fromLatin1(SettingsKey::kAutoStart), false))
        toolAutoProcessor();
    while (!pendingFiles().isEmpty())
        openFile(pendingFiles().takeFirst());
    activateWindow();
    setFocus();
}

// ---- image records ----

ImageRecord* MainWindow::recordOf(const JImage* image) const {
    for (ImageRecord* r : m_records)
        if (image && r->image() == image)
            return r;
    return nullptr;
}

QString MainWindow::sourcePath(const ImageRecord* record) const {
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i] == record)
            return m_opened[i]->source;
    return {};
}

QString MainWindow::displayName(const QString& path) const {
    JImageMetadata probe;
    probe.setPath(path);
    const QString clean = probe.filePath();
    QSet<QString> shown;
    for (ImageRecord* r : m_records)
        shown.insert(r->image()->metadata().filePath());
    if (!shown.contains(clean))
        return path;
    // The first free number, so that three openings show a, a_2 and a_3, and
    // a number given up by a closed copy is used again.
    const QString ext = probe.extension();
    const QString stem = probe.dirPath() + '/' + probe.baseName() + '_';
    for (int n = 2;; ++n) {
        const QString candidate = stem + QString::number(n) + (ext.isEmpty() ? "" : "." + ext);
        JImageMetadata c;
        c.setPath(candidate);
        if (!shown.contains(c.filePath()))
            return candidate;
    }
}

std::unique_ptr<JImage> MainWindow::loadImage(const QString& path) {
    std::unique_ptr<JImage> image;
    try {
        JWaitCursor wait;
        image = JImageSteps::open(path, true, &m_barStatus);
    } catch (const JEx& e) {
        giveFocus(this);
        showWarning(this, JTR("Unable to open image %1.\n%2").arg(path, e.message()));
        return nullptr;
    } catch (const std::exception&) {
        giveFocus(this);
        showWarning(this, JTR("Unable to open image %1.").arg(path));
        return nullptr;
    }
    giveFocus(this);
    return image;
}

void MainWindow::openFile(const QString& path) {
    try {
        if (m_autoProcessor && m_autoProcessor->isActive()) {
            m_autoProcessor->queueFiles({path});
            return;
        }
        std::unique_ptr<JImage> image = loadImage(path);
        if (!image)
            return;
        const QString source = image->metadata().filePath();
        const QString shown = displayName(source);
        image->metadata().setPath(shown);

        auto record = std::make_unique<ImageRecord>();
        JImage* raw = image.get();
        record->setImage(std::move(image));
        auto* viewer = new ImageViewer(raw, this);
        record->setViewer(viewer);
        m_records.push_back(record.release());
        auto opened = std::make_unique<Opened>();
        opened->source = source;
        opened->renamed = shown != source;
        m_opened.push_back(std::move(opened));

        viewer->holdRedraw(false);
        m_imageStacks[0]->addPage(viewer, raw->metadata().fileName());
        m_imageStacks[0]->showPage(viewer);
        viewer->show();
        viewer->holdRedraw(true);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (settings().readBoolEntry(QString::fromLatin1(SettingsKey::kZoomActual), false))
            viewer->zoomActual();
        else
            viewer->zoomFit();
        activateImage(raw);

        // A profile matched to the camera sends the user straight to filtering.
        m_noiseProfiler->autoLoadProfile(&m_barStatus);
        if (m_activeRecord && m_activeRecord->profile()->howChosen() == JNoiseProfile::ByMatching) {
            QCoreApplication::processEvents();
            toolNoiseFilter();
        }
    } catch (const JEx& e) {
        showWarning(this, JTR("Unable to open image %1.\n%2").arg(path, e.message()));
    } catch (const std::exception& e) {
        showWarning(
            this, JTR("Unable to open image %1.\n%2").arg(path, QString::fromLocal8Bit(e.what())));
    }
}

void MainWindow::activateImage(JImage* image) {
    m_activeRecord = recordOf(image);
    setMouseTool(nullptr);
    ImageViewer* viewer = m_activeRecord ? m_activeRecord->viewer() : nullptr;
    for (ImageStack* s : m_imageStacks) {
        if (viewer && s->indexOf(viewer) >= 0)
            s->showPage(viewer);
        s->highlight(m_activeRecord ? m_activeRecord->image() : nullptr);
    }
    emit onActivate(m_activeRecord);
}

void MainWindow::setMouseTool(JMouseTool* tool) {
    m_mouseTool = tool;
    for (ImageRecord* r : m_records)
        if (r->viewer())
            r->viewer()->setMouseTool(r == m_activeRecord ? tool : nullptr);
}

void MainWindow::setActionsEnabled(bool enabled) {
    m_actionsEnabled = enabled;
    // The idle step applies the flag to the actions it manages.
    for (QAction* a : {m_fileCloseAction, m_fileSaveAction, m_fileSaveAsAction, m_fileRevertAction,
                       m_fileLoadUndoBufferAction, m_fileOpenChartAction,
                       m_fileInstallProfilesAction, m_fileBatchProcessAction, m_fileExitAction,
                       m_editPreferencesAction, m_clearSettingsAction, m_toolNoiseProfilerAction,
                       m_toolNoiseFilterAction, m_toolUndoBrushAction, m_viewBeforeAfterAction})
        a->setEnabled(enabled);
}

bool MainWindow::closeImage(JImage* image) {
    ImageRecord* record = recordOf(image);
    if (record) {
        if (image->isModified()) {
            const int answer = askYesNoCancel(
                this, JTR("Save changes to %1 before closing?").arg(image->metadata().fileName()));
            if (answer == 2)
                return false;
            // A failed or cancelled save keeps the image open: nothing is lost.
            if (answer == 0 && (!saveImage(*record) || image->isModified()))
                return false;
        }
        for (ImageStack* s : m_imageStacks)
            s->removePage(record->viewer());
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_records[i] == record) {
                m_records.erase(m_records.begin() + std::ptrdiff_t(i));
                m_opened.erase(m_opened.begin() + std::ptrdiff_t(i));
                break;
            }
    }
    activateImage(m_records.empty() ? nullptr : m_records.front()->image());
    delete record;
    return true;
}

void MainWindow::fileClose() {
    if (!m_activeRecord)
        return;
    try {
        closeImage(m_activeRecord->image());
    } catch (const JEx& e) {
        showWarning(this, JTR("Unable to close image.\n%1").arg(e.message()));
    } catch (const std::exception&) {
        showWarning(this, JTR("Unable to close image.  Unspecified reason"));
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveGeometry();
    try {
        while (!m_records.empty()) {
            if (!closeImage(m_records.front()->image())) {
                event->ignore();
                return;
            }
        }
        event->accept();
    } catch (const JEx& e) {
        showWarning(this, e.message());
        event->ignore();
    } catch (const std::exception& e) {
        showWarning(this, QString::fromLocal8Bit(e.what()));
        event->ignore();
    }
}

void MainWindow::exit() {
    close();
}

// ---- saving ----

bool MainWindow::writeImage(JImage& image, const JOutputFormat& format, const QString& path,
                            const QString& unknownFailure) {
    try {
        JWaitCursor wait;
        if (!JImageSteps::save(image, format, path, &m_barStatus))
            return false;
    } catch (const JEx& e) {
        giveFocus(this);
        showWarning(this, e.message());
        return false;
    } catch (const std::exception&) {
        giveFocus(this);
        showWarning(this, unknownFailure);
        return false;
    }
    image.setWasSaved(true);
    image.setModified(false);
    giveFocus(this);
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i]->image() == &image) {
            m_opened[i]->source = image.metadata().filePath();
            m_opened[i]->renamed = false;
        }
    return true;
}

bool MainWindow::saveImage(ImageRecord& record) {
    JImage& image = *record.image();
    bool renamed = false;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i] == &record)
            renamed = m_opened[i]->renamed;
    // A numbered copy has no file of its own: it never overwrites silently.
    if (renamed ||
        (!image.wasSaved() &&
         settings().readBoolEntry(QString::fromLatin1(SettingsKey::kAskOverwrite), true))) {
        activateImage(&image);
        fileSaveAs();
        return !image.isModified();
    }
    JImageMetadata& meta = image.metadata();
    const JOutputFormat format = JOutputFormat::stored(settings(), meta.extension());
    JImageSteps::stampSoftware(meta);
    return writeImage(image, format, meta.filePath(), JTR("Save failed. Unspecified reason."));
}

void MainWindow::fileSave() {
    if (m_activeRecord)
        guarded({}, [&] { saveImage(*m_activeRecord); });
}

QString MainWindow::fixExtension(JImage* image, const QString& name, const QString& filter) {
    QString ext = image->metadata().extension();
    if (filter == kJpegFilter && !isJpegExtension(ext))
        ext = QStringLiteral("jpg");
    else if (filter == kTiffFilter && !isTiffExtension(ext))
        ext = QStringLiteral("tif");
    if (lastExtension(name).toLower() == ext)
        return name;
    return folderOf(name) + '/' + withoutLastExtension(QFileInfo(name).fileName()) + '.' + ext;
}

QString MainWindow::askSaveFileName(JImage* image) {
    if (!m_tiffOptionsDlg)
        m_tiffOptionsDlg = new TiffOptionsDlg(this, "tiff options", true);
    if (!m_jpegOptionsDlg)
        m_jpegOptionsDlg = new JpegOptionsDlg(this, "jpeg options", true);
    const JImageMetadata& meta = image->metadata();
    QString ext = meta.extension();
    if (!isJpegExtension(ext) && !isTiffExtension(ext))
        ext = QStringLiteral("tif");
    QString suffix = settings().readEntry(QString::fromLatin1(SettingsKey::kSaveSuffix),
                                          QStringLiteral("_filtered"));
    if (meta.baseName().endsWith(suffix, Qt::CaseInsensitive))
        suffix.clear();
    const QString proposed = meta.baseName() + suffix + '.' + ext;

    FileRequest request;
    request.parent = this;
    request.caption = QStringLiteral("Save image to file");
    request.objectName = QStringLiteral("save file dialog");
    request.confirmOverwrite = false;  // asked below, for the name with its fixed extension
    const bool tiff = isTiffExtension(ext);
    request.filters = tiff ? kTiffFilter + ";;" + kJpegFilter : kJpegFilter + ";;" + kTiffFilter;
    request.selectedFilter = tiff ? kTiffFilter : kJpegFilter;
    const QString images = settings().imagesDir();
    const QString folder =
        settings().readBoolEntry(QString::fromLatin1(SettingsKey::kRememberSaveDir), true)
            ? settings().readEntry(QString::fromLatin1(SettingsKey::kSaveDir), images)
            : settings().readEntry(QString::fromLatin1(SettingsKey::kOpenDir), images);
    // A remembered folder that is gone gives way to the image's own.
    request.start = chooserStart(folder + '/' + proposed, ChooserKind::Save, {meta.dirPath()});
    const FileAnswer answer = prompts().saveFile(request);
    if (answer.paths.isEmpty() || answer.paths.first().isEmpty())
        return {};
    const QString name = fixExtension(image, answer.paths.first(), answer.selectedFilter);
    if (QFileInfo::exists(name) &&
        !askYesNo(this, JTR("File \"%1\" exists.  Overwrite?").arg(QFileInfo(name).fileName())))
        return {};
    settings().writeEntry(QString::fromLatin1(SettingsKey::kSaveDir), folderOf(name));
    return name;
}

void MainWindow::fileSaveAs() {
    if (!m_activeRecord)
        return;
    guarded({}, [&] {
        JImage& image = *m_activeRecord->image();
        const QString name = askSaveFileName(&image);
        if (name.isEmpty())
            return;
        QString ext = lastExtension(name).toLower();
        if (ext.trimmed().isEmpty())
            ext = image.metadata().extension().toLower();
        JOutputFormat format = JOutputFormat::stored(settings(), ext);
        // For JPEG, the options' EXIF choice decides between the two JPEG types.
        const bool edited = format.format == JImageFormat::Jpeg
                                ? m_jpegOptionsDlg->editOptions(format.jpeg, false)
                                : m_tiffOptionsDlg->editOptions(format.tiff, false);
        if (!edited)
            return;
        format.store(settings());
        if (!writeImage(image, format, name, JTR("Save failed.  Unspecified reason.")))
            return;
        for (ImageStack* s : m_imageStacks)
            s->updateTabs();
        activateImage(&image);
    });
}

void MainWindow::fileRevert() {
    if (!m_activeRecord)
        return;
    guarded({}, [&] {
        JImage& image = *m_activeRecord->image();
        const QString shown = image.metadata().filePath();
        const QString source = sourcePath(m_activeRecord);
        bool ok = true;
        try {
            JWaitCursor wait;
            JImageSteps::reload(image, source, JLoadMode::Revert, &m_barStatus);
        } catch (const JEx& e) {
            ok = false;
            giveFocus(this);
            showWarning(this, JTR("Revert failed: %1.\n%2").arg(source, e.message()));
        } catch (const std::exception&) {
            ok = false;
            giveFocus(this);
            showWarning(this, JTR("Revert failed: %1.\nUnknown cause.").arg(source));
        }
        // The copy keeps the name it is shown under.
        image.metadata().setPath(shown);
        if (ok)
            giveFocus(this);
        if (ImageViewer* v = m_activeRecord->viewer()) {
            v->viewport()->setShowBefore(false);
            v->refresh();
        }
    });
}

void MainWindow::fileLoadUndoBuffer() {
    if (!m_activeRecord)
        return;
    guarded({}, [&] {
        FileRequest request;
        request.parent = this;
        request.caption = QStringLiteral("Choose an image to load");
        request.objectName = QStringLiteral("open file dialog");
        request.filters = imageFileFilter();
        request.start =
            chooserStart(settings().readEntry(QString::fromLatin1(SettingsKey::kLoadUndoDir),
                                              settings().imagesDir()),
                         ChooserKind::Open);
        const FileAnswer answer = prompts().openFiles(request, false);
        if (answer.paths.isEmpty())
            return;
        const QString file = answer.paths.first();
        settings().writeEntry(QString::fromLatin1(SettingsKey::kLoadUndoDir), folderOf(file));
        JImage& image = *m_activeRecord->image();
        // The pixels shown do not change: the image stays as modified as it was.
        const bool wasModified = image.isModified();
        bool loaded = false;
        try {
            JWaitCursor wait;
            JImageSteps::reload(image, file, JLoadMode::UndoBuffer, &m_barStatus);
            loaded = true;
        } catch (const JEx& e) {
            showWarning(this, JTR("Unable to load undo buffer: %1.\n%2").arg(file, e.message()));
        } catch (const std::exception&) {
            showWarning(this, JTR("Unable to load undo buffer: %1.\nUnknown cause.").arg(file));
        }
        giveFocus(this);
        image.setModified(wasModified);
        image.setWasSaved(false);
        activateImage(&image);
        // The loaded original is there to be brushed back in.
        if (loaded)
            toolUndoBrush();
    });
}

void MainWindow::fileOpen() {
    guarded({}, [&] {
        FileRequest request;
        request.parent = this;
        request.caption = QStringLiteral("Choose one or more image files to open");
        request.objectName = QStringLiteral("open files dialog");
        request.filters = imageFileFilter();
        request.start =
            chooserStart(settings().readEntry(QString::fromLatin1(SettingsKey::kOpenDir),
                                              settings().imagesDir()),
                         ChooserKind::Open);
        const FileAnswer answer = prompts().openFiles(request, true);
        if (answer.paths.isEmpty())
            return;
        settings().writeEntry(QString::fromLatin1(SettingsKey::kOpenDir),
                              folderOf(answer.paths.first()));
        for (const QString& p : answer.paths)
            openFile(p);
    });
}

void MainWindow::fileOpenChart() {
    openFile(settings().applicationDir() + QStringLiteral("/calibration_chart.jpg"));
}

void MainWindow::fileInstallProfiles() {
    FileRequest request;
    request.parent = this;
    request.caption = JTR("Select directory of profiles to install");
    request.objectName = QStringLiteral("profile open file dialog");
    request.start =
        chooserStart(settings().readEntry(QString::fromLatin1(SettingsKey::kProfileInstallDir),
                                          QStringLiteral("/")),
                     ChooserKind::Open);
    try {
        const QString folder = prompts().existingFolder(request);
        if (folder.isNull())
            return;
        settings().writeEntry(QString::fromLatin1(SettingsKey::kProfileInstallDir), folder);
        const JProfileInstall result = JProfileLibrary::instance().install(folder, &m_barStatus);
        prompts().showText(this, installReport(result), false);
    } catch (const JEx& e) {
        m_barStatus.end();
        showWarning(nullptr, JTR("Profile installation error: \n%1").arg(e.message()));
    } catch (const std::exception&) {
        m_barStatus.end();
        showWarning(nullptr, JTR("Profile installation error: \nReason unspecified"));
    }
}

void MainWindow::fileBatchProcess() {
    // A run that was hidden is shown again rather than a second batch started.
    if (BatchDlg* running = BatchDlg::current()) {
        running->showNormal();
        running->raise();
        running->activateWindow();
        return;
    }
    try {
        BatchDlg::executeNew(this);
    } catch (const JEx& e) {
        showWarning(this, JTR("Unable to run batch: %1").arg(e.message()));
    } catch (const std::exception& e) {
        showWarning(this, JTR("Unable to run batch: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

void MainWindow::editPreferences() {
    guarded({}, [&] {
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

void MainWindow::raiseTool(ToolBase* tool) {
    // A stack that does not hold the panel ignores it.
    unhandled([&] {
        m_toolStack1->raiseTool(tool);
        m_toolStack2->raiseTool(tool);
    });
}

void MainWindow::toolNoiseProfiler() {
    raiseTool(m_noiseProfiler);
}
void MainWindow::toolNoiseFilter() {
    raiseTool(m_noiseFilter);
}
void MainWindow::toolUndoBrush() {
    raiseTool(m_undoBrush);
}
void MainWindow::toolAutoProcessor() {
    raiseTool(m_autoProcessor);
}
void MainWindow::toolInfoViewer() {
    raiseTool(m_infoViewer);
}
void MainWindow::toolEXIFViewer() {
    raiseTool(m_exifViewer);
}
void MainWindow::toolIPTCViewer() {
    raiseTool(m_iptcViewer);
}

// ---- zoom, channels, before and after ----

void MainWindow::zoomIn() {
    if (m_activeRecord && m_activeRecord->viewer())
        unhandled([&] { m_activeRecord->viewer()->zoomIn(); });
}
void MainWindow::zoomOut() {
    if (m_activeRecord && m_activeRecord->viewer())
        unhandled([&] { m_activeRecord->viewer()->zoomOut(); });
}
void MainWindow::zoomActual() {
    if (m_activeRecord && m_activeRecord->viewer())
        unhandled([&] { m_activeRecord->viewer()->zoomActual(); });
}
void MainWindow::zoomFit() {
    if (m_activeRecord && m_activeRecord->viewer())
        unhandled([&] { m_activeRecord->viewer()->zoomFit(); });
}

void MainWindow::channelActionGroup_Selected(QAction* action) {
    ImageViewer* viewer = m_activeRecord ? m_activeRecord->viewer() : nullptr;
    if (!viewer)
        return;
    const int index = int(m_channelActionGroup->actions().indexOf(action));
    if (index < 0 || index >= int(std::size(kChannels)))
        return;
    // The mode belongs to the viewport: each image keeps its own channel.
    unhandled([&] {
        viewer->viewport()->setDisplayMode(kChannels[index].mode);
        viewer->viewport()->redraw();
    });
}

void MainWindow::showBefore(bool on) {
    ImageViewer* viewer = m_activeRecord ? m_activeRecord->viewer() : nullptr;
    if (!viewer)
        return;
    unhandled([&] {
        viewer->viewport()->setShowBefore(on);
        // After a rotation the two sides differ in size: the bars follow.
        viewer->updateScrollbars();
        viewer->viewport()->redraw();
    });
}

void MainWindow::viewBefore() {
    showBefore(true);
}
void MainWindow::viewAfter() {
    showBefore(false);
}
void MainWindow::viewBeforeAfter() {
    if (m_activeRecord && m_activeRecord->viewer())
        showBefore(!m_activeRecord->viewer()->viewport()->showingBefore());
}

void MainWindow::wheelZoom(const QWheelEvent& event) {
    ImageViewer* viewer = m_activeRecord->viewer();
    JImage* image = m_activeRecord->image();
    if (!viewer || !image)
        return;
    JViewport& viewport = *viewer->viewport();
    const int delta = event.angleDelta().y();
    const double factor = delta > 0 ? M_SQRT2 : delta < 0 ? M_SQRT1_2 : 0.0;
    double n = double(viewport.zoom()) * factor;
    // The wheel stops where either side would drop below 100 pixels.
    if (!(n <= double(JViewport::kMaxZoom) && double(image->width()) * n >= 100.0 &&
          double(image->height()) * n >= 100.0))
        return;
    struct Snap {
        double to;
        double below;
    };
    static const Snap snaps[] = {{2.0, 2.6}, {1.0, 1.3}, {0.5, 0.65}, {0.25, 0.325}};
    for (const Snap& s : snaps)
        if (n > s.to / 1.3 && n < s.below) {
            n = s.to;
            break;
        }
    JMouseTool* tool = viewer->mouseTool();
    if (tool)
        tool->suspend(viewport);
    viewport.setZoom(float(n));
    viewer->updateScrollbars();
    viewport.redraw();
    if (tool)
        tool->resume(viewport);
}

// ---- rotations and edit commands ----

void MainWindow::rotate(void (JImage::*turn)(JStatus*)) {
    if (!m_activeRecord)
        return;
    unhandled([&] {
        BusyScope busy(m_busy);
        JWaitCursor wait;
        JImage* image = m_activeRecord->image();
        ImageViewer* viewer = m_activeRecord->viewer();
        {
            RedrawHold hold(viewer);
            // A failed turn leaves the document as it was.
            (image->*turn)(&m_barStatus);
            if (viewer) {
                viewer->viewport()->setShowBefore(false);
                viewer->refresh();
            }
            activateImage(image);
        }
        if (viewer)
            viewer->viewport()->redraw();
    });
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

void MainWindow::documentCommand(bool (JImage::*allowed)() const, void (JImage::*operation)(),
                                 Follow follow) {
    if (!m_activeRecord)
        return;
    unhandled([&] {
        JImage* image = m_activeRecord->image();
        if (allowed && !(image->*allowed)())
            return;
        BusyScope busy(m_busy);
        JWaitCursor wait;
        ImageViewer* viewer = m_activeRecord->viewer();
        {
            RedrawHold hold(follow == Follow::Nothing ? nullptr : viewer);
            (image->*operation)();
            if (follow != Follow::Nothing && viewer)
                viewer->refresh();
            if (follow == Follow::RefreshAndActivate)
                activateImage(image);
        }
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
    unhandled([&] {
        if (!askYesNo(this, JTR("Clear preferences and other saved data?")))
            return;
        // The values in use stay until they are read again.
        for (const char* key : SettingsKey::kClearedKeys)
            settings().removeEntry(QString::fromLatin1(key));
    });
}

void MainWindow::saveGeometry() {
    try {
        const QRect g = geometry();
        settings().writeEntry(QString::fromLatin1(SettingsKey::kWindowHeight), int32_t(g.height()));
        settings().writeEntry(QString::fromLatin1(SettingsKey::kWindowWidth), int32_t(g.width()));
        settings().writeEntry(QString::fromLatin1(SettingsKey::kWindowX), int32_t(g.x()));
        settings().writeEntry(QString::fromLatin1(SettingsKey::kWindowY), int32_t(g.y()));
    } catch (...) {
        // A window that cannot keep its place opens at the default next time.
    }
}

void MainWindow::restoreGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    restoreGeometry(screen ? screen->availableGeometry() : QRect());
}

void MainWindow::restoreGeometry(const QRect& available) {
    try {
        // 64-bit arithmetic: the stored numbers may be anything.
        int64_t h = settings().readNumEntry(QString::fromLatin1(SettingsKey::kWindowHeight), -1);
        int64_t w = settings().readNumEntry(QString::fromLatin1(SettingsKey::kWindowWidth), -1);
        int64_t x = settings().readNumEntry(QString::fromLatin1(SettingsKey::kWindowX), 0);
        int64_t y = settings().readNumEntry(QString::fromLatin1(SettingsKey::kWindowY), 0);
        const int64_t l = available.left(), t = available.top(), r = available.right(),
                      b = available.bottom();
        if (h > 0 && w > 0) {
            const bool outside = x < l - 200 || x + w > r + 200 || y < t - 200 || y + h > b + 200;
            if (outside && !askYesNo(this, JTR("Fit window on main screen?"))) {
                setGeometry(int(x), int(y), int(w), int(h));
                return;
            }
            if (x < l - 200)
                x = l;
            if (x + w > r + 200)
                x = std::max<int64_t>(0, r - w);
            if (y < t - 200)
                y = t;
            if (y + h > b + 100)
                y = std::max<int64_t>(0, b - h);
            w = std::max<int64_t>(1, std::min(w, r - x));
            h = std::max<int64_t>(1, std::min(h, b - y));
            setGeometry(int(x), int(y), int(w), int(h));
        } else if (available.width() > 900 && available.height() > 600) {
            resize(900, 700);
        }
    } catch (...) {
        // The window keeps the size it has.
    }
}

void MainWindow::layoutToolStacks() {
    const bool tall = height() > 700;
    if (tall == m_toolsSplit)
        return;
    m_toolsSplit = tall;
    if (tall) {
        m_toolStack1->moveToolsFrom(*m_toolStack2, 4);
        m_toolStack2->show();
    } else {
        m_toolStack1->moveToolsBack(*m_toolStack2);
        m_toolStack2->hide();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    MainWindowBase::resizeEvent(event);
    unhandled([&] { layoutToolStacks(); });
}

void MainWindow::showEvent(QShowEvent* event) {
    MainWindowBase::showEvent(event);
    // Restoring the window during a hidden batch run brings its dialog back.
    BatchDlg* batch = BatchDlg::current();
    if (batch && batch->isRunning() && !batch->isVisible()) {
        batch->show();
        QCoreApplication::processEvents();
    }
}

// ---- dropped files ----

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // openFile shows its own failures, so one bad file leaves the rest.
    for (const QString& f : files)
        openFile(f);
    giveFocus(this);
}

// ---- keys and wheel for the whole application ----

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    bool eaten = false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            unhandled([&] { eaten = handleKey(static_cast<QKeyEvent&>(*event)); });
            break;
        case QEvent::Wheel:
            // It reaches the image area when the widget under the pointer
            // does not take the wheel.
            if (watched == m_imageArea && m_activeRecord) {
                unhandled([&] { wheelZoom(static_cast<const QWheelEvent&>(*event)); });
                event->accept();
                eaten = true;
            }
            break;
        default:
            break;
    }
    return eaten || MainWindowBase::eventFilter(watched, event);
}

bool MainWindow::handleKey(QKeyEvent& event) {
    const int key = event.key();
    if (key != Qt::Key_Space && key != Qt::Key_B && key != Qt::Key_F2)
        return false;
    const bool release = event.type() == QEvent::KeyRelease;
    // The shortcut override comes before a press: taking it keeps the key
    // from any shortcut, and the press itself does the work.
    const bool overrideOnly = event.type() == QEvent::ShortcutOverride;

    if (key == Qt::Key_F2) {
        if (release || event.isAutoRepeat())
            return false;
        if (!overrideOnly) {
            // The innermost widget under the pointer, or the nearest
            // enclosing one that has help.
            QWidget* w = QApplication::widgetAt(QCursor::pos());
            while (w && w->whatsThis().isEmpty())
                w = w->parentWidget();
            showWhatsThis(w);
        }
        event.accept();
        return true;
    }

    ImageViewer* viewer = m_activeRecord ? m_activeRecord->viewer() : nullptr;
    JViewport* viewport = viewer ? viewer->viewport() : nullptr;
    const bool spaceHeld = m_mouseTool && m_mouseTool == m_scrollTool.get();
    const bool beforeShown = viewport && viewport->showingBefore();
    if (event.isAutoRepeat())
        // Repeats of a held key reach no widget (a focused button would click).
        return key == Qt::Key_Space ? spaceHeld : beforeShown;

    if (release) {
        if (!m_activeRecord)
            return false;
        if (key == Qt::Key_Space) {
            if (!spaceHeld)
                return false;
            JMouseTool* restored = m_savedMouseTool;
            setMouseTool(restored);
            if (viewer)
                viewer->updateScrollbars();
            m_savedMouseTool = nullptr;
            if (restored && viewport)
                restored->resume(*viewport);
            return true;
        }
        // Under a modal dialog B only ends a before view it started.
        if (!beforeShown && !AppContext::noDialogOpen())
            return false;
        viewAfter();
        return true;
    }

    if (!m_activeRecord || !AppContext::noDialogOpen() || typingInto(QApplication::focusWidget()))
        return false;
    if (key == Qt::Key_B) {
        if (!overrideOnly)
            viewBefore();
        event.accept();
        return true;
    }
    if (spaceHeld) {
        event.accept();
        return true;
    }
    // A stroke in progress keeps its tool.
    if (m_mouseTool && m_mouseTool->isPressed())
        return false;
    if (!overrideOnly) {
        if (m_mouseTool && viewport)
            m_mouseTool->suspend(*viewport);
        m_savedMouseTool = m_mouseTool;
        m_scrollTool->cancelDrag();
        setMouseTool(m_scrollTool.get());
    }
    event.accept();
    return true;
}

// ---- view modes ----

void MainWindow::finishViewMode() {
    activateImage(m_activeRecord ? m_activeRecord->image() : nullptr);
}

void MainWindow::viewSingle() {
    ImageStack &a = *m_imageStacks[0], &b = *m_imageStacks[1], &c = *m_imageStacks[2],
               &d = *m_imageStacks[3];
    a.moveAllPagesFrom(b);
    a.moveAllPagesFrom(c);
    a.moveAllPagesFrom(d);
    a.show();
    b.hide();
    c.hide();
    d.hide();
    finishViewMode();
}

void MainWindow::viewSplitH() {
    ImageStack &a = *m_imageStacks[0], &b = *m_imageStacks[1], &c = *m_imageStacks[2],
               &d = *m_imageStacks[3];
    a.moveAllPagesFrom(c);
    b.moveAllPagesFrom(d);
    for (ImageStack* s : {&a, &b})
        for (ImageStack* from : m_imageStacks)
            if (from != s)
                s->fillFrom(*from);
    a.show();
    b.show();
    c.hide();
    d.hide();
    finishViewMode();
}

void MainWindow::viewSplitV() {
    ImageStack &a = *m_imageStacks[0], &b = *m_imageStacks[1], &c = *m_imageStacks[2],
               &d = *m_imageStacks[3];
    a.moveAllPagesFrom(b);
    c.moveAllPagesFrom(d);
    for (ImageStack* s : {&a, &c})
        for (ImageStack* from : m_imageStacks)
            if (from != s)
                s->fillFrom(*from);
    a.show();
    c.show();
    b.hide();
    d.hide();
    finishViewMode();
}

void MainWindow::viewSplit4() {
    for (ImageStack* s : m_imageStacks)
        for (ImageStack* from : m_imageStacks)
            if (from != s)
                s->fillFrom(*from);
    for (ImageStack* s : m_imageStacks)
        s->show();
    finishViewMode();
}

// ---- the two progress channels ----

void MainWindow::progressBegin(const QString& text) {
    ++m_busy;
    m_barShown.start();
    m_progressBar->show();
    statusBar()->showMessage(text);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->update();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::progressSetTotalSteps(int n) {
    m_progressBar->setRange(0, n);
}

void MainWindow::progressUpdate(int step, bool& cancel) {
    cancel = false;
    // A fast operation reports more often than anyone can see (a rotation
    // every 128 rows), and each shown step repaints the status bar: steps
    // closer than this to the last one shown only count.
    constexpr qint64 kShownStepMs = 100;
    if (m_barShown.isValid() && m_barShown.elapsed() < kShownStepMs &&
        step < m_progressBar->maximum())
        return;
    m_barShown.start();
    m_progressBar->setValue(step);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::progressMessage(const QString& text) {
    statusBar()->showMessage(text);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::progressEnd() {
    m_busy = std::max(0, m_busy - 1);
    statusBar()->clearMessage();
    m_progressBar->setValue(0);
    m_progressBar->hide();
}

void MainWindow::progressBegin2(const QString& text) {
    ++m_busy;
    // A Cancel pressed during a running operation stays set until that
    // operation has ended; a nested begin does not drop it.
    if (!m_dialogCounted)
        m_progressDialog->reset();
    m_progressDialog->setLabelText(text);
    m_progressDialog->setRange(0, 100);
    m_progressDialog->setValue(0);
    m_progressDialog->setMinimumDuration(0);
    m_progressDialog->show();
    if (!m_dialogCounted) {
        // Held keys must not act under the modal dialog (B would show the
        // pyramid the workers are writing).
        DialogDepth::adjust(false);
        m_dialogCounted = true;
    }
    QCoreApplication::processEvents();
}

void MainWindow::progressSetTotalSteps2(int n) {
    m_progressDialog->setMaximum(n);
}

void MainWindow::progressUpdate2(int step, bool& cancel) {
    m_progressDialog->setValue(step);
    QCoreApplication::processEvents();
    if (m_progressDialog->wasCanceled())
        cancel = true;
}

void MainWindow::progressQueryCancelled2(bool& cancel) {
    QCoreApplication::processEvents();
    if (m_progressDialog->wasCanceled())
        cancel = true;
}

void MainWindow::progressMessage2(const QString& text) {
    m_progressDialog->setLabelText(text);
    QCoreApplication::processEvents();
}

void MainWindow::progressEnd2() {
    m_progressDialog->setValue(m_progressDialog->maximum());
    m_progressDialog->setLabelText(QStringLiteral("Done."));
    m_progressDialog->hide();
    if (m_dialogCounted) {
        DialogDepth::adjust(true);
        m_dialogCounted = false;
    }
    // A Cancel belongs to the operation it stopped. The next one asks the
    // channel before it begins (Remove noise's first update), so the flag
    // must be gone now, not at that begin.
    m_progressDialog->reset();
    m_busy = std::max(0, m_busy - 1);
}

// ---- the idle step ----

void MainWindow::idle() {
    // Both progress channels let timers through; the step must not run
    // nested inside the operation that is reporting.
    if (m_busy > 0)
        return;
    BusyScope busy(m_busy);
    unhandled([&] { idleStep(); });
}

void MainWindow::idleStep() {
    ImageRecord* record = m_activeRecord;
    JImage* image = record ? record->image() : nullptr;
    ImageViewer* viewer = record ? record->viewer() : nullptr;
    JViewport* viewport = viewer ? viewer->viewport() : nullptr;
    const bool hasImage = image != nullptr;
    if (viewport && viewport->showingBefore())
        return;

    for (QAction* a : {m_fileSaveAction, m_fileSaveAsAction, m_fileCloseAction, m_fileRevertAction,
                       m_fileLoadUndoBufferAction})
        a->setEnabled(hasImage && m_actionsEnabled);
    m_fileInstallProfilesAction->setEnabled(m_actionsEnabled);

    if (image) {
        const QString brush = image->brushUndoLabel();
        const QString undo = image->undoLabel();
        m_editUndoStrokeAction->setEnabled(image->canUndoStroke());
        m_editUndoStrokeAction->setText(QStringLiteral("Undo stroke of ") + brush);
        m_editUndoBrushAction->setEnabled(image->canUndoStroke());
        m_editUndoBrushAction->setText(QStringLiteral("Undo all of ") + brush);
        m_editUndoAction->setEnabled(image->canUndo());
        m_editUndoAction->setText(QStringLiteral("Undo ") + undo);
        m_editRedoStrokeAction->setEnabled(image->canRedoStroke());
        m_editRedoStrokeAction->setText(QStringLiteral("Redo stroke of ") + brush);
        m_editRedoBrushAction->setEnabled(image->canRedoStroke());
        m_editRedoBrushAction->setText(QStringLiteral("Redo all of ") + brush);
        m_editRedoAction->setEnabled(image->canRedo());
        m_editRedoAction->setText(QStringLiteral("Redo ") + undo);
        m_editSaveCheckpointAction->setEnabled(true);
        m_editRevertCheckpointAction->setEnabled(image->hasCheckpoint());
        m_editDiscardCheckpointAction->setEnabled(image->hasCheckpoint());
    } else {
        for (QAction* a : {m_editUndoStrokeAction, m_editUndoBrushAction, m_editUndoAction,
                           m_editRedoStrokeAction, m_editRedoBrushAction, m_editRedoAction,
                           m_editSaveCheckpointAction, m_editRevertCheckpointAction,
                           m_editDiscardCheckpointAction})
            a->setEnabled(false);
        m_editUndoStrokeAction->setText(QStringLiteral("Undo stroke of"));
        m_editUndoBrushAction->setText(QStringLiteral("Undo all of"));
        m_editUndoAction->setText(QStringLiteral("Undo"));
        m_editRedoStrokeAction->setText(QStringLiteral("Redo stroke of"));
        m_editRedoBrushAction->setText(QStringLiteral("Redo all of"));
        m_editRedoAction->setText(QStringLiteral("Redo"));
    }

    m_toolNoiseProfilerAction->setEnabled(m_actionsEnabled);
    m_toolNoiseFilterAction->setEnabled(hasImage && m_actionsEnabled);
    m_toolUndoBrushAction->setEnabled(m_editUndoAction->isEnabled() && m_actionsEnabled);
    m_toolAutoProcessorAction->setEnabled(true);
    for (QAction* a : {m_toolInfoViewerAction, m_toolEXIFViewerAction, m_toolIPTCViewerAction,
                       m_toolRotateLeft90Action, m_toolRotateRight90Action, m_toolRotate180Action,
                       m_zoomInAction, m_zoomOutAction, m_zoomActualAction, m_zoomFitAction})
        a->setEnabled(hasImage);

    const QString zoom = viewport ? QString::asprintf("%3.0f%%", double(viewport->zoom()) * 100.0)
                                  : QStringLiteral("    ");
    if (m_zoomLabel && m_zoomLabel->text() != zoom)
        m_zoomLabel->setText(zoom);

    m_viewLayoutActionGroup->setEnabled(hasImage);
    if (m_beforeAfterButton)
        m_beforeAfterButton->setEnabled(image && image->alternate() && image->canUndo());

    m_channelActionGroup->setEnabled(hasImage);
    if (viewer) {
        const QList<QAction*> actions = m_channelActionGroup->actions();
        const uint32_t mode = viewer->displayMode();
        for (int i = 0; i < actions.size() && i < int(std::size(kChannels)); ++i)
            actions[i]->setChecked(uint32_t(kChannels[i].mode) == mode);
    }

    if (m_toolStack1->currentTool() == m_autoProcessor ||
        m_toolStack2->currentTool() == m_autoProcessor)
        m_autoProcessor->processQueue();

    // Processing runs the event loop, so the image may have changed meanwhile.
    const bool enabled = m_activeRecord && m_activeRecord->image() && m_actionsEnabled;
    m_toolStack1->idle(enabled);
    m_toolStack2->idle(enabled);
    updateCaption();

    if (!stackWarningShown && JCpuInfo::instance().stackMisaligned()) {
        stackWarningShown = true;
        showWarning(this, QStringLiteral("The stack is not 16 byte aligned.\nThe application has "
                                         "handled this error by disabling SIMD optimization.\n"
                                         "Upgrading libc may help resolve this issue "
                                         "permanently.\nPlease contact product support."));
    }
}

void MainWindow::updateCaption() {
    QString caption;
    if (!m_activeRecord || !m_activeRecord->image()) {
        caption = JTR("%1 -- [No image]").arg(kCaption);
    } else {
        JImage* image = m_activeRecord->image();
        QString name = image->metadata().fileName();
        if (name.size() > 23)
            name = name.left(24) + QStringLiteral("...");
        const JViewport* viewport =
            m_activeRecord->viewer() ? m_activeRecord->viewer()->viewport() : nullptr;
        if (image->canUndo())
            caption = (viewport && viewport->showingBefore() ? JTR("%1 -- [%2 (Before %3)]")
                                                             : JTR("%1 -- [%2 (After %3)]"))
                          .arg(kCaption, name, image->undoLabel());
        else
            caption = JTR("%1 -- [%2]").arg(kCaption, name);
        caption += QLatin1Char(' ') + JNoiseProfile::chosenLabel(m_activeRecord->profile());
    }
    if (windowTitle() != caption)
        setWindowTitle(caption);
}
