// Filter settings: factory state, colour samples, the derived tables, and the
// ".nzf" stream and file (golden bytes, older tags, damaged and invalid files
// that must leave the settings untouched).

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <cmath>
#include <functional>
#include <limits>

#include "core/colour/jcolor.h"
#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "noise/jcolorchart.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "support/qt3bytes.h"
#include "support/tempdir.h"

using FS = JFilterSettings;

namespace {

// Checks filter settings by comparing their written bytes: two settings count as equal when write
// gives the same stream for both. The find-edges flag and the preview rectangle are not in that
// stream, so tests that care about them look at them separately. Expected streams come from
// handFile, which lays the format out value by value without using write, while makeOdd supplies
// settings that differ from the factory ones. Derived tables change only through computeTables, so
// a test calls it after its last setter and before it reads a table.
const QString kInvalid = QStringLiteral("Invalid filter settings file");
// NaN makes every ordered comparison false, so a check like "radius <= 0" alone would let it
// through; the refused cases below therefore include NaN as well as negative values.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Serves as the equality test for settings. It sees only what write stores, so a matching result
// says nothing about find edges, the preview rectangle or the tables.
QByteArray bytesOf(const FS& f) {
    return streamBytes([&](QDataStream& s) { f.write(s); });
}

// Throws what read throws.
void readFrom(FS& f, const QByteArray& bytes) {
    // Bytes left over after read are not looked at here, so a stream that is too long does not
    // show up through this helper.
    QDataStream s(bytes);
    f.read(s);
}

// Settings with every stored value off its factory value.
void makeOdd(FS& f) {
    for (int32_t c = 0; c < 3; ++c) {
        f.setStrength(c, 0.1f * float(c + 1));
        f.setSmoothness(c, 1.25f + float(c));
        f.setContrast(c, 0.75f + 0.125f * float(c));
    }
    f.setUsmAmount(2.5f);
    f.setUsmRadius(0.7f);
    // The factory value is true. Find edges is left alone here because it is not stored; tests
    // that need it switch it on themselves.
    f.setSuppressHalos(false);
    f.setFilterCoarseNoise(true);
    f.setExtraOption(-7);
    f.colorSample(3).factor[1] = 1.75f;
    f.colorSample(3).secondFactor[2] = 0.25f;
    // The two points differ by 0.5 in L because a point whose colour is already listed is not
    // added again. Together they make the stream 24 bytes longer than that of the factory
    // settings.
    f.addColorPoint(JLabCoord(50.0f, 10.0f, -20.0f));
    f.addColorPoint(JLabCoord(50.5f, 10.0f, -20.0f));
}

// The stream of settings with the given values and samples, by hand.
struct HandSample {
    JLabCoord color;
    float factors[6];  // factor and second factor of each channel, side by side
    std::vector<JLabCoord> points;
};
// Builds the expected layout independently of write, so that a mistake made alike in write and
// read still shows. The counts are taken from the lists, so a damaged count has to be patched in
// afterwards.
Qt3Bytes handFile(int32_t tag, bool halos, const std::vector<HandSample>& samples) {
    Qt3Bytes b;
    b.i32(tag).i32(20);
    // Values are grouped by channel, not by kind: strength, smoothness, contrast of Y, then the
    // same three for Cr and Cb. Y thus gets 0.5, 2 and 1.25.
    b.floats({0.5f, 2.0f, 1.25f, 0.25f, 4.0f, 0.5f, 1.0f, 0.0f, 1.5f});  // Y, Cr, Cb
    b.floats({3.0f, 2.5f});                                              // amount, radius
    // Tag 0x1237 has no halo field, which makes its fixed part 64 bytes instead of 68. The halos
    // argument has no effect for it.
    if (tag != 0x1237)
        b.i32(halos ? 1 : 0);
    // Coarse-noise switch on, extra option 9, then the sample count. With a newer tag the count
    // sits at byte 64, where the damaged files below cut the stream.
    b.i32(1).i32(9).i32(int32_t(samples.size()));
    for (const HandSample& s : samples) {
        b.floats({s.color.L, s.color.a, s.color.b});
        for (float f : s.factors)
            b.f32(f);
        b.i32(int32_t(s.points.size()));
        for (const JLabCoord& p : s.points)
            b.floats({p.L, p.a, p.b});
    }
    return b;
}
// Factors alternate within a channel: the first sample has factor 1.5, 1, 0 and second factor 1,
// 0.5, 2 for Y, Cr, Cb. One sample has no points and the other two, so both forms of the list are
// covered.
const std::vector<HandSample> kTwoSamples = {
    {JLabCoord(10.0f, 1.0f, 2.0f), {1.5f, 1.0f, 1.0f, 0.5f, 0.0f, 2.0f}, {}},
    {JLabCoord(80.0f, -5.0f, 7.5f),
     {1.0f, 1.0f, 2.0f, 1.0f, 1.0f, 1.0f},
     {JLabCoord(81.0f, -5.0f, 7.0f), JLabCoord(79.0f, -4.0f, 8.0f)}},
};

// The numbers repeat those in handFile and kTwoSamples and must change with them. The halo flag is
// left to the caller, since its result depends on the tag.
void expectHandValues(const FS& f) {
    const float strength[3] = {0.5f, 0.25f, 1.0f}, smooth[3] = {2.0f, 4.0f, 0.0f},
                contrast[3] = {1.25f, 0.5f, 1.5f};
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(f.strength(c), strength[c]);
        EXPECT_EQ(f.smoothness(c), smooth[c]);
        EXPECT_EQ(f.contrast(c), contrast[c]);
    }
    EXPECT_EQ(f.usmAmount(), 3.0f);
    EXPECT_EQ(f.usmRadius(), 2.5f);
    EXPECT_TRUE(f.filterCoarseNoise());
    EXPECT_EQ(f.extraOption(), 9);
    // The asserts guard the indexing that follows. They leave only this helper, so the calling
    // test carries on after a failure.
    ASSERT_EQ(f.colorSampleCount(), 2);
    EXPECT_EQ(f.colorSample(0).factor[0], 1.5f);
    EXPECT_EQ(f.colorSample(0).secondFactor[1], 0.5f);
    EXPECT_EQ(f.colorSample(0).factor[2], 0.0f);
    EXPECT_TRUE(f.colorSample(0).points.empty());
    EXPECT_EQ(f.colorSample(1).color, JLabCoord(80.0f, -5.0f, 7.5f));
    EXPECT_EQ(f.colorSample(1).factor[1], 2.0f);
    ASSERT_EQ(f.colorSample(1).points.size(), 2u);
    EXPECT_EQ(f.colorSample(1).points[1], JLabCoord(79.0f, -4.0f, 8.0f));
}

}  // namespace

