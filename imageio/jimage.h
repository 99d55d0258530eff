#pragma once
// One open image as a document: the image as a raster pyramid with its
// metadata record, a second pyramid holding the other side of one undoable
// whole-image step (or receiving a filter's, rotation's or file load's result
// before it is committed), an optional checkpoint copy, the tile-level undo of
// brush strokes, and the undo state with its labels.
//
// Undo states: 0 nothing to undo or redo; 1 a step was committed and the
// alternate holds the image before it; 2 that step was undone and the
// alternate holds the image after it; 3 the checkpoint was restored and the
// alternate holds the image before the restore; 4 the restore was undone and
// the checkpoint is held again.
//
// Threads: not shared. The thread that owns the document (the GUI thread or a
// batch run) makes every call; the pyramids and the tile cache lock inside.

#include <QString>
#include <cstdint>
#include <memory>

#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jsparseundo.h"

class JStatus;

class JImage {
public:
    // The tile cache is re-sorted first; the image gets the path
    // "[No image].tif". Callers make 1 x 1 documents and let a reader size them.
    JImage(int32_t width, int32_t height);
    ~JImage();
    JImage(const JImage&) = delete;
    JImage& operator=(const JImage&) = delete;

    // For a file opened into this document: no undo, no checkpoint, no
    // alternate, the current image resized (content never written).
    void resetToSize(int32_t width, int32_t height);
    // The output buffer of a step that keeps the size. Its record is a copy of
    // the current one. The previous step can no longer be undone (state 0).
    JRasterPyramid* prepareAlternate();
    // The same for an output of another size; the copied record gets it.
    JRasterPyramid* prepareAlternateOfSize(int32_t width, int32_t height);
    // Swaps the alternate in as one undoable step (state 1). Nothing without an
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
    // without a swap (state 1). Nothing without an alternate.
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
    int32_t undoState() const { return m_undoState; }
    bool isModified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }
    bool wasSaved() const { return m_saved; }
    void setWasSaved(bool on) { m_saved = on; }

    // Whether the current pixels are turned against the file they came from,
    // so that the record's Orientation no longer describes them and a save
    // must write 1 (normal). Follows the pixels through undo and checkpoints;
    // turns that add up to a full turn cancel out.
    bool pixelsRotated() const { return m_currentTurns != 0; }

    bool canUndo() const { return m_undoState == 1 || m_undoState == 3; }
    bool canRedo() const { return m_undoState == 2 || m_undoState == 4; }
    void undo();
    void redo();
    // The checkpoint becomes a copy of the current image and its record; the
    // alternate stays allocated as a buffer (state 0).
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
    // that fails leaves the current image untouched and the state at 0.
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
    int32_t m_undoState = 0;
    QString m_undoText;
    QString m_brushUndoText;
    bool m_modified = false;
    bool m_saved = false;
};
