// Image records and the tabbed image stacks: labels, page removal, one
// selection per tab press, the check mark, moving pages between stacks, and
// what a record owns and makes on first use.

#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>
#include <functional>

#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "process/settings/settingskeys.h"
#include "view/imagerecord.h"
#include "view/imagestack.h"
#include "view/imageviewer.h"
#include "viewtest.h"

using namespace viewtest;

namespace {

// Records with their viewers, named "a.tif", "b.tif", ...
struct Pages {
    std::vector<std::unique_ptr<ImageRecord>> records;
    explicit Pages(int n) {
        for (int i = 0; i < n; ++i) {
            auto record = std::make_unique<ImageRecord>();
            auto image = makeImage(8, 8, gradient);
            image->metadata().setPath(QString("/photos/%1.tif").arg(QChar('a' + i)));
            record->setViewer(new ImageViewer(image.get()));
            record->setImage(std::move(image));
            records.push_back(std::move(record));
        }
    }
    ImageViewer* viewer(int i) const { return records[size_t(i)]->viewer(); }
    JImage* image(int i) const { return records[size_t(i)]->image(); }
    void addTo(ImageStack& stack) const {
        for (const auto& r : records)
            stack.addPage(r->viewer(), r->image()->metadata().fileName());
    }
};

QStringList labels(const ImageStack& stack) {
    QStringList l;
    for (int i = 0; i < stack.count(); ++i)
        l << stack.tabBar()->tabText(i);
    return l;
}

}  // namespace

TEST(ImageStackLabel, CutAfter32Characters) {
    const QString s32(32, 'x'), s33 = s32 + "y";
    EXPECT_EQ(ImageStack::elideLabel(s32), s32);
    EXPECT_EQ(ImageStack::elideLabel(s33), s32 + "...");
    EXPECT_EQ(ImageStack::elideLabel(""), "");
    // Cutting again keeps the cut label.
    EXPECT_EQ(ImageStack::elideLabel(s32 + "..."), s32 + "...");
}

TEST_F(ViewTest, RemovingPagesShowsTheFirstRemaining) {
    Pages pages(3);
    ImageStack stack;
    pages.addTo(stack);
    stack.showPage(pages.viewer(2));
    EXPECT_EQ(stack.currentPage(), pages.viewer(2));
    stack.removePage(pages.viewer(2));
    EXPECT_EQ(labels(stack), (QStringList{"a.tif", "b.tif"}));
    EXPECT_EQ(stack.currentPage(), pages.viewer(0));
    // The page is neither deleted nor reparented; a page held elsewhere is
    // ignored.
    EXPECT_EQ(pages.viewer(2)->parentWidget(), pages.viewer(0)->parentWidget());
    stack.removePage(pages.viewer(2));
    EXPECT_EQ(stack.count(), 2);
    stack.removePage(pages.viewer(0));
    stack.removePage(pages.viewer(1));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(stack.currentPage(), nullptr);
}

TEST_F(ViewTest, EveryTabPressSelectsOnceCurrentOrNot) {
    Pages pages(3);
    ImageStack stack;
    stack.resize(500, 300);
    pages.addTo(stack);
    stack.show();
    std::vector<JImage*> selected;
    QObject::connect(&stack, &ImageStack::onSelectPage, [&](JImage* i) { selected.push_back(i); });
    QTabBar* bar = stack.tabBar();
    auto pressTab = [&](int i) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    };

    pressTab(0);  // current already
    pressTab(2);  // not current: it becomes current
    EXPECT_EQ(selected, (std::vector<JImage*>{pages.image(0), pages.image(2)}));
    EXPECT_EQ(stack.currentPage(), pages.viewer(2));
    EXPECT_TRUE(pages.viewer(2)->isVisible());

    // A receiver that activates the image the way the main window does.
    QObject::connect(&stack, &ImageStack::onSelectPage, [&](JImage* i) {
        for (int k = 0; k < 3; ++k)
            if (pages.image(k) == i)
                stack.showPage(pages.viewer(k));
    });
    selected.clear();
    pressTab(1);
    EXPECT_EQ(selected, (std::vector<JImage*>{pages.image(1)}));
    EXPECT_EQ(stack.currentPage(), pages.viewer(1));

    // The stack's own changes report nothing; presses beside the tabs
    // neither.
    selected.clear();
    stack.showPage(pages.viewer(0));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 2, bar->height() / 2));
    EXPECT_TRUE(selected.empty());
}

