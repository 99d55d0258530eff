// TIFF files through the image document: open, save and reopen in every
// flavour, depth and pixel type; the Orientation written after rotations;
// revert and undo-buffer loads; and files that are refused, which must leave
// the user's image and undo step as they were in every load mode.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <string>
#include <vector>

#include "core/jex.h"
#include "core/tiles/jpixelrows.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "support/camerarecord.h"
#include "support/globaltilecache.h"
#include "support/memimage.h"
#include "support/rasterref.h"
#include "support/tempdir.h"

using rasterref::Image;

namespace {

// The path, type, depth and pixel type are in place before setDefaults runs on an empty record, so
// the defaults come from no particular image.
JSaveInfo saveInfo(const QString& path, JImageFileType fileType, int32_t depth,
                   JPixelType pixelType) {
    JSaveInfo info;
    info.path = path;
    info.fileType = fileType;
    info.depth = depth;
    info.pixelType = pixelType;
    info.setDefaults(JImageMetadata());
    // Set after setDefaults, so both flags are true whatever the defaults chose.
    info.saveICC = info.saveIPTC = true;
    return info;
}

// An opaque RGB image whose channels differ from pixel to pixel.
Image sourcePixels(int32_t w, int32_t h, uint32_t seed) {
    Image m(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            JPixel16 p = rasterref::pixelAt(x, y, seed);
            // Full opacity matches what asSaved expects of a reopened file. Another value here
            // would make the whole-pixel comparisons fail after a save that keeps only colour.
            p.x = 65535;
            m.at(x, y) = p;
        }
    }
    return m;
}

// A camera file written by the program's own writer.
void writeCameraFile(const QString& path, const Image& pixels, int32_t orientation,
                     JImageFileType fileType = JImageFileType::TiffExif, int32_t depth = 16) {
    // The record and pixels go straight to the TIFF writer without a JImage, so the orientation
    // lands in the file as passed, with no document turns to take into account.
    JImageMetadata r;
    setText(r.make, "Maker");
    setText(r.model, "Model 7");
    setText(r.artist, "Someone");
    r.orientation.set(orientation);
    r.xResolution.set(300.0f);
    r.yResolution.set(300.0f);
    // The temporary vector lives until the end of this statement, so its pointer is good only
    // during the call.
    r.isoSpeedRatings.assign(std::vector<int32_t>{400}.data(), 1);
    MemImage copy(pixels.width(), pixels.height());
    copy.pixels() = pixels.pixels();
    writeTiffFile(r, copy, saveInfo(path, fileType, depth, JPixelType::Rgb), nullptr);
}

// Copies the full-size level into plain memory, so the result stays fixed when the document later
// rotates, undoes or loads.
Image documentPixels(const JImage& doc) {
    return rasterref::readAll(*doc.baseRaster());
}

// An empty array gives an empty string without touching data(). Otherwise the string ends at the
// first NUL, so the array must hold its terminator: "Maker" takes six elements and comes back as
// five characters.
std::string text(const JArray<char>& a) {
    return a.count() > 0 ? std::string(a.data()) : std::string();
}

// What a save of the given depth and pixel type keeps of a pixel.
JPixel16 asSaved(JPixel16 p, int32_t depth, JPixelType pixelType) {
    // Grey is computed at the saved depth and then copied to all three channels, since a grey file
    // reopens as an RGB image with equal channels.
    if (pixelType == JPixelType::Grayscale) {
        // The grey conversion is the row converters' (tested with them).
        uint16_t v = 0;
        if (depth == 8) {
            uint8_t g = 0;
            pixelsToGray8(&p, &g, 1);
            // Multiplying by 257 repeats the byte in both halves of the 16-bit value, so 0 stays 0
            // and 255 becomes 65535.
            v = uint16_t(g * 257);
        } else {
            pixelsToGray16(&p, &v, 1);
        }
        return JPixel16{v, v, v, 65535};
    }
    // Eight bits keep the high byte only: 4660 (0x1234) becomes 18, and 18 * 257 reopens as 4626
    // (0x1212). The low byte is cut off, not rounded.
    if (depth == 8)
        return JPixel16{uint16_t((p.r >> 8) * 257), uint16_t((p.g >> 8) * 257),
                        uint16_t((p.b >> 8) * 257), 65535};
    return JPixel16{p.r, p.g, p.b, 65535};
}

