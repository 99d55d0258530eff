// Batch files: their exact bytes (built by hand, independently of the
// writer), the round trip of every field with null and empty texts, and the
// refusal of damaged or hostile files, which must leave the batch that was
// open before untouched.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "batch/jbatch.h"
#include "batch/jbatchfile.h"
#include "core/jex.h"
#include "support/qt3bytes.h"
#include "support/qtprint.h"
#include "support/tempdir.h"
#include "support/unprivileged.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file. Comparing against
// bytes known not to be empty therefore also proves that the file was written.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves just this helper: the
// calling test carries on. The bytes are flushed when f is destroyed, so the file is complete once
// the call returns.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns the builder so that calls can be chained or nested. In b8(b8(b, 1), 0) the inner call
// runs first, so the bytes land as 01 00.
Qt3Bytes& b8(Qt3Bytes& b, int v) {
    return b.raw(QByteArray(1, char(v)));
}

// A new entry for `path`, field by field as the file holds it.
QByteArray defaultEntryBytes(const QString& path) {
    Qt3Bytes b;
    b.text(path);
    b8(b, 0);  // includeChildren
    b8(b, 1);  // includeJPEG
    b8(b, 1);  // includeTIFF
    b8(b, 1);  // excludeSuffix
    b.i32(1);  // destination: sub-folder
    b.text("filtered");
    b.nullText();  // specifiedDir
    b.text("tif");
    b8(b, 1).i32(0).i32(100);  // JPEG: useOrigPixelType, pixelType, quality
    // The four JPEG save flags (EXIF, ICC, IPTC, GPS). All are 1 by default, so these bytes cannot
    // show a swap among them.
    b8(b8(b8(b8(b, 1), 1), 1), 1);
    b8(b, 1).i32(2);   // TIFF: useOrigFormat, format
    b8(b, 1).i32(0);   // useOrigPixelType, pixelType
    b8(b, 1).i32(16);  // useOrigDepth, depth
    // Three save flags here, one fewer than for JPEG, as the TIFF options have no EXIF flag.
    b8(b8(b8(b, 1), 1), 1);
    b.text("_filtered");
    b8(b, 0);    // overwrite
    b.i32(1);    // profilePolicy: automatic profile
    b.text("");  // profileFile
    b8(b, 1);    // useDefaultFilter
    b.text("");  // filterFile
    b8(b, 1);    // turbo
    return b.bytes();
}

// Three 32-bit values, high byte first: magic, version 20 (00 00 00 14) and the entry count. The
// count is signed, so a test can also ask for a negative one.
QByteArray header(int32_t count) {
    return Qt3Bytes().i32(0xFFDF1F0E).i32(20).i32(count).bytes();
}

// An entry with every field away from its default; texts null and empty.
JBatchDirInfo changedEntry() {
    JBatchDirInfo e;
    e.includeChildren = true;
    e.includeJPEG = false;
    e.includeTIFF = false;
    e.excludeSuffix = false;
    e.destination = JBatchDestination::SpecifiedFolder;
    e.specifiedDir = QStringLiteral("/srv/out/Ünïcode ☃");
    // Never empty: an empty sub-folder name is refused (see SubFolderEmpty).
    e.childDirName = QStringLiteral("done ☃");
    e.format = "jpg";
    e.jpegOptions.useOrigPixelType = false;
    e.jpegOptions.pixelType = JPixelType::Grayscale;
    e.jpegOptions.compressionQuality = 73;
    e.jpegOptions.saveEXIFData = false;
    e.jpegOptions.saveICCProfile = false;
    e.jpegOptions.saveIPTCData = false;
    e.jpegOptions.saveGPSInfo = false;
    e.tiffOptions.useOrigFormat = false;
    e.tiffOptions.format = JImageFileType::TiffEp;
    e.tiffOptions.useOrigPixelType = false;
    e.tiffOptions.pixelType = JPixelType::Grayscale;
    e.tiffOptions.useOrigDepth = false;
    e.tiffOptions.depth = 8;
    e.tiffOptions.saveICCProfile = false;
    e.tiffOptions.saveIPTCData = false;
    e.tiffOptions.saveGPSInfo = false;
    // QString tells empty from null, and a null text here would leave the empty case of the round
    // trip untested.
    e.suffix = QLatin1String("");  // empty, not null
    e.overwrite = true;
    e.profilePolicy = JBatchProfilePolicy::SpecifiedFile;
    e.profileFile = "/lib/Tarncam/T100/iso100.nzp";
    e.useDefaultFilter = false;
    e.filterFile = QString();  // null
    e.turbo = false;
    return e;
}