// A tab the tab bar makes current on its own (the wheel, a key) is reported
// once, so that the receiver can make its image the one commands act on; the
// stack's own changes (adding, showing, removing pages) are not.
TEST_F(ViewTest, TheTabBarsOwnChangesAreReported) {
    Pages pages(3);
    ImageStack stack;
    stack.resize(500, 300);
    std::vector<JImage*> selected;
    QObject::connect(&stack, &ImageStack::onSelectPage, [&](JImage* i) { selected.push_back(i); });
    pages.addTo(stack);
    stack.show();
    stack.showPage(pages.viewer(2));
    stack.removePage(pages.viewer(1));
    stack.addPage(pages.viewer(1), "b.tif");
    EXPECT_TRUE(selected.empty());
    // Tabs a, c, b; the removal showed a.
    ASSERT_EQ(stack.currentPage(), pages.viewer(0));

    QTabBar* bar = stack.tabBar();
    auto wheel = [&](int delta) {
        const QPointF at = bar->tabRect(0).center();
        QWheelEvent event(at, bar->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &event);
    };
    const struct {
        const char* way;
        std::function<void()> act;
        int shown;  // the record whose page is shown and reported
    } ways[] = {
        {"wheel down", [&] { wheel(-120); }, 2},
        {"wheel down again", [&] { wheel(-120); }, 1},
        {"key left", [&] { QTest::keyClick(bar, Qt::Key_Left); }, 2},
        {"wheel up", [&] { wheel(120); }, 0},
        {"key right", [&] { QTest::keyClick(bar, Qt::Key_Right); }, 2},
    };
    for (const auto& w : ways) {
        selected.clear();
        w.act();
        EXPECT_EQ(stack.currentPage(), pages.viewer(w.shown)) << w.way;
        EXPECT_EQ(selected, std::vector<JImage*>{pages.image(w.shown)}) << w.way;
    }
}

TEST_F(ViewTest, HighlightMarksOnlyTheImagesTab) {
    Pages pages(3);
    ImageStack stack;
    pages.addTo(stack);
    stack.highlight(pages.image(1));
    EXPECT_TRUE(stack.tabBar()->tabIcon(0).isNull());
    ASSERT_FALSE(stack.tabBar()->tabIcon(1).isNull());
    EXPECT_TRUE(stack.tabBar()->tabIcon(2).isNull());
    EXPECT_EQ(stack.tabBar()->iconSize(), QSize(12, 12));
    stack.highlight(pages.image(2));
    EXPECT_TRUE(stack.tabBar()->tabIcon(1).isNull());
    EXPECT_FALSE(stack.tabBar()->tabIcon(2).isNull());
    stack.highlight(nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(stack.tabBar()->tabIcon(i).isNull()) << i;
}

TEST_F(ViewTest, PagesMoveBetweenStacksWithTheirLabels) {
    Pages pages(3);
    ImageStack first, second;
    pages.addTo(first);
    second.fillFrom(first);
    EXPECT_EQ(labels(second), (QStringList{"a.tif"}));
    EXPECT_EQ(labels(first), (QStringList{"b.tif", "c.tif"}));
    // Nothing into a stack that has a page, nothing from a single page.
    second.fillFrom(first);
    EXPECT_EQ(second.count(), 1);
    ImageStack third;
    third.fillFrom(second);
    EXPECT_EQ(third.count(), 0);

    first.moveAllPagesFrom(second);
    EXPECT_EQ(labels(first), (QStringList{"b.tif", "c.tif", "a.tif"}));
    EXPECT_EQ(second.count(), 0);
    EXPECT_EQ(pages.viewer(0)->parentWidget(), pages.viewer(1)->parentWidget());

    pages.image(0)->metadata().setPath("/photos/" + QString(40, 'n') + ".tif");
    first.updateTabs();
    EXPECT_EQ(first.tabBar()->tabText(2), QString(32, 'n') + "...");
}

TEST_F(ViewTest, DeletingARecordTakesItsViewerAndTabAway) {
    Pages pages(2);
    ImageStack stack;
    pages.addTo(stack);
    QPointer<ImageViewer> viewer = pages.viewer(0);
    pages.records[0].reset();
    EXPECT_TRUE(viewer.isNull());
    EXPECT_EQ(labels(stack), (QStringList{"b.tif"}));
    EXPECT_EQ(stack.currentPage(), pages.viewer(1));
}

TEST_F(ViewTest, RecordMakesProfileAndSettingsOnceUnderTheSharpeningRule) {
    appSettings()->writeEntry(SettingsKey::kUsmDefaultZero, false);
    ImageRecord plain;
    EXPECT_EQ(plain.metadata(), nullptr);
    JNoiseProfile* profile = plain.profile();
    JFilterSettings* settings = plain.filterSettings();
    EXPECT_EQ(plain.profile(), profile);
    EXPECT_EQ(plain.filterSettings(), settings);
    const float factoryAmount = JFilterSettings().usmAmount();
    EXPECT_FLOAT_EQ(settings->usmAmount(), factoryAmount);
    ASSERT_NE(factoryAmount, 1.0f);

    // Made after the setting is on: no sharpening; made before: kept.
    appSettings()->writeEntry(SettingsKey::kUsmDefaultZero, true);
    EXPECT_FLOAT_EQ(plain.filterSettings()->usmAmount(), factoryAmount);
    ImageRecord zero;
    EXPECT_FLOAT_EQ(zero.filterSettings()->usmAmount(), 1.0f);
    EXPECT_FLOAT_EQ(zero.profile()->filterSettings().usmAmount(), 1.0f);
    // The settings copy the profile's, the preview rectangle aside.
    EXPECT_EQ(zero.filterSettings()->strength(0), zero.profile()->filterSettings().strength(0));
    appSettings()->removeEntry(SettingsKey::kUsmDefaultZero);

    auto image = makeImage(4, 4, gradient);
    JImage* raw = image.get();
    plain.setImage(std::move(image));
    EXPECT_EQ(plain.metadata(), &raw->metadata());
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
