/*
 * Moves whole pyramids between the current, alternate and checkpoint places, so that undoing and
 * redoing a step exchange pointers rather than copy pixels. A new step first fills the alternate,
 * or a spare, and then swaps it in; from there undo() and redo() go by m_undoState. The turn
 * counts must travel with their pyramids at every move. Brush strokes have their own store, tied
 * to the current pyramid and detached when another takes its place.
 */
#include "imageio/jimage.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/jex.h"
#include "core/jstatus.h"
#include "core/jtypes.h"
#include "core/tiles/jscratchroom.h"
#include "core/tiles/jtilecache.h"

JImage::JImage(int32_t width, int32_t height) {
    g_tileCache.sortByRow();
    m_current = std::make_unique<JRasterPyramid>(width, height);
    m_current->metadata().setPath(QStringLiteral("[No image].tif"));
    m_strokeUndo = std::make_unique<JSparseUndo>();
}

JImage::~JImage() {
    // The store refers to the current pyramid's tiles: it goes first.
    m_strokeUndo.reset();
    m_checkpoint.reset();
    m_alternate.reset();
    m_current.reset();
}

void JImage::currentChanged() {
    m_strokeUndo->attach(nullptr);
    m_modified = true;
}

void JImage::resetToSize(int32_t width, int32_t height) {
    // Checked before anything is dropped, so that a hostile size leaves the
    // document as it was.
    JRaster::checkSize(width, height);
    m_undoState = JUndoState::None;
    m_undoText.clear();
    m_brushUndoText.clear();
    // The current pyramid is resized in place and keeps its address, so ensureBrushUndo could not
    // tell the new image from the old one by its pointer; the store is detached here instead.
    m_strokeUndo->attach(nullptr);
    m_alternate.reset();
    m_checkpoint.reset();
    m_alternateTurns = 0;
    m_checkpointTurns = 0;
    m_currentTurns = 0;
    m_current->resize(width, height);
    m_current->metadata().width.set(width);
    m_current->metadata().height.set(height);
}

void JImage::load(JLoadMode mode, const JImageFileReader& read) {
    JRasterPyramid* target = nullptr;
    // Lives outside the callback because the reader goes on writing rows through the returned
    // reference after the callback has ended.
    std::optional<JRasterPyramidAdapter> rows;
    JImageMetadata record;
    // The document stays as it is until the reader makes this call. A throw once the size is
    // accepted leaves an Open with the new size and no undo step; the other modes keep the current
    // image but lose the undo step.
    read(record, [&](int32_t width, int32_t height) -> JImageAdapter& {
        if (mode == JLoadMode::UndoBuffer && (width != this->width() || height != this->height()))
            throw JEx(JTR("Size of undo image does not match current image"));
        JRaster::checkSize(width, height);
        JScratchRoom::check(width, height);
        if (mode == JLoadMode::Open) {
            resetToSize(width, height);
            target = m_current.get();
        } else {
            target = prepareAlternateOfSize(width, height);
        }
        // Each finished row brings the coarser levels up to date band by band.
        rows.emplace(target);
        rows->setUpdateLevels(true);
        return *rows;
    });
    if (!target)
        throw JEx(JTR("Internal error: the file reader delivered no image"));

    // The record is this load's own: its markers, which may be hundreds of
    // megabytes, move across rather than being copied.
    JJpegMarkerList markers = std::move(record.jpegMarkers);
    target->metadata().assign(record);
    target->metadata().jpegMarkers = std::move(markers);
    switch (mode) {
        case JLoadMode::Revert:
            commitAlternate(JTR("revert"));
            break;
        case JLoadMode::UndoBuffer:
            target->metadata().setPath(m_current->metadata().filePath());
            markAlternateAsUndo(QString());
            break;
        case JLoadMode::Open:
            break;
    }
}

JRasterPyramid* JImage::alternateOfSize(int32_t width, int32_t height) {
    JRaster::checkSize(width, height);
    if (!m_alternate) {
        m_alternate = std::make_unique<JRasterPyramid>(width, height);
    } else {
        // Its content is about to be overwritten: writing it back would only
        // cost scratch-file traffic.
        m_alternate->discardTiles(false);
        m_alternate->resize(width, height);
    }
    m_alternate->metadata().assign(m_current->metadata());
    // The pixels that undo or redo would have brought back are about to be overwritten, so the old
    // step ends here even if the new one fails later. A checkpoint stays.
    m_undoState = JUndoState::None;
    m_undoText.clear();
    return m_alternate.get();
}

