#include "ui/textbox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

TextBox::TextBox(QWidget* parent, const QString& text, bool scrollToEnd, Qt::TextFormat format)
    : QDialog(parent), m_scrollToEnd(scrollToEnd) {
    setObjectName(QStringLiteral("textbox"));
    setWindowTitle(QStringLiteral("Calvora"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);
    textView = new QTextBrowser(this);
    textView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    textView->setMinimumSize(500, 400);
    textView->setLineWrapMode(QTextEdit::NoWrap);
    if (format == Qt::PlainText)
        textView->setPlainText(text);
    else
        textView->setText(text);
    layout->addWidget(textView);
    layout->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* okay = new QPushButton(tr("Okay"), this);
    okay->setDefault(true);
    okay->setAutoDefault(true);
    buttons->addWidget(okay);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(okay, &QPushButton::clicked, this, &QDialog::accept);
}

void TextBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_scrollToEnd)
        return;
    textView->moveCursor(QTextCursor::End);
    textView->verticalScrollBar()->setValue(textView->verticalScrollBar()->maximum());
    textView->horizontalScrollBar()->setValue(0);
}
