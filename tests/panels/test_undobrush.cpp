// The Fadewand panel: its defaults and their mapping into the brush, when it
// hands the brush to the view (a before image of the same size) and when it
// refuses with a red warning over the pattern, the pattern as drawn, Reset,
// and the stroke buttons that run the main window's commands.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include "core/tiles/jsparseundo.h"
#include "panels/undobrush.h"
#include "ui/mainwindowbase.h"
#include "view/imagerecord.h"
#include "view/jundobrush.h"
#include "view/toolstack.h"
#include "view/viewtest.h"

using namespace viewtest;

namespace {

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

// A document whose filter result has been committed: the before image is the
// gradient, the current image flat grey.
std::unique_ptr<JImage> filteredImage(int32_t w, int32_t h) {
    auto image = makeImage(w, h, gradient);
    fillPyramid(*image->prepareAlternate(), [](int32_t, int32_t) {
        return JPixel16{0x6000, 0x5000, 0x4000, 65535};
    });
    image->commitAlternate("Remove noise");
    return image;
}

// The panel current in a tool stack, with the mouse tool it last handed out.
struct Rig {
    QWidget window;
    ToolStack* stack;
    UndoBrush* panel;
    JMouseTool* tool = nullptr;
    int toolCalls = 0;
    std::vector<std::unique_ptr<ImageRecord>> records;

    Rig() {
        auto* layout = new QHBoxLayout(&window);
        stack = new ToolStack(&window);
        panel = new UndoBrush;
        stack->addTool(panel, "undo_brush.png");
        layout->addWidget(stack);
        QObject::connect(stack, &ToolStack::onSetMouseTool, [this](JMouseTool* t) {
            tool = t;
            ++toolCalls;
        });
        window.resize(400, 700);
        window.show();
        stack->raiseTool(panel);
    }
    ~Rig() {
        stack->activateImage(nullptr);
        delete panel;
    }
    ImageRecord* add(std::unique_ptr<JImage> image) {
        auto record = std::make_unique<ImageRecord>();
        record->setImage(std::move(image));
        records.push_back(std::move(record));
        return records.back().get();
    }
    void show(ImageRecord* r) {
        stack->activateImage(r);
        QApplication::processEvents();
    }
    void idleSteps(int n) {
        for (int i = 0; i < n; ++i)
            stack->idle(true);
    }
    bool settingsEnabled() const {
        return panel->resetButton()->isEnabled() && panel->modeGroup()->isEnabled() &&
               panel->channelGroup()->isEnabled() && panel->traitsBox()->isEnabled();
    }
    bool settingsDisabled() const {
        return !panel->resetButton()->isEnabled() && !panel->modeGroup()->isEnabled() &&
               !panel->channelGroup()->isEnabled() && !panel->traitsBox()->isEnabled();
    }
    QImage pattern() const { return shot(*panel->patternView()); }
};

// Pure red pixels in the band where the warning is drawn (from x = 20, the
// baseline at y = 20).
int redPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < std::min(img.height(), 24); ++y)
        for (int x = 18; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80)
                ++n;
        }
    return n;
}

// The main window's brush commands, counted.
class RecordingMainWindow : public MainWindowBase {
public:
    std::vector<std::string> calls;
    void setActionsEnabled(bool) override {}
    void openFile(const QString&) override {}
    void editUndoBrush() override { calls.push_back("undo all"); }
    void editUndoStroke() override { calls.push_back("undo stroke"); }
    void editRedoStroke() override { calls.push_back("redo stroke"); }
    void editRedoBrush() override { calls.push_back("redo all"); }
    // As the main window connects the panel's requests to its commands.
    void listenTo(UndoBrush& panel) {
        connect(&panel, &UndoBrush::undoAllRequested, this, &MainWindowBase::editUndoBrush);
        connect(&panel, &UndoBrush::undoStrokeRequested, this, &MainWindowBase::editUndoStroke);
        connect(&panel, &UndoBrush::redoStrokeRequested, this, &MainWindowBase::editRedoStroke);
        connect(&panel, &UndoBrush::redoAllRequested, this, &MainWindowBase::editRedoBrush);
    }
};

}  // namespace

class UndoBrushTest : public ViewTest {};

TEST_F(UndoBrushTest, DefaultsShowAndReachTheBrush) {
    Rig rig;
    UndoBrush& p = *rig.panel;
    EXPECT_EQ(p.radiusLabel()->text(), "30");
    EXPECT_EQ(p.strengthLabel()->text(), "75");
    EXPECT_TRUE(p.undoRadio()->isChecked());
    EXPECT_TRUE(p.lumRadio()->isChecked());
    EXPECT_TRUE(p.softRadio()->isChecked());
    const JUndoBrush& b = *p.brush();
    EXPECT_EQ(b.radius(), 30);
    EXPECT_FLOAT_EQ(b.strength(), 0.75f);
    EXPECT_EQ(b.channel(), JUndoBrush::Luminance);
    EXPECT_TRUE(b.softEdge());
    EXPECT_EQ(b.mode(), JUndoBrush::Undo);
    EXPECT_EQ(p.radiusSlider()->minimum(), 2);
    EXPECT_EQ(p.radiusSlider()->maximum(), 100);
    EXPECT_EQ(p.strengthSlider()->minimum(), 1);
    EXPECT_EQ(p.strengthSlider()->maximum(), 100);
    // No image: no warning, and the stack disables the whole panel.
    EXPECT_TRUE(p.warning().isEmpty());
    EXPECT_EQ(redPixels(rig.pattern()), 0);
    rig.stack->idle(false);
    EXPECT_FALSE(p.isEnabled());
}

