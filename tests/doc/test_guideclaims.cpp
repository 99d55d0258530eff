// What the user guide says about saving, the before view and the image cache
// holds for the program: each row pairs a statement that the program makes
// false with the one that replaced it, and the values the guide names are
// checked against the code where a library linked here holds them.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "imageio/jsaveoptions.h"
#include "process/settings/appsettings.h"

namespace {

// A page of the guide with its line breaks and runs of blanks as one blank,
// so that a sentence can be found wherever the page wraps it.
QString guidePage(const char* name) {
    QFile file(QStringLiteral(CALVORA_TEST_SOURCE_DIR "/../doc/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return QString::fromUtf8(file.readAll()).replace(blanks, QStringLiteral(" "));
}

TEST(GuideClaims, SayWhatTheProgramDoes) {
    const struct {
        const char* page;
        const char* untrue;  // what the program does not do
        const char* said;    // what it does
    } claims[] = {
        // Save GPS data is on and fixed: the source's location is written.
        {"index.htm", "does not write GPS", "Calvora writes the GPS data of the original file"},
        // Only Save stamps the Software field.
        {"index.htm", "and records <i>Calvora 2.2.0</i> as the software",
         "Only <span class=\"menu\">Save</span> records <i>Calvora 2.2.0</i>"},
        // The idle step, which writes the title, waits while the before
        // image is shown: the title never says Before.
        {"index.htm", "The title bar says <b>Before</b>",
         "The title bar does not change while you look at the old state"},
        {"index.htm", "<b>(Before ...)</b>", "<b>(After ...)</b> and the name of the step"},
        // The cache slider goes to 93 steps of 16 megabytes.
        {"index.htm", "32 to 1024", "32 to 1488 megabytes"},
    };
    for (const auto& c : claims) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.said);
        const QString text = guidePage(c.page);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(QString::fromUtf8(c.untrue)));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said)));
    }
}

// The values behind the rows above that these libraries hold.
TEST(GuideClaims, MatchTheCodesValues) {
    EXPECT_TRUE(TiffOptions().saveGPSInfo);
    EXPECT_TRUE(JpegOptions().saveGPSInfo);
    EXPECT_TRUE(
        guidePage("index.htm")
            .contains("<i>" + AppSettings::appName() + ' ' + AppSettings::version() + "</i>"));
}

}  // namespace
