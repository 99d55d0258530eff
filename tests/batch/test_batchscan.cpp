// The scan of a batch entry on a small folder tree: which files are taken, in
// which order, the output names and folders, skipping existing outputs, and
// the profile each record gets under each policy (a tiny profile library for
// the match by camera data).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "batch/jbatch.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "support/camerarecord.h"
#include "support/memimage.h"
#include "support/qtprint.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"

namespace {

void touch(const QString& path, const QByteArray& contents = "x") {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(contents);
}

// A small TIFF naming its camera (empty texts: none).
void writeCameraTiff(const QString& path, const char* make, const char* model) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    JImageMetadata record;
    if (*make)
        setText(record.make, make);
    if (*model)
        setText(record.model, model);
    MemImage image(8, 8);
    JSaveInfo info;
    info.path = path;
    info.fileType = JImageFileType::TiffExif;
    info.depth = 8;
    info.setDefaults(record);
    writeTiffFile(record, image, info, nullptr);
}

struct Row {
    QString input, output;
    bool skip;
};

// The records of one scan, relative to the tree's root.
std::vector<Row> scan(JBatch& batch, JBatchDirInfo* dir, const QString& root) {
    batch.refreshFiles(dir);
    std::vector<Row> rows;
    for (const JBatchFileInfo& f : dir->files)
        rows.push_back({QString(f.inputPath).remove(0, root.size()),
                        QString(f.outputPath).remove(0, root.size()), f.skip});
    return rows;
}

QStringList inputsOf(const std::vector<Row>& rows) {
    QStringList out;
    for (const Row& r : rows)
        out << r.input;
    return out;
}

QStringList outputsOf(const std::vector<Row>& rows) {
    QStringList out;
    for (const Row& r : rows)
        out << r.output;
    return out;
}

}  // namespace

// The tree of the documented example: a.JPG, notes.txt and B/c.tif.
TEST(BatchScan, ExampleTreeInOrderWithChildFolders) {
    TestDir dir;
    const QString root = dir.file("photos");
    touch(root + "/a.JPG");
    touch(root + "/notes.txt");
    touch(root + "/B/c.tif");
    JBatch batch;
    JBatchDirInfo settings;
    settings.includeChildren = true;
    JBatchDirInfo* entry = batch.addDir(root, settings);
    EXPECT_TRUE(entry->files.empty()) << "no scan before refreshFiles";

    int emitted = 0;
    QObject::connect(&batch, &JBatch::onUpdateFile, [&](JBatchDirInfo* d, JBatchFileInfo* f) {
        ++emitted;
        EXPECT_EQ(d, entry);
        EXPECT_FALSE(f->outputPath.isEmpty()) << "fields set before the signal";
    });
    const std::vector<Row> rows = scan(batch, entry, root);
    EXPECT_EQ(emitted, 2);
    EXPECT_EQ(inputsOf(rows), QStringList({"/a.JPG", "/B/c.tif"}));
    EXPECT_EQ(outputsOf(rows),
              QStringList({"/filtered/a_filtered.tif", "/B/filtered/c_filtered.tif"}));
    EXPECT_EQ(entry->files[0].profileSource, JBatchProfilePolicy::AutoProfile);
    EXPECT_TRUE(entry->files[0].profilePath.isEmpty());
    EXPECT_TRUE(entry->files[0].filterFile.isEmpty());
}

TEST(BatchScan, TakesAndLeavesFilesByNameAndKind) {
    TestDir dir;
    const QString root = dir.file("in");
    for (const char* name :
         {"foo_filtered.jpg", "foo_FILTERED.jpg", "foo_filtered.old.jpg", "photo.final.JPG",
          ".hidden.jpg", "b.jpeg", "C.Tiff", "d.jps", "e.JPE", "noext", "f.png", "g.tif.bak",
          "Sub/s.jpg", "Sub/Deeper/deep.jpg", ".cache/x.jpg"})
        touch(root + "/" + name);
    ASSERT_TRUE(QFile::link(root + "/b.jpeg", root + "/link.jpg"));
    ASSERT_TRUE(QFile::link(root + "/missing.jpg", root + "/broken.jpg"));
    ASSERT_TRUE(QDir().mkpath(root + "/folder.jpg"));  // a folder, whatever its name

    JBatch batch;
    JBatchDirInfo settings;
    settings.includeChildren = true;
    settings.suffix = "_filtered";
    JBatchDirInfo* entry = batch.addDir(root, settings);
    std::vector<Row> rows = scan(batch, entry, root);
    // By lower-cased name; sub-folders where their names fall; no dot-files,
    // no sub-sub-folders, no broken link.
    EXPECT_EQ(inputsOf(rows), QStringList({"/b.jpeg", "/C.Tiff", "/d.jps", "/e.JPE",
                                           "/foo_FILTERED.jpg", "/foo_filtered.old.jpg",
                                           "/link.jpg", "/photo.final.JPG", "/Sub/s.jpg"}));
    EXPECT_EQ(rows[7].output.toStdString(), "/filtered/photo.final_filtered.tif");
    EXPECT_EQ(rows[5].output.toStdString(), "/filtered/foo_filtered.old_filtered.tif");

    // Another suffix: the names ending in "_filtered" come back. (The two
    // names equal but for case would stand in the order the system lists
    // them; one goes.)
    ASSERT_TRUE(QFile::remove(root + "/foo_filtered.jpg"));
    entry->suffix = "_nr";
    entry->includeChildren = false;
    entry->includeTIFF = false;
    rows = scan(batch, entry, root);
    EXPECT_EQ(inputsOf(rows),
              QStringList({"/b.jpeg", "/d.jps", "/e.JPE", "/foo_FILTERED.jpg",
                           "/foo_filtered.old.jpg", "/link.jpg", "/photo.final.JPG"}));
    EXPECT_EQ(rows[6].output.toStdString(), "/filtered/photo.final_nr.tif");

    // Without JPEG, TIFF only; the exclusion off keeps the suffixed names.
    entry->includeJPEG = false;
    entry->includeTIFF = true;
    entry->suffix = "_filtered";
    entry->excludeSuffix = false;
    touch(root + "/t_filtered.tif");
    EXPECT_EQ(inputsOf(scan(batch, entry, root)), QStringList({"/C.Tiff", "/t_filtered.tif"}));
}

