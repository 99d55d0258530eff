// The noise profile model: the sample list's overlap rules, the filling of
// unmeasured levels, the curves and tables derived from samples, and a
// profile built from samples measured on a synthetic noisy image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/colour/jcolor.h"
#include "noise/jcolorchart.h"
#include "noise/jnoiseprofile.h"
#include "support/memimage.h"

namespace {

// Gives every channel and level the same positive noise, so a test that cares only about
// rectangles or colours has a sample with all fifteen values measured.
JNoiseSample sampleAt(const JRect<int32_t>& r, const JLabCoord& lab = JLabCoord(50, 0, 0)) {
    JNoiseSample s;
    s.rect = r;
    s.lab = lab;
    for (auto& channel : s.noise)
        for (float& v : channel)
            v = 0.01f;
    return s;
}

// Sets channel 0 only; the two chroma channels keep 0.01 at every level. The copy has no bounds
// check, so the list may hold at most five values, and a shorter one leaves 0.01 in the remaining
// levels.
JNoiseSample withY(const JLabCoord& lab, std::initializer_list<float> y) {
    JNoiseSample s = sampleAt(JRect<int32_t>(), lab);
    std::copy(y.begin(), y.end(), s.noise[0]);
    return s;
}

// Keeps list order, so comparing the result with an expected vector also checks where a new sample
// lands among the survivors.
std::vector<JRect<int32_t>> rects(const JNoiseProfile& p) {
    std::vector<JRect<int32_t>> out;
    for (int32_t i = 0; i < p.sampleCount(); ++i)
        out.push_back(p.sample(i).rect);
    return out;
}

// Index of the chart cell a colour gathers at.
int32_t cellOf(const JNoiseProfile& p, const JLabCoord& lab) {
    return p.noiseCurve(0, 0).nearestIndex(lab.L, lab.a, lab.b);
}

}  // namespace

TEST(NoiseProfile, NewProfile) {
    JNoiseProfile p;
    EXPECT_EQ(p.sampleCount(), 0);
    EXPECT_EQ(p.howChosen(), 2);
    EXPECT_EQ(p.highestLevel(), 0);
    EXPECT_TRUE(p.header().equals(JProfileHeader()));
    EXPECT_EQ(p.filterSettings().colorSampleCount(), 72);
    const JColorChart& chart = JColorChart::instance();
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l) {
            const JPointInterpolator& curve = p.noiseCurve(c, l);
            ASSERT_EQ(curve.size(), 72);
            // Cells run row by row with twelve to a row, so index 13 is 1 * 12 + 1, patch (1, 1).
            // The point's x holds L and its z holds b.
            EXPECT_EQ(curve.point(13).x, chart.patch(1, 1).L);
            EXPECT_EQ(curve.point(13).z, chart.patch(1, 1).b);
        }
    p.recompute();
    // Starting from -1 shows that noiseTotals writes both results even when the profile has no
    // samples.
    float luma = -1, chroma = -1;
    p.noiseTotals(&luma, &chroma);
    EXPECT_EQ(luma, 0.0f);
    EXPECT_EQ(chroma, 0.0f);
    EXPECT_EQ(p.maxNoise(0), 0.0f);
}

