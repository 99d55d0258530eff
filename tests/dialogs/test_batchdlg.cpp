// The batch dialog over the program's one batch engine: folders added with
// the selected folder's settings, the file view's blocks, texts and colours,
// the summary, the option slots, the input boxes' refusals, batch files saved
// and opened through the slots, runs with their log, Cancel, Escape, close
// and Hide, clicks that arrive in the middle of a scan, and the dialog's life
// from one use to the next.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <random>

#include "batch/jbatch.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jtilecache.h"
#include "dialogs/batchdlg.h"
#include "dialogtest.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "support/memimage.h"
#include "support/tempdir.h"
#include "support/testimagefile.h"
#include "ui/dialogdepth.h"

namespace {

// Four flat, noisy quadrants: the automatic profiler finds its regions.
void writeQuadrants(const QString& path, uint32_t seed) {
    constexpr int32_t kSize = 256;
    static const float colours[4][3] = {
        {0.25f, 0.30f, 0.55f}, {0.70f, 0.60f, 0.40f}, {0.45f, 0.45f, 0.45f}, {0.30f, 0.55f, 0.35f}};
    MemImage image(kSize, kSize);
    std::mt19937 rng(seed);
    // A deviation of 0.03 on the 0 to 1 scale is about 1966 of 65535 steps.
    std::normal_distribution<float> noise(0.0f, 0.03f);
    // The clamp keeps noise that leaves the 0 to 1 range from wrapping round in the 16-bit value.
    const auto to16 = [](float v) {
        return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
    };
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            // The row picks 0 or 2 and the column adds 0 or 1. With halves of 128, pixel (200, 50)
            // takes colour 0 + 1 = 1 and pixel (10, 200) takes colour 2 + 0 = 2.
            const float* c = colours[(y < kSize / 2 ? 0 : 2) + (x < kSize / 2 ? 0 : 1)];
            // Braces evaluate their values from left to right, so the three draws from rng keep a
            // fixed order and a seed always gives the same picture.
            image.at(x, y) = JPixel16{to16(c[0] + noise(rng)), to16(c[1] + noise(rng)),
                                      to16(c[2] + noise(rng)), 65535};
        }
    writeTestImage(path, image);
}

// A file that a scan takes by its name alone.
void touch(const QString& path) {
    // A failed ASSERT leaves only this helper: the test is marked as failed but its body goes on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

QStringList paragraphs(const QTextEdit* edit) {
    QStringList out;
    // A block is a paragraph. Lines parted by QChar::LineSeparator stay in one block, so the
    // view's record of a file counts once however many lines it has.
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    // An empty QTextDocument still has one empty block; it must count as no paragraph for the size
    // checks to mean files or log lines.
    if (out.size() == 1 && out[0].isEmpty())
        out.clear();
    return out;
}

// The colour the view shows `text` in (invalid: the view's own). Plain texts
// run together with their neighbours into one fragment.
QColor colourOf(const QTextEdit* edit, const QString& text) {
    // The first fragment that contains the text wins, so a text should occur in one colour only in
    // the view under test.
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text)) {
                const QBrush brush = it.fragment().charFormat().foreground();
                return brush.style() == Qt::NoBrush ? QColor() : brush.color();
            }
    // The failure is needed besides the return value: an invalid colour alone would pass for text
    // in the view's own colour.
    ADD_FAILURE() << "no fragment " << text.toStdString();
    return QColor();
}

// Every entry of the engine goes before and after each test, so that the
// tests share the one engine as the program's dialogs do.
void clearEngine() {
    // Always removes the first entry, as the later ones move up, until none is left.
    while (JBatch::instance()->dirCount() > 0)
        JBatch::instance()->removeDir(0);
}

// Ties one temporary folder, one dialog and the shared engine to each test. Tests reach the dialog
// through its widgets and read the result from the engine's entries, so both sides of a slot are
// checked.
class BatchDlgTest : public DialogTest {
protected:
    void SetUp() override {
        // The base class comes first because it creates the settings store that the dialog's code
        // works with.
        DialogTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        clearEngine();
    }
    void TearDown() override {
        // The dialog goes before the entries it shows, and with it the connections that tests made
        // with it as context. The base class comes last, since it checks for leftover answers and
        // ends the GUI fixture.
        dlg.reset();
        clearEngine();
        if (m_cache)
            g_tileCache.shutdown();
        DialogTest::TearDown();
    }
    // Called by the tests that process real images; the flag makes TearDown shut down only a cache
    // that was started. The size is 64 * 1048576 = 67108864 bytes.
    void startTileCache() {
        g_tileCache.init(dir.file("scratch.tmp"), int64_t(64) << 20, false, false);
        m_cache = true;
    }
    // The dialog is built on first use, so a test can prepare files or the engine before it
    // exists. After dlg.reset() the next call builds a new one over the same entries.
    BatchDlg& dialog() {
        if (!dlg)
            dlg = std::make_unique<BatchDlg>(nullptr, "batch dlg", true);
        return *dlg;
    }
    // Adds a folder through the Add button.
    void add(const QString& folder) {
        // The answer must be queued before the click, because click() runs the whole slot, prompt
        // included, before it returns.
        prompts.folderAnswers.push_back(folder);
        dialog().addBtn->click();
    }
    // Gives the engine's live entry, not a copy, so a check sees what a slot has just written. Do
    // not keep the pointer past the removal of its folder.
    JBatchDirInfo* entry(int i) { return JBatch::instance()->dir(i); }

