// Tile cache: residency and eviction order, the writer pass, prefetch,
// reordering, release, life cycle, and what survives a failing store.
// Caches here have two or three buffers so that every path pages.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "core/jex.h"
#include "core/tiles/jtilecache.h"
#include "support/memtilestore.h"
#include "support/tempdir.h"

namespace {

using Op = MemTileStore::Op;

JPixel16 patternPixel(uint16_t v, int32_t i) {
    return JPixel16{v, uint16_t(i), uint16_t(v ^ 0xA5A5), uint16_t(i >> 8)};
}

void fill(JPixel16* p, uint16_t v) {
    for (int32_t i = 0; i < kTilePixels; ++i)
        p[i] = patternPixel(v, i);
}

bool holds(const JPixel16* p, uint16_t v) {
    if (!p)
        return false;
    for (int32_t i = 0; i < kTilePixels; ++i) {
        if (!(p[i] == patternPixel(v, i)))
            return false;
    }
    return true;
}

bool allZero(const JPixel16* p) {
    if (!p)
        return false;
    for (int32_t i = 0; i < kTilePixels; ++i) {
        if (!(p[i] == JPixel16{}))
            return false;
    }
    return true;
}

bool bytesHold(const std::vector<unsigned char>& bytes, uint16_t v) {
    return bytes.size() == size_t(kTileBytes) &&
           holds(reinterpret_cast<const JPixel16*>(bytes.data()), v);
}

// Whether every page of a buffer is resident, without touching it.
bool resident(const JPixel16* p) {
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages(size_t(kTileBytes / page));
    if (!p || mincore(const_cast<JPixel16*>(p), size_t(kTileBytes), pages.data()) != 0)
        return false;
    return std::all_of(pages.begin(), pages.end(), [](unsigned char c) { return (c & 1) != 0; });
}

bool isListed(const JTile& t) {
    return t.next != nullptr;
}

// Waits for a condition that another thread makes true; fails the test
// instead of hanging when it never comes.
template <typename F>
bool eventually(F condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A one-shot gate that store hooks wait at.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }
    void waitOpen() {
        std::unique_lock<std::mutex> g(m_mutex);
        m_cond.wait(g, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

class TileCacheTest : public ::testing::Test {
protected:
    void start(int64_t cacheBytes, int32_t tileCount = 16, bool prefetch = false,
               bool lazyWrite = false) {
        cache = std::make_unique<JTileCache>([this] { return clockMs.load(); });
        auto s = std::make_unique<MemTileStore>();
        store = s.get();
        alive = std::make_shared<std::atomic<bool>>(false);
        store->watchLifetime(alive);
        configure(*store);
        cache->init(std::move(s), cacheBytes, prefetch, lazyWrite);
        count = tileCount;
        tiles.reset(new JTile[size_t(tileCount)]);
        cache->initTiles(tiles.get(), tileCount);
        for (int32_t i = 0; i < tileCount; ++i)
            tiles[i].column = i;
    }
    void startBuffers(int64_t buffers, int32_t tileCount = 16) {
        start(buffers * kTileBytes, tileCount);
    }
    virtual void configure(MemTileStore&) {}

    JTile& t(int32_t i) { return tiles[i]; }
    void put(int32_t i, uint16_t v) {
        cache->lock(tiles.get(), i, i);
        fill(t(i).pixels(), v);
        cache->unlockModified(tiles.get(), i, i);
    }
    void touch(int32_t i) {
        cache->lock(tiles.get(), i, i);
        cache->unlock(tiles.get(), i, i);
    }
    bool has(int32_t i, uint16_t v) {
        cache->lock(tiles.get(), i, i);
        const bool ok = holds(t(i).pixels(), v);
        cache->unlock(tiles.get(), i, i);
        return ok;
    }
    int64_t buffers() const {
        int64_t b = 0, s = 0;
        cache->usage(b, s);
        return b / kTileBytes;
    }
    int64_t storeWrites() const { return store->writes.load(); }

    std::atomic<int64_t> clockMs{0};
    int32_t count = 0;
    std::unique_ptr<JTile[]> tiles;     // destroyed after the cache, which may
    std::unique_ptr<JTileCache> cache;  // still list some of them
    MemTileStore* store = nullptr;
    std::shared_ptr<std::atomic<bool>> alive;
};

}  // namespace

TEST(JTileList, OrderAndUnlink) {
    JTileList list;
    JTile a, b, c;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.removeBack(), nullptr);
    list.pushFront(&a);
    list.pushFront(&b);
    list.append(&c);  // front to back: b, a, c
    EXPECT_EQ(list.back(), &c);
    EXPECT_EQ(list.before(&c), &a);
    EXPECT_EQ(list.before(&b), nullptr);
    JTileList::unlink(&a);
    JTileList::unlink(&a);  // in no list: unchanged
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(list.before(&c), &b);
    EXPECT_EQ(list.removeFront(), &b);
    EXPECT_EQ(list.removeBack(), &c);
    EXPECT_TRUE(list.isEmpty());
    list.append(&a);
    list.append(&b);
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(b.previous, nullptr);
}

TEST(JTileCacheStatic, HelpersAndStripes) {
    std::vector<JPixel16> tile(kTilePixels), col(128), back(kTilePixels);
    fill(tile.data(), 3);
    tileColumnToPixels(tile.data() + 5, col.data(), 128);
    for (int32_t y = 0; y < 128; ++y)
        EXPECT_EQ(col[size_t(y)], tile[size_t(y * 128 + 5)]);
    pixelsToTileColumn(col.data(), back.data() + 5, 128);
    EXPECT_EQ(back[size_t(127 * 128 + 5)], tile[size_t(127 * 128 + 5)]);

    JPixel16* a = allocTileBuffer();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
    copyTileBuffer(a, tile.data());
    EXPECT_TRUE(holds(a, 3));
    freeTileBuffer(a);

    // The stripe follows the descriptor's address: (a + (a >> 8)) mod 31.
    JTileCache cache;
    std::vector<JTile> many(310);
    cache.initTiles(many.data(), int32_t(many.size()));
    std::map<uintptr_t, JMutex*> byIndex;
    std::set<JMutex*> used;
    for (JTile& t : many) {
        const uintptr_t adr = reinterpret_cast<uintptr_t>(&t);
        auto [it, fresh] = byIndex.emplace((adr + (adr >> 8)) % 31, t.stripe);
        EXPECT_EQ(it->second, t.stripe);
        used.insert(t.stripe);
        EXPECT_EQ(t.slot, -1);
        EXPECT_EQ(t.pixels(), nullptr);
        EXPECT_EQ(t.state.load(), JTile::kClean);
    }
    EXPECT_EQ(used.size(), byIndex.size());
    EXPECT_EQ(used.size(), 31u);

    JTile x, y;
    x.row = 3, x.column = 14, y.row = 1, y.column = 15;  // strips 0 and 1
    EXPECT_TRUE(tileByStrip(&x, &y));
    EXPECT_FALSE(tileByRow(&x, &y));
    EXPECT_TRUE(tileByColumn(&x, &y));
    y.column = 0;  // same strip: by row
    EXPECT_FALSE(tileByStrip(&x, &y));
}

// ---------------------------------------------------------------------------
// Residency and eviction

TEST_F(TileCacheTest, ContentSurvivesPagingAndNewTilesReadAsZeros) {
    startBuffers(1);
    cache->lock(tiles.get(), 0, 0);
    EXPECT_TRUE(allZero(t(0).pixels()));
    fill(t(0).pixels(), 11);
    cache->unlockModified(tiles.get(), 0, 0);
    put(1, 22);  // evicts tile 0: written to its slot, the first one
    EXPECT_EQ(t(0).pixels(), nullptr);
    EXPECT_EQ(t(0).slot, 0);
    EXPECT_TRUE(bytesHold(store->slotBytes(0), 11));
    EXPECT_TRUE(has(0, 11));
    EXPECT_TRUE(has(1, 22));
    EXPECT_EQ(buffers(), 1);
}

// A new tile gets zeros whichever buffer it is lent: one the cache has never
// lent (left as the system mapped it), one given back by a release on top of
// those, one taken from an evicted tile, and one kept from before a new init.
TEST_F(TileCacheTest, NewTilesReadAsZerosFromFreshAndUsedBuffers) {
    startBuffers(3);
    put(0, 11);                           // a buffer never lent before
    cache->releaseTiles(tiles.get(), 1);  // its buffer back, on top of two unused ones
    cache->lock(tiles.get(), 1, 1);
    EXPECT_TRUE(allZero(t(1).pixels())) << "the released buffer";
    fill(t(1).pixels(), 22);
    cache->unlockModified(tiles.get(), 1, 1);
    for (int32_t i = 2; i <= 3; ++i) {
        cache->lock(tiles.get(), i, i);
        EXPECT_TRUE(allZero(t(i).pixels())) << "tile " << i;
        fill(t(i).pixels(), uint16_t(30 + i));
        cache->unlockModified(tiles.get(), i, i);
    }
    cache->lock(tiles.get(), 4, 4);  // evicts a tile with content
    EXPECT_TRUE(allZero(t(4).pixels())) << "an evicted tile's buffer";
    fill(t(4).pixels(), 44);
    cache->unlockModified(tiles.get(), 4, 4);
    EXPECT_EQ(buffers(), 3);

    cache->releaseTiles(tiles.get(), count);
    cache->shutdown();
    cache->init(std::make_unique<MemTileStore>(), 3 * kTileBytes, false, false);
    for (int32_t i = 0; i < 3; ++i) {
        cache->lock(tiles.get(), i, i);
        EXPECT_TRUE(allZero(t(i).pixels())) << "kept buffer, tile " << i;
        cache->unlock(tiles.get(), i, i);
    }
    EXPECT_EQ(buffers(), 3);
}

// The tiles a new raster declares have their buffers faulted in by the
// warmer threads before they are lent, so that a fresh program's reader does
// not take every first-touch fault itself; populating writes nothing, so the
// buffers still read as zeros and are lent as never written. Tiles that will
// reuse buffers given back ask for nothing: a second image must not fault in
// memory that only the first needed.
TEST_F(TileCacheTest, WarmersFaultInTheBuffersOfNewTilesAndLeaveThemZero) {
    start(1024 * kTileBytes, 24);
    ASSERT_TRUE(eventually([&] { return !cache->isWarming(); }));
    for (int32_t i = 0; i < count; ++i) {
        cache->lock(tiles.get(), i, i);
        EXPECT_TRUE(resident(t(i).pixels())) << "tile " << i;
        EXPECT_TRUE(allZero(t(i).pixels())) << "tile " << i;
        fill(t(i).pixels(), uint16_t(i + 1));
        cache->unlockModified(tiles.get(), i, i);
    }
    // The reader may run ahead of the warmers, which then keep ahead of it.
    JTile more[200];
    cache->initTiles(more, 200);
    for (int32_t i = 0; i < 200; ++i) {
        cache->lock(more, i, i);
        EXPECT_TRUE(allZero(more[i].pixels())) << "new tile " << i;
        fill(more[i].pixels(), uint16_t(100 + i));
        cache->unlockModified(more, i, i);
    }
    ASSERT_TRUE(eventually([&] { return !cache->isWarming(); }));
    for (int32_t i = 0; i < count; ++i)
        EXPECT_TRUE(has(i, uint16_t(i + 1))) << "tile " << i;
    for (int32_t i = 0; i < 200; ++i)
        EXPECT_TRUE([&] {
            cache->lock(more, i, i);
            const bool ok = holds(more[i].pixels(), uint16_t(100 + i));
            cache->unlock(more, i, i);
            return ok;
        }()) << "new tile "
             << i;

    cache->releaseTiles(more, 200);
    JTile again[200];
    cache->initTiles(again, 200);
    EXPECT_FALSE(cache->isWarming()) << "200 written buffers are free for them";
    cache->releaseTiles(again, 200);
}

// The warmers go no further than the declared tiles that will still take a
// buffer: once the tiles to be written have theirs, the buffers that follow
// (here taken by tiles declared as not to be written, a pyramid's coarser
// levels) were not faulted in for nothing. Only those sharing a large page
// with the taken ones may be resident.
TEST_F(TileCacheTest, WarmersStopAtTheTilesThatWillBeWritten) {
    start(1024 * kTileBytes, 24);
    for (int32_t i = 0; i < count; ++i)
        put(i, uint16_t(i + 1));
    ASSERT_TRUE(eventually([&] { return !cache->isWarming(); }));
    JTile levels[64];
    cache->initTiles(levels, 64, false);
    EXPECT_FALSE(cache->isWarming());
    // Lent as never written, so locking touches none of their pages; all are
    // looked at before any is read, as a read maps zeros over a large page.
    cache->lock(levels, 0, 63);
    int32_t warm = 0;
    for (int32_t i = 0; i < 64; ++i)
        warm += resident(levels[i].pixels()) ? 1 : 0;
    EXPECT_LE(warm, JTileCache::kWarmBatch) << "of 64 buffers after the written tiles'";
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_TRUE(allZero(levels[i].pixels())) << "level tile " << i;
    cache->unlock(levels, 0, 63);
    cache->releaseTiles(levels, 64);
}

struct SizeCase {
    int64_t bytes;
    int64_t buffers;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.bytes << " bytes";
}

class TileCacheSize : public TileCacheTest, public ::testing::WithParamInterface<SizeCase> {};

// Whole buffers only; below one buffer the cache holds only what is locked at once.
TEST_P(TileCacheSize, BuffersFollowTheSizeAndGrowOnlyForLockedTiles) {
    start(GetParam().bytes);
    const int64_t n = GetParam().buffers;
    EXPECT_EQ(buffers(), n);
    cache->lock(tiles.get(), 0, 2);
    EXPECT_EQ(buffers(), std::max<int64_t>(n, 3));
    cache->unlockModified(tiles.get(), 0, 2);
    cache->lock(tiles.get(), 3, 4);
    cache->unlock(tiles.get(), 3, 4);
    EXPECT_EQ(buffers(), std::max<int64_t>(n, 3));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TileCacheSize,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{-5, 0}, SizeCase{131071, 0},
                                           SizeCase{131072, 1}, SizeCase{2 * 131072 + 5, 2},
                                           SizeCase{6 * 131072, 6}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             const int64_t b = info.param.bytes;
                             return (b < 0 ? "minus" + std::to_string(-b) : std::to_string(b)) +
                                    "bytes";
                         });

