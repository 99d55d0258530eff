/*
 * Keeps an image of 16-bit pixels as rows of tile descriptors, with the pixel buffers behind them
 * supplied by a JTileCache. Span and block access checks its coordinates, splits them into a tile
 * index and an offset inside the tile, and touches the buffers only while a TileRange holds them
 * locked. Copies between equal grids move whole tile buffers, while copyRect goes through row
 * spans because its source may start in the middle of a tile. Half-size reduction works tile by
 * tile, each source tile filling one quadrant of a destination tile.
 */
#include "core/tiles/jraster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "core/colour/jcolor.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"

// Locks tiles first..last of one descriptor array with one cache call and
// unlocks them with one call at scope exit, as modified when asked to.
class JRaster::TileRange {
public:
    TileRange(JTileCache* cache, JTile* tiles, int32_t first, int32_t last, bool modify)
        : m_cache(cache), m_tiles(tiles), m_first(first), m_last(last), m_modify(modify) {
        // If lock throws, the destructor does not run, so an unlock only ever follows a lock that
        // succeeded.
        m_cache->lock(m_tiles, m_first, m_last);
    }
    ~TileRange() {
        if (m_modify)
            m_cache->unlockModified(m_tiles, m_first, m_last);
        else
            m_cache->unlock(m_tiles, m_first, m_last);
    }
    // A copy would unlock the same tiles a second time when it went out of scope.
    TileRange(const TileRange&) = delete;
    TileRange& operator=(const TileRange&) = delete;

    // The index counts from the start of the descriptor array, as m_first does, not from the start
    // of the range. The pointer is meant for use only while this object lives.
    JPixel16* pixels(int32_t i) const { return m_tiles[i].pixels(); }

private:
    JTileCache* const m_cache;
    JTile* const m_tiles;
    const int32_t m_first, m_last;
    const bool m_modify;
};