// Lightness counts two and a half times in the cell metric: a colour goes to
// the cell nearest under that weighting, not under plain Lab distance.
TEST(NoiseProfile, CellMetricWeighsLightness) {
    JNoiseProfile p;
    const JPointInterpolator& curve = p.noiseCurve(1, 2);
    const JColorChart& chart = JColorChart::instance();
    // Counts queries where the two metrics choose different cells. With a count of zero the
    // comparisons below would pass without telling the metrics apart.
    int32_t differing = 0;
    for (int32_t i = 0; i < 72; ++i) {
        const JLabCoord base = chart.patch(i / 12, i % 12);
        EXPECT_EQ(curve.nearestIndex(base.L, base.a, base.b), i);
        // The offsets pit lightness against colour. Plain squared distance gives 36 for the L step
        // and 81 for the a or b step; weighted, the L step becomes (2.5 * 6)^2 = 225 and outweighs
        // the 81.
        for (const JLabCoord& q : {JLabCoord(base.L + 6, base.a + 9, base.b),
                                   JLabCoord(base.L - 6, base.a, base.b - 9)}) {
            int32_t plain = -1, weighted = -1;
            float bestPlain = 1e38f, bestWeighted = 1e38f;
            for (int32_t k = 0; k < 72; ++k) {
                const JLabCoord c = chart.patch(k / 12, k % 12);
                const float d = c.distanceSquared(q);
                // Scaling L on both sides before taking the distance makes a lightness difference
                // count 6.25 times in the squared sum.
                const JLabCoord cw(2.5f * c.L, c.a, c.b), qw(2.5f * q.L, q.a, q.b);
                const float w = cw.distanceSquared(qw);
                // The strict comparison keeps the lowest index on a tie, here and in the weighted
                // search.
                if (d < bestPlain)
                    bestPlain = d, plain = k;
                if (w < bestWeighted)
                    bestWeighted = w, weighted = k;
            }
            EXPECT_EQ(curve.nearestIndex(q.L, q.a, q.b), weighted);
            differing += plain != weighted;
        }
    }
    EXPECT_GT(differing, 0);  // the weighting mattered somewhere
}

TEST(NoiseProfile, AddSampleOverlapRules) {
    struct Case {
        const char* what;
        std::vector<JRect<int32_t>> before;
        JRect<int32_t> added;
        // wasAdded is what addSample reports through its pointer, removed is its return value, and
        // the two are independent. In the mixed case, apart does not overlap, small (area 25
        // against 400) is dropped, then huge (area 2025) refuses: removed is true and wasAdded
        // false.
        bool wasAdded, removed;
        std::vector<JRect<int32_t>> after;
    };
    // The areas decide the cases: big and equal both cover 400, small 25, huge 2025. touching
    // starts at x = 20, exactly where big ends.
    const JRect<int32_t> big(0, 0, 20, 20), small(5, 5, 10, 10), equal(10, 10, 30, 30),
        apart(100, 100, 110, 110), touching(20, 0, 30, 10), huge(-5, -5, 40, 40);
    const Case cases[] = {
        {"larger one refuses", {big}, small, false, false, {big}},
        {"equal area refuses", {big}, equal, false, false, {big}},
        {"smaller one is replaced", {small}, big, true, true, {big}},
        {"edges that only touch do not overlap", {big}, touching, true, false, {big, touching}},
        {"smaller ones before a refusal are gone",
         {apart, small, huge},
         big,
         false,
         true,
         {apart, huge}},
        {"every smaller one goes",
         {small, apart, JRect<int32_t>(12, 12, 15, 15)},
         big,
         true,
         true,
         {apart, big}},
    };
    for (const Case& c : cases) {
        JNoiseProfile p;
        // appendSample applies no overlap rule, which lets a case start from a list such as small
        // inside huge that addSample would not build.
        for (const auto& r : c.before)
            p.appendSample(sampleAt(r));
        // Seeded with the opposite of the expected answer, so the check fails if addSample leaves
        // the flag unwritten.
        bool added = !c.wasAdded;
        EXPECT_EQ(p.addSample(sampleAt(c.added), &added), c.removed) << c.what;
        EXPECT_EQ(added, c.wasAdded) << c.what;
        EXPECT_EQ(rects(p), c.after) << c.what;
    }
}

TEST(NoiseProfile, PointQueriesIncludeRightAndBottomEdges) {
    JNoiseProfile p;
    p.appendSample(sampleAt(JRect<int32_t>(0, 0, 10, 10)));
    p.appendSample(sampleAt(JRect<int32_t>(10, 10, 20, 20)));
    p.appendSample(sampleAt(JRect<int32_t>(50, 50, 60, 60)));
    // Both of the first two rectangles contain (10, 10), one by its bottom right corner and the
    // other by its top left. sampleAt returns the earlier in the list, as a pointer to the element
    // itself.
    EXPECT_EQ(p.sampleAt(10, 10), &p.sample(0));
    EXPECT_EQ(p.sampleAt(11, 10), &p.sample(1));
    EXPECT_EQ(p.sampleAt(30, 30), nullptr);
    // Unlike sampleAt, which stops at one match, this removes every sample containing the point,
    // so both neighbours go.
    p.removeSamplesAt(10, 10);  // the corner both share
    ASSERT_EQ(p.sampleCount(), 1);
    EXPECT_EQ(p.sample(0).rect, JRect<int32_t>(50, 50, 60, 60));
    // A copy has equal contents but another address. The unchanged count shows that removeSample
    // goes by the element's address, not by its values.
    const JNoiseSample outsider = p.sample(0);
    p.removeSample(&outsider);  // not an element of the list
    EXPECT_EQ(p.sampleCount(), 1);
    p.removeSample(&p.sample(0));
    EXPECT_EQ(p.sampleCount(), 0);
}

