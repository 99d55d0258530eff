#include "core/tiles/jrasterpyramid.h"

#include <algorithm>

#include "core/jex.h"

namespace {

// A level of side 1 keeps side 1: the levels that ensureLevels adds are at
// least 1 x 1 (an empty image stays empty).
int32_t halfSide(int32_t side) {
    return side >= 2 ? side / 2 : side;
}

bool isSmall(const JRaster& r) {
    return r.width() < 2 || r.height() < 2;
}

// dst from src where a side of src is below 2, so that tile reduction would
// average pixels beyond the image edge: the missing row or column repeats
// the last one. Such levels are a few pixels across on one side.
void reduceSmall(const JRaster& src, JRaster& dst) {
    if (dst.width() == 0 || dst.height() == 0)
        return;
    const int32_t w = src.width(), h = src.height();
    // Two more pixels than the source, so the column pairs of the last output
    // pixel always exist.
    JPixelBuffer a(int64_t(w) + 2), b(int64_t(w) + 2), out(dst.width());
    for (int32_t y = 0; y < dst.height(); ++y) {
        src.readRow(std::min(2 * y, h - 1), a.data());
        src.readRow(std::min(2 * y + 1, h - 1), b.data());
        for (int32_t x = 0; x < dst.width(); ++x) {
            const int32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            const JPixel16 ra[2] = {a[x0], a[x1]}, rb[2] = {b[x0], b[x1]};
            JRaster::reduce2x2(ra, rb, &out[x], 2);
        }
        dst.writeRow(y, out.data());
    }
}

}  // namespace

JRasterPyramid::JRasterPyramid(int32_t width, int32_t height, JTileCache* cache) : m_cache(cache) {
    resize(width, height);
}

JRasterPyramid::~JRasterPyramid() {
    deleteLevels();
}

JRaster* JRasterPyramid::level(int32_t i) const {
    if (i < 0 || i >= levelCount())
        throw JEx(JTR("The image has no level %1").arg(i));
    return m_levels[size_t(i)].get();
}

int32_t JRasterPyramid::bandState(int32_t b) const {
    JMutexLocker l(&m_mutex);
    return b >= 0 && size_t(b) < m_bandStates.size() ? m_bandStates[size_t(b)] : -1;
}

// ---------------------------------------------------------------------------
// Levels

namespace {

// The sizes of the levels resize makes: each half the one before, added only
// while both of its sides exceed 128.
template <typename F>
void forEachLevelSize(int32_t width, int32_t height, F&& level) {
    level(width, height);
    for (int32_t c = width / 2, d = height; c > 128; c /= 2) {
        d /= 2;
        if (d <= 128)
            break;
        level(c, d);
    }
}

}  // namespace

int64_t JRasterPyramid::tileBytesFor(int32_t width, int32_t height) {
    int64_t tiles = 0;
    forEachLevelSize(width, height, [&tiles](int32_t w, int32_t h) {
        tiles +=
            ((int64_t(w) + kTileSize - 1) / kTileSize) * ((int64_t(h) + kTileSize - 1) / kTileSize);
    });
    return tiles * kTileBytes;
}

void JRasterPyramid::resize(int32_t width, int32_t height) {
    if (!m_levels.empty() && width == m_width && height == m_height)
        return;
    JRaster::checkSize(width, height);
    std::vector<std::unique_ptr<JRaster>> levels;
    forEachLevelSize(width, height, [&](int32_t w, int32_t h) {
        // Only level 0 is sure to be written: the coarser ones follow it for a
        // view, which an unattended run never shows.
        const auto use = levels.empty() ? JRaster::Use::WrittenWhole : JRaster::Use::FilledOnDemand;
        levels.push_back(std::make_unique<JRaster>(w, h, m_cache, use));
    });
    m_levels.swap(levels);  // the old levels give their tiles back here
    levels.clear();
    m_width = width;
    m_height = height;
    m_metadata.width.set(width);
    m_metadata.height.set(height);
    JMutexLocker l(&m_mutex);
    m_bandStates.clear();
    m_bandRows.clear();
    m_rowDone.clear();
}

