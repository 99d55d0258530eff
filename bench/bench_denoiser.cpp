// The whole engine on a 6000 x 4000 16-bit noisy image held in memory, with
// settings derived from a profile measured on it.
//
// Filter: factory settings (4 levels, turbo, sharpening 1.6; the widest SIMD
// paths the processor has) and the variants turbo off, 5 levels, four-wide
// off (the plain loops) and eight-wide off (the four-wide loops only, as
// before the AVX2 paths), each at 1, 2, 4 and 8 workers. The
// counters: MP_s (megapixels per second of wall time), speedup (over the same
// variant at 1 worker), cpu_per_wall (process CPU time over wall time: how
// many processors were busy), peak_MiB (the process's peak resident memory
// during the run, images included) and engine_MiB (that peak above the
// resident memory before the run).
//
// Quality: the factory settings with sharpening off at 8 workers, and what
// they leave of the noise of the flat cells per channel (the ratio of the
// standard deviations; 1 - strength is the aim) and of the edges' heights.
//
// Preview: a 350 x 350 square at 1 and 8 workers, engine and threads built
// for each call as the panel does; the time is the interactive latency.
//
// KernelSum: every operator of a factory-settings strip graph (2064 columns)
// timed on its own as the row-operator benchmarks time them (one row taken,
// computed and given back, its sources computed and held), summed per output
// pixel (kernel_ns_px), against the engine at 1 worker (engine_ns_px) from the
// Filter run of the same path; overhead is their ratio, the cost of the graph
// machinery. simd: 0 the plain loops, 1 the four-wide ones, 2 the eight-wide
// ones where the processor has AVX2.
//
// Ceiling: what this machine gives threads at all, for reading the engine's
// speed-ups: a fixed amount of work split among 1, 2, 4 and 8 threads, either
// pure arithmetic on a few KiB (kind 0) or passes over 24 MiB per thread
// (kind 1, bound by the caches and memory as the engine partly is); speedup
// is over the same kind at one thread, cpu_per_wall as for Filter.
//
// Each Filter run is one iteration of about a second or more. The machine's
// load affects every figure: compare figures from one run only.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <emmintrin.h>

#include "bench/procmemory.h"
#include "core/jcpuinfo.h"
#include "noise/jdenoiser.h"
#include "noise/jfiltersettings.h"
#include "noise/jincrraster.h"
#include "noise/jnoiseprofile.h"
#include "tests/support/memimage.h"
#include "tests/support/noisyscene.h"

