// Tile cache throughput: lock/unlock with every tile resident and with the
// cache a quarter of the tiles in use (eviction to the scratch file on most
// locks), for 1 to 8 threads, with the lock latency percentiles; and the
// writer pass writing to the scratch file.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "core/tiles/jtilecache.h"

namespace {

// Counts the bytes that reach the real store.
class CountingStore : public JTileStore {
public:
    explicit CountingStore(std::unique_ptr<JTileStore> inner) : m_inner(std::move(inner)) {}
    int32_t allocSlot() override { return m_inner->allocSlot(); }
    void freeSlot(int32_t n) override { m_inner->freeSlot(n); }
    void sortFreeSlots() override { m_inner->sortFreeSlots(); }
    void readTile(int32_t n, void* b) override {
        m_inner->readTile(n, b);
        bytes.fetch_add(kSlotBytes, std::memory_order_relaxed);
    }
    void writeTile(int32_t n, const void* b) override {
        m_inner->writeTile(n, b);
        bytes.fetch_add(kSlotBytes, std::memory_order_relaxed);
    }
    void writeSlot(int32_t n, const void* b) override {
        m_inner->writeSlot(n, b);
        bytes.fetch_add(kSlotBytes, std::memory_order_relaxed);
    }
    void finishAccess() override { m_inner->finishAccess(); }

    std::atomic<int64_t> bytes{0};

private:
    std::unique_ptr<JTileStore> m_inner;
};

// One cache with its tiles, shared by the threads of one benchmark run.
struct Setup {
    QTemporaryDir dir;
    JTileCache cache;
    CountingStore* store = nullptr;
    std::vector<JTile> tiles;

    Setup(int32_t tileCount, int64_t buffers, bool lazyWrite = true) : tiles(size_t(tileCount)) {
        auto counting = std::make_unique<CountingStore>(
            openScratchStore(dir.filePath(QStringLiteral("CVScratchFile1000"))));
        store = counting.get();
        cache.init(std::move(counting), buffers * kTileBytes, true, lazyWrite);
        cache.initTiles(tiles.data(), tileCount);
        // Every tile starts written once, so that reloads read real slots.
        for (int32_t i = 0; i < tileCount; ++i) {
            cache.lock(tiles.data(), i, i);
            std::fill_n(tiles[size_t(i)].pixels(), kTilePixels, JPixel16{1, 2, 3, 4});
            cache.unlockModified(tiles.data(), i, i);
        }
        store->bytes = 0;
    }
    ~Setup() {
        cache.releaseTiles(tiles.data(), int32_t(tiles.size()));
        cache.shutdown();
    }
};

std::unique_ptr<Setup> g_setup;
std::chrono::steady_clock::time_point g_start;

int64_t percentile(std::vector<int64_t>& v, double p) {
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(k), v.end());
    return v[k];
}

// Random single-tile lock, check, modify half the time, unlock.
void lockUnlock(benchmark::State& state, int32_t tileCount, int64_t buffers) {
    if (state.thread_index() == 0) {
        g_setup = std::make_unique<Setup>(tileCount, buffers);
        g_start = std::chrono::steady_clock::now();
    }
    std::mt19937 rng(uint32_t(77 + state.thread_index()));
    std::vector<int64_t> latencies;
    latencies.reserve(1 << 20);
    int64_t checksum = 0;
    for (auto _ : state) {
        Setup& s = *g_setup;
        const int32_t i = int32_t(rng() % uint32_t(tileCount));
        const bool modify = (rng() & 1) != 0;
        const auto t0 = std::chrono::steady_clock::now();
        s.cache.lock(s.tiles.data(), i, i);
        const auto t1 = std::chrono::steady_clock::now();
        JPixel16* p = s.tiles[size_t(i)].pixels();
        checksum += p[i & 16383].r;
        if (modify) {
            p[i & 16383].g++;
            s.cache.unlockModified(s.tiles.data(), i, i);
        } else {
            s.cache.unlock(s.tiles.data(), i, i);
        }
        if (latencies.size() < latencies.capacity()) {
            latencies.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations());
    state.counters["lock_p50_ns"] =
        benchmark::Counter(double(percentile(latencies, 0.50)), benchmark::Counter::kAvgThreads);
    state.counters["lock_p99_ns"] =
        benchmark::Counter(double(percentile(latencies, 0.99)), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
        state.counters["scratch_MBps"] =
            double(g_setup->store->bytes.load()) / 1048576.0 / std::max(seconds, 1e-9);
        int64_t bufferBytes = 0, scratchBytes = 0;
        g_setup->cache.usage(bufferBytes, scratchBytes);
        state.counters["buffers"] = double(bufferBytes / kTileBytes);
        g_setup.reset();
    }
}

// The whole set fits: no eviction after the first touch.
void BM_LockResident(benchmark::State& state) {
    lockUnlock(state, 1024, 2048);
}
// The cache holds a quarter of the tiles: most locks evict and reload.
void BM_LockEvicting(benchmark::State& state) {
    lockUnlock(state, 1024, 256);
}

BENCHMARK(BM_LockResident)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_LockEvicting)->ThreadRange(1, 8)->UseRealTime();

// A writer pass over aged dirty tiles: sorted by slot, written in ascending order.
void BM_WriterPass(benchmark::State& state) {
    const int32_t n = 512;
    Setup s(n, n, false);
    s.cache.setWriteDelay(-1);  // every dirty tile counts as aged
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < n; ++i) {
            s.cache.lock(s.tiles.data(), i, i);
            s.cache.unlockModified(s.tiles.data(), i, i);
        }
        state.ResumeTiming();
        while (s.cache.writeAgedTiles(JTileCache::kTilesPerWriterPass)) {
        }
        bytes += int64_t(n) * kTileBytes;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriterPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