TEST_F(TileCacheTest, TileLockedTwiceStaysUntilUnlockedTwice) {
    startBuffers(1);
    cache->lock(tiles.get(), 0, 0);
    cache->lock(tiles.get(), 0, 0);
    JPixel16* kept = t(0).pixels();
    fill(kept, 5);
    cache->unlockModified(tiles.get(), 0, 0);
    EXPECT_FALSE(isListed(t(0)));
    touch(1);  // may not take tile 0's buffer
    EXPECT_EQ(t(0).pixels(), kept);
    EXPECT_EQ(buffers(), 2);
    cache->unlock(tiles.get(), 0, 0);
    EXPECT_TRUE(isListed(t(0)));
    EXPECT_EQ(t(0).state.load(), JTile::kDirty);  // the modification is remembered
}

TEST_F(TileCacheTest, CleanTilesGoBeforeDirtyOnesAndDirtyOnesOnlyAfterWriting) {
    startBuffers(3);
    put(0, 1);  // dirty, least recently used
    touch(1);   // clean
    touch(2);   // clean, most recent
    touch(3);   // evicts clean 1 (the older clean tile), not dirty 0
    EXPECT_EQ(t(1).pixels(), nullptr);
    EXPECT_NE(t(0).pixels(), nullptr);
    EXPECT_EQ(storeWrites(), 0);
    EXPECT_EQ(t(1).slot, -1);  // a clean tile that was never written has nothing to keep
    touch(4);                  // evicts clean 2
    touch(5);                  // evicts clean 3
    EXPECT_NE(t(0).pixels(), nullptr);
    cache->lock(tiles.get(), 6, 7);  // the buffers of clean 4 and 5
    EXPECT_NE(t(0).pixels(), nullptr);
    EXPECT_EQ(storeWrites(), 0);
    cache->lock(tiles.get(), 8, 8);  // no clean tile left: dirty 0 is written out
    EXPECT_EQ(t(0).pixels(), nullptr);
    EXPECT_EQ(storeWrites(), 1);
    EXPECT_TRUE(bytesHold(store->slotBytes(t(0).slot), 1));
    cache->unlock(tiles.get(), 6, 8);
    EXPECT_TRUE(has(0, 1));
}

