// Row operators on one row of 2064 pixels, plain (argument 0) and four-wide
// (argument 1). The sources' rows are computed once and held, so each iteration
// measures one row of the operator alone plus its bookkeeping. The figure to
// read is px_time: seconds per pixel.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/jcpuinfo.h"
#include "core/tiles/jimageadapter.h"
#include "noise/jincrrasterblur.h"
#include "noise/jincrrasterio.h"

namespace {
constexpr int32_t kWidth = 2064;
constexpr int32_t kHeight = 64;
constexpr int32_t kRow = 32;

float texture(int32_t x, int32_t y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return 0.3f + 0.4f * float((h ^ (h >> 16)) >> 8) / 16777216.0f;
}

// A source whose rows are filled once and then held for the whole run.
class HeldSource : public JIncrRaster {
public:
    HeldSource() : JIncrRaster(kWidth, kHeight) {}
    void holdAll() {
        for (int32_t y = 0; y < kHeight; ++y) {
            acquireRow(y);
            getRow(y);
        }
    }

protected:
    void computeRow(int32_t y, float* dst) override {
        for (int32_t x = 0; x < kWidth; ++x)
            dst[x] = texture(x, y);
    }
    void acquireSources(int32_t) override {}
};

// An image of noise behind the row interface; writes are kept in one row.
class BenchImage : public JImageAdapter {
public:
    BenchImage() : m_pixels(size_t(kWidth) * kHeight) {
        for (size_t i = 0; i < m_pixels.size(); ++i) {
            const uint16_t v =
                uint16_t(texture(int32_t(i % kWidth), int32_t(i / kWidth)) * 65535.0f);
            m_pixels[i] = JPixel16{v, uint16_t(v / 2), uint16_t(65535 - v), 65535};
        }
    }
    int32_t width() const override { return kWidth; }
    int32_t height() const override { return kHeight; }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        std::copy(&m_pixels[size_t(y) * kWidth + size_t(x0)],
                  &m_pixels[size_t(y) * kWidth + size_t(x1)] + 1, dst);
    }
    void writeRow(int32_t, int32_t x0, int32_t x1, const JPixel16* src) override {
        std::copy(src, src + (x1 - x0 + 1), m_written.begin());
    }

private:
    std::vector<JPixel16> m_pixels;
    std::vector<JPixel16> m_written = std::vector<JPixel16>(kWidth);
};

void runRows(benchmark::State& state, JIncrRaster& op) {
    JSimdScope simd(state.range(0) != 0);
    for (auto _ : state) {
        op.acquireRow(kRow);
        benchmark::DoNotOptimize(op.getRow(kRow));
        op.releaseRow(kRow);
    }
    state.counters["px_time"] =
        benchmark::Counter(double(state.iterations()) * kWidth,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DirectedBlur(benchmark::State& state) {
    HeldSource src;
    JIncrRaster_DirectedBlur op(&src, int32_t(state.range(1)));
    src.holdAll();
    runRows(state, op);
}
BENCHMARK(DirectedBlur)->ArgsProduct({{0, 1}, {1, 2, 4, 8, 16}})->ArgNames({"simd", "step"});

void VBlur(benchmark::State& state) {
    HeldSource src;
    JIncrRaster_VBlur op(&src, 1.2f);
    src.holdAll();
    runRows(state, op);
}
BENCHMARK(VBlur)->Arg(0)->Arg(1)->ArgName("simd");

// The unsharp mask with the vertical pass of its owned blur.
void Sharpen(benchmark::State& state) {
    HeldSource src;
    JIncrRaster_Sharpen op(&src, 1.2f, 1.8f);
    op.setSuppressHalos(true);
    src.holdAll();
    runRows(state, op);
}
BENCHMARK(Sharpen)->Arg(0)->Arg(1)->ArgName("simd");

void AdapterToRGBX(benchmark::State& state) {
    BenchImage image;
    JIncrRaster_AdapterToRGBX op(&image, 0, kWidth - 1);
    runRows(state, op);
}
BENCHMARK(AdapterToRGBX)->Arg(0)->Arg(1)->ArgName("simd");

void RGBXToYCrCb(benchmark::State& state) {
    BenchImage image;
    JIncrRaster_AdapterToRGBX rgbx(&image, 0, kWidth - 1);
    for (int32_t y = 0; y < kHeight; ++y) {
        rgbx.acquireRow(y);
        rgbx.getRow(y);
    }
    JIncrRaster_RGBXToYCrCb op(&rgbx, 1);
    runRows(state, op);
}
BENCHMARK(RGBXToYCrCb)->Arg(0)->Arg(1)->ArgName("simd");

void ToRGB(benchmark::State& state) {
    BenchImage image;
    HeldSource y, cr, cb;
    y.holdAll();
    cr.holdAll();
    cb.holdAll();
    JIncrRaster_ToRGB op(&y, &cr, &cb, &image, 0, kWidth - 1, 0);
    runRows(state, op);
}
BENCHMARK(ToRGB)->Arg(0)->Arg(1)->ArgName("simd");
}  // namespace

BENCHMARK_MAIN();
