/*
 * Derives the idle step's answer from a plain IdleState without touching a widget. idleView()
 * fills a table indexed by Command with enabled flags and some texts, then sets the zoom text and
 * the panel switches; windowCaption() builds the title from the same state. Neither keeps anything
 * between calls.
 */
#include "app/idlerules.h"

#include <initializer_list>

#include "core/jex.h"

const QString kProgramCaption = QStringLiteral("Calvora");

IdleView idleView(const IdleState& s) {
    IdleView v;
    auto set = [&](Command c, bool enabled, std::optional<QString> text = std::nullopt) {
        // The enum value is the array index. A command not passed through here keeps an empty
        // CommandState, which means it is not managed.
        v.commands[size_t(c)] = CommandState{enabled, std::move(text)};
    };
    const bool on = s.actionsEnabled;
    for (Command c : {Command::FileSave, Command::FileSaveAs, Command::FileClose,
                      Command::FileRevert, Command::FileLoadUndoBuffer})
        set(c, s.hasImage && on);
    set(Command::FileInstallProfiles, on);

    // Without an image the texts lose their object.
    const bool image = s.hasImage;
    // The space belongs to the label, so "Undo" plus " Rotate" reads "Undo Rotate", and without an
    // image no trailing space is left.
    const QString brush = image ? QLatin1Char(' ') + s.brushLabel : QString();
    const QString undo = image ? QLatin1Char(' ') + s.undoLabel : QString();
    set(Command::EditUndoStroke, image && s.canUndoStroke,
        QStringLiteral("Undo stroke of") + brush);
    set(Command::EditUndoBrush, image && s.canUndoStroke, QStringLiteral("Undo all of") + brush);
    set(Command::EditUndo, image && s.canUndo, QStringLiteral("Undo") + undo);
    set(Command::EditRedoStroke, image && s.canRedoStroke,
        QStringLiteral("Redo stroke of") + brush);
    set(Command::EditRedoBrush, image && s.canRedoStroke, QStringLiteral("Redo all of") + brush);
    set(Command::EditRedo, image && s.canRedo, QStringLiteral("Redo") + undo);
    set(Command::EditSaveCheckpoint, image);
    set(Command::EditRevertCheckpoint, image && s.hasCheckpoint);
    set(Command::EditDiscardCheckpoint, image && s.hasCheckpoint);

    set(Command::ToolNoiseProfiler, on);
    set(Command::ToolNoiseFilter, image && on);
    set(Command::ToolUndoBrush, image && s.canUndo && on);
    set(Command::ToolAutoProcessor, true);
    for (Command c : {Command::ToolInfoViewer, Command::ToolEXIFViewer, Command::ToolIPTCViewer,
                      Command::ToolRotateLeft90, Command::ToolRotateRight90, Command::ToolRotate180,
                      Command::ZoomIn, Command::ZoomOut, Command::ZoomActual, Command::ZoomFit})
        set(c, image);

    // The number is padded to three places: 0.5 gives " 50%" and 1.0 gives "100%", as wide as the
    // four blanks used without a viewport.
    v.zoomText =
        s.hasViewport ? QString::asprintf("%3.0f%%", s.zoom * 100.0) : QStringLiteral("    ");
    v.layoutsEnabled = image;
    v.channelsEnabled = image;
    // Needs canUndo as well as an alternate, since the earlier state is what gets compared.
    v.beforeAfterEnabled = image && s.hasAlternate && s.canUndo;
    v.panelsEnabled = image && on;
    return v;
}

QString windowCaption(const IdleState& s) {
    if (!s.hasImage)
        return JTR("%1 -- [No image]").arg(kProgramCaption);
    QString name = s.fileName;
    if (name.size() > 23)
        name = name.left(24) + QStringLiteral("...");
    const bool before = s.hasViewport && s.showingBefore;
    QString caption;
    // Undoing a rotation of a.jpg shows "[a.jpg (After Rotate)]", or "Before" while the viewport
    // shows the earlier state. Without a viewport it reads "After".
    if (s.canUndo && !s.undoLabel.isEmpty())
        caption = (before ? JTR("%1 -- [%2 (Before %3)]") : JTR("%1 -- [%2 (After %3)]"))
                      .arg(kProgramCaption, name, s.undoLabel);
    else if (s.canUndo)
        // A loaded undo buffer is a before image of no step.
        caption = (before ? JTR("%1 -- [%2 (Before)]") : JTR("%1 -- [%2 (After)]"))
                      .arg(kProgramCaption, name);
    else
        caption = JTR("%1 -- [%2]").arg(kProgramCaption, name);
    return caption + QLatin1Char(' ') + s.profileLabel;
}
