/*
 * Keeps a list of panels in step with a button group, a button column and a page stack, and routes
 * control to one current panel. A button press arrives as an id, which is the list index, and
 * leads to raiseTool, the place where a panel is normally switched. Image changes and idle turns
 * go to the current panel, which reads the image back through its stack. Moving panels between two
 * stacks must update the list, ids, pages and current panel together.
 */
#include "view/toolstack.h"

#include <QAbstractEventDispatcher>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/guikit.h"
#include "view/toolbase.h"

namespace {
// How long a raise lets pending events run so that the panel is shown
// before it activates.
constexpr int kRaiseEventsMs = 3000;
}  // namespace

// Defined here, beside the stack it asks, so that the panel's file need not
// know the stack's.
ImageRecord* ToolBase::image() const {
    return m_stack ? m_stack->image() : nullptr;
}

ToolStack::ToolStack(QWidget* parent) : QFrame(parent) {
    m_buttonColumn = new QFrame(this);
    m_buttonColumn->setFrameShape(QFrame::Panel);
    m_buttonColumn->setFrameShadow(QFrame::Sunken);
    m_buttonColumn->setLineWidth(1);
    m_buttonColumn->setMinimumWidth(32);
    m_buttonColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_buttonLayout = new QVBoxLayout(m_buttonColumn);
    m_buttonLayout->setContentsMargins(2, 2, 2, 2);
    m_buttonLayout->setSpacing(2);
    // The stretch stays last: buttons are inserted before it, which packs them at the top of the
    // column.
    m_buttonLayout->addStretch();

    m_widgetStack = new QStackedWidget(this);
    m_widgetStack->setFrameShape(QFrame::StyledPanel);
    m_widgetStack->setFrameShadow(QFrame::Sunken);
    m_widgetStack->setLineWidth(1);
    m_widgetStack->setMinimumWidth(150);
    // A stack shows no panel until one is raised.
    m_emptyPage = new QWidget(m_widgetStack);
    m_widgetStack->addWidget(m_emptyPage);

    m_buttonGroup = new QButtonGroup(m_buttonColumn);
    m_buttonGroup->setExclusive(true);
    // idPressed comes from a press, not from setChecked, so checking a button in raiseTool does
    // not start another raise.
    connect(m_buttonGroup, &QButtonGroup::idPressed, this, &ToolStack::selectTool);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_buttonColumn);
    layout->addWidget(m_widgetStack);
}

ToolStack::~ToolStack() = default;

// Null for an index out of range; selectTool relies on this to ignore an unknown id.
ToolBase* ToolStack::tool(int index) const {
    return index >= 0 && index < count() ? m_tools[size_t(index)].tool : nullptr;
}

QToolButton* ToolStack::toolButton(int index) const {
    return index >= 0 && index < count() ? m_tools[size_t(index)].button : nullptr;
}

int ToolStack::indexOf(const ToolBase* tool) const {
    for (int i = 0; i < count(); ++i)
        if (m_tools[size_t(i)].tool == tool)
            return i;
    return -1;
}

int ToolStack::buttonId(const ToolBase* tool) const {
    const int i = indexOf(tool);
    return i < 0 ? -1 : m_buttonGroup->id(m_tools[size_t(i)].button);
}

QToolButton* ToolStack::addTool(ToolBase* tool, const QString& iconName) {
    QToolButton* button = makeToolButton(iconName, m_buttonColumn, true);
    button->setText(tool->title());
    button->setToolTip(tool->title());

    // Drops every earlier receiver of the signal, so that after the connect below a mouse tool is
    // relayed once, by this stack.
    disconnect(tool, &ToolBase::onSetMouseTool, nullptr, nullptr);
    tool->hide();
    m_widgetStack->addWidget(tool);
    tool->setStack(this);
    tool->setButton(button);
    connect(tool, &ToolBase::onSetMouseTool, this, &ToolStack::setMouseTool);

    m_tools.push_back({tool, button});
    const int n = count();
    // The new entry is last, so its id is n - 1. The same number is its layout position, just
    // before the stretch: the third panel gets id 2 and position 2.
    m_buttonGroup->addButton(button, n - 1);
    m_buttonLayout->insertWidget(n - 1, button);
    return button;
}

