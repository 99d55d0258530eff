// The automatic-processing tab: what it queues from folders and single
// paths, the output names, a drain of two small noisy TIFFs with its exact
// log, outputs and counters, every way a file can fail (each a log line, the
// next file still running), the cancel request, the log's trimming, and the
// panel's controls, warning, log viewer and enabled state.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "panels/autoprocessor.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "support/files.h"
#include "support/filesizelimit.h"
#include "support/guitest.h"
#include "support/memimage.h"
#include "support/qtprint.h"
#include "support/quadrants.h"
#include "support/testimagefile.h"
#include "view/toolstack.h"

namespace {

// Drives the automatic-processing panel through real files in a temporary folder and compares its
// log, counters, outputs and controls with exact expectations. A test usually stores settings,
// writes or touches input files, queues them and calls process, which returns once the queue has
// been drained. What happens during a run is seen and disturbed through whileProcessing, whose
// timer fires as the panel lets events through. Output names and failures are tables of cases,
// each run by one parameterised test. The panel is built at its first use, so settings meant for
// its start must be stored before that.
constexpr int32_t kSize = 256;

// Makes the folders on the way and leaves an empty file; an existing file is emptied. A failed
// ASSERT here ends this helper, not the test that called it.
void touch(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// The panel marks its View Log button with a bold font; heavier weights count as well.
bool isBold(const QWidget* w) {
    return w->font().weight() >= QFont::Bold;
}

// The panel current in a tool stack of a shown window.
struct Rig {
    // Owns the stack and, through it, the panel; the two pointers below are plain views of its
    // children and end with it.
    QWidget window;
    ToolStack* stack;
    AutoProcessor* panel;

    Rig() {
        auto* layout = new QHBoxLayout(&window);
        stack = new ToolStack(&window);
        panel = new AutoProcessor;
        stack->addTool(panel, "gears_run.png");
        layout->addWidget(stack);
        window.resize(400, 700);
        window.show();
        stack->raiseTool(panel);
    }
};

// Gives each test a fresh folder, tile cache and settings, with the panel made on demand. The
// helpers go through panel(), so calling log() or remaining() can be what creates it.
class AutoProcessorTest : public GuiTest {
public:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Room for every tile, no writer thread: nothing goes to the scratch
        // file, so that a file-size limit meets only the output.
        g_tileCache.init(dir.file("scratch.tmp"), int64_t(64) << 20, false, false);
        AppSettings::create();
        store().writeEntry(SettingsKey::kNumThreads, 2);
        // Stored explicitly, so tests that look at this control see 2 unless they write another
        // value before the panel is made.
        store().writeEntry(SettingsKey::kAutoProfilePolicy, 2);
    }
    void TearDown() override {
        // The panel goes first, while the tile cache and the settings it works with still exist.
        rig.reset();
        g_tileCache.shutdown();
        GuiTest::TearDown();
    }
    AppSettings& store() { return *AppSettings::instance(); }
    // Builds the rig at the first call and returns the same panel afterwards. Values that the
    // controls should show at start have to be in the store by then.
    AutoProcessor& panel() {
        if (!rig)
            rig = std::make_unique<Rig>();
        return *rig->panel;
    }
    QString in(const QString& name) const { return dir.file("in/" + name); }
    // The log with the temporary folder written as "@".
    QStringList log() {
        QStringList lines = panel().logLines();
        // The folder's name differs from run to run; with it replaced, /tmp/x/in/a.tif reads
        // @/in/a.tif and can be compared with fixed text.
        lines.replaceInStrings(dir.path(), "@");
        return lines;
    }
    int remaining() { return panel().remainingDisplay()->intValue(); }
    int completed() { return panel().completedDisplay()->intValue(); }
    // Drains the queue; nothing of it reaches standard output.
    void process() {
        // Capturing has to be ended by the matching call below, which also hands over the text.
        testing::internal::CaptureStdout();
        panel().processQueue();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // Runs `act` at every turn of the event loop while the panel processes.
    void whileProcessing(std::function<void()> act) {
        // Being a child of the panel, the timer keeps running through later drains and ends with
        // the rig. Whatever act refers to must therefore outlive the last drain of the test.
        auto* timer = new QTimer(&panel());
        // The check for a running drain matters because the timer also fires whenever something
        // else turns the event loop.
        QObject::connect(timer, &QTimer::timeout, &panel(), [this, act] {
            if (panel().isProcessing())
                act();
        });
        // An interval of zero fires each time the event loop has nothing else to do, so act may
        // run many times in one drain and has to cope with that.
        timer->start(0);
    }

    // Destroyed with the fixture object, after TearDown, so the folder is still there while the
    // panel and the cache shut down.
    TestDir dir;
    std::unique_ptr<Rig> rig;
};

}  // namespace

// ---- queueing -----------------------------------------------------------------------

TEST_F(AutoProcessorTest, QueuesImageFilesOfAFolderAndAcceptedSinglePaths) {
    // Two of the five should be taken: IMG.Jpg matches no pattern in that mixed case, c.txt is no
    // image, and sub/d.tif lies in a sub-folder.
    for (const char* name : {"a.tif", "B.JPG", "IMG.Jpg", "c.txt", "sub/d.tif"})
        touch(in(name));
    // Redundant separators and "." are cleaned; sub-folders are not entered.
    panel().queueFiles(dir.path() + "//in/./");
    // The order is part of the expectation; plain byte order would put B.JPG before a.tif.
    EXPECT_EQ(panel().queue(), QStringList({in("a.tif"), in("B.JPG")}));
    EXPECT_EQ(log(), QStringList({"Queued: @/in/a.tif\n", "Queued: @/in/B.JPG\n"}));
    EXPECT_EQ(remaining(), 2);

    panel().queueFiles(in("scan_tif"));  // ends with "tif", need not exist
    panel().queueFiles(in("IMG.Jpg"));   // patterns are case-sensitive
    panel().queueFiles(in("x.tif"));     // missing, queued all the same
    // Skips the two lines checked above. The refused name takes two lines and the accepted ones
    // take one each, so the log now has six.
    EXPECT_EQ(log().mid(2),
              QStringList({"Queued: @/in/scan_tif\n", "No valid image types: @/in/IMG.Jpg\n",
                           "Must be one of: *.tif *.TIF *.tiff *.TIFF *.jpg *.JPG *.jpe *.JPE "
                           "*.jpeg *.JPEG *.jps *.JPS\n",
                           "Queued: @/in/x.tif\n"}));
    EXPECT_EQ(panel().queue().mid(2), QStringList({in("scan_tif"), in("x.tif")}));
    // Two from the folder, then scan_tif and x.tif; the refused name does not count.
    EXPECT_EQ(remaining(), 4);

    // A folder without images queues nothing and says so.
    QDir().mkpath(dir.file("empty"));
    panel().queueFiles(dir.file("empty"));
    EXPECT_EQ(log().mid(6), QStringList({"No valid image types: @/empty\n",
                                         "Must be one of: " + AutoProcessor::kPatterns + "\n"}));
    EXPECT_EQ(remaining(), 4);
}

// ---- output names -------------------------------------------------------------------

struct NameCase {
    const char* name;
    int policy;          // -1: not stored
    const char* suffix;  // null: not stored
    const char* input;   // "@" is the temporary folder
    // Created as an empty file before the name is asked for; null creates nothing.
    const char* existing;
    const char* output;  // null: skipped
    // The one line expected in the log, or null when the log must stay empty.
    const char* logLine;
};

class OutputNameTest : public AutoProcessorTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputNameTest, NameOrSkip) {
    const NameCase& c = GetParam();
    // Puts the temporary folder in place of "@", so that the table can be constant while the
    // folder changes.
    auto at = [this](const char* s) { return QString::fromUtf8(s).replace("@", dir.path()); };
    // The keys are written before the first call of panel(). Where the case gives no value the key
    // stays absent and the panel's default is what gets tested.
    if (c.policy >= 0)
        store().writeEntry(SettingsKey::kAutoOutputPolicy, int32_t(c.policy));
    if (c.suffix)
        store().writeEntry(SettingsKey::kAutoSuffix, QString::fromUtf8(c.suffix));
    if (c.existing)
        touch(at(c.existing));
    const QString output = panel().outputFileName(at(c.input));
    if (c.output) {
        EXPECT_EQ(output, at(c.output));
        // A null and an empty QString compare equal, so null, which means "skip this file", needs
        // a check of its own.
        EXPECT_FALSE(output.isNull());
    } else {
        EXPECT_TRUE(output.isNull()) << output.toStdString();
    }
    EXPECT_EQ(log(), c.logLine ? QStringList{QString::fromUtf8(c.logLine)} : QStringList());
}