// The document's record and state for the comparisons after a failed load.
struct Snapshot {
    explicit Snapshot(const JImage& doc)
        : pixels(documentPixels(doc)),
          path(doc.metadata().filePath()),
          state(doc.undoState()),
          label(doc.undoLabel()),
          pyramid(doc.pyramid()),
          alternate(doc.alternate()) {}
    // The pixels are a deep copy, while the two pyramids below are remembered by address only.
    // Comparing addresses shows whether a buffer was swapped or replaced, but not whether the
    // alternate's contents changed; the caller has to check those itself.
    Image pixels;
    QString path;
    JUndoState state;
    QString label;
    const JRasterPyramid* pyramid;
    const JRasterPyramid* alternate;

    // Uses non-fatal expectations, so one run lists each part of the document that a failed load
    // disturbed.
    void expectSame(const JImage& doc) const {
        EXPECT_TRUE(rasterref::same(pixels, documentPixels(doc)));
        EXPECT_EQ(doc.metadata().filePath(), path);
        EXPECT_EQ(doc.undoState(), state);
        EXPECT_EQ(doc.undoLabel(), label);
        EXPECT_EQ(doc.pyramid(), pyramid);
        EXPECT_EQ(doc.alternate(), alternate);
    }
};

// GoogleTest builds a new fixture object for each test, so dir is not shared between tests. Within
// one test, the loops reuse names such as saved.tif and overwrite the previous case's file.
class ImageDocumentFiles : public GlobalTileCacheTest {
protected:
    TestDir dir;
};

}  // namespace

// Each case opens the same camera file, saves it in one flavour, then opens the result in a second
// document. The first document is checked again after the save because writing updates its record
// but must leave its pixels alone.
TEST_F(ImageDocumentFiles, OpenSaveAndReopenKeepPixelsAndRecord) {
    const Image source = sourcePixels(300, 290, 21);
    const QString original = dir.file("camera.tif");
    writeCameraFile(original, source, 1);

    const struct {
        JImageFileType fileType;
        int32_t depth;
        JPixelType pixelType;
    } cases[] = {
        {JImageFileType::TiffExif, 16, JPixelType::Rgb},
        {JImageFileType::TiffEp, 8, JPixelType::Rgb},
        {JImageFileType::Tiff, 16, JPixelType::Grayscale},
        {JImageFileType::TiffExif, 8, JPixelType::Grayscale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.fileType)) + " " + std::to_string(c.depth) + " " +
                     std::to_string(int(c.pixelType)));
        JImage doc(1, 1);
        readImageFile(original, doc, JLoadMode::Open, nullptr);
        EXPECT_EQ(doc.width(), 300);
        EXPECT_EQ(doc.height(), 290);
        EXPECT_EQ(doc.metadata().filePath(), original);
        EXPECT_EQ(doc.metadata().jpegSource.value(), JJpegSource::Tiff);
        // The levels were built while the rows came in.
        Image expected = source;
        // Fatal, because level(1) is read two lines further down and exists only with at least two
        // levels.
        ASSERT_GE(doc.pyramid()->levelCount(), 2);
        EXPECT_TRUE(rasterref::same(expected, *doc.baseRaster()));
        EXPECT_TRUE(rasterref::same(rasterref::halve(expected), *doc.pyramid()->level(1)));

        const QString saved = dir.file("saved.tif");
        writeImageFile(doc, saveInfo(saved, c.fileType, c.depth, c.pixelType), nullptr);
        // The record describes the file as saved.
        EXPECT_EQ(doc.metadata().filePath(), saved);
        EXPECT_EQ(doc.metadata().fileType.value(), c.fileType);
        EXPECT_EQ(doc.metadata().pixelType.value(), c.pixelType);
        EXPECT_EQ(doc.metadata().depth.value(), c.depth);
        EXPECT_TRUE(rasterref::same(expected, *doc.baseRaster()));  // pixels unchanged

        JImage again(1, 1);
        readImageFile(saved, again, JLoadMode::Open, nullptr);
        // Expected is converted in place to what the file can hold. This must come after the last
        // comparison with the first document, which still has the full 16-bit colour.
        for (int32_t y = 0; y < expected.height(); ++y)
            for (int32_t x = 0; x < expected.width(); ++x)
                expected.at(x, y) = asSaved(expected.at(x, y), c.depth, c.pixelType);
        EXPECT_TRUE(rasterref::same(expected, *again.baseRaster()));
        const JImageMetadata& r = again.metadata();
        EXPECT_EQ(r.filePath(), saved);
        EXPECT_EQ(r.fileType.value(), c.fileType);
        EXPECT_EQ(r.pixelType.value(), c.pixelType);
        EXPECT_EQ(r.depth.value(), c.depth);
        EXPECT_EQ(text(r.make), "Maker");
        EXPECT_EQ(text(r.model), "Model 7");
        EXPECT_EQ(text(r.artist), "Someone");
        EXPECT_EQ(r.orientation.value(), 1);
        EXPECT_FLOAT_EQ(r.xResolution.value(), 300.0f);
        // The ISO rating is checked for the TiffExif flavour only. The fatal count check guards
        // the dereference of at(0).
        if (c.fileType == JImageFileType::TiffExif) {
            ASSERT_EQ(r.isoSpeedRatings.count(), 1);
            EXPECT_EQ(*r.isoSpeedRatings.at(0), 400);
        }
    }
}

