// Files from outside that are no regular files: a named pipe used to hold the
// only thread in open(2) for ever (given as an image, a batch file, a profile,
// the library's defaults, filter settings, or put in place of an image after
// the batch scan), the window never painting again. Every entry point refuses
// a pipe, a folder and a device at once, naming the file; a guard frees a
// reader stuck on the pipe, so that such a fault fails the test instead of
// hanging it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>

#include "batch/jbatch.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofileheader.h"
#include "noise/jprofilelibrary.h"
#include "process/jimagesteps.h"
#include "support/memimage.h"
#include "support/nonregular.h"
#include "support/qtprint.h"
#include "support/quadrants.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"
#include "support/testimagefile.h"

namespace {

class NonRegularInputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        g_tileCache.init(dir.file("scratch.tmp"), int64_t(64) << 20, false, false);
    }
    void TearDown() override { g_tileCache.shutdown(); }

    TestDir dir;
};

struct EntryPoint {
    const char* name;
    const char* fileName;  // what the reader is given
    std::function<void(const QString&)> read;
    // The refusal's text for that path; by default the reader's own words.
    std::function<QString(const nonregular::Made&)> expected = nonregular::refusal;
};

const EntryPoint kEntryPoints[] = {
    {"JPEG image", "photo.jpg",
     [](const QString& p) { (void)JImageSteps::open(p, false, nullptr); }},
    {"TIFF image", "photo.tif",
     [](const QString& p) { (void)JImageSteps::open(p, false, nullptr); }},
    {"JPEG header", "photo.jpg",
     [](const QString& p) {
         JImageMetadata r;
         readImageInfo(p, r);
     }},
    {"TIFF header", "photo.tif",
     [](const QString& p) {
         JImageMetadata r;
         readImageInfo(p, r);
     }},
    {"batch file", "run.nzb", [](const QString& p) { JBatch().load(p); }},
    {"profile", "camera.nzp",
     [](const QString& p) {
         (void)JImageSteps::loadProfile(p, JNoiseProfile::HowChosen{}, false);
     }},
    {"old profile", "camera.nzp", [](const QString& p) { JNoiseProfile().importV1(p); }},
    {"filter settings", "mine.nzf", [](const QString& p) { JFilterSettings().load(p); }},
    // The library's folder scan skips what is no profile, as it skips a
    // damaged one.
    {"profile header", "camera.nzp",
     [](const QString& p) {
         JProfileHeader h;
         if (!JNoiseProfile::readHeader(p, h))
             throw JEx("skipped");
     },
     [](const nonregular::Made&) { return QString("skipped"); }},
};

}  // namespace

TEST_F(NonRegularInputs, EveryReaderRefusesThemAtOnce) {
    for (const EntryPoint& e : kEntryPoints) {
        const TestDir place;
        for (const nonregular::Made& m : nonregular::makeAll(place.path(), e.fileName)) {
            ASSERT_FALSE(m.path.isEmpty()) << m.kind;
            SCOPED_TRACE(std::string(e.name) + " given " + m.kind);
            EXPECT_EQ(nonregular::refusalWithin(m.path, [&] { e.read(m.path); }), e.expected(m));
        }
    }
}

// The library's defaults file, read as the program starts.
TEST_F(NonRegularInputs, LibraryDefaultsThatAreAPipeAreRefusedByName) {
    const nonregular::Made m =
        nonregular::make(nonregular::Kind::Pipe, dir.path(), "auto_defaults.nzp");
    ASSERT_FALSE(m.path.isEmpty());
    JProfileLibrary library;
    EXPECT_EQ(nonregular::refusalWithin(m.path, [&] { library.loadAutoDefaults(dir.path()); }),
              nonregular::refusal(m));
}

namespace {}  // namespace

// An input replaced by a pipe after the run's scan, while the image before it
// is worked on: that image fails with the refusal, the run goes on.
TEST_F(NonRegularInputs, InputReplacedByAPipeDuringABatchRunFailsAlone) {
    const QString folder = dir.file("in");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeTestImage(folder + "/a.tif", *quadrants(128, 128, 1));
    writeTestImage(folder + "/b.tif", *quadrants(128, 128, 2));
    JBatch batch;
    batch.addDir(folder, JBatchDirInfo());
    RecordingStatus batchStatus, fileStatus;
    const QString b = folder + "/b.tif";
    bool replaced = false;
    fileStatus.beginHook = [&](const QString& text) {
        if (!replaced && text.startsWith("Removing noise")) {
            replaced = true;
            ASSERT_TRUE(QFile::remove(b));
            ASSERT_EQ(::mkfifo(QFile::encodeName(b).constData(), 0600), 0);
        }
    };
    testing::internal::CaptureStdout();
    const QString error =
        nonregular::refusalWithin(b, [&] { batch.run(1, false, &batchStatus, &fileStatus); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(error, QString());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(batchStatus.logs, QStringList({"Processing a.tif...", "Processing b.tif...",
                                             "*** Error while loading image: " +
                                                 nonregular::refusal({"a named pipe", b}),
                                             "Done [1 error]"}));
}
