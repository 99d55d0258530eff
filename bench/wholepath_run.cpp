// One process of the whole path, so that it can be timed from outside as a
// photographer meets it: a program just started, one file. bench_freshprocess
// starts it once per run.
//
//   wholepath_run make <input.tif> <width> <height>
//       writes the noisy 16-bit camera TIFF of bench/camerafile.h
//   wholepath_run path <input.tif> <folder> <workers> [repeats]
//       opens the file, profiles it automatically, filters it with the
//       profile's settings on <workers> workers and saves it as TIFF into
//       <folder>; with repeats > 1 the same process runs it again (warm: every
//       buffer touched, the scratch file grown)
//   wholepath_run readwrite <input.tif> <folder> [repeats]
//       only opens the file and saves it as TIFF, by our reader and writer
//
// Each run prints one line to standard error:
//   run <n> open <s> profile <s> filter <s> save <s> total <s> minflt <n>
// where minflt counts the minor page faults of the run. The tile cache is the
// program's default, 1024 MiB (CALVORA_BENCH_CACHE_MB sets another size), with
// its writer and prefetch threads, as the program starts it.

#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/camerafile.h"
#include "core/jex.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "process/jimagesteps.h"

namespace {

int64_t cacheBytes() {
    const char* v = std::getenv("CALVORA_BENCH_CACHE_MB");
    const int64_t megabytes = v ? std::atoll(v) : 0;
    return (megabytes > 0 ? megabytes : 1024) << 20;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void save(JImage& doc, const QString& path) {
    JOutputFormat format;  // the default options
    format.format = JImageFormat::Tiff;
    if (!JImageSteps::save(doc, format, path, nullptr))
        throw JEx("saving was cancelled");
}

int usage() {
    std::fprintf(stderr,
                 "usage: wholepath_run make <input.tif> <width> <height>\n"
                 "       wholepath_run path <input.tif> <folder> <workers> [repeats]\n"
                 "       wholepath_run readwrite <input.tif> <folder> [repeats]\n");
    return 2;
}

// One run; false when a step was cancelled.
bool run(int32_t n, const QString& input, const QString& folder, int32_t workers, bool whole) {
    g_tileCache.init(QDir(folder).filePath("CVScratchFile1000"), cacheBytes(), true, true);
    const long faults0 = minorFaults();
    double t[5] = {now(), 0, 0, 0, 0};
    bool done = true;
    {
        const std::unique_ptr<JImage> doc = JImageSteps::open(input, false, nullptr);
        t[1] = t[2] = t[3] = now();
        if (whole) {
            JNoiseProfile profile;
            done = JImageSteps::buildProfile(*doc, profile, nullptr, workers);
            t[2] = now();
            JFilterSettings settings;
            settings.assign(profile.filterSettings());
            JFilterRun filterRun;
            filterRun.workers = workers;
            done = done && JImageSteps::filter(*doc, profile, settings, filterRun, nullptr);
            t[3] = now();
        }
        save(*doc, QDir(folder).filePath(whole ? "filtered.tif" : "copy.tif"));
        t[4] = now();
    }
    g_tileCache.shutdown();
    std::fprintf(
        stderr, "run %d open %.4f profile %.4f filter %.4f save %.4f total %.4f minflt %ld\n", n,
        t[1] - t[0], t[2] - t[1], t[3] - t[2], t[4] - t[3], t[4] - t[0], minorFaults() - faults0);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return usage();
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString input = QString::fromLocal8Bit(argv[2]);
    try {
        if (mode == "make" && argc == 5) {
            benchfile::writeCameraTiff(input, std::atoi(argv[3]), std::atoi(argv[4]), 7);
            return 0;
        }
        const QString folder = QString::fromLocal8Bit(argv[3]);
        const bool whole = mode == "path";
        if (!whole && mode != "readwrite")
            return usage();
        if (whole && argc < 5)
            return usage();
        const int32_t workers = whole ? std::atoi(argv[4]) : 1;
        const int repeatsAt = whole ? 5 : 4;
        const int32_t repeats = argc > repeatsAt ? std::max(1, std::atoi(argv[repeatsAt])) : 1;
        for (int32_t n = 1; n <= repeats; ++n)
            if (!run(n, input, folder, workers, whole)) {
                std::fprintf(stderr, "a step was cancelled\n");
                return 1;
            }
    } catch (const JEx& e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