// The suffix goes in before the first dot of the file name, and dots in folder names do not count:
// my.photos/a.b.jpg becomes my.photos/a_filtered.b.jpg. Without a dot it goes to the end. Policy 1
// returns the input path itself even though that file exists. The case with %1%2 in its path
// guards the log text, as QString::arg would replace such markers if the path were inserted before
// another argument.
const NameCase kNameCases[] = {
    {"DefaultSuffix", -1, nullptr, "@/photo.tif", nullptr, "@/photo_filtered.tif", nullptr},
    {"FirstDotOfTheName", 0, "_filtered", "@/a.b.jpg", nullptr, "@/a_filtered.b.jpg", nullptr},
    {"DotInAFolderName", 0, "_filtered", "@/my.photos/a.b.jpg", nullptr,
     "@/my.photos/a_filtered.b.jpg", nullptr},
    {"OwnSuffix", 0, "-nr", "@/x.TIFF", nullptr, "@/x-nr.TIFF", nullptr},
    {"NoDot", 0, "_filtered", "@/scan_tif", nullptr, "@/scan_tif_filtered", nullptr},
    {"SuffixFile", 0, "_filtered", "@/x_filtered.tif", nullptr, nullptr,
     "Skipping Suffix File: @/x_filtered.tif\n"},
    {"SuffixIsCaseSensitive", 0, "_filtered", "@/x_FILTERED.tif", nullptr,
     "@/x_FILTERED_filtered.tif", nullptr},
    {"EmptySuffixSkipsAll", 0, "", "@/photo.tif", nullptr, nullptr,
     "Skipping Suffix File: @/photo.tif\n"},
    {"ExistingOutput", 0, "_filtered", "@/e.tif", "@/e_filtered.tif", nullptr,
     "Skipping Existing File: @/e_filtered.tif\n"},
    {"PlaceholderInPathStays", 0, "_filtered", "@/%1%2_filtered.tif", nullptr, nullptr,
     "Skipping Suffix File: @/%1%2_filtered.tif\n"},
    {"OverwriteIsTheInput", 1, "_filtered", "@/photo.tif", "@/photo.tif", "@/photo.tif", nullptr},
    {"RelativeStaysRelative", 0, "_filtered", "rel/photo.tif", nullptr, "rel/photo_filtered.tif",
     nullptr},
    {"BareNameInTheWorkingFolder", 0, "_filtered", "photo.tif", nullptr, "./photo_filtered.tif",
     nullptr},
};

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a drain ------------------------------------------------------------------------

