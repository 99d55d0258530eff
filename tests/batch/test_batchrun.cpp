// Batch runs on small 16-bit TIFF and JPEG files of four flat, noisy
// quadrants, with progress objects that record what they are told: the exact
// log of a run, outputs at the input's size and less noisy than the input,
// every way one image can fail (each a log line, the run going on, nothing
// written for it), a cancel in the middle, and the workers' priority.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "batch/jbatch.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "imageio/jxmppacket.h"
#include "noise/jnoiseprofile.h"
#include "process/jimagesteps.h"
#include "support/files.h"
#include "support/memimage.h"
#include "support/qtprint.h"
#include "support/quadrants.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"
#include "support/testimagefile.h"

namespace {

constexpr int32_t kSize = 256;

// Forward: the file-size limit one case sets while saving.
class FileSizeLimit;

class BatchRun : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Room for every tile, no writer thread: nothing goes to the scratch
        // file, so that a file-size limit meets only the output.
        g_tileCache.init(dir.file("scratch.tmp"), int64_t(64) << 20, false, false);
    }
    void TearDown() override { g_tileCache.shutdown(); }

    // Runs; nothing of the run reaches standard output.
    void run(JBatch& batch, int threads = 2, bool lowPriority = false) {
        testing::internal::CaptureStdout();
        batch.run(threads, lowPriority, &batchStatus, &fileStatus);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }

    QString in(const QString& name) const { return dir.file("in/" + name); }

    // A profile measured on a quadrant image by the automatic profiler.
    QString makeProfile() {
        const QString source = dir.file("profile-source/q.tif");
        writeTestImage(source, *quadrants(kSize, kSize, 99));
        testing::internal::CaptureStdout();
        std::unique_ptr<JImage> doc = JImageSteps::open(source, false, nullptr);
        JNoiseProfile profile;
        const bool built = JImageSteps::buildProfile(*doc, profile, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(built);
        const QString path = dir.file("quadrants.nzp");
        profile.save(path);
        return path;
    }

    TestDir dir;
    RecordingStatus batchStatus, fileStatus;
    std::shared_ptr<FileSizeLimit> limit;  // see FailedOverwriteOfAnEarlierResult
    QByteArray original;
};

}  // namespace

TEST_F(BatchRun, LogsEveryStepAndWritesLessNoisyOutputs) {
    writeTestImage(in("a.tif"), *quadrants(kSize, kSize, 1));
    writeTestImage(in("b.jpg"), *quadrants(kSize, kSize, 2));
    writeTestImage(in("done.tif"), *quadrants(kSize, kSize, 3));
    writeTestImage(in("filtered/done_filtered.tif"), *quadrants(kSize, kSize, 3));
    const QByteArray doneBefore = readFile(in("filtered/done_filtered.tif"));
    JBatch batch;
    batch.addDir(dir.file("in"), JBatchDirInfo());

    run(batch);
    EXPECT_EQ(batchStatus.logs, QStringList({"Processing a.tif...", "Processing b.jpg...",
                                             "Skipping done.tif", "Done"}));
    EXPECT_EQ(batchStatus.messages, QStringList({"Processing 1 of 3  (2 remaining)",
                                                 "Processing 2 of 3  (1 remaining)"}));
    EXPECT_EQ(batchStatus.texts, QStringList({"Processing batch..."}));
    EXPECT_EQ(batchStatus.totals, QList<int>({100, 3}));
    EXPECT_EQ(batchStatus.ends, 1);
    ASSERT_FALSE(fileStatus.messages.isEmpty());
    EXPECT_EQ(fileStatus.messages[0].toStdString(), "Refreshing file list...");
    EXPECT_EQ(fileStatus.texts.join('|').toStdString(),
              QStringList({"Loading...", "Profiling image...",
                           "Removing noise: [New profile: unnamed.nzp]", "Saving as TIFF...",
                           "Loading...", "Profiling image...",
                           "Removing noise: [New profile: unnamed.nzp]", "Saving as TIFF..."})
                  .join('|')
                  .toStdString());
    EXPECT_TRUE(fileStatus.logs.isEmpty());
    // Each stage ends what it began; the run ends the file status once more.
    EXPECT_EQ(fileStatus.ends, fileStatus.texts.size() + 1);

    for (const char* name : {"a.tif", "b.jpg"}) {
        SCOPED_TRACE(name);
        const QString output =
            in("filtered/" + QFileInfo(name).completeBaseName() + "_filtered.tif");
        ASSERT_TRUE(QFileInfo::exists(output));
        const std::unique_ptr<MemImage> before = readPixels(in(name));
        const std::unique_ptr<MemImage> after = readPixels(output);
        ASSERT_EQ(after->width(), kSize);
        ASSERT_EQ(after->height(), kSize);
        // The profile's own settings take out about half of the noise (0.53
        // of the TIFF's is left, 0.68 of the JPEG's, whose coding has
        // already smoothed the finest grain).
        EXPECT_LT(quadrantNoise(*after), 0.75 * quadrantNoise(*before));
    }
    EXPECT_EQ(readFile(in("filtered/done_filtered.tif")), doneBefore);
}

