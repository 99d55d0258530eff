// The noise filter panel: slider positions against parameter values, the
// colour chart as painted, the preview square on a noisy scene, Remove noise
// with a profile measured on that scene (success, Cancel, failure), the
// settings files, and switching between two images.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>

#include "core/colour/jcolor.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "noise/jcolorchart.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "panels/noisefilter.h"
#include "panels/sliderscale.h"
#include "process/jimagesteps.h"
#include "process/settings/settingskeys.h"
#include "support/noisyscene.h"
#include "support/recordingstatus.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"
#include "view/jsquaretool.h"
#include "view/jviewport.h"
#include "view/toolstack.h"
#include "view/viewtest.h"

using S = NoiseFilter::Slider;

namespace {

// ---- slider positions ---------------------------------------------------------------

struct ScaleCase {
    // Goes unchanged into the generated test name (see the instantiation below), so it has to be
    // unique in the list and hold only characters gtest accepts there: letters, digits and
    // underscores.
    const char* name;
    SliderScale scale;
    // Parameter values expected at positions -20, 0 and 20. The middle need not be halfway: for
    // lumStrength the lower half spans 0.55 and the upper half 0.45, so one step is worth a
    // different amount on each side of 0.
    float min, mid, max;
};

// Runs the same checks on each scale; a new scale needs only another ScaleCase in the
// instantiation.
class SliderScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// Checks value() and position() against each other on the 41 positions from -20 to 20. The round
// trip matters because the panel reads sliders back into settings: a position that came back as
// its neighbour would make values drift with each change.
TEST_P(SliderScaleTest, EndsAndMiddleMapBothWays) {
    const ScaleCase& c = GetParam();
    EXPECT_FLOAT_EQ(c.scale.value(-20), c.min);
    EXPECT_FLOAT_EQ(c.scale.value(0), c.mid);
    EXPECT_FLOAT_EQ(c.scale.value(20), c.max);
    // Integer positions are compared exactly although the values are floats, so position() has to
    // absorb rounding errors instead of cutting them off towards a neighbour.
    EXPECT_EQ(c.scale.position(c.min), -20);
    EXPECT_EQ(c.scale.position(c.mid), 0);
    EXPECT_EQ(c.scale.position(c.max), 20);
    // Beyond the ends: clamped.
    EXPECT_EQ(c.scale.position(c.min - 10.0f), -20);
    EXPECT_EQ(c.scale.position(c.max + 10.0f), 20);
    // Clamping holds in the other direction too: position 25 gives the value of position 20 rather
    // than an extrapolated one.
    EXPECT_FLOAT_EQ(c.scale.value(25), c.max);
    // Every position survives value and back.
    for (int p = -20; p <= 20; ++p)
        EXPECT_EQ(c.scale.position(c.scale.value(p)), p) << p;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SliderScaleTest,
    ::testing::Values(ScaleCase{"lumStrength", SliderScale::strength(0), 0.0f, 0.55f, 1.0f},
                      ScaleCase{"chromaStrength", SliderScale::strength(1), 0.0f, 0.75f, 1.0f},
                      ScaleCase{"smoothness", SliderScale::smoothness(), 0.0f, 3.0f, 8.0f},
                      ScaleCase{"contrast", SliderScale::contrast(), 0.5f, 1.0f, 1.5f},
                      ScaleCase{"usmAmount", SliderScale::usmAmount(), 1.0f, 3.0f, 5.0f},
                      ScaleCase{"usmRadius", SliderScale::usmRadius(), 0.4f, 1.7f, 3.0f},
                      ScaleCase{"colorFactor", SliderScale::colorFactor(), 0.0f, 1.0f, 2.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- fixtures -----------------------------------------------------------------------

// The noisy scene as a document and its pixels.
std::unique_ptr<JImage> sceneImage(int32_t w, int32_t h, std::unique_ptr<MemImage>* mem = nullptr) {
    // The document is filled by reading through m, so m may be handed to the caller only after
    // makeImage has returned. With mem null the scene buffer is freed on return and just the
    // document remains.
    auto m = scene::makeImage(w, h, true);
    auto image = viewtest::makeImage(w, h, [&](int32_t x, int32_t y) { return m->at(x, y); });
    if (mem)
        *mem = std::move(m);
    return image;
}

// Standard deviation of luma over the interior of the first flat cell.
double flatNoise(const JRaster& r) {
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int32_t y = 16; y < 48; ++y)
        for (int32_t x = 16; x < 48; ++x) {
            const JPixel16 p = viewtest::pixelAt(r, x, y);
            const double v = 0.3 * p.r + 0.59 * p.g + 0.11 * p.b;
            sum += v;
            sum2 += v * v;
            ++n;
        }
    const double mean = sum / n;
    // The variance is the mean of the squares minus the square of the mean. On an almost even area
    // rounding can push that difference just below zero, and the square root would then be NaN,
    // hence the floor at 0.
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

// Exact comparison of the three colour channels, row by row. Different sizes count as different,
// and checking them first also keeps the inner loop from indexing past the shorter row.
bool samePixels(const JRaster& a, const JRaster& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    std::vector<JPixel16> ra(size_t(a.width())), rb(size_t(b.width()));
    for (int32_t y = 0; y < a.height(); ++y) {
        a.readRow(y, ra.data());
        b.readRow(y, rb.data());
        for (size_t x = 0; x < ra.size(); ++x)
            if (ra[x].r != rb[x].r || ra[x].g != rb[x].g || ra[x].b != rb[x].b)
                return false;
    }
    return true;
}

// A window with the panel current in a tool stack and the images' viewers.
struct Rig {
    QWidget window;
    ToolStack* stack;
    NoiseFilter* panel;
    QHBoxLayout* layout;
    std::vector<std::unique_ptr<ImageRecord>> records;

    Rig() {
        layout = new QHBoxLayout(&window);
        stack = new ToolStack(&window);
        panel = new NoiseFilter;
        stack->addTool(panel, "gear.png");
        layout->addWidget(stack);
        window.resize(1000, 700);
        // The window is really shown because isVisible() on a child is true only when its
        // ancestors are visible as well, and the geometry and painting checks need a finished
        // layout.
        window.show();
        stack->raiseTool(panel);
    }
    ~Rig() {
        // The image is deactivated while panel and viewers still exist, so the panel can let go of
        // the viewer. A test that deletes the panel itself must set this pointer to null, which
        // skips this step and turns the delete below into a no-op.
        if (panel)  // a test may have deleted it, and the stack does not know
            stack->activateImage(nullptr);
        delete panel;
        // The viewers are children of the window, which outlives the records. Left to the window
        // they would survive the images they were built on, so they are deleted here while the
        // records are still there.
        for (auto& r : records)
            delete r->viewer();
    }
    // A record of the noisy scene, with a profile measured on it.
    ImageRecord* add(int32_t w, int32_t h, bool profiled = true) {
        // Records are held through unique_ptr so that the returned pointer stays valid when a
        // later add() makes the vector grow.
        auto record = std::make_unique<ImageRecord>();
        std::unique_ptr<MemImage> mem;
        record->setImage(sceneImage(w, h, &mem));
        // The profile is measured on the very pixels the document was made from, so it fits the
        // noise the filter will meet. With profiled false the record keeps its initial profile,
        // which holds no samples.
        if (profiled)
            scene::profileFromScene(mem.get(), *record->profile());
        auto* viewer = new ImageViewer(record->image(), &window);
        viewer->setMinimumSize(500, 400);
        layout->addWidget(viewer);
        record->setViewer(viewer);
        records.push_back(std::move(record));
        // Lets the layout give the new viewer its size before a test uses view coordinates.
        QApplication::processEvents();
        return records.back().get();
    }
    // Calling it again for the current record is meaningful: the preview size test uses that to
    // trigger the check made on activation.
    void show(ImageRecord* r) {
        stack->activateImage(r);
        QApplication::processEvents();
    }
    // Looks the image up on each call, so the result follows show(). There must be a current
    // image, since the pointer is dereferenced unchecked.
    JFilterSettings& settings() { return *stack->image()->filterSettings(); }
    JViewport& viewport() { return *stack->image()->viewer()->viewport(); }
};

class NoiseFilterTest : public viewtest::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // Written after the base class set-up, so each test of this fixture starts with the same
        // thread setting.
        AppSettings::instance()->writeEntry(SettingsKey::kNumThreads, 2);
    }
    AppSettings& store() { return *AppSettings::instance(); }
};

// ---- controls and settings ------------------------------------------------------------

TEST_F(NoiseFilterTest, FactorySettingsShowAtTheirPositionsAndLabels) {
    // The record is added without a profile, as only the controls matter here. The expected
    // positions follow from the scales: a factory amount of 1.6 lies (1.6 - 3) / 2 * 20 = -14
    // steps from the middle.
    Rig rig;
    rig.show(rig.add(200, 150, false));
    NoiseFilter& p = *rig.panel;
    for (S s : {S::LumStrength, S::LumSmoothness, S::LumContrast, S::ChromaStrength,
                S::ChromaSmoothness, S::ChromaContrast})
        EXPECT_EQ(p.slider(s)->value(), 0) << int(s);
    EXPECT_EQ(p.slider(S::UsmAmount)->value(), -14);
    EXPECT_EQ(p.slider(S::UsmRadius)->value(), -8);
    // The label shows the amount as the excess over 1, so 1.6 reads as 60%. The radius label
    // rounds to one decimal.
    EXPECT_EQ(p.valueLabel(S::UsmAmount)->text(), "60%");
    EXPECT_EQ(p.valueLabel(S::UsmRadius)->text(), "1.2");
    // No colour is selected yet, so the chart slider has no value to show and its label holds a
    // single blank.
    EXPECT_EQ(p.valueLabel(S::ChartStrength)->text(), " ");
}

// Two rules are checked together. Showing a value on a slider must not write it back, or merely
// looking at an image would round its settings; but once the user changes one slider, all settings
// are read from the sliders and land on exact positions.
TEST_F(NoiseFilterTest, ControlsNeverFeedBackAndAnyChangeQuantisesEveryValue) {
    Rig rig;
    ImageRecord* r = rig.add(200, 150, false);
    // Values set past the panel and off the slider grid: 0.6 lies 2.2 steps above the middle and
    // shows as position 2. Had it been written back it would read 0.595, which the next check
    // would catch.
    r->filterSettings()->setStrength(0, 0.6f);
    r->filterSettings()->setStrength(2, 0.3f);
    rig.show(r);  // updateControls
    EXPECT_FLOAT_EQ(rig.settings().strength(0), 0.6f) << "updateControls wrote the settings";
    EXPECT_EQ(rig.panel->slider(S::LumStrength)->value(), 2);
    EXPECT_EQ(rig.panel->slider(S::ChromaStrength)->value(), 0) << "channel 1 is shown";

    // A colour factor between two positions stays as it is when selected.
    rig.panel->pages()->setCurrentIndex(1);
    rig.panel->chartClicked(0, 0);
    JColorSample* selected = rig.panel->selectedSample();
    ASSERT_NE(selected, nullptr);
    // 1.33 is 6.6 steps above the middle and shows as position 7, which stands for 1.35. Clicking
    // the same cell again reloads the slider, so any write-back would turn 1.33 into 1.35.
    selected->factor[0] = 1.33f;
    rig.panel->chartClicked(0, 0);
    EXPECT_FLOAT_EQ(selected->factor[0], 1.33f) << "updateChartSliders wrote the sample";
    EXPECT_EQ(rig.panel->slider(S::ChartStrength)->value(), 7);

    // One released step on the chroma smoothness rewrites every value.
    rig.panel->slider(S::ChromaSmoothness)->setValue(1);
    // Channel 0 was not touched, yet it moves from 0.6 to the value of its shown position 2.
    // Channel 2 jumps from 0.3 to 0.75 because the chroma sliders show channel 1 but write both
    // chroma channels.
    EXPECT_FLOAT_EQ(rig.settings().strength(0), 0.595f);
    EXPECT_FLOAT_EQ(rig.settings().strength(2), 0.75f);
    EXPECT_FLOAT_EQ(rig.settings().strength(1), rig.settings().strength(2));
    EXPECT_FLOAT_EQ(rig.settings().smoothness(1), 3.25f);
    EXPECT_FLOAT_EQ(rig.settings().smoothness(2), 3.25f);
}

// While the handle is held, only the label follows; the settings wait for the value change on
// release. Otherwise each mouse move during a drag would count as a change and could start another
// filtering of the preview.
TEST_F(NoiseFilterTest, DraggingMovesOnlyTheLabel) {
    Rig rig;
    rig.show(rig.add(200, 150, false));
    QSlider* s = rig.panel->slider(S::UsmAmount);
    // Emitting the signal directly leaves the slider's own value at -14, so any change in the
    // settings could only come from the handler of this signal. Position 20 stands for an amount
    // of 5.0, shown as 400%.
    emit s->sliderMoved(20);
    EXPECT_EQ(rig.panel->valueLabel(S::UsmAmount)->text(), "400%");
    EXPECT_FLOAT_EQ(rig.settings().usmAmount(), 1.6f);
    emit rig.panel->slider(S::LumStrength)->sliderMoved(-5);
    EXPECT_EQ(rig.panel->valueLabel(S::LumStrength)->text(), "-5");
    EXPECT_FLOAT_EQ(rig.settings().strength(0), 0.55f);
}

TEST_F(NoiseFilterTest, AdvancedRowsFollowTheBoxAndItsKey) {
    Rig rig;
    NoiseFilter& p = *rig.panel;
    ASSERT_EQ(p.advancedWidgets().size(), 12);
    for (QWidget* w : p.advancedWidgets())
        EXPECT_FALSE(w->isVisible());
    // click() goes the way of a user's click and so also runs the handler that stores the key,
    // which is checked after the rows.
    p.advancedBox()->click();
    for (QWidget* w : p.advancedWidgets())
        EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(store().readBoolEntry(SettingsKey::kShowAdvanced, false));
    EXPECT_TRUE(p.slider(S::LumStrength)->isVisible());
}

// F2 on any part of a slider row (its label, the slider, the value label)
// explains that row, and each row its own subject.
TEST_F(NoiseFilterTest, EverySliderRowExplainsItself) {
    Rig rig;
    NoiseFilter& p = *rig.panel;
    const struct {
        S slider;
        const char* label;
        const char* subject;
    } rows[] = {
        {S::LumStrength, "Strength  ", "luminance"},
        {S::LumSmoothness, "Smoothness  ", "noise estimates"},
        {S::LumContrast, "Contrast  ", "luminance edges"},
        {S::ChromaStrength, "Strength  ", "colour"},
        {S::ChromaSmoothness, "Smoothness  ", "noise estimates"},
        {S::ChromaContrast, "Saturation  ", "colour edges"},
        {S::UsmAmount, "Amount  ", "60%"},
        {S::UsmRadius, "Radius  ", "radius"},
        {S::ChartStrength, "Strength  ", "selected colour"},
    };
    for (const auto& row : rows) {
        // Three rows share the label "Strength  ", so the slider number is added to tell them
        // apart in a failure message.
        SCOPED_TRACE(row.label + std::to_string(int(row.slider)));
        QSlider* slider = p.slider(row.slider);
        // The row label is the grid's first column in the slider's row.
        QGridLayout* grid = nullptr;
        // The panel holds several grids. indexOf() returns -1 for a grid that does not contain the
        // slider, so the search ends with the one that lays it out directly.
        for (QGridLayout* g : p.findChildren<QGridLayout*>())
            if (g->indexOf(slider) >= 0)
                grid = g;
        ASSERT_NE(grid, nullptr);
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(slider), &r, &c, &rs, &cs);
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(r, 0)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), row.label);
        const QString help = slider->whatsThis();
        EXPECT_TRUE(help.contains(row.subject, Qt::CaseInsensitive)) << help.toStdString();
        // Label, slider and value label must carry the same text, so the help does not depend on
        // which part of the row has the pointer or the focus.
        EXPECT_EQ(label->whatsThis(), help);
        EXPECT_EQ(p.valueLabel(row.slider)->whatsThis(), help);
    }
}