TEST_F(TileCacheTest, UnlockModifiedMakesACleanTileDirty) {
    startBuffers(1);
    put(0, 9);
    touch(1);  // writes 0
    cache->lock(tiles.get(), 0, 0);
    EXPECT_EQ(t(0).state.load(), JTile::kClean);
    cache->unlockModified(tiles.get(), 0, 0);  // no pixel changed, but declared modified
    EXPECT_EQ(t(0).state.load(), JTile::kDirty);
    const int64_t before = storeWrites();
    touch(1);
    EXPECT_EQ(storeWrites(), before + 1);
}

// ---------------------------------------------------------------------------
// Writer pass

TEST_F(TileCacheTest, WriterPassWritesOnlyTilesOlderThanTheDelay) {
    startBuffers(4);
    clockMs = 0;
    put(0, 1);  // stamped with the current time, 0
    clockMs = 1000;
    EXPECT_FALSE(cache->writeAgedTiles(8));  // exactly the delay old: not yet
    EXPECT_EQ(storeWrites(), 0);
    put(1, 2);  // stamped 1000 (the pass refreshed the time)
    clockMs = 1001;
    EXPECT_TRUE(cache->writeAgedTiles(8));
    EXPECT_EQ(storeWrites(), 1);
    EXPECT_EQ(t(0).state.load(), JTile::kClean);
    EXPECT_EQ(t(1).state.load(), JTile::kDirty);
    EXPECT_TRUE(bytesHold(store->slotBytes(t(0).slot), 1));

    cache->setWriteDelay(0);
    EXPECT_EQ(cache->writeDelay(), 0);
    clockMs = 1002;
    EXPECT_TRUE(cache->writeAgedTiles(8));
    EXPECT_FALSE(cache->writeAgedTiles(8));
    EXPECT_EQ(storeWrites(), 2);
}

