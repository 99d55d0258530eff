// The image view's rendering speed on an offscreen 1600 x 1000 view:
// - a full redraw of a 24-megapixel 16-bit image at fit, which reads level 2
//   (1500 x 1000), against a full redraw of a 1500 x 1000 image at 1:1: the
//   first should cost at most 1.3 times the second, about 30 ms as a guide;
// - a 64-pixel scroll at 1:1 against a full redraw at 1:1: at most 0.15 of it;
// - one Fadewand dab of radius 100 at fit, with its undo bookkeeping, level
//   rebuild and redraw: within one frame (16 ms).
// The documents live in the process's tile cache over a real scratch file,
// large enough to hold everything.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "bench/guibench.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "view/jundobrush.h"
#include "view/jviewport.h"

namespace {

constexpr int32_t kViewWidth = 1600, kViewHeight = 1000;

std::unique_ptr<JImage> makeImage(int32_t w, int32_t h) {
    auto image = std::make_unique<JImage>(w, h);
    image->pyramid()->level(0)->fillTestPattern();
    image->pyramid()->rebuildAllLevels();
    return image;
}

// The documents are made once for all benchmarks: a 24 MP one takes seconds.
struct Documents {
    std::unique_ptr<JImage> large = makeImage(6000, 4000);
    std::unique_ptr<JImage> small = makeImage(1500, 1000);
    std::unique_ptr<JImage> filtered;
    Documents() {
        // A committed whole-image step, so that the brush has a before image.
        filtered = makeImage(6000, 4000);
        JRasterPyramid* result = filtered->prepareAlternate();
        result->level(0)->fillTestPattern();
        result->level(0)->normalizeLuma();
        result->rebuildAllLevels();
        filtered->commitAlternate("Remove noise");
    }
};

std::unique_ptr<Documents> g_documents;

Documents& documents() {
    if (!g_documents)
        g_documents = std::make_unique<Documents>();
    return *g_documents;
}

struct View {
    QWidget widget;
    JViewport viewport;
    explicit View(JImage* image) {
        widget.resize(kViewWidth, kViewHeight);
        viewport.setWidget(&widget);
        viewport.setImage(image);
    }
};

void BM_FullRedraw24MPAtFit(benchmark::State& state) {
    View v(documents().large.get());
    v.viewport.zoomToFit();
    state.counters["level"] = v.viewport.level();
    state.counters["zoom"] = v.viewport.zoom();
    for (auto _ : state)
        v.viewport.redraw();
}
BENCHMARK(BM_FullRedraw24MPAtFit)->Unit(benchmark::kMillisecond);

void BM_FullRedraw1500x1000At1(benchmark::State& state) {
    View v(documents().small.get());
    v.viewport.setZoom(1.0f);
    for (auto _ : state)
        v.viewport.redraw();
}
BENCHMARK(BM_FullRedraw1500x1000At1)->Unit(benchmark::kMillisecond);

void BM_FullRedraw24MPAt1(benchmark::State& state) {
    View v(documents().large.get());
    v.viewport.setZoom(1.0f);
    for (auto _ : state)
        v.viewport.redraw();
}
BENCHMARK(BM_FullRedraw24MPAt1)->Unit(benchmark::kMillisecond);

// Back and forth by 64 pixels, horizontally or vertically.
void BM_Scroll64At1(benchmark::State& state) {
    const bool vertical = state.range(0) != 0;
    View v(documents().large.get());
    v.viewport.setZoom(1.0f);
    v.viewport.redraw();
    int32_t step = 64;
    for (auto _ : state) {
        const JPoint o = v.viewport.origin();
        v.viewport.scrollTo(vertical ? JPoint(o.x, o.y - step) : JPoint(o.x - step, o.y));
        step = -step;
    }
}
BENCHMARK(BM_Scroll64At1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One dab per move of a stroke across the view; a new stroke every 40 dabs.
void BM_BrushDabRadius100AtFit(benchmark::State& state) {
    JImage* image = documents().filtered.get();
    View v(image);
    v.viewport.zoomToFit();
    v.viewport.redraw();
    JUndoBrush brush;
    brush.setRadius(100);
    brush.setStrength(1.0f);
    brush.enter(v.viewport);
    const JPoint o = v.viewport.origin();
    int32_t dab = 0;
    for (auto _ : state) {
        const int32_t x = o.x + 100 + (dab % 40) * 30, y = o.y + 200 + (dab / 40 % 20) * 30;
        if (dab % 40 == 0) {
            state.PauseTiming();
            brush.release(x, y, v.viewport);
            brush.press(x, y, v.viewport);
            state.ResumeTiming();
        } else {
            brush.move(x, y, v.viewport);
        }
        ++dab;
    }
    brush.release(0, 0, v.viewport);
}
BENCHMARK(BM_BrushDabRadius100AtFit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchgui::offscreenUnlessSet();
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    // Three 24 MP pyramids, a small one and the strokes' saved tiles stay in
    // memory.
    g_tileCache.init(scratch.filePath(QStringLiteral("CVScratchFile1000")),
                     int64_t(8000) * kTileBytes, false, true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_documents.reset();
    g_tileCache.shutdown();
    return 0;
}