// ---- the colour chart ---------------------------------------------------------------

struct ChartGeometry {
    int x0, y0, h;
    explicit ChartGeometry(const QWidget* chart)
        : x0((chart->width() - 16 * 12) / 2),
          y0((chart->height() - 21 * 6 - 24) / 2),
          h(chart->height()) {}
    // Height of the bar of cell (row, col): pixels that differ from the
    // cell's background, counted up from its bottom.
    int bar(const QImage& img, int row, int col) const {
        // Reads one pixel column near the middle of the cell. The top pixel serves as background
        // because even the tallest bar, 18 pixels, covers only y + 2 to y + 19. The loop stops at
        // the first background pixel, so a gap in the bar would cut the count short.
        const int x = x0 + 16 * col + 7;
        const int y = y0 + 21 * row;
        const QRgb bg = img.pixel(x, y);
        int n = 0;
        for (int yy = y + 19; yy >= y && img.pixel(x, yy) != bg; --yy)
            ++n;
        return n;
    }
};

TEST_F(NoiseFilterTest, ChartWithoutImageShowsFullBarsInColourOrGrey) {
    // A panel on its own, outside any tool stack, so no image has ever been activated and the
    // chart has no factors to read.
    NoiseFilter panel;
    panel.resize(300, 700);
    panel.show();
    panel.pages()->setCurrentIndex(1);
    QApplication::processEvents();
    const ChartGeometry g(panel.chart());
    QImage img = viewtest::shot(*panel.chart());
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(g.bar(img, r, c), 18) << r << "," << c;
    EXPECT_EQ(panel.valueLabel(S::ChartStrength)->text(), " ");
    // Column 0 of the last row, 10 pixels down, which lies inside a full bar. Unequal red and
    // green rule out a grey painting.
    const QRgb red = img.pixel(g.x0 + 16 * 0 + 7, g.y0 + 21 * 5 + 10);
    EXPECT_NE(qRed(red), qGreen(red)) << "a colourful patch";

    // Disabling the panel must repaint the same bars in grey, which means equal red, green and
    // blue at a point inside each bar.
    panel.setEnabled(false);
    img = viewtest::shot(*panel.chart());
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 12; ++c) {
            const QRgb px = img.pixel(g.x0 + 16 * c + 7, g.y0 + 21 * r + 15);
            EXPECT_TRUE(qRed(px) == qGreen(px) && qGreen(px) == qBlue(px)) << r << "," << c;
        }
}

