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
    if (format == Qt::PlainText) {
        // A log's line ends with what happened (a reason after a file's
        // name): it wraps at the box's width, long names anywhere, rather
        // than run past the right edge, where the end would be cut off.
        textView->setLineWrapMode(QTextEdit::WidgetWidth);
        textView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        textView->setPlainText(text);
    } else {
        textView->setLineWrapMode(QTextEdit::NoWrap);
        textView->setText(text);
    }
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