    TestDir dir;
    std::unique_ptr<BatchDlg> dlg;

private:
    bool m_cache = false;
};

// The line that closes a file's block in the view.
const QString kDashes(53, QLatin1Char('-'));

}  // namespace

// ---------------------------------------------------------------- the form

TEST_F(BatchDlgTest, FormTextsAndLimits) {
    BatchDlg& d = dialog();
    EXPECT_EQ(d.objectName(), "batch dlg");
    // Without arguments the dialog falls back to its class name; this second one is gone at the
    // end of the statement.
    EXPECT_EQ(BatchDlg().objectName(), "BatchDlg");
    EXPECT_EQ(d.windowTitle(), "Batch process");
    EXPECT_EQ(d.minimumSize(), QSize(750, 500));
    EXPECT_EQ(d.maximumSize(), QSize(1200, 1200));
    // The trailing blanks and the spelling are the program's own.
    EXPECT_EQ(d.includeJPEGChkBox->toolTip(), "Include JPEG images ");
    EXPECT_EQ(d.filterCombo->itemText(1), "Use specified settings file ");
    EXPECT_EQ(d.groupBox2_2->title(), "FIlter settings");
    const QStringList dest = {"Same directory as original", "Child of original directory",
                              "Specified directory"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.destCombo->itemText(i), dest[i]);
    EXPECT_EQ(d.mainTabs->tabText(0), "Settings");
    EXPECT_EQ(d.mainTabs->tabText(1), "Log");
    // No folder: nothing to edit, run or save; the run's Cancel is off.
    for (QWidget* w : std::initializer_list<QWidget*>{d.removeBtn, d.optionTabs, d.executeBtn,
                                                      d.saveBtn, d.backgroundChkBox, d.cancelBtn})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // Hide is the exception to the disabled controls: it works with no folder and no run.
    EXPECT_TRUE(d.hideBtn->isEnabled());
    EXPECT_TRUE(d.fileView->toPlainText().isEmpty());
    // The small font on the controls, the program's own on the group titles.
    EXPECT_EQ(d.includeJPEGChkBox->font().pointSize(), 8);
    // Qt hands a parent's font down to its children, so the titles are checked too: the small font
    // must not have spread to them.
    EXPECT_NE(d.groupBox8->font().pointSize(), 8);
}

// ---------------------------------------------------------------- folders and the view

TEST_F(BatchDlgTest, NewFolderTakesTheSelectedFoldersSettings) {
    touch(dir.file("A/a.tif"));
    touch(dir.file("B/b.tif"));
    add(dir.file("A"));
    ASSERT_EQ(JBatch::instance()->dirCount(), 1);
    EXPECT_EQ(entry(0)->format, "tif");  // the first folder: the defaults
    BatchDlg& d = dialog();
    d.formatCombo->setCurrentIndex(1);
    // Setting the index only changes what the box shows. The slot that writes to the entry listens
    // to activated, which Qt emits for a user's choice, so the test emits it.
    emit d.formatCombo->activated(1);
    EXPECT_EQ(entry(0)->format, "jpg");
    add(dir.file("B"));
    ASSERT_EQ(JBatch::instance()->dirCount(), 2);
    // B was never edited: the value comes from A, which was selected when B was added.
    EXPECT_EQ(entry(1)->format, "jpg");
    EXPECT_EQ(entry(1)->path, dir.file("B"));
    EXPECT_EQ(d.dirListBox->currentRow(), 1);
    EXPECT_EQ(d.formatCombo->currentIndex(), 1);
    // The view shows the selected folder alone, here the one file of B, not both folders together.
    EXPECT_EQ(paragraphs(d.fileView).size(), 1);
    EXPECT_TRUE(d.removeBtn->isEnabled());
    EXPECT_TRUE(d.executeBtn->isEnabled());

    d.removeBtn->click();
    EXPECT_EQ(JBatch::instance()->dirCount(), 1);
    EXPECT_EQ(d.dirListBox->count(), 1);
    // With the selected last row gone, the selection moves to the row that is left.
    EXPECT_EQ(d.dirListBox->currentRow(), 0);
}

TEST_F(BatchDlgTest, BlockAndSummaryOfAFolder) {
    // The names are made out of order and one has a foreign extension: the view must list a.tif,
    // b.jpg and c.tif sorted and leave out notes.txt.
    for (const char* name : {"c.tif", "a.tif", "b.jpg", "notes.txt"})
        touch(dir.file(QString("in/") + name));
    add(dir.file("in"));
    BatchDlg& d = dialog();
    const QStringList blocks = paragraphs(d.fileView);
    ASSERT_EQ(blocks.size(), 3);
    const QString in = dir.file("in");
    // The five lines of a record are parted by line separators, so they are compared as one
    // paragraph.
    EXPECT_EQ(blocks[0],
              QString(in + "/a.tif --> " + in + "/filtered/a_filtered.tif" + QChar::LineSeparator +
                      "    Profile: Auto profile" + QChar::LineSeparator +
                      "    Filter: Default settings" + QChar::LineSeparator + "    Action: Create" +
                      QChar::LineSeparator + kDashes));
    EXPECT_TRUE(blocks[2].startsWith(in + "/c.tif --> "));
    EXPECT_EQ(d.statusLbl->text(), "3 files total; 3 files selected; 0 warnings ");
}

