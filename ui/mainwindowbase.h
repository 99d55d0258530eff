#pragma once
// The main window's commands that the tool panels and the automatic-processing
// tab ask for. The panels never call the window: they emit requests, which the
// window (in the layer above them) connects to these slots. The one main
// window derives from this and registers itself; instance() is null before it
// is built and after it is gone.
//
// GUI thread only.

#include <QMainWindow>

class MainWindowBase : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindowBase(QWidget* parent = nullptr);
    ~MainWindowBase() override;

    static MainWindowBase* instance();

public slots:
    // Enables or disables the file, preferences and tool-raising commands
    // (Open and the automatic-processing command stay); the next idle step
    // applies the flag to the actions it manages and to the tool stacks.
    virtual void setActionsEnabled(bool enabled) = 0;
    // Opens an image, or queues it while automatic processing is active.
    virtual void openFile(const QString& path) = 0;
    // The Fadewand panel's undo and redo buttons.
    virtual void editUndoBrush() = 0;
    virtual void editUndoStroke() = 0;
    virtual void editRedoStroke() = 0;
    virtual void editRedoBrush() = 0;
};