TEST_F(NoiseFilterTest, ChartBarsFollowFactorsAndClicksSelectCells) {
    Rig rig;
    rig.show(rig.add(200, 150, false));
    NoiseFilter& p = *rig.panel;
    p.pages()->setCurrentIndex(1);
    QApplication::processEvents();
    const JColorChart& chart = JColorChart::instance();
    JFilterSettings& s = rig.settings();
    const ChartGeometry g(p.chart());

    struct Bar {
        int row, col;
        float factor;
        int height;
    };
    const Bar bars[] = {{0, 0, 1.0f, 10}, {2, 3, 0.0f, 2}, {5, 11, 2.0f, 18}};
    // nearestColorSample returns a pointer into the settings, so writing through it changes what
    // the chart paints. The heights follow 2 + 8 * factor: 2 pixels for 0, 10 for 1 and 18 for 2,
    // so a factor of 0 still leaves a visible stub.
    for (const Bar& b : bars)
        s.nearestColorSample(chart.patch(b.row, b.col))->factor[0] = b.factor;
    QImage img = viewtest::shot(*p.chart());
    for (const Bar& b : bars)
        EXPECT_EQ(g.bar(img, b.row, b.col), b.height) << b.row << "," << b.col;

    // The left edge selects column 0; the swatch row the last row.
    p.chartClicked(0, g.y0 + 21 * 2 + 5);
    EXPECT_EQ(p.selectedSample(), s.nearestColorSample(chart.patch(2, 0)));
    p.chartClicked(g.x0 + 16 * 4 + 3, g.h - 5);
    JColorSample* sel = p.selectedSample();
    EXPECT_EQ(sel, s.nearestColorSample(chart.patch(5, 4)));
    img = viewtest::shot(*p.chart());
    // The frame runs just outside the cell, so the pixel to the left of its first column is
    // tested.
    EXPECT_EQ(img.pixel(g.x0 + 16 * 4 - 1, g.y0 + 21 * 5 + 5), qRgb(255, 0, 0))
        << "the selected cell is framed";
    EXPECT_EQ(p.valueLabel(S::ChartStrength)->text(), "0");

    // "Colors": the chart slider changes only the chroma factor.
    p.colorsButton()->click();
    p.slider(S::ChartStrength)->setValue(10);
    EXPECT_FLOAT_EQ(sel->factor[1], 1.5f);
    EXPECT_FLOAT_EQ(sel->factor[0], 1.0f);
    EXPECT_FLOAT_EQ(sel->factor[2], 1.0f);
    EXPECT_EQ(p.valueLabel(S::ChartStrength)->text(), "10");
    img = viewtest::shot(*p.chart());
    // With "Colors" chosen the bar shows the chroma factor: 2 + 8 * 1.5 = 14. Had it kept to
    // factor 0, still at 1.0, it would be 10 pixels high.
    EXPECT_EQ(g.bar(img, 5, 4), 14);
}