TEST(FilterSettings, FactoryState) {
    const FS f;
    EXPECT_EQ(f.previewRect(), JRect<int32_t>(0, 0, 350, 350));
    const float strength[3] = {0.55f, 0.75f, 0.75f};
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(f.strength(c), strength[c]);
        EXPECT_EQ(f.smoothness(c), 3.0f);
        EXPECT_EQ(f.contrast(c), 1.0f);
        EXPECT_TRUE(f.isChannelNeutral(c));
    }
    EXPECT_EQ(f.usmAmount(), 1.6f);
    EXPECT_EQ(f.usmRadius(), 1.2f);
    EXPECT_TRUE(f.suppressHalos());
    EXPECT_FALSE(f.usmFindEdges());
    EXPECT_FALSE(f.filterCoarseNoise());
    EXPECT_EQ(f.extraOption(), 3);
    const JColorChart& chart = JColorChart::instance();
    ASSERT_EQ(f.colorSampleCount(), 72);
    for (int32_t i = 0; i < 72; ++i) {
        const JColorSample& s = f.colorSample(i);
        // The 72 samples follow the chart row by row, 12 to a row: sample 40 is row 3, column 4,
        // both counted from 0.
        EXPECT_EQ(s.color, chart.patch(i / 12, i % 12)) << i;
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(s.factor[c], 1.0f);
            EXPECT_EQ(s.secondFactor[c], 1.0f);
        }
        EXPECT_TRUE(s.points.empty());
    }
}