TEST_F(BatchRun, EmptyBatchLogsOnlyDone) {
    JBatch batch;
    run(batch);
    EXPECT_EQ(batchStatus.logs, QStringList({"Done"}));
    EXPECT_EQ(batchStatus.texts, QStringList({"Processing batch..."}));
    EXPECT_EQ(batchStatus.totals, QList<int>({100, 0}));
    EXPECT_EQ(batchStatus.ends, 1);
    EXPECT_EQ(fileStatus.ends, 1);
}

// A folder that cannot be made fails the images that go there, and only
// those: the other entries run and the log ends as every run's does.
TEST_F(BatchRun, UncreatableFolderFailsOnlyItsImages) {
    writeTestImage(in("a.tif"), *quadrants(kSize, kSize, 1));
    writeTestImage(in("b.tif"), *quadrants(kSize, kSize, 2));
    writeTestImage(dir.file("more/c.tif"), *quadrants(kSize, kSize, 3));
    QFile blocker(in("filtered"));  // a plain file where the folder must go
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JBatch batch;
    batch.addDir(dir.file("in"), JBatchDirInfo());
    batch.addDir(dir.file("more"), JBatchDirInfo());
    run(batch);
    const QString cannot = "Unable to create directory '" + in("filtered") + "'";
    EXPECT_EQ(
        batchStatus.logs.join('\n').toStdString(),
        QStringList({cannot, "Processing a.tif...",
                     "*** Error while saving filtered image: " + cannot, "Processing b.tif...",
                     "*** Error while saving filtered image: " + cannot, "Processing c.tif...",
                     "Done [2 errors]"})
            .join('\n')
            .toStdString());
    EXPECT_EQ(batchStatus.texts, QStringList({"Processing batch..."}));
    EXPECT_EQ(batchStatus.ends, 1);
    EXPECT_EQ(fileStatus.ends, fileStatus.texts.size() + 1);
    EXPECT_EQ(fileStatus.texts.filter("Loading").size(), 1) << "only c.tif was loaded";
    EXPECT_TRUE(QFileInfo::exists(dir.file("more/filtered/c_filtered.tif")));
}

// A batch entry whose options leave the position out writes none, in either
// output format: not from an XMP packet whose header a parser does not take
// for one (the whole packet goes), nor from a JPEG's application marker the
// writer does not read, nor from a comment that spells it. The metadata
// tool lists no position and the bytes hold none.
TEST_F(BatchRun, OptionsWithoutGpsWriteNoPositionInEitherFormat) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer cannot start a process once threads run: there the
    // bytes alone are checked, and the release build asks the tool as well.
    const bool askTool = false;
#else
    const bool askTool = jpegtest::haveTool("exiftool");
#endif
    const QByteArray packet =
        R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
        R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description )"
        R"(rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/" exif:GPSLatitude="48,8.142N" )"
        R"(exif:GPSLongitude="11,14.808E"/></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
    writeTestImage(in("a.jpg"), *quadrants(kSize, kSize, 1));
    const QByteArray xmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
    ASSERT_TRUE(jpegtest::writeBytes(
        in("a.jpg"),
        jpegtest::spliceSegments(jpegtest::readBytes(in("a.jpg")),
                                 {{0xE1, xmpHeader + packet},
                                  {0xE5, R"({"exif:GPSLatitude": "48,8.142N", "lat": 48.1357})"},
                                  {0xFE, "Taken at 48.1357, 11.2468"}})));
    {
        MemImage pixels(kSize, kSize);
        jpegtest::paintTestPicture(pixels, 2);
        JImageMetadata record;
        record.xmp.assign(reinterpret_cast<const uint8_t*>(packet.constData()),
                          int32_t(packet.size()));
        JSaveInfo info;
        info.path = in("b.tif");
        info.setDefaults(record);
        info.fileType = JImageFileType::TiffExif;
        info.saveGPS = true;
        writeTiffFile(record, pixels, info, nullptr);
    }
    for (const QString& input : {in("a.jpg"), in("b.tif")}) {
        ASSERT_TRUE(jpegtest::readBytes(input).contains("48,8.142N"));
        if (!askTool)
            continue;
        const jpegtest::ToolRun r = jpegtest::runTool("exiftool", {"-a", "-G1", "-s", input});
        ASSERT_TRUE(QString::fromUtf8(r.out).contains("GPSLatitude"))
            << input.toStdString() << " shows its position:\n"
            << r.out.toStdString();
    }
    JBatch batch;
    const QString profile = makeProfile();
    for (const char* format : {JBatchDirInfo::kJpeg, JBatchDirInfo::kTiff}) {
        JBatchDirInfo entry;
        entry.profilePolicy = JBatchProfilePolicy::SpecifiedFile;
        entry.profileFile = profile;
        entry.format = QString::fromLatin1(format);
        entry.childDirName = "out-" + entry.format;
        entry.jpegOptions.saveGPSInfo = false;
        entry.tiffOptions.saveGPSInfo = false;
        batch.addDir(dir.file("in"), entry);
    }
    run(batch);
    EXPECT_EQ(batchStatus.logs.last(), "Done");
    int outputs = 0;
    for (const char* format : {"jpg", "tif"}) {
        for (const char* name : {"a", "b"}) {
            const QString output = in(QString("out-%1/%2_filtered.%1").arg(format, name));
            SCOPED_TRACE(output.toStdString());
            ASSERT_TRUE(QFileInfo::exists(output));
            ++outputs;
            if (askTool) {
                const jpegtest::ToolRun r =
                    jpegtest::runTool("exiftool", {"-a", "-G1", "-s", "-n", output});
                const QString listed = QString::fromUtf8(r.out);
                EXPECT_FALSE(listed.contains("GPS")) << listed.toStdString();
            }
            const QByteArray bytes = jpegtest::readBytes(output);
            for (const char* coordinate : {"48.1357", "48,8.142", "11,14.808", "11.2468"})
                EXPECT_FALSE(bytes.contains(coordinate)) << coordinate;
        }
    }
    EXPECT_EQ(outputs, 4);
}

