#pragma once
// A tiled raster of 16-bit pixels: the image cut into 128 x 128 tiles whose
// buffers the tile cache lends while a tile is locked and pages out to the
// scratch file otherwise. Pixel (x, y) lies in tile (y / 128, x / 128) at
// offset (y mod 128) x 128 + (x mod 128) of its buffer; the pixels of the last
// tile column and row beyond the image edge exist but mean nothing.
//
// Columns x0..x1 and rows y0..y1 are inclusive; pixel arrays belong to the
// caller. Every span, column, tile and rectangle must lie inside the raster
// (readPlacedRow and reduceFrom clip); anything else is refused with JEx
// before a pixel moves. A tile that was never written reads as zeros.
//
// Threads: a raster has no lock of its own. The span, column and tile
// operations lock the tiles they touch in the cache for the time of the copy,
// so several threads may use different pixels of one raster at once. The
// operations that change the grid (resize, freeTiles, discardTiles, assign,
// copyRect, reduceFrom) must not overlap any other use of the raster.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/jtypes.h"
#include "core/tiles/jimageadapter.h"
#include "core/tiles/jtilecache.h"

class JRaster {
public:
    // The most tiles one raster may have: 2^22, 68.7 gigapixels or 512 GiB of
    // scratch file. A pyramid of that size stays inside the scratch file's slot
    // numbers, and its grid of descriptors (64 bytes a tile) inside 256 MiB of
    // memory, so that a hostile file header is refused before anything is
    // allocated instead of exhausting memory.
    static constexpr int64_t kMaxTiles = int64_t(1) << 22;

    // The tiles live in the given cache (the process's one cache unless a test
    // or benchmark brings its own), which must outlive the raster. Whether
    // the raster is to be written whole, so that the cache faults its
    // buffers in ahead (JTileCache::initTiles): a pyramid's coarser levels
    // are not, as only a view fills them.
    enum class Use { WrittenWhole, FilledOnDemand };
    JRaster(int32_t width, int32_t height, JTileCache* cache = &g_tileCache,
            Use use = Use::WrittenWhole);
    ~JRaster();
    JRaster(const JRaster&) = delete;
    JRaster& operator=(const JRaster&) = delete;

    // Throws JEx "Image too large" for a size beyond kMaxTiles tiles and JEx
    // for a negative side; allocates nothing.
    static void checkSize(int32_t width, int32_t height);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t tileColumns() const { return m_tileColumns; }
    int32_t tileRows() const { return m_tileRows; }
    JTileCache* cache() const { return m_cache; }
    // The descriptors of one tile row, tileColumns() of them; the row must
    // exist (checkTile).
    JTile* tileRow(int32_t row) const;
    JTile* tile(int32_t row, int32_t column) const { return tileRow(row) + column; }

    // Nothing when the size is unchanged, so the content stays; otherwise a new
    // grid of never-written tiles replaces the old one, whose tiles go back to
    // the cache. The size is checked first and the raster is unchanged when the
    // resize throws.
    void resize(int32_t width, int32_t height);
    // Gives every tile back to the cache; the raster is 0 x 0 afterwards.
    void freeTiles();

    // Throw JEx unless the span, column span or tile lies inside the raster.
    void checkSpan(int32_t y, int32_t x0, int32_t x1) const;
    void checkColumnSpan(int32_t x, int32_t y0, int32_t y1) const;
    void checkTile(int32_t row, int32_t column) const;

    void readSpan(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) const;
    void writeSpan(int32_t y, int32_t x0, int32_t x1, const JPixel16* src);
    void readRow(int32_t y, JPixel16* dst) const;
    void writeRow(int32_t y, const JPixel16* src);
    // Rows y0..y1, columns x0..x1, tile row by tile row with one lock of the
    // tiles each: fill or use gets the span of every row inside each tile
    // straight in the tile's buffer (see JImageAdapter::writeRows). The
    // block must lie inside the raster (JEx before a pixel moves).
    void writeBlock(int32_t y0, int32_t y1, int32_t x0, int32_t x1, const JRowSpanFill& fill);
    void readBlock(int32_t y0, int32_t y1, int32_t x0, int32_t x1, const JRowSpanUse& use) const;
    // Pixels y0..y1 of column x, to or from a contiguous array.
    void readColumnSpan(int32_t x, int32_t y0, int32_t y1, JPixel16* dst) const;
    void writeColumnSpan(int32_t x, int32_t y0, int32_t y1, const JPixel16* src);
    void readColumn(int32_t x, JPixel16* dst) const;
    void writeColumn(int32_t x, const JPixel16* src);

