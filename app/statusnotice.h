#pragma once
// A notice in the main window's status bar that stays until it is cleared or
// the user dismisses it with its "×" button: a save that wrote less than the
// image held says so here, and the next save clears it. The bar's own text is
// a temporary message, which the status tip of a tool button or a menu entry
// under the pointer replaces for good; the notice is one of the bar's
// permanent widgets, which neither a status tip nor a progress message hides.
// Hidden while it says nothing.
//
// The notice takes the width of its longest line where the bar has room;
// in a narrower bar its lines wrap, at blanks where they can and anywhere in
// a word too long for the width (a long file name), their continuations
// indented, and the bar grows to show them all. Only past kMostLines lines
// is the rest cut, a last line then saying how many more lines there are
// and that the tool tip, which always holds the whole text, shows them.
//
// GUI thread only. Ownership: a Qt child of the status bar it is put into.

#include <QStringList>
#include <QWidget>

class QFont;
class QLabel;
class QStatusBar;
class QToolButton;

class StatusNotice : public QWidget {
    Q_OBJECT
public:
    // The most lines the notice takes in the bar.
    static constexpr int kMostLines = 6;

    // Puts the notice into `bar`, left of the permanent widgets added after it.
    explicit StatusNotice(QStatusBar* bar);

    // Shows the lines, one below the other; no lines clears the notice.
    void tell(const QStringList& lines);
    void clear();
    // What the notice says, whole; empty when it says nothing.
    QString text() const;

    QLabel* label() const { return m_label; }
    QToolButton* dismissButton() const { return m_dismiss; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The lines `text` shows as in `width` pixels of `font`: each of its
    // lines wrapped at blanks, or anywhere in a word wider than `width`, its
    // continuations indented, at most `mostLines` of them; when more would
    // follow, the last of them is "(2 more lines: point here to read them)",
    // cut to the width if it must be.
    static QStringList wrapped(const QString& text, const QFont& font, int width, int mostLines);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The label's width in a notice `width` pixels wide.
    int labelWidth(int width) const;
    // Wraps the text into the label for the notice's width.
    void fit();

    QLabel* m_label;
    QToolButton* m_dismiss;
    QString m_text;
};