TEST_F(BatchDlgTest, ActionsInTheViewWithTheirColours) {
    touch(dir.file("in/a.tif"));
    touch(dir.file("in/b.tif"));
    // The existing output makes a.tif a name conflict, while b.tif has none and is created.
    touch(dir.file("in/filtered/a_filtered.tif"));
    add(dir.file("in"));
    BatchDlg& d = dialog();
    EXPECT_EQ(colourOf(d.fileView, "Skip (name conflict)"), QColor("#ff0000"));
    EXPECT_EQ(colourOf(d.fileView, "Create"), QColor());
    // One warning for the skipped file; the second folder counts in the total.
    EXPECT_EQ(d.statusLbl->text(),
              "2 files total; 2 files selected; <font color=\"#ff0000\">1 warnings</font>");
    // The same conflict becomes an overwrite, which has its own colour but is no warning, so the
    // count falls from 1 to 0.
    d.overwriteChkBox->click();
    EXPECT_TRUE(entry(0)->overwrite);
    EXPECT_EQ(colourOf(d.fileView, "Overwrite"), QColor("#7f00ff"));
    EXPECT_EQ(d.statusLbl->text(), "2 files total; 2 files selected; 0 warnings ");
}

TEST_F(BatchDlgTest, FolderWithoutDestinationIsAWarning) {
    touch(dir.file("in/a.tif"));
    add(dir.file("in"));
    BatchDlg& d = dialog();
    // Index 2 is the specified directory. Its path is still empty, which gives one warning for the
    // one file.
    d.destCombo->setCurrentIndex(2);
    emit d.destCombo->activated(2);
    EXPECT_TRUE(d.dstDirEdit->isEnabled());
    EXPECT_EQ(colourOf(d.fileView, "No destination folder specified"), QColor("#ff0000"));
    EXPECT_EQ(d.statusLbl->text(),
              "1 files total; 1 files selected; <font color=\"#ff0000\">1 warnings</font>");
    d.destCombo->setCurrentIndex(0);
    emit d.destCombo->activated(0);
    // Writing beside the originals needs no folder name, so both the box and its button go off and
    // the text is cleared.
    EXPECT_FALSE(d.dstDirEdit->isEnabled());
    EXPECT_FALSE(d.destDirBtn->isEnabled());
    EXPECT_TRUE(d.dstDirEdit->text().isEmpty());
}

TEST_F(BatchDlgTest, NamesAreShownAsTheyAre) {
    const QString folder = dir.file("a<b>&c");
    // The name holds a real tag and the five characters of an entity. Text put into the view as
    // HTML would lose the tag and turn the entity into a single character.
    touch(folder + "/x<i>&amp;.tif");
    add(folder);
    BatchDlg& d = dialog();
    EXPECT_TRUE(d.fileView->toPlainText().startsWith(folder + "/x<i>&amp;.tif --> "));
    // A tip takes text with a tag for markup: it must show the name, not
    // "a" and a bold "&c".
    const QString tip = d.dirListBox->item(0)->toolTip();
    QTextDocument shown;
    // Reads the tip back as rich text, the way a tool tip shows it.
    shown.setHtml(tip);
    // Escaping alone is not enough: if Qt did not take the tip for rich text, it would show the
    // escapes themselves.
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
    EXPECT_EQ(shown.toPlainText(), folder) << tip.toStdString();
}

// ---------------------------------------------------------------- record texts

namespace {

// One state of a folder and file with what the view must say of it. An invalid colour means the
// view's own, and warnings is the count for this one file.
struct RecordCase {
    const char* name;
    std::function<void(JBatchDirInfo&, JBatchFileInfo&)> set;
    QString profile, filter, action;
    QColor profileColour, filterColour, actionColour;
    int warnings;
};

// Makes a failure message print the case's name instead of the bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

const QColor kRed("#ff0000");
const QColor kViolet("#7f00ff");

const RecordCase kRecordCases[] = {
    {"AutoProfileCreate", [](JBatchDirInfo&, JBatchFileInfo&) {}, "Auto profile",
     "Default settings", "Create", QColor(), QColor(), QColor(), 0},
    {"MatchFailed",
     [](JBatchDirInfo& d, JBatchFileInfo& f) {
         // Folder and file both get the policy, but no profile path is set; that path is all that
         // parts this case from Matched.
         d.profilePolicy = f.profileSource = JBatchProfilePolicy::ExifMatch;
     },
     "Match failed", "Default settings", "Create", kRed, QColor(), QColor(), 1},
    {"Matched",
     [](JBatchDirInfo& d, JBatchFileInfo& f) {
         d.profilePolicy = f.profileSource = JBatchProfilePolicy::ExifMatch;
         // Only the last extension and the folder are dropped for display: "Cam ISO 400.v2.nzp"
         // becomes "Cam ISO 400.v2", with the inner dot kept.
         f.profilePath = "/p/Cam ISO 400.v2.nzp";
     },
     "Matched Cam ISO 400.v2", "Default settings", "Create", QColor(), QColor(), QColor(), 0},
    {"NoProfileSpecified",
     [](JBatchDirInfo& d, JBatchFileInfo& f) {
         d.profilePolicy = f.profileSource = JBatchProfilePolicy::SpecifiedFile;
     },
     "No profile specified", "Default settings", "Create", kRed, QColor(), QColor(), 1},
    {"UserProfileAndSettings",
     [](JBatchDirInfo& d, JBatchFileInfo& f) {
         d.profilePolicy = f.profileSource = JBatchProfilePolicy::SpecifiedFile;
         d.profileFile = f.profilePath = "/p/a.nzp";
         d.useDefaultFilter = false;
         // The path is set on the folder and on the file, as the profile is above.
         d.filterFile = f.filterFile = "/f/a.nzf";
     },
     "User specified", "User specified", "Create", QColor(), QColor(), QColor(), 0},
    {"NoSettingsFile", [](JBatchDirInfo& d, JBatchFileInfo&) { d.useDefaultFilter = false; },
     "Auto profile", "No settings file specified", "Create", QColor(), kRed, QColor(), 1},
    {"Skip", [](JBatchDirInfo&, JBatchFileInfo& f) { f.outputExists = f.skip = true; },
     "Auto profile", "Default settings", "Skip (name conflict)", QColor(), QColor(), kRed, 1},
    {"Overwrite", [](JBatchDirInfo&, JBatchFileInfo& f) { f.outputExists = true; }, "Auto profile",
     "Default settings", "Overwrite", QColor(), QColor(), kViolet, 0},
    {"EverythingWrong",
     [](JBatchDirInfo& d, JBatchFileInfo& f) {
         d.profilePolicy = f.profileSource = JBatchProfilePolicy::ExifMatch;
         d.useDefaultFilter = false;
         f.outputExists = f.skip = true;
         // The missing output path is the fourth warning, after the failed match, the missing
         // settings file and the skip. None of the three texts mentions it.
         f.outputPath.clear();
     },
     "Match failed", "No settings file specified", "Skip (name conflict)", kRed, kRed, kRed, 4},
};

class RecordTexts : public BatchDlgTest, public ::testing::WithParamInterface<RecordCase> {};

}  // namespace