namespace {
constexpr int32_t kWidth = 6000, kHeight = 4000;

struct Scene {
    std::unique_ptr<MemImage> noisy;
    std::unique_ptr<MemImage> out;
    JNoiseProfile profile;
    Scene()
        : noisy(scene::makeImage(kWidth, kHeight, true)),
          out(std::make_unique<MemImage>(kWidth, kHeight)) {
        scene::profileFromScene(noisy.get(), profile);
    }
};

Scene& theScene() {
    static Scene s;
    return s;
}

enum Variant : int32_t { Factory = 0, TurboOff = 1, FiveLevels = 2, PlainPath = 3, FourWide = 4 };
const char* const kVariantNames[] = {"factory", "turbo_off", "5_levels", "four_wide_off",
                                     "eight_wide_off"};

JSimdWidth widthOf(Variant v) {
    if (v == PlainPath)
        return JSimdWidth::Plain;
    return v == FourWide ? JSimdWidth::Four : JSimdWidth::Eight;
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// MP/s of each variant at 1 worker, for the speed-ups; ns per pixel of the
// factory settings at 1 worker per path, for KernelSum.
std::map<int32_t, double> g_oneWorkerRate;
std::map<JSimdWidth, double> g_oneWorkerNsPerPixel;

void settingsFor(Variant v, JFilterSettings& settings) {
    settings.setFilterCoarseNoise(v == FiveLevels);
    settings.computeTables(&theScene().profile);
}

void Filter(benchmark::State& state) {
    Scene& s = theScene();
    const auto variant = Variant(state.range(0));
    const int32_t workers = int32_t(state.range(1));
    JFilterSettings settings;
    settingsFor(variant, settings);
    JSimdScope simd(widthOf(variant));
    double wall = 0, cpu = 0;
    int64_t peak = 0, before = 0;
    for (auto _ : state) {
        before = benchmem::statusKiB("VmRSS");
        benchmem::resetPeak();
        const double cpu0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.setProfile(&s.profile);
        engine.setTurbo(variant != TurboOff);
        engine.setWorkerCount(workers);
        engine.filterRegion(s.noisy.get(), JRect<int32_t>(0, 0, kWidth, kHeight), s.out.get(),
                            nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += processCpuSeconds() - cpu0;
        peak = std::max(peak, benchmem::statusKiB("VmHWM"));
    }
    const double pixels = double(kWidth) * kHeight * double(state.iterations());
    const double rate = pixels / wall * 1e-6;
    state.counters["MP_s"] = rate;
    state.counters["cpu_per_wall"] = cpu / wall;
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["engine_MiB"] = double(peak - before) / 1024.0;
    if (workers == 1) {
        g_oneWorkerRate[variant] = rate;
        if (variant == Factory || variant == PlainPath || variant == FourWide)
            g_oneWorkerNsPerPixel[widthOf(variant)] = 1e3 / rate;
    }
    if (g_oneWorkerRate.count(variant))
        state.counters["speedup"] = rate / g_oneWorkerRate[variant];
    state.SetLabel(kVariantNames[variant]);
}
BENCHMARK(Filter)
    ->ArgsProduct({{Factory, TurboOff, FiveLevels, PlainPath, FourWide}, {1, 2, 4, 8}})
    ->ArgNames({"variant", "workers"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void Preview(benchmark::State& state) {
    Scene& s = theScene();
    JFilterSettings settings;
    settingsFor(Factory, settings);
    const int32_t workers = int32_t(state.range(0));
    const JRect<int32_t> square(kWidth / 2 - 175, kHeight / 2 - 175, kWidth / 2 + 175,
                                kHeight / 2 + 175);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.setWorkerCount(workers);
        engine.filterRegion(s.noisy.get(), square, s.out.get(), nullptr);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(Preview)->Arg(1)->Arg(8)->ArgName("workers")->UseManualTime()->Unit(
    benchmark::kMillisecond);

void Quality(benchmark::State& state) {
    Scene& s = theScene();
    JFilterSettings settings;
    settings.setUsmAmount(1.0f);
    settingsFor(Factory, settings);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.setWorkerCount(8);
        engine.filterRegion(s.noisy.get(), JRect<int32_t>(0, 0, kWidth, kHeight), s.out.get(),
                            nullptr);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const auto before = scene::flatNoise(*s.noisy), after = scene::flatNoise(*s.out);
    const char* const names[3] = {"Y_left", "Cr_left", "Cb_left"};
    for (size_t c = 0; c < 3; ++c)
        state.counters[names[c]] = after[c] / before[c];
    const std::vector<double> edges = scene::edgeRatios(*s.out);
    state.counters["edge_min"] = *std::min_element(edges.begin(), edges.end());
    state.counters["edge_max"] = *std::max_element(edges.begin(), edges.end());
}
BENCHMARK(Quality)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Seconds of one row of op alone, its sources computed and held: the mean of
// rows y and y + 1 (turbo computes even rows and fills odd ones), each row
// taken, computed and given back repeatedly as the row-operator benchmarks
// do, so that its sources are warm in the cache.
double timeRow(JIncrRaster* op, int32_t y) {
    constexpr int32_t kRepeats = 16;
    double seconds = 0;
    for (int32_t row : {y, y + 1}) {
        // Drop the row itself so that it is computed again; its sources stay.
        for (int32_t n = op->references(row); n > 0; --n)
            op->releaseRow(row);
        for (int32_t i = 0; i < kRepeats; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            op->acquireRow(row);
            benchmark::DoNotOptimize(op->getRow(row));
            op->releaseRow(row);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        // Held again for the consumers timed after it.
        op->acquireRow(row);
        op->getRow(row);
    }
    return seconds / (2 * kRepeats);
}

void KernelSum(benchmark::State& state) {
    Scene& s = theScene();
    // 0 plain, 1 four-wide, 2 eight-wide (four-wide where there is no AVX2).
    const JSimdWidth width = JSimdWidth(state.range(0));
    JSimdScope simd(width);
    JFilterSettings settings;
    settingsFor(Factory, settings);
    // A middle strip: both margins, 2064 columns computed, 2000 written.
    const int32_t x0 = 2000, x1 = 3999, y0 = 2000, y1 = 2031, ym = 2014;
    double perRow = 0;
    enum Group : int32_t { Io, Blurs, Bands, Variances, Shrinks, Sums, Sharpen, kGroups };
    const char* const kGroupNames[kGroups] = {"io_ns_px",       "blur_ns_px",   "band_ns_px",
                                              "variance_ns_px", "shrink_ns_px", "sum_ns_px",
                                              "sharpen_ns_px"};
    double groups[kGroups] = {};
    for (auto _ : state) {
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.buildGraph(s.noisy.get(), s.out.get(), x0, x1);
        const JDenoiseGraph& g = engine.graph();
        // Sources before consumers, each with the group it is counted in.
        std::vector<std::pair<JIncrRaster*, int32_t>> order{{g.source, Io}};
        for (int32_t c = 0; c < 3; ++c)
            order.push_back({g.yCrCb[c], Io});
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < g.levels; ++i) {
                order.push_back({g.blurs[c][i], Blurs});
                order.push_back({g.bands[c][i], Bands});
            }
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < g.levels; ++i)
                order.push_back({g.variances[c][i], Variances});
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < g.levels; ++i)
                order.push_back({g.shrinks[c][i], Shrinks});
        for (int32_t c = 0; c < 3; ++c)
            order.push_back({g.sums[c], Sums});
        if (g.sharpen)
            order.push_back({g.sharpen, Sharpen});
        order.push_back({g.sink, Io});
        // Every row of the rows' cone gets a second reference, so that all of
        // them stay computed once the cone has been pulled.
        for (int32_t y = y0; y <= y1; ++y)
            g.sink->acquireRow(y);
        for (const auto& [op, group] : order)
            for (int32_t y = 0; y < op->height(); ++y)
                if (op->references(y) > 0)
                    op->acquireRow(y);
        for (int32_t y = y0; y <= y1; ++y)
            g.sink->getRow(y);
        perRow = 0;
        std::fill(std::begin(groups), std::end(groups), 0.0);
        for (const auto& [op, group] : order) {
            const double t = timeRow(op, ym);
            perRow += t;
            groups[group] += t;
        }
        state.SetIterationTime(perRow);
    }
    const double toNsPerPixel = 1e9 / double(x1 - x0 + 1);
    const double kernel = perRow * toNsPerPixel;
    state.counters["kernel_ns_px"] = kernel;
    for (int32_t i = 0; i < kGroups; ++i)
        state.counters[kGroupNames[i]] = groups[i] * toNsPerPixel;
    if (g_oneWorkerNsPerPixel.count(width)) {
        state.counters["engine_ns_px"] = g_oneWorkerNsPerPixel[width];
        state.counters["overhead"] = g_oneWorkerNsPerPixel[width] / kernel;
    }
    state.SetLabel(simdWidthName(width));
}
BENCHMARK(KernelSum)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("simd")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3);
// Pure arithmetic: a chain of divisions and additions on 4 KiB.
float computeWork(int32_t passes) {
    alignas(16) float buf[1024];
    for (int32_t i = 0; i < 1024; ++i)
        buf[i] = 1.0f + float(i) * 1e-3f;
    __m128 acc = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f), fade = _mm_set1_ps(0.99999f);
    for (int32_t p = 0; p < passes; ++p)
        for (int32_t i = 0; i < 1024; i += 4) {
            const __m128 v = _mm_load_ps(buf + i);
            acc = _mm_add_ps(acc, _mm_div_ps(one, _mm_add_ps(v, acc)));
            _mm_store_ps(buf + i, _mm_mul_ps(v, fade));
        }
    return _mm_cvtss_f32(acc) + buf[7];
}

// Passes over a thread's own 24 MiB, reading and writing every float.
float streamWork(std::vector<float>& data, int32_t passes) {
    const __m128 k = _mm_set1_ps(0.999f), c = _mm_set1_ps(0.001f);
    float* const f = data.data();
    const size_t n = data.size();
    for (int32_t p = 0; p < passes; ++p) {
        for (size_t i = 0; i + 4 <= n; i += 4)
            _mm_storeu_ps(f + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(f + i), k), c));
        benchmark::ClobberMemory();
    }
    return data[7];
}

void Ceiling(benchmark::State& state) {
    const int32_t kind = int32_t(state.range(0));
    const int32_t threads = int32_t(state.range(1));
    static std::map<int32_t, double> oneThreadSeconds;
    std::vector<std::vector<float>> data;
    if (kind == 1)
        data.assign(size_t(threads), std::vector<float>(size_t(6) << 20, 1.0f));
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        std::vector<float> results(static_cast<size_t>(threads));
        for (int32_t t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                results[size_t(t)] = kind == 0 ? computeWork(800000 / threads)
                                               : streamWork(data[size_t(t)], 640 / threads);
            });
        for (std::thread& t : pool)
            t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(results.data());
        wall += seconds;
        cpu += processCpuSeconds() - cpu0;
    }
    const double perIteration = wall / double(state.iterations());
    if (threads == 1)
        oneThreadSeconds[kind] = perIteration;
    if (oneThreadSeconds.count(kind))
        state.counters["speedup"] = oneThreadSeconds[kind] / perIteration;
    state.counters["cpu_per_wall"] = cpu / wall;
    state.SetLabel(kind == 0 ? "compute" : "stream_24MiB");
}
BENCHMARK(Ceiling)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"kind", "threads"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
