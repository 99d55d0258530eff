// Which files a batch run may write, on a small tree of real files: the
// image's own input and the run's other inputs are never written, whatever
// spelling or link leads to them; a result written earlier in the run is
// never replaced; an existing file only when the entry overwrites; nothing
// through a link at an output name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "batch/jbatchoutputs.h"
#include "process/jimagesteps.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace {

struct OutputCase {
    const char* name;
    // Makes links and files below "@" (the test folder) beyond a.tif and b.tif.
    std::function<void(const QString& root)> setUp;
    const char* output;  // for the input @/in/a.tif
    bool overwrite;
    const char* refusal;  // the start of the refusal; null: may be written
};

const OutputCase kOutputCases[] = {
    {"FreeName", nullptr, "@/out/a_filtered.tif", false, nullptr},
    {"OwnInput", nullptr, "@/in/a.tif", true,
     "The result would replace the original image @/in/a.tif."},
    {"OwnInputOtherSpelling", nullptr, "@/in/../in/./a.tif", true,
     "The result would replace the original image @/in/a.tif."},
    {"OwnInputThroughLinkedFolder",
     [](const QString& root) { ASSERT_TRUE(QFile::link(root + "/in", root + "/linked")); },
     "@/linked/a.tif", true, "The result would replace the original image @/in/a.tif."},
    {"OwnInputThroughLinkedFile",
     [](const QString& root) { ASSERT_TRUE(QFile::link(root + "/in/a.tif", root + "/out/a.tif")); },
     "@/out/a.tif", true, "The result would replace the original image @/in/a.tif."},
    {"OwnInputThroughHardLink",
     [](const QString& root) {
         ASSERT_EQ(::link(QFile::encodeName(root + "/in/a.tif").constData(),
                          QFile::encodeName(root + "/out/hard.tif").constData()),
                   0);
     },
     "@/out/hard.tif", true, "The result would replace the original image @/in/a.tif."},
    {"AnotherInput", nullptr, "@/in/b.tif", true,
     "The result would replace @/in/b.tif, an input image of this batch."},
    {"AnotherInputThroughLink",
     [](const QString& root) { ASSERT_TRUE(QFile::link(root + "/in/b.tif", root + "/out/b.tif")); },
     "@/out/b.tif", true, "The result would replace @/in/b.tif, an input image of this batch."},
    {"EarlierResult", nullptr, "@/out/earlier.tif", true,
     "@/out/earlier.tif already holds the result of @/in/b.tif from this batch."},
    {"EarlierResultOtherSpelling", nullptr, "@/out//./earlier.tif", false,
     "@/out//./earlier.tif already holds the result of @/in/b.tif from this batch."},
    {"ExistingFileNotOverwritten",
     [](const QString& root) { writeFile(root + "/out/old.tif", "old"); }, "@/out/old.tif", false,
     "@/out/old.tif already exists and is not replaced"},
    // A link at an output name, which anyone who may write to a shared folder
    // can plant, is never written through, overwrite or not.
    {"DanglingLinkNotOverwritten",
     [](const QString& root) { ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/out/d.tif")); },
     "@/out/d.tif", false, "Unable to write @/out/d.tif: it is a symbolic link"},
    {"DanglingLinkOverwritten",
     [](const QString& root) { ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/out/d.tif")); },
     "@/out/d.tif", true, "Unable to write @/out/d.tif: it is a symbolic link"},
    {"LinkToAFileBesideTheInputsOverwritten",
     [](const QString& root) {
         writeFile(root + "/in/notes.txt", "notes");
         ASSERT_TRUE(QFile::link(root + "/in/notes.txt", root + "/out/n.tif"));
     },
     "@/out/n.tif", true, "Unable to write @/out/n.tif: it is a symbolic link"},
    {"ExistingFileOverwritten",
     [](const QString& root) { writeFile(root + "/out/old.tif", "old"); }, "@/out/old.tif", true,
     nullptr},
};

class BatchOutputs : public ::testing::TestWithParam<OutputCase> {};

}  // namespace

TEST_P(BatchOutputs, RefusesWhatWouldReplaceAFileItMustKeep) {
    const OutputCase& c = GetParam();
    TestDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/in"));
    ASSERT_TRUE(QDir().mkpath(root + "/out"));
    writeFile(root + "/in/a.tif", "a");
    writeFile(root + "/in/b.tif", "b");
    if (c.setUp)
        c.setUp(root);
    JBatchOutputs outputs;
    outputs.addInput(root + "/in/a.tif");
    outputs.addInput(root + "/in/b.tif");
    // An earlier image's result, as the run notes it once written.
    writeFile(root + "/out/earlier.tif", "result of b");
    outputs.written(root + "/in/b.tif", root + "/out/earlier.tif");

    const QString output = QString::fromUtf8(c.output).replace("@", root);
    const QString why = outputs.refusal(root + "/in/a.tif", output, c.overwrite);
    if (c.refusal)
        EXPECT_TRUE(why.startsWith(QString::fromUtf8(c.refusal).replace("@", root)))
            << why.toStdString();
    else
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, BatchOutputs, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileIdentity, MeetsAcrossSpellingsOfFilesThatDoNotExistYet) {
    TestDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("real")));
    ASSERT_TRUE(QFile::link(dir.file("real"), dir.file("alias")));
    EXPECT_TRUE(JImageSteps::isSameFile(dir.file("real/new.tif"), dir.file("alias/new.tif")));
    EXPECT_TRUE(
        JImageSteps::isSameFile(dir.file("real/new.tif"), dir.file("real/../real/new.tif")));
    EXPECT_FALSE(JImageSteps::isSameFile(dir.file("real/new.tif"), dir.file("real/New.tif")));
    EXPECT_TRUE(JImageSteps::isSameFile(dir.file("gone/x.tif"), dir.file("gone/./x.tif")));
    EXPECT_FALSE(JImageSteps::isSameFile(dir.file("gone/x.tif"), dir.file("gone/y.tif")));
}
