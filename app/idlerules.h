#pragma once
// What the main window's idle step shows, as plain functions of the window's
// state: which commands are enabled and what the undo and redo commands say,
// the zoom indicator, and the window caption. The window gathers the state
// from its active image and applies the answer to its widgets.
//
// Any thread (plain values); the window calls them on the GUI thread.

#include <QString>
#include <array>
#include <optional>

#include "app/windowcommands.h"

// The window's state as the idle step sees it.
struct IdleState {
    bool hasImage = false;
    // Commands are on (false while the automatic processing runs).
    bool actionsEnabled = true;
    // The active image's document.
    bool canUndo = false;
    bool canRedo = false;
    bool canUndoStroke = false;
    bool canRedoStroke = false;
    bool hasCheckpoint = false;
    bool hasAlternate = false;  // an earlier state to show beside the current one
    QString undoLabel;          // what Undo takes back ("Filter", "Rotate")
    QString brushLabel;         // what the Fadewand's undo takes back
    // The active image's viewer, when there is one.
    bool hasViewport = false;
    bool showingBefore = false;
    double zoom = 1.0;
    // The caption's parts.
    QString fileName;
    QString profileLabel;  // how the image's noise profile was chosen
};

// One command as the idle step leaves it; a command the step does not manage
// has no `enabled`, and one whose text does not change no `text`.
struct CommandState {
    std::optional<bool> enabled;
    std::optional<QString> text;
};

struct IdleView {
    std::array<CommandState, kCommandCount> commands;
    bool layoutsEnabled = false;
    bool channelsEnabled = false;
    bool beforeAfterEnabled = false;
    // The tool panels may act on the active image.
    bool panelsEnabled = false;
    QString zoomText;
};

IdleView idleView(const IdleState& state);

// "Calvora -- [No image]", or the image's name (cut after 24 characters)
// with the undo step's before or after side and the profile's label.
QString windowCaption(const IdleState& state);
// The program's name, which every caption and box title starts with.
extern const QString kProgramCaption;