TEST_F(TileCacheTest, WrittenTileIsTheFirstToBeReused) {
    startBuffers(2);
    touch(0);   // clean, older
    put(1, 7);  // dirty, newer
    clockMs = 5000;
    ASSERT_TRUE(cache->writeAgedTiles(8));
    touch(2);  // takes the background-written tile's buffer, not the older clean one
    EXPECT_EQ(t(1).pixels(), nullptr);
    EXPECT_NE(t(0).pixels(), nullptr);
    EXPECT_EQ(storeWrites(), 1);  // no second write at eviction
    EXPECT_TRUE(has(1, 7));
}

TEST_F(TileCacheTest, PassTakesEightOldestAndWritesThemInSlotOrder) {
    startBuffers(12);
    for (int32_t i = 0; i < 8; ++i)
        put(i, uint16_t(i));
    clockMs = 2000;
    ASSERT_TRUE(cache->writeAgedTiles(8));  // slots 0..7 in least-recent-first order
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(t(i).slot, i);
    // Modified again newest-first, so the oldest now hold the highest slots;
    // then four more tiles without slots.
    for (int32_t i = 7; i >= 0; --i)
        put(i, uint16_t(100 + i));
    for (int32_t i = 8; i < 12; ++i)
        put(i, uint16_t(100 + i));
    store->clearEvents();
    clockMs = 4000;
    ASSERT_TRUE(cache->writeAgedTiles(8));
    std::vector<int32_t> writtenSlots;
    for (const auto& e : store->events()) {
        if (e.op == Op::WriteSlot)
            writtenSlots.push_back(e.slot);
    }
    EXPECT_EQ(writtenSlots, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int32_t i = 8; i < 12; ++i)
        EXPECT_EQ(t(i).state.load(), JTile::kDirty);
    ASSERT_TRUE(cache->writeAgedTiles(8));  // the remaining four
    EXPECT_FALSE(cache->writeAgedTiles(8));
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(bytesHold(store->slotBytes(t(i).slot), uint16_t(100 + i))) << i;
    }
}

// Writing ahead: once fewer than an eighth of the buffers are free or clean,
// a pass writes the least recently used dirty tiles whatever their age, so
// that a locker finds a clean buffer; with enough clean ones it waits for age.
TEST_F(TileCacheTest, PassWritesAheadWhileCleanBuffersRunShort) {
    startBuffers(16, 32);
    clockMs = 0;
    for (int32_t i = 0; i < 14; ++i)
        put(i, uint16_t(i));  // 2 free buffers left: the reserve of 16 / 8
    EXPECT_FALSE(cache->writeAgedTiles(8));
    put(14, 14);  // 1 left: one tile short
    ASSERT_TRUE(cache->writeAgedTiles(8));
    EXPECT_EQ(storeWrites(), 1);
    EXPECT_EQ(t(0).state.load(), JTile::kClean);  // the least recently used
    EXPECT_FALSE(cache->writeAgedTiles(8));

    put(15, 15);
    put(16, 16);  // takes the clean buffer without writing anything
    EXPECT_EQ(storeWrites(), 1);
    ASSERT_TRUE(cache->writeAgedTiles(8));  // two short now
    EXPECT_EQ(storeWrites(), 3);
    EXPECT_EQ(t(1).state.load(), JTile::kClean);
    EXPECT_EQ(t(2).state.load(), JTile::kClean);
    EXPECT_EQ(t(3).state.load(), JTile::kDirty);
    for (int32_t i = 0; i <= 16; ++i)
        EXPECT_TRUE(has(i, uint16_t(i))) << i;
}

// A cache of fewer than eight buffers keeps no reserve.
TEST_F(TileCacheTest, SmallCacheNeverWritesAhead) {
    startBuffers(7);
    for (int32_t i = 0; i < 7; ++i)
        put(i, uint16_t(i));
    EXPECT_FALSE(cache->writeAgedTiles(8));
    EXPECT_EQ(storeWrites(), 0);
}

// Discarded content is worthless: neither the writer nor an eviction writes
// it, and its buffer is the first to be reused, before older clean tiles.
TEST_F(TileCacheTest, DiscardedTileLeavesTheDirtyListAndIsNeverWritten) {
    startBuffers(2);
    touch(1);  // clean, least recently used
    put(0, 4);
    cache->markClean(tiles.get(), 1);
    EXPECT_EQ(t(0).state.load(), JTile::kClean);
    EXPECT_TRUE(isListed(t(0)));
    clockMs = 3000;
    EXPECT_FALSE(cache->writeAgedTiles(8));
    touch(2);
    EXPECT_EQ(t(0).pixels(), nullptr);
    EXPECT_NE(t(1).pixels(), nullptr);
    EXPECT_EQ(storeWrites(), 0);
    EXPECT_EQ(t(0).slot, -1);
}

// A discard that meets the writer copying the tile waits for the pass; when
// that copy fails, the tile still must not come back as dirty content.
TEST_F(TileCacheTest, TileDiscardedDuringAFailedWriteStaysClean) {
    startBuffers(2);
    put(0, 4);
    store->onWrite = [&](int32_t) { cache->markClean(tiles.get(), 1); };
    store->writeFailure.arm(1);
    clockMs = 2000;
    EXPECT_TRUE(cache->writeAgedTiles(8));
    store->onWrite = nullptr;
    EXPECT_EQ(t(0).state.load(), JTile::kClean);
    EXPECT_TRUE(isListed(t(0)));
    clockMs = 4000;
    EXPECT_FALSE(cache->writeAgedTiles(8));
    EXPECT_EQ(storeWrites(), 0);
}

