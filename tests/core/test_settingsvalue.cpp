// The settings store's parser on what the toolkit hands back besides text:
// values set but not yet read back from the file keep their own types, and a
// write followed by a read in the same store must not differ from a read
// after a restart. Texts as such are covered through the store itself
// (tests/process/test_appsettings.cpp).

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

#include "core/jsettingsvalue.h"

using namespace JSettingsValue;

TEST(SettingsValue, TypedValuesReadAsTheirStoredText) {
    EXPECT_TRUE(toBool(QVariant(true), false));
    EXPECT_FALSE(toBool(QVariant(false), true));
    EXPECT_TRUE(toBool(QVariant(1), false));
    EXPECT_EQ(toBool(QVariant(2), false), false);  // "2" is no bool
    EXPECT_EQ(toInt(QVariant(-17), 0), -17);
    EXPECT_EQ(toInt(QVariant(true), 5), 5);  // "true" is no number
    EXPECT_EQ(toInt(QVariant(2.5), 5), 5);
    EXPECT_EQ(toDouble(QVariant(0.1), 0.0), 0.1);
    EXPECT_EQ(toDouble(QVariant(0.1f), 0.0), double(0.1f));
    EXPECT_EQ(toDouble(QVariant(3), 0.0), 3.0);
    EXPECT_EQ(toText(QVariant(QStringList{"a", " b"}), "d").toStdString(), "a, b");
    EXPECT_EQ(toText(QVariant(), "d").toStdString(), "d");
    EXPECT_EQ(toText(QVariant(false), "d").toStdString(), "false");
}

TEST(SettingsValue, StoredTextReadsBackToTheSameValue) {
    for (double v : {0.1, 1.0 / 3.0, -2.5e-300, 1e300, 0.0, 123456789.125})
        EXPECT_EQ(toDouble(QVariant(storedText(v)), -1.0), v) << storedText(v).toStdString();
    for (int32_t v : {0, -1, 2147483647, -2147483647 - 1})
        EXPECT_EQ(toInt(QVariant(storedText(v)), 7), v);
    EXPECT_EQ(storedText(true).toStdString(), "true");
    EXPECT_EQ(storedText(false).toStdString(), "false");
}

TEST(SettingsValue, OnlyKeysOfTwoComponentsNameEntries) {
    struct Case {
        const char* key;
        bool entry;
    };
    const Case cases[] = {{"gamma", false},      {"/gamma", false},  {"gamma/", false},
                          {"", false},           {"/", false},       {"//", false},
                          {"cpu/threads", true}, {"/cache/x", true}, {"a//b", true},
                          {"a/b/c", true}};
    for (const Case& c : cases)
        EXPECT_EQ(isEntryKey(c.key), c.entry) << c.key;
}
