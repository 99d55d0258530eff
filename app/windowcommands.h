#pragma once
// The main window's commands, one per action of its menus and tool bar; the
// action builder, the idle step's rules and the window all name them so.
// Plain values: any thread.

#include <cstddef>

enum class Command {
    FileOpen,
    FileClose,
    FileSave,
    FileSaveAs,
    FileRevert,
    FileLoadUndoBuffer,
    FileOpenChart,
    FileInstallProfiles,
    FileBatchProcess,
    FileExit,
    EditUndo,
    EditUndoStroke,
    EditUndoBrush,
    EditRedo,
    EditRedoStroke,
    EditRedoBrush,
    EditSaveCheckpoint,
    EditRevertCheckpoint,
    EditDiscardCheckpoint,
    EditPreferences,
    ClearSettings,
    ZoomIn,
    ZoomOut,
    ZoomActual,
    ZoomFit,
    ToolNoiseProfiler,
    ToolNoiseFilter,
    ToolUndoBrush,
    ToolAutoProcessor,
    ToolInfoViewer,
    ToolEXIFViewer,
    ToolIPTCViewer,
    ToolRotateLeft90,
    ToolRotateRight90,
    ToolRotate180,
    ViewSingle,
    ViewSplitH,
    ViewSplitV,
    ViewSplit4,
    ViewBeforeAfter,
    HelpContents,
    AboutBox,
};
inline constexpr size_t kCommandCount = size_t(Command::AboutBox) + 1;
