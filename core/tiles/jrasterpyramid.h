#pragma once
// One image: level 0 at full size, coarser levels of half the size each, the
// image's metadata record and where level 0 lies inside a larger image. The
// coarser levels are kept current band by band (128 rows of level 0) while
// level 0 is written, and rebuilt over a rectangle after local changes.
//
// Levels from resize: each half the one before (integer division), added only
// while both of its sides exceed 128, so 1000 x 1000 gives 1000, 500 and 250.
// ensureLevels may add smaller ones, each at least 1 x 1.
//
// Threads:
// - bandRowDone may be called by the writers of different rows from any
//   threads at once; it serialises itself with the pyramid's mutex.
// - updateLevelsForRow, rebuildLevels and the adapter are unsynchronised: one
//   thread at a time, while other threads may only use other pixels of level 0.
// - resize, deleteLevels, ensureLevels, assign, discardTiles, resetBands and
//   the metadata and origin belong to the owner's thread and must not overlap
//   any other use of the pyramid.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/jmutex.h"
#include "core/jtypes.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jimageadapter.h"
#include "core/tiles/jraster.h"

class JRasterPyramid {
public:
    JRasterPyramid(int32_t width, int32_t height, JTileCache* cache = &g_tileCache);
    ~JRasterPyramid();
    JRasterPyramid(const JRasterPyramid&) = delete;
    JRasterPyramid& operator=(const JRasterPyramid&) = delete;

    // Nothing when levels exist and the size is unchanged; otherwise new levels
    // (content never written) replace the old ones, and the metadata records
    // the size. The size is checked first (JEx "Image too large"), and the
    // pyramid is unchanged when the resize throws.
    void resize(int32_t width, int32_t height);
    // Bytes the tiles of every level of a pyramid of this size take in the
    // scratch file when all are written out.
    [[nodiscard]] static int64_t tileBytesFor(int32_t width, int32_t height);
    void deleteLevels();
    // Appends levels, each half the last one and computed from it, until there
    // are n.
    void ensureLevels(int32_t n);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t levelCount() const { return int32_t(m_levels.size()); }
    // Throws JEx for a level that does not exist.
    JRaster* level(int32_t i) const;
    JTileCache* cache() const { return m_cache; }

    JImageMetadata& metadata() { return m_metadata; }
    const JImageMetadata& metadata() const { return m_metadata; }
    JPoint origin() const { return m_origin; }
    void setOrigin(const JPoint& p) { m_origin = p; }

    void discardTiles(bool release);
    // When off, updateLevelsForRow does nothing.
    void setAutoUpdateLevels(bool on) { m_autoUpdateLevels.store(on); }
    bool autoUpdateLevels() const { return m_autoUpdateLevels.load(); }

    // When row y ends a band (y + 1 a multiple of 128) or the image, reduces
    // the band's tiles over columns x0..x1 into level 1, and passes a tile row
    // of each level on to the next as soon as it is complete; the last row of
    // the image is passed down to every level. Other rows do nothing.
    void updateLevelsForRow(int32_t y, int32_t x0, int32_t x1);
    // Recomputes every coarser level over a rectangle of level 0 (halved and
    // grown by 1 per level, so that truncation loses nothing).
    void rebuildLevels(const JRect<int32_t>& rect);
    void rebuildAllLevels();

    // Makes this pyramid a pixel copy of src, coarser levels included; the
    // metadata and origin stay.
    void assign(const JRasterPyramid& src);
    // Copies every tile of src (a raster of level 0's size) that holds content
    // into level 0 and rebuilds the levels over it.
    void copyStoredTiles(const JRaster& src);

    // Band protocol for writers that finish rows in any order from several
    // threads. resetBands: rows above firstRow count as written and their
    // bands as passed on; every other band waits for its rows. bandRowDone:
    // row y (columns x0..x1) is written; once every row of its band is, the band
    // is passed to the coarser levels, but only after every band above it has
    // been, so that the levels are built strictly from the top down.
    void resetBands(int32_t firstRow);
    void bandRowDone(int32_t y, int32_t x0, int32_t x1);

    // Band states.
    enum : int32_t { kBandPending = 0, kBandWritten = 1, kBandUpdated = 2 };
    // The state of band b, for tests and diagnostics.
    int32_t bandState(int32_t b) const;

private:
    // Level i from level i - 1 over rect of level i - 1.
    void reduceLevel(int32_t i, const JRect<int32_t>& rect);
    void passDown(int32_t y, int32_t x0, int32_t x1);
    std::unique_ptr<JRaster> halfOf(const JRaster& src) const;

    JTileCache* const m_cache;  // not owned
    int32_t m_width = -1;
    int32_t m_height = -1;

    // Guards m_bandStates, m_bandRows and m_rowDone, and serialises the level
    // updates that bandRowDone starts.
    mutable JMutex m_mutex;
    std::vector<int32_t> m_bandStates;
    std::vector<int32_t> m_bandRows;  // rows of each band still to be written
    std::vector<uint8_t> m_rowDone;   // per row of level 0, so a row counts once

    JImageMetadata m_metadata;
    JPoint m_origin;
    std::vector<std::unique_ptr<JRaster>> m_levels;
    std::atomic<bool> m_autoUpdateLevels{true};
};

// Level 0 of a pyramid seen through the row interface. With updateLevels set,
// rowDone brings the coarser levels up to date band by band; with updateOnWrite
// also set, every written row does. Both start off. Spans outside level 0 are
// refused with JEx. Threads: as updateLevelsForRow when a flag is set, else as
// the raster.
class JRasterPyramidAdapter : public JImageAdapter {
public:
    explicit JRasterPyramidAdapter(JRasterPyramid* pyramid) : m_pyramid(pyramid) {}

    void setUpdateLevels(bool on) { m_updateLevels = on; }
    void setUpdateOnWrite(bool on) { m_updateOnWrite = on; }

    int32_t width() const override { return m_pyramid->width(); }
    int32_t height() const override { return m_pyramid->height(); }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override;
    void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) override;
    void writeRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                   const JRowSpanFill& fill) override;
    void readRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1, const JRowSpanUse& use) override;
    void rowDone(int32_t y, int32_t x0, int32_t x1) override;

private:
    JRasterPyramid* m_pyramid;  // not owned
    bool m_updateLevels = false;
    bool m_updateOnWrite = false;
};
