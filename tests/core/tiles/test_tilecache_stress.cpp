// Tile cache under load: eight threads lock, check, change and unlock random
// tiles of a cache far smaller than the tiles in use, while the writer and the
// prefetch thread run, and every tile must end with its last change. A
// watchdog ends the run as a failure when no thread makes progress, so a
// deadlock fails instead of hanging.
//
// CALVORA_STRESS_OPS sets the operations per thread (the full soak is 100000).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/jex.h"
#include "core/tiles/jtilecache.h"
#include "support/memtilestore.h"

namespace {

// Under the sanitizers every copied byte is checked, so the store keeps only
// the stamp pixels there and the run is shorter.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
constexpr int64_t kDefaultOps = 20000;
constexpr int kStallSeconds = 120;
#else
constexpr bool kSanitized = false;
constexpr int64_t kDefaultOps = 40000;
constexpr int kStallSeconds = 30;
#endif

constexpr int32_t kThreads = 8;
constexpr int32_t kArrays = 10;  // like the tile rows of a raster
constexpr int32_t kPerArray = 20;
constexpr int32_t kTiles = kArrays * kPerArray;
constexpr int32_t kLaneRows = kTileSize / kThreads;

int64_t opsPerThread() {
    if (const char* env = std::getenv("CALVORA_STRESS_OPS")) {
        const int64_t n = std::atoll(env);
        if (n > 0)
            return n;
    }
    return kDefaultOps;
}

// Each thread owns one lane (16 rows) of every tile, so threads that lock the
// same tile at once never write the same pixels. Three pixels of a lane carry
// the tile's number and the lane's sequence stamp; a torn, stale or misplaced
// tile shows up as a wrong stamp or number.
int32_t stampPixel(int32_t lane, int32_t k) {
    const int32_t base = lane * kLaneRows * kTileSize;
    return k == 0   ? base
           : k == 1 ? base + kLaneRows * kTileSize / 2 + 37
                    : base + kLaneRows * kTileSize - 1;
}

void writeStamp(JPixel16* p, int32_t tile, int32_t lane, uint32_t stamp) {
    for (int32_t k = 0; k < 3; ++k) {
        p[stampPixel(lane, k)] =
            JPixel16{uint16_t(tile), uint16_t(lane), uint16_t(stamp), uint16_t(stamp >> 16)};
    }
}

bool stampIs(const JPixel16* p, int32_t tile, int32_t lane, uint32_t stamp) {
    for (int32_t k = 0; k < 3; ++k) {
        if (!(p[stampPixel(lane, k)] ==
              JPixel16{uint16_t(tile), uint16_t(lane), uint16_t(stamp), uint16_t(stamp >> 16)})) {
            return false;
        }
    }
    return true;
}

// Fails the process when the progress counter stands still too long.
class Watchdog {
public:
    explicit Watchdog(const std::atomic<int64_t>& progress) : m_progress(progress) {
        m_thread = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_done = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> g(m_mutex);
        int64_t last = -1;
        int idle = 0;
        while (!m_done) {
            m_cond.wait_for(g, std::chrono::seconds(1));
            const int64_t now = m_progress.load();
            idle = now == last ? idle + 1 : 0;
            last = now;
            if (idle >= kStallSeconds) {
                std::fprintf(stderr, "No progress for %d s at %lld operations: deadlock\n",
                             kStallSeconds, static_cast<long long>(now));
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    const std::atomic<int64_t>& m_progress;
    std::mutex m_mutex;  // guards m_done
    std::condition_variable m_cond;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace

TEST(TileCacheStress, EveryTileKeepsItsLastStamp) {
    const int64_t ops = opsPerThread();
    JTileCache cache;
    auto owned = std::make_unique<MemTileStore>();
    MemTileStore* store = owned.get();
    if (kSanitized) {
        for (int32_t lane = 0; lane < kThreads; ++lane) {
            for (int32_t k = 0; k < 3; ++k)
                store->keptPixels.push_back(stampPixel(lane, k));
        }
    }
    cache.init(std::move(owned), 8 * kTileBytes, true, true);
    cache.setWriteDelay(1);

    std::vector<std::unique_ptr<JTile[]>> arrays;
    for (int32_t a = 0; a < kArrays; ++a) {
        arrays.emplace_back(new JTile[kPerArray]);
        cache.initTiles(arrays.back().get(), kPerArray);
        for (int32_t c = 0; c < kPerArray; ++c) {
            arrays.back()[c].row = a;
            arrays.back()[c].column = c;
        }
    }
    auto id = [](int32_t a, int32_t c) { return a * kPerArray + c; };
    for (int32_t a = 0; a < kArrays; ++a) {
        for (int32_t c = 0; c < kPerArray; ++c) {
            cache.lock(arrays[a].get(), c, c);
            for (int32_t lane = 0; lane < kThreads; ++lane) {
                writeStamp(arrays[a][c].pixels(), id(a, c), lane, 0);
            }
            cache.unlockModified(arrays[a].get(), c, c);
        }
    }

    // expected[lane][tile]: only the lane's own thread touches its row.
    std::vector<std::vector<uint32_t>> expected(kThreads, std::vector<uint32_t>(kTiles, 0));
    std::atomic<int64_t> progress{0}, mismatches{0}, failures{0};
    std::mutex firstMutex;  // guards first
    std::string first;
    auto report = [&](const std::string& what) {
        std::lock_guard<std::mutex> g(firstMutex);
        if (first.empty())
            first = what;
    };

    {
        Watchdog watchdog(progress);
        std::vector<std::thread> workers;
        for (int32_t lane = 0; lane < kThreads; ++lane) {
            workers.emplace_back([&, lane] {
                std::mt19937 rng(uint32_t(1234 + lane));
                std::vector<uint32_t>& mine = expected[size_t(lane)];
                for (int64_t op = 0; op < ops; ++op) {
                    // Half the operations go to a few hot tiles, which stay
                    // resident long enough for the writer to copy them while
                    // other threads lock them.
                    const bool hot = rng() % 2 == 0;
                    const int32_t a = hot ? int32_t(rng() % 2) * 5 : int32_t(rng() % kArrays);
                    const int32_t c0 = hot ? 7 + int32_t(rng() % 2) : int32_t(rng() % kPerArray);
                    const int32_t c1 = std::min(kPerArray - 1, c0 + (rng() % 5 == 0 ? 1 : 0));
                    const bool modify = rng() % 2 == 0;
                    JTile* row = arrays[size_t(a)].get();
                    try {
                        cache.lock(row, c0, c1);
                    } catch (const JEx& e) {
                        failures.fetch_add(1);
                        report(std::string("lock failed: ") + e.what());
                        continue;
                    }
                    for (int32_t c = c0; c <= c1; ++c) {
                        const int32_t t = id(a, c);
                        if (!stampIs(row[c].pixels(), t, lane, mine[size_t(t)])) {
                            mismatches.fetch_add(1);
                            report("tile " + std::to_string(t) + " lane " + std::to_string(lane) +
                                   " lost stamp " + std::to_string(mine[size_t(t)]));
                        }
                        if (modify)
                            writeStamp(row[c].pixels(), t, lane, ++mine[size_t(t)]);
                    }
                    if (modify) {
                        cache.unlockModified(row, c0, c1);
                    } else {
                        cache.unlock(row, c0, c1);
                    }
                    if (lane == 0 && op % 97 == 0) {
                        const int32_t p0 = int32_t(rng() % (kPerArray - 2));
                        cache.requestPrefetch(row, p0, p0 + 2);
                    }
                    if (lane == 1 && op % 4999 == 0) {
                        if (op % 2) {
                            cache.sortByRow();
                        } else {
                            cache.sortForStrips();
                        }
                    }
                    progress.fetch_add(1);
                }
            });
        }
        // The writer thread sleeps 500 ms after an empty pass; this one runs
        // passes back to back so that they overlap the workers all along.
        std::atomic<bool> done{false};
        std::thread passes([&] {
            while (!done.load()) {
                if (!cache.writeAgedTiles(JTileCache::kTilesPerWriterPass))
                    yieldThread();
            }
        });
        for (std::thread& w : workers)
            w.join();
        done = true;
        passes.join();
    }
    EXPECT_EQ(failures.load(), 0) << first;
    EXPECT_EQ(mismatches.load(), 0) << first;

    // Final pass, most tiles coming back from the store.
    int64_t finalMismatches = 0;
    for (int32_t a = 0; a < kArrays; ++a) {
        for (int32_t c = 0; c < kPerArray; ++c) {
            cache.lock(arrays[a].get(), c, c);
            for (int32_t lane = 0; lane < kThreads; ++lane) {
                if (!stampIs(arrays[a][c].pixels(), id(a, c), lane,
                             expected[size_t(lane)][size_t(id(a, c))])) {
                    ++finalMismatches;
                }
            }
            cache.unlock(arrays[a].get(), c, c);
        }
    }
    EXPECT_EQ(finalMismatches, 0);
    EXPECT_GT(store->writes.load(), 0);
    std::printf(
        "%lld operations per thread: %lld tile writes (%lld by writer passes), %lld reads\n",
        static_cast<long long>(ops), static_cast<long long>(store->writes.load()),
        static_cast<long long>(store->passWrites.load()),
        static_cast<long long>(store->reads.load()));
    EXPECT_GT(store->passWrites.load(), 0);
    EXPECT_GT(store->reads.load(), 0);

    // The pool grows only while more tiles are locked or in transfer than
    // there are buffers: at most two locked and one in transfer per worker,
    // a writer pass and a prefetched range.
    int64_t bufferBytes = 0, scratchBytes = 0;
    cache.usage(bufferBytes, scratchBytes);
    EXPECT_LE(bufferBytes / kTileBytes, 8 + kThreads * 3 + JTileCache::kTilesPerWriterPass + 4);
    for (auto& arr : arrays)
        cache.releaseTiles(arr.get(), kPerArray);
    cache.shutdown();
}