JRasterPyramid* JImage::prepareAlternate() {
    JRasterPyramid* p = alternateOfSize(width(), height());
    m_alternateTurns = m_currentTurns;
    return p;
}

JRasterPyramid* JImage::prepareAlternateOfSize(int32_t width, int32_t height) {
    JRasterPyramid* p = alternateOfSize(width, height);
    p->metadata().width.set(width);
    p->metadata().height.set(height);
    // Right for pixels fresh from a file; rotate() puts its own count in before it commits.
    m_alternateTurns = 0;
    return p;
}

void JImage::swapCurrentAndAlternate() {
    std::swap(m_current, m_alternate);
    std::swap(m_currentTurns, m_alternateTurns);
    currentChanged();
}

void JImage::commitAlternate(const QString& label) {
    if (!m_alternate)
        return;
    swapCurrentAndAlternate();
    m_undoState = JUndoState::Committed;
    m_undoText = label;
}

std::unique_ptr<JRasterPyramid> JImage::makeSpare() const {
    auto spare = std::make_unique<JRasterPyramid>(width(), height());
    spare->metadata().assign(m_current->metadata());
    return spare;
}

void JImage::adoptSpare(std::unique_ptr<JRasterPyramid> spare, const QString& label) {
    if (!spare || spare->width() != width() || spare->height() != height())
        return;
    // The old alternate (the previous undo side) is given up only now.
    m_alternate = std::move(spare);
    // Set before the swap, which hands the same value back to m_currentTurns: a spare is taken as
    // turned like the image it replaces.
    m_alternateTurns = m_currentTurns;
    swapCurrentAndAlternate();
    m_undoState = JUndoState::Committed;
    m_undoText = label;
}

void JImage::markAlternateAsUndo(const QString& label) {
    if (!m_alternate)
        return;
    m_undoState = JUndoState::Committed;
    m_undoText = label;
    m_modified = true;
    m_strokeUndo->attach(nullptr);
}

void JImage::undo() {
    if (!m_alternate)
        return;
    if (m_undoState == JUndoState::Committed) {
        swapCurrentAndAlternate();
        m_undoState = JUndoState::Undone;
    } else if (m_undoState == JUndoState::CheckpointRestored) {
        // The restored pyramid goes back to being the checkpoint, and the image before the restore
        // becomes current again. The current one must move out first, since the assignment to
        // m_current would otherwise destroy it. The alternate ends up null, so redo() goes through
        // the checkpoint.
        m_checkpoint = std::move(m_current);
        m_checkpointTurns = m_currentTurns;
        m_current = std::move(m_alternate);
        m_currentTurns = m_alternateTurns;
        m_alternateTurns = 0;
        currentChanged();
        m_undoState = JUndoState::RestoreUndone;
    }
}

void JImage::redo() {
    if (m_undoState == JUndoState::Undone && m_alternate) {
        swapCurrentAndAlternate();
        m_undoState = JUndoState::Committed;
    } else if (m_undoState == JUndoState::RestoreUndone) {
        revertToCheckpoint();
    }
}

void JImage::saveCheckpoint() {
    if (!m_checkpoint)
        m_checkpoint = std::make_unique<JRasterPyramid>(0, 0);
    m_checkpoint->assign(*m_current);
    m_checkpoint->metadata().assign(m_current->metadata());
    m_checkpointTurns = m_currentTurns;
    m_undoText.clear();
    m_undoState = JUndoState::None;
}

void JImage::revertToCheckpoint() {
    if (!m_checkpoint)
        return;
    // The checkpoint is moved, not copied: afterwards m_checkpoint is null and hasCheckpoint() is
    // false until undo() puts it back. The earlier alternate is destroyed here, and with it the
    // undo step before the restore.
    m_alternate = std::move(m_current);
    m_alternateTurns = m_currentTurns;
    m_current = std::move(m_checkpoint);
    m_currentTurns = m_checkpointTurns;
    m_checkpointTurns = 0;
    currentChanged();
    m_undoText = QStringLiteral("revert checkpoint");
    m_undoState = JUndoState::CheckpointRestored;
}

