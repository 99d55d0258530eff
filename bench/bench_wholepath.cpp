// The whole path from file to file, unattended, through the per-image steps,
// on a 24-megapixel (6000 x 4000) and a 96-megapixel (12000 x 8000) 16-bit
// RGB camera TIFF with EXIF, GPS, IPTC and an ICC profile: open it into a
// document, profile it with the automatic profiler, filter it with the
// profile's own settings on 8 workers into the alternate image and commit
// that as the undoable step, save it as 16-bit TIFF/Exif and as JPEG/Exif
// (quality 100), all with the default save options. The steps and their
// switches are those of the automatic processing: the pyramids' coarser
// levels are not kept up while the image is read or filtered.
//
// Beside it, in the same run and interleaved with it round by round, the
// floor: the same file only opened and saved as TIFF by our own reader and
// writer (read_write_s). path_s is the whole path the way the floor is
// measured (open, profile, filter, save TIFF); vs_read_write is path_s over
// read_write_s, the median of the rounds' own ratios.
//
// The process's tile cache is limited to 256 MiB with its writer and
// prefetch threads running, as the program starts it; one pyramid of the
// 24-megapixel image takes about 250 MiB of tiles and the document holds two,
// so the image pages through the scratch file.
//
// Each input file is made once, row by row without holding the image, in a
// temporary folder. Rounds: CALVORA_BENCH_ROUNDS (default 3); times are the
// medians of the rounds, peaks their maxima. Counters: each stage's seconds
// (open_s, profile_s, filter_s, save_tiff_s, save_jpeg_s), share of the total
// (<stage>_pct) and peak resident memory (<stage>_peak_MiB, VmHWM reset
// before the stage), total_s, the highest stage peak (stage_peak_MiB), the
// floor's peak (read_write_peak_MiB), the 96-megapixel figures over the
// 24-megapixel ones (vs_24MP of total_s, path_vs_24MP of path_s), the
// process's peak (peak_rss_MiB, getrusage ru_maxrss, which also covers making
// the input), the most the tile cache held in buffers after any pass
// (cache_buffers_MiB), and the sizes of the files written. The same figures are
// printed as a table. The machine's load affects every figure: compare
// figures from one run only.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/camerafile.h"
#include "bench/procmemory.h"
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

// 24 megapixels; the 96-megapixel run doubles both sides.
constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kWorkers = 8;
constexpr int64_t kCacheBytes = int64_t(256) << 20;

int32_t rounds() {
    const char* v = std::getenv("CALVORA_BENCH_ROUNDS");
    const int32_t n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 3;
}

// The temporary folder with the input file of one size and the outputs,
// made once per size.
struct Files {
    QTemporaryDir dir;
    QString input, tiff, jpeg, copy, scratch;
    int32_t width, height;
    explicit Files(int32_t scale) : width(kWidth * scale), height(kHeight * scale) {
        input = dir.filePath("camera.tif");
        tiff = dir.filePath("camera_filtered.tif");
        jpeg = dir.filePath("camera_filtered.jpg");
        copy = dir.filePath("camera_copy.tif");
        scratch = dir.filePath("CVScratchFile1000");
        benchfile::writeCameraTiff(input, width, height, 7);
    }
};

// Scale 1 (24 megapixels) or 2 (96).
Files& theFiles(int32_t scale) {
    static std::map<int32_t, std::unique_ptr<Files>> files;
    std::unique_ptr<Files>& f = files[scale];
    if (!f)
        f = std::make_unique<Files>(scale);
    return *f;
}

