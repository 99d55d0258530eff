#pragma once
// The base of every tool panel: a frame with a header strip (bold title and a
// help button) above a vertical layout that the panel fills with its own
// controls. A panel lives in a ToolStack, which tells it when it becomes
// current (activate), stops being current (deactivate), when the active image
// changes while it is current (deactivate, then activate), gives it an idle
// turn every 100 ms while current, and enables or disables it.
//
// A panel reaches the image it works on only through image(), and hands a
// mouse tool to the image view by emitting onSetMouseTool (null withdraws it).
//
// Threads: GUI thread only. Ownership: the Qt parent chain; a panel belongs
// to the page stack of the ToolStack that holds it.

#include <QFrame>
#include <QString>

class ImageRecord;
#include "view/jmousetool.h"
class QLabel;
class QToolButton;
class QVBoxLayout;
class ToolStack;

class ToolBase : public QFrame {
    Q_OBJECT
public:
    explicit ToolBase(QWidget* parent = nullptr);
    ~ToolBase() override;

    void setTitle(const QString& title);
    QString title() const;

    // Set by the stack only.
    void setStack(ToolStack* stack) { m_stack = stack; }
    void setButton(QToolButton* button) { m_button = button; }
    ToolStack* stack() const { return m_stack; }
    QToolButton* button() const { return m_button; }
    QToolButton* helpButton() const { return m_helpButton; }
    QLabel* titleLabel() const { return m_titleLabel; }
    // The panel's main layout; its first item is the header.
    QVBoxLayout* toolLayout() const { return m_toolLayout; }

    // The active image of the panel's stack; null in no stack or with no
    // active image.
    ImageRecord* image() const;

    // The header strip: background halfway between the palette's button and
    // light colours, a bold title one point above the application font, and
    // the help button "Click for overview".
    struct Header {
        QFrame* frame;
        QLabel* title;
        QToolButton* help;
    };
    static Header makeHeader(QWidget* panel, const QString& title);

public slots:
    // The panel became current, or the active image changed while it is.
    virtual void activate() = 0;
    // The panel stops being current, or the active image is about to change.
    virtual void deactivate() = 0;
    // Every idle step while current and enabled; the base does nothing.
    virtual void idle() {}
    // A link of the panel's help text: opens the page.
    virtual void helpLinkClicked(const QString& link);
    // What the stack calls every idle step: enables or disables the panel
    // and its button. Panels that must keep their button usable override it.
    virtual void setToolEnabled(bool on);

signals:
    void onSetMouseTool(JMouseTool* tool);

private:
    QLabel* m_titleLabel;
    QVBoxLayout* m_toolLayout;
    ToolStack* m_stack = nullptr;     // not owned
    QToolButton* m_button = nullptr;  // owned by the stack's button column
    QToolButton* m_helpButton;
};