void JImage::discardCheckpoint() {
    m_checkpoint.reset();
    m_checkpointTurns = 0;
    // Only this state needs the checkpoint for its redo; the others do not draw on it and stay
    // valid.
    if (m_undoState == JUndoState::RestoreUndone) {
        m_undoText.clear();
        m_undoState = JUndoState::None;
    }
}

void JImage::resetBrushUndo(const QString& label) {
    m_strokeUndo->attach(m_current.get());
    m_brushUndoText = label;
}

void JImage::ensureBrushUndo(const QString& label) {
    // Keeps the strokes recorded so far, and their label, while the store follows the current
    // pyramid; after a swap it starts afresh.
    if (m_strokeUndo->pyramid() != m_current.get())
        resetBrushUndo(label);
}

void JImage::undoStroke() {
    m_strokeUndo->undo();
    m_modified = true;
}

void JImage::undoBrush() {
    m_strokeUndo->undoAll();
    m_modified = true;
}

void JImage::redoStroke() {
    m_strokeUndo->redo();
    m_modified = true;
}

void JImage::redoBrush() {
    m_strokeUndo->redoAll();
    m_modified = true;
}

QString JImage::brushUndoLabel() const {
    return canUndoStroke() || canRedoStroke() ? m_brushUndoText : QString();
}

void JImage::rotateLeft(JStatus* status) {
    rotate(Turn::Left, status);
}

void JImage::rotateRight(JStatus* status) {
    rotate(Turn::Right, status);
}

void JImage::rotate180(JStatus* status) {
    rotate(Turn::Half, status);
}

namespace {

void reverse(JPixel16* row, int32_t n) {
    for (int32_t k = 0; k < n / 2; ++k)
        std::swap(row[k], row[n - 1 - k]);
}

}  // namespace

// Builds the output row by row in the alternate while the current image is only read. For a 3 x 2
// image with rows a b c and d e f, left gives c f, b e, a d; right gives d a, e b, f c; a half
// turn gives f e d, c b a.
void JImage::rotate(Turn turn, JStatus* status) {
    const int32_t w = width();
    const int32_t h = height();
    const bool quarter = turn != Turn::Half;
    const int32_t outWidth = quarter ? h : w;
    const int32_t outHeight = quarter ? w : h;

    std::unique_ptr<JStatusGuard> ending;
    if (status) {
        status->begin(QStringLiteral("Rotating..."), quarter ? w : h);
        ending = std::make_unique<JStatusGuard>(status);
    }

    JRasterPyramid* out = prepareAlternateOfSize(outWidth, outHeight);
    const JRaster& src = *baseRaster();
    JRaster& dst = *out->level(0);
    JPixelBuffer row(outWidth);

    // An output without width has no pixels to write, and its last column for updateLevelsForRow
    // would be -1.
    for (int32_t i = 0; outWidth > 0 && i < outHeight; ++i) {
        int32_t reported = i;
        switch (turn) {
            case Turn::Left:
                src.readColumn(w - 1 - i, row.data());
                break;
            case Turn::Right:
                src.readColumn(i, row.data());
                reverse(row.data(), outWidth);
                break;
            case Turn::Half: {
                const int32_t y = h - 1 - i;
                src.readRow(y, row.data());
                reverse(row.data(), outWidth);
                // Reports by source row: with h = 300, the rows 256, 128 and 0 are told at i = 43,
                // 171 and 299. The -1 means no report.
                reported = y % 128 == 0 ? i : -1;
                break;
            }
        }
        dst.writeRow(i, row.data());
        out->updateLevelsForRow(i, 0, outWidth - 1);
        if (status && (turn == Turn::Half ? reported >= 0 : i % 128 == 0))
            status->update(reported);
    }

    // Set before the commit, which swaps the count in with the pixels. A left turn (3) after a
    // right one (1) gives 4 % 4 = 0, so pixelsRotated() is false again.
    m_alternateTurns = (m_currentTurns + int32_t(turn)) % 4;
    switch (turn) {
        case Turn::Left:
            commitAlternate(JTR("Rotate left"));
            break;
        case Turn::Right:
            commitAlternate(JTR("Rotate right"));
            break;
        case Turn::Half:
            commitAlternate(JTR("Rotate 180"));
            break;
    }
}
