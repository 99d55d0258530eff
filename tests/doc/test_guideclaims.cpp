// What the user guide says about saving, the before view and the image cache
// holds for the program: each row pairs a statement that the program makes
// false with the one that replaced it, and the values the guide names are
// checked against the code where a library linked here holds them. What the
// guide says a saved file keeps of a camera's JPEG is checked by saving one,
// and its examples of values that spell a position, and of values that stay,
// by the judge that a save asks.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>
#include <map>
#include <optional>

#include "core/metadata/jimagemetadata.h"
#include "core/metadata/jpositiontext.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jxmppacket.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "support/globaltilecache.h"
#include "support/memimage.h"
#include "support/tempdir.h"
#include "support/tiffbuilder.h"

namespace {

// A page with its line breaks and runs of blanks as one blank, so that a
// sentence can be found wherever the page wraps it.
QString folded(const QByteArray& page) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return QString::fromUtf8(page).replace(blanks, QStringLiteral(" "));
}

// A page of the guide as it stands, folded.
QString guidePage(const char* name) {
    QFile file(QStringLiteral(CALVORA_TEST_SOURCE_DIR "/../doc/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return folded(file.readAll());
}

// What git prints, run in the source folder; nothing when git cannot be
// started or fails (no git, or no checkout).
std::optional<QByteArray> git(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("git"),
                  QStringList{"-C", QStringLiteral(CALVORA_TEST_SOURCE_DIR "/..")} + arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Every committed version of a page of the guide, folded as guidePage folds it.
QStringList earlierPages(const char* name) {
    const QString path = QStringLiteral("doc/") + name;
    QStringList pages;
    const std::optional<QByteArray> commits = git({"log", "--format=%H", "--", path});
    if (!commits)
        return pages;
    for (const QByteArray& commit : commits->split('\n')) {
        if (commit.isEmpty())
            continue;
        // "./" names the path from the source folder, wherever the checkout's top is.
        if (const std::optional<QByteArray> page = git({"show", commit + ":./" + path}))
            pages << folded(*page);
    }
    return pages;
}

// Each row pairs what the guide once said and the program makes untrue with
// what the guide says instead.
struct Claim {
    const char* page;
    const char* untrue;  // what the program does not do, as the page once said it
    const char* said;    // what it does
};

const Claim kClaims[] = {
    // Save GPS data is on and fixed: the source's location is written.
    {"index.htm", "does not write GPS", "Calvora writes the GPS data of the original file"},
    // Save and Sidekick Mode stamp the Software field; Save As and batch
    // runs write it as the image has it.
    {"index.htm", "and records <i>Calvora 2.2.0</i> as the software",
     "<span class=\"menu\">Save</span> and Sidekick Mode record <i>Calvora 2.2.0</i>"},
    {"index.htm", "Only <span class=\"menu\">Save</span> records",
     "<span class=\"menu\">Save As...</span> and batch processing write the <b>Software</b> "
     "field as the image has it"},
    // A JPEG without an Exif block gets no position at all
    // (JpegOptions::writesGps), in XMP neither; the page said every save
    // wrote the location along with the other metadata.
    {"index.htm", "along with the other metadata. Think",
     "a JPEG file gets the location only with <b>Save EXIF data</b>"},
    {"index.htm", "along with the other metadata. Think", "the XMP packet without its location"},
    // "Overwrite existing file" replaces the input by a complete file.
    {"index.htm", "Calvora never replaces the file it processes",
     "the filtered image then replaces the file it was read from"},
    // Only a JPEG's own unchanged Exif block carries maker notes and the
    // fields outside the record (KeepsWhatTheGuideSays below).
    {"index.htm", "with its EXIF, GPS, IPTC, XMP and ICC data.</p>",
     "a TIFF file saved by Calvora has no maker notes"},
    {"index.htm", "with its EXIF, GPS, IPTC, XMP and ICC data.</p>",
     "among them lens make, lens model, the lens's focal and aperture range and lens serial "
     "number"},
    {"index.htm", "with its EXIF, GPS, IPTC, XMP and ICC data.</p>",
     "when the save changes the <b>Software</b> field, as <span class=\"menu\">Save</span> "
     "and Sidekick Mode do"},
    // The idle step, which writes the title, waits while the before
    // image is shown: the title never says Before.
    {"index.htm", "The title bar says <b>Before</b>",
     "The title bar does not change while you look at the old state"},
    {"index.htm", "<b>(Before ...)</b>", "<b>(After ...)</b> and the name of the step"},
    // A save without the position removes coordinates only; the place
    // names stay, which the page's every location property took in.
    {"index.htm", "from which every location property is removed",
     "removes the coordinates and keeps the place names"},
    {"index.htm", "from which every location property is removed",
     "<b>Country code</b> and <b>Country name</b> in the IPTC viewer), and XMP's city, state, "
     "country and location"},
    // A save without the position judges every text it writes: the EXIF
    // fields and the IPTC entries that spell one go, each alone; one
    // coordinate under a name that says nothing of a position stays; a JPEG
    // without EXIF data is such a save and leaves out the original's markers
    // it does not read.
    {"index.htm",
     "not in EXIF, whose block is then always written anew from Calvora's values (so the "
     "original's maker notes are not kept), and not in the XMP packet",
     "the description, artist, copyright, user comment, unique ID or device settings that hold "
     "one"},
    {"index.htm", "IPTC and ICC data go into either type as the options say. A new",
     "the keywords, the caption and every other entry that spells a position are left out one "
     "by one"},
    {"index.htm", "degrees and minutes such as <i>48,6.123N</i>)",
     "one coordinate under another name (<i>48,6.123N</i>)"},
    {"index.htm", "the XMP packet without its location and the other markers of a JPEG original",
     "the original's other application markers are left out"},
    // The GPS box is fixed, but it shows the loaded options: Calvora never
    // turns it off, yet keeps it off where a settings or batch file written
    // outside has it so. A photographer leaves the position out by saving a
    // JPEG without EXIF data.
    {"index.htm", "<b>Save GPS data</b> is always on and cannot be changed",
     "Calvora never turns <b>Save GPS data</b> off itself"},
    {"index.htm", "<b>Save GPS data</b> is always on and cannot be changed",
     "To leave the location out, save as JPEG and clear <b>Save EXIF data</b>"},
    {"index.htm", "or options stored with GPS data off)",
     "Options with it off come from outside: from the settings file "
     "<i>~/.calvora/Calvora.conf</i>"},
    // The GPS directory and every GPS-named XMP property go whole, their
    // status, datum and time with the coordinates.
    {"index.htm", "and leaves out only what gives one",
     "The GPS data goes whole, not only the coordinates"},
    {"index.htm", "and leaves out only what gives one",
     "<i>exif:GPSStatus</i>, <i>exif:GPSMapDatum</i> or <i>exif:GPSTimeStamp</i>"},
    // What a save without the position removes is coordinates written as
    // numbers: a plus code, a grid reference, a geohash, an address and a
    // place name stay, and the guide says so.
    {"index.htm", "It writes no position in any text it writes",
     "It removes coordinates written as numbers, in the forms listed below, from every text it "
     "writes"},
    {"index.htm", "It writes no position in any text it writes",
     "a plus code (<i>8FWH4HJG+QV</i>), a grid reference"},
    // A packet left out whole is said, in the window and in the logs, after
    // the saved file's name, in a photographer's words; in the window the
    // notice stays until the next save or until it is dismissed. A JPEG's
    // Extended XMP whose pieces do not fit together goes too, and is said.
    {"index.htm", "nested more than 256 deep, is left out whole. The ICC profile",
     "The save then says what it left out and why, a line for each, after the name of the saved "
     "file: in the status bar after"},
    {"index.htm", "(&quot;photo.tif: XMP data left out: nested deeper than 256&quot;)",
     "(&quot;photo_filtered.jpg: XMP data (XMP's own title, keywords, rating and the like) left "
     "out: it is too complex to be checked for a location (nested deeper than 256 levels). The "
     "original still has it.&quot;)"},
    {"index.htm",
     "<span class=\"menu\">Save As...</span>, and in the log of a batch run and of Sidekick Mode",
     "where the notice stays, its lines wrapped to the window, until the next save or until you "
     "dismiss it with its <b>&times;</b> button"},
    // A keyword of XMP's own is told from the IPTC keywords, which stay; a
    // packet that went because the location had to is not said to be one
    // whose location could not be removed; the reasons are said in a
    // photographer's words, and where the data still is.
    {"index.htm", "XMP data (title, keywords, rating and the like) left out",
     "The IPTC keywords are not XMP's own: they stay, but for one that reads as a location."},
    {"index.htm",
     "that goes because its location could not be removed without changing the rest is said to "
     "be left out because the location is left out.",
     "A packet that goes because its location could not be taken out alone is said to go as "
     "&quot;the location could not be cut out of it without changing other data in it&quot;."},
    {"index.htm", "left out: it is nested deeper than 256 levels&quot;",
     "The last words of each line say where the data still is"},
    // The fields that went whole are said first, and the viewers mark every
    // row the saved file lacks, not only those; Sidekick Mode counts its
    // files since the program started, not for one run of its queue.
    {"index.htm", "One more line names the fields that went whole because they read as a location",
     "Before these lines, one line names the fields that went whole because they read as a "
     "location"},
    {"index.htm",
     "the Info, EXIF and IPTC viewers strike through the rows the saved file does not hold",
     "the Info, EXIF and IPTC viewers strike through every row the saved file does not hold"},
    {"index.htm", "how many files it saved without some of their data. After such a save",
     "how many files it saved without some of their data since Calvora started."},
    // A new EXIF block leaves out the time-zone offset with other values,
    // which the page names.
    {"index.htm", "serial number and owner name, and the time-zone offsets;</li>",
     "a new EXIF block (JPEG or TIFF/Exif) has no compressed bits per pixel, image history, image "
     "number, security classification, self-timer mode, subseconds of the modification time, "
     "time-zone offset, interlace or battery level"},
    {"index.htm",
     "or one in which removing a position would join the text around it into another. The save "
     "then says so",
     "Extended XMP, the part of a JPEG file's XMP data too long for one block, which the file "
     "holds in pieces, goes too when its pieces do not fit together"},
    // Numbers that are no coordinates but are written as a pair are taken
    // for one, and the guide says so and names their kinds; those that lie
    // where no land lies stay.
    {"index.htm",
     "What is not written as coordinates stays, and so do numbers that are no coordinates.",
     "Two numbers that are no coordinates are taken for a place all the same when they are "
     "written as the two numbers of a place are written"},
    // "Written as one" told a photographer nothing, and the page said only
    // that the field goes: the whole caption or description goes, not only
    // its numbers.
    {"index.htm", "taken for a place all the same when they are written as one:",
     "Then the whole text that holds them goes, not only the two numbers: the whole caption, "
     "description, comment or keyword"},
    {"index.htm", "The field that holds them goes, whatever they measure",
     "Then the whole text that holds them goes, not only the two numbers"},
    // "So do", after "Remove them with another program", read as "remove
    // these too" of what stays.
    {"index.htm", "share a photo whose place should stay private. So do one coordinate",
     "These stay as well, as they give no place: one coordinate under another name"},
    {"index.htm", "pairs that both lie within 1 of zero (<i>1.000 0.512</i>)",
     "numbers that all lie between &minus;4 and 4, where no land lies"},
    // Coordinates as the languages of captions write them go; in another
    // language, or spelled another way, they stay.
    {"index.htm",
     "<li>both coordinates under their words, in English and in the languages captions are written "
     "in",
     "and coordinates in a language not named above or spelled in a way not listed there"},
    // One coordinate under its name counts only when written as one: three
    // decimals, or degrees and minutes.
    {"index.htm", "one coordinate under a name that says so (<i>lat=48.1</i>)",
     "(<i>lat=48.137500</i>, <i>Latitude: 48&deg; 8.142'</i>)"},
    {"index.htm", "one coordinate under a name that says so (<i>lat=48.1</i>)",
     "a coordinate under its name written coarser (<i>lat=48.1</i>)"},
    // Overviews end with links that read differently.
    {"index.htm", "A <i>click here</i> link in an overview",
     "(<i>More…</i>, <i>Read more</i> or <i>click here</i>)"},
    // The cache slider goes to 93 steps of 16 megabytes.
    {"index.htm", "32 to 1024", "32 to 1488 megabytes"},
};

TEST(GuideClaims, SayWhatTheProgramDoes) {
    for (const Claim& c : kClaims) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.said);
        const QString text = guidePage(c.page);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(QString::fromUtf8(c.untrue)));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said)));
    }
}