namespace {

int32_t tilesFor(int32_t pixels) {
    // The sum is taken in 64 bits so that a width near the int32 limit cannot overflow. With a
    // tile edge of 128, 0 pixels give 0 tiles, 128 give 1 and 129 give 2.
    return int32_t((int64_t(pixels) + kTileSize - 1) / kTileSize);
}

JEx spanError(int32_t y, int32_t x0, int32_t x1) {
    return JEx(JTR("Pixel span outside the image: row %1, columns %2..%3").arg(y).arg(x0).arg(x1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Grid

JRaster::JRaster(int32_t width, int32_t height, JTileCache* cache, Use use)
    : m_cache(cache), m_use(use) {
    resize(width, height);
}

JRaster::~JRaster() {
    freeTiles();
}

void JRaster::checkSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0)
        throw JEx(JTR("Invalid image size %1 x %2").arg(width).arg(height));
    const int64_t columns = tilesFor(width), rows = tilesFor(height);
    // The single counts are tested as well as the product, because an image of width 0 has product
    // 0 whatever its height, yet still needs one descriptor array per tile row.
    if (columns > kMaxTiles || rows > kMaxTiles || columns * rows > kMaxTiles)
        throw JEx(JTR("Image too large"));
}

JTile* JRaster::tileRow(int32_t row) const {
    return m_rows[size_t(row)].get();
}

// Builds the descriptors apart from m_rows, so a failure here leaves the raster's present grid
// untouched. Each tile row is one contiguous array, which lets a TileRange lock neighbouring
// columns with a single call.
std::vector<std::unique_ptr<JTile[]>> JRaster::buildGrid(int32_t columns, int32_t rows) const {
    std::vector<std::unique_ptr<JTile[]>> grid;
    grid.reserve(size_t(rows));
    try {
        for (int32_t r = 0; r < rows; ++r) {
            grid.emplace_back(new JTile[size_t(columns)]);
            JTile* row = grid.back().get();
            m_cache->initTiles(row, columns, m_use == Use::WrittenWhole);
            for (int32_t c = 0; c < columns; ++c) {
                row[c].row = r;
                row[c].column = c;
            }
        }
    } catch (const std::bad_alloc&) {
        throw JEx(JTR("Unable to allocate memory"));
    }
    return grid;
}

// The arrays do not know their own length, so columns must be the count the grid was built with.
// Tiles go back to the cache before clear destroys their descriptors.
void JRaster::releaseGrid(std::vector<std::unique_ptr<JTile[]>>& grid, int32_t columns) const {
    for (auto& row : grid)
        m_cache->releaseTiles(row.get(), columns);
    grid.clear();
}

// An unchanged size returns early and keeps the pixels; any other size drops them all. Everything
// that can be refused, the size check and the allocation, comes before freeTiles, so an exception
// from either leaves the old image in place.
void JRaster::resize(int32_t width, int32_t height) {
    if (width == m_width && height == m_height)
        return;
    checkSize(width, height);
    const int32_t columns = tilesFor(width), rows = tilesFor(height);
    // Fresh descriptors hold no buffer and no slot, so they read as zeros.
    auto grid = buildGrid(columns, rows);
    // Must run while m_tileColumns still describes the old m_rows, since it passes that count to
    // the cache.
    freeTiles();
    m_rows = std::move(grid);
    m_tileColumns = columns;
    m_tileRows = rows;
    m_width = width;
    m_height = height;
}

void JRaster::freeTiles() {
    releaseGrid(m_rows, m_tileColumns);
    m_tileColumns = m_tileRows = 0;
    m_width = m_height = 0;
}

// With release set, the tiles are handed back to the cache before they are marked clean; without
// it they are only marked. The grid and the image size stay as they are in both cases.
void JRaster::discardTiles(bool release) {
    for (auto& row : m_rows) {
        if (release)
            m_cache->releaseTiles(row.get(), m_tileColumns);
        m_cache->markClean(row.get(), m_tileColumns);
    }
}

// ---------------------------------------------------------------------------
// Checks

void JRaster::checkSpan(int32_t y, int32_t x0, int32_t x1) const {
    // Both ends are inclusive, so a span holds at least one pixel and x1 < x0 is an error, not an
    // empty request. Callers that may meet an image of width 0 have to return before they get
    // here.
    if (y < 0 || y >= m_height || x0 < 0 || x1 < x0 || x1 >= m_width)
        throw spanError(y, x0, x1);
}

void JRaster::checkColumnSpan(int32_t x, int32_t y0, int32_t y1) const {
    if (x < 0 || x >= m_width || y0 < 0 || y1 < y0 || y1 >= m_height)
        throw JEx(
            JTR("Pixel span outside the image: column %1, rows %2..%3").arg(x).arg(y0).arg(y1));
}

void JRaster::checkTile(int32_t row, int32_t column) const {
    if (row < 0 || row >= m_tileRows || column < 0 || column >= m_tileColumns)
        throw JEx(JTR("Tile outside the image: row %1, column %2").arg(row).arg(column));
}

void JRaster::checkSameGrid(const JRaster& src) const {
    // Compares tile counts, not pixel sizes: with a tile edge of 128, widths 129 and 200 both have
    // two columns and pass.
    if (src.m_tileColumns != m_tileColumns || src.m_tileRows != m_tileRows)
        throw JEx(JTR("Tiles can only be copied between rasters of the same tile grid"));
}

// ---------------------------------------------------------------------------
// Spans

void JRaster::readSpan(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) const {
    checkSpan(y, x0, x1);
    const int32_t r = y / kTileSize;
    const int64_t line = int64_t(y % kTileSize) * kTileSize;
    const int32_t c0 = x0 / kTileSize, c1 = x1 / kTileSize;
    const int32_t offset = x0 % kTileSize;
    TileRange tiles(m_cache, tileRow(r), c0, c1, false);
    if (c0 == c1) {
        std::copy_n(tiles.pixels(c0) + line + offset, x1 - x0 + 1, dst);
        return;
    }
    // A span over several tiles has a partial head, whole middle tiles and a partial tail. With a
    // tile edge of 128, columns 100..300 take 28 pixels from tile 0, 128 from tile 1 and 45 from
    // tile 2, 201 in all.
    dst = std::copy_n(tiles.pixels(c0) + line + offset, kTileSize - offset, dst);
    for (int32_t c = c0 + 1; c < c1; ++c)
        dst = std::copy_n(tiles.pixels(c) + line, kTileSize, dst);
    std::copy_n(tiles.pixels(c1) + line, x1 % kTileSize + 1, dst);
}

void JRaster::writeSpan(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) {
    checkSpan(y, x0, x1);
    const int32_t r = y / kTileSize;
    const int64_t line = int64_t(y % kTileSize) * kTileSize;
    const int32_t c0 = x0 / kTileSize, c1 = x1 / kTileSize;
    const int32_t offset = x0 % kTileSize;
    TileRange tiles(m_cache, tileRow(r), c0, c1, true);
    if (c0 == c1) {
        std::copy_n(src, x1 - x0 + 1, tiles.pixels(c0) + line + offset);
        return;
    }
    std::copy_n(src, kTileSize - offset, tiles.pixels(c0) + line + offset);
    // Skips the pixels that went into the first tile; the loop then advances src by one tile width
    // per middle tile, so the tail copy starts at the first unwritten pixel.
    src += kTileSize - offset;
    for (int32_t c = c0 + 1; c < c1; ++c, src += kTileSize)
        std::copy_n(src, kTileSize, tiles.pixels(c) + line);
    std::copy_n(src, x1 % kTileSize + 1, tiles.pixels(c1) + line);
}

// Calls fill once for each tile a row crosses, rows from top to bottom and tiles from left to
// right, with inclusive columns s0..s1 and a pointer already placed at s0. The fill must stay
// within those s1 - s0 + 1 pixels, because the next tile lies in another buffer. No rows means
// nothing to do, but an empty column range is refused.
void JRaster::writeBlock(int32_t y0, int32_t y1, int32_t x0, int32_t x1, const JRowSpanFill& fill) {
    if (y1 < y0)
        return;
    // Checking the first and last row is enough, since the rows between them are then inside too.
    checkSpan(y0, x0, x1);
    checkSpan(y1, x0, x1);
    const int32_t c0 = x0 / kTileSize, c1 = x1 / kTileSize;
    for (int32_t r = y0 / kTileSize; r <= y1 / kTileSize; ++r) {
        const int32_t top = std::max(y0, r * kTileSize);
        const int32_t bottom = std::min(y1, r * kTileSize + kTileSize - 1);
        // One lock serves all pixel rows of this tile row. If fill throws, the destructor still
        // unlocks the tiles, as modified.
        TileRange tiles(m_cache, tileRow(r), c0, c1, true);
        for (int32_t y = top; y <= bottom; ++y) {
            const int64_t line = int64_t(y % kTileSize) * kTileSize;
            for (int32_t c = c0; c <= c1; ++c) {
                const int32_t s0 = std::max(x0, c * kTileSize);
                const int32_t s1 = std::min(x1, c * kTileSize + kTileSize - 1);
                fill(y, s0, s1, tiles.pixels(c) + line + s0 % kTileSize);
            }
        }
    }
}

// Walks the tiles in the same order as writeBlock, but unlocks them as unmodified, so the callback
// must only read through the pointer it gets.
void JRaster::readBlock(int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                        const JRowSpanUse& use) const {
    if (y1 < y0)
        return;
    checkSpan(y0, x0, x1);
    checkSpan(y1, x0, x1);
    const int32_t c0 = x0 / kTileSize, c1 = x1 / kTileSize;
    for (int32_t r = y0 / kTileSize; r <= y1 / kTileSize; ++r) {
        const int32_t top = std::max(y0, r * kTileSize);
        const int32_t bottom = std::min(y1, r * kTileSize + kTileSize - 1);
        TileRange tiles(m_cache, tileRow(r), c0, c1, false);
        for (int32_t y = top; y <= bottom; ++y) {
            const int64_t line = int64_t(y % kTileSize) * kTileSize;
            for (int32_t c = c0; c <= c1; ++c) {
                const int32_t s0 = std::max(x0, c * kTileSize);
                const int32_t s1 = std::min(x1, c * kTileSize + kTileSize - 1);
                use(y, s0, s1, tiles.pixels(c) + line + s0 % kTileSize);
            }
        }
    }
}

void JRaster::readRow(int32_t y, JPixel16* dst) const {
    // At width 0 the span would be 0..-1, which checkSpan refuses. A row inside such an image is
    // therefore a no-op, while a row outside it still throws.
    if (m_width == 0 && y >= 0 && y < m_height)
        return;
    readSpan(y, 0, m_width - 1, dst);
}

void JRaster::writeRow(int32_t y, const JPixel16* src) {
    if (m_width == 0 && y >= 0 && y < m_height)
        return;
    writeSpan(y, 0, m_width - 1, src);
}

void JRaster::readColumnSpan(int32_t x, int32_t y0, int32_t y1, JPixel16* dst) const {
    checkColumnSpan(x, y0, y1);
    const int32_t c = x / kTileSize, column = x % kTileSize;
    // Tiles above each other belong to different descriptor arrays, so each one gets its own lock.
    // With a tile edge of 128, rows 100..300 are read as 28, 128 and 45 pixels.
    for (int32_t r = y0 / kTileSize, last = y1 / kTileSize; r <= last; ++r) {
        const int32_t top = r == y0 / kTileSize ? y0 % kTileSize : 0;
        const int32_t bottom = r == last ? y1 % kTileSize : kTileSize - 1;
        TileRange tile(m_cache, tileRow(r), c, c, false);
        tileColumnToPixels(tile.pixels(c) + int64_t(top) * kTileSize + column, dst,
                           bottom - top + 1);
        dst += bottom - top + 1;
    }
}

void JRaster::writeColumnSpan(int32_t x, int32_t y0, int32_t y1, const JPixel16* src) {
    checkColumnSpan(x, y0, y1);
    const int32_t c = x / kTileSize, column = x % kTileSize;
    for (int32_t r = y0 / kTileSize, last = y1 / kTileSize; r <= last; ++r) {
        const int32_t top = r == y0 / kTileSize ? y0 % kTileSize : 0;
        const int32_t bottom = r == last ? y1 % kTileSize : kTileSize - 1;
        TileRange tile(m_cache, tileRow(r), c, c, true);
        pixelsToTileColumn(src, tile.pixels(c) + int64_t(top) * kTileSize + column,
                           bottom - top + 1);
        src += bottom - top + 1;
    }
}

void JRaster::readColumn(int32_t x, JPixel16* dst) const {
    if (m_height == 0 && x >= 0 && x < m_width)
        return;
    readColumnSpan(x, 0, m_height - 1, dst);
}

void JRaster::writeColumn(int32_t x, const JPixel16* src) {
    if (m_height == 0 && x >= 0 && x < m_width)
        return;
    writeColumnSpan(x, 0, m_height - 1, src);
}

// Reads the part of row y, columns x0..x1, covered by this image when its top left pixel sits at
// (originX, originY). Pixels of dst outside the image keep their values, and work must have room
// for the covered part, at most x1 - x0 + 1 pixels.
void JRaster::readPlacedRow(int32_t y, int32_t x0, int32_t x1, int32_t originX, int32_t originY,
                            JPixel16* dst, JPixel16* work) const {
    // Differences are taken in 64 bits because two int32 coordinates can be further apart than an
    // int32 holds.
    const int64_t r = int64_t(y) - originY;
    if (r < 0 || r >= m_height)
        return;
    const int64_t start = std::max<int64_t>(int64_t(x0) - originX, 0);
    const int64_t end = std::min<int64_t>(int64_t(x1) - originX, int64_t(m_width) - 1);
    if (start > end)
        return;
    readSpan(int32_t(r), int32_t(start), int32_t(end), work);
    // With x0 = 10, x1 = 20, originX = 15 and a width of 4, start is 0 and end is 3, and the four
    // pixels land at dst[5] to dst[8].
    std::copy_n(work, end - start + 1, dst + (start + originX - x0));
}

// ---------------------------------------------------------------------------
// Tiles

JRect<int32_t> JRaster::tileRect(int32_t row, int32_t column) {
    // Right and bottom are exclusive. The rectangle is not clipped, so for tiles on the right and
    // bottom edge it can reach past the image.
    return JRect<int32_t>(kTileSize * column, kTileSize * row, kTileSize * column + kTileSize,
                          kTileSize * row + kTileSize);
}

void JRaster::copyTile(int32_t row, int32_t column, const JRaster& src) {
    checkSameGrid(src);
    checkTile(row, column);
    if (&src == this)
        return;
    TileRange from(src.m_cache, src.tileRow(row), column, column, false);
    TileRange to(m_cache, tileRow(row), column, column, true);
    copyTileBuffer(to.pixels(column), from.pixels(column));
}

bool JRaster::copyTileIfStored(int32_t row, int32_t column, const JRaster& src) {
    checkSameGrid(src);
    checkTile(row, column);
    // On false this raster's tile is left as it was, so the caller has to deal with that tile
    // itself.
    if (!src.m_cache->isStored(src.tile(row, column)))
        return false;
    copyTile(row, column, src);
    return true;
}

void JRaster::copyTileRow(int32_t row, const JRaster& src) {
    checkSameGrid(src);
    // Asking for column 0 also refuses a grid without columns, which is why assign and copyRect
    // test m_tileColumns before calling.
    checkTile(row, 0);
    if (&src == this)
        return;
    const int32_t last = m_tileColumns - 1;
    TileRange from(src.m_cache, src.tileRow(row), 0, last, false);
    TileRange to(m_cache, tileRow(row), 0, last, true);
    for (int32_t c = 0; c <= last; ++c)
        copyTileBuffer(to.pixels(c), from.pixels(c));
}

void JRaster::assign(const JRaster& src) {
    if (&src == this)
        return;
    resize(src.m_width, src.m_height);
    // After the resize both grids match, so whole buffers can be copied without looking at pixel
    // coordinates.
    for (int32_t r = 0; r < m_tileRows && m_tileColumns > 0; ++r)
        copyTileRow(r, src);
}

void JRaster::copyRect(const JRaster& src, const JRect<int32_t>& rect) {
    // Tested before the resize, so a refused rectangle leaves this raster unchanged. Empty
    // rectangles inside the source are allowed and give an image with no pixels.
    if (rect.left < 0 || rect.top < 0 || rect.right < rect.left || rect.bottom < rect.top ||
        rect.right > src.m_width || rect.bottom > src.m_height) {
        throw JEx(JTR("Rectangle outside the image: %1, %2 to %3, %4")
                      .arg(rect.left)
                      .arg(rect.top)
                      .arg(rect.right)
                      .arg(rect.bottom));
    }
    if (&src == this) {
        // Copying into itself would read what the resize has just replaced.
        JRaster copy(rect.width(), rect.height(), m_cache);
        copy.copyRect(src, rect);
        resize(rect.width(), rect.height());
        for (int32_t r = 0; r < m_tileRows && m_tileColumns > 0; ++r)
            copyTileRow(r, copy);
        return;
    }
    resize(rect.width(), rect.height());
    if (m_width == 0)
        return;
    JPixelBuffer row(m_width);
    for (int32_t i = 0; i < m_height; ++i) {
        src.readSpan(rect.top + i, rect.left, rect.right - 1, row.data());
        writeRow(i, row.data());
    }
}

// ---------------------------------------------------------------------------
// Half-size reduction

namespace {

void reduce2x2Plain(const JPixel16* a, const JPixel16* b, JPixel16* dst, int32_t n) {
    // The sums are 32-bit, as four channels can reach 262140, and the shift rounds down: 1, 1, 1
    // and 0 average to 0. An odd last column is dropped, so n = 5 yields two pixels.
    for (int32_t k = 0; k < n - 1; k += 2) {
        JPixel16& d = dst[k / 2];
        d.r = uint16_t((uint32_t(a[k].r) + a[k + 1].r + b[k].r + b[k + 1].r) >> 2);
        d.g = uint16_t((uint32_t(a[k].g) + a[k + 1].g + b[k].g + b[k + 1].g) >> 2);
        d.b = uint16_t((uint32_t(a[k].b) + a[k + 1].b + b[k].b + b[k + 1].b) >> 2);
        d.x = uint16_t((uint32_t(a[k].x) + a[k + 1].x + b[k].x + b[k + 1].x) >> 2);
    }
}

// The sum of the two pixels of each of two rows, 32 bits a channel.
inline __m128i sumQuad(const JPixel16* a, const JPixel16* b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(pa, zero), _mm_unpacklo_epi16(pb, zero));
    const __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(pa, zero), _mm_unpackhi_epi16(pb, zero));
    // lo holds the left pixel of both rows and hi the right one, so adding them gives the
    // four-pixel sum for each channel.
    return _mm_add_epi32(lo, hi);
}

// Two output pixels per step, exact like the plain loop: the sums are
// shifted in 32 bits, then packed through the signed range and flipped back.
void reduce2x2Sse(const JPixel16* a, const JPixel16* b, JPixel16* dst, int32_t n) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    int32_t k = 0;
    for (; k + 3 < n; k += 4) {
        // Averages run to 65535, but the signed pack clamps at 32767, hence the bias. An average
        // of 40000 becomes 7232, packs unchanged, and flipping the top bit adds the 32768 back.
        const __m128i s0 = _mm_sub_epi32(_mm_srli_epi32(sumQuad(a + k, b + k), 2), bias);
        const __m128i s1 = _mm_sub_epi32(_mm_srli_epi32(sumQuad(a + k + 2, b + k + 2), 2), bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k / 2),
                         _mm_xor_si128(_mm_packs_epi32(s0, s1), flip));
    }
    // Between two and three leftover source columns still make one pixel: n = 6 leaves k = 4, and
    // the plain loop writes dst[2].
    if (k < n - 1)
        reduce2x2Plain(a + k, b + k, dst + k / 2, n - k);
}

}  // namespace