struct DestinationCase {
    const char* name;
    JBatchDestination destination;
    const char* specifiedDir;  // null: unset
    const char* childDirName;
    const char* suffix;
    const char* format;
    const char* output;  // relative to the tree, or absolute when it begins with "!"
};

void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << c.name;
}

const DestinationCase kDestinations[] = {
    {"SourceFolder", JBatchDestination::SourceFolder, nullptr, "x", "_nr", "jpg", "/in/p.q_nr.jpg"},
    {"ChildFolder", JBatchDestination::ChildFolder, nullptr, "done", "_f", "tif",
     "/in/done/p.q_f.tif"},
    {"ChildFolderEmptyName", JBatchDestination::ChildFolder, nullptr, "", "_f", "tif",
     "/in/p.q_f.tif"},
    {"SpecifiedFolder", JBatchDestination::SpecifiedFolder, "/srv//out/./a/../b", "x", "_f", "tif",
     "!/srv/out/b/p.q_f.tif"},
    {"SpecifiedFolderEmpty", JBatchDestination::SpecifiedFolder, "", "x", "_f", "tif", "!"},
    {"SpecifiedFolderUnset", JBatchDestination::SpecifiedFolder, nullptr, "x", "_f", "tif", "!"},
};

class BatchDestination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(BatchDestination, OutputPathIsNormalised) {
    const DestinationCase& c = GetParam();
    TestDir dir;
    touch(dir.file("in/p.q.JPG"));
    JBatch batch;
    JBatchDirInfo settings;
    settings.destination = c.destination;
    settings.specifiedDir = c.specifiedDir ? QString(c.specifiedDir) : QString();
    settings.childDirName = c.childDirName;
    settings.suffix = c.suffix;
    settings.format = c.format;
    JBatchDirInfo* entry = batch.addDir(dir.file("in"), settings);
    batch.refreshFiles(entry);
    ASSERT_EQ(entry->files.size(), 1u);
    const QString expected = c.output[0] == '!' ? QString(c.output + 1) : dir.path() + c.output;
    EXPECT_EQ(entry->files[0].outputPath.toStdString(), expected.toStdString());
    EXPECT_FALSE(entry->files[0].skip);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchDestination, ::testing::ValuesIn(kDestinations),
                         [](const auto& info) { return std::string(info.param.name); });

// An existing output (file or folder) skips its image unless overwriting;
// with the input's own name as output, the input itself is that output.
TEST(BatchScan, ExistingOutputsAreSkippedUnlessOverwriting) {
    TestDir dir;
    const QString root = dir.file("in");
    touch(root + "/a.tif");
    touch(root + "/b.tif");
    touch(root + "/c.tif");
    touch(root + "/filtered/a_filtered.tif");
    ASSERT_TRUE(QDir().mkpath(root + "/filtered/b_filtered.tif"));
    JBatch batch;
    JBatchDirInfo* entry = batch.addDir(root, JBatchDirInfo());
    batch.refreshFiles(entry);
    ASSERT_EQ(entry->files.size(), 3u);
    EXPECT_TRUE(entry->files[0].outputExists && entry->files[0].skip);
    EXPECT_TRUE(entry->files[1].outputExists && entry->files[1].skip);
    EXPECT_FALSE(entry->files[2].outputExists || entry->files[2].skip);

    entry->destination = JBatchDestination::SourceFolder;
    entry->suffix = "";
    batch.refreshFiles(entry);
    ASSERT_EQ(entry->files.size(), 3u);
    EXPECT_EQ(entry->files[0].outputPath, entry->files[0].inputPath);
    EXPECT_TRUE(entry->files[0].skip);
    entry->overwrite = true;
    batch.refreshFiles(entry);
    EXPECT_TRUE(entry->files[0].outputExists);
    EXPECT_FALSE(entry->files[0].skip);
}