TEST_F(UndoBrushTest, ControlsMapIntoTheBrushAndResetRestoresAllFive) {
    Rig rig;
    UndoBrush& p = *rig.panel;
    const JUndoBrush& b = *p.brush();
    p.strengthSlider()->setValue(1);
    EXPECT_FLOAT_EQ(b.strength(), 0.01f);
    EXPECT_EQ(p.strengthLabel()->text(), "1");
    p.strengthSlider()->setValue(100);
    EXPECT_FLOAT_EQ(b.strength(), 1.0f);
    p.radiusSlider()->setValue(57);
    EXPECT_EQ(b.radius(), 57);
    EXPECT_EQ(p.radiusLabel()->text(), "57");
    p.chromaRadio()->click();
    EXPECT_EQ(b.channel(), JUndoBrush::Chroma);
    p.allRadio()->click();
    EXPECT_EQ(b.channel(), JUndoBrush::AllChannels);
    // A radio changed without a click (arrow keys) reaches the brush too.
    p.lumRadio()->setChecked(true);
    EXPECT_EQ(b.channel(), JUndoBrush::Luminance);
    p.allRadio()->setChecked(true);

    // Undo mode with a hard edge draws the same black disc as redo mode.
    p.hardRadio()->click();
    EXPECT_FALSE(b.softEdge());
    const QImage undoDisc = rig.pattern();
    p.redoRadio()->click();
    EXPECT_EQ(b.mode(), JUndoBrush::Redo);
    EXPECT_EQ(rig.pattern(), undoDisc);
    // The brush's own mode reports leave the radios alone.
    emit p.brush()->modeEvent(JUndoBrush::Undo);
    EXPECT_TRUE(p.redoRadio()->isChecked());

    p.resetButton()->click();
    EXPECT_TRUE(p.undoRadio()->isChecked());
    EXPECT_TRUE(p.lumRadio()->isChecked());
    EXPECT_TRUE(p.softRadio()->isChecked());
    EXPECT_EQ(p.radiusSlider()->value(), 30);
    EXPECT_EQ(p.strengthSlider()->value(), 75);
    EXPECT_EQ(b.radius(), 30);
    EXPECT_FLOAT_EQ(b.strength(), 0.75f);
    EXPECT_EQ(b.channel(), JUndoBrush::Luminance);
    EXPECT_TRUE(b.softEdge());
    EXPECT_EQ(b.mode(), JUndoBrush::Undo);
}

TEST_F(UndoBrushTest, WithoutABeforeImageTheBrushIsWithheldAndSaysWhy) {
    Rig rig;
    rig.show(rig.add(makeImage(kW, kH, gradient)));
    EXPECT_EQ(rig.tool, nullptr);
    EXPECT_GT(rig.toolCalls, 0);
    EXPECT_TRUE(rig.settingsDisabled());
    EXPECT_EQ(rig.panel->warning(), "Nothing to undo");
    EXPECT_GT(redPixels(rig.pattern()), 20);
    // The stack enables the panel every idle step; its settings stay off.
    rig.idleSteps(5);
    EXPECT_TRUE(rig.panel->isEnabled());
    EXPECT_TRUE(rig.settingsDisabled());
}

TEST_F(UndoBrushTest, AfterAFilterStepTheBrushIsTheToolUntilTheStepIsUndone) {
    Rig rig;
    ImageRecord* r = rig.add(filteredImage(kW, kH));
    rig.show(r);
    EXPECT_EQ(rig.tool, rig.panel->brush());
    EXPECT_TRUE(rig.settingsEnabled());
    EXPECT_TRUE(rig.panel->warning().isEmpty());
    EXPECT_EQ(redPixels(rig.pattern()), 0);

    // Deactivation withdraws the tool.
    rig.stack->activateImage(nullptr);
    EXPECT_EQ(rig.tool, nullptr);

    r->image()->undo();
    rig.show(r);
    EXPECT_EQ(rig.tool, nullptr);
    EXPECT_TRUE(rig.settingsDisabled());
    EXPECT_EQ(rig.panel->warning(), "Nothing to undo");

    // Filtered again: usable again.
    r->image()->redo();
    rig.show(r);
    EXPECT_EQ(rig.tool, rig.panel->brush());
    EXPECT_TRUE(rig.settingsEnabled());
}