TEST_F(AutoProcessorTest, ProcessesTwoNoisyTiffsIntoLessNoisyFiles) {
    writeTestImage(in("a.tif"), *quadrants(kSize, kSize, 1));
    writeTestImage(in("b.tif"), *quadrants(kSize, kSize, 2));
    panel().queueFiles(dir.file("in"));

    QStringList labels;
    // The two start at opposite values: one turn with the settings greyed is enough to clear the
    // first for good, and one turn with Cancel usable is enough to set the second.
    bool settingsEnabled = true, cancelEnabled = false;
    whileProcessing([&] {
        const QString text = panel().progressLabel()->text();
        // The label is polled at many turns, so a text is added when it differs from the one
        // before; the list then shows the sequence of steps.
        if (labels.isEmpty() || labels.last() != text)
            labels << text;
        settingsEnabled = settingsEnabled && panel().settingsGroup()->isEnabled();
        cancelEnabled = cancelEnabled || panel().cancelButton()->isEnabled();
    });
    process();

    // The lines of a.tif are complete before b.tif begins, which pins that files run one after the
    // other in queue order.
    EXPECT_EQ(
        log(),
        QStringList({"Queued: @/in/a.tif\n", "Queued: @/in/b.tif\n", "Processing: @/in/a.tif\n",
                     "Saved Results To: @/in/a_filtered.tif\n", "Done Processing: @/in/a.tif\n",
                     "Processing: @/in/b.tif\n", "Saved Results To: @/in/b_filtered.tif\n",
                     "Done Processing: @/in/b.tif\n"}));
    EXPECT_EQ(completed(), 2);
    EXPECT_EQ(remaining(), 0);
    EXPECT_FALSE(isBold(panel().viewLogButton()));
    // While a file ran: the running step's text, settings greyed, Cancel usable.
    EXPECT_TRUE(labels.contains("Profiling image...")) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.filter("Removing noise").size() > 0) << labels.join('|').toStdString();
    EXPECT_FALSE(settingsEnabled);
    EXPECT_TRUE(cancelEnabled);
    // Idle again.
    EXPECT_FALSE(panel().isProcessing());
    EXPECT_TRUE(panel().settingsGroup()->isEnabled());
    EXPECT_FALSE(panel().cancelButton()->isEnabled());
    EXPECT_EQ(panel().progressLabel()->text(), "Waiting for new files to process...");

    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        const QString input = in(QString(name) + ".tif");
        const QString output = in(QString(name) + "_filtered.tif");
        const std::unique_ptr<MemImage> before = readPixels(input);
        const std::unique_ptr<MemImage> after = readPixels(output);
        ASSERT_EQ(after->width(), kSize);
        ASSERT_EQ(after->height(), kSize);
        // At least a quarter of the noise has to go: a measure of 8 before must come out below 6.
        EXPECT_LT(quadrantNoise(*after), 0.75 * quadrantNoise(*before));
    }

    QProcess exiftool;
    // An independent program reads the tag back from the written file. With -s3 it prints the bare
    // value, so trimming the line end leaves just that.
    exiftool.start("/usr/bin/exiftool", {"-s3", "-Software", in("a_filtered.tif")});
    ASSERT_TRUE(exiftool.waitForFinished(60000));
    EXPECT_EQ(exiftool.readAllStandardOutput().trimmed(), QByteArray("Calvora 2.2.0"));
}

TEST_F(AutoProcessorTest, AFileQueuedTwiceRunsTwiceWithAnyThreadSetting) {
    // The second entry meets the output of the first and is skipped, yet it still gets its "Done
    // Processing" line and counts as completed.
    writeTestImage(in("a.tif"), *quadrants(kSize, kSize, 1));
    // Held to 1 .. 64 workers.
    store().writeEntry(SettingsKey::kNumThreads, 1000);
    panel().queueFiles(in("a.tif"));
    panel().queueFiles(in("a.tif"));
    EXPECT_EQ(remaining(), 2);
    process();
    store().writeEntry(SettingsKey::kNumThreads, -3);
    // Changed while the panel exists, so the drain has to take the suffix from the store as it is
    // now. With the old one this third run would be skipped, as a_filtered.tif is there.
    store().writeEntry(SettingsKey::kAutoSuffix, "_again");
    panel().queueFiles(in("a.tif"));
    process();
    EXPECT_EQ(
        log(),
        QStringList({"Queued: @/in/a.tif\n", "Queued: @/in/a.tif\n", "Processing: @/in/a.tif\n",
                     "Saved Results To: @/in/a_filtered.tif\n", "Done Processing: @/in/a.tif\n",
                     "Processing: @/in/a.tif\n", "Skipping Existing File: @/in/a_filtered.tif\n",
                     "Done Processing: @/in/a.tif\n", "Queued: @/in/a.tif\n",
                     "Processing: @/in/a.tif\n", "Saved Results To: @/in/a_again.tif\n",
                     "Done Processing: @/in/a.tif\n"}));
    EXPECT_EQ(completed(), 3);
    EXPECT_EQ(remaining(), 0);
}

