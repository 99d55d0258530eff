// The noise profiler panel's display, manual sampling and automatic
// profiling: the information table, the chart read back through grab(), the
// sample outlines in the view, the question before sampling over a loaded
// profile, and profiling a generated chart photograph with Cancel.
#include <QTest>
#include <QTextEdit>

#include "core/tiles/jraster.h"
#include "noise/jautoprofiler.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoisesample.h"
#include "profilertest.h"
#include "ui/guikit.h"
#include "view/jnoisesampler.h"
#include "view/jviewport.h"

using namespace profilertest;

namespace {

// Height of bar k of chart cell (row, column): the run of pixels that differ
// from the cell background, from the cell's bottom row up.
int barHeight(const QImage& chart, QColor background, int row, int column, int k) {
    const int x0 = (chart.width() - NoiseProfiler::kCellPitch * 12) / 2;
    const int x = x0 + NoiseProfiler::kCellPitch * column + 3 * k;
    const int bottom = NoiseProfiler::kChartTop + NoiseProfiler::kCellPitch * row + 14;
    int h = 0;
    while (h < 20 && QColor(chart.pixel(x, bottom - h)) != background)
        ++h;
    return h;
}

QRgb barColour(const QImage& chart, int row, int column) {
    const int x0 = (chart.width() - NoiseProfiler::kCellPitch * 12) / 2;
    return chart.pixel(x0 + NoiseProfiler::kCellPitch * column,
                       NoiseProfiler::kChartTop + NoiseProfiler::kCellPitch * row + 12);
}

QColor patchColour(int row, int column) {
    const JPixel16 p = labToPixel(JColorChart::instance().patch(row, column));
    return QColor(p.r >> 8, p.g >> 8, p.b >> 8);
}

QImage chartShot(NoiseProfiler* panel) {
    return viewtest::shot(*panel->chartFrame());
}

void expectAllBars(const QImage& chart, const QColor& bg, int want) {
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 12; ++column)
            for (int k = 0; k < 5; ++k)
                ASSERT_EQ(barHeight(chart, bg, row, column, k), want)
                    << "cell " << row << "," << column << " bar " << k;
}

class NoiseProfilerDisplay : public ProfilerTest {};

}  // namespace

// No image: every row reads "---", every bar is 7 pixels in the patch
// colour, the index label keeps its text; disabled, the patches turn grey
// and the stack button stays usable.
TEST_F(NoiseProfilerDisplay, WithoutImageShowsEmptyTableAndMidBars) {
    stack->show();
    stack->raiseTool(panel);
    const QString plain = panel->infoView()->toPlainText();
    EXPECT_EQ(plain.count("---"), 17) << plain.toStdString();
    for (const char* label : {"Name", "Maker", "Megapixels", "Color space", "Comments"})
        EXPECT_TRUE(plain.contains(label)) << label;

    const QColor bg = mixColors(panel->palette());
    QImage chart = chartShot(panel);
    expectAllBars(chart, bg, 7);
    EXPECT_EQ(QColor(barColour(chart, 2, 3)), patchColour(2, 3));
    EXPECT_EQ(panel->noiseIndexLabel()->text(), "Noise Index: 0");

    stack->idle(false);
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_TRUE(panel->button()->isEnabled());
    chart = chartShot(panel);
    for (auto [row, column] : {std::pair{0, 0}, std::pair{2, 3}, std::pair{5, 11}}) {
        const QColor c = patchColour(row, column);
        const int g = (11 * c.red() + 16 * c.green() + 5 * c.blue()) >> 5;
        EXPECT_EQ(QColor(barColour(chart, row, column)), QColor(g, g, g)) << row << "," << column;
    }
    stack->idle(true);
    EXPECT_EQ(QColor(barColour(chartShot(panel), 2, 3)), patchColour(2, 3));
}

// The table's cell colours are valid "#rrggbb" colours and annotations are
// shown as typed, markup included.
TEST_F(NoiseProfilerDisplay, TableEscapesAnnotationsAndUsesValidColours) {
    openFlatImage();
    JProfileHeader h;
    h.comment = JOptional<QString>("<b>bold</b> & 5 < 6");
    record->profile()->setHeader(h);
    panel->refresh();
    EXPECT_TRUE(panel->infoView()->toPlainText().contains("<b>bold</b> & 5 < 6"));
    const QString html = panel->infoView()->toHtml();
    EXPECT_FALSE(html.contains("# ")) << html.toStdString();
}

