// The mouse tools driven by QTest events on an image viewer's view widget:
// the square tool's rectangle at the edges and its deselect, the eye-dropper's
// block at a corner, the Fadewand brush (hard dab, stroke undo steps, the
// reversing modifier, narrow images, documents without a before image) and
// the noise sampler's rectangles.

#include <QEnterEvent>
#include <QScrollBar>
#include <QTest>
#include <cmath>

#include "core/colour/jcolor.h"
#include "core/tiles/jsparseundo.h"
#include "noise/jnoisesample.h"
#include "view/imageviewer.h"
#include "view/jeyedropper.h"
#include "view/jnoisesampler.h"
#include "view/jscrolltool.h"
#include "view/jsquaretool.h"
#include "view/jundobrush.h"
#include "view/jviewport.h"
#include "viewtest.h"

using namespace viewtest;

namespace {

// A viewer at zoom 1 on a shown window, so that view and image points differ
// by the origin only.
struct Harness {
    // The tests declare the image and the tool before the harness, so that both outlive this
    // viewer, which is handed plain pointers to them.
    ImageViewer viewer;
    // The zoom is set to 1 after the window is shown, and the bars and the picture are then
    // brought up to date, so that a test starts from a known view. The tool is set last and sees
    // none of these preparations.
    Harness(JImage* image, int w, int h, JMouseTool* tool) : viewer(image) {
        viewer.resize(w, h);
        viewer.show();
        viewer.viewport()->setZoom(1.0f);
        viewer.updateScrollbars();
        viewer.viewport()->redraw();
        viewer.setMouseTool(tool);
    }
    JViewport& vp() { return *viewer.viewport(); }
    QWidget* view() { return viewer.view(); }
    // The answer holds for the present zoom and origin only. A test that zooms or scrolls has to
    // ask again afterwards, as the one with the coarser level does by zooming before its first
    // call.
    QPoint at(int32_t x, int32_t y) {
        const JPoint v = vp().imageToView(JPoint(x, y));
        return QPoint(v.x, v.y);
    }
    void press(QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(view(), button, keys, p);
    }
    void release(QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier,
                 Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(view(), button, keys, p);
    }
    // Built by hand because QTest's mouse move takes no held buttons. Qt wants NoButton as the
    // button of a move; the held ones go in the separate mask, which a test empties to get a plain
    // hover.
    void move(QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseMove, p, view()->mapToGlobal(p), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(view(), &e);
    }
    // The enter event is sent straight to the view, without the real pointer being moved. The
    // brush tests send it before they press.
    void enter(QPoint p) {
        QEnterEvent e(p, p, view()->mapToGlobal(p));
        QApplication::sendEvent(view(), &e);
    }
    void click(QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        press(p, keys);
        release(p, keys);
    }
};

// The brush works in YCrCb, so even a pixel it means to leave alone may come back slightly
// rounded. Expected values take the same way there and back, which lets the tests compare exactly
// instead of with a tolerance.
JPixel16 roundTrip(const JPixel16& p) {
    float y, cr, cb;
    pixelToYCrCb(p, y, cr, cb);
    JPixel16 q;
    yCrCbToPixel(q, y, cr, cb);
    return q;
}

// A document whose committed filter result is flat grey, so that its before
// image (the alternate) is the gradient.
std::unique_ptr<JImage> filteredImage(int32_t w, int32_t h) {
    auto image = makeImage(w, h, gradient);
    fillPyramid(*image->prepareAlternate(), [](int32_t, int32_t) {
        return JPixel16{0x6000, 0x5000, 0x4000, 65535};
    });
    // The commit makes the flat colour the base image and leaves the gradient as the one before
    // it. Without this step the brush has nothing to paint from, which the test without a before
    // image relies on.
    image->commitAlternate("Remove noise");
    return image;
}

// A tool that records the flags it was handed.
class RecordingTool : public JMouseTool {
public:
    // The flags are copied at the time of each call, because the tool's own members have moved on
    // by the time a test looks at them.
    struct Call {
        std::string what;
        int32_t x, y;
        bool left, right, control;
    };
    std::vector<Call> calls;
    // The base class runs first, so the flags recorded are those it leaves behind. The same holds
    // for the release.
    void press(int32_t x, int32_t y, JViewport& v) override {
        JMouseTool::press(x, y, v);
        record("press", x, y);
    }
    void release(int32_t x, int32_t y, JViewport& v) override {
        JMouseTool::release(x, y, v);
        record("release", x, y);
    }
    // Moves, suspends and resumes are recorded without calling the base class; the last two have
    // no point and record 0, 0.
    void move(int32_t x, int32_t y, JViewport&) override { record("move", x, y); }
    void suspend(JViewport&) override { record("suspend", 0, 0); }
    void resume(JViewport&) override { record("resume", 0, 0); }

private:
    void record(const char* what, int32_t x, int32_t y) {
        calls.push_back({what, x, y, m_leftButton, m_rightButton, m_controlKey});
    }
};

}  // namespace

