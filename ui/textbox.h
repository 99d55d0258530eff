#pragma once
// The read-only text viewer for reports and logs (profile installation, the
// automatic-processing log): the text in a browser, and "Okay". A report's
// lines stay unwrapped; a plain-text log's wrap at the box's width, so that
// every line can be read to its end.
//
// GUI thread only. Callers use showText; the box itself is built and run by
// the Prompts seam.

#include <QDialog>

class QTextBrowser;

class TextBox : public QDialog {
    Q_OBJECT
public:
    // The text as rich text when it looks like it, else plain, unwrapped;
    // with Qt::PlainText always plain, and wrapped.
    TextBox(QWidget* parent, const QString& text, bool scrollToEnd,
            Qt::TextFormat format = Qt::AutoText);

    // Shows the text modally (parent may be null) until the user closes it,
    // opened at the end of the text when asked, else at the beginning.
    static void showText(const QString& text, QWidget* parent, bool scrollToEnd);

    QTextBrowser* view() const { return textView; }

protected:
    // Scrolling waits for the first showing: only then is the text laid out
    // at its final width.
    void showEvent(QShowEvent* event) override;

private:
    QTextBrowser* textView;
    bool m_scrollToEnd;
};
