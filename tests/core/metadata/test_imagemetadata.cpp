// The metadata record: a new record and reset(), the path parts, the deep
// assign, and merge as the first-wins rule over every field, sub-record and
// the marker list. Fields are walked through the record's own field list, so a
// field added later is covered without touching these tests.

#include <gtest/gtest.h>

#include <QDir>

#include "core/metadata/jimagemetadata.h"
#include "support/metafill.h"

METAFILL_DEFINE(JImageMetadata, JIMAGEMETADATA_FIELDS)
METAFILL_DEFINE(JGpsInfo, JGPSINFO_FIELDS)
METAFILL_DEFINE(JCanonInfo, JCANONINFO_FIELDS)
METAFILL_DEFINE(JNikon1Info, JNIKON1INFO_FIELDS)
METAFILL_DEFINE(JNikon2Info, JNIKON2INFO_FIELDS)
METAFILL_DEFINE(JPentaxInfo, JPENTAXINFO_FIELDS)
METAFILL_DEFINE(JCasioInfo, JCASIOINFO_FIELDS)

namespace {

using metafill::Which;

void addMarker(JImageMetadata& r, uint16_t code, uint8_t fillByte, uint32_t length) {
    std::vector<uint8_t> payload(length, fillByte);
    r.jpegMarkers.push_back(std::make_unique<JJpegMarker>(payload.data(), length, code));
}

// Every sub-record kind, the chosen fields of each filled from the seed.
void fillSubRecords(JImageMetadata& r, int32_t seed, const Which& which = metafill::all) {
#define FILL_SUB(T, name)               \
    if (!r.name)                        \
        r.name = std::make_unique<T>(); \
    fillFields(*r.name, seed, which);
    JIMAGEMETADATA_SUBRECORDS(FILL_SUB)
#undef FILL_SUB
}

// A record with a path, every field, two markers and every sub-record.
void fillRecord(JImageMetadata& r, int32_t seed) {
    r.setPath(QString("/photos/img%1.tif").arg(seed));
    fillFields(r, seed);
    addMarker(r, 0xE1, uint8_t(seed), 12);
    addMarker(r, 0xFE, uint8_t(seed + 1), 3);
    fillSubRecords(r, seed);
}

bool even(int32_t i) {
    return i % 2 == 0;
}
bool third(int32_t i) {
    return i % 3 == 0;
}

}  // namespace

TEST(JImageMetadata, NewRecordIsUnnamedAndEmpty) {
    JImageMetadata r;
    EXPECT_EQ(r.fileName(), "unnamed.tif");
    EXPECT_EQ(r.baseName(), "unnamed");
    EXPECT_EQ(r.extension(), "tif");
    EXPECT_EQ(r.dirPath(), ".");
    EXPECT_EQ(r.filePath(), QDir::current().absoluteFilePath("unnamed.tif"));
#define EXPECT_EMPTY(T, name) EXPECT_FALSE(r.name.isSet()) << #name;
    JIMAGEMETADATA_FIELDS(EXPECT_EMPTY)
#undef EXPECT_EMPTY
#define EXPECT_NO_SUB(T, name) EXPECT_FALSE(r.name) << #name;
    JIMAGEMETADATA_SUBRECORDS(EXPECT_NO_SUB)
#undef EXPECT_NO_SUB
    EXPECT_TRUE(r.jpegMarkers.empty());
}