// Stored options without the location leave out of a result whatever reads
// as one: the tab says in a line of its own how many files were saved
// without some of their data, and marks View Log, which says which. Files
// come one at a time as they are shot, each a run of the queue of its own:
// the count goes on from run to run, as Completed does, and stays in view
// while a run goes; Clear Log empties the log and leaves both counts.
TEST_F(AutoProcessorTest, TheTabCountsTheFilesSavedWithoutSomeOfTheirData) {
    JOutputFormat format;
    format.tiff.saveGPSInfo = false;
    // Stored before any file is processed, because the results are written with these options. The
    // inputs below are written with options of their own.
    format.store(store());
    auto write = [&](const char* name, const char* description) {
        JImageMetadata record;
        if (*description)
            setText(record.imageDescription, description);
        JSaveInfo info;
        info.path = in(name);
        // Takes its defaults from the record, so the description has to be set before this, and
        // the choices below must come after it to hold.
        info.setDefaults(record);
        info.fileType = JImageFileType::TiffExif;
        // The input keeps its location data, so that it is the run under test that leaves
        // something out.
        info.saveGPS = true;
        ASSERT_TRUE(QDir().mkpath(in("")));
        writeTiffFile(record, *quadrants(kSize, kSize, 1), info, nullptr);
    };
    // Four of the six descriptions hold a pair of coordinates: a, c, d and e. In b and f the lone
    // number is no location, so those files lose nothing and must not raise the count.
    write("a.tif", "Gate, 48.1375, 11.5750");
    write("b.tif", "Gate 4");
    write("c.tif", "Lat 48.1375 Lon 11.5750");
    write("d.tif", "Gate, 48.1375, 11.5750");
    write("e.tif", "Gate, 48.1375, 11.5750");
    write("f.tif", "Gate 5");
    AutoProcessor& p = panel();
    EXPECT_FALSE(p.leftOutLabel()->isVisible());
    // Tells a hidden label apart from a shown one, as a hidden label can still hold text.
    auto shownLine = [&] {
        return p.leftOutLabel()->isVisible() ? p.leftOutLabel()->text()
                                             : QStringLiteral("(hidden)");
    };
    const QString one = "1 file was saved without some of its data. The log says which and why.";
    auto many = [](int n) {
        return QString::number(n) +
               " files were saved without some of their data. The log says which and why.";
    };

    // Both files go in one run, of which a.tif alone loses data, so the count is 1 and the text is
    // in the singular.
    p.queueFiles(in("a.tif"));
    p.queueFiles(in("b.tif"));
    process();
    EXPECT_EQ(shownLine(), one);
    // The mark is not kept for failures: a file saved without some of its data sets it too.
    EXPECT_TRUE(isBold(p.viewLogButton()));
    EXPECT_EQ(log().filter("left out").size(), 1);

    // One file at a time, each its own run: what the tab shows while each
    // runs, then at its end.
    QStringList shown;
    // This stays in force for all the runs below; the list is cleared before each of them.
    whileProcessing([&] {
        if (shown.isEmpty() || shown.last() != shownLine())
            shown << shownLine();
    });
    struct Arrival {
        const char* file;
        QString after;
    };
    // From 1 after the first run, c.tif makes it 2 and d.tif 3; f.tif leaves it at 3.
    const Arrival arrivals[] = {{"c.tif", many(2)}, {"d.tif", many(3)}, {"f.tif", many(3)}};
    for (const Arrival& a : arrivals) {
        SCOPED_TRACE(a.file);
        shown.clear();
        p.queueFiles(in(a.file));
        process();
        EXPECT_EQ(shownLine(), a.after);
        // Must hold before first() is called below, which needs an entry in the list.
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_NE(shown.first(), "(hidden)") << "the count stays while a run goes";
    }
    // The files a, b, c, d and f have run, while a, c and d have left a line in the log.
    EXPECT_EQ(completed(), 5);
    EXPECT_EQ(log().filter("left out").size(), 3);

    p.clearLogButton()->click();
    // The count does not come from the log's lines: with the log empty it stays at 3, and e.tif
    // takes it on to 4.
    EXPECT_EQ(shownLine(), many(3));
    p.queueFiles(in("e.tif"));
    process();
    EXPECT_EQ(shownLine(), many(4));
    EXPECT_EQ(completed(), 6);
}

// ---- failures -----------------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Runs before the drain: it writes the inputs, queues them and may plant an action for while
    // the drain goes.
    std::function<void(AutoProcessorTest&)> setUp;
    // "@" is the temporary folder; "<reader>" the reader's message for bad.tif.
    QStringList log;
    // Whether the View Log button must be marked afterwards; a cancelled run expects no mark.
    bool bold;
    int completed;
    // Looks at the files left behind; null where there is nothing more to look at.
    std::function<void(AutoProcessorTest&)> check;
};

// Holds what a case has to carry from its set-up to its check. The table's functions take the base
// fixture and cast it to this class, which is valid because this suite is the one that runs them.
class FailureTest : public AutoProcessorTest, public ::testing::WithParamInterface<FailureCase> {
public:
    std::unique_ptr<FileSizeLimit> limit;
    QByteArray original;
};

