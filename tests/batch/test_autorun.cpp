// The automatic processing's run of one file, without the tab: the policies
// as the store holds them; per profile, filter and output policy which
// profile filters the file (the filter's progress text names it), whether
// the open image's profile and settings are asked for, what is written and
// the exact log; the refusals (the original named as the output, an output
// that appeared meanwhile, an input overwritten that was changed while its
// result was written, an image without flat regions); and a cancel at every
// step, counted as cancelled with nothing written.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "batch/jautorun.h"
#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "imageio/jxmppacket.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofileheader.h"
#include "noise/jprofilelibrary.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "support/camerarecord.h"
#include "support/files.h"
#include "support/filesizelimit.h"
#include "support/memimage.h"
#include "support/qtprint.h"
#include "support/quadrants.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"
#include "support/testimagefile.h"

namespace {

constexpr int32_t kSize = 256;

// A 16-bit TIFF of `image`, naming the camera Tarncam T100 when asked.
void writeTiff(const QString& path, MemImage& image, bool camera = false) {
    JImageMetadata record;
    if (camera) {
        setText(record.make, "Tarncam");
        setText(record.model, "T100");
    }
    writeTestImage(path, image, record);
}

// A profile the automatic profiler made from a file, named by setPath.
std::unique_ptr<JNoiseProfile> profileOf(const QString& imagePath, const QString& namedAs) {
    const std::unique_ptr<JImage> image = JImageSteps::open(imagePath, false, nullptr);
    auto profile = std::make_unique<JNoiseProfile>();
    testing::internal::CaptureStdout();
    const bool built = JImageSteps::buildProfile(*image, *profile, nullptr, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(built);
    EXPECT_GT(profile->sampleCount(), 0);
    profile->setPath(namedAs);
    return profile;
}

class AutoRunTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        g_tileCache.init(dir.file("scratch.tmp"), int64_t(64) << 20, false, false);
        AppSettings::Places places;
        places.storeFile = dir.file(".calvora/Calvora.conf");
        places.applicationDir = dir.path();
        places.home = dir.path();
        store = std::make_unique<AppSettings>(places);
        // No library profile for anything unless a test adds one.
        JProfileLibrary::instance().setFolder(dir.file("library"));
        JProfileLibrary::instance().clear();
        policies.workers = 2;
    }
    void TearDown() override {
        JProfileLibrary::instance().clear();
        g_tileCache.shutdown();
    }

    QString in(const QString& name) const { return dir.file("in/" + name); }
    // The log with the temporary folder written as "@".
    QStringList log() const {
        QStringList lines = logLines;
        lines.replaceInStrings(dir.path(), "@");
        return lines;
    }
    JAutoRun make() {
        JAutoRun::Current current;
        current.profile = [this]() -> const JNoiseProfile* {
            ++profileAsks;
            return currentProfile.get();
        };
        current.settings = [this]() -> const JFilterSettings* {
            ++settingsAsks;
            return currentSettings.get();
        };
        return JAutoRun(
            policies, *store, &status, [this](const QString& l) { logLines << l; }, current);
    }
    // One file; nothing of it reaches standard output.
    JAutoRun::Outcome run(const QString& path) {
        testing::internal::CaptureStdout();
        const JAutoRun::Outcome outcome = make().run(path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return outcome;
    }
    // Whether the automatic profiler ran, and the profile the filter named.
    bool profiled() const { return status.texts.contains("Profiling image..."); }
    QString filterLabel() const {
        const QStringList filtering = status.texts.filter("Removing noise: ");
        return filtering.isEmpty() ? QString() : filtering.first().mid(16);
    }
    QStringList files() const { return QDir(in("")).entryList(QDir::Files | QDir::Hidden); }

    TestDir dir;
    std::unique_ptr<AppSettings> store;
    JAutoPolicies policies;
    RecordingStatus status;
    QStringList logLines;
    // What the open image offers; null: no image open.
    std::unique_ptr<JNoiseProfile> currentProfile;
    std::unique_ptr<JFilterSettings> currentSettings;
    int profileAsks = 0, settingsAsks = 0;
};

}  // namespace

// ---- the policies as stored ---------------------------------------------------------

struct StoredCase {
    const char* name;
    int32_t profile, filter, output;  // -1: not stored
    const char* suffix;               // null: not stored
    int32_t threads;                  // -1: not stored
    JAutoProfilePolicy wantProfile;
    JAutoFilterPolicy wantFilter;
    JAutoOutputPolicy wantOutput;
    const char* wantSuffix;
    int32_t wantWorkers;
};

