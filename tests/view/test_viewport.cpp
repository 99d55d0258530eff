// The viewport on an offscreen widget: the pyramid level chosen for a zoom,
// the zoom steps and fitting, what the grabbed widget shows (background,
// frame, pixels, channels, before image, overlay), holds, scrolling without
// seams, the outline animation and the inverted temporary mark.

#include <QTest>
#include <cmath>

#include "ui/appcontext.h"
#include "view/jviewport.h"
#include "viewtest.h"

using namespace viewtest;

namespace {

// Each test fills a document from a pixel function, puts a viewport on a plain widget through
// View, and compares grabbed pixels with values worked out from the same function. Setters change
// the viewport's state and redraw brings the picture up to date, so most checks follow the order
// set, redraw, grab. Expected positions start from origin(), which has to be read again after a
// zoom or size change because the image is laid out anew. Scrolling, outlines and marks are also
// checked without a redraw in between, since they paint by themselves.
constexpr QRgb kGrey = qRgb(192, 192, 192);
// Black is both the frame around the image and one of the two colours of the outline dots.
constexpr QRgb kBlack = qRgb(0, 0, 0);

// A viewport on a widget of the given size showing the image.
struct View {
    // The viewport is given this widget's address, so the widget is declared first: members are
    // destroyed in reverse order and the viewport goes before it.
    QWidget widget;
    JViewport viewport;
    // The image is not owned. Tests declare it before the View so that it is destroyed after it.
    // Several tests call no setZoom and rely on starting at zoom 1, with the image already centred
    // in the size set here.
    View(JImage* image, int w, int h) {
        widget.resize(w, h);
        viewport.setWidget(&widget);
        viewport.setImage(image);
    }
    // The grab is in RGB32, so its pixels carry alpha 255 and compare directly with qRgb values,
    // and two grabs can be compared as whole images.
    QImage grab() { return shot(widget); }
};

// One row of the level table. The expected scale is what remains to be applied to the chosen
// level: zoom times two to the power of level, for example 0.3 x 2 = 0.6 at level 1.
struct LevelCase {
    const char* name;
    int32_t levels;  // of the pyramid
    float zoom;
    int32_t level;
    float scale;
};

// Googletest finds this by argument lookup and prints the row's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from ViewTest gives every row the tile cache and settings that its SetUp prepares and
// TearDown closes.
class ViewportLevel : public ViewTest, public ::testing::WithParamInterface<LevelCase> {};

}  // namespace

TEST_P(ViewportLevel, FinestLevelWithScaleAboveHalf) {
    const LevelCase c = GetParam();
    auto image = makeImage(64, 48, gradient);
    image->pyramid()->ensureLevels(c.levels);
    // The short-pyramid rows mean something only if the pyramid has exactly the levels asked for,
    // so the test stops here otherwise.
    ASSERT_EQ(image->pyramid()->levelCount(), c.levels);
    View v(image.get(), 400, 300);
    v.viewport.setZoom(c.zoom);
    EXPECT_EQ(v.viewport.level(), c.level);
    EXPECT_FLOAT_EQ(v.viewport.levelScale(), c.scale);
    EXPECT_FLOAT_EQ(v.viewport.zoom(), c.zoom);
    // Whatever the level, the zoomed size is the image's times the zoom, and
    // the whole image renders without reading outside the level.
    EXPECT_NEAR(v.viewport.zoomedWidth(), 64 * c.zoom, 1.0);
    // The size is a whole number of pixels while the product need not be: 48 x 0.3 is 14.4, hence
    // the tolerance of one.
    EXPECT_NEAR(v.viewport.zoomedHeight(), 48 * c.zoom, 1.0);
    v.viewport.redraw();
}

