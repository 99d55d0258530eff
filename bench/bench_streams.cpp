// Byte streams and the scratch file: bulk 16-bit arrays in the other byte
// order against a plain copy, single values through the buffer, and slot
// transfers of the tile cache's scratch file with 1 and 8 threads.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <vector>

#include "core/io/jbytestream.h"
#include "core/io/jscratchfile.h"

namespace {

constexpr int64_t kArrayBytes = 100 * 1000 * 1000;

const std::vector<uint8_t>& sourceBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(static_cast<size_t>(kArrayBytes));
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(i * 131 + (i >> 9));
        return b;
    }();
    return bytes;
}

// The floor: copying the same bytes with memcpy.
void BM_MemcpyReference(benchmark::State& state) {
    const std::vector<uint8_t>& src = sourceBytes();
    std::vector<uint16_t> dst(size_t(kArrayBytes / 2));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), size_t(kArrayBytes));
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * kArrayBytes);
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);

// Arg 0: big-endian (swapping); arg 1: host order.
void BM_ReadUInt16Array(benchmark::State& state) {
    const std::vector<uint8_t>& src = sourceBytes();
    JMemDevice mem(src.data(), kArrayBytes);
    JByteStream s(&mem);
    s.setByteOrder(int32_t(state.range(0)));
    std::vector<uint16_t> dst(size_t(kArrayBytes / 2));
    for (auto _ : state) {
        s.seek(0);
        s.readUInt16Array(dst.data(), kArrayBytes / 2);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * kArrayBytes);
    state.SetLabel(state.range(0) ? "host order" : "swapping");
}
BENCHMARK(BM_ReadUInt16Array)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One value at a time through the 64 KiB buffer.
void BM_ReadUInt32Loop(benchmark::State& state) {
    constexpr int64_t kBytes = 16 * 1024 * 1024;
    const std::vector<uint8_t>& src = sourceBytes();
    JMemDevice mem(src.data(), kBytes);
    JByteStream s(&mem);
    s.setByteOrder(int32_t(state.range(0)));
    for (auto _ : state) {
        s.seek(0);
        uint32_t sum = 0;
        for (int64_t i = 0; i < kBytes / 4; ++i)
            sum += s.readUInt32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kBytes / 4));
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.SetLabel(state.range(0) ? "host order" : "swapping");
}
BENCHMARK(BM_ReadUInt32Loop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Slot traffic on one shared scratch file, each thread on its own 64 slotsOf
// (8 MiB), so that the whole file (up to 64 MiB) stays in the page cache and
// the figure is the cost of the transfer path rather than of the disk.
constexpr int32_t kSlotsPerThread = 64;

struct ScratchFixture {
    QTemporaryDir dir;
    JScratchFile file;
    std::vector<std::vector<int32_t>> slotsOf;
};
std::unique_ptr<ScratchFixture> g_scratch;

void setUpScratch(int threads) {
    g_scratch = std::make_unique<ScratchFixture>();
    g_scratch->file.openInFolder(g_scratch->dir.path());
    std::vector<uint8_t> tile(size_t(JTileStore::kSlotBytes), 0x5A);
    g_scratch->slotsOf.resize(size_t(threads));
    for (auto& mine : g_scratch->slotsOf)
        for (int32_t i = 0; i < kSlotsPerThread; ++i) {
            mine.push_back(g_scratch->file.allocSlot());
            g_scratch->file.writeSlot(mine.back(), tile.data());
        }
}

void BM_ScratchWriteTile(benchmark::State& state) {
    if (state.thread_index() == 0)
        setUpScratch(state.threads());
    std::vector<uint8_t> tile(size_t(JTileStore::kSlotBytes), uint8_t(state.thread_index()));
    int64_t k = 0;
    for (auto _ : state) {
        const auto& mine = g_scratch->slotsOf[size_t(state.thread_index())];
        g_scratch->file.writeTile(mine[size_t(k++ % kSlotsPerThread)], tile.data());
    }
    state.SetBytesProcessed(state.iterations() * JTileStore::kSlotBytes);
    if (state.thread_index() == 0)
        g_scratch.reset();
}
BENCHMARK(BM_ScratchWriteTile)->Threads(1)->Threads(8)->UseRealTime();

void BM_ScratchReadTile(benchmark::State& state) {
    if (state.thread_index() == 0)
        setUpScratch(state.threads());
    std::vector<uint8_t> tile(size_t(JTileStore::kSlotBytes));
    int64_t k = 0;
    for (auto _ : state) {
        const auto& mine = g_scratch->slotsOf[size_t(state.thread_index())];
        g_scratch->file.readTile(mine[size_t(k++ % kSlotsPerThread)], tile.data());
        benchmark::DoNotOptimize(tile.data());
    }
    state.SetBytesProcessed(state.iterations() * JTileStore::kSlotBytes);
    if (state.thread_index() == 0)
        g_scratch.reset();
}
BENCHMARK(BM_ScratchReadTile)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