// Compares what copySettings carries over. The path and the file list are left out, so tests that
// care about them check them separately.
void expectSameSettings(const JBatchDirInfo& a, const JBatchDirInfo& b) {
    EXPECT_EQ(a.includeChildren, b.includeChildren);
    EXPECT_EQ(a.includeJPEG, b.includeJPEG);
    EXPECT_EQ(a.includeTIFF, b.includeTIFF);
    EXPECT_EQ(a.excludeSuffix, b.excludeSuffix);
    EXPECT_EQ(a.destination, b.destination);
    // The pairs hold pointers, so no text is copied. The first element spells out std::pair
    // because the type of the whole list is deduced from it.
    for (const auto& [x, y] : {std::pair{&a.specifiedDir, &b.specifiedDir},
                               {&a.childDirName, &b.childDirName},
                               {&a.format, &b.format},
                               {&a.suffix, &b.suffix},
                               {&a.profileFile, &b.profileFile},
                               {&a.filterFile, &b.filterFile}}) {
        EXPECT_EQ(x->toStdString(), y->toStdString());
        // A null and an empty QString both convert to "", so the comparison above cannot tell them
        // apart.
        EXPECT_EQ(x->isNull(), y->isNull()) << x->toStdString();
    }
    EXPECT_EQ(a.jpegOptions, b.jpegOptions);
    EXPECT_EQ(a.tiffOptions, b.tiffOptions);
    EXPECT_EQ(a.overwrite, b.overwrite);
    EXPECT_EQ(a.profilePolicy, b.profilePolicy);
    EXPECT_EQ(a.useDefaultFilter, b.useDefaultFilter);
    EXPECT_EQ(a.turbo, b.turbo);
}

QStringList pathsOf(const JBatch& b) {
    QStringList out;
    for (int i = 0; i < b.dirCount(); ++i)
        out << b.dir(i)->path;
    return out;
}

}  // namespace

TEST(BatchFile, EmptyBatchIsTwelveBytes) {
    TestDir dir;
    JBatch batch;
    batch.save(dir.file("empty.nzb"));
    EXPECT_EQ(readBytes(dir.file("empty.nzb")).toHex(' ').toStdString(),
              "ff df 1f 0e 00 00 00 14 00 00 00 00");
    // The batch gets an entry before loading, so a count of 0 shows that load replaces the open
    // entries instead of appending to them.
    batch.addDir("/photos", JBatchDirInfo());
    batch.load(dir.file("empty.nzb"));
    EXPECT_EQ(batch.dirCount(), 0);
}

TEST(BatchFile, NewEntryByteForByte) {
    TestDir dir;
    JBatch batch;
    batch.addDir(QStringLiteral("/photos/Ärger"), JBatchDirInfo());
    batch.save(dir.file("one.nzb"));
    const QByteArray expected = header(1) + defaultEntryBytes(QStringLiteral("/photos/Ärger"));
    EXPECT_EQ(readBytes(dir.file("one.nzb")).toHex(' ').toStdString(),
              expected.toHex(' ').toStdString());
    // 12 header bytes, the options 13 and 18 of them.
    EXPECT_EQ(expected.size(), 12 + (4 + 13 * 2) + 4 + 4 + (4 + 8 * 2) + 4 + (4 + 3 * 2) + 13 + 18 +
                                   (4 + 9 * 2) + 1 + 4 + 4 + 1 + 4 + 1);
}

