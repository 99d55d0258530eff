// A profile header filled from an image's metadata record: which record field
// feeds which header field, texts bounded by their arrays, megapixels of
// large images, and what the record's merge of maker notes decides.

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <limits>
#include <memory>

#include "core/metadata/jimagemetadata.h"
#include "noise/jmatchcriteria.h"
#include "noise/jprofileheader.h"
#include "support/testname.h"

using H = JProfileHeader;

namespace {

// Stores bytes as a tag holds them: exactly n bytes, with or without a NUL.
void setBytes(JArray<char>& tag, const char* bytes, int32_t n) {
    tag.assign(bytes, n);
}

template <typename T>
void setList(JArray<T>& a, std::initializer_list<T> values) {
    a.assign(values.begin(), int32_t(values.size()));
}

// A header with every field set to a value no record produces, to see which
// fields a fill leaves alone.
H presetHeader() {
    H h;
    h.maker.set("old maker");
    h.model.set("old model");
    h.film.set("Velvia");
    h.iso.set(12345);
    h.multisampling.set(4);
    h.shutterspeed.set(99.0f);
    h.exposurecomp.set(9.0f);
    h.megapixels.set(777);
    h.quality.set(4);
    h.sharpness.set(2);
    h.illuminant.set(255);
    h.contrast.set(2);
    h.saturation.set(2);
    h.temperature.set(-5.0f);
    h.colorspace.set("AdobeRGB");
    h.author.set("old author");
    h.comment.set("old comment");
    return h;
}

TEST(HeaderFromMetadata, EveryRecordFieldReachesItsHeaderField) {
    JImageMetadata m;
    setText(m.make, "Canon");
    setText(m.model, "Canon EOS 10D");
    setList<int32_t>(m.isoSpeedRatings, {800, 1600});
    setList<float>(m.exposureTime, {0.004f, 1.0f});
    m.exposureCompensation.set(-0.33f);
    m.sharpness.set(2);   // hard: highest level
    m.contrast.set(1);    // soft: lowest level
    m.saturation.set(0);  // normal: medium
    m.lightSource.set(10);
    setText(m.artist, "A. Photographer");
    m.colorSpace.set(1);
    m.jpegSource.set(JJpegSource::Jpeg);
    m.width.set(3000);
    m.height.set(2000);

    H h = presetHeader();
    h.fillFromMetadata(m);
    EXPECT_EQ(h.maker.value(), "Canon");
    EXPECT_EQ(h.model.value(), "Canon EOS 10D");
    EXPECT_EQ(h.iso, JOptional<int32_t>(800));
    EXPECT_EQ(h.shutterspeed, JOptional<float>(0.004f));
    EXPECT_EQ(h.exposurecomp, JOptional<float>(-0.33f));
    EXPECT_EQ(h.sharpness, JOptional<int32_t>(5));
    EXPECT_EQ(h.contrast, JOptional<int32_t>(1));
    EXPECT_EQ(h.saturation, JOptional<int32_t>(3));
    EXPECT_EQ(h.illuminant, JOptional<int32_t>(10));
    EXPECT_EQ(h.author.value(), "A. Photographer");
    EXPECT_EQ(h.colorspace.value(), "sRGB");
    EXPECT_EQ(h.quality, JOptional<int32_t>(2));
    EXPECT_EQ(h.megapixels, JOptional<int32_t>(6));
    // Never filled from metadata.
    EXPECT_EQ(h.film.value(), "Velvia");
    EXPECT_EQ(h.multisampling, JOptional<int32_t>(4));
    EXPECT_EQ(h.temperature, JOptional<float>(-5.0f));
    EXPECT_EQ(h.comment.value(), "old comment");
}

TEST(HeaderFromMetadata, EmptyRecordChangesOnlyMegapixels) {
    const JImageMetadata m;
    H h = presetHeader();
    h.fillFromMetadata(m);
    H expected = presetHeader();
    expected.megapixels.set(0);
    EXPECT_TRUE(h.equals(expected));

    H fresh;
    fresh.fillFromMetadata(m);
    H onlySize;
    onlySize.megapixels.set(0);
    EXPECT_TRUE(fresh.equals(onlySize));
}

TEST(HeaderFromMetadata, QualityFromTheSourceFile) {
    const struct {
        bool set;
        int32_t source;
        int32_t expected;  // 4: left as preset
    } cases[] = {
        {true, 0, 1},  // a TIFF file: RAW/Tiff
        {true, 1, 2},  // a JPEG file: JPEG Fine
        {true, 7, 2},  // any non-zero code
        {false, 0, 4},
    };
    for (const auto& c : cases) {
        JImageMetadata m;
        if (c.set)
            m.jpegSource.set(JJpegSource(c.source));
        H h = presetHeader();
        h.fillFromMetadata(m);
        EXPECT_EQ(h.quality, JOptional<int32_t>(c.expected)) << c.source << " " << c.set;
    }
}

TEST(HeaderFromMetadata, ColourSpaceOnlyForSrgb) {
    const struct {
        int32_t code;
        const char* expected;
    } cases[] = {{1, "sRGB"}, {65535, "AdobeRGB"}, {2, "AdobeRGB"}, {0, "AdobeRGB"}};
    for (const auto& c : cases) {
        JImageMetadata m;
        m.colorSpace.set(c.code);
        H h = presetHeader();
        h.fillFromMetadata(m);
        EXPECT_EQ(h.colorspace.value(), c.expected) << c.code;
        EXPECT_TRUE(h.colorspace.isSet());
    }
}

TEST(HeaderFromMetadata, ExifLevelsAndUnknownCodes) {
    const struct {
        int32_t code;
        bool set;
        int32_t level;
    } cases[] = {{0, true, 3}, {1, true, 1}, {2, true, 5}, {3, false, 0}, {-1, false, 0}};
    for (const auto& c : cases) {
        JImageMetadata m;
        m.sharpness.set(c.code);
        m.contrast.set(c.code);
        m.saturation.set(c.code);
        H h = presetHeader();
        h.fillFromMetadata(m);
        for (const JOptional<int32_t>* f : {&h.sharpness, &h.contrast, &h.saturation}) {
            EXPECT_EQ(f->isSet(), c.set) << c.code;
            if (c.set) {
                EXPECT_EQ(f->value(), c.level) << c.code;
            }
        }
    }
}

// Megapixels: whole millions of pixels, rounded, from a 64-bit product.
struct SizeCase {
    bool hasWidth;
    int32_t width;
    bool hasHeight;
    int32_t height;
    int32_t megapixels;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << (c.hasWidth ? std::to_string(c.width) : "no width") << " x "
        << (c.hasHeight ? std::to_string(c.height) : "no height") << " -> " << c.megapixels
        << " MP";
}

class HeaderMegapixels : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HeaderMegapixels, FromWidthAndHeight) {
    const SizeCase& c = GetParam();
    JImageMetadata m;
    if (c.hasWidth)
        m.width.set(c.width);
    if (c.hasHeight)
        m.height.set(c.height);
    H h = presetHeader();
    h.fillFromMetadata(m);
    ASSERT_TRUE(h.megapixels.isSet());
    EXPECT_EQ(h.megapixels.value(), c.megapixels) << c.width << " x " << c.height;
}

