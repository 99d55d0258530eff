// The automatic-processing tab on a 24-megapixel (6000 x 4000) 16-bit RGB
// camera TIFF, "cpu/num_threads" 8, the automatic profiler as profile policy
// and "Create new file", against the per-image steps alone in the same run:
//
// Stages: open, profile (8 threads), filter (8 workers) and TIFF save through
// JImageSteps, as the whole-path benchmark times them; steps_s is their sum.
// Panel: the same file through queueFiles and processQueue, and its time
// over the steps' sum; three rounds of both, alternating, give ratio_median
// and ratio_max. A 10 ms timer runs meanwhile; max_gap_ms is the longest time
// between two of its turns while a file is processed, gap_share_max the
// largest such time over its file's time. filter_step_ms is the longest time
// between two filter progress steps.
// Cancel: a second pass cancelled from the timer once filtering has made two
// steps; cancel_ms is the time from the request to processQueue's return.
//
// Each pass starts the tile cache afresh (256 MiB, writer and prefetch
// threads, as the program runs it). The machine's load affects every figure:
// compare figures from one run only.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/camerafile.h"
#include "bench/guibench.h"
#include "core/jex.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "panels/autoprocessor.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "ui/prompts.h"
#include "view/toolstack.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kWorkers = 8;
constexpr int64_t kCacheBytes = int64_t(256) << 20;

// Answers every box with its first button.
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

struct Files {
    QTemporaryDir dir;
    QString input, steps, scratch;
    Files() {
        input = dir.filePath("camera.tif");
        steps = dir.filePath("steps_out.tif");
        scratch = dir.filePath("CVScratchFile1000");
        benchfile::writeCameraTiff(input, kWidth, kHeight, 7);
    }
};

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Open, profile, filter and TIFF save through the steps; their seconds summed.
double stepsSeconds(const Files& files, std::array<double, 4>& stage) {
    g_tileCache.init(files.scratch, kCacheBytes, true, true);
    {
        auto t = std::chrono::steady_clock::now();
        const std::unique_ptr<JImage> doc = JImageSteps::open(files.input, false, nullptr);
        stage[0] = since(t);
        t = std::chrono::steady_clock::now();
        JNoiseProfile profile;
        {
            if (!JImageSteps::buildProfile(*doc, profile, nullptr, kWorkers))
                throw JEx("profiling was cancelled");
        }
        stage[1] = since(t);
        t = std::chrono::steady_clock::now();
        JFilterSettings settings;
        settings.assign(profile.filterSettings());
        JFilterRun run;
        run.workers = kWorkers;
        if (!JImageSteps::filter(*doc, profile, settings, run, nullptr))
            throw JEx("filtering was cancelled");
        stage[2] = since(t);
        t = std::chrono::steady_clock::now();
        JOutputFormat format;
        if (!JImageSteps::save(*doc, format, files.steps, nullptr))
            throw JEx("saving was cancelled");
        stage[3] = since(t);
    }
    g_tileCache.shutdown();
    return stage[0] + stage[1] + stage[2] + stage[3];
}

// What one pass through the panel measured.
struct Pass {
    double seconds = 0;
    qint64 maxGapMs = 0;
    qint64 maxStepMs = 0;
    qint64 cancelMs = -1;
    QString gapAt;  // the progress text when the longest gap ended
    QStringList log;
};

// One file through the panel; cancelled after two filter steps when asked.
Pass panelPass(const Files& files, AutoProcessor& panel, bool cancel) {
    Pass pass;
    g_tileCache.init(files.scratch, kCacheBytes, true, true);
    QElapsedTimer gap, step, cancelClock;
    int filterSteps = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!panel.isProcessing())
            return;
        if (gap.isValid() && gap.elapsed() > pass.maxGapMs) {
            pass.maxGapMs = gap.elapsed();
            pass.gapAt = panel.progressLabel()->text();
        }
        gap.start();
        if (cancel && filterSteps >= 2 && !cancelClock.isValid()) {
            panel.cancelProcessing();
            cancelClock.start();
        }
    });
    const QMetaObject::Connection steps =
        QObject::connect(panel.progressBar(), &QProgressBar::valueChanged, [&](int value) {
            if (!panel.progressLabel()->text().startsWith("Removing noise") || value <= 0)
                return;
            if (step.isValid())
                pass.maxStepMs = std::max(pass.maxStepMs, step.elapsed());
            step.start();
            ++filterSteps;
        });
    timer.start();
    panel.queueFiles(files.input);
    const auto t = std::chrono::steady_clock::now();
    panel.processQueue();
    pass.seconds = since(t);
    if (cancelClock.isValid())
        pass.cancelMs = cancelClock.elapsed();
    timer.stop();
    QObject::disconnect(steps);
    g_tileCache.shutdown();
    pass.log = panel.logLines();
    return pass;
}