// A row whose untrue statement never stood in its page would pass whatever
// the page says (a typo in it, or a sentence made up): each one must be found
// in an earlier version of the page, which the source folder's history holds.
TEST(GuideClaims, CorrectWhatThePageOnceSaid) {
    const std::optional<QByteArray> shallow = git({"rev-parse", "--is-shallow-repository"});
    if (!shallow || shallow->trimmed() != "false")
        GTEST_SKIP() << "The source folder is no git checkout with its whole history: the "
                        "untrue statements cannot be looked for in the guide's earlier pages.";
    std::map<std::string, QStringList> versions;
    for (const Claim& c : kClaims) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.untrue);
        QStringList& pages = versions[c.page];
        if (pages.isEmpty())
            pages = earlierPages(c.page);
        ASSERT_FALSE(pages.isEmpty()) << "the history holds no version of the page";
        EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [&](const QString& page) {
            return page.contains(QString::fromUtf8(c.untrue));
        })) << "never stood in any version of the page, so the row proves nothing";
    }
}

// The values behind the rows above that these libraries hold.
TEST(GuideClaims, MatchTheCodesValues) {
    EXPECT_TRUE(TiffOptions().saveGPSInfo);
    EXPECT_TRUE(JpegOptions().saveGPSInfo);
    const QString page = guidePage("index.htm");
    EXPECT_TRUE(
        page.contains("<i>" + AppSettings::appName() + ' ' + AppSettings::version() + "</i>"));
    const QString storeFile = "/.calvora/" + AppSettings::appName() + ".conf";
    EXPECT_TRUE(AppSettings::Places::ofProcess().storeFile.endsWith(storeFile));
    EXPECT_TRUE(page.contains("<i>~" + storeFile + "</i>"));
}

