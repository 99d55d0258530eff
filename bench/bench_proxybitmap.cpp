// Display recomputation of a proxy bitmap, plain against four-wide, per mode
// family. items_per_second is pixels per second.

#include <benchmark/benchmark.h>

#include <random>

#include "core/jcpuinfo.h"
#include "core/tiles/jproxybitmap.h"

namespace {
constexpr int32_t kWidth = 1024, kHeight = 256;

void BM_UpdateDisplay(benchmark::State& state) {
    const int32_t mode = int32_t(state.range(0));
    JSimdScope simd(state.range(1) != 0);
    JProxyBitmap b;
    b.resize(kWidth, kHeight);
    std::mt19937 rng(3);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const int64_t i = b.offset(x, y);
            b.red()[i] = uint8_t(rng());
            b.green()[i] = uint8_t(rng());
            b.blue()[i] = uint8_t(rng());
        }
    b.setMode(mode);
    for (auto _ : state) {
        b.updateDisplay(0, kHeight - 1, 0, kWidth - 1);
        benchmark::DoNotOptimize(b.display());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
// Modes: 1 copy, 4 luma, 5 Cr, 7 gap to the largest channel; second argument
// 0 plain, 1 four-wide.
BENCHMARK(BM_UpdateDisplay)->ArgsProduct({{1, 4, 5, 7}, {0, 1}});
}  // namespace

BENCHMARK_MAIN();
