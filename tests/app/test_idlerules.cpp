// The idle step's rules as plain functions: a table of window states and
// the commands, texts, indicator and caption each leads to.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/idlerules.h"

namespace {

using C = Command;

// Feeds hand-built window states to two plain functions and compares the answers with tables. The
// builders stack up: noImage sets the flag alone, fresh adds an image with a viewer, filtered adds
// an undoable step, and tests then change a field or two for special cases. idleView answers with
// an optional enabled state and text per command, plus the zoom text and group flags, while
// windowCaption gives the title by itself. The builders return by value, so one case can't disturb
// another.
IdleState noImage(bool actionsEnabled = true) {
    IdleState s;
    s.actionsEnabled = actionsEnabled;
    return s;
}

// A fresh image: nothing to undo, no checkpoint.
IdleState fresh(bool actionsEnabled = true) {
    // Going through noImage carries the flag along, so filtered(false) is an image with a step to
    // undo whose actions are off.
    IdleState s = noImage(actionsEnabled);
    s.hasImage = true;
    s.hasViewport = true;
    s.zoom = 0.5;
    s.fileName = "a.tif";
    return s;
}

// After a filter run: undoable, with a before image.
IdleState filtered(bool actionsEnabled = true) {
    IdleState s = fresh(actionsEnabled);
    s.canUndo = true;
    s.hasAlternate = true;
    s.undoLabel = "Filter";
    // Both labels are the same here, so a test that must tell the undo label from the brush label
    // has to change one of them.
    s.brushLabel = "Filter";
    return s;
}

// The map is sparse: a command that is not listed in a case is not checked for it, so a new rule
// needs its own entry.
struct EnableCase {
    const char* name;
    IdleState state;
    std::map<Command, bool> expected;
};

// With the flag off, saving, reverting, the filter and the brush go off, while undo, rotation and
// the auto processor stay on. The profiler and installing profiles need no image, but do need the
// flag.
TEST(IdleRules, CommandsFollowTheImageItsDocumentAndTheFlag) {
    // One stroke to undo must enable both the single-stroke and the whole-brush command. The redo
    // side is kept in a state of its own, so that swapped undo and redo flags would show.
    IdleState strokes = filtered();
    strokes.canUndoStroke = true;
    strokes.canRedo = true;
    strokes.hasCheckpoint = true;
    IdleState redoStroke = filtered();
    redoStroke.canRedoStroke = true;
    const EnableCase cases[] = {
        {"no image",
         noImage(),
         {{C::FileSave, false},
          {C::FileSaveAs, false},
          {C::FileClose, false},
          {C::FileRevert, false},
          {C::FileLoadUndoBuffer, false},
          {C::FileInstallProfiles, true},
          {C::EditUndo, false},
          {C::EditRedo, false},
          {C::EditSaveCheckpoint, false},
          {C::ToolNoiseProfiler, true},
          {C::ToolNoiseFilter, false},
          {C::ToolUndoBrush, false},
          {C::ToolAutoProcessor, true},
          {C::ToolRotate180, false},
          {C::ZoomFit, false},
          {C::ToolInfoViewer, false}}},
        {"no image, automatic processing",
         noImage(false),
         {{C::FileInstallProfiles, false},
          {C::ToolNoiseProfiler, false},
          {C::ToolAutoProcessor, true}}},
        {"fresh image",
         fresh(),
         {{C::FileSave, true},
          {C::FileClose, true},
          {C::FileLoadUndoBuffer, true},
          {C::EditUndo, false},
          {C::EditUndoStroke, false},
          {C::EditSaveCheckpoint, true},
          {C::EditRevertCheckpoint, false},
          {C::EditDiscardCheckpoint, false},
          {C::ToolNoiseFilter, true},
          {C::ToolUndoBrush, false},
          {C::ToolRotateLeft90, true},
          {C::ZoomIn, true},
          {C::ToolIPTCViewer, true}}},
        {"filtered image",
         filtered(),
         {{C::EditUndo, true},
          {C::EditRedo, false},
          {C::ToolUndoBrush, true},
          {C::EditUndoStroke, false},
          {C::EditRedoBrush, false}}},
        {"filtered, automatic processing",
         filtered(false),
         {{C::FileSave, false},
          {C::FileSaveAs, false},
          {C::FileRevert, false},
          {C::ToolNoiseFilter, false},
          {C::ToolUndoBrush, false},
          {C::EditUndo, true},
          {C::ToolRotateRight90, true},
          {C::ToolAutoProcessor, true}}},
        {"strokes, redo and a checkpoint",
         strokes,
         {{C::EditUndoStroke, true},
          {C::EditUndoBrush, true},
          {C::EditRedoStroke, false},
          {C::EditRedo, true},
          {C::EditRevertCheckpoint, true},
          {C::EditDiscardCheckpoint, true}}},
        {"a stroke to redo",
         redoStroke,
         {{C::EditRedoStroke, true}, {C::EditRedoBrush, true}, {C::EditUndoStroke, false}}},
    };
    for (const EnableCase& c : cases) {
        const IdleView view = idleView(c.state);
        for (const auto& [command, enabled] : c.expected) {
            const CommandState& got = view.commands[size_t(command)];
            // An empty optional means the step has no say about the command, which differs from
            // false. The assertion also guards the dereference below, and when it fails it ends
            // the whole test, later cases included.
            ASSERT_TRUE(got.enabled.has_value()) << c.name << ": command " << int(command);
            EXPECT_EQ(*got.enabled, enabled) << c.name << ": command " << int(command);
        }
    }
}

TEST(IdleRules, CommandsOutsideTheStepAreLeftAlone) {
    // Open, Exit, the preferences and the layouts keep what the window and
    // setActionsEnabled gave them.
    for (const IdleState& s : {noImage(), fresh(), filtered(false)}) {
        // The three states cover no image, an image, and an image with actions off, so a rule that
        // touches these commands in just one of them is caught too.
        const IdleView view = idleView(s);
        for (Command c : {C::FileOpen, C::FileOpenChart, C::FileBatchProcess, C::FileExit,
                          C::EditPreferences, C::ClearSettings, C::ViewSingle, C::ViewSplit4,
                          C::ViewBeforeAfter, C::HelpContents, C::AboutBox}) {
            EXPECT_FALSE(view.commands[size_t(c)].enabled.has_value()) << int(c);
            EXPECT_FALSE(view.commands[size_t(c)].text.has_value()) << int(c);
        }
    }
}

// Without an image the texts are bare, as in "Undo". With one, the label follows a space even when
// it is empty, so a fresh image gives "Undo " with the space at its end.
TEST(IdleRules, UndoTextsNameTheStepOrNothing) {
    IdleState brushed = filtered();
    // A brush label unlike the undo label shows which text uses which: the stroke and brush
    // commands say "Fadewand", plain undo and redo say "Filter".
    brushed.brushLabel = "Fadewand";
    struct Case {
        IdleState state;
        std::map<Command, QString> texts;
    };
    const Case cases[] = {
        {noImage(),
         {{C::EditUndoStroke, "Undo stroke of"},
          {C::EditUndoBrush, "Undo all of"},
          {C::EditUndo, "Undo"},
          {C::EditRedoStroke, "Redo stroke of"},
          {C::EditRedoBrush, "Redo all of"},
          {C::EditRedo, "Redo"}}},
        {fresh(),
         {{C::EditUndoStroke, "Undo stroke of "}, {C::EditUndo, "Undo "}, {C::EditRedo, "Redo "}}},
        {brushed,
         {{C::EditUndoStroke, "Undo stroke of Fadewand"},
          {C::EditUndoBrush, "Undo all of Fadewand"},
          {C::EditUndo, "Undo Filter"},
          {C::EditRedoStroke, "Redo stroke of Fadewand"},
          {C::EditRedoBrush, "Redo all of Fadewand"},
          {C::EditRedo, "Redo Filter"}}},
    };
    for (const Case& c : cases) {
        const IdleView view = idleView(c.state);
        for (const auto& [command, text] : c.texts) {
            ASSERT_TRUE(view.commands[size_t(command)].text.has_value()) << int(command);
            EXPECT_EQ(*view.commands[size_t(command)].text, text) << int(command);
        }
    }
}

TEST(IdleRules, IndicatorGroupsBeforeAfterAndPanels) {
    struct Case {
        const char* name;
        IdleState state;
        QString zoom;
        bool groups, beforeAfter, panels;
    };
    // A step to undo but no before image: before/after must stay off, so it can't simply follow
    // canUndo.
    IdleState undoWithoutBefore = filtered();
    undoWithoutBefore.hasAlternate = false;
    // An image without a viewer blanks the zoom text, yet layouts, channels and panels stay on, as
    // those go by the image.
    IdleState noViewer = fresh();
    noViewer.hasViewport = false;
    IdleState big = fresh();
    big.zoom = 16.0;
    // The zoom text is four characters wide in each row: 0.5 gives " 50%" with a leading blank,
    // 16.0 gives "1600%", the one that needs five, and no zoom gives four blanks.
    const Case cases[] = {
        {"no image", noImage(), "    ", false, false, false},
        {"fresh", fresh(), " 50%", true, false, true},
        {"filtered", filtered(), " 50%", true, true, true},
        {"filtered, automatic processing", filtered(false), " 50%", true, true, false},
        {"undo without a before image", undoWithoutBefore, " 50%", true, false, true},
        {"no viewer", noViewer, "    ", true, false, true},
        {"16 times", big, "1600%", true, false, true},
    };
    for (const Case& c : cases) {
        const IdleView view = idleView(c.state);
        EXPECT_EQ(view.zoomText, c.zoom) << c.name;
        // Layouts and channels share one expected value, so they must switch together. Panels have
        // their own, since they also go off with the flag while the groups stay on.
        EXPECT_EQ(view.layoutsEnabled, c.groups) << c.name;
        EXPECT_EQ(view.channelsEnabled, c.groups) << c.name;
        EXPECT_EQ(view.beforeAfterEnabled, c.beforeAfter) << c.name;
        EXPECT_EQ(view.panelsEnabled, c.panels) << c.name;
    }
}

TEST(IdleRules, CaptionNamesImageStepSideAndProfile) {
    IdleState before = filtered();
    before.showingBefore = true;
    IdleState longName = fresh();
    // This name has 41 characters; the caption keeps the first 24, up to "photograph_n", and puts
    // "..." after them.
    longName.fileName = "a_very_long_photograph_name_of_a_trip.tif";
    IdleState profiled = fresh();
    profiled.profileLabel = "Auto matched: cam";
    IdleState exact = fresh();
    // At 23 characters the name is still shown whole, without dots.
    exact.fileName = QString(23, 'x');
    // A loaded undo buffer: a before image of no step.
    IdleState buffer = filtered();
    // With no step name the caption must read "(After)" or "(Before)", with no blank left before
    // the bracket.
    buffer.undoLabel.clear();
    IdleState bufferBefore = buffer;
    bufferBefore.showingBefore = true;
    const std::pair<IdleState, QString> cases[] = {
        {noImage(), "Calvora -- [No image]"},
        {fresh(), "Calvora -- [a.tif] "},
        {filtered(), "Calvora -- [a.tif (After Filter)] "},
        {before, "Calvora -- [a.tif (Before Filter)] "},
        {longName, "Calvora -- [a_very_long_photograph_n...] "},
        {exact, "Calvora -- [" + QString(23, 'x') + "] "},
        {profiled, "Calvora -- [a.tif] Auto matched: cam"},
        {buffer, "Calvora -- [a.tif (After)] "},
        {bufferBefore, "Calvora -- [a.tif (Before)] "},
    };
    // The profile label comes after "] ", so an image without one leaves a caption that ends in a
    // blank. Without an image that blank is missing.
    for (const auto& [state, caption] : cases)
        EXPECT_EQ(windowCaption(state), caption);
}

}  // namespace