const int32_t kMax = std::numeric_limits<int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Sizes, HeaderMegapixels,
    ::testing::Values(
        SizeCase{true, 3000, true, 2000, 6},
        SizeCase{true, 1000, true, 400, 0},  // under half a megapixel
        SizeCase{true, 1000, true, 500, 1},  // half rounds up
        SizeCase{true, 1000, true, 499, 0}, SizeCase{true, 3072, true, 2048, 6},  // 6.29
        SizeCase{true, 4000, true, 3000, 12}, SizeCase{false, 0, false, 0, 0},    // no size at all
        SizeCase{true, 3000, false, 0, 0},                                        // width only
        SizeCase{false, 0, true, 2000, 0},                                        // height only
        // Products past 2^31 pixels; a 32-bit product would wrap.
        SizeCase{true, 46341, true, 46341, 2147}, SizeCase{true, 70000, true, 70000, 4900},
        SizeCase{true, 100000, true, 65536, 6554},
        SizeCase{true, kMax, true, kMax, kMax},  // saturates
        // Nonsense sizes from a damaged file count as no size.
        SizeCase{true, -3000, true, 2000, 0}, SizeCase{true, -3000, true, -2000, 0},
        SizeCase{true, 0, true, 2000, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& i) {
        const SizeCase& c = i.param;
        return (c.hasWidth ? numberName(c.width) : "NoWidth") + "By" +
               (c.hasHeight ? numberName(c.height) : "NoHeight");
    });

