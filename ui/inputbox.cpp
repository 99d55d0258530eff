/*
 * Lays out a prompt, an editor and two buttons by hand, and ends the dialog through accept or
 * reject. The text stays in the editor, so it can still be read once the dialog has closed.
 */
#include "ui/inputbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

InputBox::InputBox(QWidget* parent, const QString& prompt, const QString& text) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Calvora"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addStretch();
    promptLabel = new QLabel(prompt, this);
    // A prompt that contains markup characters is shown literally.
    promptLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(promptLabel);
    lineEdit = new QLineEdit(text, this);
    lineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(lineEdit);
    layout->addStretch();
    // One stretch above and two below put the prompt and editor about a third of the way down the
    // spare height.
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* okay = new QPushButton(tr("&Okay"), this);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    // The underlined letters are looks only: Alt+O must not answer for the user.
    okay->setShortcut(QKeySequence());
    // Must follow the construction with "&Cancel", since setting the text is what installs the Alt
    // shortcut.
    cancel->setShortcut(QKeySequence());
    okay->setDefault(true);
    okay->setAutoDefault(true);
    cancel->setAutoDefault(true);
    buttons->addWidget(okay);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(okay, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(minimumSizeHint().expandedTo(QSize(320, 140)));
    lineEdit->setFocus();
}

QString InputBox::text() const {
    const QString t = lineEdit->text();
    return t.isNull() ? QStringLiteral("") : t;
}