INSTANTIATE_TEST_SUITE_P(Table, ViewportLevel,
                         ::testing::ValuesIn(std::vector<LevelCase>{
                             {"Half", 3, 0.5f, 1, 1.0f},
                             {"Quarter", 3, 0.25f, 2, 1.0f},
                             {"PointThree", 3, 0.3f, 1, 0.6f},
                             {"One", 3, 1.0f, 0, 1.0f},
                             {"ZoomIn", 3, 3.0f, 0, 3.0f},
                             {"JustAboveHalf", 3, 0.51f, 0, 0.51f},
                             {"ShortPyramid", 1, 0.25f, 0, 0.25f},
                             {"ShortPyramidTwoLevels", 2, 0.2f, 1, 0.4f},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, ZoomStepsAndLimits) {
    auto image = makeImage(200, 150, gradient);
    View v(image.get(), 400, 300);
    struct Step {
        float from;
        bool in;
        float to;
    };
    const float root2 = float(std::sqrt(2.0));
    // The steps lie on a fixed grid of powers of the square root of two, and a zoom between two of
    // them moves to the neighbour instead of being multiplied. So 1.2 goes in to 1.414, not 1.697,
    // and 1.3 goes out to 1.0.
    const Step steps[] = {
        {1.0f, true, root2},       {1.2f, true, root2},        {15.9f, true, 16.0f},
        {0.5f, true, 0.70710677f}, {1.0f, false, 0.70710677f}, {0.75f, false, 0.70710677f},
        {2.0f, false, root2},      {1.3f, false, 1.0f},
    };
    for (const Step& s : steps) {
        v.viewport.setZoom(s.from);
        s.in ? v.viewport.zoomIn() : v.viewport.zoomOut();
        EXPECT_FLOAT_EQ(v.viewport.zoom(), s.to) << (s.in ? "in from " : "out from ") << s.from;
    }
    v.viewport.setZoom(16.0f);
    EXPECT_FALSE(v.viewport.canZoomIn());
    v.viewport.zoomIn();
    EXPECT_FLOAT_EQ(v.viewport.zoom(), 16.0f);
    // 200 x 0.5 = 100 still zooms out; below 100 pixels on both sides it stops.
    v.viewport.setZoom(0.5f);
    EXPECT_TRUE(v.viewport.canZoomOut());
    // The sides are now 98 and 73.5 pixels, both under 100. At 0.5 the height was already only 75,
    // so one side of 100 is enough to allow another step.
    v.viewport.setZoom(0.49f);
    EXPECT_FALSE(v.viewport.canZoomOut());
    v.viewport.zoomOut();
    EXPECT_FLOAT_EQ(v.viewport.zoom(), 0.49f);
}

TEST_F(ViewTest, FitEnlargesSmallImagesAndKeepsZoomInTinyViews) {
    auto dot = makeImage(1, 1, gradient);
    View v(dot.get(), 30, 30);
    // Fitting leaves 14 pixels free in each direction: (30 - 14) / 1 = 16, which is also the
    // largest zoom.
    v.viewport.zoomToFit();
    EXPECT_FLOAT_EQ(v.viewport.zoom(), 16.0f);
    EXPECT_EQ(v.viewport.zoomedWidth(), 16);
    // Centred: (30 - 16) / 2.
    EXPECT_EQ(v.viewport.origin(), JPoint(7, 7));

    auto image = makeImage(64, 48, gradient);
    View big(image.get(), 400, 300);
    big.viewport.zoomToFit();
    // The height decides here: 286 / 48 is about 5.96, while the width would allow 386 / 64, about
    // 6.03.
    EXPECT_FLOAT_EQ(big.viewport.zoom(), (300.0f - 14.0f) / 48.0f);

    View tiny(image.get(), 10, 200);
    tiny.viewport.setZoom(2.0f);
    // A width of 10 is less than the 14 pixels left free, so no positive zoom fits and the current
    // one stays.
    tiny.viewport.zoomToFit();
    EXPECT_FLOAT_EQ(tiny.viewport.zoom(), 2.0f);
}

TEST_F(ViewTest, GrabShowsBackgroundFrameAndHighBytes) {
    auto image = makeImage(64, 48, gradient);
    View v(image.get(), 400, 300);
    v.viewport.redraw();
    const JPoint o = v.viewport.origin();
    EXPECT_EQ(o, JPoint((400 - 64) / 2, (300 - 48) / 2));
    const QImage s = v.grab();
    EXPECT_EQ(s.pixel(0, 0), kGrey);
    EXPECT_EQ(s.pixel(399, 299), kGrey);
    // Two pixels out is background again, which shows that the frame is only one pixel wide.
    EXPECT_EQ(s.pixel(o.x - 2, o.y + 10), kGrey);
    // The frame: one pixel just outside the image on all four sides.
    EXPECT_EQ(s.pixel(o.x - 1, o.y - 1), kBlack);
    EXPECT_EQ(s.pixel(o.x + 64, o.y + 47), kBlack);
    EXPECT_EQ(s.pixel(o.x + 30, o.y + 48), kBlack);
    EXPECT_EQ(s.pixel(o.x + 65, o.y + 10), kGrey);
    // The gradient stays within 16 bits at this size, its largest high bytes being 63 x 3 = 189
    // and 47 x 5 = 235. A pixel shifted by one column or row therefore always shows another
    // colour.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(s.pixel(o.x + x, o.y + y), rgbOf(gradient(x, y))) << x << "," << y;
}

TEST_F(ViewTest, MagnifiedAndReducedPixelsAreNearestNeighbours) {
    auto image = makeImage(64, 48, gradient);
    View v(image.get(), 400, 300);
    v.viewport.setZoom(4.0f);
    v.viewport.redraw();
    const JPoint o = v.viewport.origin();
    QImage s = v.grab();
    // The odd strides sample different positions within the 4 x 4 blocks. The test on p below
    // skips the background to the right of and below the image.
    for (int32_t vy = std::max(0, o.y); vy < 300; vy += 7)
        for (int32_t vx = std::max(0, o.x); vx < 400; vx += 5) {
            const JPoint p = v.viewport.viewToImage(JPoint(vx, vy));
            if (p.x < 64 && p.y < 48) {
                ASSERT_EQ(s.pixel(vx, vy), rgbOf(gradient(p.x, p.y))) << vx << "," << vy;
            }
        }
    // At odd zooms the last rendered column and row lie within one step of the
    // level's last ones (the gradient's red byte is 3 x column, green 5 x row),
    // and the frame follows at once.
    for (float z : {0.37f, 0.7f, 1.3f, 2.9f, 5.77f}) {
        v.viewport.setZoom(z);
        v.viewport.redraw();
        const JPoint q = v.viewport.origin();
        const int32_t lastX = q.x + v.viewport.zoomedWidth() - 1;
        const int32_t lastY = q.y + v.viewport.zoomedHeight() - 1;
        // The frame pixel just after the last column and row must still lie on the widget, or the
        // checks below would read outside the grab.
        ASSERT_TRUE(lastX < 399 && lastY < 299) << z;
        s = v.grab();
        const int32_t column = qRed(s.pixel(lastX, lastY)) / 3,
                      row = qGreen(s.pixel(lastX, lastY)) / 5;
        // One view pixel spans 1 / z image pixels. At 0.37 that is 2.7, rounded up to 3, so
        // columns 61 to 63 and rows 45 to 47 pass. Above zoom 1 the step is 1 and only the very
        // last ones do.
        const int32_t step = int32_t(std::ceil(1.0f / z));
        EXPECT_LE(column, 63) << z;
        EXPECT_GT(column, 63 - step) << z;
        EXPECT_LE(row, 47) << z;
        EXPECT_GT(row, 47 - step) << z;
        if (z > 1.0f) {
            EXPECT_EQ(column, 63) << z;
        }
        EXPECT_EQ(s.pixel(lastX + 1, lastY), kBlack) << z;
        EXPECT_EQ(s.pixel(lastX, lastY + 1), kBlack) << z;
    }
}

TEST_F(ViewTest, ChannelModesShowNeutralsAsExpected) {
    struct Case {
        JViewport::DisplayMode mode;
        JPixel16 pixel;
        // The value expected in all three bytes, since a single channel is shown as grey.
        int grey;
    };
    const JPixel16 white{65535, 65535, 65535, 65535}, mid{32896, 32896, 32896, 65535};
    const JPixel16 black{0, 0, 0, 65535}, colour{0x1234, 0xABCD, 0x7F00, 65535};
    // Neutral pixels have no colour difference, so Cr and Cb sit at the middle value 128 whatever
    // the brightness. The weights of Y add up to 65533, so white gives 255 after the shift. Its
    // sum still fits 32 unsigned bits but not a signed int, hence the unsigned factors. The mixed
    // colour comes to 120.
    const Case cases[] = {
        {JViewport::DisplayMode::Y, white, 255},
        {JViewport::DisplayMode::Y, black, 0},
        {JViewport::DisplayMode::Cr, white, 128},
        {JViewport::DisplayMode::Cr, mid, 128},
        {JViewport::DisplayMode::Cb, white, 128},
        {JViewport::DisplayMode::Cb, mid, 128},
        {JViewport::DisplayMode::Red, colour, 0x12},
        {JViewport::DisplayMode::Green, colour, 0xAB},
        {JViewport::DisplayMode::Blue, colour, 0x7F},
        // (19588 R + 38442 G + 7503 B) >> 24 of the colour.
        {JViewport::DisplayMode::Y, colour,
         int((19588u * 0x1234 + 38442u * 0xABCD + 7503u * 0x7F00) >> 24)},
    };
    for (const Case& c : cases) {
        auto image = makeImage(8, 8, [&](int32_t, int32_t) { return c.pixel; });
        View v(image.get(), 40, 40);
        v.viewport.setDisplayMode(c.mode);
        v.viewport.redraw();
        const JPoint o = v.viewport.origin();
        EXPECT_EQ(v.grab().pixel(o.x + 3, o.y + 3), qRgb(c.grey, c.grey, c.grey))
            << "mode " << int(c.mode) << " pixel " << c.pixel.r << "," << c.pixel.g << ","
            << c.pixel.b;
    }
}

TEST_F(ViewTest, BeforeViewShowsAlternateOrCurrentWhenThereIsNone) {
    auto image = makeImage(16, 16, gradient);
    View v(image.get(), 60, 60);
    // Read once for the whole test: the filtered image has the same size, so the layout does not
    // move.
    const JPoint o = v.viewport.origin();
    v.viewport.setShowBefore(true);
    v.viewport.redraw();
    EXPECT_EQ(v.grab().pixel(o.x + 5, o.y + 5), rgbOf(gradient(5, 5)));

    v.viewport.setShowBefore(false);
    // A filtered result committed: the alternate now holds the image before it.
    const JPixel16 flat{0x4000, 0x4000, 0x4000, 65535};
    // The alternate is filled in place while the document still shows the old pixels. Only
    // commitAlternate below exchanges the two.
    fillPyramid(*image->prepareAlternate(), [&](int32_t, int32_t) { return flat; });
    image->commitAlternate("Filter");
    v.viewport.redraw();
    EXPECT_EQ(v.grab().pixel(o.x + 5, o.y + 5), rgbOf(flat));
    v.viewport.setShowBefore(true);
    v.viewport.redraw();
    EXPECT_EQ(v.grab().pixel(o.x + 5, o.y + 5), rgbOf(gradient(5, 5)));
}

TEST_F(ViewTest, BeforeImageOfAnotherSizeIsLaidOutForItsOwnSize) {
    auto image = makeImage(40, 20, gradient);
    View v(image.get(), 100, 100);
    fillPyramid(*image->prepareAlternateOfSize(20, 40), gradient);
    image->commitAlternate("Rotate");
    v.viewport.relayout();
    EXPECT_EQ(v.viewport.zoomedWidth(), 20);
    v.viewport.setShowBefore(true);
    // There is no relayout call between the switch and this check: setShowBefore lays the view out
    // for the 40 x 20 image by itself, whereas the commit above needed relayout.
    EXPECT_EQ(v.viewport.zoomedWidth(), 40);
    EXPECT_EQ(v.viewport.zoomedHeight(), 20);
    v.viewport.redraw();
    const JPoint o = v.viewport.origin();
    EXPECT_EQ(v.grab().pixel(o.x + 39, o.y + 19), rgbOf(gradient(39, 19)));
}

TEST_F(ViewTest, StaleLayoutAfterRotationRendersSafelyUntilRelaidOut) {
    auto image = makeImage(64, 48, gradient);
    View v(image.get(), 200, 150);
    v.viewport.setZoom(2.0f);
    v.viewport.redraw();
    image->rotateLeft(nullptr);
    // Laid out for 64 x 48, the document is now 48 x 64: nothing reads
    // outside it.
    v.viewport.redraw();
    // The new size is picked up here. At zoom 2 the view goes from 128 x 96 to 96 x 128, and the
    // origin becomes (52, 11).
    v.viewport.relayout();
    EXPECT_EQ(v.viewport.zoomedWidth(), 96);
    EXPECT_EQ(v.viewport.zoomedHeight(), 128);
    v.viewport.redraw();
    const JPoint o = v.viewport.origin();
    EXPECT_EQ(o, JPoint((200 - 96) / 2, (150 - 128) / 2));
    // Turned left, the old top-right pixel is now the top-left one.
    EXPECT_EQ(v.grab().pixel(o.x, o.y), rgbOf(gradient(63, 0)));
}

TEST_F(ViewTest, NothingIsPaintedWhileHeld) {
    auto image = makeImage(64, 48, gradient);
    View v(image.get(), 400, 300);
    v.viewport.redraw();
    const QImage before = v.grab();
    // Passing false begins a hold and true ends one. Holds are counted, so after two of them the
    // first release below must still paint nothing.
    v.viewport.holdRedraw(false);
    v.viewport.holdRedraw(false);
    v.viewport.setDisplayMode(JViewport::DisplayMode::Red);
    v.viewport.addOutlineRect(JRect<int32_t>(2, 2, 20, 20));
    v.viewport.redraw();
    v.viewport.scrollTo(JPoint(-30, -30));
    v.viewport.drawOutlines();
    EXPECT_EQ(v.grab(), before);
    v.viewport.holdRedraw(true);
    v.viewport.redraw();
    EXPECT_EQ(v.grab(), before);
    v.viewport.holdRedraw(true);
    v.viewport.redraw();
    // The changes made during the hold were remembered: the red channel and the outline appear
    // with the first redraw after the last release.
    EXPECT_NE(v.grab(), before);
}

TEST_F(ViewTest, ScrollingRendersStripsThatMatchAFullRedraw) {
    auto image = makeImage(64, 48, gradient);
    image->pyramid()->ensureLevels(2);
    View v(image.get(), 120, 90);
    // The moves are relative and cover each direction, both axes at once, and a jump larger than
    // the widget, where no old pixels can be reused.
    const JPoint moves[] = {{-5, 0}, {-17, -3}, {-2, -11}, {3, 9}, {40, 0}, {-200, -200}, {7, -1}};
    for (float z : {3.0f, 2.3f, 0.55f * 4}) {
        v.viewport.setZoom(z);
        v.viewport.redraw();
        for (const JPoint& m : moves) {
            // Read afresh for every move, because a scroll may end short of what was asked when it
            // reaches the image's edge.
            const JPoint o = v.viewport.origin();
            v.viewport.scrollTo(JPoint(o.x + m.x, o.y + m.y));
            // The grab must come before the redraw, which paints the whole view at the same origin
            // and would hide any fault of the scrolled strips.
            const QImage scrolled = v.grab();
            v.viewport.redraw();
            ASSERT_EQ(scrolled, v.grab()) << "zoom " << z << " move " << m.x << "," << m.y;
        }
    }
    // An image smaller than the widget stays centred whatever is asked.
    v.viewport.setZoom(1.0f);
    v.viewport.scrollTo(JPoint(-50, 10));
    EXPECT_EQ(v.viewport.origin(), JPoint((120 - 64) / 2, (90 - 48) / 2));
}

TEST_F(ViewTest, OverlayReplacesImagePixelsWhereItLies) {
    auto image = makeImage(64, 48, gradient);
    JRasterPyramid overlay(8, 6);
    const JPixel16 red{65535, 0, 0, 65535};
    fillPyramid(overlay, [&](int32_t, int32_t) { return red; });
    // The overlay's place is given in image pixels. With 8 x 6 pixels it covers columns 10 to 17
    // and rows 20 to 25, so 18 and 9 below are the first columns outside it.
    overlay.setOrigin(JPoint(10, 20));
    View v(image.get(), 100, 100);
    v.viewport.setOverlay(&overlay);
    v.viewport.redraw();
    const JPoint o = v.viewport.origin();
    QImage s = v.grab();
    EXPECT_EQ(s.pixel(o.x + 10, o.y + 20), qRgb(255, 0, 0));
    EXPECT_EQ(s.pixel(o.x + 17, o.y + 25), qRgb(255, 0, 0));
    EXPECT_EQ(s.pixel(o.x + 18, o.y + 25), rgbOf(gradient(18, 25)));
    EXPECT_EQ(s.pixel(o.x + 9, o.y + 20), rgbOf(gradient(9, 20)));
    // A level the overlay lacks shows the image alone instead of failing.
    image->pyramid()->ensureLevels(2);
    // With two levels, zoom 0.5 selects level 1. There is no pixel check; the redraw only has to
    // finish.
    v.viewport.setZoom(0.5f);
    v.viewport.redraw();
    v.viewport.setOverlay(nullptr);
}

TEST_F(ViewTest, OutlineColoursSwapWithEveryDraw) {
    // The setting is static and outlives a test, so it is set here rather than assumed.
    AppContext::setAnimateSelections(true);
    auto image = makeImage(64, 48, gradient);
    View v(image.get(), 400, 300);
    v.viewport.redraw();
    EXPECT_FALSE(v.viewport.isAnimating()) << "no outlines, no timer";

    v.viewport.addOutlineRect(JRect<int32_t>(8, 8, 24, 24));
    v.viewport.redraw();
    EXPECT_TRUE(v.viewport.isAnimating());
    const JPoint corner = v.viewport.imageToView(JPoint(8, 8));
    const JPoint next = v.viewport.imageToView(JPoint(9, 8));
    const QRgb yellow = qRgb(255, 255, 0);
    QImage s = v.grab();
    // Which colour comes first is not fixed, so the test takes what it finds and derives the other
    // expectations from it.
    const QRgb first = s.pixel(corner.x, corner.y);
    ASSERT_TRUE(first == yellow || first == kBlack);
    // Dots alternate with the other colour along the line.
    EXPECT_EQ(s.pixel(next.x, next.y), first == yellow ? kBlack : yellow);
    // A second draw swaps the colours and a third brings the first back. The event loop does not
    // run in between, so the timer cannot add a swap of its own.
    v.viewport.drawOutlines();
    s = v.grab();
    EXPECT_EQ(s.pixel(corner.x, corner.y), first == yellow ? kBlack : yellow);
    v.viewport.drawOutlines();
    EXPECT_EQ(v.grab().pixel(corner.x, corner.y), first);

    // The timer runs only with outlines, the visible flag and the animation.
    v.viewport.setOutlinesVisible(false);
    // Hiding the outlines stops the timer at once, without waiting for a redraw.
    EXPECT_FALSE(v.viewport.isAnimating());
    v.viewport.redraw();
    EXPECT_FALSE(v.viewport.isAnimating());
    AppContext::setAnimateSelections(false);
    v.viewport.setOutlinesVisible(true);
    v.viewport.redraw();
    EXPECT_FALSE(v.viewport.isAnimating());
    // The viewport is looked at again only after a redraw, which is where a changed setting takes
    // effect.
    AppContext::setAnimateSelections(true);
    v.viewport.redraw();
    EXPECT_TRUE(v.viewport.isAnimating());
    v.viewport.clearOutlines();
    v.viewport.redraw();
    EXPECT_EQ(v.grab().pixel(corner.x, corner.y), rgbOf(gradient(8, 8)));

    // The timer swaps them by itself: looked for at every turn of the event
    // loop, since a busy machine may turn it later than the period.
    v.viewport.addOutlineRect(JRect<int32_t>(8, 8, 24, 24));
    v.viewport.redraw();
    const QRgb now = v.grab().pixel(corner.x, corner.y);
    // The wait runs the event loop and grabs anew at each poll. It returns false if the colour has
    // not changed when its time is up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.grab().pixel(corner.x, corner.y) != now; }));
}

TEST_F(ViewTest, TemporaryMarkIsInvertedAndFullyErased) {
    auto image = makeImage(64, 48, gradient);
    View v(image.get(), 200, 150);
    v.viewport.setZoom(2.0f);
    v.viewport.redraw();
    const QImage clean = v.grab();
    // The right and bottom edges are exclusive, so the last column is 89 and the last row 69. The
    // mark lies wholly on the image, which covers (36, 27) to (163, 122) at this zoom.
    const JRect<int32_t> r(50, 40, 90, 70);
    for (auto shape : {JViewport::MarkShape::Rectangle, JViewport::MarkShape::Ellipse}) {
        v.viewport.drawMark(shape, r);
        const QImage marked = v.grab();
        auto inverted = [&](int x, int y) {
            // The complement also clears the alpha byte, so it is set again: 0xFF1E2B80 becomes
            // 0x00E1D47F and then 0xFFE1D47F.
            return marked.pixel(x, y) == (~clean.pixel(x, y) | 0xFF000000u);
        };
        // Inverting a pixel twice restores it, so a corner drawn by both of its sides would look
        // untouched. That is why the rectangle is checked pixel by pixel.
        if (shape == JViewport::MarkShape::Rectangle) {
            // Every pixel of the outline, corners included, inverted once.
            for (int x = r.left; x < r.right; ++x) {
                EXPECT_TRUE(inverted(x, r.top)) << x;
                EXPECT_TRUE(inverted(x, r.bottom - 1)) << x;
            }
            for (int y = r.top; y < r.bottom; ++y) {
                EXPECT_TRUE(inverted(r.left, y)) << y;
                EXPECT_TRUE(inverted(r.right - 1, y)) << y;
            }
            EXPECT_EQ(marked.pixel(r.left + 5, r.top + 5), clean.pixel(r.left + 5, r.top + 5));
            EXPECT_EQ(marked.pixel(r.right, r.top), clean.pixel(r.right, r.top));
        } else {
            // An ellipse touches its box at the middle of each side, here (70, 40) and (50, 55),
            // and leaves the corners alone.
            EXPECT_TRUE(inverted((r.left + r.right) / 2, r.top));
            EXPECT_TRUE(inverted(r.left, (r.top + r.bottom) / 2));
            EXPECT_EQ(marked.pixel(r.left, r.top), clean.pixel(r.left, r.top));
        }
        // A mark moved leaves nothing behind at its old place.
        v.viewport.drawMark(shape, JRect<int32_t>(60, 50, 100, 80));
        // The second drawMark has already taken the first mark away, so this erases only the one
        // at the new place. Comparing the whole grab would reveal remains of either.
        v.viewport.eraseMark();
        EXPECT_EQ(v.grab(), clean);
    }
}

TEST_F(ViewTest, ConversionsBetweenViewAndImage) {
    auto image = makeImage(64, 48, gradient);
    View v(image.get(), 100, 100);
    v.viewport.setZoom(2.0f);
    const JPoint o = v.viewport.origin();
    // Positions within a magnified pixel are cut down to it: 9 / 2 gives 4. The way back yields
    // the pixel's top-left corner, so 4 becomes 8 and not 9.
    EXPECT_EQ(v.viewport.viewToImage(JPoint(o.x + 9, o.y + 4)), JPoint(4, 2));
    EXPECT_EQ(v.viewport.imageToView(JPoint(4, 2)), JPoint(o.x + 8, o.y + 4));
    EXPECT_EQ(v.viewport.viewToZoomed(JPoint(o.x + 3, o.y + 1)), JPoint(3, 1));
    EXPECT_EQ(v.viewport.imageToViewRect(JRect<int32_t>(1, 2, 3, 4)),
              JRect<int32_t>(o.x + 2, o.y + 4, o.x + 6, o.y + 8));
    // All edges are cut down alike, the exclusive ones too: 7 / 2 gives 3 and 9 / 2 gives 4, so a
    // partly covered last pixel is left out.
    EXPECT_EQ(v.viewport.viewToImageRect(JRect<int32_t>(o.x + 2, o.y + 4, o.x + 7, o.y + 9)),
              JRect<int32_t>(1, 2, 3, 4));
    // Left of the image, truncation goes toward zero.
    EXPECT_EQ(v.viewport.viewToImage(JPoint(o.x - 1, o.y)), JPoint(0, 0));
    EXPECT_FLOAT_EQ(v.viewport.zoomedToImage(5.0f), 2.5f);
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
