// Matching criteria: the distance between a library profile's header and an
// image's header under the match policies, the overrides, and the criteria's
// round trip through the settings store.

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "noise/jmatchcriteria.h"
#include "support/tempdir.h"

using H = JProfileHeader;
using C = JMatchCriteria;

namespace {

// A camera header with every matched field set; library and image start from
// it, so that a case changes only what it is about.
H cameraHeader() {
    // Film, author and comment stay unset. Film matters here: its set flags must agree on both
    // sides, so a case that sets film on one header alone is refused.
    H h;
    h.maker.set("Canon");
    h.model.set("Canon EOS 10D");
    h.iso.set(400);
    h.multisampling.set(1);
    h.shutterspeed.set(0.004f);
    h.exposurecomp.set(0.0f);
    h.megapixels.set(6);
    h.quality.set(2);
    h.sharpness.set(3);
    h.illuminant.set(1);
    h.contrast.set(3);
    h.saturation.set(3);
    h.temperature.set(20.0f);
    h.colorspace.set("sRGB");
    return h;
}

C allModes(int32_t mode) {
    // Only the twelve fields from ISO to colour space have a policy. Maker, model and film have
    // none, so even an all-Ignore criteria object still compares them.
    C c;
    c.modes.fill(mode);
    return c;
}

// The same floor that safeLog2 applies, built from the formula so that expected values in the
// tables can use it. SafeLog2.ClampsBelowOneMillionth pins it to a literal as well.
const float kLog2Min = std::log(0.000001f) / std::log(2.0f);  // about -19.93

// One row of the table. The setup function receives two equal camera headers and default criteria,
// and changes them in place before the match. The name becomes part of the test's name, so it must
// be unique and hold only letters and digits.
struct DistanceCase {
    const char* name;
    std::function<void(H& library, H& image, C& criteria)> setup;
    bool matches;
    float distance;  // when it matches
};

// Found by GoogleTest through argument-dependent lookup. Without it a failing case would be
// printed as raw bytes, since the struct holds a std::function and has no stream operator.
void PrintTo(const DistanceCase& c, std::ostream* os) {
    *os << c.name;
}

// The expected distances have the form |S| + sqrt(T). S sums signed differences, so terms of
// opposite sign can cancel; T sums squares and the penalties for unset fields, so it only grows.
// One ISO stop gives 0.5 in S and 0.25 squared in T; a doubling of megapixels gives 0.5 in S and
// 0.5 squared in T. The order of rows has no effect, because each case starts from fresh headers.
const DistanceCase kDistanceCases[] = {
    {"IdenticalHeaders", [](H&, H&, C&) {}, true, 0.0f},
    // Default policies, image ISO 400 against library ISO 100, the profile
    // without exposure compensation: S = -1, T = 0.25 + 0.5.
    {"IsoTwoStopsAndUnsetExposure",
     [](H& l, H&, C&) {
         // ISO 100 against 400 is two stops down: -1 in S and 0.25 in T. The cleared exposure
         // compensation adds its penalty of 0.5 to T only, which leaves S at -1.
         l.iso.set(100);
         l.exposurecomp.clear();
     },
     true, 1.0f + std::sqrt(0.75f)},
    // Library ISO 200 and 24 MP against image ISO 400 and 6 MP: the ISO and
    // megapixel terms partly cancel (S = -0.5 + 1, T = 0.0625 + 1).
    {"IsoAndMegapixelsPartlyCancel",
     [](H& l, H& i, C&) {
         l.iso.set(200);
         l.megapixels.set(24);
         i.megapixels.set(6);
     },
     true, 0.5f + std::sqrt(1.0625f)},
    // Multisampling counts image minus library, the reverse of ISO: here the
    // two terms cancel in S exactly (a wrong sign would give 2 + 0.707).
    {"MultisamplingOppositeToIso",
     [](H& l, H& i, C&) {
         // ISO gives -1 in S and multisampling 4 against 1 gives +1, so S is 0. Each adds 0.25 to
         // T, which leaves sqrt(0.5).
         l.iso.set(100);
         i.multisampling.set(4);
     },
     true, std::sqrt(0.5f)},
    {"MultisamplingAlone", [](H&, H& i, C&) { i.multisampling.set(4); }, true, 1.5f},
    // Quality +0.1 and sharpness -0.2 in S; 0.01 + 0.04 in T.
    {"LevelsSignedLibraryMinusImage",
     [](H& l, H& i, C&) {
         l.quality.set(2);
         i.quality.set(1);
         i.sharpness.set(5);
     },
     true, 0.1f + std::sqrt(0.05f)},
    {"ContrastAndSaturation",
     [](H& l, H&, C&) {
         // Contrast is two levels up and saturation one, so S is 0.2 + 0.1 and T is 0.04 + 0.01.
         // Both signs agree, so nothing cancels.
         l.contrast.set(5);
         l.saturation.set(4);
     },
     true, 0.3f + std::sqrt(0.05f)},
    // f(2 s) = 0.3, f(0.5 s) = 0.05.
    {"ShutterSpeedSoft",
     [](H& l, H& i, C&) {
         // The two f values differ by 0.25. That difference counts once in S and once more as the
         // root of its square in T, which makes 0.5.
         l.shutterspeed.set(2.0f);
         i.shutterspeed.set(0.5f);
     },
     true, 0.5f},
    {"ShutterSpeedUnsetCostsNothing", [](H& l, H&, C&) { l.shutterspeed.clear(); }, true, 0.0f},
    {"IsoUnsetCostsPenalty", [](H& l, H&, C&) { l.iso.clear(); }, true, std::sqrt(0.5f)},
    {"MegapixelsUnsetPenalty", [](H&, H& i, C&) { i.megapixels.clear(); }, true, 0.25f},
    {"MultisamplingUnsetPenalty", [](H& l, H&, C&) { l.multisampling.clear(); }, true, 0.5f},
    {"QualityUnsetPenalty", [](H&, H& i, C&) { i.quality.clear(); }, true, 0.1f},
    {"TemperatureUnsetPenalty", [](H& l, H&, C&) { l.temperature.clear(); }, true, 0.1f},
    {"ExposureSoft", [](H& l, H&, C&) { l.exposurecomp.set(1.0f); }, true, 0.75f},
    {"TemperatureSoft", [](H& l, H&, C&) { l.temperature.set(27.0f); }, true, 0.2f},
    // Equal illuminants add nothing; different ones as much as an unset one.
    {"IlluminantDifferent", [](H& l, H&, C&) { l.illuminant.set(10); }, true, 0.1f},
    {"IlluminantUnset", [](H&, H& i, C&) { i.illuminant.clear(); }, true, 0.1f},
    {"ColorSpaceCaseSensitive", [](H& l, H&, C&) { l.colorspace.set("srgb"); }, true, 0.1f},
    // An image under half a megapixel has 0, which log2 clamps to 1e-6.
    {"ZeroMegapixelsDominates", [](H&, H& i, C&) { i.megapixels.set(0); }, true,
     std::log(6.0f) / std::log(2.0f) - kLog2Min},

    // Camera names.
    {"ImageWithoutMaker", [](H&, H& i, C&) { i.maker.clear(); }, false, 0.0f},
    {"ImageWithoutModel", [](H&, H& i, C&) { i.model.clear(); }, false, 0.0f},
    {"LibraryWithoutMaker", [](H& l, H&, C&) { l.maker.clear(); }, false, 0.0f},
    {"LibraryWithoutModel", [](H& l, H&, C&) { l.model.clear(); }, false, 0.0f},
    {"MakerCaseIgnored", [](H& l, H&, C&) { l.maker.set("CANON"); }, true, 0.0f},
    {"ModelPunctuationIgnored",
     [](H& l, H& i, C&) {
         // Case, spaces and hyphens are dropped before the comparison, so both names reduce to the
         // same text.
         l.model.set("canon eos-10d");
         i.model.set("CanonEOS10D");
     },
     true, 0.0f},
    {"ModelUnderscoreKept",
     [](H& l, H& i, C&) {
         l.model.set("EOS_10D");
         i.model.set("EOS10D");
     },
     false, 0.0f},
    {"OtherMaker", [](H& l, H&, C&) { l.maker.set("Nikon"); }, false, 0.0f},
    // Film: set flags must agree, whatever the policies.
    {"LibraryFilmImageNone",
     [](H& l, H&, C& c) {
         // Ignoring all policies does not help here: film has no policy, and a set flag on one
         // side only refuses the match.
         l.film.set("Velvia 50");
         c = allModes(C::Ignore);
     },
     false, 0.0f},
    {"ImageFilmLibraryNone", [](H&, H& i, C&) { i.film.set("Velvia 50"); }, false, 0.0f},
    {"FilmCleanedAndLowered",
     [](H& l, H& i, C&) {
         l.film.set("Velvia-50");
         i.film.set("velvia 50");
     },
     true, 0.0f},
    {"FilmDifferent",
     [](H& l, H& i, C&) {
         l.film.set("Velvia 50");
         i.film.set("Provia 100");
     },
     false, 0.0f},
    // An unset field keeps its old text; two headers without film agree.
    {"BothFilmsUnsetWithLeftoverText",
     [](H& l, H& i, C&) {
         l.film.set("Velvia").clear();
         i.film.set("Provia").clear();
     },
     true, 0.0f},

    // Policies.
    {"AllIgnoreEverythingDifferent",
     [](H& l, H& i, C& c) {
         // Ignore skips unset fields as well as different ones, so the cleared megapixels and
         // temperature cost no penalty. Maker and model are still equal, which the match needs
         // under any policy.
         c = allModes(C::Ignore);
         l.iso.set(3200);
         i.megapixels.clear();
         l.exposurecomp.set(-2.0f);
         l.colorspace.set("AdobeRGB");
         i.quality.set(1);
         l.temperature.clear();
     },
     true, 0.0f},
    {"ModeFiveActsAsIgnore",
     [](H& l, H&, C& c) {
         // Under the soft policy the same ISO pair would cost 1 + 0.5, so a distance of 0 shows
         // that the field was skipped.
         l.iso.set(100);
         c.setMode(H::Iso, 5);
     },
     true, 0.0f},
    {"NegativeModeActsAsIgnore",
     [](H& l, H&, C& c) {
         l.temperature.clear();
         c.setMode(H::Temperature, -1);
     },
     true, 0.0f},
    {"ExactIsoEqualAddsNothing",
     [](H& l, H&, C& c) {
         // The 2.0 comes from megapixels alone: 24 against 6 is two doublings, giving 1 in S and 1
         // in T. The equal ISO under the exact policy contributes neither a term nor a penalty.
         c.setMode(H::Iso, C::ExactMatch);
         l.megapixels.set(24);
     },
     true, 2.0f},
    {"ExactIsoDifferent",
     [](H& l, H&, C& c) {
         // One stop apart would cost 0.75 when soft; the exact policy refuses the profile instead.
         c.setMode(H::Iso, C::ExactMatch);
         l.iso.set(800);
     },
     false, 0.0f},
    {"ExactIsoUnsetInImage",
     [](H&, H& i, C& c) {
         c.setMode(H::Iso, C::ExactMatch);
         i.iso.clear();
     },
     false, 0.0f},
    {"ExactBothUnset",
     [](H& l, H& i, C& c) {
         // An exact policy needs a value on both sides, so two unset fields do not count as equal.
         // Film behaves the other way round: there two unset fields agree.
         c.setMode(H::Quality, C::ExactMatch);
         l.quality.clear();
         i.quality.clear();
     },
     false, 0.0f},
    {"ExactExposureWithinTolerance",
     [](H& l, H& i, C& c) {
         c.setMode(H::ExposureComp, C::ExactMatch);
         l.exposurecomp.set(0.33f);
         i.exposurecomp.set(0.3333f);
     },
     true, 0.0f},
    {"ExactExposureWithinToleranceOtherWay",
     [](H& l, H& i, C& c) {
         // These are 0.03 apart and still match, with the image above the library this time by
         // more than in the case before. The next case, 0.2 apart, is refused, so the tolerance
         // lies between the two.
         c.setMode(H::ExposureComp, C::ExactMatch);
         l.exposurecomp.set(0.67f);
         i.exposurecomp.set(0.7f);
     },
     true, 0.0f},
    {"ExactExposureOutsideTolerance",
     [](H& l, H& i, C& c) {
         c.setMode(H::ExposureComp, C::ExactMatch);
         l.exposurecomp.set(0.3f);
         i.exposurecomp.set(0.5f);
     },
     false, 0.0f},
    {"ExactTemperatureWithinTolerance",
     [](H& l, H&, C& c) {
         c.setMode(H::Temperature, C::ExactMatch);
         l.temperature.set(20.05f);
     },
     true, 0.0f},
    {"ExactTemperatureOutsideTolerance",
     [](H& l, H&, C& c) {
         c.setMode(H::Temperature, C::ExactMatch);
         l.temperature.set(20.5f);
     },
     false, 0.0f},
    {"ExactShutterSpeedIsExact",
     [](H& l, H&, C& c) {
         // Exposure compensation and temperature have a tolerance under the exact policy, shutter
         // speed has none: 0.0041 against 0.004 is already a mismatch.
         c.setMode(H::ShutterSpeed, C::ExactMatch);
         l.shutterspeed.set(0.0041f);
     },
     false, 0.0f},
    {"ExactColorSpaceCaseSensitive",
     [](H& l, H&, C& c) {
         c.setMode(H::ColorSpace, C::ExactMatch);
         l.colorspace.set("SRGB");
     },
     false, 0.0f},
    {"ExactIlluminantEqual", [](H&, H&, C& c) { c.setMode(H::Illuminant, C::ExactMatch); }, true,
     0.0f},
    // A failing exact field after soft ones still refuses the whole match.
    {"ExactFailsAfterSoftTerms",
     [](H& l, H& i, C& c) {
         l.iso.set(100);
         c.setMode(H::ColorSpace, C::ExactMatch);
         i.colorspace.clear();
     },
     false, 0.0f},
    // Author and comment never count.
    {"AuthorAndCommentIgnored",
     [](H& l, H& i, C&) {
         l.author.set("A");
         i.comment.set("B");
     },
     true, 0.0f},
};

// Holds no state of its own: the headers and criteria are built inside the test body, so no case
// can influence another.
class MatchDistance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(MatchDistance, Case) {
    const DistanceCase& tc = GetParam();
    H library = cameraHeader();
    H image = cameraHeader();
    C criteria;
    tc.setup(library, image, criteria);

