// The four image stacks and their layouts on their own: which stacks show
// and how the pages spread over them.

#include <QFrame>
#include <QTabBar>
#include <functional>
#include <memory>
#include <vector>

#include "app/imagestacks.h"
#include "imageio/jimage.h"
#include "support/guitest.h"
#include "view/imagestack.h"
#include "view/imageviewer.h"

namespace {

// Runs ImageStacks inside a bare frame, without a main window, and reads back how many pages each
// stack holds and which stacks show. A test calls make for a new area with all pages in the first
// stack, applies layouts or page calls, then compares. The viewers are given raw pointers to the
// images, which the fixture therefore owns and keeps until the area is gone.
class ImageStacksTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        presetQuickStart();
        ASSERT_TRUE(AppContext::create());
    }
    void TearDown() override {
        // The area goes before the images because the viewers made under it point at them, and
        // both go before the base class takes down its part.
        area.reset();
        images.clear();
        GuiTest::TearDown();
    }
    // A fresh area with `pages` pages in the first stack.
    ImageStacks& make(int pages) {
        area = std::make_unique<QFrame>();
        stacks = std::make_unique<ImageStacks>(area.get());
        for (int i = 0; i < pages; ++i) {
            // Images add up over repeated calls in one test, so an index into them matches the
            // page number after the first call only.
            images.push_back(std::make_unique<JImage>(8, 6));
            auto* viewer = new ImageViewer(images.back().get(), area.get());
            (*stacks)[0]->addPage(viewer, QString::number(i));
        }
        return *stacks;
    }
    std::vector<int> counts() const {
        std::vector<int> c;
        for (ImageStack* s : *stacks)
            c.push_back(s->count());
        return c;
    }
    // Asks isHidden because the area itself is never shown: isVisible would be false for each
    // stack, whatever the layout.
    std::vector<bool> shown() const {
        std::vector<bool> v;
        for (ImageStack* s : *stacks)
            v.push_back(!s->isHidden());
        return v;
    }

    std::vector<std::unique_ptr<JImage>> images;
    std::unique_ptr<QFrame> area;
    std::unique_ptr<ImageStacks> stacks;
};

TEST_F(ImageStacksTest, LayoutsShowTheirStacksAndSpreadThePages) {
    using Layout = std::function<void(ImageStacks&)>;
    struct Case {
        const char* name;
        int pages;
        // Applied in order to the same area, so a case can test a change from one layout to
        // another.
        std::vector<Layout> steps;
        std::vector<int> counts;
        std::vector<bool> shown;
    };
    const Layout single = &ImageStacks::single, splitH = &ImageStacks::splitH,
                 splitV = &ImageStacks::splitV, split4 = &ImageStacks::split4;
    // Side by side uses stacks 0 and 1, one above the other uses 0 and 2. From a single stack of
    // four pages just one moves over, giving 3 and 1, but coming from four-way the pages pair up
    // as 2 and 2.
    const Case cases[] = {
        {"as made", 4, {}, {4, 0, 0, 0}, {true, false, false, false}},
        {"four-way", 4, {split4}, {1, 1, 1, 1}, {true, true, true, true}},
        {"four-way, one page", 1, {split4}, {1, 0, 0, 0}, {true, true, true, true}},
        {"side by side", 4, {splitH}, {3, 1, 0, 0}, {true, true, false, false}},
        {"one above the other", 4, {splitV}, {3, 0, 1, 0}, {true, false, true, false}},
        {"four-way, then single", 4, {split4, single}, {4, 0, 0, 0}, {true, false, false, false}},
        // The lower stacks give their pages to the upper ones.
        {"four-way, then side by side",
         4,
         {split4, splitH},
         {2, 2, 0, 0},
         {true, true, false, false}},
        {"four-way, then one above the other",
         4,
         {split4, splitV},
         {2, 0, 2, 0},
         {true, false, true, false}},
    };
    for (const Case& c : cases) {
        // A new area per case, so no pages or layout carry over from the case before.
        ImageStacks& s = make(c.pages);
        for (const Layout& step : c.steps)
            step(s);
        EXPECT_EQ(counts(), c.counts) << c.name;
        EXPECT_EQ(shown(), c.shown) << c.name;
    }
}

TEST_F(ImageStacksTest, TheActivePageComesUpWhereverItIs) {
    ImageStacks& s = make(3);
    ImageViewer* second = s[0]->page(1);
    ASSERT_NE(second, nullptr);
    s.showActive(second, images[2].get());
    EXPECT_EQ(s[0]->currentPage(), second);
    s.removePage(second);
    for (ImageStack* stack : s)
        EXPECT_LT(stack->indexOf(second), 0);
    // removePage takes the viewer out of the stacks without deleting it, so the test has to.
    delete second;
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
