/*
 * Undoes and redoes brush strokes by keeping the old pixels of the tiles a step touches, not whole
 * images. A caller attaches a pyramid, begins a step and then writes spans; each write first saves
 * the tiles it is about to change for the first time in that step. Undo and redo swap buffers
 * between saved and live tiles, so the same saved tiles serve both directions as the step moves
 * between the two lists. Writing a span changes level 0 alone, while undo and redo also rebuild
 * the coarser levels.
 */
#include "core/tiles/jsparseundo.h"

#include <algorithm>

#include "core/jex.h"

namespace {

// One tile locked for one scope, unlocked as modified when asked to.
class TileLock {
public:
    // If the lock throws, the object was never constructed and its destructor does not run, so a
    // tile that was not locked is not unlocked.
    TileLock(JTileCache* cache, JTile* tile, bool modify)
        : m_cache(cache), m_tile(tile), m_modify(modify) {
        m_cache->lock(m_tile, 0, 0);
    }
    ~TileLock() {
        if (m_modify)
            m_cache->unlockModified(m_tile, 0, 0);
        else
            m_cache->unlock(m_tile, 0, 0);
    }
    TileLock(const TileLock&) = delete;
    TileLock& operator=(const TileLock&) = delete;

private:
    JTileCache* const m_cache;
    JTile* const m_tile;
    const bool m_modify;
};

// Tiles put into the work row from a first column on, each locked as it is
// put there and all unlocked at scope exit.
class WorkRowLocks {
public:
    WorkRowLocks(JTileCache* cache, std::vector<JTile*>& row, int32_t first)
        : m_cache(cache), m_row(row), m_first(first), m_next(first) {}
    ~WorkRowLocks() {
        for (int32_t c = m_first; c < m_next; ++c)
            m_cache->unlock(m_row[size_t(c)], 0, 0);
    }
    WorkRowLocks(const WorkRowLocks&) = delete;
    WorkRowLocks& operator=(const WorkRowLocks&) = delete;

    void lockNext(JTile* tile) {
        m_row[size_t(m_next)] = tile;
        m_cache->lock(tile, 0, 0);
        // Advances only after the lock succeeded, so the destructor skips a tile whose lock threw.
        ++m_next;
    }

private:
    JTileCache* const m_cache;
    std::vector<JTile*>& m_row;
    const int32_t m_first;
    int32_t m_next;  // one past the last column locked
};

}  // namespace

// ---------------------------------------------------------------------------
// Saved tiles and steps

JSparseUndo::SavedTile::SavedTile(JTileCache* c, int32_t row, int32_t column) : cache(c) {
    cache->initTiles(&tile, 1);
    tile.row = row;
    tile.column = column;
}

JSparseUndo::SavedTile::~SavedTile() {
    try {
        cache->releaseTiles(&tile, 1);
    } catch (...) {
        // A slot that cannot be given back is only scratch space lost.
    }
}

JSparseUndo::SavedTile* JSparseUndo::Step::find(int32_t row, int32_t column) const {
    const auto it = m_index.find(key(row, column));
    return it == m_index.end() ? nullptr : it->second;
}

void JSparseUndo::Step::add(std::unique_ptr<SavedTile> tile) {
    SavedTile* t = tile.get();
    // Reserving first keeps push_back from failing after the index entry is made, which would
    // leave the index pointing at a destroyed tile.
    m_tiles.reserve(m_tiles.size() + 1);
    m_index.emplace(key(t->tile.row, t->tile.column), t);
    m_tiles.push_back(std::move(tile));
}

// Where both steps saved the same tile, this step's copy wins, because it holds the pixels from
// before either step.
void JSparseUndo::Step::absorb(Step& later) {
    for (auto& t : later.m_tiles) {
        if (!find(t->tile.row, t->tile.column))
            add(std::move(t));
    }
    later.m_index.clear();
    later.m_tiles.clear();  // the duplicates go back to the cache here
}

// ---------------------------------------------------------------------------
// Attachment and steps

JSparseUndo::JSparseUndo() = default;

JSparseUndo::~JSparseUndo() {
    attach(nullptr);
}

void JSparseUndo::attach(JRasterPyramid* pyramid) {
    clearUndo();
    clearRedo();
    m_workRow.clear();
    m_pyramid = nullptr;
    m_raster = nullptr;
    if (!pyramid)
        return;
    // The raster pointer is kept, so attach must be called again after a resize that replaces the
    // levels. If level 0 does not exist, this throws and leaves the undo detached.
    JRaster* base = pyramid->level(0);
    m_workRow.assign(size_t(base->tileColumns()), nullptr);
    m_pyramid = pyramid;
    m_raster = base;
}

JRaster& JSparseUndo::raster() const {
    if (!m_raster)
        throw JEx(JTR("No image is attached to the brush undo"));
    return *m_raster;
}

void JSparseUndo::clearUndo() {
    m_undo.clear();
}

void JSparseUndo::clearRedo() {
    m_redo.clear();
}

int64_t JSparseUndo::savedTileCount() const {
    int64_t n = 0;
    for (const auto* list : {&m_undo, &m_redo}) {
        for (const auto& s : *list)
            n += int64_t(s->tiles().size());
    }
    return n;
}