TEST_F(ViewTest, ViewerHandsEventsWithFlagsAndKeepsBarsInRange) {
    auto image = makeImage(64, 48, gradient);
    RecordingTool tool;
    Harness h(image.get(), 300, 200, &tool);
    h.press(QPoint(10, 12), Qt::ControlModifier);
    h.move(QPoint(11, 13));
    h.release(QPoint(12, 14));
    // This button is let go only after the calls have been checked, so the list holds exactly
    // four: press, move, release, press.
    h.press(QPoint(5, 5), Qt::NoModifier, Qt::RightButton);
    ASSERT_EQ(tool.calls.size(), 4u);
    EXPECT_EQ(tool.calls[0].what, "press");
    EXPECT_TRUE(tool.calls[0].left && tool.calls[0].control && !tool.calls[0].right);
    EXPECT_TRUE(tool.calls[1].left);
    // The released button still counts as held at its release.
    EXPECT_EQ(tool.calls[2].what, "release");
    EXPECT_TRUE(tool.calls[2].left);
    EXPECT_EQ(tool.calls[2].x, 12);
    EXPECT_TRUE(tool.calls[3].right && !tool.calls[3].left);
    h.release(QPoint(5, 5), Qt::NoModifier, Qt::RightButton);

    // An image smaller than the view: both bars 0..0 and disabled.
    EXPECT_EQ(h.viewer.horizontalBar()->maximum(), 0);
    EXPECT_FALSE(h.viewer.horizontalBar()->isEnabled());
    EXPECT_FALSE(h.viewer.verticalBar()->isEnabled());
    // Zooming suspends the tool around the change; the bars follow the view.
    tool.calls.clear();
    // Each step multiplies the zoom by the square root of 2. Four steps give 4.0 and an image 256
    // wide, still inside the 300 of the viewer; the fifth gives about 362 by 271 and overflows
    // both ways.
    for (int i = 0; i < 5; ++i)
        h.viewer.zoomIn();  // 5.66: larger than the view both ways
    // Only the first and the last call are checked, since five zooms may suspend and resume
    // several times in between.
    ASSERT_GE(tool.calls.size(), 2u);
    EXPECT_EQ(tool.calls.front().what, "suspend");
    EXPECT_EQ(tool.calls.back().what, "resume");
    const JViewport& vp = h.vp();
    ASSERT_GT(vp.zoomedHeight(), h.view()->height());
    // A bar's range is the part of the zoomed image that does not fit in the view. Its value is
    // the origin with the sign turned, as the origin goes negative when the image moves left;
    // setting 17 must therefore give -17.
    EXPECT_EQ(h.viewer.horizontalBar()->maximum(), vp.zoomedWidth() - h.view()->width());
    EXPECT_EQ(h.viewer.verticalBar()->maximum(), vp.zoomedHeight() - h.view()->height());
    EXPECT_TRUE(h.viewer.verticalBar()->isEnabled());
    EXPECT_EQ(h.viewer.horizontalBar()->value(), -vp.origin().x);
    h.viewer.horizontalBar()->setValue(17);
    EXPECT_EQ(vp.origin().x, -17);

    // Without a tool the events are swallowed all the same.
    h.viewer.setMouseTool(nullptr);
    tool.calls.clear();
    h.click(QPoint(20, 20));
    EXPECT_TRUE(tool.calls.empty());
}