TEST(BatchFile, ChangedEntryRoundTripsIdentically) {
    TestDir dir;
    JBatch batch;
    // A default entry goes first, so a reader that took too many or too few bytes for it would
    // also garble the entry behind it.
    batch.addDir("/a", JBatchDirInfo());
    JBatchDirInfo* changed = batch.addDir(QString(), changedEntry());  // a null path too
    ASSERT_TRUE(changed->path.isNull());
    // Without a file in the list, the check below for an empty list after loading would prove
    // nothing.
    changed->files.push_back(JBatchFileInfo{});  // file lists are not stored
    batch.save(dir.file("first.nzb"));

    JBatch back;
    back.load(dir.file("first.nzb"));
    ASSERT_EQ(back.dirCount(), 2);
    EXPECT_EQ(back.dir(0)->path.toStdString(), "/a");
    EXPECT_TRUE(back.dir(1)->path.isNull());
    expectSameSettings(*back.dir(0), JBatchDirInfo());
    expectSameSettings(*back.dir(1), changedEntry());
    EXPECT_TRUE(back.dir(1)->files.empty());
    back.save(dir.file("second.nzb"));
    EXPECT_EQ(readBytes(dir.file("second.nzb")), readBytes(dir.file("first.nzb")));
}

TEST(BatchFile, OnlyByteOneIsTrue) {
    // includeJPEG sits right after the path and includeChildren.
    const qsizetype includeJpeg = 12 + 4 + 2 * 2 + 1;
    for (int byte : {0, 1, 2, 255}) {
        QByteArray bytes = header(1) + defaultEntryBytes("/p");
        // Guards the offset: if the layout shifts, the test stops here instead of patching some
        // other field.
        ASSERT_EQ(bytes[includeJpeg], char(1));
        bytes[includeJpeg] = char(byte);
        const JBatchFile::Entries entries = JBatchFile::read(bytes);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->includeJPEG, byte == 1) << byte;
    }
}

TEST(BatchFile, CopySettingsLeavesPathAndFiles) {
    JBatchDirInfo target;
    target.path = "/keep";
    target.files.resize(3);
    target.copySettings(changedEntry());
    EXPECT_EQ(target.path.toStdString(), "/keep");
    EXPECT_EQ(target.files.size(), 3u);
    expectSameSettings(target, changedEntry());
}

// ---------------------------------------------------------------------------
// Damaged and hostile files