void save(JImage& doc, const QString& path, bool jpeg) {
    JOutputFormat format;  // the default options
    format.format = jpeg ? JImageFormat::Jpeg : JImageFormat::Tiff;
    if (!JImageSteps::save(doc, format, path, nullptr))
        throw JEx("saving was cancelled");
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

enum Stage : int32_t { Open, Profile, Filter, SaveTiff, SaveJpeg, kStages };
const char* const kStageNames[kStages] = {"open", "profile", "filter", "save_tiff", "save_jpeg"};

// Times and peaks of one pass, each lap since the last.
class Laps {
public:
    Laps() { restart(); }
    // Seconds since the last lap and the peak resident memory (KiB) meanwhile.
    std::pair<double, int64_t> lap() {
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - m_start).count();
        const int64_t peak = benchmem::statusKiB("VmHWM");
        restart();
        return {s, peak};
    }

private:
    void restart() {
        benchmem::resetPeak();
        m_start = std::chrono::steady_clock::now();
    }
    std::chrono::steady_clock::time_point m_start;
};

// The most bytes the tile cache has held in buffers after any pass: more
// than its size means it grew for tiles locked at once.
int64_t g_cacheBufferBytes = 0;
void noteCacheBuffers() {
    int64_t buffers = 0, scratch = 0;
    g_tileCache.usage(buffers, scratch);
    g_cacheBufferBytes = std::max(g_cacheBufferBytes, buffers);
}

// One round of the floor: open and save as TIFF, nothing between.
std::pair<double, int64_t> readAndWrite(const Files& files) {
    g_tileCache.init(files.scratch, kCacheBytes, true, true);
    Laps laps;
    {
        const std::unique_ptr<JImage> doc = JImageSteps::open(files.input, false, nullptr);
        save(*doc, files.copy, false);
    }
    const auto result = laps.lap();
    noteCacheBuffers();
    g_tileCache.shutdown();
    return result;
}

// One round of the whole path; false when a step was cancelled.
bool wholePath(const Files& files, std::array<double, kStages>& seconds,
               std::array<int64_t, kStages>& peaks, int32_t& samples) {
    g_tileCache.init(files.scratch, kCacheBytes, true, true);
    bool done = true;
    {
        Laps laps;
        auto lap = [&](Stage s) { std::tie(seconds[s], peaks[s]) = laps.lap(); };
        const std::unique_ptr<JImage> opened = JImageSteps::open(files.input, false, nullptr);
        JImage& doc = *opened;
        lap(Open);

        JNoiseProfile profile;
        done = JImageSteps::buildProfile(doc, profile, nullptr, kWorkers);
        samples = profile.sampleCount();
        lap(Profile);

        JFilterSettings settings;
        settings.assign(profile.filterSettings());
        JFilterRun run;
        run.workers = kWorkers;
        done = done && JImageSteps::filter(doc, profile, settings, run, nullptr);
        lap(Filter);

        save(doc, files.tiff, false);
        lap(SaveTiff);
        save(doc, files.jpeg, true);
        lap(SaveJpeg);
    }
    noteCacheBuffers();
    g_tileCache.shutdown();
    return done;
}