TEST(NoiseProfile, UnmeasuredLevelsAreHalvedUpwards) {
    JNoiseProfile p;
    // A value of -1 marks a level as not measured. Level 1 is the last with data, so each level
    // above gets half of the one below: 0.01, 0.005, 0.0025, 0.00125. Halving is exact in binary
    // floats, which permits the exact comparisons.
    p.appendSample(withY(JLabCoord(50, 0, 0), {0.02f, 0.01f, -1, -1, -1}));
    p.recompute();
    EXPECT_EQ(p.highestLevel(), 1);
    const float* y = p.sample(0).noise[0];
    EXPECT_EQ(y[2], 0.005f);
    EXPECT_EQ(y[3], 0.0025f);
    EXPECT_EQ(y[4], 0.00125f);
    // The chroma channels follow the luma levels' data, not their own.
    EXPECT_EQ(p.sample(0).noise[1][1], 0.01f);
    // This value was 0.01 before recompute. It is overwritten with half of level 1 because the
    // highest measured level is taken from luma.
    EXPECT_EQ(p.sample(0).noise[1][2], 0.005f);

    JNoiseProfile q;
    q.appendSample(withY(JLabCoord(50, 0, 0), {0.02f, 0.01f, 0.004f, 0.002f, 0.001f}));
    // The other sample has data up to level 4, so nothing is filled in and these zeros count as
    // measurements.
    q.appendSample(withY(JLabCoord(20, 0, 0), {0.02f, 0.0f, 0.0f, 0.0f, 0.0f}));
    q.recompute();
    EXPECT_EQ(q.highestLevel(), 4);
    EXPECT_EQ(q.sample(1).noise[0][3], 0.0f);  // measured levels stay

    JNoiseProfile none;
    // Zero noise does not raise the highest level: with no positive value anywhere it stays at 0.
    none.appendSample(withY(JLabCoord(50, 0, 0), {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
    none.recompute();
    EXPECT_EQ(none.highestLevel(), 0);
}

TEST(NoiseProfile, SamplesSharingACell) {
    JNoiseProfile p;
    const JLabCoord cell = JColorChart::instance().patch(2, 5);
    // Half a unit of L is a weighted distance of only 1.25, near enough to fall into the same
    // cell.
    const JLabCoord near(cell.L + 0.5f, cell.a, cell.b);
    p.appendSample(withY(cell, {0.01f, 0.008f, 0.004f, 0.002f, 0.001f}));
    p.appendSample(withY(near, {0.03f, 0.012f, 0.006f, 0.003f, 0.0015f}));
    p.recompute();
    const int32_t k = cellOf(p, cell);
    ASSERT_EQ(k, cellOf(p, near));
    EXPECT_EQ(k, 2 * 12 + 5);
    // The absolute value of a shared cell is the maximum at level 0, while the other levels go
    // through ratios. Level 1 therefore becomes 0.03 * 0.6 = 0.018, although neither sample
    // measured that value.
    EXPECT_FLOAT_EQ(p.noiseCurve(0, 0).point(k).value, 0.03f);  // the larger
    // Level 1: the mean ratio (0.8 + 0.4) / 2, scaled by the level-0 value.
    EXPECT_FLOAT_EQ(p.noiseCurve(0, 1).point(k).value, 0.03f * 0.6f);
    // Two samples gathered here but the curve stores them as one point, so the count is 1; a count
    // of 0 marks a cell that was interpolated.
    EXPECT_EQ(p.noiseCurve(0, 1).point(k).count, 1);
    EXPECT_EQ(p.noiseCurve(0, 1).point(0).count, 0);
    // Every other cell is interpolated from the one with samples.
    EXPECT_FLOAT_EQ(p.noiseCurve(0, 0).point(0).value, 0.03f);
    EXPECT_FLOAT_EQ(p.maxNoise(0), 0.03f);
    EXPECT_FLOAT_EQ(p.minNoise(0), 0.03f * 0.6f * 0.5f * 0.5f);
}

TEST(NoiseProfile, ChannelWithoutBaseNoiseHasNoRelativeData) {
    JNoiseProfile p;
    JNoiseSample s = withY(JLabCoord(60, 10, 10), {0.02f, 0.01f, 0.005f, 0.002f, 0.001f});
    for (float& v : s.noise[2])
        v = 0.0f;  // Cb measured as noise-free
    // Level 1 has noise but level 0 has none, so no ratio to the base can be formed. The value is
    // dropped and all Cb tables stay at zero, while Y is unaffected.
    s.noise[2][1] = 0.01f;
    p.appendSample(s);
    p.recompute();
    for (int32_t l = 0; l < 5; ++l)
        for (int32_t i : {0, 200, 511}) {
            EXPECT_EQ(p.noiseTable(2, l).value(i), 0.0f) << l;
            EXPECT_GT(p.noiseTable(0, l).value(i), 0.0f) << l;
        }
    for (int32_t k = 0; k < 72; ++k)
        EXPECT_EQ(p.noiseCurve(2, 3).point(k).value, 0.0f);
}

// The absolute tables of levels 1..4 are products of two binned tables.
TEST(NoiseProfile, ScaledTablesAreProductsOfTables) {
    JNoiseProfile p;
    // The two samples fall off differently: level 1 is 0.5 of the base here and 0.8 in the next
    // one. The ratios then vary between cells, so multiplying two binned tables differs from
    // binning the products.
    p.appendSample(withY(JLabCoord(30, 20, -10), {0.02f, 0.01f, 0.006f, 0.003f, 0.001f}));
    p.appendSample(withY(JLabCoord(80, -10, 30), {0.005f, 0.004f, 0.003f, 0.002f, 0.001f}));
    p.recompute();
    // A relative table rebuilt the way the model builds it.
    for (int32_t l = 1; l < 5; ++l) {
        JBinnedTable rel;
        JBinnedTable base;
        for (int32_t k = 0; k < 72; ++k) {
            const auto& cell = p.noiseCurve(0, 0).point(k);
            float y, cr, cb;
            // Cells are stored in Lab but the tables are addressed by Y, Cr and Cb, so each cell's
            // position is converted first.
            labToYCrCb(JLabCoord(cell.x, cell.y, cell.z), y, cr, cb);
            base.add(y, cr, cb, cell.value);
            const float a = p.noiseCurve(0, 0).point(k).value;
            // The relative curve is recovered by dividing the absolute one by level 0. A cell
            // without base noise contributes 0 instead of dividing by zero.
            rel.add(y, cr, cb, a != 0.0f ? p.noiseCurve(0, l).point(k).value / a : 0.0f);
        }
        base.finalize();
        rel.finalize();
        for (int32_t i = 0; i < 512; i += 37) {
            EXPECT_EQ(p.noiseTable(0, 0).value(i), base.value(i));
            // The ratio comes from a division that rounds, so a relative tolerance is needed;
            // level 0 repeats the same additions and can be compared exactly.
            EXPECT_NEAR(p.noiseTable(0, l).value(i), rel.value(i) * base.value(i),
                        1e-6f * base.value(i))
                << l << " " << i;
        }
    }
}

TEST(NoiseProfile, PathAndAssign) {
    JNoiseProfile p;
    p.setPath("/profiles/Canon/studio.night.nzp");
    // The name drops the directory and only the last extension, so the inner dot survives.
    EXPECT_EQ(p.name(), QStringLiteral("studio.night"));
    EXPECT_EQ(p.path(), QStringLiteral("/profiles/Canon/studio.night.nzp"));
    p.setHowChosen(JNoiseProfile::ByMatching);
    p.header().iso.set(400);
    p.filterSettings().setStrength(1, 0.2f);
    // A rectangle unlike the default shows what assign does with it: q ends up with 0, 0, 350,
    // 350, while the strength set above is carried over.
    p.filterSettings().previewRect() = JRect<int32_t>(1, 1, 2, 2);
    p.appendSample(withY(JLabCoord(50, 0, 0), {0.02f, 0.01f, -1, -1, -1}));
    // assign recomputes from the copied samples, which are not yet filled here.

    JNoiseProfile q;
    // Gives q a louder sample of its own, which assign must replace rather than add to. If it
    // stayed, the count and the table value checked below would be wrong.
    q.appendSample(withY(JLabCoord(10, 0, 0), {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    q.assign(p);
    EXPECT_EQ(q.path(), p.path());
    EXPECT_EQ(q.name(), QStringLiteral("studio.night"));
    EXPECT_EQ(q.howChosen(), 0);
    EXPECT_EQ(q.header().iso.value(), 400);
    EXPECT_EQ(q.filterSettings().strength(1), 0.2f);
    EXPECT_EQ(q.filterSettings().previewRect(), JRect<int32_t>(0, 0, 350, 350));
    ASSERT_EQ(q.sampleCount(), 1);
    EXPECT_EQ(q.highestLevel(), 1);
    EXPECT_EQ(q.sample(0).noise[0][2], 0.005f);
    // With a single sample every cell is interpolated to the same 0.02, so any bin would serve
    // here.
    EXPECT_FLOAT_EQ(q.noiseTable(0, 0).value(300), 0.02f);
}

// ---- a profile measured on an image ----

namespace {

uint16_t code(double v) {
    // Values outside 0 to 1 saturate instead of wrapping round in 16 bits. Halves round away from
    // zero: 0.5 gives 32767.5 and so 32768.
    return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

struct Patch {
    // Colour and sigma share the 0 to 1 scale, so a sigma of 0.02 is about 1311 steps of a 16-bit
    // channel.
    double r, g, b;
    double sigma;
};

// Patches of 64 x 64 pixels side by side, each a flat colour with
// independent Gaussian noise in R, G and B.
std::unique_ptr<MemImage> patchImage(const std::vector<Patch>& patches, uint32_t seed) {
    const int32_t side = 64;
    auto image = std::make_unique<MemImage>(side * int32_t(patches.size()), side);
    std::mt19937 gen(seed);
    // The standard fixes the generator's sequence but not the distribution's algorithm, so the
    // pixels may differ between standard libraries. The tests on these images therefore use
    // tolerances.
    std::normal_distribution<double> n(0.0, 1.0);
    for (size_t i = 0; i < patches.size(); ++i)
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const Patch& p = patches[i];
                // Braced initialisation evaluates left to right, so the three draws reach R, G and
                // B in a fixed order.
                image->at(int32_t(i) * side + x, y) =
                    JPixel16{code(p.r + p.sigma * n(gen)), code(p.g + p.sigma * n(gen)),
                             code(p.b + p.sigma * n(gen)), 65535};
            }
    return image;
}

void measureAll(JNoiseProfile& p, MemImage& image, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        JNoiseSample s;
        // The width of 64 must match the patch side in patchImage. Neighbouring rectangles share
        // an edge without overlapping, so addSample accepts each one, and the side is long enough
        // for all five levels to be measured.
        s.measure(&image, JRect<int32_t>(int32_t(i) * 64, 0, int32_t(i + 1) * 64, 64));
        bool added = false;
        p.addSample(s, &added);
        // A failed assertion returns from this helper only; the calling test carries on with fewer
        // samples.
        ASSERT_TRUE(added);
    }
}

}  // namespace

TEST(NoiseProfileMeasured, EqualNoiseGivesNearlyFlatTables) {
    const std::vector<Patch> patches = {{0.5, 0.5, 0.5, 0.02}, {0.7, 0.3, 0.3, 0.02},
                                        {0.3, 0.6, 0.3, 0.02}, {0.3, 0.3, 0.7, 0.02},
                                        {0.8, 0.8, 0.6, 0.02}, {0.25, 0.25, 0.25, 0.02}};
    auto image = patchImage(patches, 7);
    JNoiseProfile p;
    measureAll(p, *image, patches.size());
    p.recompute();
    EXPECT_EQ(p.highestLevel(), 4);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l) {
            float lo = 1e30f, hi = 0, mean = 0;
            for (int32_t i = 0; i < p.sampleCount(); ++i) {
                const float v = p.sample(i).noise[c][l];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                mean += v / float(p.sampleCount());
            }
            ASSERT_GT(lo, 0.0f);
            // The samples agree with each other, the coarse levels less
            // closely as a patch holds few independent values at their scale...
            const float spread[5] = {1.2f, 1.25f, 1.35f, 1.6f, 2.0f};
            EXPECT_LT(hi / lo, spread[l]) << c << " " << l;
            // ...and the table near each sampled colour holds about its value.
            for (int32_t i = 0; i < p.sampleCount(); ++i) {
                const JNoiseSample& s = p.sample(i);
                // The sample's own mean colour selects the place in the table, so this reads the
                // value the model would use for that patch.
                const float t = p.noiseTable(c, l).lookup(s.meanY, s.meanCr, s.meanCb);
                EXPECT_NEAR(t, mean, 0.3f * mean) << c << " " << l << " " << i;
            }
            // Everywhere else the table stays within the samples' spread.
            for (int32_t i = 0; i < 512; ++i) {
                const float t = p.noiseTable(c, l).value(i);
                EXPECT_GE(t, 0.7f * lo) << c << " " << l << " " << i;
                EXPECT_LE(t, 1.3f * hi) << c << " " << l << " " << i;
            }
        }
    // Finer levels carry more of white noise than coarser ones.
    EXPECT_GT(p.noiseTable(0, 0).mean(), p.noiseTable(0, 2).mean());

    JFilterSettings& f = p.filterSettings();
    f.computeTables(&p);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l)
            for (int32_t i = 0; i < 512; i += 11) {
                // The expected threshold is the squared noise times 1.5 times smoothness, plus
                // 1e-8, which keeps it above zero where n is 0. For n = 0.02 and a smoothness of 1
                // that is 0.0006 plus 1e-8. The arithmetic stays in long double and rounds to
                // float once, as the exact comparison requires.
                const long double n = p.noiseTable(c, l).value(i);
                EXPECT_EQ(
                    f.noiseTable(c, l).value(i),
                    float(n * n * (static_cast<long double>(f.smoothness(c)) * 1.5L) + 1e-8L));
            }
}

TEST(NoiseProfileMeasured, NoisierTonesGetHigherThresholds) {
    // The dark patch is 3.75 sigma above black, so hardly any of its noise is clipped; clipping
    // would lower the measured level and shrink the fourfold difference.
    const std::vector<Patch> patches = {{0.15, 0.15, 0.15, 0.04}, {0.85, 0.85, 0.85, 0.01}};
    auto image = patchImage(patches, 11);
    JNoiseProfile p;
    measureAll(p, *image, patches.size());
    p.recompute();
    const JNoiseSample& dark = p.sample(0);
    const JNoiseSample& light = p.sample(1);
    for (int32_t l = 0; l < 5; ++l) {
        const float d = p.noiseTable(0, l).lookup(dark.meanY, dark.meanCr, dark.meanCb);
        const float b = p.noiseTable(0, l).lookup(light.meanY, light.meanCr, light.meanCb);
        // Four times the noise; bins near each tone also hold cells
        // interpolated between the two, which narrows the gap.
        EXPECT_GT(d, 1.8f * b) << l;
    }
    float luma = 0, chroma = 0;
    p.noiseTotals(&luma, &chroma);
    EXPECT_GT(luma, 0.0f);
    EXPECT_GT(chroma, 0.0f);
    // The luma total is the sum over the five levels of each Y table's mean. For chroma only a
    // positive result is checked.
    float expected = 0;
    for (int32_t l = 0; l < 5; ++l)
        expected += p.noiseTable(0, l).mean();
    EXPECT_FLOAT_EQ(luma, expected);
}