namespace {

// Uses the real writer, which has to pass bad values through unchecked: the refusal under test
// belongs to the reader. The entry lives on this stack frame, and write is done with the pointer
// before it goes.
QByteArray fileOf(const std::function<void(JBatchDirInfo&)>& change) {
    JBatchDirInfo e;
    e.path = "/p";
    change(e);
    return JBatchFile::write({&e});
}

// The bytes come from a function, so each file is built when its test runs and not during static
// initialisation. The name becomes part of the test name, so it must be unique and hold just
// letters and digits.
struct DamagedCase {
    const char* name;
    std::function<QByteArray()> bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamagedCase. Without it, failures would print the struct as raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows built with fileOf change one field of an entry that is otherwise acceptable, so the
// refusal must come from that field. Format names are case-sensitive: "tif" loads, "TIF" does not.
const DamagedCase kDamaged[] = {
    {"Empty", [] { return QByteArray(); }},
    {"HeaderOnly", [] { return header(0).left(8); }},
    {"BadMagic", [] { return Qt3Bytes().i32(0xFFDF1F0F).i32(20).i32(0).bytes(); }},
    {"Version19", [] { return Qt3Bytes().i32(0xFFDF1F0E).i32(19).i32(0).bytes(); }},
    {"Version21", [] { return Qt3Bytes().i32(0xFFDF1F0E).i32(21).i32(0).bytes(); }},
    {"CountHuge", [] { return header(0x7FFFFFFF) + defaultEntryBytes("/p"); }},
    {"CountNegative", [] { return header(-1) + defaultEntryBytes("/p"); }},
    {"CountBeyondEntries", [] { return header(2) + defaultEntryBytes("/p"); }},
    {"TextLongerThanFile",
     [] {
         // Offset 12 is the length of the path, the first field after the header. The new value is
         // still positive as a signed number, so a check for negative lengths would not catch it;
         // it has to be measured against the bytes that remain.
         QByteArray b = header(1) + defaultEntryBytes("/p");
         b.replace(12, 4, Qt3Bytes().i32(0x7FFFFFF0).bytes());
         return b;
     }},
    {"Destination7", [] { return fileOf([](auto& e) { e.destination = JBatchDestination(7); }); }},
    {"DestinationNegative",
     [] { return fileOf([](auto& e) { e.destination = JBatchDestination(-1); }); }},
    {"FormatPng", [] { return fileOf([](auto& e) { e.format = "png"; }); }},
    {"FormatUpperCase", [] { return fileOf([](auto& e) { e.format = "TIF"; }); }},
    {"FormatNull", [] { return fileOf([](auto& e) { e.format = QString(); }); }},
    {"SuffixWithSlash", [] { return fileOf([](auto& e) { e.suffix = "a/b"; }); }},
    {"SubFolderWithSlash", [] { return fileOf([](auto& e) { e.childDirName = "../../etc"; }); }},
    {"SubFolderDotDot", [] { return fileOf([](auto& e) { e.childDirName = ".."; }); }},
    {"SubFolderDot", [] { return fileOf([](auto& e) { e.childDirName = "."; }); }},
    // The input's own folder: with an empty suffix the output is the input.
    {"SubFolderEmpty", [] { return fileOf([](auto& e) { e.childDirName = ""; }); }},
    {"SubFolderNull", [] { return fileOf([](auto& e) { e.childDirName = QString(); }); }},
};

class DamagedBatchFile : public ::testing::TestWithParam<DamagedCase> {};

}  // namespace

TEST_P(DamagedBatchFile, IsRefusedAndKeepsTheOpenBatch) {
    TestDir dir;
    JBatch batch;
    batch.addDir("/first", JBatchDirInfo());
    batch.addDir("/second", JBatchDirInfo());
    // The bytes are built outside the try block, so an exception from the writer fails the test
    // instead of passing as a refusal.
    writeBytes(dir.file("bad.nzb"), GetParam().bytes());
    try {
        batch.load(dir.file("bad.nzb"));
        // Non-fatal, so the check of the paths below still runs and shows what a wrongly accepted
        // file did to the batch.
        ADD_FAILURE() << "loaded";
    } catch (const JEx& e) {
        EXPECT_EQ(e.message().toStdString(), "Invalid batch file");
    }
    EXPECT_EQ(pathsOf(batch), QStringList({"/first", "/second"}));
}

// The last argument names each test after its row, for example
// Table/DamagedBatchFile.IsRefusedAndKeepsTheOpenBatch/BadMagic, instead of by index.
INSTANTIATE_TEST_SUITE_P(Table, DamagedBatchFile, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// A cut anywhere, inside every field of every entry, is refused.
TEST(BatchFile, EveryTruncationIsRefused) {
    JBatchDirInfo a = changedEntry();
    a.path = "/a";
    JBatchDirInfo b;
    b.path = "/b";
    const QByteArray whole = JBatchFile::write({&a, &b});
    // The uncut file must load, or the loop would pass for a reader that refuses everything.
    ASSERT_EQ(JBatchFile::read(whole).size(), 2u);
    // Runs from the empty file to one lacking just its last byte. A cut exactly between the
    // entries must fail too, because the header still promises two.
    for (qsizetype n = 0; n < whole.size(); ++n)
        EXPECT_THROW(JBatchFile::read(whole.left(n)), JEx) << n << " of " << whole.size();
}

TEST(BatchFile, MissingFileIsInvalidAndKeepsTheBatch) {
    TestDir dir;
    JBatch batch;
    batch.addDir("/first", JBatchDirInfo());
    EXPECT_THROW(batch.load(dir.file("missing.nzb")), JEx);
    EXPECT_THROW(batch.load(dir.path()), JEx);  // a folder
    EXPECT_EQ(pathsOf(batch), QStringList({"/first"}));
}

// A save that cannot be made says so and leaves the file that was there.
TEST(BatchFile, FailedSaveThrowsAndKeepsTheOldFile) {
    TestDir dir;
    JBatch batch;
    batch.addDir("/first", JBatchDirInfo());
    // The parent folder does not exist, so there is nowhere to create the file.
    EXPECT_THROW(batch.save(dir.file("no/such/folder/x.nzb")), JEx);

    const QString target = dir.file("kept.nzb");
    writeBytes(target, "old contents");
    // On Unix a folder without write permission lets an ordinary user neither create, rename nor
    // remove files in it. Read and execute stay set for others, so another user can still reach
    // the target.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
    const QString message = attempt([&] { batch.save(target); }, true);
    // Write permission comes back before the checks, whatever their outcome, because the files in
    // the folder cannot be removed without it.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(readBytes(target), QByteArray("old contents"));
}
