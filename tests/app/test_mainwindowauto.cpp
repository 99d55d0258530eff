// The main window with the automatic-processing tab raised: opened files go
// to its queue, the idle step drains it with the window's actions off, and
// the tab stays usable without an image.

#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include "apptest.h"
#include "panels/autoprocessor.h"
#include "panels/noisefilter.h"
#include "view/toolstack.h"

namespace {

QAction* actionNamed(QWidget* window, const QString& text) {
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

}  // namespace

TEST_F(MainWindowTest, SidekickQueuesOpenedFilesAndTheIdleStepDrainsThem) {
    const QString path = photo("a.tif", 64, 48);
    window->toolAutoProcessor();
    AutoProcessor* panel = window->autoProcessor();
    ASSERT_TRUE(panel->isActive());

    window->openFile(path);
    EXPECT_TRUE(window->records().empty()) << "queued, not opened";
    EXPECT_EQ(panel->queue(), QStringList{path});

    QAction* profiler = actionNamed(window.get(), "Noise profiler");
    QAction* autoProcessor = actionNamed(window.get(), "Auto Processor");
    ASSERT_TRUE(profiler && autoProcessor);
    bool seen = false, actionsOff = true, autoOn = true, menusOn = true;
    auto* timer = new QTimer(panel);
    QObject::connect(timer, &QTimer::timeout, panel, [&] {
        if (!panel->isProcessing())
            return;
        seen = true;
        actionsOff = actionsOff && !profiler->isEnabled();
        autoOn = autoOn && autoProcessor->isEnabled();
        // Open and the tab's command are reached through their menus.
        menusOn = menusOn && window->fileMenu()->menuAction()->isEnabled() &&
                  window->toolsMenu()->menuAction()->isEnabled();
    });
    timer->start(0);
    testing::internal::CaptureStdout();
    window->idle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    delete timer;

    EXPECT_TRUE(panel->queue().isEmpty());
    const QStringList log = panel->logLines();
    const qsizetype at = log.indexOf("Processing: " + path + "\n");
    ASSERT_GE(at, 0) << log.join("").toStdString();
    ASSERT_GT(log.size(), at + 1);
    EXPECT_TRUE(log.last().startsWith("Done Processing: ") ||
                log.last().startsWith("Error Processing: "))
        << log.last().toStdString();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(actionsOff);
    EXPECT_TRUE(autoOn);
    EXPECT_TRUE(menusOn);
    EXPECT_TRUE(profiler->isEnabled()) << "actions back after the drain";

    // No image open: the tab and its button stay usable, the others not.
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_TRUE(panel->button()->isEnabled());
    EXPECT_FALSE(window->noiseFilter()->isEnabled());

    // With another panel raised, files open normally.
    window->toolNoiseProfiler();
    EXPECT_FALSE(panel->isActive());
    window->openFile(path);
    EXPECT_EQ(window->records().size(), 1u);
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
