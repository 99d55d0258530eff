// Per-pixel costs of the colour table lookups (scalar against four-wide) and of
// the pixel row converters. items_per_second is pixels per second.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/colour/jbinnedtable.h"
#include "core/colour/jcolor.h"
#include "core/tiles/jpixelrows.h"

namespace {
// Times small colour and pixel loops over one fixed batch of pixels held in memory. Inputs come
// from generators with constant seeds or from a fixed formula and are built before the timed loop,
// so runs see the same data and setup is not counted. The scalar and four-wide variants draw
// identical inputs from the same struct, which makes their figures directly comparable. Results go
// to buffers whose address is handed to the benchmark library, so that the optimiser keeps the
// work. The batch length must stay a multiple of 4, because the four-wide loops have no tail.
constexpr int64_t kRow = 2048;  // one strip row of the filter

struct Colours {
    std::vector<float> y, cr, cb, out;
    JBinnedTable table;
    Colours() : y(kRow), cr(kRow), cb(kRow), out(kRow) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int64_t i = 0; i < kRow; ++i)
            y[i] = u(rng), cr[i] = u(rng), cb[i] = u(rng);
        // Continues the same generator after the pixel values, so the table's contents also depend
        // on kRow.
        for (int32_t i = 0; i < table.size(); ++i)
            table.setValue(i, u(rng));
    }
};

void BM_BinIndexScalar(benchmark::State& state) {
    Colours c;
    std::vector<int32_t> idx(kRow);
    for (auto _ : state) {
        for (int64_t i = 0; i < kRow; ++i)
            idx[i] = JBinnedTable::binIndex(c.y[i], c.cr[i], c.cb[i]);
        // Lets the buffer's address escape; the clobber after it then forces the stores to be made
        // in every iteration. Without the pair the loop could be dropped.
        benchmark::DoNotOptimize(idx.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_BinIndexScalar);

// The same loop as the index benchmark plus the table read, so the difference between the two
// approximates the cost of the fetch.
void BM_LookupScalar(benchmark::State& state) {
    Colours c;
    for (auto _ : state) {
        for (int64_t i = 0; i < kRow; ++i)
            c.out[i] = c.table.lookup(c.y[i], c.cr[i], c.cb[i]);
        benchmark::DoNotOptimize(c.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_LookupScalar);

#ifdef __SSE2__
void BM_BinIndex4(benchmark::State& state) {
    Colours c;
    std::vector<int32_t> idx(kRow);
    for (auto _ : state) {
        // The last step starts at 2044 and covers 2044 to 2047, exactly the end of the vectors.
        // The unaligned loads and stores ask nothing of the vectors' alignment.
        for (int64_t i = 0; i < kRow; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&idx[i]),
                             JBinnedTable::binIndex4(_mm_loadu_ps(&c.y[i]), _mm_loadu_ps(&c.cr[i]),
                                                     _mm_loadu_ps(&c.cb[i])));
        benchmark::DoNotOptimize(idx.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_BinIndex4);

void BM_Lookup4(benchmark::State& state) {
    Colours c;
    for (auto _ : state) {
        for (int64_t i = 0; i < kRow; i += 4)
            _mm_storeu_ps(&c.out[i], c.table.lookup4(_mm_loadu_ps(&c.y[i]), _mm_loadu_ps(&c.cr[i]),
                                                     _mm_loadu_ps(&c.cb[i])));
        benchmark::DoNotOptimize(c.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_Lookup4);
#endif

std::vector<JPixel16> randomPixels() {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> ch(0, 65535);
    std::vector<JPixel16> p(kRow);
    for (auto& q : p)
        q = JPixel16{uint16_t(ch(rng)), uint16_t(ch(rng)), uint16_t(ch(rng)), 65535};
    return p;
}

// Convert is a template argument, so the call is direct and can be inlined. kChannels must match
// the samples Convert writes per pixel, as it alone sizes dst: 3 channels give 2048 * 3 = 6144
// samples.
template <typename Sample, int kChannels, void (*Convert)(const JPixel16*, Sample*, int64_t)>
void BM_FromPixels(benchmark::State& state) {
    const std::vector<JPixel16> src = randomPixels();
    std::vector<Sample> dst(size_t(kRow) * kChannels);
    for (auto _ : state) {
        Convert(src.data(), dst.data(), kRow);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

template <typename Sample, int kChannels, void (*Convert)(const Sample*, JPixel16*, int64_t)>
void BM_ToPixels(benchmark::State& state) {
    std::vector<Sample> src(size_t(kRow) * kChannels);
    // The cast keeps the low bits of the product: for uint8_t, i = 1 gives 177 and i = 2 gives 354
    // - 256 = 98. The multiplier is odd, so 256 consecutive samples take 256 different values.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = Sample(i * 2654435761u);
    std::vector<JPixel16> dst(kRow);
    for (auto _ : state) {
        Convert(src.data(), dst.data(), kRow);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

// Name replaces the long template expression in the report with the converter's own name.
BENCHMARK(BM_FromPixels<uint8_t, 3, pixelsToRgb8>)->Name("pixelsToRgb8");
BENCHMARK(BM_FromPixels<uint16_t, 3, pixelsToRgb16>)->Name("pixelsToRgb16");
BENCHMARK(BM_FromPixels<uint8_t, 1, pixelsToGray8>)->Name("pixelsToGray8");
BENCHMARK(BM_FromPixels<uint16_t, 1, pixelsToGray16>)->Name("pixelsToGray16");
BENCHMARK(BM_ToPixels<uint8_t, 3, rgb8ToPixels>)->Name("rgb8ToPixels");
BENCHMARK(BM_ToPixels<uint8_t, 4, rgba8ToPixels>)->Name("rgba8ToPixels");
BENCHMARK(BM_ToPixels<uint16_t, 3, rgb16ToPixels>)->Name("rgb16ToPixels");
BENCHMARK(BM_ToPixels<uint16_t, 4, rgba16ToPixels>)->Name("rgba16ToPixels");
BENCHMARK(BM_ToPixels<uint8_t, 1, gray8ToPixels>)->Name("gray8ToPixels");
BENCHMARK(BM_ToPixels<uint16_t, 1, gray16ToPixels>)->Name("gray16ToPixels");

void BM_PixelToYCrCb(benchmark::State& state) {
    const std::vector<JPixel16> src = randomPixels();
    std::vector<float> y(kRow), cr(kRow), cb(kRow);
    for (auto _ : state) {
        for (int64_t i = 0; i < kRow; ++i)
            pixelToYCrCb(src[i], y[i], cr[i], cb[i]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_PixelToYCrCb);
}  // namespace

BENCHMARK_MAIN();