TEST_P(FailureTest, LoggedAndTheNextFileRuns) {
    const FailureCase& c = GetParam();
    c.setUp(*this);
    process();
    // Lifted as soon as the drain is over, so that it cannot touch what the checks below do.
    limit.reset();

    QString reader;
    // Reads the bad file once more to learn the reader's own words, so the table need not repeat
    // them. In cases without this file nothing is replaced.
    if (QFile::exists(in("bad.tif"))) {
        try {
            readPixels(in("bad.tif"));
        } catch (const JEx& e) {
            reader = e.message().replace(dir.path(), "@");
        }
    }
    QStringList expected = c.log;
    expected.replaceInStrings("<reader>", reader);
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(isBold(panel().viewLogButton()), c.bold);
    EXPECT_EQ(completed(), c.completed);
    EXPECT_EQ(remaining(), 0);
    EXPECT_TRUE(panel().queue().isEmpty());
    EXPECT_FALSE(panel().isProcessing());
    EXPECT_TRUE(panel().settingsGroup()->isEnabled());
    EXPECT_FALSE(panel().cancelButton()->isEnabled());
    // A file that failed last is named in the tab, with the reason, not
    // only in the log.
    const QString label = panel().progressLabel()->text().replace(dir.path(), "@");
    const QString last = expected.last();
    // The last expected line decides what the label must show: after a failure the file and the
    // reason, otherwise the idle text, even when an earlier file failed.
    if (last.startsWith("Error Processing: ")) {
        QString name;
        // Each match overwrites the one before, so the last file started remains. Lines with
        // "Error Processing: " do not begin with the shorter prefix and are passed over.
        for (const QString& line : expected)
            if (line.startsWith("Processing: "))
                name = QFileInfo(line.mid(12).trimmed()).fileName();
        // The prefixes are 12 and 18 characters long. "Processing: @/in/x.tif" gives x.tif, and
        // "Error Processing: File does not exist" gives the reason, so the label reads "Failed:
        // x.tif" with the reason on a second line.
        EXPECT_EQ(label, "Failed: " + name + "\n" + last.mid(18).trimmed());
    } else {
        EXPECT_EQ(label, "Waiting for new files to process...");
    }
    if (c.check)
        c.check(*this);
}