// ---- preview ------------------------------------------------------------------------

TEST_F(NoiseFilterTest, ClickNearTheCornerPlacesAnEvenSquareInside) {
    Rig rig;
    rig.show(rig.add(600, 400));
    NoiseFilter& p = *rig.panel;
    // This local hides the file's alias S for the slider enum, so slider names need their full
    // form within this test.
    const int S = p.previewSize();
    ASSERT_EQ(S, 350);
    // A square centred on (595, 395) would reach far past a 600 by 400 image. The left edge may be
    // 249 at most and the top 49, and as both must be even the real limits are 248 and 48.
    emit p.squareTool()->onSelectSquare(p.squareTool()->squareAt(JPoint(595, 395), 600, 400));
    const JRect<int32_t> r = rig.settings().previewRect();
    EXPECT_EQ(r.left % 2, 0);
    EXPECT_EQ(r.top % 2, 0);
    EXPECT_LE(r.left, 600 - 1 - S);
    EXPECT_LE(r.top, 400 - 1 - S);
    EXPECT_EQ(r.width(), S);
    EXPECT_TRUE(p.previewOn());
    EXPECT_TRUE(p.previewButton()->isChecked());
    EXPECT_EQ(rig.viewport().overlay(), p.previewPyramid());
    EXPECT_EQ(rig.viewport().outlineCount(), 1);
    EXPECT_EQ(p.previewRuns(), 1);
    // The outline is drawn in green along the square's top edge.
    const QImage view = viewtest::shot(*rig.stack->image()->viewer()->view());
    const JRect<int32_t> v = rig.viewport().imageToViewRect(r);
    int green = 0;
    // Looks one row above and below the computed edge to allow for rounding in the image to view
    // conversion. The square may reach beyond the widget, so x is clipped and valid() is asked
    // before pixel().
    for (int y = v.top - 1; y <= v.top + 1; ++y)
        for (int x = std::max(v.left, 0); x < std::min(v.right, view.width()); ++x)
            green += view.valid(x, y) && view.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_GT(green, 20);

    // Right click: off, overlay gone.
    emit p.squareTool()->onDeselect();
    EXPECT_FALSE(p.previewOn());
    EXPECT_FALSE(p.previewButton()->isChecked());
    EXPECT_EQ(rig.viewport().overlay(), nullptr);

    // A panel that goes before the viewer takes its overlay with it.
    p.previewButton()->click();
    ASSERT_EQ(rig.viewport().overlay(), p.previewPyramid());
    // The reference is taken now because viewport() needs a current image, and the next line
    // removes it. The overlay is then put back by hand, so that clearing it is left to the panel's
    // destructor alone; a pointer left behind would refer to a freed pyramid.
    JViewport& vp = rig.viewport();
    rig.stack->activateImage(nullptr);
    vp.setOverlay(p.previewPyramid());
    delete rig.panel;
    rig.panel = nullptr;
    EXPECT_EQ(vp.overlay(), nullptr);
}