    // A real distance is never negative, so this marker cannot be mistaken for a result. It lets
    // the refused cases prove that the output argument was left untouched.
    float distance = -7.0f;
    const bool matches = library.matchDistance(image, criteria, distance);
    // Stops the case on a wrong outcome; otherwise the checks below would compare a distance that
    // was never written, or expect the marker where a result stands.
    ASSERT_EQ(matches, tc.matches);
    if (matches) {
        // The tolerance is absolute up to a distance of 1 and relative above it. For
        // ZeroMegapixelsDominates, at about 22.5, it allows about 0.000225, which float rounding
        // of the logarithms needs.
        EXPECT_NEAR(distance, tc.distance, 1e-5f * std::max(1.0f, tc.distance));
    } else {
        EXPECT_EQ(distance, -7.0f) << "the distance is written only on a match";
    }
}

// The prefix puts these cases in the suite Table/MatchDistance, apart from the plain tests below
// that are registered under MatchDistance. GoogleTest requires the tests of one suite to share a
// fixture class, so the two must not fall under the same name.
INSTANTIATE_TEST_SUITE_P(Table, MatchDistance, ::testing::ValuesIn(kDistanceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Repeats two rows of the table against plain decimals, so that a mistake in the formulas written
// there would not go unnoticed.
TEST(MatchDistance, MixedTermsToThreeDecimals) {
    H library = cameraHeader();
    H image = cameraHeader();
    library.iso.set(100);
    library.exposurecomp.clear();
    float d = 0;
    ASSERT_TRUE(library.matchDistance(image, C(), d));
    // 1 + sqrt(0.75) is 1.8660.
    EXPECT_NEAR(d, 1.866f, 0.0005f);

    // The library is rebuilt to drop the earlier ISO and the cleared exposure compensation. The
    // image was never changed and can be kept.
    library = cameraHeader();
    library.iso.set(200);
    library.megapixels.set(24);
    image.megapixels.set(6);
    ASSERT_TRUE(library.matchDistance(image, C(), d));
    // 0.5 + sqrt(1.0625) is 1.5308, which lies within the half-thousandth allowed here.
    EXPECT_NEAR(d, 1.531f, 0.0005f);
}

TEST(MatchDistance, ValuesFromOutsideStayDefined) {
    // Overrides are read from the settings without a range check: extreme
    // levels must not overflow the integer difference.
    H library = cameraHeader();
    H image = cameraHeader();
    library.quality.set(std::numeric_limits<int32_t>::max());
    image.quality.set(std::numeric_limits<int32_t>::min());
    float d = 0;
    ASSERT_TRUE(library.matchDistance(image, C(), d));
    EXPECT_TRUE(std::isfinite(d));
    // The levels differ by 2^32 - 1, one more bit than a signed 32-bit difference can hold. Each
    // level counts 0.1, once in S and once through the root of T, which gives about 8.6e8.
    // Neighbouring floats are 64 apart at that size, so the tolerance of 1000 covers some fifteen
    // rounding steps.
    EXPECT_NEAR(d, 2.0f * 0.1f * 4294967295.0f, 1e3f);

    // Zero and negative ISO values fall to the log's floor, not to NaN.
    library = cameraHeader();
    image = cameraHeader();
    library.iso.set(0);
    image.iso.set(-100);
    ASSERT_TRUE(library.matchDistance(image, C(), d));
    // Both values are clamped to the same floor before they are subtracted, so they cancel
    // although 0 and -100 differ.
    EXPECT_NEAR(d, 0.0f, 1e-6f);
}

TEST(MatchDistance, NearerProfileScoresLower) {
    // What the library relies on: among profiles of one camera the one whose
    // ISO is nearest the image's wins, at equal other fields.
    H image = cameraHeader();
    image.iso.set(800);
    float best = std::numeric_limits<float>::max();
    int32_t bestIso = 0;
    for (int32_t iso : {100, 200, 400, 1600, 3200}) {
        H library = cameraHeader();
        library.iso.set(iso);
        float d = 0;
        ASSERT_TRUE(library.matchDistance(image, C(), d));
        // The distances by ISO are 2.25, 1.5, 0.75, 0.75 and 1.5. Two profiles share the smallest
        // one, and a strict comparison keeps the first unless rounding makes the later one a
        // little smaller.
        if (d < best) {
            best = d;
            bestIso = iso;
        }
    }
    // Either neighbour is accepted, because the tie between 400 and 1600 may be decided by the
    // last bit of a float.
    EXPECT_TRUE(bestIso == 400 || bestIso == 1600) << bestIso;
    // One stop either side is the same distance.
    H lower = cameraHeader();
    lower.iso.set(400);
    H higher = cameraHeader();
    higher.iso.set(1600);
    float dl = 0, dh = 0;
    ASSERT_TRUE(lower.matchDistance(image, C(), dl));
    ASSERT_TRUE(higher.matchDistance(image, C(), dh));
    // The ISO terms are -0.5 and +0.5, but S enters the distance by its absolute value and T by
    // squares, so the sign disappears.
    EXPECT_FLOAT_EQ(dl, dh);
}

// Covers exact powers of two, the limit itself, values below it, zero and a negative number. The
// last three have no usable logarithm of their own or one far below the floor, and must all give
// the floor.
TEST(SafeLog2, ClampsBelowOneMillionth) {
    const struct {
        float x;
        float expected;
    } cases[] = {
        {1.0f, 0.0f},       {2.0f, 1.0f},          {8.0f, 3.0f},      {0.5f, -1.0f},
        {0.0f, kLog2Min},   {-5.0f, kLog2Min},     {1e-7f, kLog2Min}, {0.000001f, kLog2Min},
        {1e-30f, kLog2Min}, {3200.0f, 11.643856f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(safeLog2(c.x), c.expected, 1e-5f) << c.x;
    // The clamped rows above compare against kLog2Min itself, so a mistake in that constant needs
    // this independent number to show.
    EXPECT_NEAR(kLog2Min, -19.931569f, 1e-4f);
}

// ---------------------------------------------------------------------------
// Overrides and policies

// One field of two headers equal as optionals (set flag, and value when set).
void expectSameField(const H& a, const H& b, int32_t id) {
    // An accessor returns null when the field is of another kind. The kind depends on the id
    // alone, so a non-null result for one header allows the other header's pointer to be used
    // without a check.
    if (auto* t = a.textField(id)) {
        EXPECT_EQ(*t, *b.textField(id)) << id;
    }
    if (auto* i = a.integerField(id)) {
        EXPECT_EQ(*i, *b.integerField(id)) << id;
    }
    if (auto* r = a.realField(id)) {
        EXPECT_EQ(*r, *b.realField(id)) << id;
    }
}

// Gives each field a value that depends on both its id and the seed. Field 3, if an integer, holds
// 103 for seed 1 and 203 for seed 2, so a value taken from the wrong header or from a neighbouring
// field is noticed.
H everyFieldSet(int32_t seed) {
    H h;
    for (int32_t id = 0; id < H::FieldCount; ++id) {
        if (auto* t = h.textField(id))
            t->set(QStringLiteral("text%1_%2").arg(id).arg(seed));
        if (auto* i = h.integerField(id))
            i->set(100 * seed + id);
        if (auto* r = h.realField(id))
            r->set(0.25f * float(seed) + float(id));
    }
    return h;
}

// Also fixes the layout that the other tests build on: policies are stored in field order from ISO
// to colour space, and modeIndex gives -1 for a field without one.
TEST(MatchCriteria, NewCriteriaAreEmptyAndSoft) {
    const C c;
    EXPECT_TRUE(c.header.equals(H()));
    for (int32_t id = 0; id < H::FieldCount; ++id) {
        const bool moded = id >= H::Iso && id <= H::ColorSpace;
        EXPECT_EQ(C::modeIndex(id), moded ? id - H::Iso : -1) << id;
        // Asking for the policy of a field that has none is allowed and answers SoftMatch, so
        // callers need no check first.
        EXPECT_EQ(c.mode(id), C::SoftMatch) << id;
    }
    EXPECT_EQ(C::modeIndex(-1), -1);
    EXPECT_EQ(C::modeIndex(H::FieldCount), -1);
    // The settings hold one _mode key per policy, so a change of this number changes the key list
    // below too.
    EXPECT_EQ(C::ModeCount, 12);
}

TEST(MatchCriteria, SetModeOnlyForFieldsWithAPolicy) {
    C c;
    c.setMode(H::Maker, C::Ignore);
    c.setMode(H::Author, C::Ignore);
    // An id that is no field at all must be ignored as well, without writing past the end of the
    // policy array.
    c.setMode(99, C::Ignore);
    for (int32_t m : c.modes)
        EXPECT_EQ(m, C::SoftMatch);
    c.setMode(H::ColorSpace, C::ExactMatch);
    // Colour space is the last field with a policy, so its slot is the last of the twelve.
    EXPECT_EQ(c.modes[11], C::ExactMatch);
    EXPECT_EQ(c.mode(H::ColorSpace), C::ExactMatch);
}

TEST(MatchCriteria, OverridesReplaceSetFieldsExceptAuthorAndComment) {
    C c;
    // The two seeds differ in each field, which makes it visible for any id whether the override
    // or the old value ended up in the target.
    c.header = everyFieldSet(1);
    const H before = everyFieldSet(2);
    H target = before;
    c.applyOverrides(target);
    for (int32_t id = 0; id < H::FieldCount; ++id) {
        // Wider than the range that has policies: maker, model and film can be overridden although
        // they have no policy. Author and comment come after colour space and keep the target's
        // values.
        const bool overridden = id <= H::ColorSpace;
        expectSameField(target, overridden ? c.header : before, id);
    }
}

TEST(MatchCriteria, UnsetOverridesLeaveTheTarget) {
    C c;
    c.header = everyFieldSet(1);
    c.header.iso.clear();  // keeps its value but is no override
    c.header.colorspace.clear();
    H target;  // iso unset in the target
    target.colorspace.set("Adobe RGB");
    c.applyOverrides(target);
    // The cleared override still carries its number. Copying that value by mistake, or marking the
    // field as set, would give the target an ISO it never had.
    EXPECT_FALSE(target.iso.isSet());
    EXPECT_EQ(target.colorspace.value(), "Adobe RGB");
    EXPECT_TRUE(target.model.isSet());
    EXPECT_EQ(target.model.value(), c.header.model.value());
}

TEST(MatchCriteria, OverridesDecideTheMatch) {
    // Quality 1 forced on the image with an exact policy admits only RAW
    // profiles, the use the criteria dialog's help suggests.
    C c;
    // The override and the policy work as a pair: the first puts quality 1 into the image's
    // header, the second refuses any profile whose quality is not 1. The profiles are equal in
    // their other fields, so quality alone decides.
    c.header.quality.set(1);
    c.setMode(H::Quality, C::ExactMatch);
    H image = cameraHeader();  // quality 2, a JPEG
    c.applyOverrides(image);
    H raw = cameraHeader();
    raw.quality.set(1);
    const H jpeg = cameraHeader();
    float d = 0;
    EXPECT_TRUE(raw.matchDistance(image, c, d));
    EXPECT_FALSE(jpeg.matchDistance(image, c, d));
}

// ---------------------------------------------------------------------------
// Settings

// The 42 keys, as the settings store names them.
const char* const kAllKeys[] = {
    "automatch/maker_defined",
    "automatch/maker_val",
    "automatch/model_defined",
    "automatch/model_val",
    "automatch/film_defined",
    "automatch/film_val",
    "automatch/iso_defined",
    "automatch/iso_val",
    "automatch/iso_mode",
    "automatch/multisampling_defined",
    "automatch/multisampling_val",
    "automatch/multisampling_mode",
    "automatch/shutterspeed_defined",
    "automatch/shutterspeed_val",
    "automatch/shutterspeed_mode",
    "automatch/exposurecomp_defined",
    "automatch/exposurecomp_val",
    "automatch/exposurecomp_mode",
    "automatch/megapixels_defined",
    "automatch/megapixels_val",
    "automatch/megapixels_mode",
    "automatch/quality_defined",
    "automatch/quality_val",
    "automatch/quality_mode",
    "automatch/sharpness_defined",
    "automatch/sharpness_val",
    "automatch/sharpness_mode",
    "automatch/illuminant_defined",
    "automatch/illuminant_val",
    "automatch/illuminant_mode",
    "automatch/contrast_defined",
    "automatch/contrast_val",
    "automatch/contrast_mode",
    "automatch/saturation_defined",
    "automatch/saturation_val",
    "automatch/saturation_mode",
    "automatch/temperature_defined",
    "automatch/temperature_val",
    "automatch/temperature_mode",
    "automatch/colorspace_defined",
    "automatch/colorspace_val",
    "automatch/colorspace_mode",
};

// Selects from the full key list, so a test can state its expected keys as a rule on the name. The
// result is sorted to be comparable with sortedKeys.
QStringList keysWhere(const std::function<bool(const QString&)>& keep) {
    QStringList out;
    for (const char* k : kAllKeys) {
        const QString key = QString::fromLatin1(k);
        if (keep(key))
            out << key;
    }
    out.sort();
    return out;
}

// Sorted here as well, so that the comparison does not depend on the order in which the store
// lists its keys.
QStringList sortedKeys(QSettings& s) {
    QStringList keys = s.allKeys();
    keys.sort();
    return keys;
}

// Criteria with every override set to a value that survives only an exact
// round trip, and twelve different policies.
C fullCriteria() {
    C c;
    // Accents, commas, quotes, equals signs, semicolons and brackets have a meaning in INI syntax
    // or need encoding, so these names come back intact only if the store escapes them.
    c.header.maker.set(QStringLiteral("Ünïcode, Maker = \"x\""));
    c.header.model.set(QStringLiteral("EOS 10D; [v2]"));
    c.header.film.set(QStringLiteral("Velvia 50"));
    c.header.iso.set(3200);
    c.header.multisampling.set(4);
    // Neither 1/250 nor -1/3 has a finite binary form. Storing them with too few digits would read
    // back as a different float, and the comparison of fields is exact.
    c.header.shutterspeed.set(1.0f / 250.0f);
    c.header.exposurecomp.set(-1.0f / 3.0f);
    c.header.megapixels.set(24);
    c.header.quality.set(4);
    c.header.sharpness.set(5);
    c.header.illuminant.set(255);
    c.header.contrast.set(1);
    c.header.saturation.set(2);
    c.header.temperature.set(-12.7f);
    c.header.colorspace.set(QStringLiteral("sRGB"));
    // Cycles through the three policies, so neighbouring fields differ and a policy stored under
    // the next field's key is noticed.
    for (int32_t i = 0; i < C::ModeCount; ++i)
        c.modes[size_t(i)] = i % 3;
    // Slot 7 belongs to the illuminant, whose stored policy the round-trip test looks up by key.
    c.modes[7] = 5;  // taken as read, not range-checked
    return c;
}

void expectSameCriteria(const C& a, const C& b) {
    // Stops before author and comment, which save does not store; comparing them would fail for
    // criteria that have them set.
    for (int32_t id = 0; id < C::OverrideFieldCount; ++id)
        expectSameField(a.header, b.header, id);
    EXPECT_EQ(a.modes, b.modes);
}

// The 42 keys are a _defined and a _val for each of 15 fields, plus 12 _mode keys.
TEST(MatchCriteriaSettings, FullRoundTripWritesExactlyTheFortyTwoKeys) {
    TestDir dir;
    const QString path = dir.file("settings.ini");
    C saved = fullCriteria();
    saved.header.author.set("never stored");
    saved.header.comment.set("never stored");
    {
        QSettings s(path, QSettings::IniFormat);
        saved.save(s);
        // Writes the file now, so that the status below reports a failed write instead of leaving
        // it to surface later as missing keys.
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }
    QSettings s(path, QSettings::IniFormat);  // read back from the file
    EXPECT_EQ(sortedKeys(s), keysWhere([](const QString&) { return true; }));
    EXPECT_EQ(s.value("automatch/iso_defined").toBool(), true);
    EXPECT_EQ(s.value("automatch/iso_val").toInt(), 3200);
    EXPECT_EQ(s.value("automatch/illuminant_mode").toInt(), 5);

    C loaded;
    loaded.load(s);
    // Leaves out author and comment, so the two checks that follow look at them separately.
    expectSameCriteria(saved, loaded);
    EXPECT_FALSE(loaded.header.author.isSet());
    EXPECT_FALSE(loaded.header.comment.isSet());
}

TEST(MatchCriteriaSettings, UnsetFieldsWriteNoValue) {
    TestDir dir;
    QSettings s(dir.file("settings.ini"), QSettings::IniFormat);
    C().save(s);
    EXPECT_EQ(sortedKeys(s), keysWhere([](const QString& k) { return !k.endsWith("_val"); }));
    // Every field still writes its _defined flag, here false, and every policy is written: 15 + 12
    // keys.
    EXPECT_EQ(sortedKeys(s).size(), 27);
    for (const QString& k : keysWhere([](const QString& k) { return k.endsWith("_defined"); }))
        EXPECT_FALSE(s.value(k).toBool()) << k.toStdString();
}

TEST(MatchCriteriaSettings, ClearedFieldLeavesOldValueThatIsNotRead) {
    TestDir dir;
    QSettings s(dir.file("settings.ini"), QSettings::IniFormat);
    C c;
    c.header.iso.set(800);
    c.header.film.set("Velvia");
    c.save(s);
    c.header.iso.clear();
    c.header.film.clear();
    // Saves over the first state in the same store. The flags turn false, but an unset field
    // writes no _val and removes none, so the old values remain.
    c.save(s);
    EXPECT_FALSE(s.value("automatch/iso_defined").toBool());
    EXPECT_EQ(s.value("automatch/iso_val").toInt(), 800);
    EXPECT_EQ(s.value("automatch/film_val").toString(), "Velvia");

    // Film and ISO are set in this object beforehand, so they can be unset afterwards only if load
    // clears them. A false flag must win over the value that still lies beside it.
    C loaded = fullCriteria();  // loading clears what the store does not define
    loaded.load(s);
    EXPECT_FALSE(loaded.header.iso.isSet());
    EXPECT_FALSE(loaded.header.film.isSet());
    EXPECT_FALSE(loaded.header.maker.isSet());
}

TEST(MatchCriteriaSettings, EmptyStoreGivesDefaults) {
    TestDir dir;
    QSettings s(dir.file("settings.ini"), QSettings::IniFormat);
    // Starts from criteria that are filled throughout, so that load has to reset each field and
    // policy; with a fresh object an empty load that did nothing would pass.
    C c = fullCriteria();
    c.load(s);
    EXPECT_TRUE(c.header.equals(H()));  // every field unset
    for (int32_t m : c.modes)
        EXPECT_EQ(m, C::SoftMatch);
}

// A file written by hand, as an older version or the user may leave it: the
// key names are read as they stand, missing values take their defaults and
// texts that are no number read as 0.
TEST(MatchCriteriaSettings, ReadsAHandWrittenFile) {
    TestDir dir;
    const QString path = dir.file("settings.ini");
    {
        // The inner scope closes the file, and with it flushes the text, before QSettings opens
        // the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "[automatch]\n"
            "maker_defined=true\n"
            "maker_val=Pentax\n"
            "model_defined=true\n"  // no model_val: empty text
            "film_defined=false\n"
            "film_val=Provia\n"
            "iso_defined=true\n"
            "iso_val=1600\n"
            "iso_mode=1\n"
            "megapixels_defined=true\n"
            "megapixels_val=lots\n"  // not a number
            "shutterspeed_defined=true\n"
            "shutterspeed_val=0.125\n"
            "shutterspeed_mode=2\n"
            "temperature_defined=true\n"  // no value: 0.0
            "colorspace_mode=5\n"
            "quality_mode=abc\n");
    }
    QSettings s(path, QSettings::IniFormat);
    C c;
    c.load(s);
    EXPECT_EQ(c.header.maker, JOptional<QString>(QStringLiteral("Pentax")));
    // Defined without a value differs from undefined: the field is set and holds an empty text.
    EXPECT_EQ(c.header.model, JOptional<QString>(QString()));
    // The flag decides, not the value: film_val is present in the file but is not taken over.
    EXPECT_FALSE(c.header.film.isSet());
    EXPECT_EQ(c.header.iso, JOptional<int32_t>(1600));
    // A text that is no number reads as 0 and the field still counts as set. In a match, 0
    // megapixels would then fall to the logarithm's floor.
    EXPECT_EQ(c.header.megapixels, JOptional<int32_t>(0));
    EXPECT_EQ(c.header.shutterspeed, JOptional<float>(0.125f));
    EXPECT_EQ(c.header.temperature, JOptional<float>(0.0f));
    EXPECT_FALSE(c.header.exposurecomp.isSet());
    EXPECT_EQ(c.mode(H::Iso), C::ExactMatch);
    EXPECT_EQ(c.mode(H::ShutterSpeed), C::Ignore);
    EXPECT_EQ(c.mode(H::ColorSpace), 5);
    // The text abc converts to 0, which is the soft policy, the same result as for a missing key.
    EXPECT_EQ(c.mode(H::Quality), C::SoftMatch);

    // The loaded policy 5 on colour space ignores a different colour space.
    H library = cameraHeader();
    H image = cameraHeader();
    library.colorspace.set("AdobeRGB");
    // Takes over just the colour space policy. Matching with all the loaded policies would bring
    // in others, such as the exact one for ISO, and the distance could no longer be traced to this
    // field.
    C only;
    only.setMode(H::ColorSpace, c.mode(H::ColorSpace));
    float d = -1;
    ASSERT_TRUE(library.matchDistance(image, only, d));
    EXPECT_EQ(d, 0.0f);
}

// Each field alone: its own keys and no other field's. A table over the ids
// catches a key written under the wrong field name or value kind.
TEST(MatchCriteriaSettings, EachFieldUsesItsOwnKeys) {
    for (int32_t id = 0; id < C::OverrideFieldCount; ++id) {
        // A new store for each id is needed because saving never removes a _val key: in a shared
        // store the value of the previous field would still be there.
        TestDir dir;
        QSettings s(dir.file("settings.ini"), QSettings::IniFormat);
        C c;
        // Gives the one field under test a demanding value, while the policies of c stay at their
        // defaults.
        const H full = fullCriteria().header;
        if (auto* t = c.header.textField(id))
            *t = *full.textField(id);
        if (auto* i = c.header.integerField(id))
            *i = *full.integerField(id);
        if (auto* r = c.header.realField(id))
            *r = *full.realField(id);
        c.save(s);
        const QString stem = QStringLiteral("automatch/") + JProfileHeader::fieldName(id);
        EXPECT_TRUE(s.value(stem + "_defined").toBool()) << id;
        // Expected are all flags and policies, which are written in any case, and a single _val:
        // 15 + 12 + 1 keys.
        EXPECT_EQ(sortedKeys(s), keysWhere([&](const QString& k) {
                      return !k.endsWith("_val") || k == stem + "_val";
                  }))
            << id;
        C loaded;
        loaded.load(s);
        // Compares all stored fields, so a value that load assigned to a different field of the
        // same kind fails here as well.
        expectSameCriteria(c, loaded);
    }
}

}  // namespace
