// The main window: opening, duplicate names, saving, closing, view modes and
// the frame's menus and actions.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

#include "app/statusnotice.h"
#include "apptest.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "dialogs/batchdlg.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "imageio/jxmppacket.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "panels/metadataviewer.h"
#include "panels/noiseprofiler.h"
#include "panels/undobrush.h"
#include "support/memimage.h"
#include "support/qtprint.h"
#include "view/imageviewer.h"
#include "view/toolstack.h"

namespace {

FileAnswer chosen(const QString& path, const QString& filter = {}) {
    FileAnswer a;
    a.paths << path;
    a.selectedFilter = filter;
    return a;
}

const QString kTiff = QStringLiteral("TIFF (*.tif *.tiff)");
const QString kJpeg = QStringLiteral("JPEG (*.jpg *.jpeg *.jpe *.jps)");

// One IPTC record-2 dataset.
QByteArray dataset(uint8_t number, const QByteArray& data) {
    QByteArray b;
    b.append(char(0x1C)).append(char(2)).append(char(number));
    b.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
    return b + data;
}

// Save information that writes every section of `record`, the position
// kept, as a camera's file comes.
JSaveInfo keepingEverything(const QString& path, const JImageMetadata& record,
                            JImageFileType fileType) {
    JSaveInfo info;
    info.path = path;
    info.setDefaults(record);
    info.fileType = fileType;
    info.saveGPS = true;
    info.saveIPTC = true;
    return info;
}

// A TIFF of 40 x 30 pixels carrying `packet` as its XMP, and the description,
// IPTC block and user comment when given, written with the position kept, as
// a camera's file comes.
void writeTiffWithXmp(const QString& path, const QByteArray& packet,
                      const QByteArray& description = {}, const QByteArray& iptc = {},
                      const QByteArray& userComment = {}) {
    MemImage pixels(40, 30);
    jpegtest::paintTestPicture(pixels);
    JImageMetadata record;
    record.xmp.assign(reinterpret_cast<const uint8_t*>(packet.constData()), int32_t(packet.size()));
    if (!description.isEmpty())
        setText(record.imageDescription, description);
    if (!iptc.isEmpty())
        record.iptc.assign(reinterpret_cast<const uint8_t*>(iptc.constData()),
                           int32_t(iptc.size()));
    if (!userComment.isEmpty())
        record.userComment.assign(reinterpret_cast<const uint8_t*>(userComment.constData()),
                                  int32_t(userComment.size()));
    writeTiffFile(record, pixels, keepingEverything(path, record, JImageFileType::TiffExif),
                  nullptr);
}

QString cellText(QTextTable* table, int row, int column) {
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor c = cell.firstCursorPosition();
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText().trimmed();
}

// A JPEG/Exif file of 40 x 30 pixels as a camera writes one: Calvora's own
// writer gives it the common fields and an IPTC keyword, exiftool then the
// fields a new Exif block is written without. Empty when exiftool is
// missing.
bool writeCameraJpeg(const QString& path) {
    if (!jpegtest::haveTool("exiftool"))
        return false;
    MemImage pixels(40, 30);
    jpegtest::paintTestPicture(pixels);
    JImageMetadata record;
    setText(record.make, "Tarncam");
    setText(record.model, "T100");
    const int32_t iso[] = {200};
    record.isoSpeedRatings = JArray<int32_t>(iso, 1);
    const float exposure[] = {0.004f};
    record.exposureTime = JArray<float>(exposure, 1);
    setText(record.imageDescription, "Harbour at dusk");
    setText(record.imageUniqueId, "A1");
    setText(record.spectralSensitivity, "S");
    const QByteArray iptc = dataset(25, "sea");
    record.iptc.assign(reinterpret_cast<const uint8_t*>(iptc.constData()), int32_t(iptc.size()));
    writeJpegFile(record, pixels, keepingEverything(path, record, JImageFileType::JpegExif),
                  nullptr);
    return jpegtest::runTool(
               "exiftool", {"-q", "-overwrite_original", "-SubSecTime=42", "-TimeZoneOffset=-5",
                            "-CompressedBitsPerPixel=4", "-ImageHistory=cropped", "-ImageNumber=7",
                            "-SecurityClassification=U", "-SelfTimerMode=10", path})
               .exitCode == 0;
}

// The labels of a viewer's struck rows, raised in the window.
QStringList struckLabels(MainWindow& window, MetadataViewer* viewer, void (MainWindow::*raise)()) {
    (window.*raise)();
    QStringList labels;
    for (QTextFrame* frame : viewer->browser()->document()->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            for (int r = 0; r < table->rows(); ++r) {
                QTextCursor c = table->cellAt(r, 1).firstCursorPosition();
                c.movePosition(QTextCursor::NextCharacter);
                if (c.charFormat().fontStrikeOut())
                    labels << cellText(table, r, 0);
            }
    return labels;
}

// Whether the save notice shows all it says in the window: in view, inside
// the status bar and the window, every line it shows within the label's
// width and all of them within its height, and every character of `told`
// shown but the blanks its lines broke at, or, past the notice's most
// lines, the start of it, then a last line that says how many more lines
// the tool tip holds, which holds all of it.
::testing::AssertionResult showsAll(const MainWindow& window, const StatusNotice& notice,
                                    const QString& told) {
    if (!notice.isVisible() || notice.text() != told)
        return ::testing::AssertionFailure()
               << "hidden or changed: \"" << notice.text().toStdString() << "\"";
    const QLabel* label = notice.label();
    if (label->toolTip() != told)
        return ::testing::AssertionFailure() << "the tool tip holds less";
    const QStringList lines = label->text().split('\n');
    for (const QString& line : lines)
        if (label->fontMetrics().horizontalAdvance(line) > label->width())
            return ::testing::AssertionFailure()
                   << "cut at the right edge: \"" << line.toStdString() << "\" in "
                   << label->width() << " pixels";
    if (label->height() < label->sizeHint().height())
        return ::testing::AssertionFailure() << "cut at the bottom: " << label->height() << " of "
                                             << label->sizeHint().height() << " pixels";
    const bool cut = lines.size() == StatusNotice::kMostLines &&
                     QRegularExpression("^\\(\\d+ more lines: point here to read them\\)$")
                         .match(lines.last())
                         .hasMatch();
    QString shown = (cut ? lines.mid(0, lines.size() - 1) : lines).join(QString());
    QString whole = told;
    shown.remove(QRegularExpression("\\s"));
    whole.remove(QRegularExpression("\\s"));
    if (cut ? !whole.startsWith(shown) : shown != whole)
        return ::testing::AssertionFailure() << "shows \"" << label->text().toStdString() << "\"";
    const QRect inBar(notice.mapTo(window.statusBar(), QPoint()), notice.size());
    if (!window.statusBar()->rect().contains(inBar))
        return ::testing::AssertionFailure() << "outside the status bar";
    const QRect barInWindow(window.statusBar()->mapTo(&window, QPoint()),
                            window.statusBar()->size());
    if (!window.rect().contains(barInWindow))
        return ::testing::AssertionFailure() << "the status bar leaves the window";
    const QRect button(notice.dismissButton()->mapTo(&notice, QPoint()),
                       notice.dismissButton()->size());
    if (!notice.rect().contains(button) || button.left() < label->geometry().right())
        return ::testing::AssertionFailure() << "the dismiss button is cut or covers the text";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(MainWindowTest, OpenReportsProgressAndNumbersDuplicates) {
    QStringList events;
    JStatus& bar = window->barStatus();
    QObject::connect(&bar, &JStatus::onBegin, [&](const QString&) {
        events << "begin:" + QString::number(window->progressBar()->isVisible());
    });
    QObject::connect(
        &bar, &JStatus::onUpdate, window.get(), [&](int, bool&) { events << "update"; },
        Qt::DirectConnection);
    QObject::connect(&bar, &JStatus::onEnd, [&] { events << "end"; });

    const QString a = photo("a.tif");
    window->openFile(a);
    ASSERT_EQ(window->records().size(), 1u);
    EXPECT_EQ(tabs(), QStringList{"a.tif"});
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.first(), "begin:1");
    EXPECT_EQ(events.last(), "end");
    EXPECT_TRUE(events.contains("update"));
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_FALSE(window->progressBar()->isVisible());

    window->openFile(a);
    window->openFile(a);
    EXPECT_EQ(tabs(), (QStringList{"a.tif", "a_2.tif", "a_3.tif"}));
    // The copies still read their source: Revert of a_3 loads a.tif.
    EXPECT_EQ(window->sourcePath(window->records()[2]), QDir::cleanPath(a));
    active()->setModified(true);
    window->fileRevert();
    EXPECT_TRUE(scripted.asked.empty()) << scripted.texts().join("|").toStdString();
    EXPECT_FALSE(active()->isModified());
    EXPECT_EQ(active()->metadata().fileName(), "a_3.tif");
    EXPECT_EQ(active()->width(), 40);
}

TEST_F(MainWindowTest, CorruptFileWarnsAndLeavesNoRecord) {
    const QString bad = home() + "/bad.tif";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("II*\0garbage that is no directory", 32);
    f.close();
    scripted.messageAnswers = {0};
    window->openFile(bad);
    EXPECT_TRUE(window->records().empty());
    EXPECT_EQ(window->imageStack(0)->count(), 0);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_EQ(window->activeRecord(), nullptr);
}

// Save As: the chosen filter and typed name give the file written.
struct SaveAsCase {
    const char* name;
    const char* image;     // file opened
    const char* filter;    // "tiff" or "jpeg"
    const char* typed;     // name typed in the chooser
    const char* expected;  // file that must exist afterwards
};

class SaveAsTest : public MainWindowTest, public ::testing::WithParamInterface<SaveAsCase> {};

TEST_P(SaveAsTest, WritesTheFileTheFilterCallsFor) {
    const SaveAsCase& c = GetParam();
    window->openFile(photo(c.image));
    ASSERT_NE(window->activeRecord(), nullptr);
    QDir().mkpath(home() + "/out");
    scripted.fileAnswers = {
        chosen(home() + "/out/" + c.typed, QString(c.filter) == "jpeg" ? kJpeg : kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    active()->setModified(true);
    window->fileSaveAs();
    const QString out = home() + "/out/" + c.expected;
    ASSERT_TRUE(QFile::exists(out)) << scripted.texts().join("|").toStdString();
    EXPECT_FALSE(active()->isModified());
    EXPECT_EQ(tabs(), QStringList{c.expected});
    if (out.endsWith(".jpg")) {
        QProcess djpeg;
        djpeg.start("djpeg", {"-outfile", "/dev/null", out});
        ASSERT_TRUE(djpeg.waitForFinished());
        EXPECT_EQ(djpeg.exitCode(), 0);
    } else {
        JImage back(1, 1);
        readImageFile(out, back, JLoadMode::Open, nullptr);
        EXPECT_EQ(back.width(), 40);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveAsTest,
    ::testing::Values(SaveAsCase{"JpegFilterFixesTifName", "a.tif", "jpeg", "out.tif", "out.jpg"},
                      SaveAsCase{"TiffFilterAddsExtension", "a.tif", "tiff", "out", "out.tif"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, SaveAsJpegFollowsTheExifChoice) {
    window->openFile(photo("a.tif"));
    for (bool exif : {true, false}) {
        appSettings()->writeEntry("jpegopts/JpegOptions/saveEXIFData", exif);
        const QString out = home() + (exif ? "/with.jpg" : "/without.jpg");
        scripted.fileAnswers = {chosen(out, kJpeg)};
        scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
        window->fileSaveAs();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << scripted.texts().join("|").toStdString();
        EXPECT_EQ(f.readAll().contains(QByteArray("Exif\0\0", 6)), exif) << out.toStdString();
    }
}

TEST_F(MainWindowTest, SaveAsProposalAndFolders) {
    window->openFile(photo("x_filtered.tif"));
    QDir().mkpath(home() + "/saves");
    QDir().mkpath(home() + "/opened");
    appSettings()->writeEntry("save_dialog/remember_dir", false);
    appSettings()->writeEntry("open_dlg/dir", home() + "/opened");
    // Cancelled: the chooser proposed the name without a second suffix, in
    // the open folder.
    scripted.fileAnswers = {FileAnswer{}};
    window->fileSaveAs();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].text, home() + "/opened/x_filtered.tif");

    // An existing target and No: nothing happens to it.
    const QString existing = photo("keep.tif", 8, 8);
    const QByteArray before = [&] {
        QFile f(existing);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    scripted.fileAnswers = {chosen(existing, kTiff)};
    scripted.messageAnswers = {1};
    active()->setModified(true);
    window->fileSaveAs();
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(active()->isModified());
    EXPECT_EQ(scripted.asked.back().text, "File \"keep.tif\" exists.  Overwrite?");

    // The save folder is stored even though the dialog starts in the open folder.
    scripted.fileAnswers = {chosen(home() + "/saves/new.tif", kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    window->fileSaveAs();
    EXPECT_TRUE(QFile::exists(home() + "/saves/new.tif"));
    EXPECT_EQ(appSettings()->readEntry("save_dialog/dir", ""), home() + "/saves");
}

TEST_F(MainWindowTest, FailedSaveWarnsAndKeepsEdits) {
    window->openFile(photo("a.tif"));
    // A folder that cannot be made (its parent is a file) fails even for root.
    const QString blocker = photo("blocker.tif", 4, 4);
    scripted.fileAnswers = {chosen(blocker + "/out.tif", kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    scripted.messageAnswers = {0};
    active()->setModified(true);
    window->fileSaveAs();
    EXPECT_FALSE(QFile::exists(blocker + "/out.tif"));
    EXPECT_TRUE(active()->isModified());
    ASSERT_FALSE(scripted.asked.empty());
    EXPECT_EQ(scripted.asked.back().kind, "warning");
    EXPECT_EQ(tabs(), QStringList{"a.tif"});
}

// Stored options without the position leave out whole a packet they cannot
// clean: Save and Save As then say so in the status bar's save notice, after
// the saved file's name, without a box, and what still has it: the file
// read, which a Save As away from it left alone, or only the image open,
// once a save wrote over the file it came from or left it out of the file
// it came from last. A packet they cleaned is no news, and its save clears
// what an earlier one said.
TEST_F(MainWindowTest, SavesSayInTheStatusBarWhyXmpWasLeftOut) {
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", false);
    const QByteArray deep = QByteArray("<p:a>").repeated(kXmpDeepestElement + 1) +
                            QByteArray("</p:a>").repeated(kXmpDeepestElement + 1);
    const QByteArray cleaned = "<x exif:GPSLatitude=\"48,8.142N\" my:a=\"2\"/>";
    const QString tooDeep =
        ": XMP data (XMP's own title, keywords, rating and the like) left out: it is too complex "
        "to be checked for a location (nested deeper than 256 levels). ";
    const QString original = "The original still has it.";
    const QString openImage = "The image open in Calvora still has it.";
    struct Case {
        const char* name;
        QByteArray packet;
        bool leftOut;
    };
    const Case cases[] = {{"deep", deep, true}, {"cleaned", cleaned, false}};
    const StatusNotice* notice = window->saveNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible()) << "nothing to say before a save";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        auto told = [&](const QString& file, const QString& stillHeld) {
            return c.leftOut ? file + tooDeep + stillHeld : QString();
        };
        writeTiffWithXmp(home() + "/" + name + ".tif", c.packet);
        window->openFile(home() + "/" + name + ".tif");
        ASSERT_EQ(active()->metadata().fileName(), name + ".tif");
        auto saveAs = [&](const QString& file) {
            scripted.fileAnswers = {chosen(home() + "/" + file, kTiff)};
            scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
            window->fileSaveAs();
            ASSERT_TRUE(QFile::exists(home() + "/" + file));
        };
        saveAs(name + "_copy.tif");
        EXPECT_EQ(notice->text(), told(name + "_copy.tif", original));
        EXPECT_EQ(notice->isVisible(), c.leftOut);

        // Over the copy, which lacks it.
        active()->setModified(true);
        window->fileSave();
        EXPECT_FALSE(active()->isModified());
        EXPECT_EQ(notice->text(), told(name + "_copy.tif", openImage));
        EXPECT_EQ(notice->isVisible(), c.leftOut);

        // Away from the copy, which lacks it still.
        saveAs(name + "_copy2.tif");
        EXPECT_EQ(notice->text(), told(name + "_copy2.tif", openImage));

        // Over the file read, reopened.
        window->openFile(home() + "/" + name + ".tif");
        ASSERT_EQ(active()->metadata().fileName(), name + ".tif");
        active()->setModified(true);
        window->fileSave();
        EXPECT_EQ(notice->text(), told(name + ".tif", openImage));
    }
    // The Save As choosers and the options dialogs, and no box.
    QStringList kinds;
    for (const ScriptedPrompts::Question& q : scripted.asked)
        kinds << q.kind;
    EXPECT_EQ(kinds, (QStringList{"save", "dialog", "save", "dialog", "save", "dialog", "save",
                                  "dialog"}));
}

// At the program's own first size, a notice of two long lines after a long
// file name shows all it says: its lines wrap inside the status bar, which
// grows to hold them, the name broken where it must be, nothing cut at the
// right edge or the bottom, the "×" button beside the text.
TEST_F(MainWindowTest, TheSaveNoticeShowsAllItSaysAtTheFirstWindowSize) {
    ASSERT_EQ(window->size(), QSize(900, 700));
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", false);
    const QByteArray deep = QByteArray("<p:a>").repeated(kXmpDeepestElement + 1) +
                            QByteArray("</p:a>").repeated(kXmpDeepestElement + 1);
    const QString base =
        "IMG_20240612_183045_Marienplatz_Blick_vom_Rathausturm_nach_Westen_ueber_die_Altstadt_"
        "und_den_Alten_Peter_bei_Sonnenuntergang_Panorama_aus_neun_Aufnahmen";
    writeTiffWithXmp(home() + "/" + base + ".tif", deep, "Marienplatz, 48.1375, 11.5750",
                     dataset(120, "Rathaus, 48.1375, 11.5750") + dataset(25, "Munich") +
                         dataset(25, "geo:lat=48.137500"));
    window->openFile(home() + "/" + base + ".tif");
    const QString saved = base + "_filtered.tif";
    scripted.fileAnswers = {chosen(home() + "/" + saved, kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    window->fileSaveAs();
    QApplication::processEvents();
    const QString told =
        saved +
        ": description, IPTC caption and 1 IPTC keyword left out: each reads as a location. The "
        "original still has them.\n" +
        saved +
        ": XMP data (XMP's own title, keywords, rating and the like) left out: it is too complex "
        "to be checked for a location (nested deeper than 256 levels). The original still has "
        "it.";
    const StatusNotice* notice = window->saveNotice();
    EXPECT_TRUE(showsAll(*window, *notice, told));
    EXPECT_EQ(window->size(), QSize(900, 700)) << "the window keeps its size";
    EXPECT_GE(notice->label()->text().count('\n'), 2) << "the lines wrap";
    // The grab shows it as the geometry says: the label's last line has ink.
    const QImage shot = window->grab().toImage();
    const QRect label(notice->label()->mapTo(window.get(), QPoint()), notice->label()->size());
    ASSERT_TRUE(QRect(QPoint(), shot.size()).contains(label));
    const int lastLine = label.top() + notice->label()->sizeHint().height() -
                         notice->label()->fontMetrics().height();
    const QRgb background = shot.pixel(label.right(), label.bottom());
    int ink = 0;
    for (int y = lastLine; y < lastLine + notice->label()->fontMetrics().height(); ++y)
        for (int x = label.left(); x < label.right(); ++x)
            ink += shot.pixel(x, y) != background;
    EXPECT_GT(ink, 20);
}

// The notice's lines as a width lets them show: wrapped at blanks, a word
// wider than the width broken inside, every character kept but the blanks
// broken at, at most the lines asked for, the last then saying how many
// more the tool tip holds, cut to the width when it must be.
TEST_F(MainWindowTest, TheSaveNoticeWrapsItsLinesToTheWidth) {
    const QFont font = window->saveNotice()->label()->font();
    const QFontMetrics metrics(font);
    const QString name(150, u'x');
    struct Case {
        const char* name;
        QString text;
        int width;
        int mostLines;
        bool cut;
    };
    const Case cases[] = {
        {"fits", "photo.jpg: left out", 2000, 6, false},
        {"wraps at blanks", "photo.jpg: XMP data left out: it is too complex to be checked", 120,
         20, false},
        {"breaks a long name", name + ".jpg: left out", 200, 20, false},
        {"two lines, each wrapped", "a.jpg: one two three four\nb.jpg: five six seven eight", 80,
         20, false},
        {"more than it may", "one two three four five six seven eight nine ten eleven", 60, 3,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = StatusNotice::wrapped(c.text, font, c.width, c.mostLines);
        EXPECT_LE(lines.size(), c.mostLines);
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
        QString shown = lines.join(QString());
        QString whole = c.text;
        shown.remove(QRegularExpression("\\s"));
        whole.remove(QRegularExpression("\\s"));
        EXPECT_EQ(lines.last().startsWith("("), c.cut);
        if (c.cut) {
            EXPECT_EQ(lines.size(), c.mostLines);
            shown =
                lines.mid(0, lines.size() - 1).join(QString()).remove(QRegularExpression("\\s"));
            EXPECT_TRUE(whole.startsWith(shown)) << shown.toStdString();
            EXPECT_NE(shown, whole);
        } else {
            EXPECT_EQ(shown, whole);
        }
    }
    EXPECT_EQ(StatusNotice::wrapped("photo.jpg: left out", font, 2000, 6),
              QStringList{"photo.jpg: left out"});
    EXPECT_EQ(StatusNotice::wrapped("a\nb", font, 2000, 6), (QStringList{"a", "b"}));
    // Past the most lines, the last says how many more there are.
    EXPECT_EQ(StatusNotice::wrapped("a\nb\nc\nd", font, 2000, 4),
              (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(StatusNotice::wrapped("a\nb\nc\nd\ne", font, 2000, 4),
              (QStringList{"a", "b", "c", "(2 more lines: point here to read them)"}));
    EXPECT_EQ(StatusNotice::wrapped("a\nb\nc\nd\ne\nf", font, 2000, 3),
              (QStringList{"a", "b", "(4 more lines: point here to read them)"}));
    // Narrower than the words that say so, they end in "…".
    const QStringList narrow = StatusNotice::wrapped("a\nb\nc", font, 60, 2);
    ASSERT_EQ(narrow.size(), 2);
    EXPECT_EQ(narrow[0], "a");
    EXPECT_TRUE(narrow[1].startsWith("(2")) << narrow[1].toStdString();
    EXPECT_TRUE(narrow[1].endsWith(u'…')) << narrow[1].toStdString();
    EXPECT_LE(metrics.horizontalAdvance(narrow[1]), 60);
}

// The metadata viewers strike through the rows of the fields the last save
// of the image left out because they read as a location, under a line that
// names the saved file; the image keeps them all. A save that keeps them,
// or a Revert, which reads the file that lacks them, ends the marks.
TEST_F(MainWindowTest, TheViewersMarkWhatTheLastSaveLeftOut) {
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", false);
    writeTiffWithXmp(home() + "/IMG_1.tif", "<x my:a=\"2\"/>", "Marienplatz, 48.1375, 11.5750",
                     dataset(25, "Munich") + dataset(25, "geo:lat=48.137500") +
                         dataset(25, "Travel") + dataset(120, "Rathaus, 48.1375, 11.5750"),
                     "Gate, 48.1375, 11.5750");
    window->openFile(home() + "/IMG_1.tif");
    scripted.fileAnswers = {chosen(home() + "/IMG_1_filtered.tif", kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    window->fileSaveAs();
    ASSERT_EQ(active()->metadata().fileName(), "IMG_1_filtered.tif");
    EXPECT_EQ(window->saveNotice()->text(),
              "IMG_1_filtered.tif: description, user comment, 1 IPTC keyword and IPTC caption "
              "left out: each "
              "reads as a location. The original still has them.");

    // Each viewer raised in turn: its struck rows, as "label: value".
    auto struck = [&](MetadataViewer* viewer, void (MainWindow::*raise)()) {
        (window.get()->*raise)();
        QStringList rows;
        for (QTextFrame* frame : viewer->browser()->document()->rootFrame()->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(frame))
                for (int r = 0; r < table->rows(); ++r) {
                    QTextCursor c = table->cellAt(r, 1).firstCursorPosition();
                    c.movePosition(QTextCursor::NextCharacter);
                    if (c.charFormat().fontStrikeOut())
                        rows << cellText(table, r, 0) + ": " + cellText(table, r, 1);
                }
        return rows;
    };
    auto says = [&](MetadataViewer* viewer) {
        return viewer->browser()->toPlainText().section('\n', 0, 0);
    };
    const QString why =
        "The struck-through rows are not in IMG_1_filtered.tif: Calvora left them out when saving "
        "that file, as each reads as a location.";
    EXPECT_EQ(struck(window->infoViewer(), &MainWindow::toolInfoViewer),
              QStringList{"Description: Marienplatz, 48.1375, 11..."});
    EXPECT_EQ(says(window->infoViewer()),
              "The struck-through row is not in IMG_1_filtered.tif: Calvora left it out when "
              "saving that file, as it reads as a location.");
    EXPECT_EQ(struck(window->iptcViewer(), &MainWindow::toolIPTCViewer),
              (QStringList{"Keyword: geo:lat=48.137500", "Caption: Rathaus, 48.1375, 11.5750"}));
    EXPECT_EQ(says(window->iptcViewer()), why);
    EXPECT_EQ(struck(window->exifViewer(), &MainWindow::toolEXIFViewer),
              QStringList{"User comment: Gate, 48.1375, 11.5750"});
    // The image still holds them all.
    EXPECT_EQ(QString::fromLatin1(active()->metadata().imageDescription.data()),
              "Marienplatz, 48.1375, 11.5750");

    // Saved again, with the location, then without: the viewer on view
    // follows each save at once.
    window->toolIPTCViewer();
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", true);
    active()->setModified(true);
    window->fileSave();
    EXPECT_TRUE(window->saveNotice()->text().isEmpty());
    EXPECT_NE(says(window->iptcViewer()), why);
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", false);
    active()->setModified(true);
    window->fileSave();
    EXPECT_EQ(says(window->iptcViewer()), why);
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", true);
    active()->setModified(true);
    window->fileSave();
    EXPECT_TRUE(struck(window->iptcViewer(), &MainWindow::toolIPTCViewer).isEmpty());

    // Left out again, then reverted: the record is the file's, without them,
    // and the keyword that followed the one left out is no longer marked.
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", false);
    active()->setModified(true);
    window->fileSave();
    EXPECT_EQ(struck(window->infoViewer(), &MainWindow::toolInfoViewer).size(), 1);
    window->fileRevert();
    EXPECT_TRUE(struck(window->infoViewer(), &MainWindow::toolInfoViewer).isEmpty());
    EXPECT_FALSE(active()->metadata().imageDescription.isSet());
    EXPECT_TRUE(struck(window->iptcViewer(), &MainWindow::toolIPTCViewer).isEmpty());
}

// A JPEG saved without EXIF data holds none of the image's Exif and TIFF
// fields, though nothing read as a location: the Info and EXIF viewers
// strike every row of them, under a line that says why, and leave the rows
// of what the file holds (its type, size and resolution, the IPTC keyword)
// as they are. exiftool finds no Exif data in the file.
TEST_F(MainWindowTest, TheViewersStrikeTheExifRowsOfAJpegSavedWithoutExif) {
    const QString source = home() + "/camera.jpg";
    if (!writeCameraJpeg(source))
        GTEST_SKIP() << "exiftool missing";
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    appSettings()->writeEntry("jpegopts/JpegOptions/saveEXIFData", false);
    window->openFile(source);
    ASSERT_EQ(active()->metadata().fileName(), "camera.jpg");
    scripted.fileAnswers = {chosen(home() + "/camera_filtered.jpg", kJpeg)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    window->fileSaveAs();
    ASSERT_EQ(active()->metadata().fileName(), "camera_filtered.jpg");
    EXPECT_TRUE(window->saveNotice()->text().isEmpty()) << "nothing read as a location";

    EXPECT_EQ(struckLabels(*window, window->infoViewer(), &MainWindow::toolInfoViewer),
              (QStringList{"Camera maker", "Camera model", "ISO", "Exposure time", "Date modified",
                           "Description"}));
    EXPECT_EQ(window->infoViewer()->browser()->toPlainText().section('\n', 0, 0),
              "The struck-through rows are not in camera_filtered.jpg: Calvora left them out "
              "when saving that file, as Save EXIF data was off.");
    EXPECT_EQ(struckLabels(*window, window->exifViewer(), &MainWindow::toolEXIFViewer),
              (QStringList{"Exif color space", "Compressed bits per pixel", "Exposure time",
                           "Image history", "Image number", "Image unique ID", "ISO speed ratings",
                           "Security classification", "Self timer mode", "Spectral sensitivity",
                           "Subseconds modified time", "Time zone offset"}));
    EXPECT_TRUE(struckLabels(*window, window->iptcViewer(), &MainWindow::toolIPTCViewer).isEmpty());
    const QString viewer = window->iptcViewer()->browser()->toPlainText().trimmed();
    EXPECT_TRUE(viewer.startsWith("Keyword")) << viewer.toStdString();

    const jpegtest::ToolRun exif =
        jpegtest::runTool("exiftool", {"-s", "-EXIF:all", home() + "/camera_filtered.jpg"});
    EXPECT_EQ(exif.exitCode, 0);
    EXPECT_TRUE(exif.out.trimmed().isEmpty()) << exif.out.toStdString();
}

// A new Exif block holds only the values Calvora writes: after a save
// without the location, as TIFF or as JPEG with EXIF data, the EXIF viewer
// strikes the seven rows of the camera's fields it is written without, and
// exiftool finds none of those in the file; a save that keeps the location
// and the camera's own block takes the marks away.
TEST_F(MainWindowTest, TheViewersStrikeWhatANewExifBlockIsWrittenWithout) {
    const QString source = home() + "/camera.jpg";
    if (!writeCameraJpeg(source))
        GTEST_SKIP() << "exiftool missing";
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", false);
    appSettings()->writeEntry("jpegopts/JpegOptions/saveGPSInfo", false);
    const QStringList seven = {
        "Compressed bits per pixel", "Image history",   "Image number",
        "Security classification",   "Self timer mode", "Subseconds modified time",
        "Time zone offset"};
    const QStringList tags = {"CompressedBitsPerPixel", "ImageHistory",  "ImageNumber",
                              "SecurityClassification", "SelfTimerMode", "SubSecTime",
                              "TimeZoneOffset"};
    for (const QString& name : {QString("camera_filtered.tif"), QString("camera_filtered.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        window->openFile(source);
        scripted.fileAnswers = {chosen(home() + "/" + name, name.endsWith(".tif") ? kTiff : kJpeg)};
        scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
        window->fileSaveAs();
        ASSERT_EQ(active()->metadata().fileName(), name);
        EXPECT_EQ(struckLabels(*window, window->exifViewer(), &MainWindow::toolEXIFViewer), seven);
        EXPECT_EQ(window->exifViewer()->browser()->toPlainText().section('\n', 0, 0),
                  "The struck-through rows are not in " + name +
                      ": Calvora left them out when saving that file, as they are not among the "
                      "values Calvora writes into new EXIF data.");
        EXPECT_TRUE(
            struckLabels(*window, window->infoViewer(), &MainWindow::toolInfoViewer).isEmpty());
        const jpegtest::ToolRun file = jpegtest::runTool(
            "exiftool", {"-s", "-s", "-s", "-make", "-" + tags.join(" -"), home() + "/" + name});
        EXPECT_EQ(QString::fromUtf8(file.out).trimmed(), "Tarncam");
    }
    // With the location and the camera's own block, as Save As writes it.
    appSettings()->writeEntry("jpegopts/JpegOptions/saveGPSInfo", true);
    window->openFile(source);
    scripted.fileAnswers = {chosen(home() + "/camera_kept.jpg", kJpeg)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    window->fileSaveAs();
    ASSERT_EQ(active()->metadata().fileName(), "camera_kept.jpg");
    EXPECT_TRUE(struckLabels(*window, window->exifViewer(), &MainWindow::toolEXIFViewer).isEmpty());
}

// At the program's own first size, a notice of three lines, each long after
// a long file name, has more lines than it shows: the line of the fields,
// which names the photographer's caption and keywords, comes first and is
// shown whole; the last line says how many more the tool tip holds, which
// holds all of it.
TEST_F(MainWindowTest, TheSaveNoticeShowsTheFieldsFirstAndSaysWhereTheRestIs) {
    ASSERT_EQ(window->size(), QSize(900, 700));
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    appSettings()->writeEntry("jpegopts/JpegOptions/saveEXIFData", false);
    const QString base =
        "IMG_20240612_183045_Marienplatz_Blick_vom_Rathausturm_nach_Westen_ueber_die_Altstadt_"
        "und_den_Alten_Peter_bei_Sonnenuntergang_Panorama_aus_neun_Aufnahmen";
    const QString source = home() + "/" + base + ".jpg";
    MemImage pixels(40, 30);
    jpegtest::paintTestPicture(pixels);
    JImageMetadata record;
    const QByteArray iptc =
        dataset(120, "Rathaus, 48.1375, 11.5750") + dataset(25, "geo:lat=48.137500");
    record.iptc.assign(reinterpret_cast<const uint8_t*>(iptc.constData()), int32_t(iptc.size()));
    writeJpegFile(record, pixels, keepingEverything(source, record, JImageFileType::JpegExif),
                  nullptr);
    // A main packet nested too deep, and an Extended XMP piece of four bytes
    // of a part of eight.
    const QByteArray deep = QByteArray("<p:a>").repeated(kXmpDeepestElement + 1) +
                            QByteArray("</p:a>").repeated(kXmpDeepestElement + 1);
    QByteArray piece = QByteArray("http://ns.adobe.com/xmp/extension/", 35) + QByteArray(32, 'E');
    piece += QByteArray("\0\0\0\x08\0\0\0\0", 8) + "<a/>";
    ASSERT_TRUE(jpegtest::writeBytes(
        source,
        jpegtest::spliceSegments(
            jpegtest::readBytes(source),
            {{0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + deep}, {0xE1, piece}})));
    window->openFile(source);
    const QString saved = base + "_filtered.jpg";
    scripted.fileAnswers = {chosen(home() + "/" + saved, kJpeg)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    window->fileSaveAs();
    QApplication::processEvents();
    const QString fields = saved +
                           ": IPTC caption and 1 IPTC keyword left out: each reads as a location. "
                           "The original still has them.";
    const QString told =
        fields + "\n" + saved +
        ": extended XMP data (what did not fit into the main XMP data) left out: its pieces do "
        "not fit together, so it could not be checked for a location. The original still has "
        "it.\n" +
        saved +
        ": XMP data (XMP's own title, keywords, rating and the like) left out: it is too complex "
        "to be checked for a location (nested deeper than 256 levels). The original still has "
        "it.";
    const StatusNotice* notice = window->saveNotice();
    EXPECT_EQ(notice->text(), told);
    EXPECT_TRUE(showsAll(*window, *notice, told));
    const QStringList lines = notice->label()->text().split('\n');
    ASSERT_EQ(lines.size(), StatusNotice::kMostLines);
    EXPECT_TRUE(QRegularExpression("^\\(\\d+ more lines: point here to read them\\)$")
                    .match(lines.last())
                    .hasMatch())
        << lines.last().toStdString();
    QString shown = lines.join(QString());
    shown.remove(QRegularExpression("\\s"));
    EXPECT_TRUE(shown.startsWith(QString(fields).remove(QRegularExpression("\\s"))))
        << "the fields' line shows whole";
    EXPECT_EQ(notice->label()->toolTip(), told);
}

// The save notice is the window's only word of what a save left out: the
// status tips that a tool button under the pointer or an open menu shows,
// and take back, leave it in view, whole. It goes when the user dismisses it
// and when the next save starts, be it one that fails or one that leaves
// nothing out.
TEST_F(MainWindowTest, TheSaveNoticeStaysUntilDismissedOrTheNextSave) {
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    appSettings()->writeEntry("tiffopts/TiffOptions/saveGPSInfo", false);
    const QByteArray deep = QByteArray("<p:a>").repeated(kXmpDeepestElement + 1) +
                            QByteArray("</p:a>").repeated(kXmpDeepestElement + 1);
    writeTiffWithXmp(home() + "/deep.tif", deep);
    writeTiffWithXmp(home() + "/plain.tif", "<x my:a=\"2\"/>");
    StatusNotice* notice = window->saveNotice();
    const QString told =
        "deep.tif: XMP data (XMP's own title, keywords, rating and the like) left out: it is too "
        "complex to be checked for a location (nested deeper than 256 levels). The image open in "
        "Calvora still has it.";
    window->openFile(home() + "/deep.tif");
    JImage* deepImage = active();
    window->openFile(home() + "/plain.tif");
    JImage* plainImage = active();
    auto save = [&](JImage* image) {
        window->activateImage(image);
        ASSERT_EQ(active(), image);
        image->setModified(true);
        window->fileSave();
        ASSERT_FALSE(image->isModified());
    };
    // In view and whole, inside the status bar.
    auto shownWhole = [&]() { return showsAll(*window, *notice, told); };
    save(deepImage);
    QApplication::processEvents();
    EXPECT_TRUE(shownWhole());

    // A status tip sent to the window, as a widget under the pointer sends it.
    QStatusTipEvent tip("Open an image");
    QApplication::sendEvent(window.get(), &tip);
    EXPECT_EQ(window->statusBar()->currentMessage(), "Open an image") << "the tip is shown";
    EXPECT_TRUE(shownWhole()) << "after a status tip";

    // The pointer over the Open tool button and off again: its tip, then none.
    QToolButton* open = nullptr;
    for (QToolButton* b : window->findChildren<QToolButton*>())
        if (b->defaultAction() == window->action(Command::FileOpen))
            open = b;
    ASSERT_NE(open, nullptr);
    const QPointF inside(open->rect().center());
    QEnterEvent enter(inside, inside, open->mapToGlobal(inside));
    QApplication::sendEvent(open, &enter);
    EXPECT_EQ(window->statusBar()->currentMessage(), open->statusTip());
    EXPECT_TRUE(shownWhole()) << "with the pointer over a tool button";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(open, &leave);
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(shownWhole()) << "after the pointer left the tool button";

    // The File menu open, an entry under the pointer, then the menu closed.
    QMenu* file = window->fileMenu();
    file->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    file->setActiveAction(window->action(Command::FileSaveAs));
    EXPECT_EQ(window->statusBar()->currentMessage(),
              window->action(Command::FileSaveAs)->statusTip());
    EXPECT_TRUE(shownWhole()) << "with a menu open";
    file->hide();
    QApplication::processEvents();
    EXPECT_TRUE(shownWhole()) << "after the menu closed";

    // Dismissed: gone, and nothing left to read.
    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(notice->text().isEmpty());

    // Said again, then a save that fails: it clears the notice as it starts,
    // and its box says why it failed (a folder that cannot be made, as its
    // parent is a file).
    save(deepImage);
    EXPECT_TRUE(shownWhole());
    const QString blocker = photo("blocker.tif", 4, 4);
    scripted.fileAnswers = {chosen(blocker + "/out.tif", kTiff)};
    scripted.dialogAnswers = {[](QDialog&) { return int(QDialog::Accepted); }};
    scripted.messageAnswers = {0};
    window->fileSaveAs();
    ASSERT_EQ(scripted.asked.back().kind, "warning");
    EXPECT_FALSE(notice->isVisible()) << "a failed save clears it too";
    EXPECT_TRUE(notice->text().isEmpty());

    // Said again, then a save of another image that leaves nothing out.
    save(deepImage);
    EXPECT_TRUE(shownWhole());
    save(plainImage);
    EXPECT_FALSE(notice->isVisible()) << "the next save clears it";
    EXPECT_TRUE(notice->text().isEmpty());
}

TEST_F(MainWindowTest, NumberedCopySavesOnlyThroughSaveAs) {
    appSettings()->writeEntry("save_dialog/ask_overwrite", false);
    const QString a = photo("a.tif");
    window->openFile(a);
    window->openFile(a);
    ASSERT_EQ(active()->metadata().fileName(), "a_2.tif");
    active()->setModified(true);
    scripted.fileAnswers = {FileAnswer{}};
    window->fileSave();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "save");
    EXPECT_FALSE(QFile::exists(home() + "/a_2.tif"));
    EXPECT_TRUE(active()->isModified());

    // The original saves over its own file without a question.
    window->activateImage(window->records()[0]->image());
    active()->setModified(true);
    window->fileSave();
    EXPECT_EQ(scripted.asked.size(), 1u);
    EXPECT_FALSE(active()->isModified());
    EXPECT_TRUE(active()->wasSaved());
}

TEST_F(MainWindowTest, LoadUndoBufferKeepsTheModifiedFlag) {
    const QString a = photo("a.tif");
    window->openFile(a);
    for (bool modified : {true, false}) {
        active()->setModified(modified);
        scripted.fileAnswers = {chosen(a)};
        window->fileLoadUndoBuffer();
        EXPECT_EQ(active()->isModified(), modified);
        EXPECT_EQ(active()->undoState(), JUndoState::Committed);
    }
    EXPECT_EQ(scripted.texts().filter("Unable").size(), 0);
}

// The loaded original is there to be brushed back in: a load that worked
// raises the Fadewand, one that failed leaves the panels alone.
TEST_F(MainWindowTest, LoadUndoBufferRaisesTheFadewandWhenItWorks) {
    window->openFile(photo("a.tif"));
    ToolStack* tools = window->toolStack(0);
    ASSERT_EQ(tools->currentTool(), window->noiseProfiler());
    scripted.fileAnswers = {chosen(photo("small.tif", 20, 10))};
    scripted.messageAnswers = {0};
    window->fileLoadUndoBuffer();
    ASSERT_EQ(scripted.texts().filter("Unable").size(), 1);
    EXPECT_EQ(tools->currentTool(), window->noiseProfiler());

    scripted.fileAnswers = {chosen(photo("a.tif"))};
    window->fileLoadUndoBuffer();
    EXPECT_EQ(scripted.texts().filter("Unable").size(), 1);
    EXPECT_EQ(tools->currentTool(), window->undoBrush());
}

// Opening several files at once, a box must say which one failed: each box
// names the file, then gives the reader's own text.
TEST_F(MainWindowTest, FileErrorsNameTheFile) {
    auto writeBytes = [&](const QString& name, const QByteArray& bytes) {
        const QString path = home() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    auto readerText = [](const QString& path, JImage& image, JLoadMode mode) {
        JStatus quiet;
        try {
            readImageFile(path, image, mode, &quiet);
        } catch (const JEx& e) {
            return e.message();
        }
        return QString("(no error)");
    };
    const QString damaged = writeBytes("damaged.tif", QByteArray("II*\0garbage, no directory"));
    const QString notAnImage = writeBytes("notes.txt", QByteArray("just words"));
    const QString good = photo("a.tif");
    const QString small = photo("small.tif", 20, 10);
    JImage probe(1, 1);
    const QString damagedText = readerText(damaged, probe, JLoadMode::Open);
    const QString typeText = readerText(notAnImage, probe, JLoadMode::Open);
    JImage sized(40, 30);
    const QString sizeText = readerText(small, sized, JLoadMode::UndoBuffer);
    ASSERT_EQ(sizeText, "Size of undo image does not match current image");

    scripted.messageAnswers = {0, 0};
    window->openFile(damaged);
    window->openFile(notAnImage);
    EXPECT_EQ(scripted.texts(),
              (QStringList{"Unable to open image " + damaged + ".\n" + damagedText,
                           "Unable to open image " + notAnImage + ".\n" + typeText}));
    EXPECT_TRUE(window->records().empty());

    window->openFile(good);
    scripted.asked.clear();
    scripted.fileAnswers = {chosen(small)};
    scripted.messageAnswers = {0};
    window->fileLoadUndoBuffer();
    ASSERT_EQ(scripted.asked.size(), 2u);  // the chooser, then the box
    EXPECT_EQ(scripted.asked[1].kind, "warning");
    EXPECT_EQ(scripted.asked[1].text, "Unable to load undo buffer: " + small + ".\n" + sizeText);

    // The file went bad on disk after it was opened.
    QFile::remove(good);
    writeBytes("a.tif", QByteArray("II*\0garbage, no directory"));
    const QString revertText = readerText(good, probe, JLoadMode::Open);
    scripted.asked.clear();
    scripted.messageAnswers = {0};
    window->fileRevert();
    EXPECT_EQ(scripted.texts(), QStringList{"Revert failed: " + good + ".\n" + revertText});
}

// The choosers start in folders that exist. Unset, the defaults point into
// the program's folder, where there is no Images folder: Open and Load undo
// buffer start in the user's pictures, Save As beside the image. A stored
// folder that is gone does the same.
TEST_F(MainWindowTest, ChoosersStartInFoldersThatExist) {
    ASSERT_FALSE(QFileInfo::exists(appSettings()->imagesDir()));
    ASSERT_TRUE(QDir().mkpath(home() + "/Pictures"));
    ASSERT_TRUE(QDir().mkpath(home() + "/shots"));
    const QString pictures = home() + "/Pictures";
    window->openFile(photo("shots/a.tif"));
    ASSERT_NE(window->activeRecord(), nullptr);

    for (const char* stored : {"", "/gone"}) {
        if (*stored) {
            for (const char* key : {"open_dlg/dir", "load_undo_dlg/dir", "save_dialog/dir"})
                appSettings()->writeEntry(key, home() + stored);
        }
        scripted.asked.clear();
        scripted.fileAnswers = {FileAnswer{}, FileAnswer{}, FileAnswer{}};
        window->fileOpen();
        window->fileLoadUndoBuffer();
        window->fileSaveAs();
        ASSERT_EQ(scripted.asked.size(), 3u) << stored;
        EXPECT_EQ(scripted.asked[0].text, pictures) << "open, stored " << stored;
        EXPECT_EQ(scripted.asked[1].text, pictures) << "undo buffer, stored " << stored;
        EXPECT_EQ(scripted.asked[2].text, home() + "/shots/a_filtered.tif")
            << "save as, stored " << stored;
    }
}

TEST_F(MainWindowTest, CloseKeepsImageWhenSaveIsCancelled) {
    window->openFile(photo("a.tif"));
    active()->setModified(true);
    scripted.messageAnswers = {0};  // Yes, save; then the chooser is cancelled
    scripted.fileAnswers = {FileAnswer{}};
    window->fileClose();
    EXPECT_EQ(window->records().size(), 1u);
    EXPECT_EQ(scripted.asked[0].text, "Save changes to a.tif before closing?");
    EXPECT_EQ(scripted.asked[1].kind, "save");
}

TEST_F(MainWindowTest, QuittingAsksInOrderAndCancelKeepsTheRest) {
    window->openFile(photo("a.tif"));
    window->openFile(photo("b.tif"));
    for (ImageRecord* r : window->records())
        r->image()->setModified(true);
    scripted.messageAnswers = {1, 2};  // No for a.tif, Cancel for b.tif
    EXPECT_FALSE(window->close());
    EXPECT_EQ(scripted.texts(), (QStringList{"Save changes to a.tif before closing?",
                                             "Save changes to b.tif before closing?"}));
    ASSERT_EQ(window->records().size(), 1u);
    EXPECT_EQ(window->records()[0]->image()->metadata().fileName(), "b.tif");
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, ViewModesSpreadPages) {
    window->openFile(photo("a.tif"));
    for (auto mode : {&MainWindow::viewSplitH, &MainWindow::viewSplitV, &MainWindow::viewSplit4,
                      &MainWindow::viewSingle}) {
        (window.get()->*mode)();
        EXPECT_EQ(window->imageStack(0)->count(), 1);
        for (int s = 1; s < 4; ++s)
            EXPECT_EQ(window->imageStack(s)->count(), 0);
    }
    for (const char* n : {"b.tif", "c.tif", "d.tif", "e.tif"})
        window->openFile(photo(n));
    window->viewSplit4();
    EXPECT_EQ(window->imageStack(0)->count(), 2);
    for (int s = 1; s < 4; ++s) {
        EXPECT_EQ(window->imageStack(s)->count(), 1);
        EXPECT_TRUE(window->imageStack(s)->isVisible());
    }
    window->viewSingle();
    EXPECT_EQ(window->imageStack(0)->count(), 5);
    EXPECT_FALSE(window->imageStack(1)->isVisible());
}

// However a stack comes to show a page (the wheel or a key on its tab bar, a
// click on a tab, a change of layout), the page shown in the active image's
// stack is the active image: its tab has the mark, the caption names it, and
// every command acts on it.
TEST_F(MainWindowTest, APageTheTabBarShowsIsTheActiveImage) {
    for (const char* n : {"a.tif", "b.tif", "c.tif"})
        window->openFile(photo(n));
    QTabBar* bar = window->imageStack(0)->tabBar();
    ASSERT_EQ(bar->currentIndex(), 2);
    auto wheel = [&](int delta) {
        const QPointF at = bar->tabRect(bar->currentIndex()).center();
        QWheelEvent event(at, bar->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &event);
    };
    const struct {
        const char* way;
        std::function<void()> act;
        const char* shown;
    } ways[] = {
        {"wheel", [&] { wheel(120); }, "b.tif"},
        {"key", [&] { QTest::keyClick(bar, Qt::Key_Left); }, "a.tif"},
        {"click", [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center()); },
         "c.tif"},
        {"wheel back", [&] { wheel(120); }, "b.tif"},
        {"split", [&] { window->viewSplit4(); }, "b.tif"},
        {"merge", [&] { window->viewSingle(); }, "b.tif"},
    };
    for (const auto& w : ways) {
        w.act();
        ASSERT_NE(window->activeRecord(), nullptr) << w.way;
        ImageViewer* active = window->activeRecord()->viewer();
        EXPECT_EQ(active->image()->metadata().fileName(), w.shown) << w.way;
        // The stack that holds it shows it, with the mark on its tab only.
        ImageStack* holder = nullptr;
        for (int s = 0; s < 4; ++s)
            if (window->imageStack(s)->indexOf(active) >= 0)
                holder = window->imageStack(s);
        ASSERT_NE(holder, nullptr) << w.way;
        EXPECT_EQ(holder->currentPage(), active) << w.way;
        QTabBar* tabs = holder->tabBar();
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_EQ(tabs->tabIcon(i).isNull(), i != tabs->currentIndex())
                << w.way << " tab " << i;
        window->idle();
        EXPECT_TRUE(window->windowTitle().startsWith(QString("Calvora -- [") + w.shown))
            << w.way << ": " << window->windowTitle().toStdString();
    }
}

TEST_F(MainWindowTest, FrameMenusAndActions) {
    QStringList menus;
    for (QAction* a : window->menuBar()->actions())
        menus << (a->isSeparator() ? "|" : a->text());
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Tools", "&Profiles", "&View", "|", "&Help"}));
    QStringList file;
    for (QAction* a : window->fileMenu()->actions())
        file << (a->isSeparator()
                     ? "|"
                     : a->text() + (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString()));
    EXPECT_EQ(file, (QStringList{"&Open... Ctrl+O", "Close Ctrl+W", "&Save Ctrl+S",
                                 "Save As... Ctrl+Shift+S", "|", "Revert", "Load undo buffer...",
                                 "Open profiling chart", "|", "Batch process...", "|",
                                 "Install noise profiles...", "|", "Exit Ctrl+Q"}));
    for (QActionGroup* g : {window->channelActions(), window->layoutActions()}) {
        int on = 0;
        for (QAction* a : g->actions())
            on += a->isChecked();
        EXPECT_EQ(on, 1);
        EXPECT_TRUE(g->isExclusive());
    }
    EXPECT_EQ(window->channelActions()->checkedAction()->text(), "View all channels");
    EXPECT_EQ(window->layoutActions()->checkedAction()->text(), "View single window");
    EXPECT_FALSE(window->progressBar()->isVisible());
    EXPECT_GE(window->centralWidget()->minimumWidth(), 750);
}

// F2 and the What's This button explain every command: each action of the
// menus and the tool bar has its help, about its own subject, and the tool
// bar's buttons carry their action's help. The before/after action is in no
// menu and on no button, so nothing can ask it.
TEST_F(MainWindowTest, EveryActionHasWhatsThisHelp) {
    const struct {
        const char* status;  // the action, by its status-bar text
        const char* subject;
    } table[] = {
        {"Open an image file", "Open"},
        {"Close active image", "Close"},
        {"Save active image", "Save"},
        {"Save active image to different file", "Save As"},
        {"Reload image from disk", "Revert"},
        {"Load image into undo buffer", "undo buffer"},
        {"Open calibration_chart.jpg", "chart"},
        {"Filter multiple images in a batch", "batch"},
        {"Copy noise profiles to correct locations", "noise profiles"},
        {"Quit application", "Exit"},
        {"Undo changes", "Undo"},
        {"Undo one brush stroke", "stroke"},
        {"Undo all brush strokes", "all recent brush strokes"},
        {"Redo changes", "Redo"},
        {"Redo one brush stroke", "stroke"},
        {"Redo all brush strokes", "brush strokes"},
        {"Save checkpoint", "snapshot"},
        {"Revert to checkpoint", "snapshot"},
        {"Discard checkpoint", "snapshot"},
        {"Configure application settings", "preferences"},
        {"Clear registry items", "defaults"},
        {"Increase view magnification", "increases the magnification"},
        {"Decrease view magnification", "decreases the magnification"},
        {"Set view to 100% magnification", "1:1"},
        {"Fit view to window", "fits the whole image"},
        {"View all color channels", "full colour"},
        {"View luminance (Y) channel", "luminance"},
        {"View red-green chroma (Cr) channel", "red-green"},
        {"View blue-yellow chroma (Cb) channel", "blue-yellow"},
        {"View red channel", "red component"},
        {"View green channel", "green component"},
        {"View blue channel", "blue component"},
        {"Activate noise profiler", "Noise Profiler"},
        {"Activate noise filter", "Noise Filter"},
        {"Activate the Fadewand", "Fadewand"},
        {"Activate auto processor", "Auto Processor"},
        {"Activate file information viewer", "Info"},
        {"Activate EXIF viewer", "EXIF"},
        {"Activate IPTC viewer", "IPTC"},
        {"Rotate image left by 90 degrees", "counter-clockwise"},
        {"Rotate image right by 90 degrees", "clockwise"},
        {"Rotate image by 180 degrees", "upside down"},
        {"View a single image", "one stack"},
        {"Split view into two side-by-side panes", "side by side"},
        {"Split view into two above-and-below panes", "one above the other"},
        {"Split view into four panes", "four stacks"},
        {"View documentation", "documentation"},
        {"About Calvora", "version"},
    };
    QList<QAction*> actions;
    for (QAction* m : window->menuBar()->actions())
        if (m->menu())
            for (QAction* a : m->menu()->actions())
                if (!a->isSeparator() && !actions.contains(a))
                    actions << a;
    QHash<QString, QAction*> byStatus;
    for (QAction* a : actions)
        byStatus.insert(a->statusTip(), a);
    for (const auto& row : table) {
        SCOPED_TRACE(row.status);
        QAction* a = byStatus.value(row.status);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->whatsThis().contains(row.subject, Qt::CaseInsensitive))
            << a->whatsThis().toStdString();
    }
    EXPECT_EQ(actions.size(), qsizetype(std::size(table)));
    for (QAction* a : actions)
        EXPECT_FALSE(a->whatsThis().isEmpty()) << a->text().toStdString();

    QToolBar* bar = window->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    for (QAction* a : bar->actions()) {
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a))) {
            EXPECT_FALSE(button->whatsThis().isEmpty()) << a->text().toStdString();
        }
    }
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}

// File > Batch process runs a new batch dialog each time, deleted when it ends.
TEST_F(MainWindowTest, BatchProcessRunsANewDialogEachTime) {
    QPointer<BatchDlg> seen[2];
    for (QPointer<BatchDlg>& dlg : seen) {
        QTimer::singleShot(0, [&] {
            dlg = BatchDlg::current();
            ASSERT_TRUE(dlg);
            EXPECT_TRUE(dlg->isVisible());
            dlg->doneBtn->click();
        });
        window->fileBatchProcess();
        EXPECT_EQ(BatchDlg::current(), nullptr);
    }
    EXPECT_TRUE(seen[0].isNull() && seen[1].isNull()) << "both dialogs deleted";
}

// Install noise profiles with a damaged file between good ones (by name):
// every good one is installed, and the report names the damaged one, with
// markup in its name shown as text, and how many were installed.
TEST_F(MainWindowTest, InstallProfilesTakesEveryGoodFileAndNamesTheDamagedOnes) {
    const QString src = home() + "/incoming";
    ASSERT_TRUE(QDir().mkpath(src));
    for (const char* name : {"a.nzp", "c.nzp"}) {
        JNoiseProfile profile;
        JProfileHeader header;
        header.maker.set("Tarncam");
        header.model.set("T1");
        profile.setHeader(header);
        profile.save(src + "/" + name);
    }
    QFile damaged(src + "/b<i>x.nzp");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a profile");
    damaged.close();

    scripted.folderAnswers = {src};
    window->fileInstallProfiles();
    ASSERT_EQ(scripted.asked.size(), 2u) << scripted.texts().join("|").toStdString();
    EXPECT_EQ(scripted.asked[1].kind, "textbox");
    const QString library = JProfileLibrary::instance().folder() + "/Tarncam/T1/";
    const QString text = scripted.asked[1].text;
    const QString head = "2 of 3 profiles installed. These files were not installed:<br>\n" + src +
                         "/b&lt;i&gt;x.nzp: ";
    EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
    EXPECT_TRUE(text.endsWith("<br>\n<br>\nInstalled profiles:<br>\n" + library + "a.nzp<br>\n" +
                              library + "c.nzp"))
        << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(library + "a.nzp"));
    EXPECT_TRUE(QFileInfo::exists(library + "c.nzp"));
}
