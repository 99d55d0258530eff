/*
 * Builds a dialog of fixed rich text with the running version filled in, above a centred button
 * that closes it as accepted. The text is made once, in the constructor, so an open box does not
 * follow later changes.
 */
#include "ui/aboutbox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "process/settings/appsettings.h"

namespace {

QString aboutText(const QString& version) {
    // The opening paragraph only makes room above the product line.
    return QStringLiteral(
               "<p> &nbsp; </p>"
               "<p align=center><b>Calvora</b>&trade;<b> %1</b><br>"
               "Quick, easy, and effective noise removal for digital images</p>"
               "<p align=center>Copyright &copy; Tarnwick.<br>"
               "All rights reserved.<br>"
               "Built with the Qt toolkit<br>"
               "and libjpeg-turbo.<br>"
               "Press F2 over a control for its help.</p>")
        .arg(version);
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Calvora"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    textView = new QTextBrowser(this);
    // The text takes all spare room, so the button row keeps its height at the bottom when the box
    // grows.
    textView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    textView->setHtml(aboutText(AppSettings::version()));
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

    // Each dimension is raised to 340 on its own: a hint of 400 by 200 opens as 400 by 340.
    resize(minimumSizeHint().expandedTo(QSize(340, 340)));
}