// Options without the position leave out whole a packet they cannot clean,
// and a JPEG's Extended XMP whose pieces do not meet, and the log says so
// under its image: first a line for the fields that went as they read as a
// location (a comment), then one line a reason naming the output file, from
// either writer, each saying that the original still has it: a run never
// writes over its inputs. A packet they cleaned is no news. The metadata
// tool finds no XMP in the outputs named, and the cleaned one's other
// values.
TEST_F(BatchRun, LogSaysWhyAnXmpPacketWasLeftOut) {
#if defined(__SANITIZE_THREAD__)
    const bool askTool = false;  // no process can start once threads run
#else
    const bool askTool = jpegtest::haveTool("exiftool");
#endif
    const QByteArray description =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
        R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description )"
        R"(rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" dc:format="image/tiff" )"
        R"(xmlns:exif="http://ns.adobe.com/exif/1.0/" exif:GPSLatitude="48,8.142N")";
    const QByteArray end = "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const QByteArray cleaned = description + ">" + end;
    const QByteArray deep =
        description + "><dc:source>" + QByteArray("<p:a>").repeated(kXmpDeepestElement) +
        QByteArray("</p:a>").repeated(kXmpDeepestElement) + "</dc:source>" + end;
    const QByteArray broken = description + ">";
    auto writeTiff = [&](const QString& path, const QByteArray& packet, uint32_t seed) {
        JImageMetadata record;
        record.xmp.assign(reinterpret_cast<const uint8_t*>(packet.constData()),
                          int32_t(packet.size()));
        JSaveInfo info;
        info.path = path;
        info.setDefaults(record);
        info.fileType = JImageFileType::TiffExif;
        info.saveGPS = true;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeTiffFile(record, *quadrants(kSize, kSize, seed), info, nullptr);
    };
    writeTiff(in("a.tif"), cleaned, 1);
    writeTiff(in("b.tif"), deep, 2);
    const QString jpeg = dir.file("jpeg/c.jpg");
    writeTestImage(jpeg, *quadrants(kSize, kSize, 3));
    // Beside the broken packet, an Extended XMP part of 8 bytes of which
    // only 4 came.
    const QByteArray extension = QByteArray("http://ns.adobe.com/xmp/extension/", 35) +
                                 QByteArray(32, 'C') + QByteArray("\0\0\0\x08\0\0\0\0", 8) + "<a/>";
    ASSERT_TRUE(jpegtest::writeBytes(
        jpeg,
        jpegtest::spliceSegments(jpegtest::readBytes(jpeg),
                                 {{0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + broken},
                                  {0xE1, extension},
                                  {0xFE, "Gate 4, 48.1375, 11.5750"},
                                  {0xFE, "Gate 4"}})));
    JBatch batch;
    const QString profile = makeProfile();
    for (const bool tiff : {true, false}) {
        JBatchDirInfo entry;
        entry.profilePolicy = JBatchProfilePolicy::SpecifiedFile;
        entry.profileFile = profile;
        entry.format = QString::fromLatin1(tiff ? JBatchDirInfo::kTiff : JBatchDirInfo::kJpeg);
        entry.tiffOptions.saveGPSInfo = false;
        entry.jpegOptions.saveEXIFData = false;
        batch.addDir(tiff ? dir.file("in") : dir.file("jpeg"), entry);
    }
    run(batch);
    EXPECT_EQ(
        batchStatus.logs.join('\n').toStdString(),
        QStringList({"Processing a.tif...", "Processing b.tif...",
                     "b_filtered.tif: XMP data (XMP's own title, keywords, rating and the like) "
                     "left out: it is too complex to be checked for a location (nested deeper "
                     "than 256 levels). The original still has it.",
                     "Processing c.jpg...",
                     "c_filtered.jpg: 1 JPEG comment left out: it reads as a location. The "
                     "original still has it.",
                     "c_filtered.jpg: extended XMP data (what did not fit into the main XMP data) "
                     "left out: its pieces do not fit together, so it could not be checked for a "
                     "location. The original still has it.",
                     "c_filtered.jpg: XMP data (XMP's own title, keywords, rating and the like) "
                     "left out: it is damaged, so it could not be checked for a location (not "
                     "well-formed XML). The original still has it.",
                     "Done"})
            .join('\n')
            .toStdString());
    if (!askTool)
        return;
    EXPECT_EQ(jpegtest::toolTags(in("filtered/a_filtered.tif"), {"-XMP-dc:Format"})["Format"],
              "image/tiff");
    for (const QString& leftOut :
         {in("filtered/b_filtered.tif"), dir.file("jpeg/filtered/c_filtered.jpg")}) {
        ASSERT_TRUE(QFileInfo::exists(leftOut)) << leftOut.toStdString();
        EXPECT_EQ(jpegtest::runTool("exiftool", {"-XMP:All", leftOut}).out, QByteArray())
            << leftOut.toStdString();
    }
}