// A slider's default need not be the factory setting: the ranges give 3 for the amount and 1.7 for
// the radius, where new settings hold 1.6 and 1.2.
TEST(FilterSettings, SliderRanges) {
    struct Row {
        std::function<void(float&, float&, float&)> range;
        float min, def, max;
    } rows[] = {
        {[](float& a, float& b, float& c) { FS::strengthRange(0, a, b, c); }, 0, 0.55f, 1},
        {[](float& a, float& b, float& c) { FS::strengthRange(2, a, b, c); }, 0, 0.75f, 1},
        {&FS::smoothnessRange, 0, 3, 8},
        {&FS::contrastRange, 0.5f, 1, 1.5f},
        {&FS::usmAmountRange, 1, 3, 5},
        {&FS::usmRadiusRange, 0.4f, (0.4f + 3.0f) * 0.5f, 3},
        {&FS::colorFactorRange, 0, 1, 2},
    };
    for (const Row& r : rows) {
        // No row expects -1, so an output that the range function fails to write is noticed.
        float a = -1, b = -1, c = -1;
        r.range(a, b, c);
        EXPECT_EQ(a, r.min);
        EXPECT_EQ(b, r.def);
        EXPECT_EQ(c, r.max);
    }
}

TEST(FilterSettings, ResetKeepsFactorsAndDropsPoints) {
    FS f;
    makeOdd(f);
    f.setUsmFindEdges(true);
    f.reset();
    // Only sizes are compared, because the kept factors make the bytes differ. Without points both
    // streams take 68 + 72 x 40 = 2948 bytes; a leftover point would add 12.
    EXPECT_EQ(bytesOf(f).size(), bytesOf(FS()).size());  // no points left
    EXPECT_EQ(f.colorSample(3).factor[1], 1.75f);
    EXPECT_EQ(f.strength(0), 0.55f);
    EXPECT_FALSE(f.usmFindEdges());
    EXPECT_TRUE(f.suppressHalos());
}

// A copy needs its own computeTables call before its tables are used, even when the source's
// tables were ready.
TEST(FilterSettings, AssignCopiesValuesButNotPreviewOrTables) {
    FS src;
    makeOdd(src);
    src.setUsmFindEdges(true);
    src.previewRect() = JRect<int32_t>(1, 2, 3, 4);
    src.computeTables(nullptr);
    FS dst;
    dst.assign(src);
    EXPECT_EQ(bytesOf(dst), bytesOf(src));
    EXPECT_TRUE(dst.usmFindEdges());
    EXPECT_EQ(dst.previewRect(), JRect<int32_t>(0, 0, 350, 350));
    EXPECT_EQ(dst.noiseTable(0, 0).value(0), 0.0f);  // never computed here

    FS samplesOnly;
    // Copies the samples with their factors and nothing of the channel values: the strength stays
    // at the factory 0.55, although the source has 0.1.
    samplesOnly.assignColorSamples(src);
    EXPECT_EQ(samplesOnly.colorSample(3).factor[1], 1.75f);
    EXPECT_EQ(samplesOnly.strength(0), 0.55f);
}

