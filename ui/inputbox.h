#pragma once
// The one-line text prompt ("Specify child directory name", "Enter suffix for
// file names"): a prompt above a line editor, "&Okay" and "&Cancel".
//
// GUI thread only. Callers use getText; the box itself is built and run by
// the Prompts seam.

#include <QDialog>

class QLabel;
class QLineEdit;

class InputBox : public QDialog {
    Q_OBJECT
public:
    InputBox(QWidget* parent, const QString& prompt, const QString& text);

    // The edited text after OK, empty but not null when the line is empty;
    // a null string after Cancel, Escape or closing the box.
    static QString getText(QWidget* parent, const QString& prompt, const QString& text);

    // The editor's text, never a null string.
    QString text() const;

private:
    QLabel* promptLabel;
    QLineEdit* lineEdit;
};