// Each entry gives the set-up, the whole expected log, the mark, the completed count and an
// optional check. Actions planted for the drain are called again and again, so they carry a
// condition that makes them act at the right step and not twice.
const FailureCase kFailures[] = {
    {"UnreadableFile",
     [](AutoProcessorTest& t) {
         QFile f(t.in("bad.tif"));
         ASSERT_TRUE(QDir().mkpath(t.in("")));
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         // The length is given because of the zero byte after the star: as a C string the text
         // would end after three characters. The first four bytes begin a little-endian TIFF, so
         // the file looks like one until the reader gets further.
         f.write("II*\0garbage", 11);
         f.close();
         writeTestImage(t.in("good.tif"), *quadrants(kSize, kSize, 3));
         // The bad file is queued first, so the good one shows that a failure does not stop the
         // drain.
         t.panel().queueFiles(t.in("bad.tif"));
         t.panel().queueFiles(t.in("good.tif"));
         EXPECT_EQ(t.panel().remainingDisplay()->intValue(), 2);
     },
     {"Queued: @/in/bad.tif\n", "Queued: @/in/good.tif\n", "Processing: @/in/bad.tif\n",
      "Error Processing: <reader>\n", "Processing: @/in/good.tif\n",
      "Saved Results To: @/in/good_filtered.tif\n", "Done Processing: @/in/good.tif\n"},
     true,
     1,
     [](AutoProcessorTest& t) { EXPECT_FALSE(QFile::exists(t.in("bad_filtered.tif"))); }},
    {"MissingFile",
     [](AutoProcessorTest& t) { t.panel().queueFiles(t.in("x.tif")); },
     {"Queued: @/in/x.tif\n", "Processing: @/in/x.tif\n",
      "Error Processing: File does not exist\n"},
     true,
     0,
     nullptr},
    {"TextureOnly",
     [](AutoProcessorTest& t) {
         // An image of texture alone offers the profiler no flat region, so the file fails before
         // any filtering and no output may exist.
         writeTestImage(t.in("t.tif"), *texture(kSize, kSize, 5));
         t.panel().queueFiles(t.in("t.tif"));
     },
     {"Queued: @/in/t.tif\n", "Processing: @/in/t.tif\n",
      "Error Processing: Auto profiler unable to find suitable regions in image: @/in/t.tif\n"},
     true,
     0,
     [](AutoProcessorTest& t) { EXPECT_FALSE(QFile::exists(t.in("t_filtered.tif"))); }},
    {"CancelAtTheFirstFilterUpdate",
     [](AutoProcessorTest& t) {
         writeTestImage(t.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(t.in("b.tif"), *quadrants(kSize, kSize, 2));
         t.panel().queueFiles(t.in(""));
         t.whileProcessing([&t] {
             // Waits for the filter step of a.tif while b.tif is still queued. The expected log
             // has no line for b.tif after that: the cancel ends the whole drain, not just the
             // current file.
             if (t.panel().progressLabel()->text().startsWith("Removing noise") &&
                 !t.panel().queue().isEmpty())
                 t.panel().cancelProcessing();
         });
     },
     {"Queued: @/in/a.tif\n", "Queued: @/in/b.tif\n", "Processing: @/in/a.tif\n",
      "Processing cancelled: Noise filtering cancelled.\n"},
     false,
     0,
     [](AutoProcessorTest& t) {
         // The two inputs and nothing else: the cancelled file has left no output.
         EXPECT_EQ(QDir(t.in("")).entryList(QDir::Files), QStringList({"a.tif", "b.tif"}));
     }},
    // "Overwrite existing file", chosen for a folder of copies: the filtered
    // copy replaces the file it was read from, while a link among them, which
    // the run does not write through, fails and is named in the tab.
    {"OverwriteReplacesACopyAndRefusesALink",
     [](AutoProcessorTest& t) {
         writeTestImage(t.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(t.dir.file("other/b.tif"), *quadrants(kSize, kSize, 2));
         // The target lies outside the queued folder, so it is reached through the link alone, and
         // its bytes are kept to show later that they did not change.
         ASSERT_TRUE(QFile::link(t.dir.file("other/b.tif"), t.in("b.tif")));
         static_cast<FailureTest&>(t).original = readFile(t.dir.file("other/b.tif"));
         t.store().writeEntry(SettingsKey::kAutoOutputPolicy, 1);
         t.panel().queueFiles(t.in(""));
     },
     {"Queued: @/in/a.tif\n", "Queued: @/in/b.tif\n", "Processing: @/in/a.tif\n",
      "Saved Results To: @/in/a.tif\n", "Done Processing: @/in/a.tif\n", "Processing: @/in/b.tif\n",
      "Error Processing: Unable to write @/in/b.tif: it is a symbolic link, and an unattended run "
      "does not write through links. Remove the link or choose another destination.\n"},
     true,
     1,
     [](AutoProcessorTest& t) {
         // The input has been replaced by its result, so the noisy picture is made again with the
         // same arguments to compare against.
         EXPECT_LT(quadrantNoise(*readPixels(t.in("a.tif"))),
                   0.75 * quadrantNoise(*quadrants(kSize, kSize, 1)))
             << "the copy holds the filtered image";
         // Compared inside EXPECT_TRUE so that a mismatch does not print two whole image files.
         EXPECT_TRUE(static_cast<FailureTest&>(t).original == readFile(t.dir.file("other/b.tif")))
             << "nothing was written through the link";
         // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
         EXPECT_EQ(QDir(t.in("")).entryList(QDir::Files | QDir::Hidden),
                   QStringList({"a.tif", "b.tif"}));
     }},
    // With "Overwrite existing file", another program appends to the input
    // while its result is written: the input is kept as it is now, and the
    // tab says why it was not replaced.
    {"OverwriteOfAnInputChangedWhileSaving",
     [](AutoProcessorTest& t) {
         writeTestImage(t.in("a.tif"), *quadrants(kSize, kSize, 1));
         // The bytes the input must have at the end, with the other program's addition already in
         // them.
         static_cast<FailureTest&>(t).original = readFile(t.in("a.tif")) + "appended";
         t.store().writeEntry(SettingsKey::kAutoOutputPolicy, 1);
         t.panel().queueFiles(t.in("a.tif"));
         t.whileProcessing([&t] {
             auto& f = static_cast<FailureTest&>(t);
             // Besides waiting for the saving step, this compares the file with its expected final
             // bytes, so the text is appended once however often the timer fires.
             if (t.panel().progressLabel()->text().startsWith("Saving as") &&
                 readFile(t.in("a.tif")) != f.original) {
                 // The file object ends with this block, which closes the file and flushes the
                 // bytes, so the next turn already reads them.
                 QFile input(t.in("a.tif"));
                 ASSERT_TRUE(input.open(QIODevice::Append));
                 input.write("appended");
             }
         });
     },
     {"Queued: @/in/a.tif\n", "Processing: @/in/a.tif\n",
      "Error Processing: @/in/a.tif has changed while the image was processed and is not "
      "replaced.\n"},
     true,
     0,
     [](AutoProcessorTest& t) {
         EXPECT_TRUE(static_cast<FailureTest&>(t).original == readFile(t.in("a.tif")))
             << "the input is kept as it is now";
         EXPECT_EQ(QDir(t.in("")).entryList(QDir::Files | QDir::Hidden), QStringList({"a.tif"}))
             << "no temporary file is left";
     }},
    {"NewFileThatCannotBeWritten",
     [](AutoProcessorTest& t) {
         writeTestImage(t.in("a.tif"), *quadrants(kSize, kSize, 1));
         static_cast<FailureTest&>(t).original = readFile(t.in("a.tif"));
         t.panel().queueFiles(t.in("a.tif"));
         // Set while filtering, which writes no file; below the output's
         // size, so that it stops root as well.
         t.whileProcessing([&t] {
             auto& f = static_cast<FailureTest&>(t);
             // The null check sets the limit a single time. It is kept in the fixture, so it stays
             // in force after this function returns and until the test lifts it.
             if (!f.limit && t.panel().progressLabel()->text().startsWith("Removing noise"))
                 f.limit = std::make_unique<FileSizeLimit>(100000);
         });
     },
     {"Queued: @/in/a.tif\n", "Processing: @/in/a.tif\n",
      "Error Processing: Error writing @/in/a_filtered.tif: File too large\n"},
     true,
     0,
     [](AutoProcessorTest& t) {
         EXPECT_TRUE(static_cast<FailureTest&>(t).original == readFile(t.in("a.tif")))
             << "the original is untouched";
         EXPECT_EQ(QDir(t.in("")).entryList(QDir::Files | QDir::Hidden), QStringList({"a.tif"}))
             << "no temporary file is left";
     }},
    // The name was free when the file was taken; a file put there while it
    // was filtered is kept.
    {"OutputAppearsWhileFiltering",
     [](AutoProcessorTest& t) {
         writeTestImage(t.in("a.tif"), *quadrants(kSize, kSize, 1));
         t.panel().queueFiles(t.in("a.tif"));
         t.whileProcessing([&t] {
             // The existence check keeps this to one write. Waiting for the filter step places it
             // after the panel has settled on the output name, so the clash can come to light only
             // when saving.
             if (!QFileInfo::exists(t.in("a_filtered.tif")) &&
                 t.panel().progressLabel()->text().startsWith("Removing noise"))
                 writeFile(t.in("a_filtered.tif"), "someone else's");
         });
     },
     {"Queued: @/in/a.tif\n", "Processing: @/in/a.tif\n",
      "Error Processing: @/in/a_filtered.tif has appeared while the image was processed and is "
      "not replaced.\n"},
     true,
     0,
     [](AutoProcessorTest& t) {
         // The foreign bytes must still be there, although the name was free when the run began.
         EXPECT_EQ(readFile(t.in("a_filtered.tif")), QByteArray("someone else's"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Failures, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoProcessorTest, ACancelHoldsUntilTheNextFileStarts) {
    // Asked for with no drain going. The steps' progress calls are then made by hand, to show that
    // starting a step does not drop the request.
    panel().cancelProcessing();
    panel().begin("Loading...");
    bool result = false;
    panel().queryCancelled(result);
    EXPECT_TRUE(result) << "begin withdrew the request";
    bool cancel = false;
    // The request is reported through both ways a step can ask: the query above and the flag of a
    // progress update.
    panel().update(3, cancel);
    EXPECT_TRUE(cancel);

    // The next drain withdraws it before its file.
    touch(in("a.tif"));
    store().writeEntry(SettingsKey::kAutoOutputPolicy, 0);
    // The output already exists, so the file is skipped and the empty input is not read as an
    // image.
    touch(in("a_filtered.tif"));
    panel().queueFiles(in("a.tif"));
    process();
    EXPECT_EQ(log().mid(1), QStringList({"Processing: @/in/a.tif\n",
                                         "Skipping Existing File: @/in/a_filtered.tif\n",
                                         "Done Processing: @/in/a.tif\n"}));
    // Set to true first, so that the false below has to come from the panel.
    result = true;
    panel().queryCancelled(result);
    EXPECT_FALSE(result);
}

TEST_F(AutoProcessorTest, TheLogIsTrimmedOnlyPastTenThousandLines) {
    // Skipped files keep the drains quick.
    for (const char* name : {"a.tif", "a_filtered.tif", "b.tif", "b_filtered.tif"})
        touch(in(name));
    for (int i = 0; i < 9999; ++i)
        panel().appendLog(QString("line %1\n").arg(i));
    panel().queueFiles(in("a.tif"));  // 10000 lines: kept
    process();
    // 9999 lines and the "Queued" one make 10000, which is not past the limit; the drain then adds
    // "Processing", "Skipping" and "Done".
    ASSERT_EQ(panel().logLines().size(), 10003);
    EXPECT_EQ(panel().logLines().first(), "line 0\n");

    panel().queueFiles(in("b.tif"));  // 10004 lines: the oldest 1000 go first
    process();
    // 10003 lines and the new "Queued" one make 10004, which is past the limit: 1000 go, 9004
    // remain, and the three lines of the drain make 9007.
    EXPECT_EQ(panel().logLines().size(), 10004 - 1000 + 3);
    EXPECT_EQ(panel().logLines().first(), "line 1000\n");
    EXPECT_EQ(panel().logLines().last(), "Done Processing: " + in("b.tif") + "\n");
}

// ---- the panel ----------------------------------------------------------------------

TEST_F(AutoProcessorTest, ControlsShowAndWriteTheirKeysAtOnce) {
    AutoProcessor& p = panel();
    // Apart from the profile policy, the controls checked here have nothing stored, so these are
    // the panel's own defaults.
    EXPECT_EQ(p.title(), "Sidekick Mode");
    EXPECT_FALSE(p.autostartCheckBox()->isChecked());
    EXPECT_EQ(p.profilePolicyCombo()->currentIndex(), 2);  // stored by the fixture
    EXPECT_EQ(p.filterPolicyCombo()->currentIndex(), 1);
    EXPECT_EQ(p.outputPolicyCombo()->currentIndex(), 0);
    EXPECT_EQ(p.suffixEdit()->text(), "_filtered");
    EXPECT_TRUE(p.suffixRow()->isEnabled());
    EXPECT_FALSE(p.cancelButton()->isEnabled());
    EXPECT_EQ(p.settingsGroup()->font().pointSize(), 9);
    EXPECT_EQ(p.cancelButton()->font().pointSize(), 9);
    EXPECT_EQ(p.progressLabel()->font().pointSize(), 9);
    EXPECT_GE(p.cancelButton()->width(),
              QFontMetrics(p.cancelButton()->font()).horizontalAdvance("Cancel Processing"));

    p.autostartCheckBox()->click();
    EXPECT_TRUE(store().readBoolEntry(SettingsKey::kAutoStart, false));
    // Qt sends this signal when a user picks an item, not when code sets the index, so it is
    // raised by hand. It does not move the index by itself.
    p.profilePolicyCombo()->activated(0);
    // The fallback of -1 is no valid choice, so a key that was not written would show.
    EXPECT_EQ(store().readNumEntry(SettingsKey::kAutoProfilePolicy, -1), 0);
    p.filterPolicyCombo()->activated(0);
    EXPECT_EQ(store().readNumEntry(SettingsKey::kAutoFilterPolicy, -1), 0);
    p.suffixEdit()->clear();
    // The fallback "unset" tells a stored empty suffix from a key that is absent.
    EXPECT_EQ(store().readEntry(SettingsKey::kAutoSuffix, "unset"), "");
    QTest::keyClicks(p.suffixEdit(), "-n");
    EXPECT_EQ(store().readEntry(SettingsKey::kAutoSuffix, "unset"), "-n");
    EXPECT_TRUE(scripted.asked.empty());

    // Overwrite: the warning, the suffix row off, stored though nothing asks back.
    scripted.messageAnswers = {0};
    // Index and signal together stand for a user's choice: the first changes what is shown, the
    // second makes the panel react.
    p.outputPolicyCombo()->setCurrentIndex(1);
    p.outputPolicyCombo()->activated(1);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_EQ(scripted.asked[0].caption, "Calvora");
    EXPECT_EQ(scripted.asked[0].text,
              "This will overwrite existing files with filtered results\n"
              "and should never be used when working with original files.");
    EXPECT_EQ(scripted.asked[0].buttons, QStringList({"OK"}));
    EXPECT_FALSE(p.suffixRow()->isEnabled());
    EXPECT_EQ(store().readNumEntry(SettingsKey::kAutoOutputPolicy, -1), 1);
    p.outputPolicyCombo()->setCurrentIndex(0);
    p.outputPolicyCombo()->activated(0);
    EXPECT_EQ(scripted.asked.size(), 1u) << "no message going back";
    EXPECT_TRUE(p.suffixRow()->isEnabled());
    EXPECT_EQ(store().readNumEntry(SettingsKey::kAutoOutputPolicy, -1), 0);
}

// All keys are written before the panel is made, so this covers what it reads at its start. The
// warning belongs to a user's choice and must not come up for a stored one.
TEST_F(AutoProcessorTest, StoredChoicesShowAtStartWithoutTheWarning) {
    store().writeEntry(SettingsKey::kAutoOutputPolicy, 1);
    store().writeEntry(SettingsKey::kAutoStart, true);
    store().writeEntry(SettingsKey::kAutoFilterPolicy, 0);
    store().writeEntry(SettingsKey::kAutoSuffix, "_nr");
    store().writeEntry(SettingsKey::kAutoProfilePolicy, 7);  // no such item: the default
    AutoProcessor& p = panel();
    EXPECT_EQ(p.outputPolicyCombo()->currentIndex(), 1);
    EXPECT_FALSE(p.suffixRow()->isEnabled());
    EXPECT_TRUE(p.autostartCheckBox()->isChecked());
    EXPECT_EQ(p.filterPolicyCombo()->currentIndex(), 0);
    EXPECT_EQ(p.suffixEdit()->text(), "_nr");
    // The stored 7 matches no item, so the control falls back to 1. The store keeps the 7, as
    // showing a value writes nothing.
    EXPECT_EQ(p.profilePolicyCombo()->currentIndex(), 1);
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_EQ(store().readNumEntry(SettingsKey::kAutoProfilePolicy, -1), 7) << "nothing written";
}

TEST_F(AutoProcessorTest, StaysEnabledWhenTheStackDisablesItsTools) {
    AutoProcessor& p = panel();
    // Tells the stack to disable its tools; this panel and its button have to stay usable all the
    // same.
    rig->stack->idle(false);
    EXPECT_TRUE(p.isEnabled());
    EXPECT_TRUE(rig->stack->toolButton(rig->stack->indexOf(&p))->isEnabled());
    EXPECT_TRUE(p.isActive());
}

TEST_F(AutoProcessorTest, ActiveOnlyWhileRaised) {
    AutoProcessor& p = panel();
    EXPECT_TRUE(p.isActive());
    p.deactivate();
    EXPECT_FALSE(p.isActive());
    p.activate();
    EXPECT_TRUE(p.isActive());
}

TEST_F(AutoProcessorTest, LogViewerShowsPlainTextAndClearsTheMark) {
    AutoProcessor& p = panel();
    p.viewLogButton()->click();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "plaintext");
    EXPECT_EQ(scripted.asked[0].text, "[No entries in log]");

    // A failed file marks the button; clearing keeps the mark, viewing ends it.
    p.queueFiles(in("a<b>.tif"));
    process();
    EXPECT_TRUE(isBold(p.viewLogButton()));
    p.clearLogButton()->click();
    EXPECT_TRUE(p.logLines().isEmpty());
    EXPECT_TRUE(isBold(p.viewLogButton()));
    // Queued without a drain, so the cleared log holds exactly one line for the viewer to show.
    p.queueFiles(in("a<b>.tif"));
    p.viewLogButton()->click();
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[1].kind, "plaintext");
    EXPECT_EQ(scripted.asked[1].text, "Queued: " + in("a<b>.tif") + "\n");
    EXPECT_FALSE(isBold(p.viewLogButton()));
}

TEST_F(AutoProcessorTest, CancelProcessingAsksFirst) {
    AutoProcessor& p = panel();
    touch(in("a.tif"));
    p.queueFiles(in("a.tif"));
    // The answers are positions in the button list, where Yes is 0 and No is 1; they are used up
    // in order.
    scripted.messageAnswers = {1, 0};  // No, then Yes
    // No drain is going, so the button is disabled, and Qt ignores click() on a disabled button.
    p.cancelButton()->setEnabled(true);
    p.cancelButton()->click();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "question");
    EXPECT_EQ(scripted.asked[0].text, "Cancel processing?");
    EXPECT_EQ(scripted.asked[0].buttons, QStringList({"Yes", "No"}));
    // Answering No must leave the queue as it was; Yes below empties it.
    EXPECT_EQ(p.queue().size(), 1);
    p.cancelButton()->click();
    EXPECT_TRUE(p.queue().isEmpty());
    EXPECT_EQ(remaining(), 0);
    // The confirmed request stays pending with nothing running, so a step that asks now is told to
    // stop.
    bool cancelled = false;
    p.queryCancelled(cancelled);
    EXPECT_TRUE(cancelled);
}

int main(int c, char** v) {
    return runGuiTests(c, v);
}
