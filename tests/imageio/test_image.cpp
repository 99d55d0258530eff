// The image document: rotations against hand-built results and an
// independent reduction of the coarser levels, the whole-image undo states as
// a table of transitions, checkpoints that bring back the record, and the
// brush-stroke undo that every whole-image change drops.

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "core/jstatus.h"
#include "imageio/jimage.h"
#include "support/globaltilecache.h"
#include "support/rasterref.h"
#include "support/recordingstatus.h"

using rasterref::Image;
using rasterref::levelsMatch;

namespace {

// A pixel per letter, every channel different from letter to letter.
JPixel16 letterPixel(char c) {
    const uint16_t v = uint16_t(c);
    return JPixel16{uint16_t(v * 100), uint16_t(v * 7), uint16_t(v * 3 + 1), 65535};
}

Image imageOfLetters(const std::vector<std::string>& rows) {
    Image m(int32_t(rows[0].size()), int32_t(rows.size()));
    for (int32_t y = 0; y < m.height(); ++y)
        for (int32_t x = 0; x < m.width(); ++x)
            m.at(x, y) = letterPixel(rows[size_t(y)][size_t(x)]);
    return m;
}

void load(JImage& doc, const Image& m) {
    doc.resetToSize(m.width(), m.height());
    rasterref::writeAll(*doc.baseRaster(), m);
    doc.pyramid()->rebuildAllLevels();
}

enum class Turn { Left, Right, Half };

void rotate(JImage& doc, Turn t, JStatus* status) {
    switch (t) {
        case Turn::Left:
            doc.rotateLeft(status);
            break;
        case Turn::Right:
            doc.rotateRight(status);
            break;
        case Turn::Half:
            doc.rotate180(status);
            break;
    }
}

// Rotation by its definition on plain memory, independent of the document.
Image rotated(const Image& m, Turn t) {
    const bool quarter = t != Turn::Half;
    Image out(quarter ? m.height() : m.width(), quarter ? m.width() : m.height());
    for (int32_t y = 0; y < m.height(); ++y) {
        for (int32_t x = 0; x < m.width(); ++x) {
            const JPixel16 p = m.at(x, y);
            if (t == Turn::Left)
                out.at(y, m.width() - 1 - x) = p;
            else if (t == Turn::Right)
                out.at(m.height() - 1 - y, x) = p;
            else
                out.at(m.width() - 1 - x, m.height() - 1 - y) = p;
        }
    }
    return out;
}

class ImageDocument : public GlobalTileCacheTest {};

}  // namespace

