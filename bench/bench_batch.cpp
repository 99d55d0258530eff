// The batch engine at full size and its scan.
//
// Run: four 24-megapixel (6000 x 4000) 16-bit camera TIFFs of the noisy scene,
// each taken through the per-image steps by hand (open, automatic profile,
// filter on 8 workers, save as TIFF with the default options: the whole-path
// stages), then the same four through JBatch::run with a new entry's settings
// (automatic profile, TIFF out) at normal and at low priority, in two passes
// of opposite order, the better time of each counting. The batch adds
// its scan, folder creation and log to the stages, which must stay small:
// batch_over_stages at most 1.05; low_over_normal at most 1.1 on an idle
// machine (low-priority workers only lose time to other work).
//
// Scan: a folder of 2,000 small camera TIFFs scanned with the profile chosen
// by camera data (policy 0: each file's metadata is read and matched against
// a one-profile library) and by the automatic profiler (policy 1: names
// only); microseconds per file, the best of three scans each.
//
// The tile cache is limited to 256 MiB with its writer and prefetch threads,
// as the program starts it. The machine's load affects every figure: compare
// figures from one run only.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "batch/jbatch.h"
#include "bench/camerafile.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "process/jimagesteps.h"
#include "tests/support/memimage.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kImages = 4;
constexpr int32_t kWorkers = 8;
constexpr int64_t kCacheBytes = int64_t(256) << 20;
constexpr int32_t kScanFiles = 2000;

double secondsOf(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- run ---------------------------------------------------------------------

enum Stage : int32_t { Open, Profile, Filter, Save, kStages };
const char* const kStageNames[kStages] = {"open", "profile", "filter", "save"};

struct RunFiles {
    QTemporaryDir dir;
    QString input, stages, scratch;
    RunFiles() {
        input = dir.filePath("in");
        stages = dir.filePath("stages");
        scratch = dir.filePath("CVScratchFile1000");
        QDir().mkpath(input);
        QDir().mkpath(stages);
        for (int32_t i = 0; i < kImages; ++i)
            benchfile::writeCameraTiff(input + QString("/camera%1.tif").arg(i), kWidth, kHeight,
                                       uint32_t(11 + i));
    }
};

// The four images through the steps by hand; seconds per stage, summed.
std::array<double, kStages> runStages(const RunFiles& files) {
    std::array<double, kStages> s{};
    for (int32_t i = 0; i < kImages; ++i) {
        const QString name = QString("camera%1").arg(i);
        std::unique_ptr<JImage> doc;
        s[Open] += secondsOf(
            [&] { doc = JImageSteps::open(files.input + "/" + name + ".tif", false, nullptr); });
        JNoiseProfile profile;
        s[Profile] += secondsOf([&] {
            if (!JImageSteps::buildProfile(*doc, profile, nullptr))
                throw JEx("profiling was cancelled");
        });
        s[Filter] += secondsOf([&] {
            JFilterRun run;
            run.workers = kWorkers;
            if (!JImageSteps::filter(*doc, profile, profile.filterSettings(), run, nullptr))
                throw JEx("filtering was cancelled");
        });
        s[Save] += secondsOf([&] {
            if (!JImageSteps::save(*doc, JOutputFormat(),
                                   files.stages + "/" + name + "_filtered.tif", nullptr))
                throw JEx("saving was cancelled");
        });
    }
    return s;
}

// Collects the batch's log lines, so that a failed image shows.
class LogStatus : public JStatus {
public:
    void log(const QString& text) override { lines << text; }
    QStringList lines;
};

// Times each stage of a batch's images from its begin to its end, summed by
// the stage's progress text.
class StageClock : public JStatus {
public:
    void begin(const QString& text, int) override {
        m_stage = text.startsWith("Loading")     ? Open
                  : text.startsWith("Profiling") ? Profile
                  : text.startsWith("Removing")  ? Filter
                  : text.startsWith("Saving")    ? Save
                                                 : kStages;
        m_t0 = std::chrono::steady_clock::now();
    }
    void end() override {
        if (m_stage < kStages)
            seconds[size_t(m_stage)] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_t0).count();
        m_stage = kStages;
    }
    std::array<double, kStages> seconds{};

private:
    int32_t m_stage = kStages;
    std::chrono::steady_clock::time_point m_t0;
};

struct BatchTimes {
    double total = 0;
    std::array<double, kStages> stages{};
};

BatchTimes runBatch(const RunFiles& files, bool lowPriority, QStringList& log) {
    JBatch batch;
    JBatchDirInfo settings;
    settings.overwrite = true;  // every pass writes all four again
    batch.addDir(files.input, settings);
    LogStatus status;
    StageClock clock;
    BatchTimes t;
    t.total = secondsOf([&] { batch.run(kWorkers, lowPriority, &status, &clock); });
    t.stages = clock.seconds;
    log = status.lines;
    return t;
}

double totalOf(const std::array<double, kStages>& stages) {
    double total = 0;
    for (double s : stages)
        total += s;
    return total;
}