// The lines the guide quotes for a packet left out and for fields left out
// are the ones a save writes, with the reason that stands beside them in the
// guide; so is the reason the guide gives for a packet that goes with the
// location.
TEST(GuideClaims, QuoteTheLineASaveWritesForAPacketLeftOut) {
    const QString page = guidePage("index.htm");
    const QString output = QStringLiteral("/photos/photo_filtered.jpg");
    const QStringList deep =
        JImageSteps::leftOutLines(JSaveReport{{JXmpLeftOut::NestedTooDeep}}, output);
    ASSERT_EQ(deep.size(), 1);
    EXPECT_TRUE(page.contains("elements nested more than 256 deep, is left out whole"));
    EXPECT_TRUE(page.contains("and of Sidekick Mode (&quot;" + deep.front() + "&quot;)"))
        << deep.front().toStdString();
    const QStringList extended = JImageSteps::leftOutLines(
        JSaveReport{{{JXmpLeftOut::ExtendedPartsDoNotMeet, JXmpPart::Extended}}}, output);
    ASSERT_EQ(extended.size(), 1);
    EXPECT_TRUE(page.contains("names what went as extended XMP data (&quot;" + extended.front() +
                              "&quot;)"))
        << extended.front().toStdString();
    const QStringList withTheLocation =
        JImageSteps::leftOutLines(JSaveReport{{JXmpLeftOut::CutMakesPosition}}, output);
    ASSERT_EQ(withTheLocation.size(), 1);
    const QString cut =
        QStringLiteral("the location could not be cut out of it without changing other data in it");
    EXPECT_TRUE(withTheLocation.front().contains(cut)) << withTheLocation.front().toStdString();
    EXPECT_TRUE(page.contains("is said to go as &quot;" + cut + "&quot;"));
    // The fields a save left out whole: the description, the caption and
    // one keyword.
    JSaveReport fields;
    fields.fields.tiff.push_back({270, QStringLiteral("imageDescription")});
    fields.fields.iptc.push_back({2, 120, 0, true});
    fields.fields.iptc.push_back({2, 25, 1, false});
    const QStringList fieldLines = JImageSteps::leftOutLines(fields, output);
    ASSERT_EQ(fieldLines.size(), 1);
    EXPECT_TRUE(page.contains("the whole text of each goes, not only its numbers (&quot;" +
                              fieldLines.front() + "&quot;)"))
        << fieldLines.front().toStdString();
}