TEST(FilterSettings, ColorPointsGoToTheNearestSample) {
    FS f;
    const JLabCoord near = f.colorSample(5).color;
    const JLabCoord q(near.L + 0.5f, near.a, near.b);
    JColorSample* s = f.addColorPoint(q);
    // Stops the test here if the pointer is null or wrong, as it is dereferenced below.
    ASSERT_EQ(s, &f.colorSample(5));
    EXPECT_EQ(f.addColorPoint(q), s);  // already there: nothing changes
    EXPECT_EQ(s->points.size(), 1u);
    EXPECT_EQ(f.nearestColorSample(q), s);

    // A tie goes to the earlier sample; removal takes the first with that colour.
    FS g;
    // Gives samples 2 and 10 the same colour, so that the lookup and the removal both have to
    // choose between equals.
    g.colorSample(10).color = g.colorSample(2).color;
    EXPECT_EQ(g.nearestColorSample(g.colorSample(2).color), &g.colorSample(2));
    // Both colours are copied first, because the removal shifts the later samples down by one: the
    // old sample 3 becomes 2, and the twin at 10 becomes 9.
    const JLabCoord removed = g.colorSample(2).color;
    const JLabCoord next = g.colorSample(3).color;
    g.removeNearestColorSample(removed);
    EXPECT_EQ(g.colorSampleCount(), 71);
    EXPECT_EQ(g.colorSample(2).color, next);
    EXPECT_EQ(g.colorSample(9).color, removed);  // the later twin stays
}

TEST(FilterSettings, EmptySampleList) {
    FS f;
    while (f.colorSampleCount() > 0)
        f.removeNearestColorSample(f.colorSample(0).color);
    EXPECT_EQ(f.nearestColorSample(JLabCoord(50, 0, 0)), nullptr);
    EXPECT_EQ(f.addColorPoint(JLabCoord(50, 0, 0)), nullptr);
    EXPECT_TRUE(f.isChannelNeutral(0));
    f.computeTables(nullptr);
    EXPECT_EQ(f.colorStrengthTable(0).value(100), 0.0f);
}

// Neutral means within a small tolerance of 1: off by 0.0005 still passes, off by 0.002 does not.
// One sample out of 72 is enough to end neutrality, and only for the channel whose factor changed.
TEST(FilterSettings, ChannelNeutrality) {
    const struct {
        float factor;
        bool neutral;
    } cases[] = {{1.0f, true},    {1.0005f, true}, {0.9995f, true},
                 {1.002f, false}, {0.998f, false}, {0.0f, false}};
    for (const auto& c : cases) {
        FS f;
        f.colorSample(40).factor[1] = c.factor;
        EXPECT_EQ(f.isChannelNeutral(1), c.neutral) << c.factor;
        EXPECT_TRUE(f.isChannelNeutral(0));
        EXPECT_TRUE(f.isChannelNeutral(2));
    }
}

TEST(FilterSettings, ColorStrengthTables) {
    FS f;
    f.setStrength(0, 0.3f);
    f.setStrength(1, 0.8f);
    f.computeTables(nullptr);
    for (int32_t i = 0; i < 512; ++i) {
        // A neutral channel keeps 1 - strength everywhere.
        EXPECT_FLOAT_EQ(f.colorStrengthTable(0).value(i), 0.7f) << i;
        EXPECT_FLOAT_EQ(f.colorStrengthTable(1).value(i), 1.0f - 0.8f) << i;
    }

    // Clamped product: 0.8 x 1.5 keeps nothing at that sample's colour.
    FS g;
    // The value at a sample is 1 - min(1, strength x factor). Here 0.8 x 1.5 = 1.2 is limited to
    // 1, which leaves 0 instead of -0.2.
    g.setStrength(1, 0.8f);
    JColorSample& s = g.colorSample(30);
    s.factor[1] = 1.5f;
    g.computeTables(nullptr);
    float y, cr, cb;
    labToYCrCb(s.color, y, cr, cb);
    EXPECT_EQ(g.colorStrengthTable(1).lookup(y, cr, cb), 0.0f);
    EXPECT_TRUE(g.colorStrengthTable(1).isFilled(y, cr, cb));

    // A picked colour carries its sample's value into its own bin, ahead of
    // whichever sample would otherwise fill that bin.
    FS h;
    h.colorSample(0).factor[0] = 0.0f;              // keep everything near sample 0
    const JLabCoord far = h.colorSample(71).color;  // the lightest grey
    // Pushed into the list directly because addColorPoint would hand this colour to sample 71, its
    // nearest. The bin must read 1 - 0.55 x 0 = 1 from sample 0, not the 0.45 that sample 71 would
    // give.
    h.colorSample(0).points.push_back(far);
    h.computeTables(nullptr);
    labToYCrCb(far, y, cr, cb);
    EXPECT_EQ(h.colorStrengthTable(0).lookup(y, cr, cb), 1.0f);
}

