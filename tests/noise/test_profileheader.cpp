// The profile header record, its choice tables and index conversions, and the
// names it gives profile files and folders.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "noise/jprofileheader.h"

using H = JProfileHeader;

namespace {

// Every field set to a distinct value, so that a copy or comparison that
// forgets one field shows.
H fullHeader() {
    // All 17 fields end up set, so a test can start from here, change or clear a single field, and
    // know that this one change is the sole difference between two headers.
    H h;
    h.maker.set("Maker");
    h.model.set("Model");
    h.film.set("Film");
    h.iso.set(800);
    h.multisampling.set(4);
    h.shutterspeed.set(0.004f);
    h.exposurecomp.set(-0.33f);
    h.megapixels.set(6);
    h.quality.set(2);
    h.sharpness.set(3);
    h.illuminant.set(10);
    h.contrast.set(4);
    h.saturation.set(5);
    h.temperature.set(20.0f);
    h.colorspace.set("sRGB");
    h.author.set("Author");
    h.comment.set("Comment");
    return h;
}

// Changes one field (by id) of a header to a different set value.
void perturb(H& h, int32_t id) {
    // An accessor returns null for an id of another kind, so a valid id passes just one of the
    // three tests. Id 3 turns 800 into 801, id 5 turns 0.004 into 0.504, and id 0 turns "Maker"
    // into "Makerx". The field stays set, so the flags still agree and only the value can make the
    // headers unequal.
    if (auto* t = h.textField(id))
        t->set(t->value() + "x");
    if (auto* i = h.integerField(id))
        i->set(i->value() + 1);
    if (auto* r = h.realField(id))
        r->set(r->value() + 0.5f);
}

}  // namespace

TEST(ProfileHeader, NewHeaderIsUnsetAndEqualToAnother) {
    const H h;
    for (int32_t id = 0; id < H::FieldCount; ++id) {
        // The header is const, so this also needs the accessors to work on a header that can't be
        // changed. Unset is more than a flag here: the value behind it must be the empty text or
        // zero.
        if (auto* t = h.textField(id)) {
            EXPECT_FALSE(t->isSet()) << id;
            EXPECT_TRUE(t->value().isEmpty()) << id;
        }
        if (auto* i = h.integerField(id)) {
            EXPECT_FALSE(i->isSet() || i->value() != 0) << id;
        }
        if (auto* r = h.realField(id)) {
            EXPECT_FALSE(r->isSet() || r->value() != 0.0f) << id;
        }
    }
    EXPECT_TRUE(h.equals(H()));
}

TEST(ProfileHeader, FieldTableMatchesMembers) {
    // A row's position is the field id, so this table fixes the numbering as well as the names.
    // Type code and value kind are separate facts: megapixels has code 2 like the real fields, yet
    // its value is held as an integer, so neither can be worked out from the other.
    struct Row {
        const char* name;
        int32_t typeCode;
        H::ValueKind kind;
    } rows[H::FieldCount] = {{"maker", 0, H::ValueKind::Text},
                             {"model", 0, H::ValueKind::Text},
                             {"film", 0, H::ValueKind::Text},
                             {"iso", 1, H::ValueKind::Integer},
                             {"multisampling", 1, H::ValueKind::Integer},
                             {"shutterspeed", 2, H::ValueKind::Real},
                             {"exposurecomp", 2, H::ValueKind::Real},
                             {"megapixels", 2, H::ValueKind::Integer},
                             {"quality", 1, H::ValueKind::Integer},
                             {"sharpness", 1, H::ValueKind::Integer},
                             {"illuminant", 1, H::ValueKind::Integer},
                             {"contrast", 1, H::ValueKind::Integer},
                             {"saturation", 1, H::ValueKind::Integer},
                             {"temperature", 2, H::ValueKind::Real},
                             {"colorspace", 0, H::ValueKind::Text},
                             {"author", 0, H::ValueKind::Text},
                             {"comment", 0, H::ValueKind::Text}};
    H h;
    // Addresses are compared rather than values, which proves that an accessor hands out the
    // member itself. Writing through the pointer, as perturb does, then really changes the header.
    // The order must be the same as in the rows above.
    const void* members[H::FieldCount] = {
        &h.maker,        &h.model,        &h.film,       &h.iso,         &h.multisampling,
        &h.shutterspeed, &h.exposurecomp, &h.megapixels, &h.quality,     &h.sharpness,
        &h.illuminant,   &h.contrast,     &h.saturation, &h.temperature, &h.colorspace,
        &h.author,       &h.comment};
    for (int32_t id = 0; id < H::FieldCount; ++id) {
        EXPECT_STREQ(H::fieldName(id), rows[id].name);
        EXPECT_EQ(H::typeCode(id), rows[id].typeCode) << id;
        EXPECT_EQ(H::valueKind(id), rows[id].kind) << id;
        // Exactly one typed accessor answers, with the member of that id.
        const void* found[] = {h.textField(id), h.integerField(id), h.realField(id)};
        int32_t answers = 0;
        for (const void* f : found) {
            if (f) {
                ++answers;
                EXPECT_EQ(f, members[id]) << id;
            }
        }
        EXPECT_EQ(answers, 1) << id;
    }
    // Ids just below and just past the valid range, and one far outside it, must give the null, -1
    // or None answer of each lookup instead of reading beyond the table.
    for (int32_t bad : {-1, int32_t(H::FieldCount), 40}) {
        EXPECT_EQ(H::fieldName(bad), nullptr);
        EXPECT_EQ(H::typeCode(bad), -1);
        EXPECT_EQ(H::valueKind(bad), H::ValueKind::None);
        EXPECT_FALSE(h.textField(bad) || h.integerField(bad) || h.realField(bad));
    }
}

