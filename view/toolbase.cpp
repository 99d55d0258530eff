/*
 * Builds the shell that tool panels share: a header strip at the top of a vertical layout, plus
 * title, help and enabling behaviour. The constructor gets its strip from the static makeHeader
 * and keeps the label and help button it returns. The label is the only store of the title, so
 * setTitle and title both go through it.
 */
#include "view/toolbase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/appcontext.h"
#include "ui/guikit.h"

ToolBase::ToolBase(QWidget* parent) : QFrame(parent) {
    m_toolLayout = new QVBoxLayout(this);
    m_toolLayout->setContentsMargins(0, 0, 0, 0);
    const Header header = makeHeader(this, QString());
    m_titleLabel = header.title;
    m_helpButton = header.help;
    m_toolLayout->addWidget(header.frame);
}

ToolBase::~ToolBase() = default;

// ToolStack::addTool copies the title to the panel's button once, so set it before adding the
// panel; later changes reach the header only.
void ToolBase::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

QString ToolBase::title() const {
    return m_titleLabel->text();
}

void ToolBase::helpLinkClicked(const QString& link) {
    AppContext::showHelp(link);
}

void ToolBase::setToolEnabled(bool on) {
    setEnabled(on);
    // The button sits in the stack's column, not inside the panel, so disabling the panel does not
    // reach it. It is null until a stack adopts the panel.
    if (m_button)
        m_button->setEnabled(on);
}

ToolBase::Header ToolBase::makeHeader(QWidget* panel, const QString& title) {
    const QColor colour = mixColors(panel->palette());
    auto paintBackground = [&](QWidget* w) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    };
    Header h;
    h.frame = new QFrame(panel);
    paintBackground(h.frame);
    QFont font = h.frame->font();
    font.setPointSize(AppContext::fontPointSize() + 1);
    font.setBold(true);

    h.title = new QLabel(title, h.frame);
    paintBackground(h.title);
    h.title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    h.title->setMargin(2);
    h.title->setFont(font);

    h.help = makeIconButton18(QStringLiteral("help3.png"), h.frame, false);
    h.help->setText(tr("Click for overview"));
    h.help->setToolTip(tr("Click for overview"));

    auto* layout = new QHBoxLayout(h.frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(h.title);
    layout->addWidget(h.help);
    layout->addSpacing(8);
    return h;
}