class StoredPolicies : public AutoRunTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredPolicies, ReadAsTheyAct) {
    const StoredCase& c = GetParam();
    auto put = [this](const char* key, int32_t v) {
        if (v >= 0)
            store->writeEntry(QString::fromLatin1(key), v);
    };
    put(SettingsKey::kAutoProfilePolicy, c.profile);
    put(SettingsKey::kAutoFilterPolicy, c.filter);
    put(SettingsKey::kAutoOutputPolicy, c.output);
    put(SettingsKey::kNumThreads, c.threads);
    if (c.suffix)
        store->writeEntry(SettingsKey::kAutoSuffix, QString::fromUtf8(c.suffix));
    const JAutoPolicies p = JAutoPolicies::read(*store);
    EXPECT_EQ(p.profile, c.wantProfile);
    EXPECT_EQ(p.filter, c.wantFilter);
    EXPECT_EQ(p.output, c.wantOutput);
    EXPECT_EQ(p.suffix, QString::fromUtf8(c.wantSuffix));
    EXPECT_EQ(p.workers, c.wantWorkers);
}

using P = JAutoProfilePolicy;
using F = JAutoFilterPolicy;
using O = JAutoOutputPolicy;

const StoredCase kStoredCases[] = {
    {"Defaults", -1, -1, -1, nullptr, -1, P::ExifMatch, F::ProfileSettings, O::NewFile, "_filtered",
     1},
    {"Current", 0, 0, 1, "-nr", 4, P::CurrentProfile, F::CurrentSettings, O::Overwrite, "-nr", 4},
    {"Stated", 2, 1, 0, "", 64, P::AutoProfile, F::ProfileSettings, O::NewFile, "", 64},
    // Numbers no item carries act as the profiler, the profile's settings
    // and a new file; the worker count is held to 1 .. 64.
    {"UnknownNumbers", 7, 5, 3, nullptr, 1000, P::AutoProfile, F::ProfileSettings, O::NewFile,
     "_filtered", 64},
    {"TooFewThreads", -1, -1, -1, nullptr, 0, P::ExifMatch, F::ProfileSettings, O::NewFile,
     "_filtered", 1},
};

INSTANTIATE_TEST_SUITE_P(Stored, StoredPolicies, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- which profile, which settings, which output ----------------------------------------

struct PolicyCase {
    const char* name;
    JAutoProfilePolicy profile;
    JAutoFilterPolicy filter;
    bool imageOpen;     // the open image offers a profile with samples and settings
    bool emptyCurrent;  // ... whose profile has no samples
    bool libraryMatch;  // the library holds a profile for the file's camera
    bool profiled;      // the automatic profiler ran
    const char* label;  // the profile the filter's progress names
    int profileAsks, settingsAsks;
    bool strongFilter;  // the result has much less noise (the current settings filter nothing)
};

class PolicyTest : public AutoRunTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTest, ProfileSettingsAndOutput) {
    const PolicyCase& c = GetParam();
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1), true);
    if (c.libraryMatch) {
        std::unique_ptr<JNoiseProfile> p = profileOf(in("a.tif"), "x.nzp");
        JProfileHeader h;
        h.maker.set("Tarncam");
        h.model.set("T100");
        p->setHeader(h);
        ASSERT_TRUE(QDir().mkpath(dir.file("library/Tarncam/T100")));
        p->save(dir.file("library/Tarncam/T100/iso100.nzp"));
    }
    if (c.imageOpen) {
        currentProfile = c.emptyCurrent ? std::make_unique<JNoiseProfile>()
                                        : profileOf(in("a.tif"), dir.file("current.nzp"));
        // Settings that remove nothing tell whose settings filtered.
        currentSettings = std::make_unique<JFilterSettings>();
        for (int32_t ch = 0; ch < JFilterSettings::kChannels; ++ch)
            currentSettings->setStrength(ch, 0.0f);
    }
    policies.profile = c.profile;
    policies.filter = c.filter;

    EXPECT_EQ(run(in("a.tif")), JAutoRun::Outcome::Completed);
    EXPECT_EQ(log(),
              QStringList({"Processing: @/in/a.tif\n", "Saved Results To: @/in/a_filtered.tif\n",
                           "Done Processing: @/in/a.tif\n"}));
    EXPECT_EQ(profiled(), c.profiled);
    EXPECT_EQ(filterLabel(), QString::fromUtf8(c.label));
    EXPECT_EQ(profileAsks, c.profileAsks);
    EXPECT_EQ(settingsAsks, c.settingsAsks);
    EXPECT_TRUE(status.balanced());

    const double before = quadrantNoise(*readPixels(in("a.tif")));
    const double after = quadrantNoise(*readPixels(in("a_filtered.tif")));
    if (c.strongFilter)
        EXPECT_LT(after, 0.75 * before);
    else
        EXPECT_GT(after, 0.9 * before);
    EXPECT_EQ(files(), QStringList({"a.tif", "a_filtered.tif"}));
}

