// JPEG files through the image document: open, save as JPEG and reopen; the
// three load modes; files refused before the document is touched.

#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>

#include "core/jex.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "support/globaltilecache.h"
#include "support/memimage.h"
#include "support/tempdir.h"

namespace {

// The defaults are taken from an empty record, not from the document about to be saved.
JSaveInfo jpegInfo(const QString& path, JPixelType pixelType = JPixelType::Rgb) {
    JSaveInfo info;
    info.path = path;
    info.fileType = JImageFileType::JpegExif;
    info.depth = 8;
    info.pixelType = pixelType;
    info.quality = 95;
    info.setDefaults(JImageMetadata());
    return info;
}

// A smooth picture, so JPEG keeps it within a few levels.
void fillGradient(JImage& doc, int32_t w, int32_t h) {
    doc.resetToSize(w, h);
    JRasterPyramidAdapter out(doc.pyramid());
    out.setUpdateLevels(true);
    std::vector<JPixel16> row(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        // The products are 32-bit, which holds for x up to 32768 (32768 * 65535 = 2147450880). At
        // width 300 the last column gets 299 * 65535 / 300 = 65316.
        for (int32_t x = 0; x < w; ++x)
            row[size_t(x)] =
                JPixel16{uint16_t(x * 65535 / w), uint16_t(y * 65535 / h), uint16_t(32768), 65535};
        // The column range includes both ends, hence w - 1 for a row of w pixels.
        out.writeRow(y, 0, w - 1, row.data());
        out.rowDone(y, 0, w - 1);
    }
}

// The largest difference in red, green or blue, in 8-bit levels. Rows and columns are counted from
// `a` alone, so check that `b` has the same size before calling.
int maxDifference(JImage& a, JImage& b) {
    JRasterPyramidAdapter ra(a.pyramid()), rb(b.pyramid());
    const int32_t w = a.width();
    std::vector<JPixel16> pa(static_cast<size_t>(w)), pb(static_cast<size_t>(w));
    int worst = 0;
    for (int32_t y = 0; y < a.height(); ++y) {
        ra.readRow(y, 0, w - 1, pa.data());
        rb.readRow(y, 0, w - 1, pb.data());
        for (int32_t x = 0; x < w; ++x) {
            // Shifting by 8 brings 16-bit values to 0..255 before they are compared: 32768 becomes
            // 128 and 32767 becomes 127, a difference of 1.
            worst =
                std::max(worst, std::abs(int(pa[size_t(x)].r >> 8) - int(pb[size_t(x)].r >> 8)));
            worst =
                std::max(worst, std::abs(int(pa[size_t(x)].g >> 8) - int(pb[size_t(x)].g >> 8)));
            worst =
                std::max(worst, std::abs(int(pa[size_t(x)].b >> 8) - int(pb[size_t(x)].b >> 8)));
        }
    }
    return worst;
}

class JpegDocument : public GlobalTileCacheTest {
protected:
    TestDir dir;
};

}  // namespace

TEST_F(JpegDocument, SaveAndReopenKeepsSizePixelsAndRecord) {
    JImage doc(1, 1);
    fillGradient(doc, 300, 200);
    const QString path = dir.file("out.jpg");
    writeImageFile(doc, jpegInfo(path), nullptr);
    EXPECT_EQ(doc.metadata().fileType.value(), JImageFileType(JImageFileType::JpegExif));

    JImage back(1, 1);
    readImageFile(path, back, JLoadMode::Open, nullptr);
    // These must stop the test, because maxDifference reads `back` with the size of `doc`.
    ASSERT_EQ(back.width(), 300);
    ASSERT_EQ(back.height(), 200);
    EXPECT_LE(maxDifference(doc, back), 4);
    EXPECT_EQ(back.metadata().width.value(), 300);
}

TEST_F(JpegDocument, RevertAndUndoBufferLoads) {
    JImage doc(1, 1);
    fillGradient(doc, 64, 48);
    const QString same = dir.file("same.jpg"), other = dir.file("other.jpg");
    writeImageFile(doc, jpegInfo(same), nullptr);
    JImage small(1, 1);
    fillGradient(small, 32, 16);
    writeImageFile(small, jpegInfo(other), nullptr);

    readImageFile(same, doc, JLoadMode::Revert, nullptr);
    EXPECT_EQ(doc.width(), 64);
    EXPECT_TRUE(doc.canUndo());

    // An undo buffer of another size is refused and leaves the document as it was.
    const JUndoState stateBefore = doc.undoState();
    EXPECT_THROW(readImageFile(other, doc, JLoadMode::UndoBuffer, nullptr), JEx);
    EXPECT_EQ(doc.width(), 64);
    EXPECT_EQ(doc.undoState(), stateBefore);
    // The same mode with a file of the right size must still work after the refusal.
    readImageFile(same, doc, JLoadMode::UndoBuffer, nullptr);
    EXPECT_EQ(doc.width(), 64);
}

TEST_F(JpegDocument, RefusedFileLeavesTheImage) {
    JImage doc(1, 1);
    fillGradient(doc, 40, 30);
    const QString bad = dir.file("bad.jpg");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first four bytes are those of a JPEG with an APP0 marker, so a look at the start alone
    // would accept the file. The next two, a space and 'n', read as a segment length of 0x206E =
    // 8302, far past the end of the file.
    f.write("\xFF\xD8\xFF\xE0 not really a JPEG");
    // Closing writes out the buffered bytes; `f` is still in scope when the file is read.
    f.close();
    EXPECT_THROW(readImageFile(bad, doc, JLoadMode::Open, nullptr), JEx);
    // Open would replace the picture, so the old 40 by 30 size shows that the document was not
    // reset before the file was refused.
    EXPECT_EQ(doc.width(), 40);
    EXPECT_EQ(doc.height(), 30);
}
