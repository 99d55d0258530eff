// The tool-panel base and stack with panels that log what they are told:
// raises and re-raises, image changes, idle turns and enabling, moving
// panels between two stacks and back, and the mouse-tool relay.

#include <QButtonGroup>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "view/imagerecord.h"
#include "view/jscrolltool.h"
#include "view/toolbase.h"
#include "view/toolstack.h"
#include "viewtest.h"

namespace {

using Log = std::vector<std::string>;

// A panel that logs "name+" (with the image it sees: "name+ rec" or
// "name+ none"), "name-" and "name idle".
class Recorder : public ToolBase {
public:
    Recorder(const std::string& name, Log& log, ImageRecord* expected = nullptr)
        : m_name(name), m_log(log), m_expected(expected) {
        setTitle(QString::fromStdString("Panel " + name));
        m_control = new QLabel("control", this);
        toolLayout()->addWidget(m_control);
    }
    void activate() override {
        m_log.push_back(m_name + "+ " +
                        (image() ? (image() == m_expected ? "rec" : "other") : "none"));
        // The panel is shown before it is activated.
        m_shownAtActivate = !isHidden();
    }
    void deactivate() override { m_log.push_back(m_name + "-"); }
    void idle() override { m_log.push_back(m_name + " idle"); }
    QLabel* control() const { return m_control; }
    bool shownAtActivate() const { return m_shownAtActivate; }

private:
    std::string m_name;
    Log& m_log;
    ImageRecord* m_expected;
    QLabel* m_control;
    bool m_shownAtActivate = false;
};

// Keeps its button usable whatever the stack says.
class KeepsButton : public Recorder {
public:
    using Recorder::Recorder;
    void setToolEnabled(bool on) override {
        Recorder::setToolEnabled(on);
        if (button())
            button()->setEnabled(true);
    }
};

struct Fixture {
    Log log;
    ImageRecord record;
    QWidget window;
    ToolStack* first;
    ToolStack* second;
    std::vector<Recorder*> panels;
    explicit Fixture(int n) {
        auto* layout = new QVBoxLayout(&window);
        first = new ToolStack(&window);
        second = new ToolStack(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        for (int i = 0; i < n; ++i) {
            auto* p = new Recorder(std::to_string(i), log, &record);
            first->addTool(p, "gear.png");
            panels.push_back(p);
        }
        window.show();
    }
    Log take() { return std::exchange(log, {}); }
    std::vector<int> ids(ToolStack* s) const {
        std::vector<int> v;
        for (int i = 0; i < s->count(); ++i)
            v.push_back(s->buttonId(s->tool(i)));
        return v;
    }
    std::vector<std::string> names(ToolStack* s) const {
        std::vector<std::string> v;
        for (int i = 0; i < s->count(); ++i)
            v.push_back(s->tool(i)->title().toStdString());
        return v;
    }
};

// Panels and stacks need no documents: the plain widget fixture.
class ToolStackTest : public GuiTest {};

}  // namespace

TEST_F(ToolStackTest, HeaderHasTitleAndHelpButton) {
    Log log;
    Recorder panel("p", log);
    EXPECT_EQ(panel.title(), "Panel p");
    EXPECT_EQ(panel.toolLayout()->itemAt(0)->widget(), panel.titleLabel()->parentWidget());
    EXPECT_TRUE(panel.titleLabel()->font().bold());
    EXPECT_EQ(panel.helpButton()->toolTip(), "Click for overview");
    EXPECT_EQ(panel.helpButton()->size(), QSize(18, 18));
    EXPECT_EQ(panel.image(), nullptr);
    EXPECT_EQ(panel.stack(), nullptr);
}

TEST_F(ToolStackTest, AddedPanelsAreHiddenUntilRaised) {
    Fixture f(2);
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(f.first->currentTool(), nullptr);
    EXPECT_FALSE(f.panels[0]->isVisible());
    EXPECT_EQ(f.first->toolButton(1)->toolTip(), "Panel 1");
    EXPECT_EQ(f.first->toolButton(1)->size(), QSize(28, 28));
    EXPECT_TRUE(f.first->toolButton(1)->isCheckable());
    EXPECT_EQ(f.panels[1]->stack(), f.first);
    EXPECT_EQ(f.panels[1]->button(), f.first->toolButton(1));
}

TEST_F(ToolStackTest, RaisesAndImageChangesAlternateActivateAndDeactivate) {
    Fixture f(3);
    f.first->raiseTool(f.panels[0]);
    EXPECT_TRUE(f.panels[0]->shownAtActivate());
    f.first->raiseTool(f.panels[1]);
    EXPECT_EQ(f.take(), (Log{"0+ none", "0-", "1+ none"}));
    EXPECT_TRUE(f.first->toolButton(1)->isChecked());
    EXPECT_FALSE(f.first->toolButton(0)->isChecked());
    EXPECT_EQ(f.first->pages()->currentWidget(), f.panels[1]);

    // Pressing the current panel's button raises it again.
    QTest::mouseClick(f.first->toolButton(1), Qt::LeftButton);
    EXPECT_EQ(f.take(), (Log{"1-", "1+ none"}));
    QTest::mouseClick(f.first->toolButton(2), Qt::LeftButton);
    EXPECT_EQ(f.take(), (Log{"1-", "2+ none"}));

    // A panel of the other stack is not this stack's to raise.
    auto* stranger = new Recorder("x", f.log);
    f.second->addTool(stranger, "gear.png");
    f.first->raiseTool(stranger);
    EXPECT_TRUE(f.take().empty());
    EXPECT_EQ(f.first->currentTool(), f.panels[2]);

    f.first->activateImage(&f.record);
    f.first->activateImage(nullptr);
    EXPECT_EQ(f.take(), (Log{"2-", "2+ rec", "2-", "2+ none"}));
    // Panels that are not current hear nothing; they read image() later.
    f.first->activateImage(&f.record);
    f.take();
    EXPECT_EQ(f.panels[0]->image(), &f.record);
}

TEST_F(ToolStackTest, IdleEnablesPanelsAndGivesTheCurrentOneItsTurn) {
    Fixture f(2);
    auto* keeper = new KeepsButton("k", f.log);
    f.first->addTool(keeper, "gear.png");
    f.first->raiseTool(f.panels[1]);
    f.take();
    // A control the panel disabled itself stays disabled through the turns.
    f.panels[0]->control()->setEnabled(false);

    f.first->idle(false);
    EXPECT_TRUE(f.log.empty()) << "no idle turn while disabled";
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(f.first->tool(i)->isEnabled()) << i;
    EXPECT_FALSE(f.first->toolButton(0)->isEnabled());
    EXPECT_FALSE(f.first->toolButton(1)->isEnabled());
    EXPECT_TRUE(f.first->toolButton(2)->isEnabled()) << "the override keeps its button";

    f.first->idle(true);
    EXPECT_EQ(f.take(), (Log{"1 idle"}));
    EXPECT_TRUE(f.panels[0]->isEnabled());
    EXPECT_TRUE(f.first->toolButton(0)->isEnabled());
    EXPECT_FALSE(f.panels[0]->control()->isEnabled());
    EXPECT_TRUE(f.panels[1]->control()->isEnabled());
}

TEST_F(ToolStackTest, MovingPanelsAndBackKeepsIdsOrderAndOneCurrentEach) {
    Fixture f(7);
    f.first->raiseTool(f.panels[0]);
    f.take();
    f.first->moveToolsFrom(*f.second, 4);
    EXPECT_EQ(f.ids(f.first), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(f.ids(f.second), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(f.names(f.second), (std::vector<std::string>{"Panel 4", "Panel 5", "Panel 6"}));
    // The second's first panel is raised; the first keeps its current panel.
    EXPECT_EQ(f.take(), (Log{"4+ none"}));
    EXPECT_EQ(f.second->currentTool(), f.panels[4]);
    EXPECT_TRUE(f.second->toolButton(0)->isChecked());
    EXPECT_EQ(f.first->currentTool(), f.panels[0]);
    EXPECT_EQ(f.panels[5]->stack(), f.second);
    EXPECT_EQ(f.panels[5]->parentWidget(), f.second->pages());
    EXPECT_EQ(f.first->toolButton(0)->isChecked(), true);
    // Buttons work by their new ids.
    QTest::mouseClick(f.second->toolButton(2), Qt::LeftButton);
    EXPECT_EQ(f.take(), (Log{"4-", "6+ none"}));

    f.first->moveToolsBack(*f.second);
    EXPECT_EQ(f.second->count(), 0);
    EXPECT_EQ(f.ids(f.first), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(f.first->tool(i), f.panels[size_t(i)]) << i;
    // The panel current in the hidden stack stops being current; that stack
    // forwards nothing any more.
    EXPECT_EQ(f.take(), (Log{"6-"}));
    EXPECT_EQ(f.second->currentTool(), nullptr);
    f.second->activateImage(&f.record);
    f.second->idle(true);
    EXPECT_TRUE(f.log.empty());
    QTest::mouseClick(f.first->toolButton(6), Qt::LeftButton);
    EXPECT_EQ(f.take(), (Log{"0-", "6+ none"}));

    // An index at or beyond the count moves nothing.
    f.first->moveToolsFrom(*f.second, 9);
    EXPECT_EQ(f.first->count(), 7);
    EXPECT_TRUE(f.log.empty());
}

TEST_F(ToolStackTest, MovedCurrentPanelEndsActiveInItsNewStack) {
    Fixture f(7);
    f.first->raiseTool(f.panels[5]);
    f.take();
    f.first->moveToolsFrom(*f.second, 4);
    // It is raised again where it now lives, and the first stack raises its
    // own first panel, never reaching panel 5 again.
    EXPECT_EQ(f.take(), (Log{"5-", "5+ none", "0+ none"}));
    EXPECT_EQ(f.second->currentTool(), f.panels[5]);
    EXPECT_TRUE(f.second->toolButton(1)->isChecked());
    EXPECT_EQ(f.first->currentTool(), f.panels[0]);
    f.first->activateImage(&f.record);
    f.second->activateImage(&f.record);
    EXPECT_EQ(f.take(), (Log{"0-", "0+ rec", "5-", "5+ rec"}));
    f.first->idle(true);
    EXPECT_EQ(f.take(), (Log{"0 idle"}));
}

TEST_F(ToolStackTest, RelaysThePanelsMouseTools) {
    Fixture f(2);
    std::vector<JMouseTool*> relayed;
    QObject::connect(f.first, &ToolStack::onSetMouseTool,
                     [&](JMouseTool* t) { relayed.push_back(t); });
    JScrollTool tool;
    emit f.panels[1]->onSetMouseTool(&tool);
    emit f.panels[0]->onSetMouseTool(nullptr);
    EXPECT_EQ(relayed, (std::vector<JMouseTool*>{&tool, nullptr}));
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
