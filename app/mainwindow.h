#pragma once
// The program's one top-level window: the open images as records shown in
// four image stacks (tabbed, splittable), the tool panels, the File, Edit,
// Tools, Profiles, View and Help menus with the tool bar, and two progress
// channels through which long operations report (the status-bar bar and a
// modal progress dialog).
//
// GUI thread only.

#include <QElapsedTimer>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "core/jstatus.h"
#include "ui/mainwindowbase.h"

class AutoProcessor;
class ImageRecord;
class ImageStack;
class ImageViewer;
class MetadataViewer;
class NoiseFilter;
class NoiseProfiler;
class UndoBrush;
class JImage;
class JMouseTool;
class JScrollTool;
class JpegOptionsDlg;
class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QRect;
class QToolBar;
class QToolButton;
class TiffOptionsDlg;
class ToolStack;

// The files named on the command line, opened by startup() in order.
QStringList& pendingFiles();

// Question box with "Yes", "No" and "Cancel": 0, 1, 2 (also for Escape).
int askYesNoCancel(QWidget* parent, const QString& text);
// An empty label, 8 pixels wide, between groups of a tool bar.
void addToolBarGap(QToolBar* bar);

class MainWindow : public MainWindowBase {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr, const char* name = "MainWindow");
    ~MainWindow() override;

    // Once, after the window is shown: profile defaults, then the queued files.
    void startup();

    // Opens one image into a new tab of the first stack (or queues it while
    // automatic processing is active).
    void openFile(const QString& path) override;
    // Closes one image, asking to save it first; false while it stays open.
    bool closeImage(JImage* image);
    // The path a newly opened file is shown under: the path itself, or with
    // "_n" before the extension when open records already show that name.
    QString displayName(const QString& path) const;
    // The Save As chooser: the chosen name, empty when cancelled.
    QString askSaveFileName(JImage* image);

    // The caption from the active record (run by the idle step).
    void updateCaption();
    // Window position and size from the settings, fitted into `available`
    // (the main screen's area without panels) after a question when they
    // lie far outside it; the overload without an area takes the primary
    // screen's. Failures are swallowed.
    void restoreGeometry();
    void restoreGeometry(const QRect& available);
    // Writes the window's own geometry (without the frame) to the settings.
    void saveGeometry();
    // The three metadata viewers go to the second tool stack while the
    // window is taller than 700 pixels, and back when it is not.
    void layoutToolStacks();

    const std::vector<ImageRecord*>& records() const { return m_records; }
    ImageRecord* activeRecord() const { return m_activeRecord; }
    ImageStack* imageStack(int index) const { return m_imageStacks[size_t(index)]; }
    AutoProcessor* autoProcessor() const { return m_autoProcessor; }
    NoiseProfiler* noiseProfiler() const { return m_noiseProfiler; }
    NoiseFilter* noiseFilter() const { return m_noiseFilter; }
    UndoBrush* undoBrush() const { return m_undoBrush; }
    MetadataViewer* infoViewer() const { return m_infoViewer; }
    MetadataViewer* exifViewer() const { return m_exifViewer; }
    MetadataViewer* iptcViewer() const { return m_iptcViewer; }
    ToolStack* toolStack(int index) const { return index == 0 ? m_toolStack1 : m_toolStack2; }
    // Above zero while an operation reports through a progress channel; the
    // idle step waits for it to end.
    int busyCount() const { return m_busy; }
    JStatus& barStatus() { return m_barStatus; }
    JStatus& dialogStatus() { return m_dialogStatus; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QProgressDialog* progressDialog() const { return m_progressDialog; }
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* toolsMenu() const { return m_toolsMenu; }
    QActionGroup* channelActions() const { return m_channelActionGroup; }
    QActionGroup* layoutActions() const { return m_viewLayoutActionGroup; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    QToolButton* beforeAfterButton() const { return m_beforeAfterButton; }
    QFrame* imageArea() const { return m_imageArea; }
    bool toolsSplit() const { return m_toolsSplit; }
    // The path a record was read from (Revert reads it again).
    QString sourcePath(const ImageRecord* record) const;

public slots:
    void setActionsEnabled(bool enabled) override;
    void editUndoStroke() override;
    void editRedoStroke() override;
    void editUndoBrush() override;
    void editRedoBrush() override;
    void editUndo();
    void editRedo();
    void editSaveCheckpoint();
    void editDiscardCheckpoint();
    void editRevertCheckpoint();
    void clearSettings();
    // The 100 ms idle step: action states, zoom label, panels, caption.
    void idle();

    void fileOpen();
    void fileClose();
    void fileSave();
    void fileSaveAs();
    void fileRevert();
    void fileLoadUndoBuffer();
    void fileOpenChart();
    void fileInstallProfiles();
    void fileBatchProcess();
    void exit();
    void editPreferences();
    void viewSingle();
    void viewSplitH();
    void viewSplitV();
    void viewSplit4();
    void helpContents();
    void aboutBox();
    void zoomIn();
    void zoomOut();
    void zoomActual();
    void zoomFit();
    void toolNoiseProfiler();
    void toolNoiseFilter();
    void toolUndoBrush();
    void toolAutoProcessor();
    void toolInfoViewer();
    void toolEXIFViewer();
    void toolIPTCViewer();
    void toolRotateLeft90();
    void toolRotateRight90();
    void toolRotate180();
    void channelActionGroup_Selected(QAction* action);
    void viewBefore();
    void viewAfter();
    void viewBeforeAfter();
    void activateImage(JImage* image);
    void setMouseTool(JMouseTool* tool);
    QString fixExtension(JImage* image, const QString& name, const QString& filter);

    void progressBegin(const QString& text);
    void progressSetTotalSteps(int n);
    void progressUpdate(int step, bool& cancel);
    void progressMessage(const QString& text);
    void progressEnd();
    void progressBegin2(const QString& text);
    void progressSetTotalSteps2(int n);
    void progressUpdate2(int step, bool& cancel);
    void progressQueryCancelled2(bool& cancel);
    void progressMessage2(const QString& text);
    void progressEnd2();

signals:
    void onActivate(ImageRecord* record);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Installed on the application: Space, B, F2 and the wheel over the images.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Opened;  // what the window keeps per record beside it

    void createActions();
    void createMenus();
    void createToolBars();
    void createTools();
    QAction* makeAction(const QString& text, const QKeySequence& key, const QString& icon,
                        const QString& status, void (MainWindow::*slot)());
    std::unique_ptr<JImage> loadImage(const QString& path);
    ImageRecord* recordOf(const JImage* image) const;
    // Saves one image as Save does; true when it was written.
    bool saveImage(ImageRecord& record);
    // Writes the image to `info.path`; true on success, else the failure shown.
    bool writeImage(JImage& image, const struct JOutputFormat& format, const QString& path,
                    const QString& unknownFailure);
    void finishViewMode();
    // Raises the panel in whichever tool stack holds it.
    void raiseTool(class ToolBase* tool);
    void idleStep();
    // Runs a command, showing any failure that escapes it.
    template <class F>
    void guarded(const QString& prefix, F&& command);
    // Runs a command of a slot that has no failure message of its own: what
    // escapes it is shown as an unhandled error and the program goes on.
    template <class F>
    void unhandled(F&& command);
    // What an edit command does after the document changed.
    enum class Follow { Nothing, Refresh, RefreshAndActivate };
    // An edit command on the active document, run when `allowed` (null:
    // always) says so, with a wait cursor; the window takes the focus after.
    void documentCommand(bool (JImage::*allowed)() const, void (JImage::*operation)(),
                         Follow follow);
    void rotate(void (JImage::*turn)(JStatus*));
    void showBefore(bool on);
    // Space, B and F2; true when the event is eaten.
    bool handleKey(QKeyEvent& event);
    void wheelZoom(const QWheelEvent& event);

    std::vector<ImageRecord*> m_records;            // owned, in opening order
    std::vector<std::unique_ptr<Opened>> m_opened;  // parallel to m_records
    ImageRecord* m_activeRecord = nullptr;
    JMouseTool* m_mouseTool = nullptr;
    JMouseTool* m_savedMouseTool = nullptr;  // put aside while Space is held
    std::unique_ptr<JScrollTool> m_scrollTool;
    ToolStack* m_toolStack1 = nullptr;
    ToolStack* m_toolStack2 = nullptr;
    AutoProcessor* m_autoProcessor = nullptr;
    NoiseProfiler* m_noiseProfiler = nullptr;
    NoiseFilter* m_noiseFilter = nullptr;
    UndoBrush* m_undoBrush = nullptr;
    MetadataViewer* m_infoViewer = nullptr;
    MetadataViewer* m_exifViewer = nullptr;
    MetadataViewer* m_iptcViewer = nullptr;
    int m_busy = 0;                // progress begins not yet ended, long commands running
    QElapsedTimer m_barShown;      // since the status bar last showed a step
    bool m_dialogCounted = false;  // the shown progress dialog is in the dialog depth
    QToolButton* m_autoProcessorButton = nullptr;
    QFrame* m_imageArea = nullptr;
    std::array<ImageStack*, 4> m_imageStacks{};
    bool m_actionsEnabled = true;
    bool m_toolsSplit = false;  // the metadata viewers are in the second stack

    QAction *m_fileOpenAction, *m_fileCloseAction, *m_fileSaveAction, *m_fileSaveAsAction,
        *m_fileRevertAction, *m_fileLoadUndoBufferAction, *m_fileOpenChartAction,
        *m_fileInstallProfilesAction, *m_fileBatchProcessAction, *m_fileExitAction;
    QAction *m_editUndoAction, *m_editUndoStrokeAction, *m_editUndoBrushAction, *m_editRedoAction,
        *m_editRedoStrokeAction, *m_editRedoBrushAction, *m_editSaveCheckpointAction,
        *m_editRevertCheckpointAction, *m_editDiscardCheckpointAction, *m_editPreferencesAction,
        *m_clearSettingsAction;
    QAction *m_zoomInAction, *m_zoomOutAction, *m_zoomActualAction, *m_zoomFitAction;
    QActionGroup* m_channelActionGroup = nullptr;
    QAction *m_toolNoiseProfilerAction, *m_toolNoiseFilterAction, *m_toolUndoBrushAction,
        *m_toolAutoProcessorAction, *m_toolInfoViewerAction, *m_toolEXIFViewerAction,
        *m_toolIPTCViewerAction, *m_toolRotateLeft90Action, *m_toolRotateRight90Action,
        *m_toolRotate180Action;
    QActionGroup* m_viewLayoutActionGroup = nullptr;
    QAction *m_viewSingleAction, *m_viewSplitHAction, *m_viewSplitVAction, *m_viewSplit4Action;
    QAction* m_viewBeforeAfterAction = nullptr;
    QToolButton* m_beforeAfterButton = nullptr;
    QAction *m_helpContentsAction, *m_aboutBoxAction;
    QToolButton* m_whatsThisButton = nullptr;
    QMenu *m_fileMenu, *m_editMenu, *m_toolsMenu, *m_profilesMenu, *m_viewMenu, *m_helpMenu;
    QLabel* m_zoomLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QProgressDialog* m_progressDialog = nullptr;
    TiffOptionsDlg* m_tiffOptionsDlg = nullptr;
    JpegOptionsDlg* m_jpegOptionsDlg = nullptr;
    JStatus m_barStatus;
    JStatus m_dialogStatus;
};
