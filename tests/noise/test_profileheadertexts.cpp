// Display texts of the profile header and the default profile file name.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "noise/jprofileheader.h"

using H = JProfileHeader;

namespace {

using Text = QString (H::*)() const;

// Pairs each display text with a member pointer so one loop can check them all for the unset mark.
// A display text without a row here is not covered by that loop.
const struct {
    // Only labels the failure message; the check itself goes through the pointer.
    const char* name;
    Text text;
} kTexts[] = {
    {"maker", &H::makerText},
    {"model", &H::modelText},
    {"film", &H::filmText},
    {"megapixels", &H::megapixelsText},
    {"iso", &H::isoText},
    {"multisampling", &H::multisamplingText},
    {"shutterspeed", &H::shutterSpeedText},
    {"exposurecomp", &H::exposureCompText},
    {"illuminant", &H::illuminantText},
    {"sharpness", &H::sharpnessText},
    {"contrast", &H::contrastText},
    {"saturation", &H::saturationText},
    {"quality", &H::qualityText},
    {"temperature", &H::temperatureText},
    {"colorspace", &H::colorSpaceText},
    {"author", &H::authorText},
    {"comment", &H::commentText},
};

// One row sets a field on a fresh header and is checked twice, once as display text and once as
// file name part. In the last two members null and "" differ: null skips that check, while "" is
// itself an expectation.
struct Case {
    const char* what;
    std::function<void(H&)> set;
    Text text;
    // Null leaves the text unchecked, as for 1e30 degrees; "" demands an empty text, as for a
    // maker that is set but empty.
    const char* shown;     // the display text
    // "" means the field adds nothing, so the whole name must be "unnamed". Null is for the model
    // row, because a model takes the place of "unspec" instead of following it.
    const char* namePart;  // what it adds to the default file name after "unspec"
};

}  // namespace

TEST(ProfileHeaderTexts, NewHeaderShowsUnsetMarks) {
    const H h;
    // The parentheses around h.*t.text are required, since a call binds tighter than the member
    // pointer operator.
    for (const auto& t : kTexts)
        EXPECT_EQ((h.*t.text)(), "---") << t.name;
    // With no model and no parts only the placeholder "unspec" would remain, and that bare
    // placeholder is expected as "unnamed".
    EXPECT_EQ(h.defaultFileName(), "unnamed");
    // levelText takes the optional itself, not its value, so it can tell unset from an unknown
    // level.
    EXPECT_EQ(H::levelText(JOptional<int32_t>()), "---");
}