void ToolStack::raiseTool(ToolBase* tool) {
    if (indexOf(tool) < 0)
        return;
    if (m_current)
        m_current->deactivate();
    // Cleared before events run: a timer may call idle or activateImage during the pass, and
    // neither may reach a panel that is deactivated or not yet activated.
    m_current = nullptr;
    m_currentButton = nullptr;
    m_widgetStack->setCurrentWidget(tool);
    // Only events that cannot raise another panel: no user input, so no
    // button press re-enters here.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kRaiseEventsMs);
    // The pass may have moved panels between the stacks.
    const int i = indexOf(tool);
    // The index is looked up again because the earlier one may be stale; a panel that has left
    // must not become current here.
    if (i < 0)
        return;
    m_tools[size_t(i)].button->setChecked(true);
    m_current = tool;
    m_currentButton = m_tools[size_t(i)].button;
    tool->activate();
}

void ToolStack::selectTool(int id) {
    if (ToolBase* t = tool(id))
        raiseTool(t);
}

void ToolStack::setMouseTool(JMouseTool* tool) {
    emit onSetMouseTool(tool);
}

// The order matters: deactivate still sees the old image through image(), activate sees the new
// one. With no current panel the record is just kept for the next raise.
void ToolStack::activateImage(ImageRecord* record) {
    if (m_current)
        m_current->deactivate();
    m_record = record;
    if (m_current)
        m_current->activate();
}

// Enabling goes to every panel, current or not; only the current one gets the idle turn, and only
// while enabled.
void ToolStack::idle(bool enabled) {
    for (const Entry& e : m_tools)
        e.tool->setToolEnabled(enabled);
    if (enabled && m_current)
        m_current->idle();
}

void ToolStack::moveTool(ToolStack& source, int index) {
    if (&source == this || index < 0 || index >= source.count())
        return;
    // A copy, since the erase below would invalidate a reference into the list.
    const Entry entry = source.m_tools[size_t(index)];
    source.m_tools.erase(source.m_tools.begin() + index);
    // Entries behind the gap moved down by one, so their button ids must follow or a press would
    // select the wrong panel.
    source.renumberButtons();
    const bool wasCurrent = source.m_current == entry.tool;
    if (wasCurrent) {
        source.m_current = nullptr;
        source.m_currentButton = nullptr;
    }

    // An exclusive group keeps its checked button checked: leave it first.
    source.m_buttonGroup->removeButton(entry.button);
    // Joining an exclusive group while checked would uncheck the button of this stack's own
    // current panel.
    entry.button->setChecked(false);
    entry.button->setParent(m_buttonColumn);
    // Changing a widget's parent hides it, so the button has to be shown again.
    entry.button->show();
    entry.button->setEnabled(true);

    entry.tool->hide();
    m_widgetStack->addWidget(entry.tool);
    entry.tool->setStack(this);
    entry.tool->setToolEnabled(true);

    m_tools.push_back(entry);
    const int n = count();
    m_buttonGroup->addButton(entry.button, n - 1);
    m_buttonLayout->insertWidget(n - 1, entry.button);

    if (wasCurrent) {
        // No activate call here: the panel was already activated in the source, and a second call
        // would break the alternation with deactivate.
        if (!m_current) {
            // It stays current, here.
            m_current = entry.tool;
            m_currentButton = entry.button;
            m_widgetStack->setCurrentWidget(entry.tool);
            entry.button->setChecked(true);
        } else {
            // This stack already has a current panel, so the newcomer's earlier activate is closed
            // here.
            entry.tool->deactivate();
        }
    }
}

void ToolStack::moveToolsFrom(ToolStack& other, int index) {
    index = std::max(index, 0);
    // Each move closes the gap, so the same index is used every time: with 7 panels and index 4,
    // the panels at 4, 5 and 6 each leave from position 4, in order. A negative index counts as 0
    // and moves all.
    while (count() > index)
        other.moveTool(*this, index);
    // If the receiver's current panel is raised again, it is deactivated and then activated, so
    // the calls still alternate.
    if (other.count() > 0)
        other.raiseTool(other.m_current ? other.m_current : other.tool(0));
    fixUpCurrent();
}

void ToolStack::moveToolsBack(ToolStack& other) {
    // Taking the first panel each time keeps the order, and the loop ends when the other stack is
    // empty.
    while (other.count() > 0)
        moveTool(other, 0);
    fixUpCurrent();
}

void ToolStack::fixUpCurrent() {
    // No button is checked when the current panel was moved away or none was ever raised. An empty
    // stack is then left without a current panel.
    if (QAbstractButton* checked = m_buttonGroup->checkedButton()) {
        checked->setChecked(true);
        return;
    }
    if (count() > 0)
        raiseTool(tool(0));
}

void ToolStack::renumberButtons() {
    for (int i = 0; i < count(); ++i)
        m_buttonGroup->setId(m_tools[size_t(i)].button, i);
}
