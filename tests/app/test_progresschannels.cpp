// The two progress channels on their own, in a bare main window: what each
// shows, the busy count, the dialog depth and the life of a Cancel. The bar's
// tenth of a second is read from a clock the test moves, so no step depends
// on how quickly the machine gets from one call to the next; the real clock,
// the default, is checked to move.

#include <QMainWindow>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTest>

#include "app/progresschannels.h"
#include "support/guitest.h"
#include "ui/dialogdepth.h"

namespace {

class ProgressChannelsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame.resize(400, 300);
        frame.show();
    }
    QMainWindow frame;
    int64_t clockMs = 0;
    ProgressChannels channels{frame.statusBar(), &frame, [this] { return clockMs; }};
};

TEST_F(ProgressChannelsTest, BarShowsTextAndStepsWhileCounted) {
    JStatus& bar = channels.barStatus();
    EXPECT_FALSE(channels.progressBar()->isVisible());
    bar.begin("Reading a.tif", 10);
    EXPECT_TRUE(channels.progressBar()->isVisible());
    EXPECT_EQ(frame.statusBar()->currentMessage(), "Reading a.tif");
    EXPECT_EQ(channels.progressBar()->maximum(), 10);
    EXPECT_EQ(channels.busyCount(), 1);
    bar.message("Decoding");
    EXPECT_EQ(frame.statusBar()->currentMessage(), "Decoding");
    EXPECT_TRUE(bar.update(10)) << "the bar never cancels";
    EXPECT_EQ(channels.progressBar()->value(), 10) << "the last step always shows";
    bar.end();
    EXPECT_FALSE(channels.progressBar()->isVisible());
    EXPECT_TRUE(frame.statusBar()->currentMessage().isEmpty());
    EXPECT_EQ(channels.progressBar()->value(), 0);
    EXPECT_EQ(channels.busyCount(), 0);
    bar.end();
    EXPECT_EQ(channels.busyCount(), 0) << "an extra end never counts below zero";
}

TEST_F(ProgressChannelsTest, BarShowsAStepOnlyEveryTenthOfASecond) {
    JStatus& bar = channels.barStatus();
    QProgressBar* shown = channels.progressBar();
    bar.begin("Rotating", 1000);
    clockMs += 99;
    bar.update(1);
    EXPECT_EQ(shown->value(), 0) << "too soon after the begin";
    clockMs += 1;
    bar.update(2);
    EXPECT_EQ(shown->value(), 2) << "a tenth of a second after the begin";
    clockMs += 99;
    bar.update(3);
    EXPECT_EQ(shown->value(), 2) << "too soon after the last step shown";
    bar.update(1000);
    EXPECT_EQ(shown->value(), 1000) << "the last step always shows";
    bar.end();
}

TEST_F(ProgressChannelsTest, DialogCountsOnceInTheDepthAndKeepsACancelUntilItsEnd) {
    JStatus& dialog = channels.dialogStatus();
    const int depth = DialogDepth::depth();
    dialog.begin("Removing noise", 100);
    EXPECT_TRUE(channels.progressDialog()->isVisible());
    EXPECT_EQ(channels.progressDialog()->labelText(), "Removing noise");
    EXPECT_EQ(DialogDepth::depth(), depth + 1);
    EXPECT_FALSE(dialog.isCancelled());

    channels.progressDialog()->cancel();
    // A nested operation begins inside the cancelled one: the Cancel stays.
    dialog.begin("Building the pyramid", 10);
    EXPECT_EQ(DialogDepth::depth(), depth + 1) << "a nested begin is not counted again";
    EXPECT_EQ(channels.busyCount(), 2);
    EXPECT_TRUE(dialog.isCancelled());
    EXPECT_FALSE(dialog.update(5));
    dialog.end();
    EXPECT_EQ(DialogDepth::depth(), depth);
    EXPECT_FALSE(channels.progressDialog()->isVisible());
    // The Cancel belonged to the operation that ended; the next one runs.
    EXPECT_FALSE(dialog.isCancelled());
    EXPECT_TRUE(dialog.update(1));
    dialog.end();
    EXPECT_EQ(channels.busyCount(), 0);
    EXPECT_EQ(DialogDepth::depth(), depth);
}

TEST_F(ProgressChannelsTest, ALongCommandCountsForItsLifetime) {
    {
        ProgressChannels::Busy outer(channels);
        EXPECT_EQ(channels.busyCount(), 1);
        channels.barStatus().begin("Saving", 1);
        EXPECT_EQ(channels.busyCount(), 2);
        channels.barStatus().end();
        EXPECT_EQ(channels.busyCount(), 1);
    }
    EXPECT_EQ(channels.busyCount(), 0);
}

// The real clock, which a channel built without one takes. The waits below
// last as long as the machine needs; their bound only ends the wait on a clock
// that never moves, so no result depends on the machine's speed.
constexpr int kNeverMovesMs = 60000;

// It starts near zero when it is made, moves forward and never runs back.
TEST(ProgressChannelsRealClock, MovesForwardAndNeverBack) {
    const ProgressChannels::Clock clock = ProgressChannels::realClock();
    ASSERT_TRUE(clock);
    const int64_t first = clock();
    EXPECT_GE(first, 0);
    int64_t last = first;
    int64_t backwards = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int64_t now = clock();
            if (now < last)
                ++backwards;
            last = now;
            return now > first;
        },
        kNeverMovesMs));
    EXPECT_EQ(backwards, 0);
}

class ProgressChannelsDefaultClockTest : public GuiTest {
protected:
    QMainWindow frame;
    ProgressChannels channels{frame.statusBar(), &frame};
};

// A channel given no clock shows a step once a tenth of a second has passed
// on the real one. The test's clock starts after the begin, so when it has
// moved a tenth of a second, the channel's has moved at least as far.
TEST_F(ProgressChannelsDefaultClockTest, ShowsAStepOnceATenthOfASecondHasPassed) {
    JStatus& bar = channels.barStatus();
    bar.begin("Rotating", 1000);
    const ProgressChannels::Clock sinceBegin = ProgressChannels::realClock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceBegin() >= 100; }, kNeverMovesMs));
    bar.update(1);
    EXPECT_EQ(channels.progressBar()->value(), 1);
    bar.end();
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