// The settings file's entries that the guide names, as a hand edits them:
// the program reads them as options with the GPS data off, and writes such
// options in the same lines.
TEST(GuideClaims, NameTheEntriesThatTurnGpsOff) {
    const QString page = guidePage("index.htm");
    EXPECT_TRUE(
        page.contains("<i>TiffOptions\\saveGPSInfo=false</i> under <i>[tiffopts]</i>, or "
                      "<i>JpegOptions\\saveGPSInfo=false</i> under <i>[jpegopts]</i>"));
    const QByteArray edited =
        "[tiffopts]\nTiffOptions\\saveGPSInfo=false\n[jpegopts]\nJpegOptions\\saveGPSInfo=false\n";

    TestDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.file("edited.conf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(edited);
    }
    QSettings store(path, QSettings::IniFormat);
    TiffOptions tiff;
    tiff.readSettings(store, QString::fromLatin1(kTiffOptionsPrefix));
    EXPECT_FALSE(tiff.saveGPSInfo);
    JpegOptions jpeg;
    jpeg.readSettings(store, QString::fromLatin1(kJpegOptionsPrefix));
    EXPECT_FALSE(jpeg.saveGPSInfo);

    const QString written = dir.file("written.conf");
    {
        QSettings out(written, QSettings::IniFormat);
        tiff.writeSettings(out, QString::fromLatin1(kTiffOptionsPrefix));
        jpeg.writeSettings(out, QString::fromLatin1(kJpegOptionsPrefix));
    }
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (const QByteArray& line : edited.split('\n'))
        EXPECT_TRUE(text.contains(line)) << line.constData();
}