TEST_F(UndoBrushTest, ABeforeImageOfAnotherHeightIsRefused) {
    Rig rig;
    // A step that changed the height: the before image is kW x kH, the
    // current one kW x (kH + 10).
    auto image = makeImage(kW, kH, gradient);
    fillPyramid(*image->prepareAlternateOfSize(kW, kH + 10), [](int32_t, int32_t) {
        return JPixel16{0x1000, 0x1000, 0x1000, 65535};
    });
    image->commitAlternate("taller");
    ASSERT_TRUE(image->canUndo());
    rig.show(rig.add(std::move(image)));
    EXPECT_EQ(rig.tool, nullptr);
    EXPECT_TRUE(rig.settingsDisabled());
    EXPECT_EQ(rig.panel->warning(), "Undo buffer has different size");
    EXPECT_GT(redPixels(rig.pattern()), 20);
}

TEST_F(UndoBrushTest, PatternIsTheKernelCentredAndCutByTheView) {
    Rig rig;
    UndoBrush& p = *rig.panel;
    p.patternView()->setFixedHeight(150);
    QApplication::processEvents();
    p.hardRadio()->click();
    p.radiusSlider()->setValue(100);
    const QImage img = rig.pattern();
    const int w = img.width(), h = img.height();
    ASSERT_EQ(h, 150);
    ASSERT_GE(w, 202) << "the panel is too narrow for the whole middle row";
    const int cx = w / 2, cy = h / 2;
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    // Hard edge: weight 1 strictly inside the circle of radius 100.
    EXPECT_EQ(img.pixel(cx, cy), black);
    EXPECT_EQ(img.pixel(cx - 99, cy), black);
    EXPECT_EQ(img.pixel(cx + 99, cy), black);
    EXPECT_EQ(img.pixel(cx - 100, cy), white);
    EXPECT_EQ(img.pixel(cx + 100, cy), white);
    // The top row is 75 above the centre: inside while 75^2 + dx^2 < 100^2.
    EXPECT_EQ(img.pixel(cx + 66, 0), black);
    EXPECT_EQ(img.pixel(cx + 67, 0), white);
    // The bottom row is only 74 below it (h / 2 = 75 rows above, 74 below).
    EXPECT_EQ(img.pixel(cx - 67, h - 1), black);
    EXPECT_EQ(img.pixel(cx - 68, h - 1), white);

    // Soft edge: black in the centre, growing lighter outwards, and white
    // outside the kernel.
    p.softRadio()->click();
    const QImage soft = rig.pattern();
    EXPECT_EQ(soft.pixel(cx, cy), black);
    const int near = qRed(soft.pixel(cx + 20, cy));
    const int far = qRed(soft.pixel(cx + 90, cy));
    EXPECT_GT(near, 0);
    EXPECT_GT(far, near);
    EXPECT_LT(far, 255);
    if (cx + 101 < w) {
        EXPECT_EQ(soft.pixel(cx + 101, cy), white);
    }
    // Strength does not change the pattern.
    p.strengthSlider()->setValue(10);
    EXPECT_EQ(rig.pattern(), soft);
}

TEST_F(UndoBrushTest, StrokeButtonsFollowTheDocumentAndRunTheMainWindowCommands) {
    Rig rig;
    ImageRecord* r = rig.add(filteredImage(kW, kH));
    rig.show(r);
    rig.idleSteps(1);
    UndoBrush& p = *rig.panel;
    EXPECT_FALSE(p.undoStrokeButton()->isEnabled());
    EXPECT_FALSE(p.redoStrokeButton()->isEnabled());

    // One stroke over a few pixels.
    JImage& image = *r->image();
    image.ensureBrushUndo("undo brush");
    image.brushUndo()->beginStep();
    const std::vector<JPixel16> span(4, JPixel16{1, 2, 3, 65535});
    image.brushUndo()->writeSpan(3, 2, 5, span.data());  // columns 2..5
    rig.idleSteps(1);
    EXPECT_TRUE(p.undoAllButton()->isEnabled());
    EXPECT_TRUE(p.undoStrokeButton()->isEnabled());
    EXPECT_FALSE(p.redoStrokeButton()->isEnabled());
    EXPECT_FALSE(p.redoAllButton()->isEnabled());
    image.undoStroke();
    rig.idleSteps(1);
    EXPECT_FALSE(p.undoStrokeButton()->isEnabled());
    EXPECT_TRUE(p.redoStrokeButton()->isEnabled());
    EXPECT_TRUE(p.redoAllButton()->isEnabled());

    // Without a main window the buttons do nothing; with one they run its
    // commands.
    p.redoStrokeButton()->click();
    RecordingMainWindow window;
    window.listenTo(p);
    p.redoStrokeButton()->click();
    p.redoAllButton()->click();
    image.redoStroke();
    rig.idleSteps(1);
    p.undoStrokeButton()->click();
    p.undoAllButton()->click();
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"redo stroke", "redo all", "undo stroke", "undo all"}));
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
