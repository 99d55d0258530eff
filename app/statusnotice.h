#pragma once
// A notice in the main window's status bar that stays until it is cleared or
// the user dismisses it with its "×" button: a save that wrote less than the
// image held says so here, and the next save clears it. The bar's own text is
// a temporary message, which the status tip of a tool button or a menu entry
// under the pointer replaces for good; the notice is one of the bar's
// permanent widgets, which neither a status tip nor a progress message hides.
// Hidden while it says nothing.
//
// GUI thread only. Ownership: a Qt child of the status bar it is put into.

#include <QStringList>
#include <QWidget>

class QLabel;
class QStatusBar;
class QToolButton;

class StatusNotice : public QWidget {
    Q_OBJECT
public:
    // Puts the notice into `bar`, left of the permanent widgets added after it.
    explicit StatusNotice(QStatusBar* bar);

    // Shows the lines, one below the other; no lines clears the notice.
    void tell(const QStringList& lines);
    void clear();
    // What the notice says; empty when it says nothing.
    QString text() const;

    QLabel* label() const { return m_label; }
    QToolButton* dismissButton() const { return m_dismiss; }

private:
    QLabel* m_label;
    QToolButton* m_dismiss;
};