TEST_F(ViewTest, ScrollToolDragsTheImage) {
    auto image = makeImage(64, 48, gradient);
    JScrollTool tool;
    Harness h(image.get(), 100, 80, &tool);
    h.viewer.zoomIn();
    h.viewer.zoomIn();
    h.viewer.zoomIn();  // 2.83: larger than the view
    // Read after zooming, as the drag is measured from here. The pointer goes from 50, 40 to 40,
    // 35, so the origin has to shift by -10, -5.
    const JPoint o = h.vp().origin();
    h.press(QPoint(50, 40));
    h.move(QPoint(40, 35));
    EXPECT_EQ(h.vp().origin(), JPoint(o.x - 10, o.y - 5));
    h.release(QPoint(40, 35));
    // A move with no button held must not go on dragging after the release.
    h.move(QPoint(10, 10), Qt::NoButton);
    EXPECT_EQ(h.vp().origin(), JPoint(o.x - 10, o.y - 5));
}

TEST_F(ViewTest, SquareToolSelectsInsideTheImageAndDeselectsOnControl) {
    struct Case {
        const char* name;
        int32_t w, h;  // image
        int32_t x, y;  // release point in image pixels
        JRect<int32_t> want;
    };
    // The square reaches 8 pixels to each side of the release point: 30, 20 gives 22 to 38 and 12
    // to 28. At an edge it is pushed back inside rather than cut, so 63 gives 47 to 63, the last
    // column. Only an image smaller than the square shrinks it, to 0 to 9 and 0 to 7 for 10 by 8.
    const Case cases[] = {
        {"centre", 64, 48, 30, 20, {22, 12, 38, 28}},
        {"rightEdge", 64, 48, 63, 20, {47, 12, 63, 28}},
        {"bottomRightCorner", 64, 48, 63, 47, {47, 31, 63, 47}},
        {"topLeft", 64, 48, 2, 1, {0, 0, 16, 16}},
        {"smallerThanSquare", 10, 8, 5, 4, {0, 0, 9, 7}},
    };
    for (const Case& c : cases) {
        auto image = makeImage(c.w, c.h, gradient);
        JSquareTool tool;
        Harness h(image.get(), 200, 150, &tool);
        std::vector<JRect<int32_t>> selected;
        int deselected = 0;
        QObject::connect(&tool, &JSquareTool::onSelectSquare,
                         [&](const JRect<int32_t>& r) { selected.push_back(r); });
        QObject::connect(&tool, &JSquareTool::onDeselect, [&] { ++deselected; });

        // The press is at half the coordinates, so the wanted rectangle comes out only if the
        // release point decides.
        h.press(h.at(c.x / 2, c.y / 2));
        EXPECT_TRUE(h.vp().hasMark()) << c.name;
        h.move(h.at(c.x, c.y));
        h.release(h.at(c.x, c.y));
        EXPECT_FALSE(h.vp().hasMark()) << c.name;
        ASSERT_EQ(selected.size(), 1u) << c.name;
        EXPECT_EQ(selected[0], c.want)
            << c.name << ": " << selected[0].left << "," << selected[0].top << ","
            << selected[0].right << "," << selected[0].bottom;
        // Control (or the right button) only deselects, at the press and after.
        h.click(h.at(c.x, c.y), Qt::ControlModifier);
        h.press(h.at(c.x, c.y), Qt::NoModifier, Qt::RightButton);
        h.release(h.at(c.x, c.y), Qt::NoModifier, Qt::RightButton);
        // One for the click with Control and one for the right button; the release must not add a
        // second report to either.
        EXPECT_EQ(deselected, 2) << c.name;
        EXPECT_EQ(selected.size(), 1u) << c.name;
    }
}

