// The profile choice tables are built on their first use, so a translator
// installed at program start reaches their labels; only the labels meant for
// translation go through it. One test per process: the tables are built once.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "noise/jprofileheader.h"
#include "support/markingtranslator.h"

TEST(ProfileChoiceTables, BuiltOnFirstUseThroughTranslator) {
    // Creating headers (as the static profile library does) builds nothing.
    JProfileHeader early;
    EXPECT_FALSE(profileChoicesReady());

    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    MarkingTranslator tr;
    ASSERT_TRUE(QCoreApplication::installTranslator(&tr));

    struct Case {
        const ChoiceList& list;
        int32_t code;
        const char* label;
    } cases[] = {
        {illuminantChoices(), 255, "<Other>"},      {levelChoices(), 1, "<Lowest>"},
        {qualityChoices(), 2, "<JPEG Fine>"},       {temperatureChoices(), 10, "<20C/68F>"},
        {multisamplingChoices(), 4, "4X"},          {shutterSpeedChoices(), 7, "1/60"},
        {exposureCompChoices(), 12, " 0.00 stops"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choiceLabel(c.code, c.list, "?"), c.label);
    EXPECT_TRUE(profileChoicesReady());
    EXPECT_EQ(colorSpaceChoices().front(), "Adobe RGB");

    // Built once: a later change of language does not alter them.
    QCoreApplication::removeTranslator(&tr);
    EXPECT_EQ(choiceLabel(1, levelChoices(), "?"), "<Lowest>");
}
