// GPS and maker-note sub-records: every field is copied deeply and merged
// first-wins, and equality sees every field (so the copy and merge checks
// cannot pass by comparing too little).

#include <gtest/gtest.h>

#include "core/metadata/jmetasubrecords.h"
#include "support/metafill.h"

METAFILL_DEFINE(JGpsInfo, JGPSINFO_FIELDS)
METAFILL_DEFINE(JCanonInfo, JCANONINFO_FIELDS)
METAFILL_DEFINE(JNikon1Info, JNIKON1INFO_FIELDS)
METAFILL_DEFINE(JNikon2Info, JNIKON2INFO_FIELDS)
METAFILL_DEFINE(JPentaxInfo, JPENTAXINFO_FIELDS)
METAFILL_DEFINE(JCasioInfo, JCASIOINFO_FIELDS)

namespace {

// Left without a definition, so a type added to Kinds without a count of its own does not compile.
template <typename R>
struct FieldCount;
template <>
struct FieldCount<JGpsInfo> {
    // The counts are written by hand because fillFields walks the record's own list: a field
    // dropped from that list would go unnoticed without a number to compare with.
    static constexpr int32_t value = 31;
};
template <>
struct FieldCount<JCanonInfo> {
    static constexpr int32_t value = 12;
};
template <>
struct FieldCount<JNikon1Info> {
    static constexpr int32_t value = 11;
};
template <>
struct FieldCount<JNikon2Info> {
    static constexpr int32_t value = 16;
};
template <>
struct FieldCount<JPentaxInfo> {
    // The array of slots counts as one field, here and for Casio.
    static constexpr int32_t value = 1;
};
template <>
struct FieldCount<JCasioInfo> {
    static constexpr int32_t value = 1;
};

template <typename R>
class SubRecord : public ::testing::Test {};

using Kinds =
    ::testing::Types<JGpsInfo, JCanonInfo, JNikon1Info, JNikon2Info, JPentaxInfo, JCasioInfo>;
TYPED_TEST_SUITE(SubRecord, Kinds);

bool even(int32_t i) {
    return i % 2 == 0;
}
bool odd(int32_t i) {
    return i % 2 == 1;
}

}  // namespace

TYPED_TEST(SubRecord, ListHasEveryTagAndEqualitySeesEachField) {
    TypeParam a;
    const int32_t n = fillFields(a, 1);
    EXPECT_EQ(n, FieldCount<TypeParam>::value);
    for (int32_t i = 0; i < n; ++i) {
        TypeParam b;
        fillFields(b, 1);
        ASSERT_EQ(a, b);
        // Only field i gets a new value. As the two records were equal just before, any difference
        // now comes from that field alone.
        fillFields(b, 5000, [i](int32_t k) { return k == i; });
        EXPECT_FALSE(a == b) << "field " << i << " is not compared";
    }
}

TYPED_TEST(SubRecord, NewOneIsEmptyAndCopyIsDeepAndIndependent) {
    TypeParam fresh, filled;
    fillFields(filled, 1);
    EXPECT_FALSE(fresh == filled);
    // A filter that picks no field must leave the record as new.
    fillFields(fresh, 1, [](int32_t) { return false; });
    EXPECT_EQ(fresh, TypeParam());

    TypeParam copy(filled);
    EXPECT_EQ(copy, filled);
    fillFields(copy, 2);  // changing the copy must leave the source alone
    // Filled separately, because a copy that shared its arrays with the source would change both,
    // and comparing those two would not show it.
    TypeParam reference;
    fillFields(reference, 1);
    EXPECT_EQ(filled, reference);

    TypeParam assigned;
    fillFields(assigned, 3);
    assigned = TypeParam();  // copying an empty one empties every field
    EXPECT_EQ(assigned, TypeParam());
    assigned = filled;
    EXPECT_EQ(assigned, filled);
    const TypeParam& self = assigned;
    // An assignment that emptied its target before copying would lose the values here.
    assigned = self;
    EXPECT_EQ(assigned, filled);
}

TYPED_TEST(SubRecord, MergeIsFirstWinsForEveryField) {
    TypeParam full;
    fillFields(full, 2);

    TypeParam empty;
    empty.merge(full);
    EXPECT_EQ(empty, full);

    TypeParam set;
    fillFields(set, 1);
    set.merge(full);
    TypeParam reference;
    fillFields(reference, 1);
    EXPECT_EQ(set, reference);

    // Half set here: those stay, the other half comes from the source.
    TypeParam half;
    // Fields 0, 2, 4 and so on keep seed 1, and the odd ones take seed 2 from the source. Pentax
    // and Casio have only field 0, so for them nothing is left to take; merging slot by slot is
    // looked at in PentaxAndCasioSlots.
    fillFields(half, 1, even);
    half.merge(full);
    TypeParam want;
    fillFields(want, 1, even);
    fillFields(want, 2, odd);
    EXPECT_EQ(half, want);

    TypeParam again;
    again.merge(TypeParam());
    EXPECT_EQ(again, TypeParam());
}

TEST(SubRecords, CopiedGpsCoordinatesAreIndependent) {
    JGpsInfo source;
    const float lat[] = {48.0f, 51.0f, 30.5f};
    source.latitude.assign(lat, 3);
    source.longitude.assign(lat, 2);
    JGpsInfo copy;
    copy = source;
    // Writes straight into the copy's buffer, which would reach the source if the two shared it.
    copy.latitude.data()[0] = 1.0f;
    copy.longitude.clear();
    EXPECT_EQ(*source.latitude.at(0), 48.0f);
    EXPECT_EQ(source.longitude.count(), 2);
}

TEST(SubRecords, PentaxAndCasioSlots) {
    // Merging decides for each slot: the unset slot 7 takes 12, the set one keeps 3, and slot 0,
    // unset on both sides, stays unset.
    JPentaxInfo unsetSeven, setSeven, other;
    other.values[7].set(12);
    setSeven.values[7].set(3);
    unsetSeven.merge(other);
    setSeven.merge(other);
    EXPECT_EQ(unsetSeven.values[7].value(), 12);
    EXPECT_EQ(setSeven.values[7].value(), 3);
    EXPECT_FALSE(unsetSeven.values[0].isSet());

    JCasioInfo casio;
    EXPECT_EQ(casio.values.size(), 12u);
    for (const auto& slot : casio.values)
        EXPECT_FALSE(slot.isSet());
    casio.merge(JCasioInfo());
    EXPECT_EQ(casio, JCasioInfo());
}

TEST(SubRecords, NikonTag16AndTag136KeepTheirOwnFields) {
    JNikon2Info n;
    // Different lengths, so a copy that mixed up the two fields would already show in the counts.
    const uint8_t a[] = {1, 2, 3}, b[] = {9};
    n.tag136.assign(a, 3);
    n.tag16.assign(b, 1);
    JNikon2Info copy(n);
    ASSERT_EQ(copy.tag136.count(), 3);
    ASSERT_EQ(copy.tag16.count(), 1);
    EXPECT_EQ(*copy.tag16.at(0), 9);
    EXPECT_EQ(*copy.tag136.at(2), 3);
}