// The saved tag depends on whether the pixels are turned relative to the file. With no net turn
// the camera's 6 is written again; with a net turn the tag becomes 1, whichever way the turn went.
// So right then left gives 6, while left alone gives 1.
TEST_F(ImageDocumentFiles, OrientationWrittenAfterRotations) {
    // A camera file whose tag says "turn 90 degrees clockwise to view".
    const QString original = dir.file("portrait.tif");
    // Unequal sides make a lost quarter turn visible: 20x12 becomes 12x20, which the width check
    // below compares with the saved file.
    writeCameraFile(original, sourcePixels(20, 12, 4), 6);
    const struct {
        const char* name;
        std::vector<int> turns;  // 1 right, 2 half, 3 left; 0 undo
        int32_t orientation;
    } cases[] = {
        {"as read", {}, 6},
        {"right", {1}, 1},
        {"left", {3}, 1},
        {"half", {2}, 1},
        {"right then left", {1, 3}, 6},
        {"right, undone", {1, 0}, 6},
        {"two half turns", {2, 2}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JImage doc(1, 1);
        readImageFile(original, doc, JLoadMode::Open, nullptr);
        for (int t : c.turns) {
            if (t == 0)
                doc.undo();
            else if (t == 1)
                doc.rotateRight(nullptr);
            else if (t == 2)
                doc.rotate180(nullptr);
            else
                doc.rotateLeft(nullptr);
        }
        const QString saved = dir.file("turned.tif");
        writeImageFile(doc, saveInfo(saved, JImageFileType::TiffExif, 16, JPixelType::Rgb),
                       nullptr);
        // Reads the tags into a separate record, so the value checked comes from the file and not
        // from the document that wrote it.
        JImageMetadata r;
        readImageInfo(saved, r);
        EXPECT_EQ(r.orientation.value(), c.orientation);
        EXPECT_EQ(r.width.value(), doc.width());
        // The document's own record keeps what the camera said.
        EXPECT_EQ(doc.metadata().orientation.value(), 6);
    }
}

// Both files are 40x30 because an undo-buffer load refuses an image whose size differs from the
// current one. The different seeds tell the two images apart after the swaps.
TEST_F(ImageDocumentFiles, RevertAndUndoBufferLoads) {
    const Image first = sourcePixels(40, 30, 1);
    const Image second = sourcePixels(40, 30, 2);
    const QString a = dir.file("a.tif");
    const QString b = dir.file("b.tif");
    writeCameraFile(a, first, 1);
    writeCameraFile(b, second, 1);

    JImage doc(1, 1);
    readImageFile(a, doc, JLoadMode::Open, nullptr);
    doc.rotate180(nullptr);

    // Revert: the file again, as one undoable step.
    readImageFile(a, doc, JLoadMode::Revert, nullptr);
    EXPECT_EQ(doc.undoState(), JUndoState::Committed);
    EXPECT_EQ(doc.undoLabel(), "revert");
    EXPECT_TRUE(rasterref::same(first, *doc.baseRaster()));
    EXPECT_EQ(doc.metadata().filePath(), a);
    // The rotation made before the revert belongs to the image now on the undo side, so the turn
    // state follows the swap: false here, true after undo.
    EXPECT_FALSE(doc.pixelsRotated());
    doc.undo();
    EXPECT_TRUE(doc.pixelsRotated());
    // Puts the reverted image back as the current one, which the undo-buffer load below must leave
    // in place.
    doc.redo();

    // Undo buffer: the other file becomes the undo side under this
    // document's own path; the current image stays.
    readImageFile(b, doc, JLoadMode::UndoBuffer, nullptr);
    EXPECT_EQ(doc.undoState(), JUndoState::Committed);
    EXPECT_EQ(doc.undoLabel(), "");
    EXPECT_TRUE(rasterref::same(first, *doc.baseRaster()));
    ASSERT_NE(doc.alternate(), nullptr);
    // The alternate carries a's path although its pixels came from b. After the undo, the document
    // therefore shows b's pixels and still names a.
    EXPECT_EQ(doc.alternate()->metadata().filePath(), a);
    EXPECT_EQ(doc.alternate()->metadata().jpegSource.value(), JJpegSource::Tiff);
    doc.undo();
    EXPECT_TRUE(rasterref::same(second, *doc.baseRaster()));
    EXPECT_EQ(doc.metadata().filePath(), a);
}

// Each case starts from a document with one undoable step, tries a load that must throw, and then
// compares the document with a snapshot taken just before. The final undo shows that the step
// still works.
TEST_F(ImageDocumentFiles, RefusedFilesLeaveTheDocumentAsItWas) {
    const QString good = dir.file("good.tif");
    writeCameraFile(good, sourcePixels(40, 30, 1), 1);
    const QString other = dir.file("other.tif");
    writeCameraFile(other, sourcePixels(40, 30, 9), 1);
    const QString turned = dir.file("turned.tif");
    // Has the same number of pixels as the current image but swapped sides, 30x40 against 40x30,
    // so only a check of width and height can refuse it.
    writeCameraFile(turned, sourcePixels(30, 40, 3), 1);

    const QString garbage = dir.file("garbage.tif");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no TIFF file at all");
    }
    // Cut short: the directory the header points to lies past the end.
    const QString truncated = dir.file("truncated.tif");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QFile t(truncated);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        // Keeps the 8-byte header and a quarter of the pixel data: 40 * 30 pixels of 6 bytes are
        // 7200 bytes, so 1808 bytes remain in all.
        t.write(f.readAll().left(8 + 40 * 30 * 6 / 4));
    }
    // Whole directories, but the strip they name lies past the end of the file.
    const QString stripPastEnd = dir.file("strip.tif");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        // StripOffsets (273), LONG, count 1, value 8, as the writer lays it out.
        const QByteArray entry = QByteArray::fromHex(
            "1101040001000000"
            "08000000");
        const qsizetype at = bytes.indexOf(entry);
        // indexOf returns -1 when the writer lays the entry out differently. Stopping here keeps
        // the replacement below from patching unrelated bytes.
        ASSERT_GT(at, 0);
        // Tag, type and count fill the first 8 bytes of the entry, so the value starts at offset
        // 8. The new little-endian value is 0x7ffffff0, far beyond the end of this small file.
        bytes.replace(at + 8, 4, QByteArray::fromHex("f0ffff7f"));
        QFile t(stripPastEnd);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write(bytes);
    }

    // A null error means that only the exception type is checked, not its message.
    const struct {
        QString path;
        JLoadMode mode;
        const char* error;
    } cases[] = {
        {garbage, JLoadMode::Open, "Invalid TIFF byte order specifier"},
        {garbage, JLoadMode::Revert, "Invalid TIFF byte order specifier"},
        {garbage, JLoadMode::UndoBuffer, "Invalid TIFF byte order specifier"},
        {truncated, JLoadMode::Open, nullptr},
        {truncated, JLoadMode::Revert, nullptr},
        {truncated, JLoadMode::UndoBuffer, nullptr},
        {stripPastEnd, JLoadMode::Open, "Unexpected end of file"},
        {stripPastEnd, JLoadMode::Revert, "Unexpected end of file"},
        {stripPastEnd, JLoadMode::UndoBuffer, "Unexpected end of file"},
        {turned, JLoadMode::UndoBuffer, "Size of undo image does not match current image"},
        {dir.file("missing.tif"), JLoadMode::Open, "File does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 in mode %2").arg(c.path).arg(int(c.mode)).toStdString());
        JImage doc(1, 1);
        readImageFile(good, doc, JLoadMode::Open, nullptr);
        // A step the user could undo.
        readImageFile(other, doc, JLoadMode::Revert, nullptr);
        // No case loads good.tif, so a failed load that had already stored its own path would show
        // up in the snapshot comparison.
        doc.metadata().setPath(good);
        const Snapshot before(doc);
        // After the revert the alternate holds the pixels of good.tif. They are copied before the
        // load because the snapshot keeps only the alternate's address.
        const Image undoSide = rasterref::readAll(*doc.alternate()->level(0));

        try {
            readImageFile(c.path, doc, c.mode, nullptr);
            // Non-fatal, so the state comparisons below still run when a file is wrongly accepted.
            ADD_FAILURE() << "the file was accepted";
        } catch (const JEx& e) {
            if (c.error) {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
        before.expectSame(doc);
        doc.undo();
        // Catches a load that kept the alternate's address but wrote over its pixels, which
        // expectSame cannot see.
        EXPECT_TRUE(rasterref::same(undoSide, documentPixels(doc)));
    }
}