// ---------------------------------------------------------------------------
// One image at a time failing, and other runs that must end in a given log

namespace {

struct RunCase {
    const char* name;
    // Makes the files and entries; may set up the statuses.
    std::function<void(BatchRun&, JBatch&)> setUp;
    QStringList logs;  // "@" stands for the test folder
    // Checks the files afterwards.
    std::function<void(BatchRun&)> check;
    int threads = 2;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

namespace {

JBatchDirInfo entryWith(const std::function<void(JBatchDirInfo&)>& change) {
    JBatchDirInfo e;
    change(e);
    return e;
}

// The named inputs, in order, are byte for byte what the run was given
// (kept in `original`), and nothing else is in their folder but "filtered".
void expectOriginalsKept(BatchRun& t, const QStringList& names) {
    QByteArray now;
    for (const QString& name : names)
        now += readFile(t.in(name));
    EXPECT_TRUE(now == t.original) << "an original was changed";
    EXPECT_EQ(QDir(t.in("")).entryList(QDir::Files | QDir::Hidden), names);
    EXPECT_TRUE(t.fileStatus.texts.isEmpty()) << "nothing was loaded";
}

// The output holds the result of the input of that height.
void expectHeight(const QString& output, int32_t height) {
    const std::unique_ptr<MemImage> out = readPixels(output);
    EXPECT_EQ(out->height(), height) << output.toStdString();
}

void expectNoOutputs(BatchRun& t) {
    const QDir filtered(t.in("filtered"));
    EXPECT_TRUE(filtered.entryList(QDir::Files | QDir::Hidden).isEmpty())
        << filtered.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

// Output size limit while alive, with the signal that would end the process
// ignored, so that the write fails like a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_saved;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// The refusal of a profile without samples, as the batch log has it.
QString noSamplesLine(const QString& name) {
    return "*** Error while filtering: The noise profile of " + name +
           " has no samples, so no noise can be removed from it. To get one, press Profile "
           "image in the Noise Profiler panel, sample uniform patches by hand with its manual "
           "profiling tool, or load a saved noise profile.";
}

const RunCase kRunCases[] = {
    {"EmptyProfilePath",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         b.addDir(c.dir.file("in"),
                  entryWith([](auto& e) { e.profilePolicy = JBatchProfilePolicy::SpecifiedFile; }));
     },
     {"Processing a.tif...", "*** Error while loading profile: No profile specified",
      "Done [1 error]"},
     expectNoOutputs},
    {"NoLibraryMatch",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         b.addDir(c.dir.file("in"),
                  entryWith([](auto& e) { e.profilePolicy = JBatchProfilePolicy::ExifMatch; }));
     },
     {"Processing a.tif...", "*** Error while loading profile: No profile specified",
      "Done [1 error]"},
     expectNoOutputs},
    {"UnreadableProfile",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         b.addDir(c.dir.file("in"), entryWith([&](auto& e) {
                      e.profilePolicy = JBatchProfilePolicy::SpecifiedFile;
                      e.profileFile = c.dir.file("in/a.tif");  // not a profile
                  }));
     },
     {"Processing a.tif...",
      "*** Error while loading profile: Invalid version or corrupted noise profile",
      "Done [1 error]"},
     expectNoOutputs},
    // A profile file without samples would only sharpen: every image fails,
    // each with its own line, and nothing is written.
    {"ProfileWithoutSamples",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("b.jpg"), *quadrants(kSize, kSize, 2));
         JNoiseProfile().save(c.dir.file("empty.nzp"));
         b.addDir(c.dir.file("in"), entryWith([&](auto& e) {
                      e.profilePolicy = JBatchProfilePolicy::SpecifiedFile;
                      e.profileFile = c.dir.file("empty.nzp");
                  }));
     },
     {"Processing a.tif...", noSamplesLine("a.tif"), "Processing b.jpg...", noSamplesLine("b.jpg"),
      "Done [2 errors]"},
     [](BatchRun& c) {
         expectNoOutputs(c);
         EXPECT_FALSE(c.fileStatus.texts.join('|').contains("Removing noise"));
     }},
    {"EmptyFilterFile",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) { e.useDefaultFilter = false; }));
     },
     {"Processing a.tif...",
      "*** Error while loading filter settings: No filter settings specified", "Done [1 error]"},
     expectNoOutputs},
    {"UnreadableImage",
     [](BatchRun& c, JBatch& b) {
         QDir().mkpath(c.in(""));
         QFile f(c.in("a.tif"));
         f.open(QIODevice::WriteOnly);
         f.write("II*\0 this is no image");
         f.close();
         writeTestImage(c.in("b.tif"), *quadrants(kSize, kSize, 2));
         b.addDir(c.dir.file("in"), JBatchDirInfo());
     },
     {"Processing a.tif...", "*** Error while loading image: @", "Processing b.tif...",
      "Done [1 error]"},
     [](BatchRun& c) {
         EXPECT_FALSE(QFileInfo::exists(c.in("filtered/a_filtered.tif")));
         EXPECT_TRUE(QFileInfo::exists(c.in("filtered/b_filtered.tif")));
     }},
    {"TextureOnlyUnderAutomaticProfile",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("t.tif"), *texture(kSize, kSize, 5));
         b.addDir(c.dir.file("in"), JBatchDirInfo());
     },
     {"Processing t.tif...",
      "*** Error while creating profile: Auto profile unable to find suitable regions in image",
      "Done [1 error]"},
     expectNoOutputs},
    {"EmptySpecifiedFolder",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("b.tif"), *quadrants(kSize, kSize, 2));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) {
                      e.destination = JBatchDestination::SpecifiedFolder;
                      e.specifiedDir = "";
                  }));
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: No destination folder specified",
      "Processing b.tif...",
      "*** Error while saving filtered image: No destination folder specified", "Done [2 errors]"},
     [](BatchRun& c) {
         EXPECT_FALSE(QFileInfo::exists("/a_filtered.tif"));
         EXPECT_EQ(c.fileStatus.texts, QStringList()) << "nothing was loaded";
     }},
    // A result of an earlier run is replaced only by a complete file.
    {"FailedOverwriteOfAnEarlierResult",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("filtered/a_filtered.tif"), *quadrants(kSize, kSize, 2));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) { e.overwrite = true; }));
         // Below the output's size: the limit stops root as well.
         c.fileStatus.beginHook = [&c](const QString& text) {
             if (text.startsWith("Saving"))
                 c.limit = std::make_shared<FileSizeLimit>(100000);
         };
         c.original = readFile(c.in("filtered/a_filtered.tif"));
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: Error writing @/in/filtered/a_filtered.tif: File "
      "too large",
      "Done [1 error]"},
     [](BatchRun& c) {
         c.limit.reset();
         EXPECT_TRUE(c.original == readFile(c.in("filtered/a_filtered.tif")))
             << "the earlier result is untouched";
         EXPECT_EQ(QDir(c.in("filtered")).entryList(QDir::Files | QDir::Hidden),
                   QStringList({"a_filtered.tif"}))
             << "no temporary file is left";
     }},
    // Outputs named as the inputs themselves: in their own folder or in a
    // sub-folder of no name, with no suffix and the inputs' format, or in a
    // specified folder that is the input folder through a link. Nothing is
    // loaded, nothing written, each original stays as it was.
    {"OutputIsTheInputInItsFolder",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("b.tif"), *quadrants(kSize, kSize, 2));
         c.original = readFile(c.in("a.tif")) + readFile(c.in("b.tif"));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) {
                      e.destination = JBatchDestination::SourceFolder;
                      e.suffix = "";
                      e.overwrite = true;
                  }));
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: The result would replace the original image "
      "@/in/a.tif. Choose another destination, suffix or format.",
      "Processing b.tif...",
      "*** Error while saving filtered image: The result would replace the original image "
      "@/in/b.tif. Choose another destination, suffix or format.",
      "Done [2 errors]"},
     [](BatchRun& c) {
         expectOriginalsKept(c, {"a.tif", "b.tif"});
     }},
    {"OutputIsTheInputInASubFolderOfNoName",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         c.original = readFile(c.in("a.tif"));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) {
                      e.childDirName = "";
                      e.suffix = "";
                      e.overwrite = true;
                  }));
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: The result would replace the original image "
      "@/in/a.tif. Choose another destination, suffix or format.",
      "Done [1 error]"},
     [](BatchRun& c) { expectOriginalsKept(c, {"a.tif"}); }},
    {"OutputIsTheInputThroughALinkedFolder",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         c.original = readFile(c.in("a.tif"));
         ASSERT_TRUE(QFile::link(c.in(""), c.dir.file("alias")));
         b.addDir(c.dir.file("in"), entryWith([&c](auto& e) {
                      e.destination = JBatchDestination::SpecifiedFolder;
                      e.specifiedDir = c.dir.file("alias");
                      e.suffix = "";
                      e.overwrite = true;
                  }));
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: The result would replace the original image "
      "@/in/a.tif. Choose another destination, suffix or format.",
      "Done [1 error]"},
     [](BatchRun& c) { expectOriginalsKept(c, {"a.tif"}); }},
    // a.jpg saved as TIFF with no suffix would be a.tif, the next input.
    {"OutputIsAnotherInput",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.jpg"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 2));
         c.original = readFile(c.in("a.jpg")) + readFile(c.in("a.tif"));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) {
                      e.destination = JBatchDestination::SourceFolder;
                      e.suffix = "";
                      e.overwrite = true;
                  }));
     },
     {"Processing a.jpg...",
      "*** Error while saving filtered image: The result would replace @/in/a.tif, an input image "
      "of this batch. Choose another destination, suffix or format.",
      "Processing a.tif...",
      "*** Error while saving filtered image: The result would replace the original image "
      "@/in/a.tif. Choose another destination, suffix or format.",
      "Done [2 errors]"},
     [](BatchRun& c) {
         expectOriginalsKept(c, {"a.jpg", "a.tif"});
     }},
    // Two inputs, one output name: the first image's result stays, whether
    // the entry overwrites or not, and the second fails naming the first.
    {"TwoTypesOneNameOverwriteOff",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.jpg"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize / 2, 2));
         b.addDir(c.dir.file("in"), JBatchDirInfo());
     },
     {"Processing a.jpg...", "Processing a.tif...",
      "*** Error while saving filtered image: @/in/filtered/a_filtered.tif already holds the "
      "result of @/in/a.jpg from this batch. Give the two images different destinations or "
      "suffixes.",
      "Done [1 error]"},
     [](BatchRun& c) { expectHeight(c.in("filtered/a_filtered.tif"), kSize); }},
    {"TwoJpegSpellingsOneNameOverwriteOn",
     [](BatchRun& c, JBatch& b) {
         // By lower-cased name b.jpeg comes first.
         writeTestImage(c.in("b.jpeg"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("b.JPG"), *quadrants(kSize, kSize / 2, 2));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) { e.overwrite = true; }));
     },
     {"Processing b.jpeg...", "Processing b.JPG...",
      "*** Error while saving filtered image: @/in/filtered/b_filtered.tif already holds the "
      "result of @/in/b.jpeg from this batch. Give the two images different destinations or "
      "suffixes.",
      "Done [1 error]"},
     [](BatchRun& c) { expectHeight(c.in("filtered/b_filtered.tif"), kSize); }},
    {"SameFolderTwice",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         b.addDir(c.dir.file("in"), JBatchDirInfo());
         b.addDir(c.dir.file("in"), entryWith([](auto& e) { e.overwrite = true; }));
     },
     {"Processing a.tif...", "Processing a.tif...",
      "*** Error while saving filtered image: @/in/filtered/a_filtered.tif already holds the "
      "result of @/in/a.tif from this batch. Give the two images different destinations or "
      "suffixes.",
      "Done [1 error]"},
     [](BatchRun& c) { expectHeight(c.in("filtered/a_filtered.tif"), kSize); }},
    {"SubFoldersIntoOneFolder",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("sub/a.tif"), *quadrants(kSize, kSize / 2, 2));
         b.addDir(c.dir.file("in"), entryWith([&c](auto& e) {
                      e.includeChildren = true;
                      e.destination = JBatchDestination::SpecifiedFolder;
                      e.specifiedDir = c.dir.file("out");
                  }));
     },
     {"Processing a.tif...", "Processing a.tif...",
      "*** Error while saving filtered image: @/out/a_filtered.tif already holds the result of "
      "@/in/a.tif from this batch. Give the two images different destinations or suffixes.",
      "Done [1 error]"},
     [](BatchRun& c) { expectHeight(c.dir.file("out/a_filtered.tif"), kSize); }},
    // A file that comes to the output's name while the image is filtered is
    // kept when the entry does not overwrite.
    {"OutputAppearsWhileFiltering",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         b.addDir(c.dir.file("in"), JBatchDirInfo());
         c.fileStatus.beginHook = [&c](const QString& text) {
             if (text.startsWith("Removing noise"))
                 writeFile(c.in("filtered/a_filtered.tif"), "someone else's");
         };
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: @/in/filtered/a_filtered.tif already exists and is "
      "not replaced, as \"Allow overwrite of existing files\" is off.",
      "Done [1 error]"},
     [](BatchRun& c) {
         EXPECT_EQ(readFile(c.in("filtered/a_filtered.tif")), QByteArray("someone else's"));
     }},
    // What comes to the name while the file is written is kept too: the
    // save itself looks again before its rename.
    {"OutputAppearsWhileSaving",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         b.addDir(c.dir.file("in"), JBatchDirInfo());
         c.fileStatus.beginHook = [&c](const QString& text) {
             if (text.startsWith("Saving"))
                 writeFile(c.in("filtered/a_filtered.tif"), "someone else's");
         };
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: Unable to write @/in/filtered/a_filtered.tif: a "
      "file of that name exists and is not replaced. Move it away or choose another destination.",
      "Done [1 error]"},
     [](BatchRun& c) {
         EXPECT_EQ(readFile(c.in("filtered/a_filtered.tif")), QByteArray("someone else's"));
         EXPECT_EQ(QDir(c.in("filtered")).entryList(QDir::Files | QDir::Hidden),
                   QStringList({"a_filtered.tif"}));
     }},
    // A link at an output name, which anyone who may write to a shared output
    // folder can plant, is refused with "Allow overwrite" on as well: to a
    // text file beside the inputs, to nowhere, or put there while the image
    // is written. The other images go on.
    {"LinkAtOutputNameToAFileBesideTheInputs",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("b.tif"), *quadrants(kSize, kSize, 2));
         writeFile(c.in("notes.txt"), "notes");
         QDir().mkpath(c.in("filtered"));
         ASSERT_TRUE(QFile::link("../notes.txt", c.in("filtered/a_filtered.tif")));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) { e.overwrite = true; }));
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: Unable to write @/in/filtered/a_filtered.tif: it is "
      "a symbolic link, and an unattended run does not write through links. Remove the link or "
      "choose another destination.",
      "Processing b.tif...", "Done [1 error]"},
     [](BatchRun& c) {
         EXPECT_EQ(readFile(c.in("notes.txt")), QByteArray("notes"));
         EXPECT_TRUE(QFileInfo(c.in("filtered/a_filtered.tif")).isSymLink());
         EXPECT_TRUE(QFileInfo::exists(c.in("filtered/b_filtered.tif")));
     }},
    {"DanglingLinkAtOutputName",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         QDir().mkpath(c.in("filtered"));
         QDir().mkpath(c.dir.file("elsewhere"));
         ASSERT_TRUE(
             QFile::link(c.dir.file("elsewhere/planted.tif"), c.in("filtered/a_filtered.tif")));
         b.addDir(c.dir.file("in"), entryWith([](auto& e) { e.overwrite = true; }));
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: Unable to write @/in/filtered/a_filtered.tif: it is "
      "a symbolic link, and an unattended run does not write through links. Remove the link or "
      "choose another destination.",
      "Done [1 error]"},
     [](BatchRun& c) {
         EXPECT_EQ(QDir(c.dir.file("elsewhere")).entryList(QDir::Files | QDir::Hidden),
                   QStringList());
         EXPECT_EQ(c.fileStatus.texts, QStringList()) << "refused before loading";
     }},
    {"LinkAppearsWhileSaving",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("a.tif"), *quadrants(kSize, kSize, 1));
         writeTestImage(c.in("filtered/a_filtered.tif"), *quadrants(kSize, kSize, 2));
         writeFile(c.in("notes.txt"), "notes");
         b.addDir(c.dir.file("in"), entryWith([](auto& e) { e.overwrite = true; }));
         c.fileStatus.beginHook = [&c](const QString& text) {
             if (text.startsWith("Saving")) {
                 QFile::remove(c.in("filtered/a_filtered.tif"));
                 QFile::link("../notes.txt", c.in("filtered/a_filtered.tif"));
             }
         };
     },
     {"Processing a.tif...",
      "*** Error while saving filtered image: Unable to write @/in/filtered/a_filtered.tif: it is "
      "a symbolic link, and an unattended run does not write through links. Remove the link or "
      "choose another destination.",
      "Done [1 error]"},
     [](BatchRun& c) { EXPECT_EQ(readFile(c.in("notes.txt")), QByteArray("notes")); }},
    {"ThinImageManyThreads",
     [](BatchRun& c, JBatch& b) {
         writeTestImage(c.in("thin.tif"), *quadrants(kSize, 4, 7));
         const QString profile = c.makeProfile();
         b.addDir(c.dir.file("in"), entryWith([&](auto& e) {
                      e.profilePolicy = JBatchProfilePolicy::SpecifiedFile;
                      e.profileFile = profile;
                  }));
     },
     {"Processing thin.tif...", "Done"},
     [](BatchRun& c) {
         const std::unique_ptr<MemImage> out = readPixels(c.in("filtered/thin_filtered.tif"));
         EXPECT_EQ(out->width(), kSize);
         EXPECT_EQ(out->height(), 4);
     },
     8},
    // The cancel is confirmed while the second image is filtered: it is not
    // saved, the third is not begun, and the next entry logs its skipped
    // file and the cancel once more.
    {"CancelWhileFilteringTheSecondImage",
     [](BatchRun& c, JBatch& b) {
         for (const char* name : {"a.tif", "b.tif", "c.tif", "more/d.tif", "more/e.tif",
                                  "more/filtered/d_filtered.tif"})
             writeTestImage(c.in(name), *quadrants(kSize, kSize, 11));
         b.addDir(c.dir.file("in"), JBatchDirInfo());
         b.addDir(c.dir.file("in/more"), JBatchDirInfo());
         c.fileStatus.beginHook = [&c, filters = 0](const QString& text) mutable {
             if (text.startsWith("Removing noise") && ++filters == 2)
                 c.fileStatus.cancel = true;
         };
     },
     {"Processing a.tif...", "Processing b.tif...", "*** Cancelled by user ***", "Skipping d.tif",
      "*** Cancelled by user ***", "Done"},
     [](BatchRun& c) {
         EXPECT_TRUE(QFileInfo::exists(c.in("filtered/a_filtered.tif")));
         EXPECT_FALSE(QFileInfo::exists(c.in("filtered/b_filtered.tif")));
         EXPECT_FALSE(QFileInfo::exists(c.in("filtered/c_filtered.tif")));
         EXPECT_FALSE(QFileInfo::exists(c.in("more/filtered/e_filtered.tif")));
     }},
};

}  // namespace