TEST_F(ViewTest, SquareOutlineStaysInsideTheVisibleImage) {
    auto image = makeImage(64, 48, gradient);
    JSquareTool tool;
    tool.setSize(20);
    Harness h(image.get(), 200, 150, &tool);
    h.vp().setZoom(2.0f);
    const JPoint o = h.vp().origin();
    // One view pixel inside the image's corner, so a square centred here would stick out to the
    // left and above. It has to be pushed back to start at the origin, and its 20 image pixels are
    // 40 view pixels at zoom 2.
    h.press(QPoint(o.x + 1, o.y + 1));
    EXPECT_EQ(h.vp().markRect(), JRect<int32_t>(o.x, o.y, o.x + 40, o.y + 40));
    // The zoomed image is 128 by 96, so this point is past its lower right corner, and the outline
    // has to stop at the visible image's edges.
    h.move(QPoint(o.x + 200, o.y + 200));
    const JRect<int32_t> visible = JMouseTool::visibleImageRect(h.vp());
    EXPECT_EQ(h.vp().markRect().right, visible.right);
    EXPECT_EQ(h.vp().markRect().bottom, visible.bottom);
    h.release(QPoint(o.x + 200, o.y + 200));
}

TEST_F(ViewTest, EyeDropperAveragesTheBlockInsideTheImage) {
    struct Case {
        const char* name;
        int32_t w, h, x, y;      // image size and clicked pixel
        int32_t x0, y0, x1, y1;  // block averaged, inclusive
    };
    // The block is 5 by 5 around the clicked pixel, so 20, 10 gives 18 to 22 and 8 to 12. Near an
    // edge it is shifted and keeps its size: 63, 47 gives 59 to 63 and 43 to 47. In the 3 by 2
    // image it shrinks to all six pixels.
    const Case cases[] = {
        {"corner", 64, 48, 0, 0, 0, 0, 4, 4},
        {"farCorner", 64, 48, 63, 47, 59, 43, 63, 47},
        {"inside", 64, 48, 20, 10, 18, 8, 22, 12},
        {"tinyImage", 3, 2, 1, 1, 0, 0, 2, 1},
    };
    for (const Case& c : cases) {
        auto image = makeImage(c.w, c.h, gradient);
        JEyeDropper tool;
        Harness h(image.get(), 120, 100, &tool);
        std::vector<JLabCoord> got;
        QObject::connect(&tool, &JEyeDropper::sampled,
                         [&](const JLabCoord& lab) { got.push_back(lab); });
        h.click(h.at(c.x, c.y));
        ASSERT_EQ(got.size(), 1u) << c.name;
        // The mean is taken over the Lab values of the single pixels. Averaging the colours first
        // and converting once would give another result, as the conversion is not linear.
        double L = 0, a = 0, b = 0;
        int n = 0;
        for (int32_t y = c.y0; y <= c.y1; ++y)
            for (int32_t x = c.x0; x <= c.x1; ++x, ++n) {
                JLabCoord lab;
                pixelToLab(lab, gradient(x, y));
                L += lab.L;
                a += lab.a;
                b += lab.b;
            }
        EXPECT_NEAR(got[0].L, L / n, 1e-3) << c.name;
        EXPECT_NEAR(got[0].a, a / n, 1e-3) << c.name;
        EXPECT_NEAR(got[0].b, b / n, 1e-3) << c.name;
    }
}