TEST_F(ImageDocument, RotationsOfSmallImagesMatchHandBuiltResults) {
    const std::vector<std::string> small = {"abc", "def"};
    const std::vector<std::string> odd = {"abcde", "fghij", "klmno"};
    const struct {
        std::vector<std::string> source;
        Turn turn;
        std::vector<std::string> expected;
        const char* label;
    } cases[] = {
        {small, Turn::Left, {"cf", "be", "ad"}, "Rotate left"},
        {small, Turn::Right, {"da", "eb", "fc"}, "Rotate right"},
        {small, Turn::Half, {"fed", "cba"}, "Rotate 180"},
        {odd, Turn::Left, {"ejo", "din", "chm", "bgl", "afk"}, "Rotate left"},
        {odd, Turn::Right, {"kfa", "lgb", "mhc", "nid", "oje"}, "Rotate right"},
        {odd, Turn::Half, {"onmlk", "jihgf", "edcba"}, "Rotate 180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " of " + c.source[0]);
        JImage doc(1, 1);
        const Image source = imageOfLetters(c.source);
        load(doc, source);
        doc.metadata().setPath("/photos/scan.tif");
        doc.setModified(false);
        rotate(doc, c.turn, nullptr);

        EXPECT_TRUE(rasterref::same(imageOfLetters(c.expected), *doc.baseRaster()));
        EXPECT_EQ(doc.metadata().width.value(), doc.width());
        EXPECT_EQ(doc.metadata().height.value(), doc.height());
        EXPECT_EQ(doc.metadata().fileName(), "scan.tif");
        EXPECT_EQ(doc.undoState(), JUndoState::Committed);
        EXPECT_EQ(doc.undoLabel(), c.label);
        EXPECT_TRUE(doc.isModified());
        EXPECT_TRUE(doc.pixelsRotated());
        // The step undoes to the source, record included.
        doc.undo();
        EXPECT_TRUE(rasterref::same(source, *doc.baseRaster()));
        EXPECT_EQ(doc.metadata().width.value(), source.width());
        EXPECT_FALSE(doc.pixelsRotated());
    }
}

TEST_F(ImageDocument, CoarserLevelsAfterRotationEqualAFreshReduction) {
    // Sides that are no multiple of the band height, with levels either way.
    Image source(600, 300);
    rasterref::fill(source, 7);
    for (Turn t : {Turn::Left, Turn::Right, Turn::Half}) {
        JImage doc(1, 1);
        load(doc, source);
        rotate(doc, t, nullptr);
        ASSERT_GE(doc.pyramid()->levelCount(), 2);
        EXPECT_TRUE(levelsMatch(*doc.pyramid(), rotated(source, t))) << int(t);
        // The alternate, reused, is overwritten whole by the next rotation.
        rotate(doc, t, nullptr);
        const Image twice = rotated(rotated(source, t), t);
        EXPECT_TRUE(levelsMatch(*doc.pyramid(), twice)) << int(t);
    }
}

TEST_F(ImageDocument, RotationReportsRowsAndTracksTheTurnsOfThePixels) {
    Image source(300, 130);
    rasterref::fill(source, 3);
    JImage doc(1, 1);
    load(doc, source);

    RecordingStatus status;
    doc.rotateLeft(&status);
    EXPECT_EQ(status.events, QStringList({"begin Rotating... 300", "update 0", "update 128",
                                          "update 256", "end"}));
    status.events.clear();
    // The half turn counts source rows from the bottom: source rows 128 and
    // 0 are output rows 1 and 129 of the 130-row image.
    doc.rotateRight(nullptr);
    doc.rotate180(&status);
    EXPECT_EQ(status.events,
              QStringList({"begin Rotating... 130", "update 1", "update 129", "end"}));

    // Left, right and a half turn leave the pixels turned; a second half
    // turn brings them back to the file's orientation.
    EXPECT_TRUE(doc.pixelsRotated());
    doc.rotate180(nullptr);
    EXPECT_FALSE(doc.pixelsRotated());
    EXPECT_TRUE(rasterref::same(source, *doc.baseRaster()));
    doc.undo();
    EXPECT_TRUE(doc.pixelsRotated());
}

namespace {

enum class Op {
    Commit,      // prepareAlternate, tag the whole output, commitAlternate("remove noise")
    CommitBare,  // commitAlternate("x") without preparing
    MarkUndo,    // prepareAlternate, tag the output, markAlternateAsUndo("")
    MarkBare,    // markAlternateAsUndo("x") without preparing
    Undo,
    Redo,
    SaveCheckpoint,
    Revert,
    Discard,
    Brush,   // one stroke that tags the whole current image
    Rotate,  // rotateRight
};

struct Step {
    Op op;
    uint16_t tag;      // the tag written by Commit, MarkUndo and Brush
    int32_t state;     // expected afterwards
    uint16_t current;  // tag of the current image
    bool checkpoint;
    bool alternate;
    bool modified;  // the flag was cleared before the step
    bool strokes;   // a stroke can be undone
    const char* label;
};

uint16_t tagOf(const JImage& doc) {
    JPixel16 p;
    doc.baseRaster()->readSpan(0, 0, 0, &p);
    return p.r;
}

void setTag(JRasterPyramid* p, uint16_t tag) {
    const int32_t w = p->width();
    const std::vector<JPixel16> row(size_t(w), JPixel16{tag, 0, 0, 65535});
    for (int32_t y = 0; y < p->height(); ++y)
        p->level(0)->writeRow(y, row.data());
    p->rebuildAllLevels();
}

void apply(JImage& doc, const Step& s) {
    switch (s.op) {
        case Op::Commit:
            setTag(doc.prepareAlternate(), s.tag);
            doc.commitAlternate("remove noise");
            break;
        case Op::CommitBare:
            doc.commitAlternate("x");
            break;
        case Op::MarkUndo:
            setTag(doc.prepareAlternate(), s.tag);
            doc.markAlternateAsUndo(QString());
            break;
        case Op::MarkBare:
            doc.markAlternateAsUndo("x");
            break;
        case Op::Undo:
            doc.undo();
            break;
        case Op::Redo:
            doc.redo();
            break;
        case Op::SaveCheckpoint:
            doc.saveCheckpoint();
            break;
        case Op::Revert:
            doc.revertToCheckpoint();
            break;
        case Op::Discard:
            doc.discardCheckpoint();
            break;
        case Op::Brush: {
            doc.ensureBrushUndo("Fadewand");
            doc.brushUndo()->beginStep();
            const std::vector<JPixel16> row(size_t(doc.width()), JPixel16{s.tag, 0, 0, 65535});
            for (int32_t y = 0; y < doc.height(); ++y)
                doc.brushUndo()->writeSpan(y, 0, doc.width() - 1, row.data());
            break;
        }
        case Op::Rotate:
            doc.rotateRight(nullptr);
            break;
    }
}

}  // namespace

TEST_F(ImageDocument, UndoStatesFollowTheirTransitions) {
    const std::vector<std::vector<Step>> sequences = {
        // Two undos after a commit: the second does nothing; redo swaps back.
        {{Op::Commit, 2, 1, 2, false, true, true, false, "remove noise"},
         {Op::Undo, 0, 2, 1, false, true, true, false, "remove noise"},
         {Op::Undo, 0, 2, 1, false, true, false, false, "remove noise"},
         {Op::Redo, 0, 1, 2, false, true, true, false, "remove noise"},
         {Op::Redo, 0, 1, 2, false, true, false, false, "remove noise"}},
        // Checkpoint, brush, restore, undo the restore, redo it, undo again,
        // discard in state 4.
        {{Op::SaveCheckpoint, 0, 0, 1, true, false, false, false, ""},
         {Op::Brush, 5, 0, 5, true, false, false, true, ""},
         {Op::Revert, 0, 3, 1, false, true, true, false, "revert checkpoint"},
         {Op::Undo, 0, 4, 5, true, false, true, false, "revert checkpoint"},
         {Op::Redo, 0, 3, 1, false, true, true, false, "revert checkpoint"},
         {Op::Undo, 0, 4, 5, true, false, true, false, "revert checkpoint"},
         {Op::Undo, 0, 4, 5, true, false, false, false, "revert checkpoint"},
         {Op::Discard, 0, 0, 5, false, false, false, false, ""},
         {Op::Undo, 0, 0, 5, false, false, false, false, ""}},
        // A checkpoint in state 1 forgets the step but keeps the buffer.
        {{Op::Commit, 2, 1, 2, false, true, true, false, "remove noise"},
         {Op::SaveCheckpoint, 0, 0, 2, true, true, false, false, ""},
         {Op::Undo, 0, 0, 2, true, true, false, false, ""},
         {Op::Discard, 0, 0, 2, false, true, false, false, ""}},
        // Discarding outside state 4 keeps the state and the label.
        {{Op::SaveCheckpoint, 0, 0, 1, true, false, false, false, ""},
         {Op::Commit, 3, 1, 3, true, true, true, false, "remove noise"},
         {Op::Discard, 0, 1, 3, false, true, false, false, "remove noise"},
         {Op::Undo, 0, 2, 1, false, true, true, false, "remove noise"}},
        // Nothing to swap: no-ops that keep the image.
        {{Op::CommitBare, 0, 0, 1, false, false, false, false, ""},
         {Op::MarkBare, 0, 0, 1, false, false, false, false, ""},
         {Op::Revert, 0, 0, 1, false, false, false, false, ""},
         {Op::Redo, 0, 0, 1, false, false, false, false, ""}},
        // An undo buffer marked as the undo side: Undo swaps it in.
        {{Op::MarkUndo, 9, 1, 1, false, true, true, false, ""},
         {Op::Undo, 0, 2, 9, false, true, true, false, ""},
         {Op::Redo, 0, 1, 1, false, true, true, false, ""}},
        // Every whole-image change drops the stroke steps.
        {{Op::Brush, 4, 0, 4, false, false, false, true, ""},
         {Op::Rotate, 0, 1, 4, false, true, true, false, "Rotate right"},
         {Op::Brush, 6, 1, 6, false, true, false, true, "Rotate right"},
         {Op::Undo, 0, 2, 4, false, true, true, false, "Rotate right"},
         {Op::Brush, 7, 2, 7, false, true, false, true, "Rotate right"},
         {Op::SaveCheckpoint, 0, 0, 7, true, true, false, true, ""},
         {Op::Revert, 0, 3, 7, false, true, true, false, "revert checkpoint"}},
    };
    for (size_t q = 0; q < sequences.size(); ++q) {
        JImage doc(4, 3);
        setTag(doc.pyramid(), 1);
        for (size_t i = 0; i < sequences[q].size(); ++i) {
            const Step& s = sequences[q][i];
            SCOPED_TRACE("sequence " + std::to_string(q) + " step " + std::to_string(i));
            doc.setModified(false);
            apply(doc, s);
            EXPECT_EQ(int32_t(doc.undoState()), s.state);
            EXPECT_EQ(doc.canUndo(), s.state == 1 || s.state == 3);
            EXPECT_EQ(doc.canRedo(), s.state == 2 || s.state == 4);
            EXPECT_EQ(tagOf(doc), s.current);
            EXPECT_EQ(doc.hasCheckpoint(), s.checkpoint);
            EXPECT_EQ(doc.alternate() != nullptr, s.alternate);
            EXPECT_EQ(doc.isModified(), s.modified);
            EXPECT_EQ(doc.canUndoStroke(), s.strokes);
            EXPECT_EQ(doc.undoLabel(), QString(s.label));
            ASSERT_NE(doc.pyramid(), nullptr);
            EXPECT_NE(doc.pyramid(), doc.alternate());
        }
    }
}

TEST_F(ImageDocument, RestoringACheckpointBringsBackItsRecordAndPixels) {
    JImage doc(1, 1);
    Image before(300, 280);
    rasterref::fill(before, 11);
    load(doc, before);
    doc.metadata().setPath("/photos/camera.tif");
    doc.metadata().make.assign("Maker\0", 6);
    doc.metadata().orientation.set(6);
    doc.saveCheckpoint();

    doc.rotateLeft(nullptr);
    doc.metadata().setPath("/elsewhere/other.tif");
    doc.metadata().make.clear();
    doc.revertToCheckpoint();

    EXPECT_EQ(doc.metadata().filePath(), "/photos/camera.tif");
    ASSERT_EQ(doc.metadata().make.count(), 6);
    EXPECT_STREQ(doc.metadata().make.data(), "Maker");
    EXPECT_EQ(doc.metadata().orientation.value(), 6);
    EXPECT_EQ(doc.metadata().width.value(), 300);
    EXPECT_FALSE(doc.pixelsRotated());
    EXPECT_TRUE(levelsMatch(*doc.pyramid(), before));
    // The image before the restore is the undo side, turned as it was.
    doc.undo();
    EXPECT_TRUE(doc.pixelsRotated());
    EXPECT_EQ(doc.metadata().filePath(), "/elsewhere/other.tif");
    EXPECT_TRUE(levelsMatch(*doc.pyramid(), rotated(before, Turn::Left)));
}

TEST_F(ImageDocument, BrushUndoLabelAndSteps) {
    JImage doc(1, 1);
    Image source(200, 140);
    rasterref::fill(source, 5);
    load(doc, source);

    doc.resetBrushUndo("Fadewand");
    EXPECT_EQ(doc.brushUndoLabel(), "");  // a label but nothing to undo
    std::vector<JPixel16> span(50, JPixel16{1, 2, 3, 65535});
    for (int32_t stroke = 0; stroke < 2; ++stroke) {
        doc.ensureBrushUndo("other");  // attached already: the label stays
        doc.brushUndo()->beginStep();
        doc.brushUndo()->writeSpan(10 + stroke, 100, 149, span.data());
    }
    EXPECT_EQ(doc.brushUndoLabel(), "Fadewand");

    doc.setModified(false);
    doc.undoBrush();
    EXPECT_TRUE(doc.isModified());
    EXPECT_TRUE(rasterref::same(source, *doc.baseRaster()));
    EXPECT_FALSE(doc.canUndoStroke());
    EXPECT_TRUE(doc.canRedoStroke());
    EXPECT_EQ(doc.brushUndoLabel(), "Fadewand");  // redo is possible
    doc.redoStroke();
    EXPECT_TRUE(doc.canUndoStroke());
    doc.undoStroke();
    EXPECT_TRUE(rasterref::same(source, *doc.baseRaster()));

    // The stroke store is dropped by a whole-image change and follows the new
    // current image only once a stroke begins again.
    doc.rotate180(nullptr);
    EXPECT_FALSE(doc.canRedoStroke());
    EXPECT_EQ(doc.brushUndoLabel(), "");
    EXPECT_EQ(doc.brushUndo()->pyramid(), nullptr);
    doc.ensureBrushUndo("again");
    EXPECT_EQ(doc.brushUndo()->pyramid(), doc.pyramid());
}

TEST_F(ImageDocument, ResetAndPreparedAlternates) {
    JImage doc(1, 1);
    EXPECT_EQ(doc.metadata().fileName(), "[No image].tif");
    setTag(doc.pyramid(), 1);
    doc.saveCheckpoint();
    setTag(doc.prepareAlternate(), 2);
    doc.commitAlternate("remove noise");

    doc.resetToSize(5, 3);
    EXPECT_EQ(doc.undoState(), JUndoState::None);
    EXPECT_EQ(doc.undoLabel(), "");
    EXPECT_FALSE(doc.hasCheckpoint());
    EXPECT_EQ(doc.alternate(), nullptr);
    EXPECT_EQ(doc.width(), 5);
    EXPECT_EQ(doc.metadata().height.value(), 3);

    doc.metadata().make.assign("M\0", 2);
    JRasterPyramid* a = doc.prepareAlternateOfSize(3, 5);
    EXPECT_EQ(a->width(), 3);
    EXPECT_EQ(a->metadata().width.value(), 3);
    EXPECT_EQ(a->metadata().height.value(), 5);
    EXPECT_EQ(a->metadata().make.count(), 2);
    // The same buffer is reused for the next output.
    EXPECT_EQ(doc.prepareAlternate(), a);
    EXPECT_EQ(a->width(), 5);
    EXPECT_EQ(a->metadata().width.value(), 5);
}

// A step that may be cancelled works on a spare: until it is adopted the
// previous step stays undoable with its before image; adopting it is one
// undoable step whose undo brings the image before it back.
TEST_F(ImageDocument, SpareKeepsTheUndoStateUntilAdopted) {
    JImage doc(4, 3);
    setTag(doc.pyramid(), 1);
    setTag(doc.prepareAlternate(), 2);
    doc.commitAlternate("rotate");
    ASSERT_EQ(tagOf(doc), 2);

    {
        std::unique_ptr<JRasterPyramid> givenUp = doc.makeSpare();
        EXPECT_EQ(givenUp->width(), 4);
        EXPECT_EQ(givenUp->height(), 3);
        setTag(givenUp.get(), 9);
    }
    EXPECT_EQ(doc.undoState(), JUndoState::Committed);
    EXPECT_EQ(doc.undoLabel(), "rotate");
    EXPECT_EQ(tagOf(doc), 2);
    JPixel16 before;
    doc.alternate()->level(0)->readSpan(0, 0, 0, &before);
    EXPECT_EQ(before.r, 1);

    std::unique_ptr<JRasterPyramid> spare = doc.makeSpare();
    setTag(spare.get(), 3);
    doc.adoptSpare(std::move(spare), "remove noise");
    EXPECT_EQ(tagOf(doc), 3);
    EXPECT_TRUE(doc.canUndo());
    EXPECT_EQ(doc.undoLabel(), "remove noise");
    doc.undo();
    EXPECT_EQ(tagOf(doc), 2);

    // A spare of another size is refused.
    auto wrong = std::make_unique<JRasterPyramid>(3, 4);
    doc.adoptSpare(std::move(wrong), "x");
    EXPECT_EQ(doc.width(), 4);
    EXPECT_EQ(doc.undoLabel(), "remove noise");
}