// The 350 pixel square is larger than this 200 by 150 image, so the filtered area can never match
// the square's size. Idle steps must not take that for an outdated preview and filter again each
// time.
TEST_F(NoiseFilterTest, SmallImageFiltersOnceNotAtEveryIdleStep) {
    Rig rig;
    rig.show(rig.add(200, 150));
    NoiseFilter& p = *rig.panel;
    p.previewButton()->click();
    const int64_t runs = p.previewRuns();
    EXPECT_GE(runs, 1);
    EXPECT_EQ(rig.settings().previewRect(), JRect<int32_t>(0, 0, 350, 350));
    for (int i = 0; i < 5; ++i)
        p.idle();
    EXPECT_EQ(p.previewRuns(), runs);
    // The square keeps its nominal 350 pixels in the settings while the result is cut to the
    // image, here one pixel short of its width and height.
    EXPECT_EQ(p.previewPyramid()->width(), 199);
    EXPECT_EQ(p.previewPyramid()->height(), 149);
    p.slider(S::LumStrength)->setValue(3);
    // One changed value costs exactly one filter run, however many settings were rewritten along
    // with it.
    EXPECT_EQ(p.previewRuns(), runs + 1);
}

TEST_F(NoiseFilterTest, PreviewSizeChangesAboveThreePixelsResetTheSquare) {
    Rig rig;
    rig.show(rig.add(600, 400));
    NoiseFilter& p = *rig.panel;
    emit p.squareTool()->onSelectSquare(JRect<int32_t>(100, 20, 450, 370));
    // 352 differs from 350 by 2, within the tolerance of 3, so the idle step keeps both the old
    // size and the square's position. The change to 200 below exceeds it and moves the square to
    // the top left corner.
    store().writeEntry(SettingsKey::kPreviewSize, 352);
    p.idle();
    EXPECT_EQ(p.previewSize(), 350);
    EXPECT_EQ(rig.settings().previewRect(), JRect<int32_t>(100, 20, 450, 370));

    emit p.squareTool()->onDeselect();
    store().writeEntry(SettingsKey::kPreviewSize, 200);
    rig.show(rig.records[0].get());  // activation checks the size
    EXPECT_EQ(p.previewSize(), 200);
    EXPECT_EQ(p.squareTool()->size(), 200);
    EXPECT_EQ(rig.settings().previewRect(), JRect<int32_t>(0, 0, 200, 200));
    // The preview was switched off just before, so the reset does more than resize the square: it
    // also turns the preview on again.
    EXPECT_TRUE(p.previewOn());
    EXPECT_TRUE(p.previewButton()->isChecked());

    // Outside 16..1000 reads as the default.
    for (int bad : {5, 5000, -1}) {
        store().writeEntry(SettingsKey::kPreviewSize, bad);
        EXPECT_EQ(NoiseFilter::previewSizeSetting(), 350) << bad;
    }
}

TEST_F(NoiseFilterTest, BeforeViewAtAnIdleStepSwitchesThePreviewOff) {
    Rig rig;
    rig.show(rig.add(600, 400));
    NoiseFilter& p = *rig.panel;
    p.previewButton()->click();
    ASSERT_TRUE(p.previewOn());
    rig.viewport().setShowBefore(true);
    // The viewport is switched behind the panel's back, so the panel finds out only when it checks
    // at its idle step.
    p.idle();
    EXPECT_FALSE(p.previewOn());
    EXPECT_FALSE(p.previewButton()->isChecked());
    EXPECT_EQ(rig.viewport().overlay(), nullptr);
}