TEST_F(ViewTest, HardBrushDabTakesTheBeforeImageInsideItsCircle) {
    auto image = filteredImage(64, 48);
    // Kept from before the dab, because the brush writes into the base raster itself. Rows are the
    // outer loop, so pixel x, y is at y * 64 + x.
    std::vector<JPixel16> filtered;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            filtered.push_back(pixelAt(*image->baseRaster(), x, y));
    JUndoBrush brush;
    brush.setRadius(10);
    brush.setSoftEdge(false);
    brush.setStrength(1.0f);
    brush.setChannel(JUndoBrush::AllChannels);
    Harness h(image.get(), 200, 150, &brush);
    std::vector<JUndoBrush::BrushMode> modes;
    QObject::connect(&brush, &JUndoBrush::modeEvent,
                     [&](JUndoBrush::BrushMode m) { modes.push_back(m); });

    const int32_t cx = 30, cy = 20;
    h.enter(h.at(cx, cy));
    h.click(h.at(cx, cy));
    EXPECT_TRUE(image->isModified());
    int inside = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const int32_t i = y - cy, j = x - cx;
            const JPixel16 got = pixelAt(*image->baseRaster(), x, y);
            const JPixel16 was = filtered[size_t(y * 64 + x)];
            // The edge is strict: an offset of 6, 8 has the square 100 and stays outside. Of the
            // 317 whole offsets up to distance 10, 12 lie exactly on it, which leaves the 305
            // counted below. The circle is wholly inside the image, so none are lost at an edge.
            if (i * i + j * j < 100) {
                ++inside;
                ASSERT_EQ(got, roundTrip(gradient(x, y))) << x << "," << y;
            } else if (std::abs(i) <= 10 && std::abs(j) <= 10) {
                // The dab converts its whole 21 by 21 square, so the corners outside the circle
                // keep their colour but go through the conversion.
                ASSERT_EQ(got, roundTrip(was)) << x << "," << y;
            } else {
                // Beyond the square nothing may be written at all, so these are compared with no
                // allowance for rounding.
                ASSERT_EQ(got, was) << x << "," << y;
            }
        }
    EXPECT_EQ(inside, 305);
    EXPECT_EQ(image->brushUndo()->undoCount(), 1);
    EXPECT_EQ(modes, (std::vector<JUndoBrush::BrushMode>{JUndoBrush::Undo, JUndoBrush::Undo}));
    // The view shows the brushed pixels and the circle over them.
    EXPECT_TRUE(h.vp().hasMark());
    // An offset of 3, 3 is well inside the circle, so the picture shows the brushed pixel here and
    // not the outline drawn over it.
    const QPoint c = h.at(cx + 3, cy + 3);
    EXPECT_EQ(h.vp().picture().pixel(c), rgbOf(roundTrip(gradient(cx + 3, cy + 3))));

    // A stroke of several dabs is one more undo step, and undoing it restores it.
    h.press(h.at(10, 10));
    h.move(h.at(12, 11));
    h.move(h.at(14, 12));
    h.release(h.at(14, 12));
    EXPECT_EQ(image->brushUndo()->undoCount(), 2);
    // The first call takes back the stroke, which never reached the dab's centre, and the second
    // takes back the dab. The centre then has its exact value from before, without the rounding of
    // the conversion.
    image->undoStroke();
    image->undoStroke();
    EXPECT_EQ(pixelAt(*image->baseRaster(), cx, cy), filtered[size_t(cy * 64 + cx)]);

    // Control paints the other way and says so; the release reports the
    // stored mode again.
    modes.clear();
    h.press(h.at(cx, cy), Qt::ControlModifier);
    h.release(h.at(cx, cy), Qt::ControlModifier);
    EXPECT_EQ(modes, (std::vector<JUndoBrush::BrushMode>{JUndoBrush::Redo, JUndoBrush::Undo}));

    // Leaving the view takes the circle away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(h.view(), &leave);
    EXPECT_FALSE(h.vp().hasMark());
}