// ---- the examples of what spells a position ------------------------------------------

// The page's character references decoded: numeric ones and the named ones
// the guide writes. A name not in the table fails the test, so that an
// example is never judged with a reference in place of its character.
QString decoded(const QString& html) {
    static const std::map<QString, QString> named = {
        {"amp", "&"},        {"lt", "<"},         {"gt", ">"},         {"quot", "\""},
        {"apos", "'"},       {"nbsp", "\u00A0"},  {"deg", "\u00B0"},   {"ordm", "\u00BA"},
        {"acute", "\u00B4"}, {"prime", "\u2032"}, {"Prime", "\u2033"}, {"hellip", "\u2026"}};
    static const QRegularExpression reference(QStringLiteral("&(#[xX][0-9A-Fa-f]+|#[0-9]+|\\w+);"));
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = reference.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += html.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString name = m.captured(1);
        if (name.startsWith('#')) {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            bool ok = false;
            const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            EXPECT_TRUE(ok && code <= 0x10FFFF) << name.toStdString();
            const char32_t c = char32_t(code);
            out += QString::fromUcs4(&c, 1);
        } else if (const auto found = named.find(name); found != named.end()) {
            out += found->second;
        } else {
            ADD_FAILURE() << "no character known for &" << name.toStdString() << ";";
        }
    }
    return out + html.mid(at);
}

