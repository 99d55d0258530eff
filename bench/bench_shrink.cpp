// The band-energy and shrink operators on one row of 2064 pixels, plain
// (simd 0) and four-wide (simd 1). The sources' rows are computed once and
// held, so each iteration measures one row of the operator alone plus its
// bookkeeping. The figure to read is px_time: seconds per pixel.

#include <benchmark/benchmark.h>

#include <random>

#include "core/colour/jbinnedtable.h"
#include "core/jcpuinfo.h"
#include "noise/jincrrastershrink.h"

namespace {
constexpr int32_t kWidth = 2064;
constexpr int32_t kHeight = 64;
constexpr int32_t kRow = 32;

float hashUnit(int32_t x, int32_t y, uint32_t salt) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) >> 8) / 16777216.0f;
}

// A source whose rows are filled once and then held for the whole run:
// values offset + scale * [0, 1).
class HeldSource : public JIncrRaster {
public:
    HeldSource(uint32_t salt, float offset, float scale)
        : JIncrRaster(kWidth, kHeight), m_salt(salt), m_offset(offset), m_scale(scale) {}
    void holdAll() {
        for (int32_t y = 0; y < kHeight; ++y) {
            acquireRow(y);
            getRow(y);
        }
    }

protected:
    void computeRow(int32_t y, float* dst) override {
        for (int32_t x = 0; x < kWidth; ++x)
            dst[x] = m_offset + m_scale * hashUnit(x, y, m_salt);
    }
    void acquireSources(int32_t) override {}

private:
    const uint32_t m_salt;
    const float m_offset, m_scale;
};

void runRows(benchmark::State& state, JIncrRaster& op, bool simd) {
    JSimdScope scope(simd);
    for (auto _ : state) {
        op.acquireRow(kRow);
        benchmark::DoNotOptimize(op.getRow(kRow));
        op.releaseRow(kRow);
    }
    state.counters["px_time"] =
        benchmark::Counter(double(state.iterations()) * kWidth,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A band: values around zero.
HeldSource makeBand() {
    return HeldSource(1, -0.05f, 0.1f);
}

void Variance(benchmark::State& state) {
    HeldSource band = makeBand();
    JIncrRaster_Variance op(&band, int32_t(state.range(1)));
    band.holdAll();
    runRows(state, op, state.range(0) != 0);
}
BENCHMARK(Variance)->ArgsProduct({{0, 1}, {1, 2, 3, 4, 5}})->ArgNames({"simd", "radius"});

void VarianceStepAbs(benchmark::State& state) {
    HeldSource band = makeBand();
    JIncrRaster_VarianceStepAbs op(&band, int32_t(state.range(1)), int32_t(state.range(2)));
    band.holdAll();
    runRows(state, op, state.range(0) != 0);
}
BENCHMARK(VarianceStepAbs)
    ->ArgsProduct({{0, 1}, {1, 2, 3}, {1, 3, 5}})
    ->ArgNames({"simd", "radius", "step"});

// The shrink operator with one of its three paths: 0 plain, 1 four-wide with
// four-wide bin indexing, 2 four-wide with one table lookup per pixel.
class ShrinkOn : public JIncrRaster_Shrink {
public:
    ShrinkOn(int32_t path, JIncrRaster* band, JIncrRaster* y, JIncrRaster* cr, JIncrRaster* cb,
             JIncrRaster* variance, const JBinnedTable* noise, const JBinnedTable* strength)
        : JIncrRaster_Shrink(band, y, cr, cb, variance, noise, strength), m_path(path) {}

protected:
    void computeRow(int32_t y, float* dst) override {
        if (m_path == 0)
            computeRowPlain(y, dst);
        else if (m_path == 1)
            computeRowSse(y, dst);
        else
            computeRowSseScalarLookup(y, dst);
    }

private:
    const int32_t m_path;
};

void Shrink(benchmark::State& state) {
    HeldSource band = makeBand();
    HeldSource y(2, 0.0f, 1.0f), cr(3, 0.3f, 0.4f), cb(4, 0.3f, 0.4f), variance(5, 0.0f, 4e-4f);
    JBinnedTable noise, strength;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int32_t i = 0; i < JBinnedTable::size(); ++i) {
        noise.setValue(i, 2e-4f * u(rng));
        strength.setValue(i, 0.2f + 0.5f * u(rng));
    }
    const int32_t path = int32_t(state.range(0));
    ShrinkOn op(path, &band, &y, &cr, &cb, &variance, &noise, state.range(1) ? &strength : nullptr);
    op.setFloor(0.45f);
    for (HeldSource* s : {&band, &y, &cr, &cb, &variance})
        s->holdAll();
    runRows(state, op, path != 0);
}
BENCHMARK(Shrink)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"path", "strengths"});
}  // namespace

BENCHMARK_MAIN();