// ---- Remove noise -------------------------------------------------------------------

TEST_F(NoiseFilterTest, RemoveNoiseFiltersAsOneStepLikeThePreviewSquare) {
    Rig rig;
    ImageRecord* r = rig.add(600, 400);
    rig.show(r);
    NoiseFilter& p = *rig.panel;
    RecordingStatus bar;
    RecordingStatus dialog;
    // The first target receives the progress of the run and the second the closing message with
    // the elapsed time; two recorders keep them apart.
    p.setProgressTargets(&dialog, &bar);
    emit p.squareTool()->onSelectSquare(JRect<int32_t>(120, 30, 470, 380));
    // Measured before the click, since the step replaces the base raster. The filter has to take
    // away at least 30 percent of this deviation.
    const double before = flatNoise(*r->image()->baseRaster());

    p.removeButton()->click();
    EXPECT_LT(flatNoise(*r->image()->baseRaster()), before * 0.7);
    EXPECT_TRUE(r->image()->canUndo());
    EXPECT_EQ(r->image()->undoLabel(), "remove noise");
    EXPECT_FALSE(p.previewOn());
    EXPECT_FALSE(p.previewButton()->isChecked());
    EXPECT_EQ(rig.viewport().overlay(), nullptr);
    EXPECT_GE(dialog.updates, 2);
    EXPECT_EQ(dialog.ends, 1);
    ASSERT_EQ(bar.messages.size(), 1);
    EXPECT_TRUE(bar.messages[0].startsWith("Elapsed time: ")) << bar.messages[0].toStdString();
    EXPECT_TRUE(scripted.asked.empty());

    // The square's centre, filtered alone, equals the whole image's result.
    const JRect<int32_t> sq = rig.settings().previewRect();
    int worst = 0;
    for (int32_t y = 150; y < 200; ++y)
        for (int32_t x = 150; x < 200; ++x) {
            const JPixel16 a = viewtest::pixelAt(*p.previewPyramid()->level(0), x, y);
            const JPixel16 b =
                viewtest::pixelAt(*r->image()->baseRaster(), sq.left + x, sq.top + y);
            worst =
                std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    EXPECT_LE(worst, 256);
}

TEST_F(NoiseFilterTest, CancelAndFailureLeavePixelsAndUndoStateAlone) {
    Rig rig;
    ImageRecord* r = rig.add(600, 400);
    rig.show(r);
    NoiseFilter& p = *rig.panel;
    p.removeButton()->click();  // a first step to keep undoable
    ASSERT_TRUE(r->image()->canUndo());
    const QString label = r->image()->undoLabel();
    // The 1 by 1 size is a placeholder. samePixels compares sizes first, so the copies made by
    // assign must have taken over the full dimensions.
    JRaster kept(1, 1), keptBefore(1, 1);
    kept.assign(*r->image()->baseRaster());
    // The alternate pyramid holds the image before the first step. A run that stops half-way must
    // leave it alone too, or undo would bring back the wrong pixels.
    keptBefore.assign(*r->image()->alternate()->level(0));

    RecordingStatus cancelling;
    // Stopping at the second update rather than the first ends a run that has already begun its
    // work. The failure case below throws at the same point.
    cancelling.stopFromUpdate = 2;
    p.setProgressTargets(&cancelling, nullptr);
    scripted.messageAnswers.push_back(0);
    p.removeButton()->click();
    EXPECT_TRUE(samePixels(kept, *r->image()->baseRaster()));
    EXPECT_TRUE(samePixels(keptBefore, *r->image()->alternate()->level(0)));
    EXPECT_EQ(r->image()->undoLabel(), label);
    EXPECT_TRUE(r->image()->canUndo());
    // The progress display must be closed on the cancelled path too, exactly once.
    EXPECT_EQ(cancelling.ends, 1);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "information");
    EXPECT_EQ(scripted.asked[0].text, "Noise removal cancelled");

    RecordingStatus throwing;
    throwing.updateHook = [&throwing](int) {
        if (throwing.updates == 2)
            throw JEx("Disk full");
    };
    p.setProgressTargets(&throwing, nullptr);
    scripted.messageAnswers.push_back(0);
    // The exception thrown inside the progress callback has to end as a warning with its own text.
    // It must not escape from click(), nor leave a partly filtered image or a new undo step.
    p.removeButton()->click();
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[1].kind, "warning");
    EXPECT_EQ(scripted.asked[1].text, "Disk full");
    EXPECT_TRUE(samePixels(kept, *r->image()->baseRaster()));
    EXPECT_EQ(r->image()->undoLabel(), label);
}