class BatchRunTable : public BatchRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(BatchRunTable, EndsInItsLog) {
    const RunCase& rc = GetParam();
    JBatch batch;
    rc.setUp(*this, batch);
    run(batch, rc.threads);
    QStringList expected;
    for (const QString& line : rc.logs)
        expected << QString(line).replace("@", dir.path());
    // The reader's own text after "loading image: " is not this test's concern.
    QStringList logs = batchStatus.logs;
    for (QString& line : logs)
        if (line.startsWith("*** Error while loading image: "))
            line = "*** Error while loading image: " + dir.path();
    EXPECT_EQ(logs.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(batchStatus.ends, 1);
    EXPECT_EQ(fileStatus.ends, fileStatus.texts.size() + 1);
    rc.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchRunTable, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Priority of the filter workers

namespace {

pid_t threadId() {
    return pid_t(syscall(SYS_gettid));
}

// The nice value of one thread of this process, from /proc.
int niceOf(const QString& tid) {
    const QByteArray stat = readFile("/proc/self/task/" + tid + "/stat");
    // Fields after the command's closing parenthesis; the nice value is the
    // 19th field of the line, the 17th after it.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? fields[16].toInt() : -100;
}

}  // namespace

class BatchPriority : public BatchRun, public ::testing::WithParamInterface<bool> {};

TEST_P(BatchPriority, WorkersRunTenNiceLevelsBelowTheCaller) {
    const bool low = GetParam();
    writeTestImage(in("a.tif"), *quadrants(kSize, kSize, 1));
    JBatch batch;
    batch.addDir(dir.file("in"), JBatchDirInfo());
    const QString self = QString::number(threadId());
    const int callerNice = niceOf(self);
    // Threads there before the run are no workers. A first thread brings up
    // ThreadSanitizer's own, which it starts with the program's first thread.
    std::thread([] {}).join();
    const QStringList earlier =
        QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::set<QString> workers;
    std::set<int> nices;
    bool filtering = false;
    fileStatus.beginHook = [&](const QString& text) { filtering = text.startsWith("Removing"); };
    // Rows reported done were computed by every worker (each gets a share of
    // each batch of rows), so each has begun and set its own priority.
    fileStatus.updateHook = [&](int step) {
        if (!filtering || step <= 0)
            return;
        for (const QString& tid :
             QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (tid != self && !earlier.contains(tid)) {
                workers.insert(tid);
                nices.insert(niceOf(tid));
            }
    };
    run(batch, 3, low);
    EXPECT_EQ(batchStatus.logs, QStringList({"Processing a.tif...", "Done"}));
    EXPECT_GE(workers.size(), 3u);
    const int expected = low ? std::min(19, callerNice + 10) : callerNice;
    EXPECT_EQ(nices, std::set<int>({expected}));
}

INSTANTIATE_TEST_SUITE_P(Table, BatchPriority, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Low" : "Normal"; });
