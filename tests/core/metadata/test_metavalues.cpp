// Field operations of the metadata record: first-wins merge and deep copy of
// optionals and arrays, the text rule (stop at the first zero byte, never past
// the count) and the kept JPEG marker's ownership of its bytes.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/metadata/jjpegmarker.h"
#include "core/metadata/jmetavalues.h"

namespace {

JOptional<int32_t> opt(bool isSet, int32_t v) {
    JOptional<int32_t> o;
    if (isSet)
        o.set(v);
    return o;
}

}  // namespace

TEST(MetaValues, OptionalMergeIsFirstWins) {
    struct Case {
        bool thisSet;
        int32_t thisValue;
        bool otherSet;
        int32_t otherValue;
        bool wantSet;
        int32_t want;
    };
    const Case cases[] = {
        {false, 0, true, 5, true, 5},    // unset takes the other's value
        {true, 3, true, 5, true, 3},     // a set value is never overwritten
        {true, 3, false, 9, true, 3},    // an unset other never clears
        {false, 0, false, 9, false, 0},  // two unset stay unset
    };
    for (const Case& c : cases) {
        JOptional<int32_t> a = opt(c.thisSet, c.thisValue);
        mergeField(a, opt(c.otherSet, c.otherValue));
        EXPECT_EQ(a.isSet(), c.wantSet);
        if (c.wantSet) {
            EXPECT_EQ(a.value(), c.want);
        }
    }
}

TEST(MetaValues, ArrayMergeCopiesOnlyIntoEmpty) {
    const float two[] = {1.5f, 2.5f};
    const float one[] = {9.0f};
    JArray<float> empty, source(two, 2), single(one, 1);

    mergeField(empty, source);
    ASSERT_EQ(empty.count(), 2);
    EXPECT_NE(empty.data(), source.data());  // a copy, not a shared buffer
    EXPECT_EQ(*empty.at(1), 2.5f);

    mergeField(single, source);
    ASSERT_EQ(single.count(), 1);
    EXPECT_EQ(*single.at(0), 9.0f);

    JArray<float> stillEmpty;
    mergeField(source, stillEmpty);
    EXPECT_EQ(source.count(), 2);
}

TEST(MetaValues, ArrayCopyFromEmptyEmptiesTarget) {
    const int32_t v[] = {1, 2, 3};
    JArray<int32_t> a(v, 3), empty;
    copyField(a, empty);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.data(), nullptr);
    JArray<int32_t> b(v, 3);
    copyField(b, b);  // self-copy keeps the contents
    EXPECT_EQ(b.count(), 3);
    EXPECT_EQ(*b.at(2), 3);
}

TEST(MetaValues, SlotArraysCopyAndMergeSlotBySlot) {
    std::array<JOptional<uint16_t>, 4> a{}, b{};
    a[1].set(10);
    b[1].set(20);
    b[2].set(30);
    mergeField(a, b);
    EXPECT_EQ(a[1].value(), 10);
    EXPECT_EQ(a[2].value(), 30);
    EXPECT_FALSE(a[0].isSet());
    std::array<JOptional<uint16_t>, 4> c{};
    c[0].set(1);
    copyField(c, b);
    EXPECT_FALSE(c[0].isSet());
    EXPECT_EQ(c[2].value(), 30);
}

TEST(MetaValues, TextStopsAtFirstZeroAndNeverPastCount) {
    struct Case {
        std::vector<char> bytes;
        QByteArray want;
    };
    const Case cases[] = {
        {{}, ""},
        {{'\0'}, ""},
        {{'C', 'a', 'm', '\0'}, "Cam"},
        {{'A', 'B', 'C'}, "ABC"},       // no terminator: the count bounds it
        {{'A', '\0', 'B', '\0'}, "A"},  // padding after the first zero is not text
    };
    for (const Case& c : cases) {
        JArray<char> t(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(textOf(t), c.want);
        EXPECT_EQ(textLength(t), c.want.size());
    }
    JArray<char> t;
    setText(t, "Calvora 0.1");
    ASSERT_EQ(t.count(), 12);
    EXPECT_EQ(t.data()[11], '\0');
    EXPECT_EQ(textOf(t), "Calvora 0.1");
}

TEST(JJpegMarker, CopiesOwnIndependentBuffers) {
    uint8_t payload[10];
    for (int i = 0; i < 10; ++i)
        payload[i] = uint8_t(i + 1);
    JJpegMarker a(payload, 10, 0xE1);
    payload[0] = 99;  // the marker holds its own copy
    JJpegMarker b(a);
    JJpegMarker c(b);
    ASSERT_EQ(c.length(), 10u);
    EXPECT_EQ(c.marker(), 0xE1);
    EXPECT_NE(a.data(), b.data());
    EXPECT_NE(b.data(), c.data());
    EXPECT_NE(a.data(), c.data());
    EXPECT_EQ(a.data()[0], 1);
    EXPECT_EQ(a, c);

    JJpegMarker empty;
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.data(), nullptr);
    c = empty;
    EXPECT_EQ(c.data(), nullptr);
    EXPECT_EQ(c.marker(), 0);
    EXPECT_EQ(a.length(), 10u);  // the others are untouched
}

TEST(JJpegMarker, AssignFromOwnPayloadAndSelf) {
    const uint8_t payload[] = {'A', 'B', 'C', 'D'};
    JJpegMarker m(payload, 4, 0xFE);
    const JJpegMarker& self = m;
    m = self;
    EXPECT_EQ(m.length(), 4u);
    EXPECT_EQ(m.data()[3], 'D');
    m.assign(m.data() + 2, 2, 0xE5);  // a tail of its own buffer
    ASSERT_EQ(m.length(), 2u);
    EXPECT_EQ(m.data()[0], 'C');
    EXPECT_EQ(m.data()[1], 'D');
    EXPECT_EQ(m.marker(), 0xE5);
    m.assign(nullptr, 7, 0xE0);  // no bytes to copy gives an empty payload
    EXPECT_EQ(m.length(), 0u);
}
