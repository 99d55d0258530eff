// Choosing the file format: by extension for loading and reading metadata, by
// file-type code for saving, and the dialogs' filter that must agree with both.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/jex.h"
#include "imageio/jimagefile.h"
#include "support/tempdir.h"

namespace {

// The format, or the error text when the call throws.
struct Outcome {
    std::optional<JImageFormat> format;
    QString error;
};

// Only JEx is turned into an outcome. Anything else thrown leaves this function, so a wrong
// exception type fails the test instead of passing for an error text.
Outcome outcomeOf(const std::function<JImageFormat()>& f) {
    try {
        return {f(), {}};
    } catch (const JEx& e) {
        return {std::nullopt, e.message()};
    }
}

// Both halves are compared, so a call that returns a format where an error was expected fails on
// each. The checks are EXPECTs, so one bad row does not stop the rest of a table; `what` tells
// which row it was.
void expectOutcome(const Outcome& got, std::optional<JImageFormat> format, const QString& error,
                   const QString& what) {
    EXPECT_EQ(got.format, format) << what.toStdString();
    EXPECT_EQ(got.error, error) << what.toStdString();
}

// Pass the extension in lower case: the message quotes it that way whatever the case in the path,
// so "scan.tif.PNG" is reported as 'png'.
QString unrecognized(const QString& ext) {
    return QString("Unrecognized file type '%1'").arg(ext);
}

}  // namespace

TEST(ImageFileFormat, ByExtension) {
    struct Case {
        QString path;
        std::optional<JImageFormat> format;
        QString error;
    };
    // Only what follows the last dot of the file name counts: "archive.tif.gz" is judged as "gz".
    // No dot at all and a dot at the very end both give the empty extension.
    const std::vector<Case> cases = {
        {"/photos/photo.JPG", JImageFormat::Jpeg, {}},
        {"/photos/scan.Tiff", JImageFormat::Tiff, {}},
        {"a.tif", JImageFormat::Tiff, {}},
        {"a.TIFF", JImageFormat::Tiff, {}},
        {"a.jpe", JImageFormat::Jpeg, {}},
        {"a.jpeg", JImageFormat::Jpeg, {}},
        {"a.JpS", JImageFormat::Jpeg, {}},
        {QString::fromUtf8("/фото/снимок.jpg"), JImageFormat::Jpeg, {}},
        {"/photos/archive.tif.gz", std::nullopt, unrecognized("gz")},
        {"/photos/scan.tif.PNG", std::nullopt, unrecognized("png")},
        {"/photos/README", std::nullopt, unrecognized("")},
        {"/photos/photo.", std::nullopt, unrecognized("")},
        {"/photos.tif/scan", std::nullopt, unrecognized("")},  // a dot in the folder only
        {QString::fromUtf8("снимок.ЖПГ"), std::nullopt, unrecognized(QString::fromUtf8("жпг"))},
    };
    for (const Case& c : cases)
        expectOutcome(outcomeOf([&] { return formatOfPath(c.path); }), c.format, c.error, c.path);
}

// Loading checks that the file is there before looking at its name.
TEST(ImageFileFormat, LoadingNeedsAnExistingFile) {
    TestDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"archive.tif.gz", "photo.JPG"}) {
        // Opening for writing creates the file, and the destructor closes it at the end of each
        // pass. The files stay empty, so photo.JPG is accepted by its name alone.
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder, with and without an image's name, is named for what it is.
    ASSERT_TRUE(QDir().mkpath(dir.file("photos")));
    // This name would pass as a TIFF, so it shows that the folder check comes before the extension
    // is judged.
    ASSERT_TRUE(QDir().mkpath(dir.file("album.tif")));
    auto isFolder = [&dir](const char* name) {
        return QString("Unable to read %1: it is a folder, not a file. Choose a file.")
            .arg(dir.file(name));
    };
    struct Case {
        QString path;
        std::optional<JImageFormat> format;
        QString error;
    };
    // "missing.tif.gz" fixes the order of the checks: were the name judged first, the error would
    // be the one for "gz".
    const std::vector<Case> cases = {
        {dir.file("archive.tif.gz"), std::nullopt, unrecognized("gz")},
        {dir.file("photo.JPG"), JImageFormat::Jpeg, {}},
        {dir.file("missing.tif"), std::nullopt, "File does not exist"},
        {dir.file("missing.tif.gz"), std::nullopt, "File does not exist"},
        {dir.file("gone/photo.jpg"), std::nullopt, "File does not exist"},
        {"", std::nullopt, "File does not exist"},
        {dir.file("photos"), std::nullopt, isFolder("photos")},
        {dir.file("album.tif"), std::nullopt, isFolder("album.tif")},
    };
    for (const Case& c : cases)
        expectOutcome(outcomeOf([&] { return formatOfExistingFile(c.path); }), c.format, c.error,
                      c.path);
}