void JRaster::reduce2x2(const JPixel16* rowA, const JPixel16* rowB, JPixel16* dst, int32_t n) {
    if (JCpuInfo::simd())
        reduce2x2Sse(rowA, rowB, dst, n);
    else
        reduce2x2Plain(rowA, rowB, dst, n);
}

void JRaster::reduceTile(const JRaster& src, int32_t row, int32_t column) {
    src.checkTile(row, column);
    // Halving an odd size can leave a source tile with no destination. With a tile edge of 128, a
    // width of 257 has three columns but its half, 128, has one, so column 2 is skipped.
    if (row / 2 >= m_tileRows || column / 2 >= m_tileColumns)
        return;
    if (&src == this)
        throw JEx(JTR("A raster cannot be reduced into itself"));
    TileRange from(src.m_cache, src.tileRow(row), column, column, false);
    TileRange to(m_cache, tileRow(row / 2), column / 2, column / 2, true);
    const JPixel16* s = from.pixels(column);
    // The parities of row and column pick the quadrant: source tile (3, 4) fills the lower left
    // quarter of tile (1, 2). The literal 64 here and in the loop is half a tile edge and has to
    // follow kTileSize.
    JPixel16* d = to.pixels(column / 2) + (row % 2) * 64 * kTileSize + (column % 2) * 64;
    for (int32_t i = 0; i < 64; ++i) {
        reduce2x2(s + int64_t(2 * i) * kTileSize, s + int64_t(2 * i + 1) * kTileSize,
                  d + int64_t(i) * kTileSize, kTileSize);
    }
}