void BatchRun(benchmark::State& state) {
    RunFiles files;
    std::array<double, kStages> stages{};
    double stagesBest = 1e9;
    BatchTimes normal{1e9, {}}, low{1e9, {}};
    QStringList log;
    for (auto _ : state) {
        g_tileCache.init(files.scratch, kCacheBytes, true, true);
        // Two passes in opposite orders; each figure is the better of its two,
        // so that neither the order nor one disturbed pass decides.
        for (int32_t pass = 0; pass < 2; ++pass) {
            std::array<std::function<void()>, 3> runs = {
                [&] {
                    const std::array<double, kStages> s = runStages(files);
                    if (totalOf(s) < stagesBest) {
                        stagesBest = totalOf(s);
                        stages = s;
                    }
                },
                [&] {
                    const BatchTimes t = runBatch(files, false, log);
                    if (t.total < normal.total)
                        normal = t;
                    if (log.isEmpty() || log.last() != "Done")
                        state.SkipWithError(("batch: " + log.join(" | ")).toStdString().c_str());
                },
                [&] {
                    const BatchTimes t = runBatch(files, true, log);
                    if (t.total < low.total)
                        low = t;
                },
            };
            if (pass == 1)
                std::reverse(runs.begin(), runs.end());
            for (const auto& run : runs)
                run();
        }
        g_tileCache.shutdown();
    }
    const double stagesTotal = totalOf(stages);
    for (int32_t s = 0; s < kStages; ++s) {
        state.counters[std::string(kStageNames[s]) + "_s"] = stages[size_t(s)];
        state.counters["batch_" + std::string(kStageNames[s]) + "_s"] = normal.stages[size_t(s)];
    }
    state.counters["stages_s"] = stagesTotal;
    state.counters["batch_s"] = normal.total;
    state.counters["batch_low_s"] = low.total;
    state.counters["batch_over_stages"] = normal.total / stagesTotal;
    state.counters["low_over_normal"] = low.total / normal.total;

    std::printf("\n%d images of %d x %d, %d workers; seconds, four images together\n", kImages,
                kWidth, kHeight, kWorkers);
    std::printf("  %-8s %8s %8s %8s\n", "stage", "steps", "batch", "low");
    for (int32_t s = 0; s < kStages; ++s)
        std::printf("  %-8s %8.2f %8.2f %8.2f\n", kStageNames[s], stages[size_t(s)],
                    normal.stages[size_t(s)], low.stages[size_t(s)]);
    std::printf("  %-8s %8.2f %8.2f %8.2f\n", "total", stagesTotal, normal.total, low.total);
    std::printf("  batch %.3f x the steps; low priority %.3f x normal\n\n",
                normal.total / stagesTotal, low.total / normal.total);
}
BENCHMARK(BatchRun)->Unit(benchmark::kSecond)->Iterations(1);

// ---- scan --------------------------------------------------------------------

struct ScanFiles {
    QTemporaryDir dir;
    QString folder, library, scratch;
    ScanFiles() {
        folder = dir.filePath("many");
        library = dir.filePath("library");
        scratch = dir.filePath("CVScratchFile1001");
        QDir().mkpath(folder);
        JImageMetadata record;
        fillCameraRecord(record, benchfile::madeUpProfile());
        MemImage image(8, 8);
        for (int32_t i = 0; i < kScanFiles; ++i) {
            JSaveInfo info;
            info.path = folder + QString("/img%1.tif").arg(i, 4, 10, QChar('0'));
            info.fileType = JImageFileType::TiffExif;
            info.depth = 8;
            info.setDefaults(record);
            info.saveIPTC = info.saveGPS = info.saveICC = true;
            writeTiffFile(record, image, info, nullptr);
        }
        // One profile for the files' camera.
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

void BatchScan(benchmark::State& state) {
    ScanFiles files;
    JProfileLibrary::instance().setFolder(files.library);
    std::array<double, 2> best{1e9, 1e9};
    int32_t matched = 0;
    for (auto _ : state) {
        g_tileCache.init(files.scratch, kCacheBytes, true, true);
        for (int32_t policy : {0, 1}) {
            JBatch batch;
            JBatchDirInfo settings;
            settings.profilePolicy = JBatchProfilePolicy(policy);
            JBatchDirInfo* entry = batch.addDir(files.folder, settings);
            for (int32_t pass = 0; pass < 3; ++pass)
                best[size_t(policy)] =
                    std::min(best[size_t(policy)], secondsOf([&] { batch.refreshFiles(entry); }));
            if (policy == 0)
                matched = int32_t(std::count_if(
                    entry->files.begin(), entry->files.end(),
                    [](const JBatchFileInfo& f) { return !f.profilePath.isEmpty(); }));
        }
        g_tileCache.shutdown();
    }
    const double us0 = best[0] * 1e6 / kScanFiles, us1 = best[1] * 1e6 / kScanFiles;
    state.counters["exif_match_us_per_file"] = us0;
    state.counters["auto_profile_us_per_file"] = us1;
    state.counters["matched"] = matched;
    std::printf(
        "\nscan of %d files: policy 0 %.1f us per file (%d matched), policy 1 %.1f us per "
        "file (%.0f x)\n\n",
        kScanFiles, us0, matched, us1, us0 / us1);
}
BENCHMARK(BatchScan)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