TEST(ImageFileFormat, ByFileTypeCode) {
    const QString invalid = "Internal error: Invalid file format";
    // Codes 0 to 2 are TIFF, 3 and 4 JPEG. The rows -1 and 5 lie just outside that range at either
    // end, and INT32_MIN is as far below it as a code can be.
    const std::vector<std::pair<int32_t, std::optional<JImageFormat>>> cases = {
        {-1, std::nullopt},      {0, JImageFormat::Tiff},   {1, JImageFormat::Tiff},
        {2, JImageFormat::Tiff}, {3, JImageFormat::Jpeg},   {4, JImageFormat::Jpeg},
        {5, std::nullopt},       {INT32_MIN, std::nullopt},
    };
    for (const auto& c : cases) {
        const int32_t code = c.first;
        expectOutcome(outcomeOf([code] { return formatOfFileType(JImageFileType(code)); }),
                      c.second, c.second ? QString() : invalid, QString::number(code));
    }
}

// Every name the open dialog offers must be one the loader accepts, and each
// group must hold exactly the extensions of its format.
TEST(ImageFileFormat, DialogFilterAgreesWithTheRecognisers) {
    const QStringList groups = imageFileFilter().split(";;");
    // This must be an ASSERT, since the lines below index groups 0 to 2.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_TRUE(groups[0].startsWith("All recognized images ("));
    EXPECT_TRUE(groups[1].startsWith("TIFF images ("));
    EXPECT_TRUE(groups[2].startsWith("JPEG images ("));

    auto extensions = [](const QString& group) {
        QStringList exts;
        // Captures the extension without its "*.", so "*.tif" gives "tif". The group's title holds
        // no "*." and adds nothing.
        const QRegularExpression pattern(R"(\*\.(\w+))");
        for (auto it = pattern.globalMatch(group); it.hasNext();)
            exts << it.next().captured(1);
        return exts;
    };
    const QStringList all = extensions(groups[0]);
    const QStringList tiff = extensions(groups[1]);
    const QStringList jpeg = extensions(groups[2]);
    // The fixed counts keep the loops below from passing on empty lists. A new extension means
    // changing the count here as well as the filter and the recogniser.
    EXPECT_EQ(tiff.size(), 4);
    EXPECT_EQ(jpeg.size(), 8);
    // The order matters too: the first group lists the TIFF extensions, then the JPEG ones, 12 in
    // all.
    EXPECT_EQ(all, tiff + jpeg);
    for (const QString& e : tiff) {
        EXPECT_TRUE(isTiffExtension(e)) << e.toStdString();
        EXPECT_FALSE(isJpegExtension(e)) << e.toStdString();
    }
    for (const QString& e : jpeg) {
        EXPECT_TRUE(isJpegExtension(e)) << e.toStdString();
        EXPECT_FALSE(isTiffExtension(e)) << e.toStdString();
    }
    // Near misses on both sides of real extensions. "tif.gz" shows that the whole string is
    // compared, not just its beginning.
    for (const char* other : {"", "png", "tifff", "jp", "gz", "tif.gz"}) {
        EXPECT_FALSE(isTiffExtension(other)) << other;
        EXPECT_FALSE(isJpegExtension(other)) << other;
    }
}
