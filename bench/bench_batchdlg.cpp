// The batch dialog's own cost over the engine's.
//
// Add: a folder of 1,000 small camera JPEGs added through the dialog's Add
// button (scan, list, file view of 1,000 blocks, events let through after
// every fourth) against JBatch::refreshFiles alone on the same folder, with
// the profile chosen by camera data (policy 0) and by the profiler (policy
// 1); the best of three each. add_over_scan at most 1.3.
//
// Execute: four 24-megapixel camera TIFFs through the dialog's Execute
// against the same batch through JBatch::run without the dialog, two passes
// of opposite order, the better time each. execute_over_run at most 1.05.
//
// Cancel: one such image on 8 workers; Cancel confirmed at the filter's
// first progress step. The time from the confirmation to the end of the
// filter, over the mean time between two filter steps: at most 1.
//
// The widgets run on the offscreen platform. The machine's load affects
// every figure: compare figures from one run only.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "batch/jbatch.h"
#include "bench/camerafile.h"
#include "bench/guibench.h"
#include "core/jstatus.h"
#include "core/tiles/jtilecache.h"
#include "dialogs/batchdlg.h"
#include "imageio/jjpegfile.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "process/settings/appsettings.h"
#include "tests/support/camerarecord.h"
#include "tests/support/memimage.h"
#include "ui/prompts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kAddFiles = 1000;
constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kImages = 4;
constexpr int32_t kWorkers = 8;
constexpr int64_t kCacheBytes = int64_t(256) << 20;