void JRasterPyramid::deleteLevels() {
    m_levels.clear();
}

std::unique_ptr<JRaster> JRasterPyramid::halfOf(const JRaster& src) const {
    return std::make_unique<JRaster>(halfSide(src.width()), halfSide(src.height()), m_cache,
                                     JRaster::Use::FilledOnDemand);
}

void JRasterPyramid::ensureLevels(int32_t n) {
    if (m_levels.empty() && n > 0)
        throw JEx(JTR("The image has no level %1").arg(0));
    while (levelCount() < n) {
        const JRaster& last = *m_levels.back();
        m_levels.push_back(halfOf(last));
        reduceLevel(levelCount() - 1, JRect<int32_t>(0, 0, last.width(), last.height()));
    }
}

void JRasterPyramid::reduceLevel(int32_t i, const JRect<int32_t>& rect) {
    const JRaster& src = *m_levels[size_t(i - 1)];
    JRaster& dst = *m_levels[size_t(i)];
    if (isSmall(src))
        reduceSmall(src, dst);
    else
        dst.reduceFrom(src, rect);
}

void JRasterPyramid::rebuildLevels(const JRect<int32_t>& rect) {
    JRect<int32_t> r = rect;
    r.intersect(JRect<int32_t>(0, 0, std::max(m_width, 0), std::max(m_height, 0)));
    if (r.isEmpty())
        return;
    for (int32_t i = 1; i < levelCount(); ++i) {
        reduceLevel(i, r);
        r.divide(2);
        r.grow(1);
    }
}

void JRasterPyramid::rebuildAllLevels() {
    rebuildLevels(JRect<int32_t>(0, 0, std::max(m_width, 0), std::max(m_height, 0)));
}

void JRasterPyramid::updateLevelsForRow(int32_t y, int32_t x0, int32_t x1) {
    level(0)->checkSpan(y, x0, x1);
    if ((y + 1) % kTileSize != 0 && y + 1 != m_height)
        return;
    if (!m_autoUpdateLevels.load())
        return;
    passDown(y, x0, x1);
}

// Row y of level 0 ends a band or the image: tile rows go down the levels for
// as long as each completes a tile row (or the last row) of the next level.
void JRasterPyramid::passDown(int32_t y, int32_t x0, int32_t x1) {
    for (int32_t i = 0; i + 1 < levelCount(); ++i) {
        const JRaster& src = *m_levels[size_t(i)];
        JRaster& dst = *m_levels[size_t(i + 1)];
        if (isSmall(src)) {
            reduceSmall(src, dst);
            y = dst.height() - 1;
        } else if (y % kTileSize == kTileSize - 1 || y == src.height() - 1) {
            const bool lastRow = y % kTileSize != kTileSize - 1;
            dst.reduceTileRow(src, y / kTileSize, x0 / kTileSize,
                              std::min(x1 / kTileSize, src.tileColumns() - 1));
            y = lastRow ? dst.height() - 1 : y / 2;
        } else {
            break;
        }
        x0 /= 2;
        x1 /= 2;
    }
}

void JRasterPyramid::discardTiles(bool release) {
    for (auto& l : m_levels)
        l->discardTiles(release);
}

// ---------------------------------------------------------------------------
// Copies

void JRasterPyramid::assign(const JRasterPyramid& src) {
    if (&src == this)
        return;
    resize(src.m_width, src.m_height);
    discardTiles(false);
    m_cache->sortByRow();
    const JRaster& from = *src.level(0);
    JRaster& to = *level(0);
    if (to.width() == 0)
        return;
    for (int32_t r = 0; r < to.tileRows(); ++r) {
        to.copyTileRow(r, from);
        // A copy is whole whatever the automatic updates are set to.
        passDown(std::min(m_height, (r + 1) * kTileSize) - 1, 0, m_width - 1);
    }
}