void JRaster::reduceTileRow(const JRaster& src, int32_t row, int32_t column0, int32_t column1) {
    for (int32_t c = column0; c <= column1; ++c)
        reduceTile(src, row, c);
}

void JRaster::reduceFrom(const JRaster& src, const JRect<int32_t>& rect) {
    // When the size already fits, the resize keeps the pixels and only the tiles under rect are
    // refreshed, so a caller can update a reduced image piece by piece. rect is in source pixels.
    resize(src.m_width / 2, src.m_height / 2);
    // Clipped to the tiles that exist on both sides; the spans are whole tiles.
    const int32_t c0 = std::max(0, rect.left / kTileSize);
    const int32_t r0 = std::max(0, rect.top / kTileSize);
    // The last bound is the highest source column whose half still falls on a destination tile:
    // one destination column accepts source columns 0 and 1.
    const int32_t c1 =
        std::min({(rect.right - 1) / kTileSize, src.m_tileColumns - 1, 2 * m_tileColumns - 1});
    const int32_t r1 =
        std::min({(rect.bottom - 1) / kTileSize, src.m_tileRows - 1, 2 * m_tileRows - 1});
    if (rect.isEmpty())
        return;
    for (int32_t r = r0; r <= r1; ++r)
        reduceTileRow(src, r, c0, c1);
}