// A tile locked while the writer copies it waits for the copy, so the slot
// gets the pixels as they were; the change makes it dirty for a later pass.
// Discarding the tile during the copy must not let the locker skip the wait.
class TileCacheWriteOverlap : public TileCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TileCacheWriteOverlap, TileModifiedDuringItsWriteIsDirtyAgainAndWrittenLater) {
    const bool discard = GetParam();
    std::atomic<bool> entered{false};
    std::thread modifier;
    startBuffers(2);
    put(0, 1);
    store->onWrite = [&](int32_t) {
        if (modifier.joinable())
            return;
        if (discard)
            cache->markClean(tiles.get(), 1);
        modifier = std::thread([&] {
            entered = true;
            cache->lock(tiles.get(), 0, 0);
            fill(t(0).pixels(), 2);
            cache->unlockModified(tiles.get(), 0, 0);
        });
        // Give a locker that does not wait the chance to change the pixels.
        while (!entered)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    clockMs = 2000;
    ASSERT_TRUE(cache->writeAgedTiles(8));
    modifier.join();
    store->onWrite = nullptr;
    EXPECT_TRUE(bytesHold(store->slotBytes(t(0).slot), 1));
    EXPECT_EQ(t(0).state.load(), JTile::kDirty);
    EXPECT_TRUE(isListed(t(0)));
    clockMs = 4000;
    ASSERT_TRUE(cache->writeAgedTiles(8));
    EXPECT_TRUE(bytesHold(store->slotBytes(t(0).slot), 2));
    EXPECT_EQ(t(0).state.load(), JTile::kClean);
}

INSTANTIATE_TEST_SUITE_P(Discard, TileCacheWriteOverlap, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Discarded" : "Kept");
                         });

// ---------------------------------------------------------------------------
// Failures of the store

enum class Fault { ReadFirst, ReadSecondOfRange, VictimWrite, VictimSlot, SecondVictimWrite };

struct FaultCase {
    const char* name;
    Fault fault;
    int32_t first;  // locks tiles first..last: 0 and 1 are in the store, 4 and 5 new
    int32_t last;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class TileCacheFault : public TileCacheTest, public ::testing::WithParamInterface<FaultCase> {};

// Tiles 0 and 1 live only in the store; 2 and 3 are dirty in the two buffers.
// Whatever fails, the caller gets the store's JEx, every lock is given back,
// no tile has a buffer it did not read, and every tile's content survives.
// An eviction that cannot write fails the lock of new tiles, whose content
// would need space; reading stored tiles past it is the next test.
TEST_P(TileCacheFault, LockFailsCleanly) {
    const FaultCase& c = GetParam();
    startBuffers(2, 6);
    put(0, 10);
    put(1, 11);
    put(2, 12);
    put(3, 13);
    ASSERT_EQ(t(0).pixels(), nullptr);
    ASSERT_EQ(t(1).pixels(), nullptr);
    ASSERT_EQ(t(2).slot, -1);
    std::string message;
    switch (c.fault) {
        case Fault::ReadFirst:
            store->readFailure.arm(1);
            message = "Couldn't read from scratch file: Couldn't read from scratch file: injected";
            break;
        case Fault::ReadSecondOfRange:
            store->readFailure.arm(2);
            message = "Couldn't read from scratch file: Couldn't read from scratch file: injected";
            break;
        case Fault::VictimWrite:
            store->writeFailure.arm(1);
            message = "Couldn't write to scratch file: injected";
            break;
        case Fault::SecondVictimWrite:
            store->writeFailure.arm(2);
            message = "Couldn't write to scratch file: injected";
            break;
        case Fault::VictimSlot:
            store->allocFailure.arm(1);
            message = "Couldn't increase size of scratch file: injected";
            break;
    }
    try {
        cache->lock(tiles.get(), c.first, c.last);
        ADD_FAILURE() << "lock did not throw";
    } catch (const JEx& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(t(i).lockCount, 0) << i;
        // Listed exactly when resident and unlocked.
        EXPECT_EQ(isListed(t(i)), t(i).pixels() != nullptr) << i;
    }
    if (c.fault == Fault::VictimWrite || c.fault == Fault::VictimSlot) {
        EXPECT_TRUE(holds(t(2).pixels(), 12));  // the victim kept its unwritten content
        EXPECT_EQ(t(2).state.load(), JTile::kDirty);
    }
    store->readFailure.disarm();
    store->writeFailure.disarm();
    store->allocFailure.disarm();
    EXPECT_EQ(buffers(), 2);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(has(i, uint16_t(10 + i))) << i;
    cache->lock(tiles.get(), c.first, c.last);
    for (int32_t i = c.first; i <= c.last; ++i) {
        EXPECT_TRUE(i < 4 ? holds(t(i).pixels(), uint16_t(10 + i)) : allZero(t(i).pixels())) << i;
    }
    cache->unlock(tiles.get(), c.first, c.last);
    // No buffer went missing: two tiles locked at once fit in the two buffers.
    EXPECT_EQ(buffers(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TileCacheFault,
    ::testing::Values(FaultCase{"ReadFirst", Fault::ReadFirst, 0, 0},
                      FaultCase{"ReadSecondOfRange", Fault::ReadSecondOfRange, 0, 1},
                      FaultCase{"VictimWrite", Fault::VictimWrite, 4, 4},
                      FaultCase{"VictimSlot", Fault::VictimSlot, 4, 4},
                      FaultCase{"SecondVictimWrite", Fault::SecondVictimWrite, 4, 5}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A full scratch disk (no slot for the dirty tiles in the buffers) or a
// store that fails every write must not make the tiles it already holds
// unreadable: each is read into an extra buffer, which goes back to the clean
// list at unlock, and the dirty tiles keep their content for a later write.
class TileCacheStuckVictims : public TileCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TileCacheStuckVictims, StoredTilesStayReadable) {
    const bool fullDisk = GetParam();
    startBuffers(2, 6);
    for (int32_t i = 0; i < 4; ++i)
        put(i, uint16_t(10 + i));  // 0 and 1 in the store, 2 and 3 dirty in the buffers
    ASSERT_EQ(t(2).slot, -1);
    if (fullDisk) {
        store->allocFailure.arm(1, true);
    } else {
        store->writeFailure.arm(1, true);
    }
    EXPECT_TRUE(has(0, 10));
    EXPECT_TRUE(has(1, 11));
    EXPECT_EQ(buffers(), 3);  // the second read reused the first one's buffer
    cache->lock(tiles.get(), 0, 1);
    EXPECT_TRUE(holds(t(0).pixels(), 10));
    EXPECT_TRUE(holds(t(1).pixels(), 11));
    cache->unlock(tiles.get(), 0, 1);
    EXPECT_EQ(buffers(), 4);  // no more than the tiles locked at once
    for (int32_t i : {2, 3}) {
        EXPECT_TRUE(holds(t(i).pixels(), uint16_t(10 + i))) << i;
        EXPECT_EQ(t(i).state.load(), JTile::kDirty) << i;
    }
    store->allocFailure.disarm();
    store->writeFailure.disarm();
    clockMs = 2000;
    EXPECT_TRUE(cache->writeAgedTiles(8));
    for (int32_t i : {2, 3})
        EXPECT_TRUE(bytesHold(store->slotBytes(t(i).slot), uint16_t(10 + i))) << i;
}

INSTANTIATE_TEST_SUITE_P(Faults, TileCacheStuckVictims, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FullDisk" : "FailingWrites");
                         });

struct PassFaultCase {
    const char* name;
    bool slot;  // else a write fails
};

void PrintTo(const PassFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class TileCachePassFault : public TileCacheTest,
                           public ::testing::WithParamInterface<PassFaultCase> {};

TEST_P(TileCachePassFault, FailedPassKeepsTilesDirtyForTheNext) {
    startBuffers(4);
    for (int32_t i = 0; i < 3; ++i)
        put(i, uint16_t(20 + i));
    if (GetParam().slot) {
        store->allocFailure.arm(2);
    } else {
        store->writeFailure.arm(2);
    }
    clockMs = 2000;
    EXPECT_TRUE(cache->writeAgedTiles(8));  // found tiles; the failure is not passed on
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t(i).state.load(), JTile::kDirty) << i;
        EXPECT_EQ(t(i).lockCount, 0);
        EXPECT_TRUE(isListed(t(i)));
    }
    EXPECT_FALSE(cache->writeAgedTiles(8));  // stamped now: not aged yet
    clockMs = 4000;
    EXPECT_TRUE(cache->writeAgedTiles(8));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t(i).state.load(), JTile::kClean);
        EXPECT_TRUE(bytesHold(store->slotBytes(t(i).slot), uint16_t(20 + i)));
    }
}