// Display text and name part round and format the same value separately. A time of 0.004 s shows
// as 1/250, but its name part is 4e-03 without the minus: "_4e03sec". The name drops signs and
// points, so -0.33 stops becomes "_eb033" and -5 degrees becomes "_tmp5".
TEST(ProfileHeaderTexts, SetFieldsTextAndNamePart) {
    // The rows that use this need the [=] capture, because a const float, unlike a const integer,
    // is not a constant a lambda may read uncaptured.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Temperatures show both units: 20C is 20 * 9 / 5 + 32 = 68F, and 2.5C gives 36.5F, printed as
    // 36F. Times below one second show as fractions, 59.4 s still shows in seconds, and 90 s is
    // 1.5 minutes, shown as "2 min".
    const Case cases[] = {
        {"maker", [](H& h) { h.maker.set("Canon"); }, &H::makerText, "Canon", ""},
        {"empty maker", [](H& h) { h.maker.set(""); }, &H::makerText, "", ""},
        {"model", [](H& h) { h.model.set(QString::fromUtf8("Ünïcode 5")); }, &H::modelText,
         "Ünïcode 5", nullptr},
        {"film", [](H& h) { h.film.set("Velvia 50"); }, &H::filmText, "Velvia 50", "_Velvia50"},
        {"megapixels", [](H& h) { h.megapixels.set(6); }, &H::megapixelsText, "6", "_6mp"},
        {"iso", [](H& h) { h.iso.set(400); }, &H::isoText, "400", "_iso400"},
        {"multisampling", [](H& h) { h.multisampling.set(4); }, &H::multisamplingText, "4X", "_4x"},
        {"quality raw", [](H& h) { h.quality.set(1); }, &H::qualityText, "RAW/Tiff", "_raw"},
        {"quality medium", [](H& h) { h.quality.set(3); }, &H::qualityText, "JPEG Medium", "_jpg3"},
        {"quality unknown", [](H& h) { h.quality.set(9); }, &H::qualityText, "???", "_jpg9"},
        {"sharpness", [](H& h) { h.sharpness.set(3); }, &H::sharpnessText, "Medium", "_shMed"},
        {"sharpness 0", [](H& h) { h.sharpness.set(0); }, &H::sharpnessText, "???", "_sh"},
        {"contrast", [](H& h) { h.contrast.set(1); }, &H::contrastText, "Lowest", "_conLo2"},
        {"saturation", [](H& h) { h.saturation.set(5); }, &H::saturationText, "Highest", "_satHi2"},
        {"saturation low", [](H& h) { h.saturation.set(2); }, &H::saturationText, "Low", "_satLo1"},
        {"contrast high", [](H& h) { h.contrast.set(4); }, &H::contrastText, "High", "_conHi1"},
        {"temperature", [](H& h) { h.temperature.set(20.0f); }, &H::temperatureText, "20C/68F",
         "_tmp20"},
        {"temperature -5", [](H& h) { h.temperature.set(-5.0f); }, &H::temperatureText, "-5C/23F",
         "_tmp5"},
        {"temperature 2.5", [](H& h) { h.temperature.set(2.5f); }, &H::temperatureText, "2C/36F",
         "_tmp3"},  // printf rounds half to even, the name rounds away from zero
        {"temperature NaN", [=](H& h) { h.temperature.set(nan); }, &H::temperatureText, "nanC/nanF",
         "_tmp0"},
        {"temperature huge", [](H& h) { h.temperature.set(1e30f); }, &H::temperatureText, nullptr,
         "_tmp2000000000"},
        {"illuminant cloudy", [](H& h) { h.illuminant.set(10); }, &H::illuminantText, "Cloudy",
         "_cloudy"},
        {"illuminant shade", [](H& h) { h.illuminant.set(11); }, &H::illuminantText, "Shade",
         "_illum11"},
        {"illuminant daylight", [](H& h) { h.illuminant.set(1); }, &H::illuminantText, "Daylight",
         "_daylight"},
        {"illuminant fluorescent", [](H& h) { h.illuminant.set(2); }, &H::illuminantText,
         "Fluorescent", "_flour"},
        {"illuminant tungsten", [](H& h) { h.illuminant.set(3); }, &H::illuminantText, "Tungsten",
         "_tungsten"},
        {"illuminant flash", [](H& h) { h.illuminant.set(4); }, &H::illuminantText, "Flash",
         "_flash"},
        {"illuminant other", [](H& h) { h.illuminant.set(255); }, &H::illuminantText, "Other",
         "_illum255"},
        {"illuminant 0", [](H& h) { h.illuminant.set(0); }, &H::illuminantText, "???", "_illum0"},
        {"illuminant negative", [](H& h) { h.illuminant.set(-3); }, &H::illuminantText, "???",
         "_illum3"},
        {"shutter 1/250", [](H& h) { h.shutterspeed.set(0.004f); }, &H::shutterSpeedText, "1/250",
         "_4e03sec"},
        {"shutter 1/60", [](H& h) { h.shutterspeed.set(1.0f / 60.0f); }, &H::shutterSpeedText,
         "1/60", "_2e02sec"},
        {"shutter 0.3", [](H& h) { h.shutterspeed.set(0.3f); }, &H::shutterSpeedText, "3/10",
         "_3e01sec"},
        {"shutter 0.5", [](H& h) { h.shutterspeed.set(0.5f); }, &H::shutterSpeedText, "1/2",
         "_5e01sec"},
        {"shutter 1", [](H& h) { h.shutterspeed.set(1.0f); }, &H::shutterSpeedText, "1 sec",
         "_1sec"},
        {"shutter 30", [](H& h) { h.shutterspeed.set(30.0f); }, &H::shutterSpeedText, "30 sec",
         "_30sec"},
        {"shutter 59.4", [](H& h) { h.shutterspeed.set(59.4f); }, &H::shutterSpeedText, "59 sec",
         "_59sec"},
        {"shutter 90", [](H& h) { h.shutterspeed.set(90.0f); }, &H::shutterSpeedText, "2 min",
         "_90sec"},
        {"shutter 900", [](H& h) { h.shutterspeed.set(900.0f); }, &H::shutterSpeedText, "15 min",
         "_900sec"},
        {"shutter 0", [](H& h) { h.shutterspeed.set(0.0f); }, &H::shutterSpeedText, "0/1",
         "_0e00sec"},
        {"shutter -0.25", [](H& h) { h.shutterspeed.set(-0.25f); }, &H::shutterSpeedText, "-1/4",
         "_2e01sec"},
        {"shutter 1/8000", [](H& h) { h.shutterspeed.set(0.000125f); }, &H::shutterSpeedText,
         "1/8000", "_1e04sec"},
        {"shutter 1/3", [](H& h) { h.shutterspeed.set(1.0f / 3.0f); }, &H::shutterSpeedText, "1/3",
         "_3e01sec"},
        // Damaged values still give a text, in bounded time.
        {"shutter tiny", [](H& h) { h.shutterspeed.set(1e-9f); }, &H::shutterSpeedText, nullptr,
         "_1e09sec"},
        {"shutter -inf", [](H& h) { h.shutterspeed.set(-std::numeric_limits<float>::infinity()); },
         &H::shutterSpeedText, "0/1", "_infsec"},
        {"shutter NaN", [=](H& h) { h.shutterspeed.set(nan); }, &H::shutterSpeedText, nullptr,
         "_nansec"},
        {"exposure 0", [](H& h) { h.exposurecomp.set(0.0f); }, &H::exposureCompText, "0.00 stops",
         "_eb000"},
        {"exposure -1/3", [](H& h) { h.exposurecomp.set(-0.33f); }, &H::exposureCompText,
         "-0.33 stops", "_eb033"},
        {"exposure 1", [](H& h) { h.exposurecomp.set(1.0f); }, &H::exposureCompText, "1.00 stops",
         "_eb100"},
        {"colorspace", [](H& h) { h.colorspace.set("sRGB"); }, &H::colorSpaceText, "sRGB", ""},
        {"author", [](H& h) { h.author.set("Ann <a@b>"); }, &H::authorText, "Ann <a@b>", ""},
        {"comment", [](H& h) { h.comment.set("x & y"); }, &H::commentText, "x & y", ""},
    };
    for (const Case& c : cases) {
        // The header must be new for each row, or fields set by earlier rows would add their parts
        // to this row's name.
        H h;
        c.set(h);
        if (c.shown) {
            // The expected literals hold UTF-8, which matters for the model row with its accented
            // letters.
            EXPECT_EQ((h.*c.text)(), QString::fromUtf8(c.shown)) << c.what;
        }
        // This stands after the text check so that a row without a name part still has its display
        // text compared.
        if (!c.namePart)
            continue;
        // Author, comment, colour space and maker never reach the name.
        const QString expected = *c.namePart ? QString("unspec") + c.namePart : "unnamed";
        // For ISO 400 the expected name is "unspec" plus "_iso400".
        EXPECT_EQ(h.defaultFileName(), expected) << c.what;
    }
}