    // The tile's pixel rectangle, (128 col, 128 row, 128 col + 128, 128 row + 128).
    static JRect<int32_t> tileRect(int32_t row, int32_t column);

    // Tile copies from a raster with the same grid (JEx otherwise).
    void copyTile(int32_t row, int32_t column, const JRaster& src);
    // copyTile when src's tile holds content (a buffer or a slot): true; else false.
    bool copyTileIfStored(int32_t row, int32_t column, const JRaster& src);
    void copyTileRow(int32_t row, const JRaster& src);
    // Resizes to src's size and copies every tile row.
    void assign(const JRaster& src);
    // Resizes to the rectangle's size and copies that rectangle of src into it.
    void copyRect(const JRaster& src, const JRect<int32_t>& rect);

    // Half-size reduction. reduce2x2: dst[k / 2] is, channel by channel, the
    // sum of rowA[k], rowA[k + 1], rowB[k] and rowB[k + 1] shifted right by 2,
    // for k = 0, 2, ... while k < n - 1.
    static void reduce2x2(const JPixel16* rowA, const JPixel16* rowB, JPixel16* dst, int32_t n);
    // This is the half-size raster: tile (row, col) of src becomes one quarter
    // of tile (row / 2, col / 2); nothing when that tile lies outside this raster.
    void reduceTile(const JRaster& src, int32_t row, int32_t column);
    void reduceTileRow(const JRaster& src, int32_t row, int32_t column0, int32_t column1);
    // Resizes to half src's size and reduces every tile of src that the
    // rectangle touches (clipped to src).
    void reduceFrom(const JRaster& src, const JRect<int32_t>& rect);

    // Every tile becomes clean, so that nothing is written back; with release
    // the tiles also give their buffers and slots back (the content is lost).
    void discardTiles(bool release);

    // What this raster, placed at (originX, originY) of a larger image, holds
    // of that image's row y, columns x0..x1: dst is indexed from column x0 and
    // its pixels outside the raster are left alone; work holds the span read.
    void readPlacedRow(int32_t y, int32_t x0, int32_t x1, int32_t originX, int32_t originY,
                       JPixel16* dst, JPixel16* work) const;

    // Pixel (x, y) becomes R = y x 4096, G = (x + y) x 256, B = x x 4096, each
    // kept to its low 16 bits, X = 65535.
    void fillTestPattern();
    // Rescales the luma of the whole raster to mean 0.5 and spread 0.15.
    void normalizeLuma();

private:
    // The tiles first..last of one tile row, locked for one scope.
    class TileRange;

    std::vector<std::unique_ptr<JTile[]>> buildGrid(int32_t columns, int32_t rows) const;
    void releaseGrid(std::vector<std::unique_ptr<JTile[]>>& grid, int32_t columns) const;
    void checkSameGrid(const JRaster& src) const;

    JTileCache* m_cache;  // not owned
    Use m_use;
    std::vector<std::unique_ptr<JTile[]>> m_rows;
    int32_t m_tileColumns = 0;
    int32_t m_tileRows = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// A raster seen through the row interface. Spans outside the raster are
// refused with JEx. Threads: as the raster.
class JRasterAdapter : public JImageAdapter {
public:
    explicit JRasterAdapter(JRaster* raster) : m_raster(raster) {}

    int32_t width() const override { return m_raster->width(); }
    int32_t height() const override { return m_raster->height(); }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        m_raster->readSpan(y, x0, x1, dst);
    }
    void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) override {
        m_raster->writeSpan(y, x0, x1, src);
    }
    void writeRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                   const JRowSpanFill& fill) override {
        m_raster->writeBlock(y0, y1, x0, x1, fill);
    }
    void readRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1, const JRowSpanUse& use) override {
        m_raster->readBlock(y0, y1, x0, x1, use);
    }

private:
    JRaster* m_raster;  // not owned
};