// The engine's floor for a channel no sample scales is the value its neutral
// table holds everywhere: strengths above 1 act as 1 there too.
TEST(FilterSettings, KeptFractionAgreesWithTheNeutralTable) {
    const struct {
        float strength;
        float kept;
    } cases[] = {{0.0f, 1.0f}, {0.55f, 0.45f}, {1.0f, 0.0f}, {1.7f, 0.0f}};
    for (const auto& c : cases) {
        FS f;
        f.setStrength(2, c.strength);
        f.computeTables(nullptr);
        EXPECT_FLOAT_EQ(f.keptFraction(2), c.kept) << c.strength;
        // One bin is enough, since a neutral channel's table has the same value in all 512, as
        // ColorStrengthTables checks.
        EXPECT_FLOAT_EQ(f.keptFraction(2), f.colorStrengthTable(2).value(200)) << c.strength;
    }
}

TEST(FilterSettings, NoiseTablesFollowTheProfile) {
    JNoiseProfile empty;
    empty.recompute();
    FS f;
    // Zero smoothness stays in force for the second half too, so channel 1 is expected at the bare
    // 1e-8 there whatever noise the profile holds.
    f.setSmoothness(1, 0.0f);
    f.computeTables(&empty);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l)
            EXPECT_EQ(f.noiseTable(c, l).value(77), 1e-8f);

    JNoiseProfile p;
    JNoiseSample s;
    s.lab = JLabCoord(50.0f, 0.0f, 0.0f);
    const float noise[3][5] = {{0.02f, 0.01f, 0.005f, 0.003f, 0.002f},
                               {0.03f, 0.02f, 0.01f, 0.005f, 0.001f},
                               {0.01f, 0.01f, 0.01f, 0.01f, 0.01f}};
    std::copy(&noise[0][0], &noise[0][0] + 15, &s.noise[0][0]);
    p.appendSample(s);
    p.recompute();
    f.setSmoothness(0, 2.5f);
    f.computeTables(&p);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l)
            for (int32_t i : {0, 100, 511}) {
                // An entry is noise squared x smoothness x 1.5, plus 1e-8 that keeps it above
                // zero. For noise 0.02 and smoothness 2.5 that is 0.0004 x 3.75 = 0.0015. The sum
                // is rounded to float once, at the end, because the comparison is exact.
                const long double n = p.noiseTable(c, l).value(i);
                const long double k = static_cast<long double>(f.smoothness(c)) * 1.5L;
                EXPECT_EQ(f.noiseTable(c, l).value(i), float(n * n * k + 1e-8L))
                    << c << " " << l << " " << i;
            }
    // A single sample of this colour gives the profile the same noise everywhere.
    EXPECT_NEAR(f.noiseTable(0, 0).value(0), 0.02 * 0.02 * 3.75, 1e-7);
}

TEST(FilterSettingsStream, WritesGoldenBytes) {
    FS f;
    // Emptied first, so that the two samples in the output can only have come through assign.
    while (f.colorSampleCount() > 0)
        f.removeNearestColorSample(f.colorSample(0).color);
    FS hand;
    readFrom(hand, handFile(0x1238, false, kTwoSamples));
    f.assign(hand);
    EXPECT_EQ(bytesOf(f).toHex(), handFile(0x1238, false, kTwoSamples).bytes().toHex());
    // Fixed part: 68 bytes, then 40 + 12 M per sample.
    EXPECT_EQ(bytesOf(f).size(), 68 + 40 + 40 + 24);
}