const PolicyCase kPolicyCases[] = {
    {"CurrentProfile", P::CurrentProfile, F::ProfileSettings, true, false, true, false,
     "[User selected: current.nzp]", 1, 0, true},
    {"CurrentProfileWithoutImage", P::CurrentProfile, F::ProfileSettings, false, false, true, true,
     "[New profile: unnamed.nzp]", 1, 0, true},
    {"CurrentProfileWithoutSamples", P::CurrentProfile, F::ProfileSettings, true, true, true, true,
     "[New profile: unnamed.nzp]", 1, 0, true},
    {"LibraryMatch", P::ExifMatch, F::ProfileSettings, true, false, true, false,
     "[Auto matched: iso100.nzp]", 0, 0, true},
    {"NoLibraryMatch", P::ExifMatch, F::ProfileSettings, true, false, false, true,
     "[New profile: unnamed.nzp]", 0, 0, true},
    {"AutoProfile", P::AutoProfile, F::ProfileSettings, true, false, true, true,
     "[New profile: unnamed.nzp]", 0, 0, true},
    {"CurrentSettings", P::ExifMatch, F::CurrentSettings, true, false, true, false,
     "[Auto matched: iso100.nzp]", 0, 1, false},
    {"CurrentSettingsWithoutImage", P::AutoProfile, F::CurrentSettings, false, false, false, true,
     "[New profile: unnamed.nzp]", 0, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Policies, PolicyTest, ::testing::ValuesIn(kPolicyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoRunTest, WithoutTheImageFunctionsTheOtherPoliciesAct) {
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1));
    policies.profile = JAutoProfilePolicy::CurrentProfile;
    policies.filter = JAutoFilterPolicy::CurrentSettings;
    testing::internal::CaptureStdout();
    const JAutoRun::Result result = JAutoRun(policies, *store, &status, [this](const QString& l) {
                                        logLines << l;
                                    }).processFile(in("a.tif"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, JAutoRun::Result::Saved);
    EXPECT_TRUE(profiled());
    EXPECT_EQ(log(), QStringList({"Saved Results To: @/in/a_filtered.tif\n"}));
}

TEST_F(AutoRunTest, TheResultIsStampedAndWrittenWithTheStoredOptions) {
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1));
    JOutputFormat format;
    format.tiff.useOrigDepth = false;
    format.tiff.depth = 8;
    format.store(*store);
    policies.profile = JAutoProfilePolicy::AutoProfile;
    EXPECT_EQ(run(in("a.tif")), JAutoRun::Outcome::Completed);
    QProcess exiftool;
    exiftool.start("/usr/bin/exiftool",
                   {"-s3", "-Software", "-BitsPerSample", "-ImageWidth", in("a_filtered.tif")});
    ASSERT_TRUE(exiftool.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              QStringList({"Calvora 2.2.0", "8 8 8", "256"}));
}