TEST(ProfileHeader, EqualsLooksAtEveryFieldAndIgnoresClearedValues) {
    const H full = fullHeader();
    for (int32_t id = 0; id < H::FieldCount; ++id) {
        H changed = full;
        perturb(changed, id);
        EXPECT_FALSE(changed.equals(full)) << "value of field " << id;
        // Clearing drops the flag but keeps the old value, so this copy differs from the full
        // header in one flag alone. A comparison of values without flags would wrongly call the
        // two equal.
        H cleared = full;
        if (auto* t = cleared.textField(id))
            t->clear();
        if (auto* i = cleared.integerField(id))
            i->clear();
        if (auto* r = cleared.realField(id))
            r->clear();
        EXPECT_FALSE(cleared.equals(full)) << "flag of field " << id;
    }
    H a, b;
    // The 800 stays behind the cleared flag while b still holds 0. Equality therefore has to skip
    // the values when both flags are off.
    a.iso.set(800).clear();
    EXPECT_TRUE(a.equals(b));  // both unset, different old values
    // A set empty text is not the same as an unset one.
    b.film.set("");
    EXPECT_FALSE(a.equals(b));
}

TEST(ProfileHeader, AssignCopiesValuesAndFlags) {
    // The target starts with all fields set, so assigning has to take flags away as well as add
    // them. A copy that passed over the source's unset fields would leave "Film" behind.
    H target = fullHeader();
    H source;
    source.iso.set(100);
    source.comment.set("old").clear();
    target.assign(source);
    EXPECT_TRUE(target.equals(source));
    EXPECT_FALSE(target.film.isSet());
    EXPECT_FALSE(target.comment.isSet());
    // The value behind a cleared flag is copied too. Equality ignores such a value, so it can't
    // show the loss and the text is read directly.
    EXPECT_EQ(target.comment.value(), "old");
    EXPECT_EQ(target.iso.valueOr(0), 100);
}

TEST(ProfileHeader, ExifLevelCodes) {
    using Setter = void (H::*)(int32_t);
    // Pairing each setter with the field it writes, through member pointers, lets one set of cases
    // run over all three and shows if a setter writes to a neighbour's field.
    struct Target {
        Setter set;
        JOptional<int32_t> H::*field;
    } targets[] = {{&H::setSharpnessFromExif, &H::sharpness},
                   {&H::setContrastFromExif, &H::contrast},
                   {&H::setSaturationFromExif, &H::saturation}};
    // Code 0 gives the middle level 3, code 1 the lowest, 1, and code 2 the highest, 5, so the
    // codes don't rise with the levels. Other codes leave the field unset, and the level in those
    // rows is not read.
    struct Case {
        int32_t code;
        bool set;
        int32_t level;
    } cases[] = {{0, true, 3}, {1, true, 1}, {2, true, 5}, {3, false, 0}, {-1, false, 0}};
    for (const Target& t : targets) {
        for (const Case& c : cases) {
            // The field first gets 4, a level that none of the codes produces. A known code must
            // overwrite it, and an unknown code must clear it rather than leave the earlier level
            // standing.
            H h;
            (h.*(t.field)).set(4);
            (h.*(t.set))(c.code);
            EXPECT_EQ((h.*(t.field)).isSet(), c.set) << c.code;
            if (c.set) {
                EXPECT_EQ((h.*(t.field)).value(), c.level) << c.code;
            }
            // The other two levels are untouched.
            for (const Target& other : targets) {
                if (other.field != t.field) {
                    EXPECT_FALSE((h.*(other.field)).isSet());
                }
            }
        }
    }
    H h;
    h.setIlluminant(-7);  // any code is stored as it is
    EXPECT_EQ(h.illuminant.valueOr(0), -7);
}

