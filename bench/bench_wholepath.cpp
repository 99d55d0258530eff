// The whole path from file to file, unattended, on a 24-megapixel (6000 x
// 4000) and a 96-megapixel (12000 x 8000) 16-bit RGB camera TIFF with EXIF,
// GPS, IPTC and an ICC profile: open it into a document, profile it with the
// automatic profiler on 8 threads, filter it with the profile's own settings
// on 8 workers into the alternate image and commit that as the undoable step,
// save it as 16-bit TIFF/Exif and as JPEG/Exif (quality 100), all with the
// default save options. The steps and their switches are those of the
// automatic processing: the pyramids' coarser levels are not kept up while
// the image is read or filtered.
//
// The process's tile cache is limited to 256 MiB with its writer and
// prefetch threads running, as the program starts it; one pyramid of the
// 24-megapixel image takes about 250 MiB of tiles and the document holds two,
// so the image pages through the scratch file.
//
// Each input file is made once, row by row without holding the image, in a
// temporary folder. Counters: each stage's seconds (open_s, profile_s,
// filter_s, save_tiff_s, save_jpeg_s), share of the total (<stage>_pct) and
// peak resident memory (<stage>_peak_MiB, VmHWM reset before the stage),
// process CPU seconds (<stage>_cpu_s),
// total_s, the highest stage peak (stage_peak_MiB), the 96-megapixel total
// over the 24-megapixel one (vs_24MP), the process's peak (peak_rss_MiB,
// getrusage ru_maxrss, which also covers making the input), and the sizes of
// the files written. The same figures are printed as a table. The machine's
// load affects every figure: compare figures from one run only.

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
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/procmemory.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "noise/jautoprofiler.h"
#include "noise/jdenoiser.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "tests/support/camerarecord.h"
#include "tests/support/noisyscene.h"

namespace {

// 24 megapixels; the 96-megapixel run doubles both sides.
constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kWorkers = 8;
constexpr int64_t kCacheBytes = int64_t(256) << 20;

// The noisy scene of flat cells, made row by row when the writer asks, so
// that the input never needs to be held whole. Rows are asked in order.
class SceneRows : public JImageAdapter {
public:
    SceneRows(int32_t width, int32_t height) : m_width(width), m_height(height) {}
    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        if (y != m_y) {
            std::mt19937 rng(7u * 2654435761u + uint32_t(y));
            std::normal_distribution<float> noise(0.0f, scene::kSigma);
            for (int32_t x = 0; x < m_width; ++x) {
                const scene::Rgb c = scene::kPalette[scene::colourOf(x, y)];
                m_row[size_t(x)] =
                    JPixel16{scene::to16(c.r + noise(rng)), scene::to16(c.g + noise(rng)),
                             scene::to16(c.b + noise(rng)), 65535};
            }
            m_y = y;
        }
        std::copy(m_row.begin() + x0, m_row.begin() + x1 + 1, dst);
    }
    void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}

private:
    const int32_t m_width, m_height;
    std::vector<JPixel16> m_row = std::vector<JPixel16>(size_t(m_width));
    int32_t m_y = -1;
};

// A made-up 3 kB block standing in for an ICC profile: its bytes are only
// carried.
QByteArray madeUpProfile() {
    QByteArray icc(3144, 0);
    for (int32_t i = 0; i < icc.size(); ++i)
        icc[i] = char(uint8_t(uint32_t(i) * 131u));
    return icc;
}