void JRasterPyramid::copyStoredTiles(const JRaster& src) {
    JRaster& to = *level(0);
    for (int32_t r = 0; r < to.tileRows(); ++r) {
        for (int32_t c = 0; c < to.tileColumns(); ++c) {
            if (to.copyTileIfStored(r, c, src))
                rebuildLevels(JRaster::tileRect(r, c));
        }
    }
}

// ---------------------------------------------------------------------------
// Band protocol

void JRasterPyramid::resetBands(int32_t firstRow) {
    const int32_t height = std::max(m_height, 0);
    const int32_t bands = level(0)->tileRows();
    firstRow = std::clamp(firstRow, 0, height);
    JMutexLocker l(&m_mutex);
    m_bandStates.assign(size_t(bands), kBandPending);
    m_bandRows.assign(size_t(bands), 0);
    m_rowDone.assign(size_t(height), 0);
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t top = b * kTileSize, bottom = std::min(height, top + kTileSize);
        if (b < firstRow / kTileSize) {
            m_bandStates[size_t(b)] = kBandUpdated;
            std::fill(m_rowDone.begin() + top, m_rowDone.begin() + bottom, 1);
            continue;
        }
        // Rows of this band above firstRow will never be reported.
        const int32_t from = std::max(top, firstRow);
        std::fill(m_rowDone.begin() + top, m_rowDone.begin() + from, 1);
        m_bandRows[size_t(b)] = bottom - from;
    }
}

void JRasterPyramid::bandRowDone(int32_t y, int32_t x0, int32_t x1) {
    level(0)->checkSpan(y, x0, x1);
    JMutexLocker l(&m_mutex);
    if (m_rowDone.size() != size_t(m_height))
        throw JEx(JTR("Rows of an image were reported before its bands were set up"));
    // A band counts as written when all of its rows are, not merely its last:
    // workers may finish the rows of one band in any order.
    if (m_rowDone[size_t(y)])
        return;
    m_rowDone[size_t(y)] = 1;
    int32_t b = y / kTileSize;
    if (--m_bandRows[size_t(b)] > 0)
        return;
    m_bandStates[size_t(b)] = kBandWritten;
    const int32_t bands = int32_t(m_bandStates.size());
    while (b < bands) {
        if (m_bandStates[size_t(b)] != kBandWritten ||
            (b > 0 && m_bandStates[size_t(b - 1)] != kBandUpdated)) {
            break;
        }
        updateLevelsForRow(std::min(m_height, kTileSize * (b + 1)) - 1, x0, x1);
        m_bandStates[size_t(b)] = kBandUpdated;
        ++b;
    }
}

// ---------------------------------------------------------------------------
// Adapter

void JRasterPyramidAdapter::readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) {
    m_pyramid->level(0)->readSpan(y, x0, x1, dst);
}

void JRasterPyramidAdapter::writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) {
    m_pyramid->level(0)->writeSpan(y, x0, x1, src);
    if (m_updateOnWrite && m_updateLevels)
        m_pyramid->updateLevelsForRow(y, x0, x1);
}

void JRasterPyramidAdapter::writeRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                                      const JRowSpanFill& fill) {
    m_pyramid->level(0)->writeBlock(y0, y1, x0, x1, fill);
    if (m_updateOnWrite && m_updateLevels) {
        for (int32_t y = y0; y <= y1; ++y)
            m_pyramid->updateLevelsForRow(y, x0, x1);
    }
}

void JRasterPyramidAdapter::readRows(int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                                     const JRowSpanUse& use) {
    m_pyramid->level(0)->readBlock(y0, y1, x0, x1, use);
}

void JRasterPyramidAdapter::rowDone(int32_t y, int32_t x0, int32_t x1) {
    if (m_updateLevels)
        m_pyramid->updateLevelsForRow(y, x0, x1);
}