// Camera texts: up to the first NUL and never past the array.
struct TextCase {
    const char* name;
    QByteArray bytes;  // exactly as the tag holds them
    bool set;          // false: the preset text stays
    QString expected;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(HeaderTexts, MakerModelAndArtist) {
    const TextCase& c = GetParam();
    JImageMetadata m;
    // Each tag in its own exact-size block, so that a read past the count is
    // an out-of-bounds read under the address sanitizer.
    setBytes(m.make, c.bytes.constData(), int32_t(c.bytes.size()));
    setBytes(m.model, c.bytes.constData(), int32_t(c.bytes.size()));
    setBytes(m.artist, c.bytes.constData(), int32_t(c.bytes.size()));
    H h = presetHeader();
    h.fillFromMetadata(m);
    const QString maker = c.set ? c.expected : QStringLiteral("old maker");
    const QString model = c.set ? c.expected : QStringLiteral("old model");
    const QString author = c.set ? c.expected : QStringLiteral("old author");
    EXPECT_EQ(h.maker.value(), maker);
    EXPECT_EQ(h.model.value(), model);
    EXPECT_EQ(h.author.value(), author);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HeaderTexts,
    ::testing::Values(TextCase{"WithNul", QByteArray("Canon", 6), true, "Canon"},
                      TextCase{"WithoutNul", QByteArray("NIKON CORPORATION", 17), true,
                               "NIKON CORPORATION"},
                      TextCase{"OneByteNoNul", QByteArray("P", 1), true, "P"},
                      TextCase{"StopsAtFirstNul", QByteArray("Pentax\0junk\0", 12), true, "Pentax"},
                      TextCase{"TrailingBlanksKept", QByteArray("Canon   \0", 9), true, "Canon   "},
                      TextCase{"Utf8",
                               QByteArray("\xC3\x9Cn\xC3\xAF"
                                          "code\0",
                                          10),
                               true,
                               QString::fromUtf8("\xC3\x9Cn\xC3\xAF"
                                                 "code")},
                      TextCase{"Latin1", QByteArray("Fran\xE7ois", 8), true,
                               QString::fromUtf8("Fran\xC3\xA7ois")},
                      // A tag with nothing before its NUL says as little as a missing one.
                      TextCase{"OnlyNul", QByteArray("\0", 1), false, ""},
                      TextCase{"NulFirst", QByteArray("\0Canon", 6), false, ""},
                      TextCase{"Absent", QByteArray(), false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ISO and sharpness from maker notes: the reader puts them into the maker
// note directory's own record, and the image's record takes them by merge
// only where its EXIF tags left them unset. The header reads the merged
// record's fields and never the maker-note sub-records themselves.
TEST(HeaderFromMetadata, MakerNoteValuesOnlyWhereExifHasNone) {
    auto makerNoteRecord = [] {
        auto r = std::make_unique<JImageMetadata>();
        setList<int32_t>(r->isoSpeedRatings, {800});
        r->sharpness.set(2);
        r->canon = std::make_unique<JCanonInfo>();
        const uint16_t settings[17] = {0};
        r->canon->cameraSettings.assign(settings, 17);
        return r;
    };

    // EXIF gives ISO and sharpness: they win.
    JImageMetadata withExif;
    setList<int32_t>(withExif.isoSpeedRatings, {400});
    withExif.sharpness.set(0);
    withExif.merge(*makerNoteRecord());
    H a;
    a.fillFromMetadata(withExif);
    EXPECT_EQ(a.iso, JOptional<int32_t>(400));
    EXPECT_EQ(a.sharpness, JOptional<int32_t>(3));

    // No EXIF values: the maker note's fill the gap.
    JImageMetadata withoutExif;
    withoutExif.merge(*makerNoteRecord());
    H b;
    b.fillFromMetadata(withoutExif);
    EXPECT_EQ(b.iso, JOptional<int32_t>(800));
    EXPECT_EQ(b.sharpness, JOptional<int32_t>(5));

    // A maker-note sub-record alone, never decoded into the record's fields,
    // gives the header nothing.
    JImageMetadata subRecordOnly;
    subRecordOnly.canon = std::make_unique<JCanonInfo>();
    const uint16_t settings[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 17};
    subRecordOnly.canon->cameraSettings.assign(settings, 17);
    H c;
    c.fillFromMetadata(subRecordOnly);
    EXPECT_FALSE(c.iso.isSet());
    EXPECT_FALSE(c.sharpness.isSet());
}

// The path the profile library takes: record, overrides, then the distance
// against stored headers.
TEST(HeaderFromMetadata, ImageHeaderScoresAgainstLibraryHeaders) {
    JImageMetadata m;
    setText(m.make, "CANON");
    setText(m.model, "Canon EOS 10D");
    setList<int32_t>(m.isoSpeedRatings, {400});
    m.width.set(3072);
    m.height.set(2048);
    m.jpegSource.set(JJpegSource::Jpeg);

    JMatchCriteria criteria;
    criteria.modes.fill(JMatchCriteria::Ignore);
    criteria.setMode(H::Iso, JMatchCriteria::SoftMatch);
    criteria.setMode(H::Megapixels, JMatchCriteria::SoftMatch);

    H image;
    image.fillFromMetadata(m);
    criteria.applyOverrides(image);

    H library;
    library.maker.set("Canon");
    library.model.set("CanonEOS10D");
    library.iso.set(100);
    library.megapixels.set(6);
    float d = 0;
    ASSERT_TRUE(library.matchDistance(image, criteria, d));
    EXPECT_NEAR(d, 1.0f + 0.5f, 1e-5f);  // two stops of ISO: S = -1, T = 0.25

    // An ISO override turns the same image into an ISO 100 one.
    criteria.header.iso.set(100);
    H overridden;
    overridden.fillFromMetadata(m);
    criteria.applyOverrides(overridden);
    ASSERT_TRUE(library.matchDistance(overridden, criteria, d));
    EXPECT_NEAR(d, 0.0f, 1e-6f);

    // Another camera's record never matches.
    setText(m.model, "Canon EOS 20D");
    H other;
    other.fillFromMetadata(m);
    EXPECT_FALSE(library.matchDistance(other, criteria, d));
}

}  // namespace