// The examples (each <i>…</i>) of the stretch of the page between `from` and
// the first `to` after it, decoded; none when the stretch is not found.
QStringList examplesBetween(const QString& page, const QString& from, const QString& to) {
    const qsizetype begin = page.indexOf(from);
    const qsizetype end = begin < 0 ? -1 : page.indexOf(to, begin + from.size());
    QStringList out;
    if (end < 0)
        return out;
    static const QRegularExpression example(QStringLiteral("<i>(.*?)</i>"));
    const QString stretch = page.mid(begin, end - begin);
    for (QRegularExpressionMatchIterator it = example.globalMatch(stretch); it.hasNext();)
        out << decoded(it.next().captured(1));
    return out;
}

// The guide's examples of values that spell a position, of values that stay
// and of values taken for a place all the same, and of XMP names on either
// side, are judged as a save judges them: an example added to the page is
// checked where it stands.
TEST(GuideClaims, GivePositionExamplesTheJudgeAgreesWith) {
    const QString page = guidePage("index.htm");
    const QString list = QStringLiteral("<p>A value spells a position when it gives a place:</p>");
    const qsizetype listAt = page.indexOf(list);
    const qsizetype listEnd = page.indexOf("</ul>", std::max<qsizetype>(listAt, 0));
    ASSERT_TRUE(listAt >= 0 && listEnd >= 0) << "no list of what spells a position";
    const QStringList spell = examplesBetween(page, list, "</ul>");
    // The paragraph after the list says what stays.
    const QStringList stay = examplesBetween(page.mid(listEnd), "<p>", "</p>");
    // The XMP item names properties on both sides of its "but not", and the
    // GPS names go whole.
    const QString xmpItem = QStringLiteral("<li><b>XMP</b>:");
    const qsizetype xmpAt = page.indexOf(xmpItem);
    const qsizetype butNot = page.indexOf("but not", std::max<qsizetype>(xmpAt, 0));
    ASSERT_TRUE(xmpAt >= 0 && butNot >= 0) << "no XMP names on both sides of \"but not\"";
    const QStringList namesThatGo = examplesBetween(page, xmpItem, "but not") +
                                    examplesBetween(page, "every XMP property whose name", ". ");
    const QStringList namesThatStay = examplesBetween(page.mid(butNot), "but not", "</li>");
    for (const QStringList* examples : {&spell, &stay, &namesThatGo, &namesThatStay})
        ASSERT_GE(examples->size(), 3) << "the page's examples were not found where they stood";

    // The paragraph after that names what is taken for a place all the same.
    const QStringList taken = examplesBetween(
        page, "<p>Two numbers that are no coordinates are taken for a place", "</p>");
    ASSERT_GE(taken.size(), 3) << "no paragraph of what is taken for a place";

    for (const QString& e : spell + taken)
        EXPECT_TRUE(textHoldsPosition(e))
            << "spells a position, the guide says: " << e.toStdString();
    for (const QString& e : stay)
        EXPECT_FALSE(textHoldsPosition(e)) << "stays, the guide says: " << e.toStdString();
    for (const QString& n : namesThatGo)
        EXPECT_TRUE(nameHoldsPosition(n))
            << "a name that goes, the guide says: " << n.toStdString();
    for (const QString& n : namesThatStay)
        EXPECT_FALSE(nameHoldsPosition(n))
            << "a name that stays, the guide says: " << n.toStdString();
}