void WholePath(benchmark::State& state) {
    static double total24 = 0, path24 = 0;
    const auto megapixels = int32_t(state.range(0));
    Files& files = theFiles(megapixels == 96 ? 2 : 1);
    const int32_t n = rounds();
    std::array<std::vector<double>, kStages> seconds;
    std::array<int64_t, kStages> peaks{};  // KiB, the highest of the rounds
    std::vector<double> readWrite, ratios, totals, paths;
    int64_t readWritePeak = 0;
    int32_t samples = 0;
    for (auto _ : state) {
        for (int32_t round = 0; round < n; ++round) {
            const auto [rw, rwPeak] = readAndWrite(files);
            readWrite.push_back(rw);
            readWritePeak = std::max(readWritePeak, rwPeak);

            std::array<double, kStages> s{};
            std::array<int64_t, kStages> p{};
            if (!wholePath(files, s, p, samples))
                state.SkipWithError("a step was cancelled");
            double total = 0;
            for (int32_t i = 0; i < kStages; ++i) {
                seconds[size_t(i)].push_back(s[size_t(i)]);
                peaks[size_t(i)] = std::max(peaks[size_t(i)], p[size_t(i)]);
                total += s[size_t(i)];
            }
            const double path = s[Open] + s[Profile] + s[Filter] + s[SaveTiff];
            totals.push_back(total);
            paths.push_back(path);
            ratios.push_back(path / rw);
        }
    }

    std::array<double, kStages> med{};
    for (int32_t i = 0; i < kStages; ++i)
        med[size_t(i)] = median(seconds[size_t(i)]);
    const double total = median(totals), path = median(paths), rw = median(readWrite);
    const double ratio = median(ratios);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double peakMiB = double(u.ru_maxrss) / 1024.0;  // KiB on Linux
    for (int32_t s = 0; s < kStages; ++s) {
        state.counters[std::string(kStageNames[s]) + "_s"] = med[size_t(s)];
        state.counters[std::string(kStageNames[s]) + "_pct"] = 100.0 * med[size_t(s)] / total;
        state.counters[std::string(kStageNames[s]) + "_peak_MiB"] =
            double(peaks[size_t(s)]) / 1024.0;
    }
    state.counters["total_s"] = total;
    state.counters["path_s"] = path;
    state.counters["read_write_s"] = rw;
    state.counters["vs_read_write"] = ratio;
    // The peak of the stages themselves, without making the input.
    const int64_t stagePeak = *std::max_element(peaks.begin(), peaks.end());
    state.counters["stage_peak_MiB"] = double(stagePeak) / 1024.0;
    state.counters["read_write_peak_MiB"] = double(readWritePeak) / 1024.0;
    double vs24 = 0, pathVs24 = 0;
    if (megapixels == 24) {
        total24 = total;
        path24 = path;
    } else if (total24 > 0 && path24 > 0) {
        vs24 = total / total24;
        pathVs24 = path / path24;
        state.counters["vs_24MP"] = vs24;
        state.counters["path_vs_24MP"] = pathVs24;
    }
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["cache_buffers_MiB"] = double(g_cacheBufferBytes >> 20);
    state.counters["samples"] = samples;
    state.counters["tiff_MB"] = double(QFileInfo(files.tiff).size()) * 1e-6;
    state.counters["jpeg_MB"] = double(QFileInfo(files.jpeg).size()) * 1e-6;

    std::printf("\n%d MP, median of %d rounds\n%-10s %9s %7s %10s\n", megapixels, n, "stage",
                "seconds", "share", "peak MiB");
    for (int32_t s = 0; s < kStages; ++s)
        std::printf("%-10s %9.2f %6.1f%% %10.0f\n", kStageNames[s], med[size_t(s)],
                    100.0 * med[size_t(s)] / total, double(peaks[size_t(s)]) / 1024.0);
    std::printf("%-10s %9.2f %6.1f%%\n", "total", total, 100.0);
    std::printf("read+write %.2f s (peak %.0f MiB); path %.2f s = %.2f x read+write\n", rw,
                double(readWritePeak) / 1024.0, path, ratio);
    if (vs24 > 0)
        std::printf("vs 24 MP: total %.2f x, path %.2f x\n", vs24, pathVs24);
    std::printf(
        "peak RSS %.0f MiB (ru_maxrss), of the stages %.0f MiB, tile cache %lld MiB (its "
        "buffers at most %lld MiB), %d samples\n",
        peakMiB, double(stagePeak) / 1024.0, static_cast<long long>(kCacheBytes >> 20),
        static_cast<long long>(g_cacheBufferBytes >> 20), samples);
    std::printf("files: input %.1f MB, TIFF %.1f MB, JPEG %.1f MB\n\n",
                double(QFileInfo(files.input).size()) * 1e-6,
                double(QFileInfo(files.tiff).size()) * 1e-6,
                double(QFileInfo(files.jpeg).size()) * 1e-6);
}
BENCHMARK(WholePath)->Arg(24)->Arg(96)->ArgName("MP")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
