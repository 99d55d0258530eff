// The shell's EXIF choice lists: label lookup, the rows of each list, and the
// rebuild that picks up a translator installed after the first use.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "core/jchoicelist.h"
#include "support/markingtranslator.h"

namespace {

// Keeps the row order and any repeated code, so one comparison checks both the content and the
// order of a whole list.
std::vector<int32_t> codesOf(const ChoiceList& list) {
    std::vector<int32_t> codes;
    for (const auto& row : list)
        codes.push_back(row.first);
    return codes;
}

}  // namespace

TEST(ChoiceLabel, FirstMatchingCodeElseDefault) {
    // Code 5 stands twice with different labels, so a lookup that ran on to the last match would
    // return "second five" and fail. The -1 row shows that a negative code is an ordinary key.
    const ChoiceList list = {{5, "five"}, {-1, "minus"}, {5, "second five"}};
    struct Case {
        int32_t code;
        const char* expected;
    } cases[] = {{5, "five"}, {-1, "minus"}, {0, "dflt"}, {6, "dflt"}};
    for (const Case& c : cases)
        EXPECT_EQ(choiceLabel(c.code, list, "dflt"), QString(c.expected)) << c.code;
    EXPECT_EQ(choiceLabel(0, ChoiceList{}, "???"), "???");
}

TEST(ChoiceLists, RowsInOrder) {
    // Not sorted by code: the EXIF daylight-type codes follow the common ones.
    EXPECT_EQ(codesOf(lightSourceChoices()),
              (std::vector<int32_t>{1,  2,  3,  4,  9,  10, 11, 20, 21, 22,
                                    23, 24, 12, 13, 14, 15, 17, 18, 19, 255}));
    EXPECT_TRUE(choiceListsReady());
    EXPECT_EQ(choiceLabel(255, lightSourceChoices(), "x"), "Other");
    // 16 lies between the listed codes 15 and 17 but has no row of its own, so the default must
    // come back rather than a neighbour's label.
    EXPECT_EQ(choiceLabel(16, lightSourceChoices(), "x"), "x");
    EXPECT_EQ(choiceLabel(12, lightSourceChoices(), "x"), "Fluor. D5700/7100K");
    EXPECT_EQ(choiceLabel(24, lightSourceChoices(), "x"), "ISO studio tungsten");

    struct Case {
        const ChoiceList& list;
        const char* labels[3];
    } cases[] = {{sharpnessChoices(), {"Normal", "Soft", "Hard"}},
                 {contrastChoices(), {"Normal", "Soft", "Hard"}},
                 {saturationChoices(), {"Normal", "Low", "High"}}};
    for (const Case& c : cases) {
        // Has to be the ASSERT form: the loop below indexes rows 0 to 2 and would read past the
        // end of a shorter list.
        ASSERT_EQ(c.list.size(), 3u);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(c.list[size_t(i)].first, i);
            EXPECT_EQ(c.list[size_t(i)].second, QString(c.labels[i]));
        }
    }
}

TEST(ChoiceLists, RebuildPicksUpTranslator) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Qt keeps references to argc and argv, so both are locals declared before the application and
    // outlive it.
    QCoreApplication app(argc, argv);
    EXPECT_EQ(choiceLabel(1, lightSourceChoices(), ""), "Daylight");

    MarkingTranslator tr;
    ASSERT_TRUE(QCoreApplication::installTranslator(&tr));
    // The lists keep the language of their last build until rebuilt.
    EXPECT_EQ(choiceLabel(1, lightSourceChoices(), ""), "Daylight");
    initChoiceLists();
    EXPECT_EQ(choiceLabel(1, lightSourceChoices(), ""), "<Daylight>");
    EXPECT_EQ(choiceLabel(2, saturationChoices(), ""), "<High>");
    EXPECT_EQ(lightSourceChoices().size(), 20u);  // replaced, not appended

    QCoreApplication::removeTranslator(&tr);
    // The built lists outlast this test. Without this second rebuild a later test in the same
    // process would still read "<Daylight>".
    initChoiceLists();
    EXPECT_EQ(choiceLabel(1, lightSourceChoices(), ""), "Daylight");
}