TEST(FilterSettingsStream, ReadsEveryAcceptedTag) {
    for (int32_t tag : {0x1237, 0x1238, 0x1299, 0x1300}) {
        for (bool halosBefore : {false, true}) {
            FS f;
            // The file says false, so starting from true tells a flag that was read from one that
            // was left alone.
            f.setSuppressHalos(halosBefore);
            f.setUsmFindEdges(true);
            f.previewRect() = JRect<int32_t>(5, 6, 7, 8);
            ASSERT_NO_THROW(readFrom(f, handFile(tag, false, kTwoSamples))) << tag;
            expectHandValues(f);
            // The oldest tag has no halo switch: the flag keeps its value.
            EXPECT_EQ(f.suppressHalos(), tag == 0x1237 ? halosBefore : false) << tag;
            EXPECT_TRUE(f.usmFindEdges());
            EXPECT_EQ(f.previewRect(), JRect<int32_t>(5, 6, 7, 8));
        }
    }
}

TEST(FilterSettingsStream, RoundTripIsBitForBit) {
    FS f;
    makeOdd(f);
    // One third has no exact binary form, so a detour through rounded text would change its bits.
    f.setStrength(2, 1.0f / 3.0f);
    FS g;
    g.setUsmFindEdges(true);
    readFrom(g, bytesOf(f));
    EXPECT_EQ(bytesOf(g), bytesOf(f));
    EXPECT_TRUE(g.usmFindEdges());
    EXPECT_EQ(g.strength(2), 1.0f / 3.0f);
    EXPECT_EQ(g.colorSample(3).secondFactor[2], 0.25f);
}

// A file that fails to read, for whatever reason, leaves every value as it was.
TEST(FilterSettingsStream, RefusedFilesLeaveTheSettingsUnchanged) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Makes a damaged stream by writing changed settings. This relies on the setters and write
    // passing bad values on unchecked; read is the place that refuses them.
    auto patched = [](std::function<void(FS&)> change) {
        FS f;
        change(f);
        return bytesOf(f);
    };
    // The count cases keep the 64 bytes before the sample count and append their own. 100 bytes
    // hold only two samples of 40, far from 0x7FFFFFFF. In the last case 36 zero bytes stand for
    // one sample's colour and factors, followed by a point count with no points behind it.
    std::vector<Case> cases = {
        {"unknown tag", handFile(0x1239, true, kTwoSamples)},
        {"empty", QByteArray()},
        {"negative smoothness", patched([](FS& f) { f.setSmoothness(1, -0.5f); })},
        {"zero radius", patched([](FS& f) { f.setUsmRadius(0.0f); })},
        {"negative radius", patched([](FS& f) { f.setUsmRadius(-1.0f); })},
        {"radius NaN", patched([](FS& f) { f.setUsmRadius(kNaN); })},
        {"strength NaN", patched([](FS& f) { f.setStrength(0, kNaN); })},
        {"negative strength", patched([](FS& f) { f.setStrength(2, -0.1f); })},
        {"negative contrast", patched([](FS& f) { f.setContrast(0, -1.0f); })},
        {"infinite amount",
         patched([](FS& f) { f.setUsmAmount(std::numeric_limits<float>::infinity()); })},
        {"factor NaN", patched([](FS& f) { f.colorSample(7).factor[2] = kNaN; })},
        {"point NaN", patched([](FS& f) { f.colorSample(7).points.emplace_back(kNaN, 0.f, 0.f); })},
        {"sample count beyond the data", Qt3Bytes()
                                             .raw(handFile(0x1238, true, {}).bytes().left(64))
                                             .i32(0x7FFFFFFF)
                                             .raw(QByteArray(100, 0))},
        {"negative sample count",
         Qt3Bytes().raw(handFile(0x1238, true, {}).bytes().left(64)).i32(-1)},
        {"point count beyond the data", Qt3Bytes()
                                            .raw(handFile(0x1238, true, {}).bytes().left(64))
                                            .i32(1)
                                            .raw(QByteArray(36, 0))
                                            .i32(1000000)},
    };
    const QByteArray good = bytesOf(FS());
    // Steps of 7 move the cut through all four positions within a four-byte value, so streams end
    // both between values and inside them.
    for (qsizetype n = 0; n < good.size(); n += 7)
        cases.push_back({"truncated", good.left(n)});
    cases.push_back({"one byte short", good.left(good.size() - 1)});

    for (const Case& c : cases) {
        FS f;
        // Starts from changed settings, so that a read which resets to factory values before
        // failing is caught as well.
        makeOdd(f);
        f.setUsmFindEdges(true);
        const QByteArray before = bytesOf(f);
        try {
            readFrom(f, c.bytes);
            ADD_FAILURE() << c.what << ": read";
        } catch (const JEx& e) {
            EXPECT_EQ(e.message(), kInvalid) << c.what;
        }
        EXPECT_EQ(bytesOf(f), before) << c.what;
        EXPECT_TRUE(f.usmFindEdges());
    }
}