// Stored options without the position leave out whole a packet they cannot
// clean, and the fields that read as a location; the log says so after the
// result's line, with the result's name without its folder, one line for
// the fields, then one a reason, each ending with what still has what went:
// the original, or nothing once the result replaced it. A packet they
// cleaned is no news. The run tells whether its file lost anything.
TEST_F(AutoRunTest, TheLogSaysWhatASaveLeftOut) {
    const QByteArray nested = QByteArray("<p:a>").repeated(kXmpDeepestElement + 1) +
                              QByteArray("</p:a>").repeated(kXmpDeepestElement + 1);
    const QByteArray cleaned = "<x exif:GPSLatitude=\"48,8.142N\" my:a=\"2\"/>";
    const QString deepWords =
        ": XMP data (XMP's own title, keywords, rating and the like) left out: it is too complex "
        "to be checked for a location (nested deeper than 256 levels). ";
    const QString descriptionWords = ": description left out: it reads as a location. ";
    const QString original = "The original still has it.\n";
    const QString gone = "It is gone: the result replaced the original.\n";
    struct Case {
        const char* name;
        QByteArray packet;
        const char* description;  // "": none
        JAutoOutputPolicy output;
        QStringList told;
    };
    const std::vector<Case> cases = {
        {"deep",
         nested,
         "",
         JAutoOutputPolicy::NewFile,
         {"deep_filtered.tif" + deepWords + original}},
        {"cleaned", cleaned, "Gate 4", JAutoOutputPolicy::NewFile, {}},
        {"described",
         cleaned,
         "Gate, 48.1375, 11.5750",
         JAutoOutputPolicy::NewFile,
         {"described_filtered.tif" + descriptionWords + original}},
        {"over",
         nested,
         "Gate, 48.1375, 11.5750",
         JAutoOutputPolicy::Overwrite,
         {"over.tif" + descriptionWords + gone, "over.tif" + deepWords + gone}},
    };
    JOutputFormat format;
    format.tiff.saveGPSInfo = false;
    format.store(*store);
    policies.profile = JAutoProfilePolicy::AutoProfile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = in(QString("%1.tif").arg(c.name));
        JImageMetadata record;
        record.xmp.assign(reinterpret_cast<const uint8_t*>(c.packet.constData()),
                          int32_t(c.packet.size()));
        if (*c.description)
            setText(record.imageDescription, c.description);
        JSaveInfo info;
        info.path = path;
        info.setDefaults(record);
        info.fileType = JImageFileType::TiffExif;
        info.saveGPS = true;
        ASSERT_TRUE(QDir().mkpath(in("")));
        writeTiffFile(record, *quadrants(kSize, kSize, 1), info, nullptr);
        logLines.clear();
        policies.output = c.output;
        JAutoRun autoRun = make();
        testing::internal::CaptureStdout();
        EXPECT_EQ(autoRun.run(path), JAutoRun::Outcome::Completed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(autoRun.savedWithLess(), !c.told.isEmpty());
        const QString input = QString("@/in/%1.tif").arg(c.name);
        const QString result = c.output == JAutoOutputPolicy::Overwrite
                                   ? input
                                   : QString("@/in/%1_filtered.tif").arg(c.name);
        QStringList expected = {"Processing: " + input + "\n",
                                "Saved Results To: " + result + "\n"};
        expected << c.told << "Done Processing: " + input + "\n";
        EXPECT_EQ(log(), expected);
    }
}

// ---- output names and refusals ------------------------------------------------------

TEST_F(AutoRunTest, AnExistingOutputOrASuffixFileIsSkippedUntouched) {
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1));
    writeFile(in("a_filtered.tif"), "kept");
    writeFile(in("b_filtered.tif"), "input");
    EXPECT_EQ(make().processFile(in("a.tif")), JAutoRun::Result::Skipped);
    EXPECT_EQ(run(in("b_filtered.tif")), JAutoRun::Outcome::Completed);
    EXPECT_EQ(log(), QStringList({"Skipping Existing File: @/in/a_filtered.tif\n",
                                  "Processing: @/in/b_filtered.tif\n",
                                  "Skipping Suffix File: @/in/b_filtered.tif\n",
                                  "Done Processing: @/in/b_filtered.tif\n"}));
    EXPECT_EQ(readFile(in("a_filtered.tif")), QByteArray("kept"));
    EXPECT_TRUE(status.texts.isEmpty()) << "nothing was opened";
}

