#include "app/statusnotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include "core/jex.h"

StatusNotice::StatusNotice(QStatusBar* bar) : QWidget(bar) {
    setObjectName(QStringLiteral("status notice"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_label = new QLabel(this);
    // A file's name is no markup.
    m_label->setTextFormat(Qt::PlainText);
    // The notice takes the width of its text where the bar has room; a long
    // name in a narrow window cuts the text rather than widen the window,
    // and the tool tip then holds all of it.
    m_label->setMinimumWidth(m_label->fontMetrics().averageCharWidth() * 20);
    layout->addWidget(m_label);
    m_dismiss = new QToolButton(this);
    m_dismiss->setText(QStringLiteral("\u00D7"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setToolTip(JTR("Dismiss"));
    m_dismiss->setAccessibleName(JTR("Dismiss"));
    layout->addWidget(m_dismiss, 0, Qt::AlignTop);
    connect(m_dismiss, &QToolButton::clicked, this, &StatusNotice::clear);
    bar->addPermanentWidget(this);
    hide();
}

void StatusNotice::tell(const QStringList& lines) {
    if (lines.isEmpty()) {
        clear();
        return;
    }
    const QString text = lines.join('\n');
    m_label->setText(text);
    m_label->setToolTip(text);
    show();
}

void StatusNotice::clear() {
    m_label->clear();
    m_label->setToolTip(QString());
    hide();
}

QString StatusNotice::text() const {
    return m_label->text();
}