void AutoProcessorFile(benchmark::State& state) {
    static Files files;
    AppSettings& store = *AppSettings::instance();
    store.writeEntry(SettingsKey::kNumThreads, kWorkers);
    store.writeEntry(SettingsKey::kAutoProfilePolicy, 2);
    store.writeEntry(SettingsKey::kAutoOutputPolicy, 0);

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* stack = new ToolStack(&window);
    auto* panel = new AutoProcessor;
    stack->addTool(panel, "gears_run.png");
    layout->addWidget(stack);
    window.show();
    stack->raiseTool(panel);

    // Steps and panel alternate, three times, so that a change of the
    // machine's load meets both; the median ratio is reported.
    constexpr int kRounds = 3;
    std::array<double, 4> stage{};
    std::array<double, kRounds> stepsRounds{}, ratios{};
    std::array<Pass, kRounds> runs;
    Pass cancelled;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            stepsRounds[size_t(i)] = stepsSeconds(files, stage);
            store.writeEntry(SettingsKey::kAutoSuffix, QString("_run%1").arg(i));
            runs[size_t(i)] = panelPass(files, *panel, false);
            ratios[size_t(i)] = runs[size_t(i)].seconds / stepsRounds[size_t(i)];
            std::printf(
                "round %d: steps %.2f s (open %.2f, profile %.2f, filter %.2f, save TIFF "
                "%.2f), panel %.2f s, ratio %.3f, longest loop gap %lld ms (%.4f of the "
                "file, ending in \"%s\"), filter step at most %lld ms\n",
                i + 1, stepsRounds[size_t(i)], stage[0], stage[1], stage[2], stage[3],
                runs[size_t(i)].seconds, ratios[size_t(i)],
                static_cast<long long>(runs[size_t(i)].maxGapMs),
                double(runs[size_t(i)].maxGapMs) / 1000.0 / runs[size_t(i)].seconds,
                runs[size_t(i)].gapAt.toUtf8().constData(),
                static_cast<long long>(runs[size_t(i)].maxStepMs));
        }
        store.writeEntry(SettingsKey::kAutoSuffix, "_cancel");
        cancelled = panelPass(files, *panel, true);
    }
    for (const Pass& run : runs)
        if (!run.log.filter("Done Processing").size() || run.log.filter("Error").size())
            state.SkipWithError(run.log.join("").toStdString().c_str());

    std::array<double, kRounds> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    double gapShare = 0;
    qint64 gap = 0, step = 0;
    for (const Pass& run : runs) {
        gapShare = std::max(gapShare, double(run.maxGapMs) / 1000.0 / run.seconds);
        gap = std::max(gap, run.maxGapMs);
        step = std::max(step, run.maxStepMs);
    }
    state.counters["ratio_median"] = sorted[kRounds / 2];
    state.counters["ratio_max"] = sorted[kRounds - 1];
    state.counters["max_gap_ms"] = double(gap);
    state.counters["gap_share_max"] = gapShare;
    state.counters["filter_step_ms"] = double(step);
    state.counters["cancel_ms"] = double(cancelled.cancelMs);
    std::printf(
        "median ratio %.3f (max %.3f); longest loop gap %lld ms, at most %.4f of a file; "
        "filter step at most %lld ms\n",
        sorted[kRounds / 2], sorted[kRounds - 1], static_cast<long long>(gap), gapShare,
        static_cast<long long>(step));
    std::printf("cancel returned after %lld ms; its log ends \"%s\"\n\n",
                static_cast<long long>(cancelled.cancelMs),
                cancelled.log.isEmpty() ? "" : cancelled.log.last().trimmed().toUtf8().constData());
}
BENCHMARK(AutoProcessorFile)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchgui::offscreenUnlessSet();
    QTemporaryDir home;
    benchgui::useHome(home.path());
    QApplication app(argc, argv);
    QuietPrompts quiet;
    ScopedPrompts scope(&quiet);
    AppSettings::create();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AppSettings::destroy();
    return 0;
}
