// The automatic profiler in full mode on the engine's 6000 x 4000 noisy scene
// held in memory (35 windows), at 1, 2, 4 and 8 threads. Counters: seconds
// of one run, speedup (over 1 thread in the same process), cpu_per_wall
// (process CPU time over wall time: how many processors were busy) and
// samples. Each run's samples must equal those of 1 thread, or the benchmark
// fails. The machine's load affects every figure: compare figures from one
// run only.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "noise/jautoprofiler.h"
#include "noise/jnoiseprofile.h"
#include "noise/jnoisesample.h"
#include "tests/support/memimage.h"
#include "tests/support/noisyscene.h"

namespace {
constexpr int32_t kWidth = 6000, kHeight = 4000;

MemImage& theScene() {
    static const std::unique_ptr<MemImage> image = scene::makeImage(kWidth, kHeight, true);
    return *image;
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

bool sameSamples(const JNoiseProfile& a, const JNoiseProfile& b) {
    if (a.sampleCount() != b.sampleCount())
        return false;
    for (int32_t k = 0; k < a.sampleCount(); ++k) {
        const JNoiseSample &x = a.sample(k), &y = b.sample(k);
        if (!(x.rect == y.rect) || std::memcmp(x.noise, y.noise, sizeof x.noise) != 0)
            return false;
    }
    return true;
}

void Profile(benchmark::State& state) {
    static double oneThreadSeconds = 0;
    static JNoiseProfile oneThreadProfile;
    const auto threads = int32_t(state.range(0));
    MemImage& image = theScene();
    double wall = 0, cpu = 0;
    JNoiseProfile profile;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        JAutoProfiler::profileImage(&image, &profile, false, nullptr, threads);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += processCpuSeconds() - cpu0;
    }
    const double perRun = wall / double(state.iterations());
    if (threads == 1) {
        oneThreadSeconds = perRun;
        oneThreadProfile.clear();
        for (int32_t k = 0; k < profile.sampleCount(); ++k)
            oneThreadProfile.appendSample(profile.sample(k));
    } else if (!sameSamples(profile, oneThreadProfile)) {
        state.SkipWithError("the samples differ from those of one thread");
    }
    state.counters["seconds"] = perRun;
    if (oneThreadSeconds > 0)
        state.counters["speedup"] = oneThreadSeconds / perRun;
    state.counters["cpu_per_wall"] = cpu / wall;
    state.counters["samples"] = profile.sampleCount();
}
BENCHMARK(Profile)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->ArgName("threads")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
}  // namespace

BENCHMARK_MAIN();