// There is no web site to get profiles from.
TEST(GuideClaims, PromiseNoWebSite) {
    const QStringList pages =
        QDir(QStringLiteral(CALVORA_TEST_SOURCE_DIR "/../doc")).entryList({"*.htm"}, QDir::Files);
    ASSERT_FALSE(pages.isEmpty());
    static const QRegularExpression site(QStringLiteral("web ?site"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_FALSE(guidePage(page.toUtf8().constData()).contains(site));
    }
}

// ---- what a saved camera JPEG keeps --------------------------------------------------

constexpr char kLensModel[] = "EF-S18-55mm f/3.5-5.6";
constexpr int32_t kSide = 16;

// The Exif block of a camera JPEG: Canon maker notes and a lens model, a field
// the record does not hold; the pixel size it records is the image's or, for
// a file resized after it left the camera, twice that.
QByteArray cameraExif(bool resized) {
    TiffBuilder b;
    const uint32_t noteAt = b.nextPosition();
    TiffBuilder::Ifd note = b.ifd();
    note.ascii(6, "Canon EOS 400D DIGITAL").ascii(7, "Firmware 1.1.1").longs(12, {1234567});
    b.writeIfdTableFirst(note);
    const uint32_t noteBytes = uint32_t(b.bytes().size()) - noteAt;
    const uint32_t side = resized ? 2 * kSide : kSide;
    TiffBuilder::Ifd exif = b.ifd();
    exif.shorts(34855, {400})
        .raw(37500, TiffBuilder::UNDEFINED, noteBytes, noteAt)
        .longs(40962, {side})
        .longs(40963, {side})
        .ascii(42036, kLensModel);
    const uint32_t exifAt = b.writeIfd(exif);
    TiffBuilder::Ifd ifd0 = b.ifd();
    ifd0.ascii(271, "Canon").ascii(272, "Canon EOS 400D DIGITAL").shorts(274, {1});
    ifd0.longs(34665, {exifAt});
    b.setFirstIfd(b.writeIfd(ifd0));
    return QByteArray("Exif\0\0", 6) + QByteArray(b.str().data(), qsizetype(b.str().size()));
}

// A JPEG from the program's own writer with the Exif block as its first marker.
void writeCameraJpeg(const QString& path, bool resized) {
    MemImage pixels(kSide, kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            pixels.at(x, y) = JPixel16{uint16_t(x * 4000), uint16_t(y * 4000), 30000, 65535};
    JImageMetadata plain;
    JSaveInfo info;
    info.path = path;
    info.fileType = JImageFileType::Jpeg;
    info.quality = 90;
    writeJpegFile(plain, pixels, info, nullptr);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray jpeg = file.readAll();
    const QByteArray exif = cameraExif(resized);
    const int32_t length = int32_t(exif.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    file.seek(0);
    file.write(jpeg.left(2) + segment + jpeg.mid(2));
}

struct SaveCase {
    const char* name;
    JImageFormat format;
    bool resized = false;  // the block records another size than the image's
    bool stamped = false;  // the Software field stamped, as Save does
    bool rotated = false;  // saved turned a quarter
    bool keepsCameraBlock = false;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

const SaveCase kSaveCases[] = {
    {"JpegSavedAs", JImageFormat::Jpeg, false, false, false, true},
    {"Tiff", JImageFormat::Tiff},
    {"JpegSaved", JImageFormat::Jpeg, false, true},
    {"JpegRotated", JImageFormat::Jpeg, false, false, true},
    {"JpegResizedOriginal", JImageFormat::Jpeg, true},
};

class SavedCameraJpeg : public GlobalTileCacheTest, public ::testing::WithParamInterface<SaveCase> {
protected:
    TestDir dir;
};

// Maker notes and the lens model go out only in the camera's own Exif block,
// which only a JPEG saved unturned, at the block's size and without a new
// Software field gets.
TEST_P(SavedCameraJpeg, KeepsWhatTheGuideSays) {
    const SaveCase& c = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.file("camera.jpg");
    writeCameraJpeg(source, c.resized);
    std::unique_ptr<JImage> image = JImageSteps::open(source, false, nullptr);
    ASSERT_TRUE(image && image->metadata().canon);
    if (c.stamped)
        JImageSteps::stampSoftware(image->metadata());
    if (c.rotated)
        image->rotateRight(nullptr);
    JOutputFormat format;
    format.format = c.format;
    const QString saved = dir.file(c.format == JImageFormat::Jpeg ? "saved.jpg" : "saved.tif");
    ASSERT_TRUE(JImageSteps::save(*image, format, saved, nullptr));

    JImageMetadata back;
    readImageInfo(saved, back);
    EXPECT_EQ(bool(back.canon), c.keepsCameraBlock);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().contains(kLensModel), c.keepsCameraBlock);
}

INSTANTIATE_TEST_SUITE_P(Saves, SavedCameraJpeg, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