// Equality must see every field, marker and sub-record, or the assign and
// merge tests below could pass while comparing too little.
TEST(JImageMetadata, EqualitySeesEveryPart) {
    JImageMetadata a;
    fillRecord(a, 1);
    const int32_t n = fillFields(a, 1);
    EXPECT_EQ(n, 89);  // width .. jpegSource
    for (int32_t i = 0; i < n; ++i) {
        JImageMetadata b;
        fillRecord(b, 1);
        ASSERT_EQ(a, b);
        fillFields(b, 5000, [i](int32_t k) { return k == i; });
        EXPECT_FALSE(a == b) << "field " << i << " is not compared";
    }
    struct Change {
        const char* what;
        std::function<void(JImageMetadata&)> apply;
    };
    const Change changes[] = {
        {"path", [](JImageMetadata& r) { r.setPath("/other.tif"); }},
        {"marker bytes",
         [](JImageMetadata& r) {
             const uint8_t other[12] = {};
             r.jpegMarkers[0]->assign(other, 12, 0xE1);
         }},
        {"marker code",
         [](JImageMetadata& r) {
             const JJpegMarker& m = *r.jpegMarkers[0];
             r.jpegMarkers[0] = std::make_unique<JJpegMarker>(m.data(), m.length(), 0xE2);
         }},
        {"marker count", [](JImageMetadata& r) { r.jpegMarkers.pop_back(); }},
        {"gps", [](JImageMetadata& r) { r.gps->dop.set(-1); }},
        {"no canon", [](JImageMetadata& r) { r.canon.reset(); }},
        {"nikon1", [](JImageMetadata& r) { r.nikon1->tag11.set(999); }},
        {"nikon2", [](JImageMetadata& r) { r.nikon2->tag16.clear(); }},
        {"pentax", [](JImageMetadata& r) { r.pentax->values[15].clear(); }},
        {"casio", [](JImageMetadata& r) { r.casio->values[11].set(0); }},
    };
    for (const Change& c : changes) {
        JImageMetadata b;
        fillRecord(b, 1);
        c.apply(b);
        EXPECT_FALSE(a == b) << c.what;
    }
}

TEST(JImageMetadata, SetPathParts) {
    struct Case {
        QString path, filePath, dirPath, fileName, baseName, extension;
    };
    const QString cwd = QDir::currentPath();
    const Case cases[] = {
        {"/a/b/photo.final.JPG", "/a/b/photo.final.JPG", "/a/b", "photo.final.JPG", "photo.final",
         "JPG"},
        {"bare", cwd + "/bare", ".", "bare", "bare", ""},
        {"/photo.jpg", "/photo.jpg", "/", "photo.jpg", "photo", "jpg"},
        {"rel/x.tif", cwd + "/rel/x.tif", "rel", "x.tif", "x", "tif"},
        {"/a/./b/../c//d.tif", "/a/c/d.tif", "/a/./b/../c/", "d.tif", "d", "tif"},
        {"/a/.hidden", "/a/.hidden", "/a", ".hidden", "", "hidden"},
        {"/a/name.", "/a/name.", "/a", "name.", "name", ""},
        {"/a/b/", "/a/b", "/a/b", "", "", ""},
        {"", cwd, ".", "", "", ""},
    };
    for (const Case& c : cases) {
        JImageMetadata r;
        r.setPath(c.path);
        EXPECT_EQ(r.filePath(), c.filePath) << c.path.toStdString();
        EXPECT_EQ(r.dirPath(), c.dirPath) << c.path.toStdString();
        EXPECT_EQ(r.fileName(), c.fileName) << c.path.toStdString();
        EXPECT_EQ(r.baseName(), c.baseName) << c.path.toStdString();
        EXPECT_EQ(r.extension(), c.extension) << c.path.toStdString();
    }
}

TEST(JImageMetadata, ResetEqualsNewRecord) {
    JImageMetadata r;
    fillRecord(r, 3);
    r.reset();
    EXPECT_EQ(r, JImageMetadata());
    EXPECT_EQ(r.fileName(), "unnamed.tif");
}

TEST(JImageMetadata, AssignIsDeepAndIndependent) {
    JImageMetadata source, target, reference;
    fillRecord(source, 1);
    fillRecord(reference, 1);
    fillRecord(target, 2);
    addMarker(target, 0xE5, 7, 4);  // more markers than the source has
    target.assign(source);
    EXPECT_EQ(target, source);
    ASSERT_EQ(target.jpegMarkers.size(), 2u);
    EXPECT_NE(target.jpegMarkers[0].get(), source.jpegMarkers[0].get());
    EXPECT_NE(target.jpegMarkers[0]->data(), source.jpegMarkers[0]->data());
    EXPECT_NE(target.gps.get(), source.gps.get());

    // Changing the source afterwards leaves the copy as it was.
    fillFields(source, 9);
    fillSubRecords(source, 9);
    source.jpegMarkers[0]->assign(nullptr, 0, 0xE2);
    source.setPath("/elsewhere.jpg");
    EXPECT_EQ(target, reference);

    target.assign(target);
    EXPECT_EQ(target, reference);
}