// ---------------------------------------------------------------------------
// Patterns

void JRaster::fillTestPattern() {
    // Width 0 still gets a one-pixel buffer; writeRow then returns without using it.
    JPixelBuffer row(std::max(m_width, 1));
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            const uint32_t ux = uint32_t(x), uy = uint32_t(y);
            // The casts keep the values modulo 65536, so the first and third members repeat every
            // 16 rows or columns and the second every 256 steps of x + y. For x = 17, y = 2 they
            // are 8192, 4864 and 4096.
            row[x] = JPixel16{uint16_t(uy * 4096u), uint16_t((ux + uy) * 256u),
                              uint16_t(ux * 4096u), 65535};
        }
        writeRow(y, row.data());
    }
}

// Shifts and scales luminance to a mean near 0.5 and a standard deviation near 0.15, passing the
// chrominance on as read. It takes three passes over the rows, for the mean, the spread and the
// rewrite, so nothing may be written before both statistics are complete.
void JRaster::normalizeLuma() {
    if (m_width == 0 || m_height == 0)
        return;
    JPixelBuffer row(m_width);
    // The count starts at 1, so an empty sum never divides by zero.
    const double count = double(int64_t(m_width) * m_height) + 1.0;
    double sum = 0;
    for (int32_t y = 0; y < m_height; ++y) {
        readRow(y, row.data());
        for (int32_t x = 0; x < m_width; ++x)
            sum += pixelLuma(row[x]);
    }
    const double mean = sum / count;
    double squares = 0;
    for (int32_t y = 0; y < m_height; ++y) {
        readRow(y, row.data());
        for (int32_t x = 0; x < m_width; ++x) {
            const double d = pixelLuma(row[x]) - mean;
            squares += d * d;
        }
    }
    // The small term keeps a flat image from dividing by zero and limits the gain to 150. A
    // standard deviation of 0.1 gives a factor of about 1.5.
    const double f = 0.15 / std::sqrt(squares / count + 0.000001);
    for (int32_t y = 0; y < m_height; ++y) {
        readRow(y, row.data());
        for (int32_t x = 0; x < m_width; ++x) {
            float l, cr, cb;
            pixelToYCrCb(row[x], l, cr, cb);
            yCrCbToPixel(row[x], float((l - mean) * f + 0.5), cr, cb);
        }
        writeRow(y, row.data());
    }
}