// Checks how parts combine and how a model starts the name. Spaces, slashes and dots are dropped
// from a model, so "../x" gives "x". A model that reads "unspec" ends as "unnamed" like the
// placeholder, but a set, empty model gives an empty name.
TEST(ProfileHeaderNames, DefaultFileNameOrderAndModel) {
    struct NameCase {
        std::function<void(H&)> set;
        const char* name;
    } cases[] = {
        {[](H& h) {
             // A set model replaces "unspec" and loses its spaces: "CanonEOS10D".
             h.model.set("Canon EOS 10D");
             h.iso.set(800);
             h.megapixels.set(6);
             h.quality.set(2);
             h.sharpness.set(3);
             h.shutterspeed.set(0.004f);
         },
         "CanonEOS10D_iso800_6mp_jpg2_shMed_4e03sec"},
        {[](H& h) { h.model.set(QString::fromUtf8("Ünïcode 5")); }, "Ünïcode5"},
        {[](H& h) { h.model.set("unspec"); }, "unnamed"},
        {[](H& h) { h.model.set(""); }, ""},
        {[](H& h) { h.model.set("../x"); }, "x"},
        {[](H& h) { h.iso.set(400); }, "unspec_iso400"},
        {[](H& h) {
             // Every part, in its fixed order.
             h.maker.set("Canon");
             h.model.set("M");
             h.film.set("F");
             h.iso.set(100);
             // Set after the ISO but expected before it, which shows that the order of the parts
             // does not follow the order of the setters.
             h.multisampling.set(2);
             // Set early, yet "_2sec" comes next to last in the name.
             h.shutterspeed.set(2.0f);
             h.exposurecomp.set(0.5f);
             h.megapixels.set(12);
             h.quality.set(4);
             h.sharpness.set(1);
             h.illuminant.set(4);
             h.contrast.set(2);
             h.saturation.set(3);
             h.temperature.set(-10.0f);
             // Colour space, author and comment, like the maker above, are set here to show that
             // they stay out of a full name too.
             h.colorspace.set("sRGB");
             h.author.set("A");
             h.comment.set("C");
         },
         "M_F_2x_iso100_12mp_jpg4_shLo2_conLo1_satMed_tmp10_flash_2sec_eb050"},
    };
    for (const NameCase& c : cases) {
        H h;
        c.set(h);
        EXPECT_EQ(h.defaultFileName(), QString::fromUtf8(c.name));
    }
}

// Tests the helpers alone, where results can hold characters that a default name does not. The
// helper keeps the minus in "_illum-12", while the default name for illuminant -3 ends in
// "_illum3". An unset value gives "X" here, whereas default names leave unset fields out.
TEST(ProfileHeaderNames, PartHelpers) {
    EXPECT_EQ(fileNamePart("_jpg", true, 7), "_jpg7");
    EXPECT_EQ(fileNamePart("_jpg", false, 7), "_jpgX");
    EXPECT_EQ(fileNamePart("_illum", true, -12), "_illum-12");
    // Codes count steps from the middle level 3, so 1 is "Lo2" and 5 is "Hi2". Levels 0 and 6
    // probe just outside both ends of the table, and -1 a negative index.
    struct LevelCase {
        int32_t level;
        const char* code;
    } levels[] = {{1, "Lo2"}, {2, "Lo1"}, {3, "Med"}, {4, "Hi1"},
                  {5, "Hi2"}, {0, "???"}, {6, "???"}, {-1, "???"}};
    for (const LevelCase& l : levels)
        EXPECT_EQ(levelCode(l.level), l.code) << l.level;
}