TEST_F(ViewTest, BrushDabBringsTheCoarserLevelUpToDate) {
    auto image = filteredImage(300, 300);
    ASSERT_EQ(image->pyramid()->levelCount(), 2);
    JUndoBrush brush;
    brush.setRadius(10);
    brush.setSoftEdge(false);
    brush.setStrength(1.0f);
    brush.setChannel(JUndoBrush::AllChannels);
    Harness h(image.get(), 400, 400, &brush);
    h.vp().setZoom(0.5f);  // renders level 1
    h.vp().redraw();
    h.enter(h.at(150, 150));
    h.click(h.at(150, 150));
    // Pixel 75, 75 of level 1 stands for the pixels 150 and 151 of level 0 in both directions. All
    // four lie inside the dab, so a level 1 left as it was would still show the filtered colour.
    const JRaster& level0 = *image->pyramid()->level(0);
    const JRaster& level1 = *image->pyramid()->level(1);
    JPixel16 a = pixelAt(level0, 150, 150), b = pixelAt(level0, 151, 150);
    JPixel16 c = pixelAt(level0, 150, 151), d = pixelAt(level0, 151, 151);
    JPixel16 want;
    const JPixel16 row0[2] = {a, b}, row1[2] = {c, d};
    JRaster::reduce2x2(row0, row1, &want, 2);
    EXPECT_EQ(pixelAt(level1, 75, 75), want);
    // And the view shows it.
    const JPoint v = h.vp().imageToView(JPoint(150, 150));
    EXPECT_EQ(h.vp().picture().pixel(v.x, v.y), rgbOf(want));
}

TEST_F(ViewTest, BrushPaintsNothingWithoutABeforeImage) {
    // Nothing has been committed to this image, so there is no earlier state to paint from.
    auto image = makeImage(64, 48, gradient);
    JUndoBrush brush;
    brush.setStrength(1.0f);
    Harness h(image.get(), 200, 150, &brush);
    h.enter(h.at(30, 20));
    h.press(h.at(30, 20));
    h.move(h.at(31, 21));
    h.release(h.at(31, 21));
    EXPECT_FALSE(image->isModified());
    // A stroke without effect must not leave an empty undo step either.
    EXPECT_EQ(image->brushUndo()->undoCount(), 0);
    // Compared with the gradient itself and not with its round trip: the pixels must not even have
    // been converted.
    for (int32_t y = 10; y < 30; ++y)
        for (int32_t x = 20; x < 40; ++x)
            ASSERT_EQ(pixelAt(*image->baseRaster(), x, y), gradient(x, y));
}

TEST_F(ViewTest, BrushWiderThanTheImagePaintsOnlyTheImage) {
    // Five columns under a brush of radius 100: the rows hold a whole dab
    // and the span lines up with its columns.
    for (int32_t cx : {0, 2, 4}) {
        auto image = filteredImage(5, 40);
        JUndoBrush brush;
        brush.setRadius(100);
        brush.setSoftEdge(false);
        brush.setStrength(1.0f);
        brush.setChannel(JUndoBrush::AllChannels);
        Harness h(image.get(), 100, 100, &brush);
        h.enter(h.at(cx, 20));
        h.click(h.at(cx, 20));
        // The farthest pixel is 4 across and 20 down from the centre, far inside the radius of
        // 100, so the whole image has to show the before image.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 5; ++x)
                ASSERT_EQ(pixelAt(*image->baseRaster(), x, y), roundTrip(gradient(x, y)))
                    << "centre " << cx << " pixel " << x << "," << y;
    }
}

TEST_F(ViewTest, SoftKernelFallsToExpMinus3AtTheRadius) {
    JUndoBrush brush;
    brush.setRadius(20);
    // The indexes count from the corner of the dab's square, so with radius 20 they run from 0 to
    // 40 and the centre is at 20, 20.
    EXPECT_FLOAT_EQ(brush.kernelWeight(20, 20), 1.0f);
    // The soft brush still has a weight of about 0.044 at the radius, the same along rows and
    // columns.
    EXPECT_NEAR(brush.kernelWeight(20, 40), std::exp(-3.125f), 1e-6);
    EXPECT_NEAR(brush.kernelWeight(0, 20), std::exp(-3.125f), 1e-6);
    brush.setSoftEdge(false);
    // The hard brush has full weight at distance 19 and none at 20, the same strict edge the dab
    // test counts. An index past the square, such as 41, gives 0 as well.
    EXPECT_EQ(brush.kernelWeight(20, 39), 1.0f);
    EXPECT_EQ(brush.kernelWeight(20, 40), 0.0f);
    EXPECT_EQ(brush.kernelWeight(41, 0), 0.0f);
}