// A profile without samples: index 0, bars of 7 pixels.
TEST_F(NoiseProfilerDisplay, ProfileWithoutSamplesShowsZeroIndex) {
    openFlatImage();
    stack->show();
    const QImage chart = chartShot(panel);
    EXPECT_EQ(panel->noiseIndexLabel()->text(), "Noise index:  0 (0 lum, 0 chroma)");
    expectAllBars(chart, mixColors(panel->palette()), 7);
}

// Dragging with the sampling tool adds one sample and its outline; a
// control-click inside two overlapping samples removes both.
TEST_F(NoiseProfilerDisplay, SamplingAddsAndRemovesSamplesWithOutlines) {
    openFlatImage(256, 192);
    ImageViewer* viewer = record->viewer();
    QObject::connect(panel, &ToolBase::onSetMouseTool,
                     [viewer](JMouseTool* t) { viewer->setMouseTool(t); });
    viewer->show();
    JViewport& vp = *viewer->viewport();
    vp.setZoom(1.0f);
    viewer->updateScrollbars();
    vp.redraw();
    auto at = [&](int32_t x, int32_t y) {
        const JPoint v = vp.imageToView(JPoint(x, y));
        return QPoint(v.x, v.y);
    };
    panel->sampleButton()->click();
    ASSERT_TRUE(panel->sampleButton()->isChecked());
    EXPECT_TRUE(scripted.asked.empty());

    auto drag = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        QTest::mousePress(viewer->view(), Qt::LeftButton, Qt::NoModifier, at(x0, y0));
        QMouseEvent e(QEvent::MouseMove, at(x1, y1), viewer->view()->mapToGlobal(at(x1, y1)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewer->view(), &e);
        QTest::mouseRelease(viewer->view(), Qt::LeftButton, Qt::NoModifier, at(x1, y1));
    };
    const QString tableBefore = panel->infoView()->toHtml();
    drag(10, 10, 60, 50);
    JNoiseProfile* p = record->profile();
    ASSERT_EQ(p->sampleCount(), 1);
    EXPECT_EQ(vp.outlineCount(), 1);
    EXPECT_EQ(panel->infoView()->toHtml(), tableBefore);
    drag(40, 30, 100, 90);
    ASSERT_EQ(p->sampleCount(), 2);
    EXPECT_EQ(vp.outlineCount(), 2);

    QTest::mouseClick(viewer->view(), Qt::LeftButton, Qt::ControlModifier, at(45, 35));
    EXPECT_EQ(p->sampleCount(), 0);
    EXPECT_EQ(vp.outlineCount(), 0);

    // Switching the tool off hides the outlines; activating again leaves it off.
    drag(10, 10, 60, 50);
    panel->sampleButton()->click();
    EXPECT_EQ(vp.outlineCount(), 0);
    EXPECT_TRUE(scripted.asked.empty());
}

// Sampling over a profile that holds values but no picked sample (as after
// loading a file) asks first; a picked sample or no values ask nothing.
TEST_F(NoiseProfilerDisplay, SamplingOverLoadedValuesAsksToClear) {
    openFlatImage();
    JNoiseProfile* p = record->profile();
    JRasterAdapter adapter(record->image()->baseRaster());
    JNoiseSample s;
    s.measure(&adapter, JRect<int32_t>(0, 0, 64, 64));
    JNoiseSample loaded = s;
    loaded.rect = JRect<int32_t>();  // as read from a file
    p->appendSample(loaded);
    p->recompute();
    float lum = 0, chroma = 0;
    p->noiseTotals(&lum, &chroma);
    ASSERT_GT(lum + chroma, 1e-5f);

    struct Case {
        const char* name;
        bool withPicked;
        int answer;  // -1: no question
        int samplesAfter;
    };
    for (const Case c : {Case{"no keeps", false, 1, 1}, Case{"yes clears", false, 0, 0},
                         Case{"picked asks nothing", true, -1, 2}}) {
        p->clear();
        p->appendSample(loaded);
        if (c.withPicked)
            p->appendSample(s);
        p->recompute();
        scripted.asked.clear();
        if (c.answer >= 0)
            scripted.messageAnswers.push_back(c.answer);
        panel->sampleButton()->setChecked(false);
        panel->sampleButton()->click();
        if (c.answer >= 0) {
            ASSERT_EQ(scripted.texts(), QStringList{"Clear current profile values?"}) << c.name;
        } else {
            EXPECT_TRUE(scripted.asked.empty()) << c.name;
        }
        EXPECT_EQ(p->sampleCount(), c.samplesAfter) << c.name;
    }
}