// The temporary folder with the input file of one size and the outputs,
// made once per size.
struct Files {
    QTemporaryDir dir;
    QString input, tiff, jpeg, scratch;
    int32_t width, height;
    explicit Files(int32_t scale) : width(kWidth * scale), height(kHeight * scale) {
        input = dir.filePath("camera.tif");
        tiff = dir.filePath("camera_filtered.tif");
        jpeg = dir.filePath("camera_filtered.jpg");
        scratch = dir.filePath("CVScratchFile1000");
        JImageMetadata record;
        fillCameraRecord(record, madeUpProfile());
        JSaveInfo info;
        info.path = input;
        info.fileType = JFileTypeCode::TiffExif;
        info.depth = 16;
        info.setDefaults(record);
        info.saveICC = info.saveIPTC = info.saveGPS = true;
        SceneRows rows(width, height);
        writeTiffFile(record, rows, info, nullptr);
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

// Standard output goes to /dev/null while alive: the profiler reports each
// window it analyses there.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved = -1;
};

void save(JImage& doc, const QString& path, bool jpeg) {
    JSaveInfo info;
    if (jpeg)
        JpegOptions().resolve(doc.metadata(), info);
    else
        TiffOptions().resolve(doc.metadata(), info);
    info.setDefaults(doc.metadata());
    info.path = path;
    writeImageFile(doc, info, nullptr);
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

enum Stage : int32_t { Open, Profile, Filter, SaveTiff, SaveJpeg, kStages };
const char* const kStageNames[kStages] = {"open", "profile", "filter", "save_tiff", "save_jpeg"};

void WholePath(benchmark::State& state) {
    static double seconds24 = 0;
    const auto megapixels = int32_t(state.range(0));
    Files& files = theFiles(megapixels == 96 ? 2 : 1);
    std::array<double, kStages> seconds{};
    std::array<int64_t, kStages> peaks{};  // KiB
    std::array<double, kStages> cpu{};     // process CPU seconds
    int32_t samples = 0;
    for (auto _ : state) {
        g_tileCache.init(files.scratch, kCacheBytes, true, true);
        benchmem::resetPeak();
        auto t = std::chrono::steady_clock::now();
        double cpu0 = processCpuSeconds();
        auto lap = [&t, &cpu0, &seconds, &peaks, &cpu](Stage s) {
            const auto now = std::chrono::steady_clock::now();
            seconds[s] = std::chrono::duration<double>(now - t).count();
            cpu[s] = processCpuSeconds() - cpu0;
            peaks[s] = benchmem::statusKiB("VmHWM");
            benchmem::resetPeak();
            cpu0 = processCpuSeconds();
            t = std::chrono::steady_clock::now();
        };
        {
            JImage doc(1, 1);
            doc.pyramid()->setAutoUpdateLevels(false);
            readImageFile(files.input, doc, JLoadMode::Open, nullptr);
            lap(Open);

            JRasterAdapter input(doc.baseRaster());
            JNoiseProfile profile;
            {
                QuietStdout quiet;
                JAutoProfiler::profileImage(&input, &profile, false, nullptr, kWorkers);
            }
            profile.setHowChosen(JNoiseProfile::ByProfiler);
            samples = profile.sampleCount();
            lap(Profile);

            JFilterSettings settings;
            settings.assign(profile.filterSettings());
            settings.computeTables(&profile);
            JRasterPyramid* filtered = doc.prepareAlternate();
            filtered->setAutoUpdateLevels(false);
            JRasterPyramidAdapter output(filtered);
            g_tileCache.sortForStrips();
            {
                JDenoiser engine;
                engine.setProfile(&profile);
                engine.setSettings(&settings);
                engine.setWorkerCount(kWorkers);
                if (!engine.filterRegion(&input, JRect<int32_t>(0, 0, files.width, files.height),
                                         &output, nullptr))
                    state.SkipWithError("filtering was cancelled");
            }
            doc.commitAlternate(QStringLiteral("remove noise"));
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
        state.counters[std::string(kStageNames[s]) + "_cpu_s"] = cpu[size_t(s)];
    }
    state.counters["total_s"] = total;
    // The peak of the stages themselves, without making the input.
    const int64_t stagePeak = *std::max_element(peaks.begin(), peaks.end());
    state.counters["stage_peak_MiB"] = double(stagePeak) / 1024.0;
    if (megapixels == 24)
        seconds24 = total;
    else if (seconds24 > 0)
        state.counters["vs_24MP"] = total / seconds24;
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["samples"] = samples;
    state.counters["tiff_MB"] = double(QFileInfo(files.tiff).size()) * 1e-6;
    state.counters["jpeg_MB"] = double(QFileInfo(files.jpeg).size()) * 1e-6;

    std::printf("\n%-10s %9s %7s %10s %8s\n", "stage", "seconds", "share", "peak MiB", "CPU s");
    for (int32_t s = 0; s < kStages; ++s)
        std::printf("%-10s %9.2f %6.1f%% %10.0f %8.2f\n", kStageNames[s], seconds[size_t(s)],
                    100.0 * seconds[size_t(s)] / total, double(peaks[size_t(s)]) / 1024.0,
                    cpu[size_t(s)]);
    std::printf("%-10s %9.2f %6.1f%%\n", "total", total, 100.0);
    std::printf(
        "%d MP: peak RSS %.0f MiB (ru_maxrss), of the stages %.0f MiB, tile cache %lld "
        "MiB, %d samples\n",
        megapixels, peakMiB, double(stagePeak) / 1024.0, static_cast<long long>(kCacheBytes >> 20),
        samples);
    std::printf("files: input %.1f MB, TIFF %.1f MB, JPEG %.1f MB\n\n",
                double(QFileInfo(files.input).size()) * 1e-6,
                double(QFileInfo(files.tiff).size()) * 1e-6,
                double(QFileInfo(files.jpeg).size()) * 1e-6);
}
BENCHMARK(WholePath)->Arg(24)->Arg(96)->ArgName("MP")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
