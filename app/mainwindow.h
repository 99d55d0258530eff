#pragma once
// The program's one top-level window: a frame that holds the open images
// (OpenImages) shown in four image stacks (tabbed, splittable), the tool
// panels, the menus and tool bar (WindowActions), the two progress channels
// (ProgressChannels), the file commands (FileCommands), the held keys and the
// wheel (ViewInput). Its slots forward to those parts; the idle step applies
// the rules of idlerules.h to the actions and the caption.
//
// GUI thread only.

#include <QStringList>
#include <memory>
#include <vector>

#include "app/imagestacks.h"
#include "app/openimages.h"
#include "app/toolpanels.h"
#include "app/windowactions.h"
#include "core/jstatus.h"
#include "panels/metadataviewer.h"
#include "ui/mainwindowbase.h"

class AutoProcessor;
class FileCommands;
class ImageRecord;
class ImageStack;
class MetadataViewer;
class NoiseFilter;
class NoiseProfiler;
class ProgressChannels;
class UndoBrush;
class JImage;
class JMouseTool;
class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QRect;
class QToolButton;
class StatusNotice;
class ToolStack;
class ViewInput;
struct IdleState;

// The files named on the command line, opened by startup() in order.
QStringList& pendingFiles();

// Question box with "Yes", "No" and "Cancel": 0, 1, 2 (also for Escape).
int askYesNoCancel(QWidget* parent, const QString& text);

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
    QString displayName(const QString& path) const { return m_images.displayName(path); }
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

    // The open images' records in opening order.
    std::vector<ImageRecord*> records() const { return m_images.records(); }
    const OpenImages& openImages() const { return m_images; }
    ImageRecord* activeRecord() const { return m_activeRecord; }
    JMouseTool* mouseTool() const { return m_mouseTool; }
    ImageStack* imageStack(int index) const { return (*m_imageStacks)[index]; }
    const ImageStacks& imageStacks() const { return *m_imageStacks; }
    AutoProcessor* autoProcessor() const { return m_tools->autoProcessor(); }
    NoiseProfiler* noiseProfiler() const { return m_tools->noiseProfiler(); }
    NoiseFilter* noiseFilter() const { return m_tools->noiseFilter(); }
    UndoBrush* undoBrush() const { return m_tools->undoBrush(); }
    MetadataViewer* infoViewer() const { return m_tools->infoViewer(); }
    MetadataViewer* exifViewer() const { return m_tools->exifViewer(); }
    MetadataViewer* iptcViewer() const { return m_tools->iptcViewer(); }
    ToolStack* toolStack(int index) const { return m_tools->stack(index); }
    // Above zero while an operation reports through a progress channel; the
    // idle step waits for it to end.
    int busyCount() const;
    JStatus& barStatus();
    JStatus& dialogStatus();
    QProgressBar* progressBar() const;
    QProgressDialog* progressDialog() const;
    // What the last save left out, in the status bar until the next save.
    StatusNotice* saveNotice() const { return m_saveNotice; }
    QMenu* fileMenu() const { return m_actions->fileMenu(); }
    QMenu* toolsMenu() const { return m_actions->toolsMenu(); }
    QActionGroup* channelActions() const { return m_actions->channels(); }
    QActionGroup* layoutActions() const { return m_actions->layouts(); }
    QAction* action(Command command) const { return (*m_actions)[command]; }
    QLabel* zoomLabel() const { return m_actions->zoomLabel(); }
    QToolButton* beforeAfterButton() const { return m_actions->beforeAfterButton(); }
    QFrame* imageArea() const { return m_imageArea; }
    bool toolsSplit() const { return m_tools->split(); }
    // The path a record was read from (Revert reads it again).
    QString sourcePath(const ImageRecord* record) const { return m_images.sourcePath(record); }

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
    // Saves one image as Save does; true when it was written.
    bool saveImage(ImageRecord& record);
    // Shows the active image's record again in the metadata viewers on
    // view, after a save changed what they mark.
    void refreshViewers();
    // After a layout change: the active image on top wherever it is.
    void finishViewMode();
    // Raises the panel in whichever tool stack holds it.
    void raiseTool(class ToolBase* tool);
    void idleStep();
    // The idle step's view of the active image and the window.
    IdleState idleState() const;
    // What an edit command does after the document changed.
    enum class Follow { Nothing, Refresh, RefreshAndActivate };
    // An edit command on the active document, run when `allowed` (null:
    // always) says so, with a wait cursor; the window takes the focus after.
    void documentCommand(bool (JImage::*allowed)() const, void (JImage::*operation)(),
                         Follow follow);
    void rotate(void (JImage::*turn)(JStatus*));
    void showBefore(bool on);
    // Runs `command` on the active image's viewer, if any, as an unhandled
    // command.
    template <class F>
    void onViewer(F&& command);

    OpenImages m_images;
    // What the last save of each open image left out; before the file
    // commands, which keep a reference to it, as the metadata viewers keep
    // a pointer until the window goes.
    LeftOutMarks m_leftOutMarks;
    ImageRecord* m_activeRecord = nullptr;
    JMouseTool* m_mouseTool = nullptr;
    std::unique_ptr<WindowActions> m_actions;
    std::unique_ptr<ViewInput> m_input;
    StatusNotice* m_saveNotice = nullptr;  // a Qt child of the status bar
    std::unique_ptr<ProgressChannels> m_progress;
    std::unique_ptr<FileCommands> m_files;
    std::unique_ptr<ToolPanels> m_tools;
    QFrame* m_imageArea = nullptr;
    std::unique_ptr<ImageStacks> m_imageStacks;
    bool m_actionsEnabled = true;
};