TEST(ProfileHeaderIndex, ShutterSpeed) {
    // The expected index is 13 plus the rounded base-2 logarithm of the time: 1/250 s gives -7.97,
    // rounded to -8, so row 5. Zero, negative and NaN times have no usable logarithm and go to row
    // 0. Nothing caps the top: 3600 s gives 11.8, rounded to 12, so 25, although the table ends at
    // row 23. A caller must bound the result before using it as a row. Infinity gives the same
    // index as the largest float.
    struct Case {
        float seconds;
        int32_t index;
    } cases[] = {{1.0f / 8000.0f, 0},
                 {0.0001f, 0},
                 {0.0f, 0},
                 {-2.0f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {1.0f / 250.0f, 5},
                 {1.0f, 13},
                 {0.7f, 12},     // log2 0.7 = -0.51 rounds to -1
                 {3600.0f, 25},  // past the table: no clamp
                 {std::numeric_limits<float>::max(), 141},
                 {std::numeric_limits<float>::infinity(), 141}};
    for (const Case& c : cases)
        EXPECT_EQ(H::shutterSpeedIndex(c.seconds), c.index) << c.seconds;
    // Every row's own time maps back to that row.
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_EQ(H::shutterSpeedIndex(H::shutterSpeedFromIndex(i)), i) << i;

    // This direction does clamp at both ends, so the two conversions are not mirror images outside
    // the table: 3600 s becomes index 25, which comes back as 900 s. The times are compared
    // exactly, without a tolerance.
    struct Back {
        int32_t index;
        float seconds;
    } backs[] = {{-5, 0.000125f},   {0, 0.000125f}, {6, 0.008f}, {7, 1.0f / 60.0f},
                 {9, 1.0f / 15.0f}, {10, 0.125f},   {17, 15.0f}, {19, 60.0f},
                 {23, 900.0f},      {24, 900.0f},   {40, 900.0f}};
    for (const Back& b : backs)
        EXPECT_EQ(H::shutterSpeedFromIndex(b.index), b.seconds) << b.index;
}

TEST(ProfileHeaderIndex, ExposureCompensation) {
    // The nearest row wins. There are four rows to a stop, at 0, 0.33, 0.5 and 0.67, so the
    // spacing is uneven and a division can't give the index. On a tie the lower index is taken,
    // also below zero: -0.165 lies between rows 11 and 12 and gives 11. For infinity or the
    // largest float the computed distance to each row is the same, so a bare search for the
    // smallest distance could not pick row 24.
    struct Case {
        float stops;
        int32_t index;
    } cases[] = {{0.4f, 13},  // 0.33 is nearer than 0.5
                 {-7.0f, 0},
                 {9.0f, 24},
                 {0.0f, 12},
                 {-0.1f, 12},
                 {1.0f / 3.0f, 13},
                 {-2.0f / 3.0f, 9},
                 {2.5f, 22},
                 {0.165f, 12},  // exactly midway in float: the lower row
                 {-0.165f, 11},
                 {-std::numeric_limits<float>::infinity(), 0},
                 {std::numeric_limits<float>::infinity(), 24},
                 {std::numeric_limits<float>::max(), 24},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(H::exposureCompIndex(c.stops), c.index) << c.stops;
    for (int32_t i = 0; i < 25; ++i)
        EXPECT_EQ(H::exposureCompIndex(H::exposureCompFromIndex(i)), i) << i;

    // Indices outside 0 to 24 take the nearest end row, so -1 gives -3 stops and 25 gives +3
    // stops.
    struct Back {
        int32_t index;
        float stops;
    } backs[] = {{-1, -3.0f}, {0, -3.0f}, {1, -2.67f}, {12, 0.0f},
                 {13, 0.33f}, {24, 3.0f}, {25, 3.0f}};
    for (const Back& b : backs)
        EXPECT_EQ(H::exposureCompFromIndex(b.index), b.stops) << b.index;
}

TEST(ProfileHeaderIndex, Temperature) {
    // Rows lie 5 degrees apart from -30, so the index is (celsius + 30) / 5, rounded with halves
    // going up: 2.5 gives 6.5 and so 7, while 2.4 gives 6.48 and so 6. Rounding halves to even
    // would give 6 for both. The result is held within 0 to 16, and 1e30 shows that the limit has
    // to apply before the conversion to an integer, which could not hold such a number.
    struct Case {
        float celsius;
        int32_t index;
    } cases[] = {{-31.0f, 0},
                 {-30.0f, 0},
                 {-27.5f, 1},
                 {0.0f, 6},
                 {2.5f, 7},
                 {2.4f, 6},
                 {50.0f, 16},
                 {51.0f, 16},
                 {1e30f, 16},
                 {-1e30f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(H::temperatureIndex(c.celsius), c.index) << c.celsius;
    // The way back is the plain line -30 + 5 * index with no clamp, unlike the shutter and
    // exposure conversions: index 20 gives 70 and -2 gives -40. The round trip below therefore
    // holds just for the 17 table rows.
    struct Back {
        int32_t index;
        float celsius;
    } backs[] = {{0, -30.0f}, {6, 0.0f}, {16, 50.0f}, {20, 70.0f}, {-2, -40.0f}};
    for (const Back& b : backs)
        EXPECT_EQ(H::temperatureFromIndex(b.index), b.celsius) << b.index;
    for (int32_t i = 0; i < 17; ++i)
        EXPECT_EQ(H::temperatureIndex(H::temperatureFromIndex(i)), i) << i;
}

TEST(ProfileNames, CleanFileName) {
    // Letters and numbers of any script stay, and so does the underscore; spaces, hyphens, dots,
    // slashes and control characters go. Characters must be judged as whole code points: U+1D400
    // takes two UTF-16 units, and testing the units one by one would lose the letter. The last
    // case passes its length, 6, because the null inside it would otherwise end the text early.
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"EOS-1D Mark II", "EOS1DMarkII"},
        {"a_b.c", "a_bc"},
        {QString::fromUtf8("Ünïcode 5"), QString::fromUtf8("Ünïcode5")},
        {"", ""},
        {"../../etc/passwd", "etcpasswd"},
        {"a\\b:c*d?e\"f<g>h|i", "abcdefghi"},
        {QString::fromUtf8("Ж-β ½²"), QString::fromUtf8("Жβ½²")},  // other scripts, numbers
        {QString::fromUcs4(U"a\U0001D400b"),
         QString::fromUcs4(U"a\U0001D400b")},        // a letter outside the BMP
        {QString::fromUcs4(U"a\U0001F600b"), "ab"},  // an emoji is no letter
        {QString(QChar(0xD835)) + "x", "x"},         // lone surrogate
        {QString::fromLatin1("t\tn\n\0z", 6), "tnz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanFileName(c.in), c.out) << c.in.toStdString();
}

TEST(ProfileNames, Subfolder) {
    // The path is maker, then model, then film. An empty maker or model becomes "other", while an
    // empty film leaves out its part and the slash before it. A film of ".." is not empty, so its
    // slash stays although cleaning leaves nothing after it.
    struct Case {
        const char* maker;
        const char* model;
        const char* film;
        const char* path;
    } cases[] = {
        {"Canon", "Canon EOS 10D", "", "/Canon/CanonEOS10D"},
        {"", "", "", "/other/other"},
        {"NIKON CORPORATION", "", "Velvia 100", "/NIKONCORPORATION/other/Velvia100"},
        {"---", "X", "", "//X"},  // emptiness is judged before cleaning
        {"A", "B", "..", "/A/B/"},
        {"../..", "..", "", "//"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profileSubfolder(c.maker, c.model, c.film), QString(c.path)) << c.path;
}

TEST(ProfileNames, LibraryFolderTreatsUnsetAsEmpty) {
    // An unset maker and one set to empty text lead to the same folder, though equality tells
    // these two states apart.
    H h;
    EXPECT_EQ(h.libraryFolder(), "/other/other");
    h.maker.set("");
    h.model.set("EOS 5D");
    EXPECT_EQ(h.libraryFolder(), "/other/EOS5D");
    h.maker.set("Canon").clear();  // an old value behind a cleared flag is not used
    h.film.set("Tri-X 400");
    EXPECT_EQ(h.libraryFolder(), "/other/EOS5D/TriX400");
}

TEST(ProfileChoiceTables, Rows) {
    // The tables are filled before the test reads them, and the ready flag must be true once this
    // call returns.
    initProfileChoices();
    EXPECT_TRUE(profileChoicesReady());
    EXPECT_EQ(illuminantChoices(), lightSourceChoices());

    struct PairTable {
        const ChoiceList& list;
        std::vector<int32_t> codes;
        std::vector<const char*> someLabels;  // first and last
    } pairs[] = {
        {levelChoices(), {1, 2, 3, 4, 5}, {"Lowest", "Highest"}},
        {qualityChoices(), {1, 2, 3, 4}, {"RAW/Tiff", "JPEG Coarse"}},
        {multisamplingChoices(), {1, 2, 4, 8, 12, 16}, {"1X", "16X"}},
    };
    for (const PairTable& t : pairs) {
        // A wrong size has to end the test here, because the loop below indexes the list by the
        // number of expected codes.
        ASSERT_EQ(t.list.size(), t.codes.size());
        for (size_t i = 0; i < t.codes.size(); ++i)
            EXPECT_EQ(t.list[i].first, t.codes[i]);
        EXPECT_EQ(t.list.front().second, t.someLabels.front());
        EXPECT_EQ(t.list.back().second, t.someLabels.back());
    }

    // Temperature labels come from one rule in single precision; these are the
    // texts users must see.
    const char* temps[] = {"-30C/-22F", "-25C/-13F", "-20C/-4F", "-15C/5F",  "-10C/14F", "-5C/23F",
                           "0C/32F",    "5C/41F",    "10C/50F",  "15C/59F",  "20C/68F",  "25C/77F",
                           "30C/86F",   "35C/95F",   "40C/104F", "45C/113F", "50C/122F"};
    ASSERT_EQ(temperatureChoices().size(), 17u);
    for (int32_t i = 0; i < 17; ++i) {
        // The code is the row index, the same number temperatureIndex returns, so a converted
        // temperature picks its label directly. The second figure is celsius * 9 / 5 + 32: row 1
        // is -25, giving -45 + 32 = -13.
        EXPECT_EQ(temperatureChoices()[size_t(i)].first, i);
        EXPECT_EQ(temperatureChoices()[size_t(i)].second, temps[i]);
    }

    // Shutter and exposure rows: code = row index.
    const ChoiceList& shutter = shutterSpeedChoices();
    ASSERT_EQ(shutter.size(), 24u);
    const ChoiceList& exposure = exposureCompChoices();
    ASSERT_EQ(exposure.size(), 25u);
    for (size_t i = 0; i < shutter.size(); ++i)
        EXPECT_EQ(shutter[i].first, int32_t(i));
    for (size_t i = 0; i < exposure.size(); ++i)
        EXPECT_EQ(exposure[i].first, int32_t(i));
    // Labels must agree with shutterSpeedFromIndex at the same row: row 0 is 0.000125 s, shown as
    // 1/8000, and row 23 is 900 s, shown as 15 min.
    EXPECT_EQ(shutter[0].second, "1/8000");
    EXPECT_EQ(shutter[7].second, "1/60");
    EXPECT_EQ(shutter[13].second, "1 sec");
    EXPECT_EQ(shutter[23].second, "15 min");
    EXPECT_EQ(exposure[0].second, "-3.00 stops");
    EXPECT_EQ(exposure[12].second, " 0.00 stops");
    EXPECT_EQ(exposure[13].second, "+0.33 stops");
    EXPECT_EQ(exposure[24].second, "+3.00 stops");
    // Each exposure label names its row's value.
    for (int32_t i = 0; i < 25; ++i) {
        // The format puts a sign on zero as well, so "+0.00" is swapped for a space and the same
        // digits, which keeps the labels equally wide. Row 12 must hold positive zero: a negative
        // one would print as "-0.00" and escape the replacement.
        const QString expected = QString::asprintf("%+0.2f stops", H::exposureCompFromIndex(i))
                                     .replace("+0.00", " 0.00");
        EXPECT_EQ(exposure[size_t(i)].second, expected) << i;
    }

    struct TextTable {
        const QStringList& list;
        qsizetype size;
        const char* first;
        const char* last;
    } texts[] = {{colorSpaceChoices(), 16, "Adobe RGB", "Wide Gamut RGB"},
                 {isoChoices(), 26, "6", "12800"},
                 {megapixelsChoices(), 31, "1", "100"}};
    for (const TextTable& t : texts) {
        EXPECT_EQ(t.list.size(), t.size);
        EXPECT_EQ(t.list.front(), t.first);
        EXPECT_EQ(t.list.back(), t.last);
    }
    // Row 19 holds 20 but row 20 jumps to 25, so a row number can't be turned into a megapixel
    // count by adding one.
    EXPECT_EQ(megapixelsChoices()[19], "20");
    EXPECT_EQ(megapixelsChoices()[20], "25");
    // These two entries lie inside their lists, where the checks of size, first and last text
    // would not notice a changed row.
    EXPECT_TRUE(colorSpaceChoices().contains("sRGB"));
    EXPECT_TRUE(isoChoices().contains("1200"));
}
