#pragma once
// The noise profiler panel in a tool stack, over one image with a viewer,
// for the widget tests of the panel: the fixture, a generated photograph of
// the colour chart, and a progress object that records and can cancel.
#include <QDir>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>

#include "core/colour/jcolor.h"
#include "core/jstatus.h"
#include "noise/jcolorchart.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "panels/noiseprofiler.h"
#include "support/gauss.h"
#include "support/recordingstatus.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"
#include "view/toolstack.h"
#include "view/viewtest.h"

namespace profilertest {

inline uint16_t code(double v) {
    return uint16_t(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
}

// The 72 chart colours as noisy flat squares, 12 across and 6 down as on the
// chart, on a coarse random texture that is never flat.
struct ChartPhoto {
    static constexpr int32_t kSide = 112, kGap = 24, kPitch = kSide + kGap;
    static JRect<int32_t> square(int32_t row, int32_t column) {
        const int32_t x = kGap / 2 + column * kPitch, y = kGap / 2 + row * kPitch;
        return {x, y, x + kSide, y + kSide};
    }
    static std::unique_ptr<JImage> make(double sigma, uint32_t seed) {
        const JColorChart& chart = JColorChart::instance();
        const int32_t w = chart.columns() * kPitch, h = chart.rows() * kPitch;
        Gauss gauss(seed);
        std::vector<JPixel16> texture;
        const int32_t tw = w / 6 + 1, th = h / 6 + 1;
        for (int32_t k = 0; k < tw * th; ++k)
            texture.push_back(JPixel16{code(gauss.uniform()), code(gauss.uniform()),
                                       code(gauss.uniform()), 65535});
        std::vector<std::array<double, 3>> colours;
        for (int32_t k = 0; k < chart.rows() * chart.columns(); ++k) {
            float r, g, b;
            labToRgb(chart.patch(k / chart.columns(), k % chart.columns()), r, g, b);
            colours.push_back({r, g, b});
        }
        return viewtest::makeImage(w, h, [&](int32_t x, int32_t y) {
            const int32_t row = y / kPitch, column = x / kPitch;
            if (square(row, column).contains(x, y)) {
                const auto& c = colours[size_t(row * chart.columns() + column)];
                return JPixel16{code(c[0] + sigma * gauss.next()),
                                code(c[1] + sigma * gauss.next()),
                                code(c[2] + sigma * gauss.next()), 65535};
            }
            return texture[size_t((y / 6) * tw + x / 6)];
        });
    }
};

class ProfilerTest : public viewtest::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        JProfileLibrary::instance().setFolder(appSettings()->profilesFolder());
        JProfileLibrary::instance().clear();
        stack = std::make_unique<ToolStack>();
        panel = new NoiseProfiler;
        stack->addTool(panel, "profile.png");
        stack->resize(320, 600);
    }
    void TearDown() override {
        stack.reset();
        record.reset();
        JProfileLibrary::instance().clear();
        ViewTest::TearDown();
    }
    // An image in a record with a viewer, made the stack's active image, the
    // panel raised.
    void openImage(std::unique_ptr<JImage> image) {
        record = std::make_unique<ImageRecord>();
        JImage* img = image.get();
        record->setImage(std::move(image));
        auto* viewer = new ImageViewer(img);
        viewer->resize(400, 300);
        record->setViewer(viewer);
        stack->activateImage(record.get());
        stack->raiseTool(panel);
    }
    void openFlatImage(int32_t w = 256, int32_t h = 192) {
        openImage(viewtest::makeImage(w, h, [](int32_t x, int32_t y) {
            return JPixel16{uint16_t(20000 + (x * 7 + y * 13) % 64 * 40),
                            uint16_t(30000 + (x * 11 + y * 5) % 64 * 40), 25000, 65535};
        }));
    }
    QString profilesFolder() const { return appSettings()->profilesFolder(); }

    std::unique_ptr<ToolStack> stack;
    NoiseProfiler* panel = nullptr;  // owned by the stack
    std::unique_ptr<ImageRecord> record;
};

}  // namespace profilertest