// "Overwrite existing file", the user's own choice: the filtered image takes
// the input's name as a complete file, with the input's metadata and mode,
// and nothing else is left in the folder.
TEST_F(AutoRunTest, OverwriteReplacesTheInputByTheCompleteResult) {
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1), true);
    ASSERT_EQ(::chmod(QFile::encodeName(in("a.tif")).constData(), 0640), 0);
    const double before = quadrantNoise(*readPixels(in("a.tif")));
    policies.output = JAutoOutputPolicy::Overwrite;
    policies.profile = JAutoProfilePolicy::AutoProfile;
    EXPECT_EQ(make().outputFileName(in("a.tif")), in("a.tif"));
    EXPECT_EQ(run(in("a.tif")), JAutoRun::Outcome::Completed);
    EXPECT_EQ(log(), QStringList({"Processing: @/in/a.tif\n", "Saved Results To: @/in/a.tif\n",
                                  "Done Processing: @/in/a.tif\n"}));
    EXPECT_LT(quadrantNoise(*readPixels(in("a.tif"))), 0.75 * before);
    EXPECT_EQ(QFileInfo(in("a.tif")).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ReadGroup);
    EXPECT_EQ(files(), QStringList({"a.tif"}));
    QProcess exiftool;
    exiftool.start("/usr/bin/exiftool", {"-s3", "-Make", "-Model", in("a.tif")});
    ASSERT_TRUE(exiftool.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              QStringList({"Tarncam", "T100"}));
}

// Whatever keeps the result from being complete, or from going to the file
// that was read, leaves the input byte for byte as it was: a link at its
// name (not followed), another file put in its place while it was filtered
// (kept), a write that fails (a file size limit), a cancel while it is
// written.
TEST_F(AutoRunTest, OverwriteThatCannotFinishLeavesTheOriginal) {
    std::shared_ptr<FileSizeLimit> limit;
    auto atStep = [this](const char* step, std::function<void()> act) {
        status.beginHook = [step, act](const QString& text) {
            if (text.startsWith(step))
                act();
        };
    };
    struct Case {
        const char* name;
        const char* input;
        std::function<void()> setUp;
        const char* line;  // the outcome line, "@" the folder
        JAutoRun::Outcome outcome;
    };
    const Case cases[] = {
        {"Link", "link.tif", [this] { ASSERT_TRUE(QFile::link("a.tif", in("link.tif"))); },
         "Error Processing: Unable to write @/in/link.tif: it is a symbolic link, and an "
         "unattended run does not write through links. Remove the link or choose another "
         "destination.\n",
         JAutoRun::Outcome::Failed},
        {"ReplacedWhileFiltering", "a.tif",
         [&] {
             atStep("Removing noise", [this] {
                 QFile::remove(in("a.tif"));
                 writeFile(in("a.tif"), "someone else's");
             });
         },
         "Error Processing: @/in/a.tif has changed while the image was processed and is not "
         "replaced.\n",
         JAutoRun::Outcome::Failed},
        // Below the output's size: the limit stops root as well.
        {"WriteFails", "a.tif",
         [&] { atStep("Saving", [&limit] { limit = std::make_shared<FileSizeLimit>(100000); }); },
         "Error Processing: Error writing @/in/a.tif: File too large\n", JAutoRun::Outcome::Failed},
        {"CancelWhileWriting", "a.tif", [&] { atStep("Saving", [this] { status.cancel = true; }); },
         "Processing cancelled: Saving cancelled\n", JAutoRun::Outcome::Cancelled},
    };
    policies.output = JAutoOutputPolicy::Overwrite;
    policies.profile = JAutoProfilePolicy::AutoProfile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(in("")).removeRecursively());
        writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1), true);
        const QByteArray original = readFile(in("a.tif"));
        logLines.clear();
        status.cancel = false;
        status.beginHook = nullptr;
        c.setUp();
        EXPECT_EQ(run(in(c.input)), c.outcome);
        limit.reset();
        EXPECT_EQ(log().last(), c.line);
        if (QString(c.name) == "ReplacedWhileFiltering")
            EXPECT_EQ(readFile(in("a.tif")), QByteArray("someone else's"));
        else
            EXPECT_TRUE(readFile(in("a.tif")) == original);
        EXPECT_EQ(files().filter(".tmp"), QStringList()) << "no temporary file is left";
    }
}

// The input changed while the result is written (a large image takes
// seconds): the save looks at it once more just before the rename, so the
// result does not take its place, and the tab's reason names the file.
enum class InputChange {
    AppendedTo,
    Replaced,  // another file is put in its place
    // Other bytes at the same size, its modification time set back, as a
    // tool that keeps a file's times writes.
    RewrittenKeepingItsModificationTime,
};

struct ChangedWhileSavingCase {
    const char* name;
    const char* input;  // its format is the result's
    InputChange change;
};