// A profile without samples describes no noise: Remove noise would only
// sharpen. It refuses, says why and how to get a profile, and leaves the
// pixels, the undo step and its label (the window's title) as they were.
TEST_F(NoiseFilterTest, RemoveNoiseRefusesAProfileWithoutSamples) {
    Rig rig;
    ImageRecord* fresh = rig.add(600, 400, false);
    fresh->image()->metadata().setPath("/photos/sky.jpg");
    rig.show(fresh);
    NoiseFilter& p = *rig.panel;
    RecordingStatus dialog;
    RecordingStatus bar;
    p.setProgressTargets(&dialog, &bar);
    JRaster kept(1, 1);
    kept.assign(*fresh->image()->baseRaster());
    // Comparing the pointer later shows that the pyramid was not even replaced by an equal copy,
    // which a pixel comparison alone would miss.
    JRasterPyramid* const pyramid = fresh->image()->pyramid();

    scripted.messageAnswers.push_back(0);
    p.removeButton()->click();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_EQ(scripted.asked[0].caption, "Calvora");
    EXPECT_EQ(scripted.asked[0].text, JImageSteps::noSamplesText("sky.jpg"));
    for (const char* hint : {"sky.jpg", "no samples", "Profile image", "by hand", "load"})
        EXPECT_TRUE(scripted.asked[0].text.contains(hint)) << hint;
    EXPECT_EQ(fresh->image()->pyramid(), pyramid);
    EXPECT_TRUE(samePixels(kept, *fresh->image()->baseRaster()));
    EXPECT_FALSE(fresh->image()->canUndo());
    EXPECT_TRUE(fresh->image()->undoLabel().isEmpty());
    EXPECT_FALSE(fresh->image()->isModified());
    EXPECT_EQ(dialog.updates, 0) << "no progress display for a refusal";
    EXPECT_TRUE(bar.messages.isEmpty()) << "no elapsed time for a run that never began";

    // An earlier step stays undoable, with its label and its before image,
    // after the profile lost its samples.
    ImageRecord* r = rig.add(600, 400);
    rig.show(r);
    // Detaches the two recorders, so the successful run that follows does not go into them. Null
    // targets are allowed.
    p.setProgressTargets(nullptr, nullptr);
    p.removeButton()->click();
    ASSERT_TRUE(r->image()->canUndo());
    const QString label = r->image()->undoLabel();
    JRaster after(1, 1), before(1, 1);
    after.assign(*r->image()->baseRaster());
    before.assign(*r->image()->alternate()->level(0));
    // Only the profile loses its samples; the undo step made with it stays. The refusal must come
    // before anything touches that step.
    r->profile()->clear();
    scripted.messageAnswers.push_back(0);
    p.removeButton()->click();
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[1].kind, "warning");
    EXPECT_TRUE(samePixels(after, *r->image()->baseRaster()));
    EXPECT_TRUE(samePixels(before, *r->image()->alternate()->level(0)));
    EXPECT_EQ(r->image()->undoLabel(), label);
    EXPECT_TRUE(r->image()->canUndo());
}

// The preview square filters nothing with such a profile and the panel says
// why; once the profile has samples, the square is filtered at the next idle
// step and the note goes.
TEST_F(NoiseFilterTest, PreviewFiltersNothingWithoutSamplesAndThePanelSaysWhy) {
    Rig rig;
    ImageRecord* measured = rig.add(600, 400);
    ImageRecord* r = rig.add(600, 400, false);
    NoiseFilter& p = *rig.panel;
    rig.show(measured);
    EXPECT_TRUE(p.profileNote()->isHidden());

    rig.show(r);
    EXPECT_FALSE(p.profileNote()->isHidden());
    // isHidden() tells only whether the note itself was hidden, while isVisible() also needs its
    // ancestors on screen, so this proves that the user can see it.
    EXPECT_TRUE(p.profileNote()->isVisible());
    const QString note = p.profileNote()->text();
    for (const char* hint : {"No noise profile", "no samples", "Profile image", "by hand", "load"})
        EXPECT_TRUE(note.contains(hint)) << hint;
    // The counter is read as a base because filtering may already have happened for the first
    // image. Switching on, placing the square, idle steps and a slider change must all leave it
    // alone.
    const int64_t runs = p.previewRuns();
    p.previewButton()->click();
    emit p.squareTool()->onSelectSquare(JRect<int32_t>(100, 20, 450, 370));
    for (int i = 0; i < 3; ++i)
        p.idle();
    p.slider(S::LumStrength)->setValue(4);
    EXPECT_TRUE(p.previewButton()->isChecked());
    EXPECT_EQ(p.previewRuns(), runs) << "the square was filtered";
    EXPECT_EQ(rig.viewport().overlay(), nullptr);

    // Samples taken elsewhere (the profiler panel): the next idle step
    // filters the square and the note goes.
    r->profile()->assign(*measured->profile());
    p.idle();
    EXPECT_TRUE(p.profileNote()->isHidden());
    EXPECT_EQ(p.previewRuns(), runs + 1);
    EXPECT_EQ(rig.viewport().overlay(), p.previewPyramid());

    // And back: a profile cleared shows the image unfiltered again.
    r->profile()->clear();
    p.idle();
    EXPECT_FALSE(p.profileNote()->isHidden());
    EXPECT_EQ(rig.viewport().overlay(), nullptr);
    // Clearing the profile only takes the overlay away and does not count as another run.
    EXPECT_EQ(p.previewRuns(), runs + 1);
}

// ---- settings files and the profile --------------------------------------------------

TEST_F(NoiseFilterTest, SaveWritesNzfAndAsksBeforeReplacing) {
    Rig rig;
    rig.show(rig.add(200, 150, false));
    NoiseFilter& p = *rig.panel;
    rig.settings().setStrength(0, 0.8f);
    const QString dir = home() + "/sets";
    QDir().mkpath(dir);
    // The answer to the file dialog is queued before the call, since saveAs returns only once its
    // dialogs are done. The .txt ending is replaced, not extended: the result is name.nzf.
    scripted.fileAnswers.push_back({{dir + "/name.txt"}, {}});
    QMetaObject::invokeMethod(&p, "saveAs");
    ASSERT_TRUE(QFile::exists(dir + "/name.nzf"));
    EXPECT_FALSE(QFile::exists(dir + "/name.txt"));
    EXPECT_EQ(store().readEntry(SettingsKey::kFilterDir, ""), dir);
    JFilterSettings back;
    back.load(dir + "/name.nzf");
    EXPECT_FLOAT_EQ(back.strength(0), 0.8f);

    // A marker value: a save that is turned down must not store the folder, so the key has to read
    // the same at the end.
    store().writeEntry(SettingsKey::kFilterDir, "/elsewhere");
    QFile junk(dir + "/old.nzf");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("keep me");
    junk.close();
    scripted.fileAnswers.push_back({{dir + "/old.nzf"}, {}});
    // The answer is the button's index in the list checked below, so 1 is "&No".
    scripted.messageAnswers.push_back(1);  // "&No"
    QMetaObject::invokeMethod(&p, "saveAs");
    ASSERT_EQ(scripted.asked.back().text, "Settings file old exists. Overwrite?");
    EXPECT_EQ(scripted.asked.back().buttons, QStringList({"&Yes", "&No"}));
    QFile check(dir + "/old.nzf");
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "keep me");
    EXPECT_EQ(store().readEntry(SettingsKey::kFilterDir, ""), "/elsewhere");
}

