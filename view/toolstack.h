#pragma once
// A column of square toggle buttons, one per tool panel, beside a page stack
// that shows one panel at a time. The stack tells its current panel about
// raises and image changes, gives it idle turns, enables and disables all
// its panels, and relays the panels' mouse tools to the main window. The main
// window holds two and moves the panels from index 4 on between them as its
// height crosses 700 pixels.
//
// Calls on a panel alternate activate() and deactivate(), starting with
// activate(); idle() comes only between them; setToolEnabled at any time.
// A panel that moves to the other stack while current stays current there
// (or, when that stack has one, is deactivated): a stack never forwards to a
// panel it no longer holds.
//
// Threads: GUI thread only. Ownership: panels belong to the page stack,
// buttons to the button column; the stack frees only its list.

#include <QFrame>
#include <QString>
#include <vector>

class ImageRecord;
#include "view/jmousetool.h"
class QButtonGroup;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ToolBase;

class ToolStack : public QFrame {
    Q_OBJECT
public:
    explicit ToolStack(QWidget* parent = nullptr);
    ~ToolStack() override;

    // Puts the panel into this stack, hidden and not current, with a button
    // showing the named image and the panel's title as its label.
    QToolButton* addTool(ToolBase* tool, const QString& iconName);
    // Makes a panel of this stack current: the old current panel is
    // deactivated (the panel itself too when it is already current), pending
    // events other than user input are handled so that the panel is shown,
    // then it is activated. Panels of the other stack are ignored.
    void raiseTool(ToolBase* tool);

    ToolBase* currentTool() const { return m_current; }
    ImageRecord* image() const { return m_record; }
    int count() const { return int(m_tools.size()); }
    ToolBase* tool(int index) const;
    QToolButton* toolButton(int index) const;
    int indexOf(const ToolBase* tool) const;
    // The button group's id of a panel's button (its index in this stack).
    int buttonId(const ToolBase* tool) const;
    QStackedWidget* pages() const { return m_widgetStack; }

    // Moves the panel at `index` of the source here, at the end; nothing is
    // activated or deactivated except a moved current panel that this stack
    // cannot take as its own current.
    void moveTool(ToolStack& source, int index);
    // Called on the stack that gives panels away: the panels from `index` on
    // go to `other` in their order; `other` raises the current panel it was
    // given, else its first; this stack keeps its current panel or raises
    // its first.
    void moveToolsFrom(ToolStack& other, int index);
    // Takes every panel of `other` back, appended in order.
    void moveToolsBack(ToolStack& other);

public slots:
    void activateImage(ImageRecord* record);
    void idle(bool enabled);

signals:
    void onSetMouseTool(JMouseTool* tool);

protected slots:
    void selectTool(int id);
    void setMouseTool(JMouseTool* tool);

private:
    struct Entry {
        ToolBase* tool;
        QToolButton* button;
    };
    // After panels moved: a checked button stays as it is; with none, the
    // first panel is raised.
    void fixUpCurrent();
    // Keeps button ids equal to list positions.
    void renumberButtons();

    QFrame* m_buttonColumn;
    QButtonGroup* m_buttonGroup;
    QVBoxLayout* m_buttonLayout;
    QStackedWidget* m_widgetStack;
    QWidget* m_emptyPage;  // shown until a panel is raised
    ToolBase* m_current = nullptr;
    QToolButton* m_currentButton = nullptr;
    ImageRecord* m_record = nullptr;
    std::vector<Entry> m_tools;
};