double secondsOf(const std::function<void()>& work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void clearEngine() {
    while (JBatch::instance()->dirCount() > 0)
        JBatch::instance()->removeDir(0);
}

// Answers the folder chooser and the Cancel question; notes when Cancel was
// confirmed.
class BenchPrompts : public QtPrompts {
public:
    QString folder;
    Clock::time_point confirmed;
    QString existingFolder(const FileRequest&) override { return folder; }
    int message(const MessageRequest&) override {
        confirmed = Clock::now();
        return 0;
    }
};

BenchPrompts* g_prompts = nullptr;

// ---- add ---------------------------------------------------------------------

struct AddFiles {
    QTemporaryDir dir;
    QString folder, library;
    AddFiles() {
        folder = dir.filePath("many");
        library = dir.filePath("library");
        QDir().mkpath(folder);
        JImageMetadata record;
        fillCameraRecord(record, benchfile::madeUpProfile());
        MemImage image(16, 16);
        for (int32_t i = 0; i < kAddFiles; ++i) {
            JSaveInfo info;
            info.path = folder + QString("/img%1.jpg").arg(i, 4, 10, QChar('0'));
            info.fileType = JImageFileType::JpegExif;
            info.quality = 90;
            info.setDefaults(record);
            writeJpegFile(record, image, info, nullptr);
        }
        JNoiseProfile p;
        JProfileHeader h;
        h.fillFromMetadata(record);
        p.setHeader(h);
        JProfileLibrary::cleanHeader(h);
        const QString camera = library + "/" + h.maker.value() + "/" + h.model.value();
        QDir().mkpath(camera);
        p.save(camera + "/camera.nzp");
    }
};

void DialogAdd(benchmark::State& state) {
    AddFiles files;
    JProfileLibrary::instance().setFolder(files.library);
    g_prompts->folder = files.folder;
    std::array<double, 2> scan{1e9, 1e9}, add{1e9, 1e9};
    for (auto _ : state) {
        for (int32_t policy : {0, 1}) {
            clearEngine();
            JBatchDirInfo settings;
            settings.profilePolicy = JBatchProfilePolicy(policy);
            JBatchDirInfo* entry = JBatch::instance()->addDir(files.folder, settings);
            // The engine alone: no dialog listens.
            for (int32_t pass = 0; pass < 3; ++pass)
                scan[size_t(policy)] =
                    std::min(scan[size_t(policy)],
                             secondsOf([&] { JBatch::instance()->refreshFiles(entry); }));
            BatchDlg dlg(nullptr, "batch dlg", true);
            dlg.updateDirList();  // the template for the folders added below
            for (int32_t pass = 0; pass < 3; ++pass) {
                add[size_t(policy)] =
                    std::min(add[size_t(policy)], secondsOf([&] { dlg.addBtn->click(); }));
                if (JBatch::instance()->dir(1)->files.size() != size_t(kAddFiles))
                    state.SkipWithError("the dialog's scan missed files");
                dlg.removeBtn->click();
                dlg.updateDirList();
            }
        }
    }
    clearEngine();
    for (int32_t policy : {0, 1}) {
        const std::string p = "policy" + std::to_string(policy);
        state.counters[p + "_scan_ms"] = scan[size_t(policy)] * 1e3;
        state.counters[p + "_add_ms"] = add[size_t(policy)] * 1e3;
        state.counters[p + "_add_over_scan"] = add[size_t(policy)] / scan[size_t(policy)];
        std::printf("\nadd %d files, policy %d: scan %.1f ms, dialog add %.1f ms (%.3f x)\n",
                    kAddFiles, policy, scan[size_t(policy)] * 1e3, add[size_t(policy)] * 1e3,
                    add[size_t(policy)] / scan[size_t(policy)]);
    }
}
BENCHMARK(DialogAdd)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- execute -------------------------------------------------------------------

struct RunFiles {
    QTemporaryDir dir;
    QString input, scratch;
    explicit RunFiles(int32_t images) {
        input = dir.filePath("in");
        scratch = dir.filePath("CVScratchFile1002");
        QDir().mkpath(input);
        for (int32_t i = 0; i < images; ++i)
            benchfile::writeCameraTiff(input + QString("/camera%1.tif").arg(i), kWidth, kHeight,
                                       uint32_t(11 + i));
    }
};

class LogStatus : public JStatus {
public:
    void log(const QString& text) override { lines << text; }
    QStringList lines;
};

void DialogExecute(benchmark::State& state) {
    RunFiles files(kImages);
    double direct = 1e9, dialog = 1e9;
    for (auto _ : state) {
        g_tileCache.init(files.scratch, kCacheBytes, true, true);
        clearEngine();
        JBatchDirInfo settings;
        settings.overwrite = true;  // every pass writes all four again
        JBatch::instance()->addDir(files.input, settings);
        appSettings()->writeEntry(QStringLiteral("cpu/num_threads"), kWorkers);
        BatchDlg dlg(nullptr, "batch dlg", true);
        dlg.updateDirList();
        for (int32_t pass = 0; pass < 2; ++pass) {
            std::array<std::function<void()>, 2> runs = {
                [&] {
                    LogStatus log;
                    direct = std::min(direct, secondsOf([&] {
                                          JBatch::instance()->run(kWorkers, false, &log, nullptr);
                                      }));
                    if (log.lines.isEmpty() || log.lines.last() != "Done")
                        state.SkipWithError(
                            ("run: " + log.lines.join(" | ")).toStdString().c_str());
                },
                [&] { dialog = std::min(dialog, secondsOf([&] { dlg.executeBtn->click(); })); },
            };
            if (pass == 1)
                std::reverse(runs.begin(), runs.end());
            for (const auto& run : runs)
                run();
        }
        clearEngine();
        g_tileCache.shutdown();
    }
    state.counters["run_s"] = direct;
    state.counters["execute_s"] = dialog;
    state.counters["execute_over_run"] = dialog / direct;
    std::printf("\n%d images of %d x %d, %d workers: run %.2f s, dialog %.2f s (%.3f x)\n", kImages,
                kWidth, kHeight, kWorkers, direct, dialog, dialog / direct);
}
BENCHMARK(DialogExecute)->Unit(benchmark::kSecond)->Iterations(1);

// ---- cancel --------------------------------------------------------------------

void DialogCancel(benchmark::State& state) {
    RunFiles files(1);
    double latency = 0, step = 0;
    for (auto _ : state) {
        g_tileCache.init(files.scratch, kCacheBytes, true, true);
        clearEngine();
        JBatchDirInfo settings;
        settings.overwrite = true;
        JBatch::instance()->addDir(files.input, settings);
        appSettings()->writeEntry(QStringLiteral("cpu/num_threads"), kWorkers);
        BatchDlg dlg(nullptr, "batch dlg", true);
        dlg.updateDirList();
        // The filter's steps as the dialog's second bar shows them.
        std::vector<Clock::time_point> steps;
        Clock::time_point filterEnd;
        bool filtering = false, pressed = false;
        QObject::connect(dlg.progressBar2, &QProgressBar::valueChanged, &dlg, [&](int value) {
            const bool nowFiltering = dlg.messageLbl2->text().startsWith("Removing noise");
            if (nowFiltering && value > 0) {
                steps.push_back(Clock::now());
                if (!pressed) {
                    pressed = true;
                    QTimer::singleShot(0, &dlg, [&] { dlg.cancelBtn->click(); });
                }
            }
            if (filtering && !nowFiltering)
                filterEnd = Clock::now();
            filtering = nowFiltering;
        });
        dlg.executeBtn->click();
        if (filterEnd == Clock::time_point())
            filterEnd = Clock::now();
        latency = std::chrono::duration<double>(filterEnd - g_prompts->confirmed).count();
        // The mean step of an uncancelled filter: a second run without Cancel.
        steps.clear();
        pressed = true;
        dlg.executeBtn->click();
        if (steps.size() > 1)
            step = std::chrono::duration<double>(steps.back() - steps.front()).count() /
                   double(steps.size() - 1);
        clearEngine();
        g_tileCache.shutdown();
    }
    state.counters["cancel_latency_ms"] = latency * 1e3;
    state.counters["filter_step_ms"] = step * 1e3;
    state.counters["latency_over_step"] = step > 0 ? latency / step : 0;
    std::printf(
        "\ncancel on %d workers: stopped %.1f ms after the confirmation; a filter step "
        "takes %.1f ms (%.2f steps)\n",
        kWorkers, latency * 1e3, step * 1e3, step > 0 ? latency / step : 0.0);
}
BENCHMARK(DialogCancel)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchgui::offscreenUnlessSet();
    QTemporaryDir home;
    benchgui::useHome(home.path());
    QApplication app(argc, argv);
    AppSettings::create();
    BenchPrompts prompts;
    g_prompts = &prompts;
    installPrompts(&prompts);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    installPrompts(nullptr);
    AppSettings::destroy();
    return 0;
}