TEST(BatchScan, MissingFolderGivesNoRecords) {
    TestDir dir;
    JBatch batch;
    JBatchDirInfo* entry = batch.addDir(dir.file("nowhere"), JBatchDirInfo());
    entry->files.resize(2);  // an older scan
    batch.refreshFiles(entry);
    EXPECT_TRUE(entry->files.empty());
    EXPECT_EQ(batch.dir(1), nullptr);
    EXPECT_EQ(batch.dir(-1), nullptr);
    batch.removeDir(5);
    EXPECT_EQ(batch.dirCount(), 1);
}

// Profile policies, with a library that knows one camera.
TEST(BatchScan, ProfilePerPolicy) {
    TestDir dir;
    g_tileCache.init(dir.file("scratch.tmp"), 16 * kTileBytes, false, false);
    const QString library = dir.file("library");
    {
        JNoiseProfile p;
        JProfileHeader h;
        h.maker.set("Tarncam");
        h.model.set("T100");
        p.setHeader(h);
        ASSERT_TRUE(QDir().mkpath(library + "/Tarncam/T100"));
        p.save(library + "/Tarncam/T100/iso100.nzp");
    }
    JProfileLibrary::instance().setFolder(library);

    const QString root = dir.file("in");
    writeCameraTiff(root + "/known.tif", "Tarncam", "T100");
    writeCameraTiff(root + "/other.tif", "Othercam", "Z9");
    writeCameraTiff(root + "/plain.tif", "", "");
    touch(root + "/broken.tif", "not a tiff");

    JBatch batch;
    JBatchDirInfo settings;
    settings.profilePolicy = JBatchProfilePolicy::ExifMatch;
    settings.useDefaultFilter = false;
    settings.filterFile = "/f/soft.nzf";
    JBatchDirInfo* entry = batch.addDir(root, settings);
    batch.refreshFiles(entry);
    ASSERT_EQ(entry->files.size(), 4u);  // broken, known, other, plain
    EXPECT_TRUE(entry->files[0].profilePath.isEmpty());
    EXPECT_EQ(entry->files[1].profilePath.toStdString(),
              (library + "/Tarncam/T100/iso100.nzp").toStdString());
    EXPECT_TRUE(entry->files[2].profilePath.isEmpty());
    EXPECT_TRUE(entry->files[3].profilePath.isEmpty());
    for (const JBatchFileInfo& f : entry->files) {
        EXPECT_EQ(f.profileSource, JBatchProfilePolicy::ExifMatch);
        EXPECT_EQ(f.filterFile.toStdString(), "/f/soft.nzf");
    }

    entry->profilePolicy = JBatchProfilePolicy::SpecifiedFile;
    entry->profileFile = "/p/given.nzp";
    entry->useDefaultFilter = true;
    batch.refreshFiles(entry);
    for (const JBatchFileInfo& f : entry->files) {
        EXPECT_EQ(f.profileSource, JBatchProfilePolicy::SpecifiedFile);
        EXPECT_EQ(f.profilePath.toStdString(), "/p/given.nzp");
        EXPECT_TRUE(f.filterFile.isEmpty());
    }

    // A number only a batch file can carry chooses no profile.
    entry->profilePolicy = JBatchProfilePolicy(9);
    batch.refreshFiles(entry);
    for (const JBatchFileInfo& f : entry->files)
        EXPECT_TRUE(f.profilePath.isEmpty());
    g_tileCache.shutdown();
}

TEST(BatchScan, OutputFoldersAreMadeOnceEach) {
    TestDir dir;
    const QString root = dir.file("in");
    touch(root + "/a.tif");
    touch(root + "/b.tif");
    touch(root + "/Sub/c.tif");
    JBatch batch;
    JBatchDirInfo settings;
    settings.includeChildren = true;
    batch.refreshFiles(batch.addDir(root, settings));
    EXPECT_TRUE(batch.createOutputDirs(nullptr));
    EXPECT_TRUE(QFileInfo(root + "/filtered").isDir());
    EXPECT_TRUE(QFileInfo(root + "/Sub/filtered").isDir());

    // A plain file where a folder must go: logged once, the others still made.
    JBatchDirInfo other;
    other.destination = JBatchDestination::SpecifiedFolder;
    other.specifiedDir = dir.file("blocked/out");
    touch(dir.file("blocked"));
    JBatchDirInfo third;
    third.destination = JBatchDestination::SpecifiedFolder;
    third.specifiedDir = dir.file("fine/out");
    batch.refreshFiles(batch.addDir(root, other));
    batch.refreshFiles(batch.addDir(root, third));

    RecordingStatus status;
    EXPECT_FALSE(batch.createOutputDirs(&status));
    EXPECT_EQ(status.logs,
              QStringList({"Unable to create directory '" + dir.file("blocked/out") + "'"}));
    EXPECT_TRUE(QFileInfo(dir.file("fine/out")).isDir());
}
