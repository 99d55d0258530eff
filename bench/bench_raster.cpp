// Tiled raster and pyramid throughput:
// - a 24-megapixel image written row by row through the pyramid adapter, with
//   and without the band-wise level updates (the updates should add under a
//   fifth to the write);
// - rebuilding the coarser levels over one brush dab;
// - a long brush stroke's undo bookkeeping (per dab, for strokes of growing
//   length: flat when finding a saved tile does not grow with the stroke), and
//   undo plus redo of such a stroke;
// - 2000-pixel span reads and writes on an 8000 x 6000 raster from 1 to 8
//   threads, with a cache larger than the image and with a quarter of it.
// Every run has its own cache over a real scratch file in a temporary folder.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jsparseundo.h"
#include "core/tiles/jtilecache.h"

namespace {

struct Cache {
    QTemporaryDir dir;
    JTileCache cache;
    explicit Cache(int64_t buffers, bool lazyWrite = true) {
        cache.init(openScratchStore(dir.filePath(QStringLiteral("CVScratchFile1000"))),
                   buffers * kTileBytes, false, lazyWrite);
    }
    ~Cache() { cache.shutdown(); }
};

JPixel16 pixelAt(int32_t x, int32_t y) {
    return JPixel16{uint16_t(x * 13 + y), uint16_t(y * 7), uint16_t(x ^ y), 65535};
}

std::vector<JPixel16> rowOf(int32_t width, int32_t y) {
    std::vector<JPixel16> row(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
        row[size_t(x)] = pixelAt(x, y);
    return row;
}

int64_t tilesOf(int32_t w, int32_t h) {
    return int64_t((w + kTileSize - 1) / kTileSize) * ((h + kTileSize - 1) / kTileSize);
}

// ---- 24-megapixel write ------------------------------------------------------

// Arguments: level updates off or on; cache larger than the whole pyramid, or
// a quarter of level 0.
void BM_Write24MP(benchmark::State& state) {
    const bool updates = state.range(0) != 0;
    const bool small = state.range(1) != 0;
    const int32_t w = 6000, h = 4000;
    Cache c(small ? tilesOf(w, h) / 4 : tilesOf(w, h) * 3 / 2);
    JRasterPyramid pyramid(w, h, &c.cache);
    JRasterPyramidAdapter adapter(&pyramid);
    adapter.setUpdateLevels(updates);
    adapter.setUpdateOnWrite(updates);
    std::vector<std::vector<JPixel16>> rows;
    for (int32_t y = 0; y < 256; ++y)
        rows.push_back(rowOf(w, y));
    auto writeImage = [&] {
        for (int32_t y = 0; y < h; ++y)
            adapter.writeRow(y, 0, w - 1, rows[size_t(y % 256)].data());
    };
    writeImage();  // every tile has its buffer (or slot) before the timing
    for (auto _ : state)
        writeImage();
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
    state.counters["MPps"] =
        benchmark::Counter(double(state.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Write24MP)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"updates", "quarterCache"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- level rebuild over a dab -------------------------------------------------

// Argument: the dab's diameter in pixels.
void BM_RebuildDab(benchmark::State& state) {
    const int32_t w = 6000, h = 4000, d = int32_t(state.range(0));
    Cache c(tilesOf(w, h) * 3 / 2);
    JRasterPyramid pyramid(w, h, &c.cache);
    const std::vector<JPixel16> row = rowOf(w, 1);
    for (int32_t y = 0; y < h; ++y)
        pyramid.level(0)->writeRow(y, row.data());
    pyramid.rebuildAllLevels();
    int64_t i = 0;
    for (auto _ : state) {
        // Dabs along a diagonal, across tile borders.
        const int32_t x = int32_t(100 + (i * 37) % (w - 200 - d));
        const int32_t y = int32_t(100 + (i * 23) % (h - 200 - d));
        pyramid.rebuildLevels(JRect<int32_t>(x, y, x + d, y + d));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RebuildDab)->Arg(16)->Arg(64)->Arg(200)->Unit(benchmark::kMicrosecond);

// ---- brush stroke undo ----------------------------------------------------------

// A stroke of `dabs` 32-pixel dabs sweeping a 12000 x 3000 image in rows, so
// that a long stroke holds thousands of saved tiles; every dab row goes
// through the undo store. Returns the number of dab rows written.
int64_t paintStroke(JSparseUndo& undo, int32_t w, int32_t h, int64_t dabs) {
    const int32_t d = 32;
    std::vector<JPixel16> dab(size_t(d), JPixel16{100, 200, 300, 65535});
    const int32_t perLine = (w - d) / 8;
    int64_t rows = 0;
    undo.beginStep();
    for (int64_t i = 0; i < dabs; ++i) {
        const int32_t line = int32_t(i / perLine);
        const int32_t x = int32_t(i % perLine) * 8;
        const int32_t y = (line * 48) % (h - d);
        for (int32_t r = 0; r < d; ++r, ++rows)
            undo.writeSpan(y + r, x, x + d - 1, dab.data());
    }
    return rows;
}

// Argument: dabs per stroke. Time per dab stays flat as strokes grow when
// saved tiles are found without a search through the step.
void BM_StrokeBookkeeping(benchmark::State& state) {
    const int32_t w = 12000, h = 3000;
    Cache c(tilesOf(w, h) * 2 + 64);
    JRasterPyramid pyramid(w, h, &c.cache);
    JSparseUndo undo;
    // Once untimed, so that the live tiles are loaded and the saved tiles'
    // buffers exist: the loop measures the bookkeeping, not first touches.
    undo.attach(&pyramid);
    paintStroke(undo, w, h, state.range(0));
    int64_t saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        undo.attach(&pyramid);  // drops the last stroke's copies
        state.ResumeTiming();
        paintStroke(undo, w, h, state.range(0));
        saved = undo.savedTileCount();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["savedTiles"] = double(saved);
}
BENCHMARK(BM_StrokeBookkeeping)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Undo and redo of one long stroke: buffer exchanges and level rebuilds.
void BM_StrokeUndoRedo(benchmark::State& state) {
    const int32_t w = 12000, h = 3000;
    Cache c(tilesOf(w, h) * 2 + 64);
    JRasterPyramid pyramid(w, h, &c.cache);
    JSparseUndo undo;
    undo.attach(&pyramid);
    paintStroke(undo, w, h, state.range(0));
    for (auto _ : state) {
        undo.undo();
        undo.redo();
    }
    state.counters["savedTiles"] = double(undo.savedTileCount());
}
BENCHMARK(BM_StrokeUndoRedo)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- span reads and writes from several threads -------------------------------

struct SpanSetup {
    static constexpr int32_t kW = 8000, kH = 6000, kSpan = 2000;
    std::unique_ptr<Cache> cache;
    std::unique_ptr<JRaster> raster;
    SpanSetup(bool quarter) {
        const int64_t tiles = tilesOf(kW, kH);
        cache = std::make_unique<Cache>(quarter ? tiles / 4 : tiles + tiles / 8);
        raster = std::make_unique<JRaster>(kW, kH, &cache->cache);
        // Written once, so that reads page real content in the quarter cache.
        const std::vector<JPixel16> row = rowOf(kW, 3);
        for (int32_t y = 0; y < kH; ++y)
            raster->writeRow(y, row.data());
    }
    ~SpanSetup() {
        raster.reset();
        cache.reset();
    }
};

std::unique_ptr<SpanSetup> g_spans;

// Each thread walks a 2000-pixel strip down the image, as a filter worker
// does, and then the next strip, so that every thread sweeps the whole image;
// threads start on different strips, and beyond four at different heights.
void spans(benchmark::State& state, bool write) {
    const bool quarter = state.range(0) != 0;
    if (state.thread_index() == 0)
        g_spans = std::make_unique<SpanSetup>(quarter);
    const int32_t t = state.thread_index();
    int32_t strip = t % 4;
    int32_t y = ((t / 4) * 3000 + t * 97) % SpanSetup::kH;
    std::vector<JPixel16> buf(size_t(SpanSetup::kSpan), JPixel16{1, 2, 3, 4});
    for (auto _ : state) {
        JRaster& r = *g_spans->raster;
        const int32_t x0 = strip * SpanSetup::kSpan;
        if (write)
            r.writeSpan(y, x0, x0 + SpanSetup::kSpan - 1, buf.data());
        else
            r.readSpan(y, x0, x0 + SpanSetup::kSpan - 1, buf.data());
        benchmark::DoNotOptimize(buf.data());
        if (++y == SpanSetup::kH) {
            y = 0;
            strip = (strip + 1) % 4;
        }
    }
    state.SetItemsProcessed(state.iterations() * SpanSetup::kSpan);
    state.counters["MPps"] = benchmark::Counter(double(state.iterations()) * SpanSetup::kSpan / 1e6,
                                                benchmark::Counter::kIsRate);
    if (state.thread_index() == 0)
        g_spans.reset();
}

void BM_SpanRead(benchmark::State& state) {
    spans(state, false);
}
void BM_SpanWrite(benchmark::State& state) {
    spans(state, true);
}
BENCHMARK(BM_SpanRead)->ArgName("quarterCache")->Arg(0)->Arg(1)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_SpanWrite)->ArgName("quarterCache")->Arg(0)->Arg(1)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
