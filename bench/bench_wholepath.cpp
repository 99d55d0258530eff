// The whole path from file to file, unattended, through the per-image steps,
// on a 24-megapixel (6000 x 4000) 16-bit RGB camera TIFF with EXIF, GPS, IPTC
// and an ICC profile: open it into a document, profile it with the automatic
// profiler, filter it with the profile's own settings on 8 workers into the
// alternate image and commit that as the undoable step, save it as 16-bit
// TIFF/Exif and as JPEG/Exif (quality 100), all with the default save options.
// The steps and their switches are those of the automatic processing: the
// pyramids' coarser levels are not kept up while the image is read or
// filtered.
//
// The process's tile cache is limited to 256 MiB with its writer and
// prefetch threads running, as the program starts it; one pyramid of the
// image takes about 250 MiB of tiles and the document holds two, so the image
// pages through the scratch file.
//
// The input file is made once, row by row without holding the image, in a
// temporary folder. Counters: each stage's seconds (open_s, profile_s,
// filter_s, save_tiff_s, save_jpeg_s), share of the total (<stage>_pct) and
// peak resident memory (<stage>_peak_MiB, VmHWM reset before the stage),
// total_s, and the process's peak (peak_rss_MiB, getrusage ru_maxrss, which
// also covers making the input), and the sizes of the files written. The same figures are printed
// as a table. The machine's load affects every figure: compare figures from one run only.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/camerafile.h"
#include "bench/procmemory.h"
#include "bench/quietstdout.h"
#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "process/jimagesteps.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kWorkers = 8;
constexpr int64_t kCacheBytes = int64_t(256) << 20;

// The temporary folder with the input file and the outputs, made once.
struct Files {
    QTemporaryDir dir;
    QString input, tiff, jpeg, scratch;
    Files() {
        input = dir.filePath("camera.tif");
        tiff = dir.filePath("camera_filtered.tif");
        jpeg = dir.filePath("camera_filtered.jpg");
        scratch = dir.filePath("CVScratchFile1000");
        benchfile::writeCameraTiff(input, kWidth, kHeight, 7);
    }
};

Files& theFiles() {
    static Files f;
    return f;
}

void save(JImage& doc, const QString& path, bool jpeg) {
    JOutputFormat format;  // the default options
    format.format = jpeg ? JImageFormat::Jpeg : JImageFormat::Tiff;
    if (!JImageSteps::save(doc, format, path, nullptr))
        throw JEx("saving was cancelled");
}

enum Stage : int32_t { Open, Profile, Filter, SaveTiff, SaveJpeg, kStages };
const char* const kStageNames[kStages] = {"open", "profile", "filter", "save_tiff", "save_jpeg"};

void WholePath(benchmark::State& state) {
    Files& files = theFiles();
    std::array<double, kStages> seconds{};
    std::array<int64_t, kStages> peaks{};  // KiB
    int32_t samples = 0;
    for (auto _ : state) {
        g_tileCache.init(files.scratch, kCacheBytes, true, true);
        benchmem::resetPeak();
        auto t = std::chrono::steady_clock::now();
        auto lap = [&t, &seconds, &peaks](Stage s) {
            const auto now = std::chrono::steady_clock::now();
            seconds[s] = std::chrono::duration<double>(now - t).count();
            peaks[s] = benchmem::statusKiB("VmHWM");
            benchmem::resetPeak();
            t = std::chrono::steady_clock::now();
        };
        {
            const std::unique_ptr<JImage> opened = JImageSteps::open(files.input, false, nullptr);
            JImage& doc = *opened;
            lap(Open);

            JNoiseProfile profile;
            {
                QuietStdout quiet;
                if (!JImageSteps::buildProfile(doc, profile, nullptr, kWorkers))
                    state.SkipWithError("profiling was cancelled");
            }
            samples = profile.sampleCount();
            lap(Profile);

            JFilterSettings settings;
            settings.assign(profile.filterSettings());
            JFilterRun run;
            run.workers = kWorkers;
            if (!JImageSteps::filter(doc, profile, settings, run, nullptr))
                state.SkipWithError("filtering was cancelled");
            lap(Filter);

            save(doc, files.tiff, false);
            lap(SaveTiff);
            save(doc, files.jpeg, true);
            lap(SaveJpeg);
        }
        g_tileCache.shutdown();
    }

    double total = 0;
    for (double s : seconds)
        total += s;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double peakMiB = double(u.ru_maxrss) / 1024.0;  // KiB on Linux
    for (int32_t s = 0; s < kStages; ++s) {
        state.counters[std::string(kStageNames[s]) + "_s"] = seconds[size_t(s)];
        state.counters[std::string(kStageNames[s]) + "_pct"] = 100.0 * seconds[size_t(s)] / total;
        state.counters[std::string(kStageNames[s]) + "_peak_MiB"] =
            double(peaks[size_t(s)]) / 1024.0;
    }
    state.counters["total_s"] = total;
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["samples"] = samples;
    state.counters["tiff_MB"] = double(QFileInfo(files.tiff).size()) * 1e-6;
    state.counters["jpeg_MB"] = double(QFileInfo(files.jpeg).size()) * 1e-6;

    std::printf("\n%-10s %9s %7s %10s\n", "stage", "seconds", "share", "peak MiB");
    for (int32_t s = 0; s < kStages; ++s)
        std::printf("%-10s %9.2f %6.1f%% %10.0f\n", kStageNames[s], seconds[size_t(s)],
                    100.0 * seconds[size_t(s)] / total, double(peaks[size_t(s)]) / 1024.0);
    std::printf("%-10s %9.2f %6.1f%%\n", "total", total, 100.0);
    std::printf("peak RSS %.0f MiB (ru_maxrss), tile cache %lld MiB, %d samples\n", peakMiB,
                static_cast<long long>(kCacheBytes >> 20), samples);
    std::printf("files: input %.1f MB, TIFF %.1f MB, JPEG %.1f MB\n\n",
                double(QFileInfo(files.input).size()) * 1e-6,
                double(QFileInfo(files.tiff).size()) * 1e-6,
                double(QFileInfo(files.jpeg).size()) * 1e-6);
}
BENCHMARK(WholePath)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
