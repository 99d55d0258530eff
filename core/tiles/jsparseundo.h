#pragma once
// Undo of brush strokes, tile by tile. Before a stroke first changes a tile
// of level 0 of the attached pyramid, a copy of that tile is saved in the
// stroke's step; undo and redo exchange the saved tiles' buffers with the
// live ones and rebuild the coarser levels over them, so the same step serves
// both ways. At most four steps are held: older ones are merged into the
// oldest, which keeps the earliest copy of every tile.
//
// The store refers to level 0 of its pyramid: attach it again, or detach it
// (attach(nullptr)), before that pyramid is resized or deleted.
//
// Threads: one thread (the GUI thread) uses a store. Its saved tiles are
// locked and paged by the tile cache like any other tile, so the cache's
// writer may write them to the scratch file meanwhile.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/jtypes.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jtilecache.h"

class JSparseUndo {
public:
    // Steps held before older ones are merged.
    static constexpr int32_t kMaxSteps = 4;

    JSparseUndo();
    virtual ~JSparseUndo();
    JSparseUndo(const JSparseUndo&) = delete;
    JSparseUndo& operator=(const JSparseUndo&) = delete;

    // Drops every step and follows the given pyramid (null detaches).
    void attach(JRasterPyramid* pyramid);
    JRasterPyramid* pyramid() const { return m_pyramid; }

    // Drops the redo steps and opens a new undo step for one stroke.
    void beginStep();
    // Saves each tile the span touches into the open step the first time the
    // step touches it, then writes columns x0..x1 of row y of level 0. The
    // coarser levels are the caller's to rebuild. Throws JEx when detached,
    // when no step is open, or when the span is not inside level 0.
    void writeSpan(int32_t y, int32_t x0, int32_t x1, const JPixel16* src);
    // Columns x0..x1 of row y as they were before the oldest step held.
    void readOriginalSpan(int32_t y, int32_t x0, int32_t x1, JPixel16* dst);

    int32_t undoCount() const { return int32_t(m_undo.size()); }
    int32_t redoCount() const { return int32_t(m_redo.size()); }
    // Each does nothing when it has no step to take.
    void undo();
    void redo();
    void undoAll();
    void redoAll();
    void clearUndo();
    void clearRedo();

    // Saved tiles held by all steps, for tests and diagnostics.
    int64_t savedTileCount() const;

private:
    // A copy of one live tile, paged by the cache; gives its buffer and slot
    // back when deleted, whatever that costs.
    struct SavedTile {
        SavedTile(JTileCache* cache, int32_t row, int32_t column);
        ~SavedTile();
        SavedTile(const SavedTile&) = delete;
        SavedTile& operator=(const SavedTile&) = delete;

        JTileCache* const cache;
        JTile tile;
    };
    // The tiles saved for one stroke (or several merged ones), at most one per
    // tile position, found by position in constant time.
    class Step {
    public:
        SavedTile* find(int32_t row, int32_t column) const;
        void add(std::unique_ptr<SavedTile> tile);
        // Moves in the tiles of a later step that this one lacks; the rest of
        // it is deleted, so that the earlier copies stay.
        void absorb(Step& later);
        const std::vector<std::unique_ptr<SavedTile>>& tiles() const { return m_tiles; }

    private:
        static int64_t key(int32_t row, int32_t column) {
            return (int64_t(row) << 32) | uint32_t(column);
        }
        std::vector<std::unique_ptr<SavedTile>> m_tiles;  // in saving order
        std::unordered_map<int64_t, SavedTile*> m_index;
    };

    void saveTile(int32_t row, int32_t column);
    // The oldest saved copy of a tile, or the live tile when no step has one.
    JTile* earliestTile(int32_t row, int32_t column) const;
    void copyTileData(JTile* live, JTile* saved);
    void swapTileData(JTile* saved, JTile* live);
    void limitSteps();
    // Swaps every tile of the step with the live one: all or, on failure, none.
    void exchange(const Step& step);
    void rebuildOver(const Step& step);
    JRaster& raster() const;

    JRaster* m_raster = nullptr;                // level 0 of m_pyramid
    JRasterPyramid* m_pyramid = nullptr;        // not owned
    std::vector<JTile*> m_workRow;              // one per tile column, for readOriginalSpan
    std::vector<std::unique_ptr<Step>> m_undo;  // oldest first
    std::vector<std::unique_ptr<Step>> m_redo;  // the step undone last at the back
};
