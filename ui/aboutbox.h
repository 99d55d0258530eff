#pragma once
// The about box: product name, version and the maker's notice, "Okay".
// GUI thread only; callers build it, run it through the Prompts seam and
// delete it.

#include <QDialog>

class QTextBrowser;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // The version is the application context's, read each time a box is built.
    explicit AboutBox(QWidget* parent);

    QTextBrowser* view() const { return textView; }

private:
    QTextBrowser* textView;
};