void JSparseUndo::beginStep() {
    // Redo steps hold pixels that fit the image as the last undo left it; painting over it would
    // make them stale.
    clearRedo();
    m_undo.push_back(std::make_unique<Step>());
    limitSteps();
}

void JSparseUndo::limitSteps() {
    while (int32_t(m_undo.size()) > kMaxSteps) {
        // Merging the two oldest steps, rather than dropping one, keeps the original pixels
        // reachable; the two strokes are then undone together.
        m_undo[0]->absorb(*m_undo[1]);
        m_undo.erase(m_undo.begin() + 1);
    }
}

// ---------------------------------------------------------------------------
// Strokes

void JSparseUndo::writeSpan(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) {
    JRaster& r = raster();
    if (m_undo.empty())
        throw JEx(JTR("A brush stroke was painted without an undo step"));
    // Checked before any tile is saved, so a refused span leaves the step as it was.
    r.checkSpan(y, x0, x1);
    for (int32_t c = x0 / kTileSize; c <= x1 / kTileSize; ++c)
        saveTile(y / kTileSize, c);
    r.writeSpan(y, x0, x1, src);
}

void JSparseUndo::saveTile(int32_t row, int32_t column) {
    Step& step = *m_undo.back();
    // A second save in the same step would store pixels the stroke has already painted.
    if (step.find(row, column))
        return;
    auto saved = std::make_unique<SavedTile>(m_raster->cache(), row, column);
    copyTileData(m_raster->tile(row, column), &saved->tile);
    // Added only once the copy is complete, so a failed copy never enters the step.
    step.add(std::move(saved));
}

void JSparseUndo::copyTileData(JTile* live, JTile* saved) {
    TileLock from(m_raster->cache(), live, false);
    TileLock to(m_raster->cache(), saved, true);
    copyTileBuffer(saved->pixels(), live->pixels());
}

void JSparseUndo::swapTileData(JTile* saved, JTile* live) {
    // Both tiles are unlocked as modified, since each ends up with the other's content.
    TileLock a(m_raster->cache(), saved, true);
    TileLock b(m_raster->cache(), live, true);
    m_raster->cache()->swapBuffers(saved, live);
}

JTile* JSparseUndo::earliestTile(int32_t row, int32_t column) const {
    // Steps run from oldest to newest, so the first match predates every stroke still on the undo
    // list. With no match, none of those steps touched the tile and the live one is the original.
    for (const auto& step : m_undo) {
        if (SavedTile* t = step->find(row, column))
            return &t->tile;
    }
    return m_raster->tile(row, column);
}

void JSparseUndo::readOriginalSpan(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) {
    JRaster& r = raster();
    r.checkSpan(y, x0, x1);
    const int32_t c0 = x0 / kTileSize, c1 = x1 / kTileSize;
    const int64_t line = int64_t(y % kTileSize) * kTileSize;
    // The tiles may belong to different steps, so each is locked by its own call.
    WorkRowLocks locks(r.cache(), m_workRow, c0);
    for (int32_t c = c0; c <= c1; ++c)
        locks.lockNext(earliestTile(y / kTileSize, c));
    // Columns 100 to 300 take 28 pixels from tile 0, 128 from tile 1 and 45 from tile 2, 201 in
    // all.
    for (int32_t c = c0; c <= c1; ++c) {
        const int32_t from = c == c0 ? x0 % kTileSize : 0;
        const int32_t to = c == c1 ? x1 % kTileSize : kTileSize - 1;
        dst = std::copy_n(m_workRow[size_t(c)]->pixels() + line + from, to - from + 1, dst);
    }
}

// ---------------------------------------------------------------------------
// Undo and redo

void JSparseUndo::exchange(const Step& step) {
    const auto& tiles = step.tiles();
    size_t done = 0;
    try {
        for (; done < tiles.size(); ++done) {
            JTile* saved = &tiles[done]->tile;
            swapTileData(saved, m_raster->tile(saved->row, saved->column));
        }
    } catch (...) {
        // Swap back what was swapped, so that the step stays on one side.
        while (done > 0) {
            --done;
            JTile* saved = &tiles[done]->tile;
            try {
                swapTileData(saved, m_raster->tile(saved->row, saved->column));
            } catch (...) {
            }
        }
        throw;
    }
}

void JSparseUndo::rebuildOver(const Step& step) {
    // An edge tile's rectangle may reach past the image; rebuildLevels clips it.
    for (const auto& t : step.tiles())
        m_pyramid->rebuildLevels(JRaster::tileRect(t->tile.row, t->tile.column));
}

void JSparseUndo::undo() {
    if (m_undo.empty())
        return;
    m_redo.reserve(m_redo.size() + 1);  // nothing may fail after the exchange
    exchange(*m_undo.back());
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    // Runs after the step has changed lists, so if the rebuild throws, level 0 and the lists still
    // agree.
    rebuildOver(*m_redo.back());
}

void JSparseUndo::redo() {
    if (m_redo.empty())
        return;
    m_undo.reserve(m_undo.size() + 1);
    exchange(*m_redo.back());
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
    rebuildOver(*m_undo.back());
}

// Steps must be undone newest first: a tile painted in two steps goes back to its state between
// them, then to the original.
void JSparseUndo::undoAll() {
    while (!m_undo.empty())
        undo();
}

void JSparseUndo::redoAll() {
    while (!m_redo.empty())
        redo();
}
