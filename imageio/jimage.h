#pragma once
// One open image as a document: the image as a raster pyramid with its
// metadata record, a second pyramid holding the other side of one undoable
// whole-image step (or receiving a filter's, rotation's or file load's result
// before it is committed), an optional checkpoint copy, the tile-level undo of
// brush strokes, and the undo state with its labels.
//
// File loads come in through load(): the readers fill a record and deliver
// rows, and the document alone decides by the load mode where they go and
// what becomes of the undo step.
//
// Threads: not shared. The thread that owns the document (the GUI thread or a
// batch run) makes every call; the pyramids and the tile cache lock inside.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/tiles/jimageadapter.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jsparseundo.h"

class JStatus;

// How a file goes into a document. The values are those the callers have
// always passed.
enum class JLoadMode : int32_t {
    // Into the alternate image, committed as the undoable step "revert".
    Revert = 0,
    // The document is reset to the file's size and the file becomes its image.
    Open = 1,
    // Into the alternate image as the undo side; the size must equal the
    // document's.
    UndoBuffer = 2,
};

// The whole-image undo state.
enum class JUndoState : int32_t {
    None = 0,                // nothing to undo or redo
    Committed = 1,           // the alternate holds the image before the step
    Undone = 2,              // the step was undone; the alternate holds it
    CheckpointRestored = 3,  // the alternate holds the image before the restore
    RestoreUndone = 4,       // the restore was undone; the checkpoint is held again
};

// A file reader as a document load sees it: fills the record (path included)
// and, once it knows the image's size and that it can read it, asks the target
// for the rows to fill. Throws JEx.
using JImageFileReader = std::function<void(JImageMetadata& record, const JImageTarget& target)>;

class JImage {
public:
    // The tile cache is re-sorted first; the image gets the path
    // "[No image].tif". Callers make 1 x 1 documents and let a reader size them.
    JImage(int32_t width, int32_t height);
    ~JImage();
    JImage(const JImage&) = delete;
    JImage& operator=(const JImage&) = delete;

    // Runs a reader and puts what it read into the document by the mode. The
    // document is sized only when the reader asks, after the size was checked
    // against the mode and the room in the scratch folder, so a file refused
    // before that leaves the image and its undo step as they were. The record
    // of an undo buffer takes this document's own path: the undo side stands
    // for this document, whatever file its pixels came from. Throws JEx.
    void load(JLoadMode mode, const JImageFileReader& read);

    // For a file opened into this document: no undo, no checkpoint, no
    // alternate, the current image resized (content never written).
    void resetToSize(int32_t width, int32_t height);
    // The output buffer of a step that keeps the size. Its record is a copy of
    // the current one. The previous step can no longer be undone (state None).
    [[nodiscard]] JRasterPyramid* prepareAlternate();
    // The same for an output of another size; the copied record gets it.
    [[nodiscard]] JRasterPyramid* prepareAlternateOfSize(int32_t width, int32_t height);
    // Swaps the alternate in as one undoable step (state Committed). Nothing without an
    // alternate, so that the document never loses its image.
    void commitAlternate(const QString& label);
    // For a step that may still be cancelled or fail: a new pyramid of the
    // current size with a copy of the current record, owned by the caller.
    // The document, its undo state and its alternate stay as they were until
    // adoptSpare, so that giving up costs nothing but the spare.
    [[nodiscard]] std::unique_ptr<JRasterPyramid> makeSpare() const;
    // The finished spare becomes the current image and the image before it
    // the undo side, as one undoable step (state 1). A null spare or one of
    // another size changes nothing.
    void adoptSpare(std::unique_ptr<JRasterPyramid> spare, const QString& label);
    // The alternate (an undo buffer loaded from a file) becomes the undo side
    // without a swap (state Committed). Nothing without an alternate.
    void markAlternateAsUndo(const QString& label);

    int32_t width() const { return m_current->width(); }
    int32_t height() const { return m_current->height(); }
    JImageMetadata& metadata() { return m_current->metadata(); }
    const JImageMetadata& metadata() const { return m_current->metadata(); }
    JRasterPyramid* pyramid() const { return m_current.get(); }
    JRasterPyramid* alternate() const { return m_alternate.get(); }
    JRaster* baseRaster() const { return m_current->level(0); }
    JSparseUndo* brushUndo() const { return m_strokeUndo.get(); }
    bool hasCheckpoint() const { return m_checkpoint != nullptr; }
    const QString& undoLabel() const { return m_undoText; }
    JUndoState undoState() const { return m_undoState; }
    bool isModified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }
    bool wasSaved() const { return m_saved; }
    void setWasSaved(bool on) { m_saved = on; }

    // Whether the current pixels are turned against the file they came from,
    // so that the record's Orientation no longer describes them and a save
    // must write 1 (normal). Follows the pixels through undo and checkpoints;
    // turns that add up to a full turn cancel out.
    bool pixelsRotated() const { return m_currentTurns != 0; }

    bool canUndo() const {
        return m_undoState == JUndoState::Committed ||
               m_undoState == JUndoState::CheckpointRestored;
    }
    bool canRedo() const {
        return m_undoState == JUndoState::Undone || m_undoState == JUndoState::RestoreUndone;
    }
    void undo();
    void redo();
    // The checkpoint becomes a copy of the current image and its record; the
    // alternate stays allocated as a buffer (state None).
    void saveCheckpoint();
    // Nothing without a checkpoint.
    void revertToCheckpoint();
    void discardCheckpoint();

    // Brush strokes.
    void resetBrushUndo(const QString& label);
    // resetBrushUndo unless the store already follows the current image.
    void ensureBrushUndo(const QString& label);
    bool canUndoStroke() const { return m_strokeUndo->undoCount() > 0; }
    bool canRedoStroke() const { return m_strokeUndo->redoCount() > 0; }
    void undoStroke();
    void undoBrush();
    void redoStroke();
    void redoBrush();
    // The label while a stroke can be undone or redone, else empty.
    QString brushUndoLabel() const;

    // Each is one undoable step; a null status reports nowhere. A rotation
    // that fails leaves the current image untouched and the state at None.
    void rotateLeft(JStatus* status);
    void rotateRight(JStatus* status);
    void rotate180(JStatus* status);

private:
    // Quarter turns clockwise.
    enum class Turn : int32_t { Right = 1, Half = 2, Left = 3 };

    void rotate(Turn turn, JStatus* status);
    // The alternate, reused (tiles discarded unwritten) or made, at a size.
    JRasterPyramid* alternateOfSize(int32_t width, int32_t height);
    void swapCurrentAndAlternate();
    // After the current pyramid changed identity: no stroke may refer to it.
    void currentChanged();

    // Declared before the stroke store, so that the store, which refers to
    // level 0 of the current pyramid, is destroyed first.
    std::unique_ptr<JRasterPyramid> m_current;     // never null
    std::unique_ptr<JRasterPyramid> m_alternate;   // may be null
    std::unique_ptr<JRasterPyramid> m_checkpoint;  // may be null
    std::unique_ptr<JSparseUndo> m_strokeUndo;     // never null
    // Quarter turns (mod 4) of each pyramid's pixels since they were read.
    int32_t m_currentTurns = 0;
    int32_t m_alternateTurns = 0;
    int32_t m_checkpointTurns = 0;
    JUndoState m_undoState = JUndoState::None;
    QString m_undoText;
    QString m_brushUndoText;
    bool m_modified = false;
    bool m_saved = false;
};