void PrintTo(const ChangedWhileSavingCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangedWhileSaving : public AutoRunTest,
                           public ::testing::WithParamInterface<ChangedWhileSavingCase> {};

TEST_P(ChangedWhileSaving, TheInputIsKeptAsItIsNow) {
    const ChangedWhileSavingCase& c = GetParam();
    const QString input = in(c.input);
    if (input.endsWith(".jpg"))
        writeTestImage(input, *quadrants(kSize, kSize, 1));
    else
        writeTiff(input, *quadrants(kSize, kSize, 1), true);
    const QByteArray original = readFile(input);
    QByteArray now;
    switch (c.change) {
        case InputChange::AppendedTo:
            now = original + "appended";
            break;
        case InputChange::Replaced:
            now = "someone else's";
            break;
        case InputChange::RewrittenKeepingItsModificationTime:
            now = original;
            std::reverse(now.begin(), now.end());
            break;
    }
    int changes = 0;
    // The save has begun: its file is open beside the input.
    status.beginHook = [&](const QString& text) {
        if (!text.startsWith("Saving as "))
            return;
        ++changes;
        EXPECT_EQ(files().filter(".tmp").size(), 1) << "the save has begun";
        switch (c.change) {
            case InputChange::AppendedTo: {
                QFile f(input);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("appended");
                break;
            }
            case InputChange::Replaced:
                writeFile(in("other"), now);
                ASSERT_EQ(std::rename(QFile::encodeName(in("other")).constData(),
                                      QFile::encodeName(input).constData()),
                          0);
                break;
            case InputChange::RewrittenKeepingItsModificationTime:
                rewriteKeepingModificationTime(input, now);
                break;
        }
    };
    policies.output = JAutoOutputPolicy::Overwrite;
    policies.profile = JAutoProfilePolicy::AutoProfile;

    JAutoRun autoRun = make();
    testing::internal::CaptureStdout();
    const JAutoRun::Outcome outcome = autoRun.run(input);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(outcome, JAutoRun::Outcome::Failed);
    const QString reason =
        input + " has changed while the image was processed and is not replaced.";
    EXPECT_EQ(autoRun.reason(), reason);
    EXPECT_EQ(logLines,
              QStringList({"Processing: " + input + "\n", "Error Processing: " + reason + "\n"}))
        << "nothing is saved";
    EXPECT_TRUE(readFile(input) == now) << "the file at the input's name is left byte for byte";
    EXPECT_EQ(files(), QStringList({QString(c.input)})) << "no temporary file is left";
    EXPECT_TRUE(status.balanced());
}

const ChangedWhileSavingCase kChangedWhileSavingCases[] = {
    {"TiffAppendedTo", "a.tif", InputChange::AppendedTo},
    {"TiffReplaced", "a.tif", InputChange::Replaced},
    {"TiffRewrittenKeepingItsModificationTime", "a.tif",
     InputChange::RewrittenKeepingItsModificationTime},
    {"JpegAppendedTo", "a.jpg", InputChange::AppendedTo},
    {"JpegReplaced", "a.jpg", InputChange::Replaced},
    {"JpegRewrittenKeepingItsModificationTime", "a.jpg",
     InputChange::RewrittenKeepingItsModificationTime},
};

INSTANTIATE_TEST_SUITE_P(Overwrite, ChangedWhileSaving,
                         ::testing::ValuesIn(kChangedWhileSavingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "Create new file" never names the input: a link at the new name (to the
// input or to nowhere) counts as a file there and is skipped, not followed.
TEST_F(AutoRunTest, ANewFileIsNeverWrittenThroughALink) {
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1));
    writeTiff(in("b.tif"), *quadrants(kSize, kSize, 2));
    const QByteArray original = readFile(in("a.tif"));
    ASSERT_TRUE(QFile::link("a.tif", in("a_filtered.tif")));
    ASSERT_TRUE(QFile::link(dir.file("nowhere.tif"), in("b_filtered.tif")));
    EXPECT_EQ(run(in("a.tif")), JAutoRun::Outcome::Completed);
    EXPECT_EQ(run(in("b.tif")), JAutoRun::Outcome::Completed);
    EXPECT_EQ(log(), QStringList({"Processing: @/in/a.tif\n",
                                  "Skipping Existing File: @/in/a_filtered.tif\n",
                                  "Done Processing: @/in/a.tif\n", "Processing: @/in/b.tif\n",
                                  "Skipping Existing File: @/in/b_filtered.tif\n",
                                  "Done Processing: @/in/b.tif\n"}));
    EXPECT_TRUE(readFile(in("a.tif")) == original);
    EXPECT_FALSE(QFileInfo::exists(dir.file("nowhere.tif")));
}

TEST_F(AutoRunTest, AnOutputThatAppearedWhileFilteringIsNotReplaced) {
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1));
    status.beginHook = [this](const QString& text) {
        if (text.startsWith("Removing noise"))
            writeFile(in("a_filtered.tif"), "someone else's");
    };
    EXPECT_EQ(run(in("a.tif")), JAutoRun::Outcome::Failed);
    EXPECT_EQ(log(), QStringList({"Processing: @/in/a.tif\n",
                                  "Error Processing: @/in/a_filtered.tif has appeared while the "
                                  "image was processed and is not replaced.\n"}));
    EXPECT_EQ(readFile(in("a_filtered.tif")), QByteArray("someone else's"));
}