TEST(JImageMetadata, AssignRemovesWhatSourceLacks) {
    JImageMetadata target, source;
    fillRecord(target, 1);
    source.setPath("/x/y.jpg");
    source.gps = std::make_unique<JGpsInfo>();
    target.assign(source);
    EXPECT_FALSE(target.canon);
    EXPECT_FALSE(target.casio);
    EXPECT_TRUE(target.jpegMarkers.empty());
    EXPECT_FALSE(target.make.isSet());
    ASSERT_TRUE(target.gps);
    EXPECT_EQ(*target.gps, JGpsInfo());
    EXPECT_EQ(target.fileName(), "y.jpg");
}

// Three sources with overlapping fields and sub-records merged into an empty
// record: every field, sub-record field and the marker list come from the first
// source that has them.
TEST(JImageMetadata, MergeOfThreeIsFirstWinsEverywhere) {
    JImageMetadata a, b, c;
    a.setPath("/first.tif");
    fillFields(a, 1, even);
    a.gps = std::make_unique<JGpsInfo>();
    fillFields(*a.gps, 1, even);
    a.pentax = std::make_unique<JPentaxInfo>();  // present but all slots unset

    fillFields(b, 2, third);
    b.gps = std::make_unique<JGpsInfo>();
    fillFields(*b.gps, 2);
    b.canon = std::make_unique<JCanonInfo>();
    fillFields(*b.canon, 2, third);
    addMarker(b, 0xE1, 2, 5);

    fillRecord(c, 3);  // everything, three sub-records more and two markers

    JImageMetadata merged;
    merged.merge(a);
    merged.merge(b);
    merged.merge(c);

    // What first-wins gives: fill from the last source to the first, each
    // overwriting what the later ones put there.
    JImageMetadata want;
    fillFields(want, 3);
    fillFields(want, 2, third);
    fillFields(want, 1, even);
    fillSubRecords(want, 3);
    fillFields(*want.canon, 2, third);
    fillFields(*want.gps, 2);
    fillFields(*want.gps, 1, even);
    addMarker(want, 0xE1, 2, 5);
    EXPECT_EQ(merged, want);
    EXPECT_EQ(merged.fileName(), "unnamed.tif");  // paths are never merged

    merged.merge(c);  // merging again changes nothing
    merged.merge(a);
    EXPECT_EQ(merged, want);
    merged.merge(merged);
    EXPECT_EQ(merged, want);
}

TEST(JImageMetadata, MergeTakesMarkersOnlyIntoAnEmptyList) {
    JImageMetadata three;
    addMarker(three, 0xE1, 1, 4);
    addMarker(three, 0xE2, 2, 5);
    addMarker(three, 0xFE, 3, 6);

    JImageMetadata one;
    addMarker(one, 0xE0, 9, 1);
    one.merge(three);
    ASSERT_EQ(one.jpegMarkers.size(), 1u);
    EXPECT_EQ(one.jpegMarkers[0]->marker(), 0xE0);

    JImageMetadata none;
    none.merge(three);
    ASSERT_EQ(none.jpegMarkers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(*none.jpegMarkers[i], *three.jpegMarkers[i]);
        EXPECT_NE(none.jpegMarkers[i]->data(), three.jpegMarkers[i]->data());
    }
}

TEST(JImageMetadata, MergeNeverOverwritesSetValues) {
    JImageMetadata r, other;
    r.width.set(640);
    setText(r.make, "Maker A");
    r.gps = std::make_unique<JGpsInfo>();
    r.gps->altitude.set(100.0f);
    other.width.set(1);
    other.height.set(480);
    setText(other.make, "Maker B");
    setText(other.model, "Model B");
    other.gps = std::make_unique<JGpsInfo>();
    other.gps->altitude.set(5.0f);
    other.gps->speed.set(3.0f);
    r.merge(other);
    EXPECT_EQ(r.width.value(), 640);
    EXPECT_EQ(r.height.value(), 480);
    EXPECT_EQ(textOf(r.make), "Maker A");
    EXPECT_EQ(textOf(r.model), "Model B");
    EXPECT_EQ(r.gps->altitude.value(), 100.0f);
    EXPECT_EQ(r.gps->speed.value(), 3.0f);
}