TEST(FilterSettingsFile, SaveAndLoad) {
    TestDir dir;
    const QString path = dir.file("a.nzf");
    FS f;
    makeOdd(f);
    f.save(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytesOf(f));
    file.close();

    FS g;
    g.load(path);
    EXPECT_EQ(bytesOf(g), bytesOf(f));

    // A second save replaces the file completely.
    FS shorter;
    // The earlier file holds two points more, 2972 bytes against 2948, so the new contents are
    // shorter than the old.
    shorter.save(path);
    FS h;
    // Moves h away from the factory values, otherwise the comparison would pass even if load did
    // nothing.
    makeOdd(h);
    h.load(path);
    EXPECT_EQ(bytesOf(h), bytesOf(shorter));
}

TEST(FilterSettingsFile, FailuresAreReported) {
    TestDir dir;
    FS f;
    const QByteArray before = bytesOf(f);
    EXPECT_THROW(f.load(dir.file("missing.nzf")), JEx);
    EXPECT_THROW(f.save(dir.file("no/such/folder/x.nzf")), JEx);
    // Content that is no settings file at all.
    QFile other(dir.file("image.nzf"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("\xFF\xD8\xFF\xE0 this is a JPEG");
    other.close();
    try {
        f.load(other.fileName());
        ADD_FAILURE();
    } catch (const JEx& e) {
        EXPECT_EQ(e.message(), kInvalid);
    }
    EXPECT_EQ(bytesOf(f), before);
    // A failed save leaves the existing file as it was.
    const QString target = dir.file("keep.nzf");
    f.save(target);
    // On Unix a folder without write permission refuses new files and renames, while the file
    // inside stays writable. A save that first wrote over the old file would thus damage it.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    FS g;
    makeOdd(g);
    const bool failed = [&] {
        try {
            g.save(target);
            return false;
        } catch (const JEx&) {
            return true;
        }
    }();
    // Restored before the test ends, because files cannot be removed from a folder that is not
    // writable.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FS back;
    back.load(target);
    // Privileged users may write anyway; then the new contents are whole.
    EXPECT_EQ(bytesOf(back), failed ? before : bytesOf(g));
}

// Replacing a file keeps who may read it.
TEST(FilterSettingsFile, SaveKeepsThePermissionsOfTheFile) {
    TestDir dir;
    const QString path = dir.file("private.nzf");
    FS f;
    f.save(path);
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(path, owner));
    // Changes the contents, so the last comparison shows that the second save really replaced the
    // file.
    makeOdd(f);
    f.save(path);
    // On Unix Qt also reports the current user's own rights in separate User flags; the mask drops
    // them and leaves owner, group and others.
    const auto unix = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & unix, owner);
    FS back;
    back.load(path);
    EXPECT_EQ(bytesOf(back), bytesOf(f));
}