TEST_P(RecordTexts, ProfileFilterActionAndWarnings) {
    dialog();  // fills the texts in the user's language
    const RecordCase& c = GetParam();
    // Each case starts from default records and names only what differs from them.
    JBatchDirInfo d;
    JBatchFileInfo f;
    f.inputPath = "/in/a.tif";
    f.outputPath = "/in/filtered/a_filtered.tif";
    c.set(d, f);
    // The text functions are static and take plain records, so no folder has to be scanned to
    // reach a state.
    const BatchDlg::ViewText profile = BatchDlg::profileText(d, f);
    const BatchDlg::ViewText filter = BatchDlg::filterText(d);
    const BatchDlg::ViewText action = BatchDlg::actionText(f);
    EXPECT_EQ(profile.text, c.profile);
    EXPECT_EQ(profile.colour, c.profileColour);
    EXPECT_EQ(filter.text, c.filter);
    EXPECT_EQ(filter.colour, c.filterColour);
    EXPECT_EQ(action.text, c.action);
    EXPECT_EQ(action.colour, c.actionColour);
    EXPECT_EQ(BatchDlg::warnings(d, f), c.warnings);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(States, RecordTexts, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- option slots

namespace {

// What the user does, how the folder's entry must look afterwards, and whether the folder must be
// scanned again.
struct OptionCase {
    const char* name;
    std::function<void(BatchDlg&)> act;
    std::function<bool(const JBatchDirInfo&)> changed;
    bool rescans;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

// Plays a user's choice: the new index first, then the signal that setCurrentIndex leaves out.
template <class Combo>
void choose(Combo* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The negated checks rely on options that are on in a new folder, so one click turns them off.
// Turbo alone expects no rescan.
const OptionCase kOptionCases[] = {
    {"IncludeChildren", [](BatchDlg& d) { d.includeChildrenChkBox->click(); },
     [](const JBatchDirInfo& e) { return e.includeChildren; }, true},
    {"IncludeJpeg", [](BatchDlg& d) { d.includeJPEGChkBox->click(); },
     [](const JBatchDirInfo& e) { return !e.includeJPEG; }, true},
    {"IncludeTiff", [](BatchDlg& d) { d.includeTIFFChkBox->click(); },
     [](const JBatchDirInfo& e) { return !e.includeTIFF; }, true},
    {"ExcludeSuffix", [](BatchDlg& d) { d.excludeSuffixChkBox->click(); },
     [](const JBatchDirInfo& e) { return !e.excludeSuffix; }, true},
    {"Turbo", [](BatchDlg& d) { d.turboChkBox->click(); },
     [](const JBatchDirInfo& e) { return !e.turbo; }, false},
    {"SameFolder", [](BatchDlg& d) { choose(d.destCombo, 0); },
     [](const JBatchDirInfo& e) { return e.destination == JBatchDestination::SourceFolder; }, true},
    {"ExifMatch", [](BatchDlg& d) { choose(d.profileCombo, 0); },
     [](const JBatchDirInfo& e) { return e.profilePolicy == JBatchProfilePolicy::ExifMatch; },
     true},
    {"SpecifiedSettings", [](BatchDlg& d) { choose(d.filterCombo, 1); },
     [](const JBatchDirInfo& e) { return !e.useDefaultFilter; }, true},
};

class OptionSlots : public BatchDlgTest, public ::testing::WithParamInterface<OptionCase> {};

}  // namespace

TEST_P(OptionSlots, WriteTheirFieldAndRescan) {
    touch(dir.file("in/a.tif"));
    // One file of each type, so that switching off JPEG or TIFF still leaves a file for the rescan
    // to report.
    touch(dir.file("in/b.jpg"));
    add(dir.file("in"));
    int scanned = 0;
    // Connected after the folder was added, so that first scan is not counted. The dialog is the
    // context object, which ends the connection before TearDown clears the engine.
    QObject::connect(JBatch::instance(), &JBatch::onUpdateFile, &dialog(), [&] { ++scanned; });
    GetParam().act(dialog());
    EXPECT_TRUE(GetParam().changed(*entry(0)));
    // Compares two truths, so a needless rescan fails as surely as a missing one.
    EXPECT_EQ(scanned > 0, GetParam().rescans);
}

INSTANTIATE_TEST_SUITE_P(Controls, OptionSlots, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- input boxes

namespace {

struct InputCase {
    const char* name;
    bool childFolder;  // the child-folder box, else the suffix box
    QString answer;
    QString refusal;  // empty: taken
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

// A slash would turn a name into a path, and the two dot names stand for the folder itself and its
// parent, so these answers are refused with a notice.
const InputCase kInputCases[] = {
    {"SuffixTaken", false, "_nr", ""},
    {"EmptySuffixTaken", false, "", ""},
    {"SuffixWithSlash", false, "_a/b", "A suffix cannot contain \"/\"."},
    {"ChildTaken", true, "done", ""},
    {"ChildWithSlash", true, "a/b", "A child folder name cannot contain \"/\"."},
    {"ChildDot", true, ".", "\".\" cannot name a child folder."},
    {"ChildDotDot", true, "..", "\"..\" cannot name a child folder."},
};

class InputBoxes : public BatchDlgTest, public ::testing::WithParamInterface<InputCase> {};

}  // namespace

TEST_P(InputBoxes, TakeOrRefuseTheName) {
    const InputCase& c = GetParam();
    touch(dir.file("in/a.tif"));
    add(dir.file("in"));
    // A copy, taken before the click, to prove that a refused name leaves the old one in place.
    const JBatchDirInfo before = *entry(0);
    // A new folder writes into a child folder, so destDirBtn asks for a text here rather than for
    // a directory.
    prompts.textAnswers.push_back(c.answer);
    (c.childFolder ? dialog().destDirBtn : dialog().suffixBtn)->click();
    // Both branches name a member of the live entry, so the reference shows the field as it is
    // after the click.
    const QString& field = c.childFolder ? entry(0)->childDirName : entry(0)->suffix;
    if (c.refusal.isEmpty()) {
        EXPECT_EQ(field, c.answer);
        EXPECT_TRUE(prompts.infos().isEmpty());
        EXPECT_EQ((c.childFolder ? dialog().dstDirEdit : dialog().suffixEdit)->text(), c.answer);
    } else {
        EXPECT_EQ(field, c.childFolder ? before.childDirName : before.suffix);
        EXPECT_EQ(prompts.infos(), QStringList({c.refusal}));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, InputBoxes, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchDlgTest, CancelledChoosersChangeNothing) {
    touch(dir.file("in/a.tif"));
    add(dir.file("in"));
    BatchDlg& d = dialog();
    // Index 2 is the policy with a specified file, the one that turns on the button for choosing
    // it.
    choose(d.profileCombo, 2);
    EXPECT_TRUE(d.profileBtn->isEnabled());
    // An answer without files plays a cancelled file chooser; the null string below does the same
    // for the text box.
    prompts.fileAnswers.push_back(FileAnswer{});
    d.profileBtn->click();
    prompts.textAnswers.push_back(QString());
    d.suffixBtn->click();
    EXPECT_TRUE(entry(0)->profileFile.isEmpty());
    // Compared with a default record, so the test does not repeat the default suffix.
    EXPECT_EQ(entry(0)->suffix, JBatchDirInfo().suffix);
    // A chosen profile: its folder is remembered for the next time.
    prompts.fileAnswers.push_back(FileAnswer{{dir.file("profiles/cam.nzp")}, {}});
    d.profileBtn->click();
    EXPECT_EQ(entry(0)->profileFile, dir.file("profiles/cam.nzp"));
    EXPECT_EQ(d.profileEdit->text(), dir.file("profiles/cam.nzp"));
    // The settings keep the folder only, without the file name.
    EXPECT_EQ(settings().readEntry("profile_dlg/dir", ""), dir.file("profiles"));
    EXPECT_TRUE(d.fileView->toPlainText().contains("Profile: User specified"));
}

// ---------------------------------------------------------------- batch files

namespace {

struct SaveCase {
    const char* name;
    QString chosen, written;
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

// The extension is compared without regard to case and added, never swapped: "b.NZB" stays,
// "b.txt" becomes "b.txt.nzb". Only the file name counts, so the ".nzb" inside the folder
// "x.nzb.d" does not stop "b" from getting its own.
const SaveCase kSaveCases[] = {
    {"NoExtension", "b", "b.nzb"},
    {"UpperCaseKept", "b.NZB", "b.NZB"},
    {"OtherExtension", "b.txt", "b.txt.nzb"},
    {"DotInFolderOnly", "x.nzb.d/b", "x.nzb.d/b.nzb"},
};

class SaveNames : public BatchDlgTest, public ::testing::WithParamInterface<SaveCase> {};

}  // namespace

TEST_P(SaveNames, GetTheBatchExtension) {
    touch(dir.file("in/a.tif"));
    add(dir.file("in"));
    // Saving does not create missing folders, so the one in the last case has to exist first.
    QDir().mkpath(dir.file("x.nzb.d"));
    prompts.fileAnswers.push_back(FileAnswer{{dir.file(GetParam().chosen)}, {}});
    dialog().saveBtn->click();
    EXPECT_TRUE(QFileInfo::exists(dir.file(GetParam().written)));
    // Exactly one file beside the result shows that nothing was also written under the chosen
    // name. The image folder is not counted, as QDir::Files lists files only.
    EXPECT_EQ(
        QDir(QFileInfo(dir.file(GetParam().written)).absolutePath()).entryList(QDir::Files).size(),
        1);
    EXPECT_TRUE(prompts.infos().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Names, SaveNames, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchDlgTest, OpenGivesTheSavedEntriesRescanned) {
    touch(dir.file("A/a.tif"));
    touch(dir.file("B/b1.tif"));
    touch(dir.file("B/b2.jpg"));
    add(dir.file("A"));
    // Set on A before B is added, so B inherits "jpg" and the file has a value other than the
    // default to bring back.
    choose(dialog().formatCombo, 1);
    add(dir.file("B"));
    prompts.fileAnswers.push_back(FileAnswer{{dir.file("set")}, {}});
    dialog().saveBtn->click();
    EXPECT_EQ(settings().readEntry("batch/settings_dir", ""), dir.path());

    // Two clicks empty the list, since the selection moves to the remaining row after the first.
    dialog().removeBtn->click();
    dialog().removeBtn->click();
    ASSERT_EQ(JBatch::instance()->dirCount(), 0);
    prompts.fileAnswers.push_back(FileAnswer{{dir.file("set.nzb")}, {}});
    dialog().openBtn->click();
    ASSERT_EQ(JBatch::instance()->dirCount(), 2);
    EXPECT_EQ(entry(0)->path, dir.file("A"));
    EXPECT_EQ(entry(1)->path, dir.file("B"));
    EXPECT_EQ(entry(1)->format, "jpg");
    // The file lists are filled again right after opening, without a click on Refresh.
    EXPECT_EQ(entry(0)->files.size(), 1u);
    EXPECT_EQ(entry(1)->files.size(), 2u);
    EXPECT_EQ(dialog().dirListBox->count(), 2);
    EXPECT_EQ(paragraphs(dialog().fileView).size(), 2);
    // The total covers both folders, 1 + 2 = 3, while the selected count is that of B alone, the
    // last folder.
    EXPECT_EQ(dialog().statusLbl->text(), "3 files total; 2 files selected; 0 warnings ");
}

TEST_F(BatchDlgTest, DamagedBatchFileKeepsTheEntries) {
    touch(dir.file("A/a.tif"));
    add(dir.file("A"));
    QFile bad(dir.file("bad.nzb"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The length is given because the data holds zero bytes, at the first of which a plain string
    // write would stop.
    bad.write("\xff\xdf\x1f\x0e\x00\x00\x00\x14\x00\x00\x00\x05", 12);
    bad.close();
    prompts.fileAnswers.push_back(FileAnswer{{dir.file("bad.nzb")}, {}});
    dialog().openBtn->click();
    EXPECT_EQ(prompts.infos(), QStringList({"Couldn't open batch file:\nInvalid batch file"}));
    // The old entries survive a failed load, so they may be replaced only once the file has been
    // read.
    ASSERT_EQ(JBatch::instance()->dirCount(), 1);
    EXPECT_EQ(entry(0)->path, dir.file("A"));
    EXPECT_EQ(dialog().dirListBox->count(), 1);
    EXPECT_EQ(paragraphs(dialog().fileView).size(), 1);
}

TEST_F(BatchDlgTest, UnwritableBatchFileSaysSo) {
    // Save is off without a folder; an entry is all it needs, with or without files.
    add(dir.file("A"));
    prompts.fileAnswers.push_back(FileAnswer{{dir.file("no/such/folder/b.nzb")}, {}});
    dialog().saveBtn->click();
    ASSERT_EQ(prompts.infos().size(), 1);
    // Only the start is compared, leaving the wording of the reason open.
    EXPECT_TRUE(prompts.infos()[0].startsWith("Couldn't save batch file:\n"));
}

// ---------------------------------------------------------------- runs

namespace {

QStringList logOf(const BatchDlg& d) {
    return paragraphs(d.logText);
}

}  // namespace

TEST_F(BatchDlgTest, ExecuteLogsTheRunAndGivesTheControlsBack) {
    startTileCache();
    writeQuadrants(dir.file("in/a.tif"), 1);
    // This file's output exists, so it is skipped and need not hold an image. Its name also checks
    // that the log shows markup characters as they are.
    touch(dir.file("in/d<b>&c.tif"));
    touch(dir.file("in/filtered/d<b>&c_filtered.tif"));
    add(dir.file("in"));
    BatchDlg& d = dialog();
    // The run's messages belong in the dialog's log; capturing the output shows that none are
    // printed as well.
    testing::internal::CaptureStdout();
    // The click returns only when the run is over, so the checks below see the final state.
    d.executeBtn->click();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(logOf(d), QStringList({"Processing a.tif...", "Skipping d<b>&c.tif", "Done"}));
    EXPECT_TRUE(QFileInfo::exists(dir.file("in/filtered/a_filtered.tif")));
    EXPECT_EQ(d.mainTabs->currentWidget(), d.logPage);
    EXPECT_FALSE(d.cancelBtn->isEnabled());
    // These controls are unusable during a run, and a missed one would leave the dialog stuck
    // afterwards.
    for (QWidget* w :
         std::initializer_list<QWidget*>{d.settingsPage, d.saveBtn, d.openBtn, d.refreshBtn,
                                         d.backgroundChkBox, d.executeBtn, d.doneBtn, d.helpBtn})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    // The bars have a range again: no busy animation at rest.
    EXPECT_LT(d.progressBar1->minimum(), d.progressBar1->maximum());
    EXPECT_LT(d.progressBar2->minimum(), d.progressBar2->maximum());
    EXPECT_TRUE(d.messageLbl1->text().isEmpty());
    // The run rescanned the folder: each file is shown once.
    EXPECT_EQ(paragraphs(d.fileView).size(), 2);
}

namespace {

struct CancelCase {
    const char* name;
    int answer;  // 0 Yes, 1 No
    QStringList log;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

// Yes stops the run before the first image, so no "Processing" line appears. No leaves the log of
// an undisturbed run. "Done" ends both.
const CancelCase kCancelCases[] = {
    {"Yes", 0, {"*** Cancelled by user ***", "Done"}},
    {"No", 1, {"Processing a.tif...", "Done"}},
};

class CancelAnswers : public BatchDlgTest, public ::testing::WithParamInterface<CancelCase> {};

}  // namespace

TEST_P(CancelAnswers, StopOrGoOn) {
    startTileCache();
    writeQuadrants(dir.file("in/a.tif"), 1);
    add(dir.file("in"));
    BatchDlg& d = dialog();
    prompts.messageAnswers.push_back(GetParam().answer);
    // Pressed at the first moment the run lets input through.
    QTimer::singleShot(0, &d, [&d] {
        // The timer was set before the click on executeBtn but is served inside the run, where
        // Cancel is on.
        EXPECT_TRUE(d.cancelBtn->isEnabled());
        d.cancelBtn->click();
    });
    testing::internal::CaptureStdout();
    d.executeBtn->click();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(logOf(d), GetParam().log);
    // Adding the folder was a question too, so the one about cancelling is at index 1.
    ASSERT_EQ(prompts.asked.size(), 2u);  // the folder, then the question
    EXPECT_EQ(prompts.asked[1].text, "Cancel batch process?");
    EXPECT_EQ(prompts.asked[1].caption, "Calvora");
    EXPECT_EQ(prompts.asked[1].buttons, QStringList({"Yes", "No"}));
    // The output exists only after No; Yes must leave no file behind.
    EXPECT_EQ(QFileInfo::exists(dir.file("in/filtered/a_filtered.tif")), GetParam().answer == 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, CancelAnswers, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchDlgTest, CancelDuringTheRunsRescanStopsBeforeTheFirstImage) {
    startTileCache();
    writeQuadrants(dir.file("in/a.tif"), 1);
    add(dir.file("in"));
    BatchDlg& d = dialog();
    prompts.messageAnswers.push_back(0);
    bool pressed = false;
    QObject::connect(JBatch::instance(), &JBatch::onUpdateFile, &d, [&] {
        // isRunning tells the run's own scan from others. The flag is set before the click and
        // limits it to one, as only one answer is queued.
        if (!pressed && d.isRunning()) {
            pressed = true;
            d.cancelBtn->click();
        }
    });
    d.executeBtn->click();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(logOf(d), QStringList({"*** Cancelled by user ***", "Done"}));
    EXPECT_FALSE(QFileInfo::exists(dir.file("in/filtered/a_filtered.tif")));
}

TEST_F(BatchDlgTest, ClicksDuringAScanChangeNothing) {
    touch(dir.file("A/a.tif"));
    for (const char* name : {"b1.tif", "b2.tif", "b3.tif", "b4.tif", "b5.tif"})
        touch(dir.file(QString("B/") + name));
    add(dir.file("A"));
    add(dir.file("B"));
    BatchDlg& d = dialog();
    int finished = 0;
    // Counts each time the dialog ends, which the clicks on doneBtn below must not bring about.
    QObject::connect(&d, &QDialog::finished, &d, [&] { ++finished; });
    int clicks = 0;
    // Remove would delete the very entry being scanned; Open would replace it.
    QObject::connect(JBatch::instance(), &JBatch::onUpdateFile, &d, [&] {
        // Counts files reported; each one also brings three clicks while the scan is under way.
        ++clicks;
        d.removeBtn->click();
        d.doneBtn->click();
        d.refreshBtn->click();
    });
    d.includeJPEGChkBox->click();  // rescans B
    d.refreshBtn->click();         // rescans A and B
    // B alone gives 5, then A and B give 1 + 5, so 11 in all. A higher count would mean that a
    // click on Refresh had started a scan within the scan.
    EXPECT_EQ(clicks, 5 + 1 + 5);
    ASSERT_EQ(JBatch::instance()->dirCount(), 2);
    EXPECT_EQ(entry(1)->files.size(), 5u);
    EXPECT_EQ(d.dirListBox->count(), 2);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(paragraphs(d.fileView).size(), 5);
}

// ---------------------------------------------------------------- the dialog's life

namespace {

// A stand-in for the main window: the dialog's parent.
class Host : public QWidget {
public:
    // Shown at once, because the test checks that hiding the dialog minimises this window and that
    // the end of the run restores it.
    Host() {
        resize(400, 300);
        move(30, 40);
        show();
    }
};

}  // namespace

TEST_F(BatchDlgTest, EscapeCloseAndHideDuringARun) {
    QDir().mkpath(dir.file("empty"));
    // An empty folder is enough: the run has no image to process but still lets events through
    // once.
    add(dir.file("empty"));
    // executeNew makes its own dialog, so the fixture's goes first. The folder stays in the engine
    // for the new one.
    dlg.reset();
    Host host;
    bool checked = false;
    // Registered before executeNew, which blocks until the dialog ends; this callback plays the
    // user meanwhile.
    onNextModal([&](QWidget* w) {
        auto* d = qobject_cast<BatchDlg*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(BatchDlg::current(), d);
        EXPECT_EQ(DialogDepth::depth(), 1);
        // Queued ahead of the click on executeBtn, so it is served while the run is under way.
        QTimer::singleShot(0, d, [&, d] {
            ASSERT_TRUE(d->isRunning());
            QTest::keyClick(d, Qt::Key_Escape);
            d->close();
            // Neither Escape nor close may end the dialog during a run, as the run is still using
            // it.
            EXPECT_TRUE(d->isVisible());
            d->hideBtn->click();
            EXPECT_FALSE(d->isVisible());
            EXPECT_TRUE(host.isMinimized());
            checked = true;
        });
        d->executeBtn->click();
        // Proves that the timer was served before the click returned, so its checks were made
        // during the run and not after it.
        EXPECT_TRUE(checked);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(host.isMinimized());
        EXPECT_EQ(d->mainTabs->currentWidget(), d->logPage);
        // At rest, Escape ends the dialog.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    BatchDlg::executeNew(&host);
    // A failed ASSERT in a callback leaves only that callback, so the flag is checked once more
    // out here.
    EXPECT_TRUE(checked);
    EXPECT_EQ(BatchDlg::current(), nullptr);
}

TEST_F(BatchDlgTest, EachUseIsANewDialogOverTheSameEntries) {
    touch(dir.file("A/a.tif"));
    touch(dir.file("B/b.tif"));
    Host host;
    // A QPointer turns null when its object is deleted, which shows below that executeNew does not
    // keep the dialog.
    QPointer<BatchDlg> first;
    onNextModal([&](QWidget* w) {
        first = qobject_cast<BatchDlg*>(w);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->objectName(), "batch dlg");
        EXPECT_TRUE(first->isModal());
        prompts.folderAnswers.push_back(dir.file("A"));
        first->addBtn->click();
        prompts.folderAnswers.push_back(dir.file("B"));
        first->addBtn->click();
        // Leaves the first row selected, so that the last row found in the next dialog cannot be a
        // leftover of this one.
        first->dirListBox->setCurrentRow(0);
        first->doneBtn->click();
    });
    BatchDlg::executeNew(&host);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(DialogDepth::depth(), 0);
    EXPECT_EQ(JBatch::instance()->dirCount(), 2);

    bool seen = false;
    onNextModal([&](QWidget* w) {
        auto* second = qobject_cast<BatchDlg*>(w);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->dirListBox->count(), 2);
        EXPECT_EQ(second->dirListBox->currentRow(), 1);  // the last row
        EXPECT_TRUE(second->fileView->toPlainText().startsWith(dir.file("B/b.tif")));
        // Without this flag the test would pass even if the second dialog never opened.
        seen = true;
        second->close();
    });
    BatchDlg::executeNew(&host);
    EXPECT_TRUE(seen);
}

// ---------------------------------------------------------------- elision

namespace {

struct ElideCase {
    const char* name;
    QString path;
    int budget;
    QString shown;
};

void PrintTo(const ElideCase& c, std::ostream* os) {
    *os << c.name;
}

// A path within the budget stays whole. Otherwise 3 characters, three dots and the last budget - 3
// are kept: "/photos/2024x" has 13 against 12, so "/ph", the dots and the last 9, "tos/2024x".
// With a budget of 2 no tail is left.
const ElideCase kElideCases[] = {
    {"Fits", "/photos/2024", 12, "/photos/2024"},
    {"OneOver", "/photos/2024x", 12, "/ph...tos/2024x"},
    {"Long", "/home/jo/photos/holiday/raw", 10, "/ho...day/raw"},
    {"BudgetBelowThree", "/abcdef", 2, "/ab..."},
    {"Empty", "", 0, ""},
};

// Elision works on text alone, so this suite needs neither the dialog nor the engine.
class Elision : public ::testing::TestWithParam<ElideCase> {};

}  // namespace

TEST_P(Elision, KeepsTheEnds) {
    EXPECT_EQ(elidePath(GetParam().path, GetParam().budget), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Paths, Elision, ::testing::ValuesIn(kElideCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchDlgTest, ListRowsAreElidedToTheListWidth) {
    const QString longPath = dir.file(QString(120, QLatin1Char('x')));
    QDir().mkpath(longPath);
    add(longPath);
    BatchDlg& d = dialog();
    // The list allows one character for each 8 pixels of its width.
    const int budget = d.dirListBox->width() / 8;
    // Guards the length check below: with a budget of 2 the result has 6 characters, not 2 + 3.
    ASSERT_GT(budget, 3);
    ASSERT_GT(longPath.size(), budget);
    EXPECT_EQ(d.dirListBox->item(0)->text(), elidePath(longPath, budget));
    // The dots come on top of the budget: 3 + 3 + (budget - 3) characters.
    EXPECT_EQ(d.dirListBox->item(0)->text().size(), budget + 3);
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