INSTANTIATE_TEST_SUITE_P(PassFaults, TileCachePassFault,
                         ::testing::Values(PassFaultCase{"Slot", true},
                                           PassFaultCase{"Write", false}),
                         [](const ::testing::TestParamInfo<PassFaultCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TileCacheTest, EvictingWithoutAStoreFailsAndKeepsTheDirtyTile) {
    cache = std::make_unique<JTileCache>();  // never initialised
    tiles.reset(new JTile[2]);
    cache->initTiles(tiles.get(), 2);
    cache->lock(tiles.get(), 0, 0);  // a buffer is made on demand
    fill(t(0).pixels(), 3);
    cache->unlockModified(tiles.get(), 0, 0);
    EXPECT_THROW(cache->lock(tiles.get(), 1, 1), JEx);  // 0 would have to be written
    EXPECT_EQ(t(1).lockCount, 0);
    EXPECT_TRUE(holds(t(0).pixels(), 3));
    EXPECT_TRUE(isListed(t(0)));
}

// ---------------------------------------------------------------------------
// Ordering between threads, staged with hooks in the store

// A thread that locks a tile while another evicts it waits until the content
// is in the slot, then reads that content.
TEST_F(TileCacheTest, LockerOfAnEvictedDirtyTileWaitsForItsWrite) {
    Gate gate;
    std::atomic<bool> writing{false};
    startBuffers(1);
    put(0, 31);
    store->onWrite = [&](int32_t) {
        writing = true;
        gate.waitOpen();
    };
    std::thread evictor([&] { touch(1); });
    ASSERT_TRUE(eventually([&] { return writing.load(); }));
    std::atomic<bool> loaded{false};
    bool content = false;
    std::thread locker([&] {
        try {
            content = has(0, 31);
        } catch (const JEx&) {
            content = false;  // read before the write: the slot was still empty
        }
        loaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(loaded.load());  // still waiting for the write
    gate.open();
    evictor.join();
    locker.join();
    EXPECT_TRUE(content);
    // The read of tile 0 began after its write ended.
    int64_t writeEnd = -1, readBegin = -1, i = 0;
    for (const auto& e : store->events()) {
        if (e.op == Op::WriteTile && !e.begin && writeEnd < 0)
            writeEnd = i;
        if (e.op == Op::Read && e.begin && readBegin < 0)
            readBegin = i;
        ++i;
    }
    EXPECT_GE(writeEnd, 0);
    EXPECT_GT(readBegin, writeEnd);
}

// An evicting thread whose oldest dirty victim shares a stripe held by another
// thread takes the next victim instead of waiting (waiting can deadlock).
TEST_F(TileCacheTest, EvictionSkipsAVictimWhoseStripeIsBusy) {
    startBuffers(3, 400);
    // Find V, T2 on one stripe and V2, T1 on two others.
    int32_t v = 0, t2 = -1, v2 = -1, t1 = -1;
    for (int32_t i = 1; i < count && (t2 < 0 || v2 < 0 || t1 < 0); ++i) {
        if (t(i).stripe == t(v).stripe) {
            if (t2 < 0)
                t2 = i;
        } else if (v2 < 0) {
            v2 = i;
        } else if (t(i).stripe != t(v2).stripe && t1 < 0) {
            t1 = i;
        }
    }
    ASSERT_TRUE(t2 > 0 && v2 > 0 && t1 > 0);
    put(t2, 40);  // dirty T2
    put(v, 41);   // dirty V
    put(v2, 42);  // dirty V2; dirty list front to back: V2, V, T2
    touch(t1);    // evicts T2 (written); T1 clean
    ASSERT_EQ(t(t2).pixels(), nullptr);
    ASSERT_NE(t(v).pixels(), nullptr);

    Gate gate;
    std::atomic<bool> reading{false};
    store->onRead = [&](int32_t) {
        reading = true;
        gate.waitOpen();
    };
    // X loads T2 under V's stripe (takes T1's clean buffer) and waits in the read.
    std::thread x([&] { touch(t2); });
    ASSERT_TRUE(eventually([&] { return reading.load(); }));
    // E loads T1 (no slot, no read): no free or clean buffer; V's stripe is held.
    auto e = std::async(std::launch::async, [&] { touch(t1); });
    if (e.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // E waits for X's stripe while holding the list mutex X needs next: a
        // deadlock that no gate can undo.
        std::fprintf(stderr, "Eviction waited for a busy stripe: deadlock\n");
        std::_Exit(1);
    }
    gate.open();
    x.join();
    e.get();
    EXPECT_EQ(t(v2).pixels(), nullptr);  // the next victim went instead
    store->onRead = nullptr;
    EXPECT_TRUE(has(v, 41));
    EXPECT_TRUE(has(v2, 42));
    EXPECT_TRUE(has(t2, 40));
}

// Releasing a tile that is being evicted waits for the write before its slot
// can be handed out again.
TEST_F(TileCacheTest, ReleaseWaitsForAnEvictionInFlight) {
    Gate gate;
    std::atomic<bool> writing{false};
    startBuffers(1);
    put(0, 50);
    store->onWrite = [&](int32_t) {
        writing = true;
        gate.waitOpen();
    };
    std::thread evictor([&] { touch(1); });
    ASSERT_TRUE(eventually([&] { return writing.load(); }));
    std::thread releaser([&] { cache->releaseTiles(tiles.get(), 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open();
    evictor.join();
    releaser.join();
    int64_t writeEnd = -1, freed = -1, i = 0;
    for (const auto& e : store->events()) {
        if (e.op == Op::WriteTile && !e.begin)
            writeEnd = i;
        if (e.op == Op::Free && freed < 0)
            freed = i;
        ++i;
    }
    EXPECT_GT(freed, writeEnd);
    EXPECT_GE(writeEnd, 0);
    EXPECT_EQ(t(0).slot, -1);
    EXPECT_EQ(t(0).pixels(), nullptr);
}

// ---------------------------------------------------------------------------
// Release, prefetch, reordering

TEST_F(TileCacheTest, ReleaseGivesSlotsAndBuffersBack) {
    startBuffers(2);
    put(0, 1);
    put(1, 2);
    put(2, 3);  // 0 written out
    const int64_t freeSlots = store->freeSlotCount();
    JMutex* stripe = t(0).stripe;
    cache->releaseTiles(tiles.get(), 3);
    EXPECT_EQ(store->freeSlotCount(), freeSlots + 1);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t(i).slot, -1);
        EXPECT_EQ(t(i).pixels(), nullptr);
        EXPECT_EQ(t(i).state.load(), JTile::kClean);
        EXPECT_FALSE(isListed(t(i)));
    }
    EXPECT_EQ(t(0).stripe, stripe);
    const int64_t writes = storeWrites();
    cache->lock(tiles.get(), 3, 4);  // from the pool: no eviction, no new buffer
    cache->unlock(tiles.get(), 3, 4);
    EXPECT_EQ(storeWrites(), writes);
    EXPECT_EQ(buffers(), 2);
    cache->lock(tiles.get(), 0, 0);
    EXPECT_TRUE(allZero(t(0).pixels()));  // released content is gone: a fresh tile
    cache->unlock(tiles.get(), 0, 0);
}

TEST_F(TileCacheTest, PrefetchQueueHoldsNineAndReleaseEmptiesIt) {
    startBuffers(4, 20);
    cache->requestPrefetch(tiles.get(), 0, 0);
    touch(1);
    cache->requestPrefetch(tiles.get(), 1, 1);  // resident: nothing queued
    for (int32_t i = 2; i < 14; ++i)
        cache->requestPrefetch(tiles.get(), i, i);
    ASSERT_TRUE(cache->prefetchNext());   // the oldest first: tile 0
    EXPECT_TRUE(allZero(t(0).pixels()));  // loaded, unlocked and listed
    EXPECT_EQ(t(0).lockCount, 0);
    EXPECT_TRUE(isListed(t(0)));
    int32_t served = 1;
    while (cache->prefetchNext())
        ++served;
    EXPECT_EQ(served, 9);
    for (int32_t i = 14; i < 18; ++i)
        cache->requestPrefetch(tiles.get(), i, i);
    cache->releaseTiles(tiles.get() + 19, 1);
    EXPECT_FALSE(cache->prefetchNext());
}

TEST_F(TileCacheTest, PrefetchThreadLoadsRequestedTiles) {
    start(4 * kTileBytes, 8, true, false);
    put(0, 61);
    cache->lock(tiles.get(), 1, 4);  // the fourth needs dirty 0's buffer
    cache->unlock(tiles.get(), 1, 4);
    ASSERT_EQ(t(0).pixels(), nullptr);
    cache->requestPrefetch(tiles.get(), 0, 0);
    EXPECT_TRUE(eventually([&] { return t(0).pixels() != nullptr; }));
    EXPECT_TRUE(has(0, 61));
}

struct SortCase {
    const char* name;
    void (JTileCache::*sort)();
    std::vector<int32_t> evictionOrder;  // of tiles 0..5
    bool sortsFreeSlots;
};

void PrintTo(const SortCase& c, std::ostream* os) {
    *os << c.name;
}

class TileCacheSort : public TileCacheTest, public ::testing::WithParamInterface<SortCase> {};

// After reordering, the back of each list (evicted first) holds the highest keys.
TEST_P(TileCacheSort, ReorderDecidesEvictionOrder) {
    const SortCase& c = GetParam();
    startBuffers(6, 12);
    // (row, column): strips are 15 columns wide.
    const int32_t rc[6][2] = {{0, 30}, {5, 0}, {2, 16}, {4, 14}, {1, 1}, {3, 29}};
    for (int32_t i = 0; i < 6; ++i) {
        t(i).row = rc[i][0];
        t(i).column = rc[i][1];
        touch(i);
    }
    store->clearEvents();
    (cache.get()->*c.sort)();
    bool sorted = false;
    for (const auto& e : store->events())
        sorted |= e.op == Op::Sort;
    EXPECT_EQ(sorted, c.sortsFreeSlots);
    std::vector<int32_t> order;
    for (int32_t k = 6; k < 12; ++k) {
        touch(k);
        for (int32_t i = 0; i < 6; ++i) {
            if (!t(i).pixels() && std::find(order.begin(), order.end(), i) == order.end()) {
                order.push_back(i);
            }
        }
    }
    EXPECT_EQ(order, c.evictionOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Sorts, TileCacheSort,
    ::testing::Values(SortCase{"ByRow", &JTileCache::sortByRow, {1, 3, 5, 2, 4, 0}, true},
                      SortCase{"ByColumn", &JTileCache::sortByColumn, {0, 5, 2, 3, 4, 1}, false},
                      // strips: 0 -> 2, 1 -> 0, 2 -> 1, 3 -> 0, 4 -> 0, 5 -> 1
                      SortCase{"ForStrips", &JTileCache::sortForStrips, {0, 5, 2, 1, 3, 4}, true}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST_F(TileCacheTest, SortKeepsDirtyTilesDirty) {
    startBuffers(3);
    put(0, 1);
    touch(1);
    t(0).row = 9;
    cache->sortByRow();
    EXPECT_EQ(t(0).state.load(), JTile::kDirty);
    touch(2);
    touch(3);  // the clean tiles go first
    EXPECT_NE(t(0).pixels(), nullptr);
    clockMs = 2000;
    EXPECT_TRUE(cache->writeAgedTiles(8));  // still found in the dirty list
}

// ---------------------------------------------------------------------------
// Life cycle

TEST_F(TileCacheTest, ShutdownStopsThreadsDeletesTheStoreAndIsRepeatable) {
    start(4 * kTileBytes, 8, true, true);
    put(0, 1);
    cache->setWriteDelay(0);
    clockMs = 100;
    // The writer thread runs its own passes.
    EXPECT_TRUE(eventually([&] { return storeWrites() > 0; }));
    cache->shutdown();
    EXPECT_FALSE(alive->load());
    cache->shutdown();
    // Init again after a shutdown, with another store.
    auto s = std::make_unique<MemTileStore>();
    auto alive2 = std::make_shared<std::atomic<bool>>(false);
    s->watchLifetime(alive2);
    cache->init(std::move(s), 4 * kTileBytes, true, true);
    EXPECT_EQ(buffers(), 4);  // the earlier buffers count
    EXPECT_THROW(cache->init(std::make_unique<MemTileStore>(), 0, false, false), JEx);
    EXPECT_TRUE(alive2->load());
    cache->releaseTiles(tiles.get(), count);
    cache.reset();  // the destructor shuts down by itself
    EXPECT_FALSE(alive2->load());

    JTileCache idle;  // never initialised
    idle.shutdown();
    idle.shutdown();
}

// ---------------------------------------------------------------------------
// With the scratch file on disk

TEST(JTileCacheScratch, PagesThroughTheFileWhichShutdownDeletes) {
    TestDir dir;
    const QString path = dir.file(QStringLiteral("CVScratchFile1000"));
    JTileCache cache;
    cache.init(path, 131072, false, true);
    EXPECT_TRUE(QFileInfo::exists(path));
    std::vector<JTile> tiles(2);
    cache.initTiles(tiles.data(), 2);
    cache.lock(tiles.data(), 0, 0);
    fill(tiles[0].pixels(), 77);
    cache.unlockModified(tiles.data(), 0, 0);
    cache.lock(tiles.data(), 1, 1);  // the one buffer: tile 0 goes to slot 0
    cache.unlock(tiles.data(), 1, 1);
    EXPECT_EQ(tiles[0].slot, 0);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray first = f.read(kTileBytes);
        ASSERT_EQ(first.size(), kTileBytes);
        EXPECT_TRUE(holds(reinterpret_cast<const JPixel16*>(first.constData()), 77));
    }
    int64_t bufferBytes = 0, scratchBytes = 0;
    cache.usage(bufferBytes, scratchBytes);
    EXPECT_EQ(bufferBytes, kTileBytes);
    EXPECT_EQ(scratchBytes, 16777216);  // one growth of 128 slots
    cache.lock(tiles.data(), 0, 0);
    EXPECT_TRUE(holds(tiles[0].pixels(), 77));
    cache.unlock(tiles.data(), 0, 0);
    cache.releaseTiles(tiles.data(), 2);

    cache.shutdown();
    EXPECT_FALSE(QFileInfo::exists(path));
    cache.usage(bufferBytes, scratchBytes);
    EXPECT_EQ(scratchBytes, 0);
    cache.shutdown();
}

// The start-up retries init with another folder after a failure; a failed
// init leaves nothing behind and never touches a file that exists.
TEST(JTileCacheScratch, FailedOpenLeavesTheCacheUntouched) {
    TestDir dir;
    const QString taken = dir.file(QStringLiteral("CVScratchFile1000"));
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    JTileCache cache;
    for (const QString& bad : {QStringLiteral("/nonexistent-dir/CVScratchFile1000"), taken}) {
        try {
            cache.init(bad, 4 * kTileBytes, true, true);
            ADD_FAILURE() << "init did not throw";
        } catch (const JEx& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Unable to open file")) << e.what();
        }
        int64_t b = -1, s = -1;
        cache.usage(b, s);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(s, 0);
    }
    EXPECT_EQ(QFileInfo(taken).size(), 4);
    const QString good = dir.file(QStringLiteral("CVScratchFile1001"));
    cache.init(good, 2 * kTileBytes, true, true);
    int64_t b = -1, s = -1;
    cache.usage(b, s);
    EXPECT_EQ(b, 2 * kTileBytes);
    cache.shutdown();
    EXPECT_FALSE(QFileInfo::exists(good));
    EXPECT_TRUE(QFileInfo::exists(taken));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
int64_t addressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    statm >> pages;
    return pages * int64_t(sysconf(_SC_PAGESIZE));
}

// With too little address space for the buffers asked for, init throws, frees
// what it took and closes the store; what it took fits again afterwards.
void allocationFailureChild() {
    JTileCache cache;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(addressSpaceBytes() + (320 << 20));
    setrlimit(RLIMIT_AS, &limit);
    auto store = std::make_unique<MemTileStore>();
    auto alive = std::make_shared<std::atomic<bool>>(false);
    store->watchLifetime(alive);
    bool threw = false;
    try {
        cache.init(std::move(store), int64_t(4) << 30, true, true);
    } catch (const JEx& e) {
        threw = std::string(e.what()) == "Unable to allocate memory";
    }
    int64_t b = -1, s = -1;
    cache.usage(b, s);
    bool retried = false;
    try {
        cache.init(std::make_unique<MemTileStore>(), 256 << 20, false, false);
        retried = true;
    } catch (const JEx&) {
    }
    std::exit(threw && !alive->load() && b == 0 && retried ? 0 : 1);
}

TEST(JTileCacheInit, FailedAllocationIsAllOrNothing) {
    EXPECT_EXIT(allocationFailureChild(), ::testing::ExitedWithCode(0), "");
}
#endif