TEST_F(ViewTest, SamplerMeasuresFittedRectanglesAndRemovesOnControl) {
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1;  // press and release, image pixels
        JRect<int32_t> want;
    };
    // A side shorter than 16 grows to 16, to the right and down, and is moved back where the image
    // ends: a click at 310, 60 gives 303 to 319 and 47 to 63. A side longer than 256 is cut: the
    // last case is 305 wide and 2 high and becomes 10 to 266 and 2 to 18. Corners dragged
    // backwards are put in order.
    const Case cases[] = {
        {"click", 20, 10, 20, 10, {20, 10, 36, 26}},
        {"clickNearEdges", 310, 60, 310, 60, {303, 47, 319, 63}},
        {"drag", 10, 5, 50, 40, {10, 5, 50, 40}},
        {"dragBackwards", 50, 40, 10, 5, {10, 5, 50, 40}},
        {"dragLongerThanLimit", 10, 2, 315, 4, {10, 2, 266, 18}},
    };
    // Wide enough for a drag to pass the limit of 256 pixels.
    auto image = makeImage(320, 64, gradient);
    JNoiseSampler tool;
    Harness h(image.get(), 360, 100, &tool);
    std::vector<JRect<int32_t>> added;
    std::vector<JPoint> removed;
    // Only the rectangle is copied; the sample itself is not kept beyond the handler.
    QObject::connect(&tool, &JNoiseSampler::addSampleEvent,
                     [&](JNoiseSample& s) { added.push_back(s.rect); });
    QObject::connect(&tool, &JNoiseSampler::removeSampleEvent,
                     [&](int32_t x, int32_t y) { removed.emplace_back(x, y); });
    for (const Case& c : cases) {
        added.clear();
        h.press(h.at(c.x0, c.y0));
        EXPECT_TRUE(h.vp().hasMark()) << c.name;
        h.move(h.at(c.x1, c.y1));
        h.release(h.at(c.x1, c.y1));
        EXPECT_FALSE(h.vp().hasMark()) << c.name;
        ASSERT_EQ(added.size(), 1u) << c.name;
        EXPECT_EQ(added[0], c.want) << c.name << ": " << added[0].left << "," << added[0].top << ","
                                    << added[0].right << "," << added[0].bottom;
    }
    // The band stops growing at 256 image pixels while the pointer moves on.
    h.press(h.at(10, 10));
    h.move(h.at(310, 10));
    // The pointer is 300 pixels from the press. At zoom 1 a view pixel is an image pixel, so the
    // band's width can be compared with the limit directly.
    EXPECT_EQ(h.vp().markRect().width(), 256);
    h.release(h.at(310, 10));

    // The release above added a sample of its own, which has to go before the check that removing
    // adds none.
    added.clear();
    h.click(h.at(33, 44), Qt::ControlModifier);
    h.press(h.at(5, 6), Qt::NoModifier, Qt::RightButton);
    h.release(h.at(5, 6), Qt::NoModifier, Qt::RightButton);
    EXPECT_TRUE(added.empty());
    // Each click reports its image pixel once, for Control and for the right button alike.
    EXPECT_EQ(removed, (std::vector<JPoint>{JPoint(33, 44), JPoint(5, 6)}));
}

TEST_F(ViewTest, SamplerGivesNothingOnImagesTooSmallToMeasure) {
    auto image = makeImage(2, 2, gradient);
    JNoiseSampler tool;
    Harness h(image.get(), 60, 60, &tool);
    int added = 0;
    QObject::connect(&tool, &JNoiseSampler::addSampleEvent, [&](JNoiseSample&) { ++added; });
    h.click(h.at(0, 0));
    EXPECT_EQ(added, 0);
    // The rectangle already covers the 2 by 2 image and cannot grow, so it comes back as it was;
    // the click above shows that no sample is made of it.
    EXPECT_EQ(JNoiseSampler::fitSampleRect(JRect<int32_t>(0, 0, 1, 1), 2, 2),
              JRect<int32_t>(0, 0, 1, 1));
}

// Widgets need a QApplication before the first one is made, which gtest's stock main does not
// create.
int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