TEST_F(NoiseFilterTest, LoadReplacesSettingsOrReportsAndKeepsThem) {
    Rig rig;
    rig.show(rig.add(200, 150, false));
    NoiseFilter& p = *rig.panel;
    const QString good = home() + "/good.nzf";
    {
        JFilterSettings s;
        s.setStrength(0, 0.3f);
        s.setUsmAmount(2.0f);
        s.save(good);
    }
    const QString bad = home() + "/bad.nzf";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, 'x'));
    f.close();

    rig.settings().setStrength(0, 0.6f);
    // The bad file is tried first, with a value off the slider grid in place. A failed load must
    // leave 0.6 exactly as it is, neither reset nor rounded to 0.595.
    scripted.fileAnswers.push_back({{bad}, {}});
    scripted.messageAnswers.push_back(0);
    QMetaObject::invokeMethod(&p, "open");
    // The file dialog is recorded as a question too, so the error message is the second entry.
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[1].text,
              "Unable to load filter settings.\nInvalid filter settings file");
    EXPECT_FLOAT_EQ(rig.settings().strength(0), 0.6f);
    EXPECT_EQ(p.slider(S::LumStrength)->value(), 2);

    store().writeEntry(SettingsKey::kUsmDefaultZero, true);
    scripted.fileAnswers.push_back({{good}, {}});
    QMetaObject::invokeMethod(&p, "open");
    EXPECT_FLOAT_EQ(rig.settings().strength(0), 0.3f);
    // The file holds an amount of 2.0, but with this key set a load brings in 1.0, shown as 0%.
    // The other values come from the file.
    EXPECT_FLOAT_EQ(rig.settings().usmAmount(), 1.0f);
    EXPECT_EQ(p.valueLabel(S::UsmAmount)->text(), "0%");
    EXPECT_EQ(store().readEntry(SettingsKey::kFilterDir, ""), home());
}

TEST_F(NoiseFilterTest, SaveToProfileAsksOnlyForAProfileWithAFile) {
    Rig rig;
    ImageRecord* r = rig.add(200, 150, false);
    rig.show(r);
    NoiseFilter& p = *rig.panel;
    // The spy counts how often the panel announces saved defaults: once for the save that goes
    // through and not at all for the refused one.
    QSignalSpy saved(&p, &NoiseFilter::onSaveDefaults);
    rig.settings().setStrength(0, 0.2f);
    QMetaObject::invokeMethod(&p, "saveDefaults");
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FLOAT_EQ(r->profile()->filterSettings().strength(0), 0.2f);

    // With a path the profile stands for a file, so replacing its filter settings needs consent.
    // The question drops just the last suffix, so cam.iso.nzp is called cam.iso.
    r->profile()->setPath(home() + "/cam.iso.nzp");
    rig.settings().setStrength(0, 0.4f);
    scripted.messageAnswers.push_back(1);  // "No"
    QMetaObject::invokeMethod(&p, "saveDefaults");
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].text, "Overwrite filter settings for profile cam.iso?");
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FLOAT_EQ(r->profile()->filterSettings().strength(0), 0.2f);

    // A profile load brings the defaults back into the image.
    p.profileLoaded();
    // The image was still at 0.4 after the refusal, so 0.2 can only have come from the profile's
    // stored settings.
    EXPECT_FLOAT_EQ(rig.settings().strength(0), 0.2f);
}

// ---- two images ---------------------------------------------------------------------

TEST_F(NoiseFilterTest, SwitchingImagesWithThePreviewOffShowsEachOnesValues) {
    Rig rig;
    ImageRecord* a = rig.add(200, 150, false);
    ImageRecord* b = rig.add(200, 150, false);
    rig.show(a);
    NoiseFilter& p = *rig.panel;
    ASSERT_FALSE(p.previewButton()->isChecked());
    p.slider(S::LumStrength)->setValue(10);
    // Read only after the slider change, which rewrote every setting of a, including the radius. A
    // value taken earlier could differ by the rounding to a slider position.
    const float radiusOfA = a->filterSettings()->usmRadius();
    rig.show(b);
    EXPECT_EQ(p.slider(S::LumStrength)->value(), 0);
    // Any change on b writes all sliders into b. Had the strength slider still stood at 10, b
    // would now hold 0.775 instead of 0.55.
    p.slider(S::UsmRadius)->setValue(0);
    EXPECT_FLOAT_EQ(b->filterSettings()->strength(0), 0.55f) << "a's value written into b";
    rig.show(a);
    EXPECT_EQ(p.slider(S::LumStrength)->value(), 10);
    EXPECT_FLOAT_EQ(a->filterSettings()->usmRadius(), radiusOfA);
    EXPECT_FLOAT_EQ(b->filterSettings()->usmRadius(), 1.7f);
}

}  // namespace

// Widgets can be built only once a QApplication exists, so the start goes through runGuiTests
// instead of gtest's stock main.
int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