TEST_F(AutoRunTest, ALinkThatAppearedWhileFilteringIsNotFollowed) {
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1));
    status.beginHook = [this](const QString& text) {
        if (text.startsWith("Removing noise"))
            QFile::link(dir.file("elsewhere.tif"), in("a_filtered.tif"));
    };
    EXPECT_EQ(run(in("a.tif")), JAutoRun::Outcome::Failed);
    EXPECT_EQ(log().last(),
              "Error Processing: @/in/a_filtered.tif has appeared while the image "
              "was processed and is not replaced.\n");
    EXPECT_FALSE(QFileInfo::exists(dir.file("elsewhere.tif")));
}

TEST_F(AutoRunTest, AnImageWithoutFlatRegionsIsRefusedUnfiltered) {
    writeTiff(in("t.tif"), *texture(kSize, kSize, 5));
    // An open image without samples does not help either.
    policies.profile = JAutoProfilePolicy::CurrentProfile;
    currentProfile = std::make_unique<JNoiseProfile>();
    EXPECT_EQ(run(in("t.tif")), JAutoRun::Outcome::Failed);
    EXPECT_EQ(log(), QStringList({"Processing: @/in/t.tif\n",
                                  "Error Processing: Auto profiler unable to find suitable "
                                  "regions in image: @/in/t.tif\n"}));
    EXPECT_TRUE(status.texts.filter("Removing noise").isEmpty()) << "nothing was filtered";
    EXPECT_EQ(files(), QStringList({"t.tif"}));
    EXPECT_TRUE(status.balanced());
}

TEST_F(AutoRunTest, AFileThatCannotBeReadFailsWithTheReadersMessage) {
    EXPECT_EQ(run(in("x.tif")), JAutoRun::Outcome::Failed);
    EXPECT_EQ(log(),
              QStringList({"Processing: @/in/x.tif\n", "Error Processing: File does not exist\n"}));
}

// ---- cancel -------------------------------------------------------------------------------

struct CancelCase {
    const char* name;
    const char* at;  // the status answers "cancel" from the step that begins so; "": before all
    const char* line;
};

class CancelTest : public AutoRunTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, CountedAsCancelledWithNothingWritten) {
    const CancelCase& c = GetParam();
    writeTiff(in("a.tif"), *quadrants(kSize, kSize, 1));
    const QString at = QString::fromUtf8(c.at);
    if (at.isEmpty())
        status.cancel = true;
    status.beginHook = [this, at](const QString& text) {
        if (!at.isEmpty() && text.startsWith(at))
            status.cancel = true;
    };
    policies.profile = JAutoProfilePolicy::AutoProfile;
    EXPECT_EQ(run(in("a.tif")), JAutoRun::Outcome::Cancelled);
    EXPECT_EQ(log(), QStringList({"Processing: @/in/a.tif\n", QString::fromUtf8(c.line)}));
    EXPECT_EQ(files(), QStringList({"a.tif"}));
    EXPECT_TRUE(status.balanced());
}

const CancelCase kCancelCases[] = {
    {"BeforeLoading", "", "Processing cancelled: Loading image cancelled.\n"},
    {"WhileLoading", "Loading...", "Processing cancelled: Loading image cancelled.\n"},
    {"WhileProfiling", "Profiling image...", "Processing cancelled: Noise profiling cancelled.\n"},
    {"WhileFiltering", "Removing noise", "Processing cancelled: Noise filtering cancelled.\n"},
    {"WhileSaving", "Saving as TIFF...", "Processing cancelled: Saving cancelled\n"},
};

INSTANTIATE_TEST_SUITE_P(Cancels, CancelTest, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });
