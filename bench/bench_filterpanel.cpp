// The noise filter panel on a 6000 x 4000 noisy scene with a profile measured
// on it, "cpu/num_threads" 8, against the engine alone in the same run:
//
// PreviewRelease: a released slider step (settings written, the 350 x 350
// square filtered and drawn) against FilterSquare, filterRegion of such a
// square alone.
// RemoveNoise: the panel's Remove noise with a progress channel that runs the
// event loop at every update as the main window's dialog does; max_gap_ms is
// the longest time between two event-loop passes, from the click to the
// panel's return (gap_at_update: which update ended it, 1 the first of
// `updates`, updates + 1 the return). Against FilterWhole, filterRegion of
// the whole image alone, and FilterWholeTiles, the same over the document's
// tiles.
// CancelLatency: Cancel answered at the third update; cancel_ms is the time
// from that answer to the panel's return.
// RemoveNoiseDefaultWorkers: Remove noise as most photographers run it,
// "cpu/num_threads" at its default of 1, on the four-wide loops only (simd:1,
// as before the eight-wide ones) and on the widest the processor has
// (simd:2); vs_four_wide is the second's time over the first's.
//
// The machine's load affects every figure: compare figures from one run only.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "bench/guibench.h"
#include "core/jcpuinfo.h"
#include "core/jstatus.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "noise/jdenoiser.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "panels/noisefilter.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "tests/support/memimage.h"
#include "tests/support/noisyscene.h"
#include "ui/prompts.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"
#include "view/jsquaretool.h"
#include "view/toolstack.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kWorkers = 8;

// Answers every box with its first button, so that Cancel's message does not wait.
class QuietPrompts : public Prompts {
public:
    int message(const MessageRequest&) override { return 0; }
    FileAnswer openFiles(const FileRequest&, bool) override { return {}; }
    FileAnswer saveFile(const FileRequest&) override { return {}; }
    QString existingFolder(const FileRequest&) override { return {}; }
    QString getText(QWidget*, const QString&, const QString&) override { return {}; }
    void showText(QWidget*, const QString&, bool) override {}
    int runDialog(QDialog&) override { return 0; }
    bool editPreferences(QWidget*, const JImageMetadata*) override { return false; }
};

// Runs the event loop at every update, as the progress dialog does, and
// measures the gaps; cancels at the chosen update (0: never).
class LoopStatus : public JStatus {
public:
    explicit LoopStatus(int cancelAt = 0) : m_cancelAt(cancelAt) { m_clock.start(); }
    bool update(int) override {
        ++updates;
        if (m_clock.elapsed() > maxGapMs) {
            maxGapMs = m_clock.elapsed();
            maxGapAt = updates;
        }
        QApplication::processEvents();
        m_clock.restart();
        if (m_cancelAt > 0 && ++m_updates >= m_cancelAt && !m_cancelled) {
            m_cancelled = true;
            cancelClock.start();
        }
        return !m_cancelled;
    }
    bool isCancelled() override { return m_cancelled; }
    // The stretch after the last update, until the operation returned.
    void finish() {
        if (m_clock.elapsed() > maxGapMs) {
            maxGapMs = m_clock.elapsed();
            maxGapAt = updates + 1;
        }
    }
    qint64 maxGapMs = 0;
    int maxGapAt = 0;  // the update that ended the longest gap (1: the first)
    int updates = 0;
    QElapsedTimer cancelClock;

private:
    QElapsedTimer m_clock;
    int m_cancelAt;
    int m_updates = 0;
    bool m_cancelled = false;
};

struct Rig {
    std::unique_ptr<MemImage> noisy = scene::makeImage(kWidth, kHeight, true);
    ImageRecord record;
    QWidget window;
    ToolStack* stack = nullptr;
    NoiseFilter* panel = nullptr;

    Rig() {
        auto image = std::make_unique<JImage>(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            image->baseRaster()->writeRow(y, &noisy->at(0, y));
        image->pyramid()->rebuildAllLevels();
        record.setImage(std::move(image));
        scene::profileFromScene(noisy.get(), *record.profile());
        auto* layout = new QHBoxLayout(&window);
        stack = new ToolStack(&window);
        panel = new NoiseFilter;
        stack->addTool(panel, "gear.png");
        layout->addWidget(stack);
        auto* viewer = new ImageViewer(record.image(), &window);
        viewer->setMinimumSize(800, 600);
        layout->addWidget(viewer);
        record.setViewer(viewer);
        window.show();
        stack->raiseTool(panel);
        stack->activateImage(&record);
        QApplication::processEvents();
    }
    ~Rig() { stack->activateImage(nullptr); }
};

Rig* g_rig = nullptr;

void restore() {
    // Each run filters the unfiltered image.
    if (g_rig->record.image()->canUndo())
        g_rig->record.image()->undo();
}

void BM_PreviewRelease(benchmark::State& state) {
    NoiseFilter& p = *g_rig->panel;
    emit p.squareTool()->onSelectSquare(JRect<int32_t>(2000, 1500, 2350, 1850));
    int step = 0;
    for (auto _ : state)
        p.slider(NoiseFilter::Slider::LumStrength)->setValue(++step % 2);
}
BENCHMARK(BM_PreviewRelease)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FilterSquare(benchmark::State& state) {
    ImageRecord& r = g_rig->record;
    JFilterSettings& s = *r.filterSettings();
    for (auto _ : state) {
        s.computeTables(r.profile());
        JDenoiser engine;
        engine.setProfile(r.profile());
        engine.setSettings(&s);
        engine.setWorkerCount(kWorkers);
        MemImage out(350, 350);
        MemImage in(350, 350);
        for (int32_t y = 0; y < 350; ++y)
            std::copy(&g_rig->noisy->at(2000, 1500 + y), &g_rig->noisy->at(2000, 1500 + y) + 350,
                      &in.at(0, y));
        engine.filterRegion(&in, JRect<int32_t>(0, 0, 350, 350), &out, nullptr);
    }
}
BENCHMARK(BM_FilterSquare)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RemoveNoise(benchmark::State& state) {
    NoiseFilter& p = *g_rig->panel;
    qint64 gap = 0;
    int gapAt = 0, updates = 0;
    for (auto _ : state) {
        LoopStatus status;
        p.setProgressTargets(&status, nullptr);
        p.removeButton()->click();
        status.finish();
        if (status.maxGapMs >= gap) {
            gap = status.maxGapMs;
            gapAt = status.maxGapAt;
        }
        updates = status.updates;
        state.PauseTiming();
        restore();
        state.ResumeTiming();
    }
    p.setProgressTargets(nullptr, nullptr);
    state.counters["max_gap_ms"] = double(gap);
    state.counters["gap_at_update"] = gapAt;
    state.counters["updates"] = updates;
}
BENCHMARK(BM_RemoveNoise)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FilterWhole(benchmark::State& state) {
    ImageRecord& r = g_rig->record;
    JFilterSettings& s = *r.filterSettings();
    for (auto _ : state) {
        s.computeTables(r.profile());
        JDenoiser engine;
        engine.setProfile(r.profile());
        engine.setSettings(&s);
        engine.setWorkerCount(kWorkers);
        MemImage out(kWidth, kHeight);
        engine.filterRegion(g_rig->noisy.get(), JRect<int32_t>(0, 0, kWidth, kHeight), &out,
                            nullptr);
    }
}
BENCHMARK(BM_FilterWhole)->Unit(benchmark::kMillisecond)->Iterations(2);

// The engine alone over the document's own tiles: its level-0 raster into a
// new pyramid of the same size, coarser levels left alone. What Remove noise
// costs beyond it is the panel's and the document's share.
void BM_FilterWholeTiles(benchmark::State& state) {
    ImageRecord& r = g_rig->record;
    JFilterSettings& s = *r.filterSettings();
    for (auto _ : state) {
        s.computeTables(r.profile());
        JDenoiser engine;
        engine.setProfile(r.profile());
        engine.setSettings(&s);
        engine.setWorkerCount(kWorkers);
        JRasterPyramid out(kWidth, kHeight);
        JRasterAdapter source(r.image()->baseRaster());
        JRasterPyramidAdapter destination(&out);
        engine.filterRegion(&source, JRect<int32_t>(0, 0, kWidth, kHeight), &destination, nullptr);
    }
}
BENCHMARK(BM_FilterWholeTiles)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CancelLatency(benchmark::State& state) {
    NoiseFilter& p = *g_rig->panel;
    double worst = 0;
    for (auto _ : state) {
        LoopStatus status(3);
        p.setProgressTargets(&status, nullptr);
        p.removeButton()->click();
        worst = std::max(worst, double(status.cancelClock.elapsed()));
    }
    p.setProgressTargets(nullptr, nullptr);
    state.counters["cancel_ms"] = worst;
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveNoiseDefaultWorkers(benchmark::State& state) {
    static double fourWideMs = 0;
    const JSimdWidth width = JSimdWidth(state.range(0));
    JSimdScope simd(width);
    AppSettings::instance()->writeEntry(SettingsKey::kNumThreads, 1);
    NoiseFilter& p = *g_rig->panel;
    double totalMs = 0;
    for (auto _ : state) {
        LoopStatus status;
        p.setProgressTargets(&status, nullptr);
        QElapsedTimer clock;
        clock.start();
        p.removeButton()->click();
        totalMs += double(clock.elapsed());
        state.PauseTiming();
        restore();
        state.ResumeTiming();
    }
    p.setProgressTargets(nullptr, nullptr);
    AppSettings::instance()->writeEntry(SettingsKey::kNumThreads, kWorkers);
    const double ms = totalMs / double(state.iterations());
    if (width == JSimdWidth::Four)
        fourWideMs = ms;
    else if (fourWideMs > 0)
        state.counters["vs_four_wide"] = ms / fourWideMs;
    state.SetLabel(simdWidthName(width));
}
BENCHMARK(BM_RemoveNoiseDefaultWorkers)
    ->Arg(int(JSimdWidth::Four))
    ->Arg(int(JSimdWidth::Eight))
    ->ArgName("simd")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchgui::offscreenUnlessSet();
    QTemporaryDir home;
    benchgui::useHome(home.path());
    QApplication app(argc, argv);
    QuietPrompts quiet;
    ScopedPrompts scope(&quiet);
    // Three 24 MP pyramids (image, spare, undo side) stay in memory.
    g_tileCache.init(home.filePath("scratch.tmp"), int64_t(12000) * kTileBytes, false, true);
    AppSettings::create();
    AppSettings::instance()->writeEntry(SettingsKey::kNumThreads, kWorkers);
    {
        Rig rig;
        g_rig = &rig;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_rig = nullptr;
    }
    AppSettings::destroy();
    g_tileCache.shutdown();
    return 0;
}
