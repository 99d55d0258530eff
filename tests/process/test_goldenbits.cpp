// The filter's exact output bits, pinned: a small noisy picture made here from
// integer arithmetic alone, a profile of fixed sample values and the default
// settings go through the filter step on every width of pixel loops the
// processor has, and a 64-bit hash of every output sample must equal the value
// recorded when the engine was last meant to change. Any change to a table, a
// rounding or a loop order shows up here even where every tolerance-based test
// still passes; a change that is meant to alter the output updates the
// constant in the same commit, saying why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/jcpuinfo.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "noise/jnoisesample.h"
#include "process/jimagesteps.h"
#include "support/tempdir.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 128;
constexpr int32_t kCell = 32;

// One step of splitmix64: the same numbers on every platform and library.
uint64_t nextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Cells of four colours with a ramp across each, plus noise of about 1300
// levels (the sum of four uniform draws, centred), clamped to 16 bits.
void fillFixture(JImage& doc) {
    static constexpr int32_t kPalette[4][3] = {
        {14000, 15000, 30000}, {45000, 40000, 22000}, {26000, 26000, 26000}, {52000, 48000, 36000}};
    uint64_t state = 2024;
    std::vector<JPixel16> row(kWidth);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t* c = kPalette[(x / kCell + 2 * (y / kCell)) % 4];
            uint16_t v[3];
            for (int32_t i = 0; i < 3; ++i) {
                int64_t noise = 0;
                for (int32_t k = 0; k < 4; ++k)
                    noise += int64_t(nextRandom(state) % 1301);
                const int64_t s = c[i] + 40 * (x % kCell) + (noise - 2600);
                v[i] = uint16_t(std::clamp<int64_t>(s, 0, 65535));
            }
            row[size_t(x)] = JPixel16{v[0], v[1], v[2], 65535};
        }
        doc.baseRaster()->writeRow(y, row.data());
    }
}

// Three samples, dark to light, each with noise falling over the levels and
// more of it in the colour channels.
void fillProfile(JNoiseProfile& profile) {
    const float lightness[3] = {25.0f, 50.0f, 75.0f};
    for (int32_t i = 0; i < 3; ++i) {
        JNoiseSample s;
        s.lab = JLabCoord(lightness[i], 2.0f * float(i), -3.0f + float(i));
        for (int32_t channel = 0; channel < JNoiseSample::kChannels; ++channel)
            for (int32_t level = 0; level < JNoiseSample::kLevels; ++level)
                s.noise[channel][level] =
                    (0.012f + 0.002f * float(i) + 0.004f * float(channel)) / float(1 << level);
        profile.appendSample(s);
    }
    profile.recompute();
}

// FNV-1a over every sample (R, G, B, extra; low byte first), row by row.
uint64_t hashPixels(const JImage& doc) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint16_t v) {
        for (int32_t shift : {0, 8}) {
            h ^= uint64_t((v >> shift) & 0xff);
            h *= 0x100000001b3ull;
        }
    };
    std::vector<JPixel16> row(size_t(doc.width()));
    for (int32_t y = 0; y < doc.height(); ++y) {
        doc.baseRaster()->readRow(y, row.data());
        for (const JPixel16& p : row)
            for (uint16_t v : {p.r, p.g, p.b, p.x})
                mix(v);
    }
    return h;
}

// The input's hash, so that a change to the fixture is not taken for one of
// the filter.
constexpr uint64_t kFixtureHash = 0x893a4ef622be31e8ull;

// The output's hash on each width. The eight-wide loops round every product
// and sum as the four-wide ones do, so the two widths share one hash; the
// plain loops have their own.
uint64_t goldenHash(JSimdWidth width) {
    switch (width) {
        case JSimdWidth::Plain:
            return 0xe26ccc49b5e2eca9ull;
        case JSimdWidth::Four:
        case JSimdWidth::Eight:
            return 0xb133364456c9e02cull;
    }
    return 0;
}

class GoldenBits : public ::testing::TestWithParam<JSimdWidth> {
protected:
    void SetUp() override {
        g_tileCache.init(dir.file("scratch.tmp"), int64_t(32) << 20, false, false);
    }
    void TearDown() override { g_tileCache.shutdown(); }

    TestDir dir;
};

}  // namespace

// Beside the enum, where GoogleTest looks for it: failures name the width.
static void PrintTo(JSimdWidth width, std::ostream* os) {
    *os << simdWidthName(width);
}

// The same bits from one worker and from several.
TEST_P(GoldenBits, FilterOutputHashesToTheRecordedValue) {
    const JSimdWidth width = GetParam();
    JSimdScope simd(width);
    ASSERT_EQ(JCpuInfo::instance().simdWidth(), width);
    for (int32_t workers : {1, 3}) {
        SCOPED_TRACE(workers);
        JImage doc(kWidth, kHeight);
        fillFixture(doc);
        ASSERT_EQ(hashPixels(doc), kFixtureHash) << "the fixture itself changed";
        JNoiseProfile profile;
        fillProfile(profile);
        JFilterRun run;
        run.workers = workers;
        ASSERT_TRUE(JImageSteps::filter(doc, profile, profile.filterSettings(), run, nullptr));
        const uint64_t hash = hashPixels(doc);
        EXPECT_EQ(hash, goldenHash(width)) << "now 0x" << std::hex << hash;
    }
}

INSTANTIATE_TEST_SUITE_P(EverySimdPath, GoldenBits,
                         ::testing::ValuesIn(JCpuInfo::availableWidths()),
                         [](const auto& info) { return std::string(simdWidthName(info.param)); });