// "Profile chart" on a chart photograph: samples on most patches, code 3,
// outlines shown, the tool on; the progress goes to the injected target.
TEST_F(NoiseProfilerDisplay, ProfileChartFindsMostPatches) {
    openImage(ChartPhoto::make(0.02, 11));
    RecordingStatus status;
    panel->setProgressTarget(&status);
    int secondClicks = 0;
    status.updateHook = [&](int) {
        // A click arriving while the run processes events is ignored.
        if (secondClicks++ == 0)
            panel->autoProfileButton()->click();
    };
    testing::internal::CaptureStdout();
    panel->quickProfileButton()->click();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    JNoiseProfile* p = record->profile();
    EXPECT_GE(p->sampleCount(), 60);
    EXPECT_EQ(p->howChosen(), JNoiseProfile::ByProfiler);
    EXPECT_TRUE(panel->sampleButton()->isChecked());
    EXPECT_EQ(record->viewer()->viewport()->outlineCount(), p->sampleCount());
    EXPECT_EQ(status.begins, 1);
    EXPECT_EQ(status.text, "Profiling image...");
    EXPECT_TRUE(scripted.asked.empty()) << scripted.texts().join("|").toStdString();
    EXPECT_FALSE(NoiseProfiler::autoProfiling());
    EXPECT_TRUE(panel->noiseIndexLabel()->text().startsWith("Noise index:  "));
}

// Cancel keeps the profile exactly as it was: samples, path, name and code.
TEST_F(NoiseProfilerDisplay, CancelledProfilingKeepsTheProfile) {
    openImage(ChartPhoto::make(0.02, 12));
    JNoiseProfile* p = record->profile();
    JRasterAdapter adapter(record->image()->baseRaster());
    JNoiseSample s;
    s.measure(&adapter, ChartPhoto::square(1, 1));
    p->appendSample(s);
    p->recompute();
    p->setPath(home() + "/kept.nzp");
    p->setHowChosen(JNoiseProfile::ByMatching);
    RecordingStatus status;
    status.stopFromUpdate = 2;
    panel->setProgressTarget(&status);
    scripted.messageAnswers.push_back(0);
    testing::internal::CaptureStdout();
    panel->autoProfileButton()->click();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(scripted.texts(), QStringList{"Auto-profile cancelled."});
    ASSERT_EQ(p->sampleCount(), 1);
    EXPECT_EQ(p->sample(0).rect, s.rect);
    EXPECT_EQ(p->path(), home() + "/kept.nzp");
    EXPECT_EQ(p->name(), "kept");
    EXPECT_EQ(p->howChosen(), JNoiseProfile::ByMatching);
    EXPECT_FALSE(panel->sampleButton()->isChecked());
}

// An image without a uniform region: the message, no samples, the tool on.
TEST_F(NoiseProfilerDisplay, ProfilingWithoutRegionsSaysSo) {
    openImage(viewtest::makeImage(300, 300, [](int32_t x, int32_t y) {
        return JPixel16{uint16_t((x * 997 + y * 131) % 65536), uint16_t((x * 31) % 7 * 9000),
                        uint16_t((y * 17) % 5 * 12000), 65535};
    }));
    scripted.messageAnswers.push_back(0);
    testing::internal::CaptureStdout();
    panel->autoProfileButton()->click();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(scripted.texts(),
              QStringList{"Unable to locate suitable regions.  Use manual profiling instead."});
    EXPECT_EQ(record->profile()->sampleCount(), 0);
    EXPECT_EQ(record->profile()->howChosen(), JNoiseProfile::ByProfiler);
    EXPECT_TRUE(panel->sampleButton()->isChecked());
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