// An outside reader checks the saved file, so a mistake shared by this program's reader and writer
// cannot hide.
TEST_F(ImageDocumentFiles, ToolsReadWhatTheDocumentSaved) {
    // execute returns the shell's exit code, or a negative value if sh cannot be started. Either
    // way a non-zero result skips the test instead of failing it.
    if (QProcess::execute("sh", {"-c", "command -v tiffinfo >/dev/null"}) != 0)
        GTEST_SKIP() << "tiffinfo is not installed";
    const QString original = dir.file("camera.tif");
    writeCameraFile(original, sourcePixels(50, 20, 8), 8);
    JImage doc(1, 1);
    readImageFile(original, doc, JLoadMode::Open, nullptr);
    doc.rotateLeft(nullptr);
    const QString saved = dir.file("saved.tif");
    writeImageFile(doc, saveInfo(saved, JImageFileType::Tiff, 8, JPixelType::Rgb), nullptr);

    QProcess p;
    p.start("tiffinfo", {saved});
    // -1 waits without a time limit. The result is false if tiffinfo could not be started, which
    // ends the test before its output is read.
    ASSERT_TRUE(p.waitForFinished(-1));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The 50x20 source was turned left, so the file must be 20 wide and 50 long. Its tag must be
    // 1, which tiffinfo prints as row 0 top, col 0 lhs, and not the 8 of the camera file.
    EXPECT_TRUE(out.contains("Image Width: 20 Image Length: 50")) << out.toStdString();
    EXPECT_TRUE(out.contains("Bits/Sample: 8")) << out.toStdString();
    EXPECT_TRUE(out.contains("Orientation: row 0 top, col 0 lhs")) << out.toStdString();
}
