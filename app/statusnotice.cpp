#include "app/statusnotice.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "core/jex.h"

namespace {

// Between the text and the "×" button.
constexpr int kSpacing = 4;
// The narrowest the text gets: a bar too narrow for this cuts the notice.
constexpr int kFewestChars = 20;

// The blanks before a line's continuations.
constexpr int kIndent = 4;

}  // namespace

StatusNotice::StatusNotice(QStatusBar* bar) : QWidget(bar) {
    setObjectName(QStringLiteral("status notice"));
    m_label = new QLabel(this);
    // A file's name is no markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_dismiss = new QToolButton(this);
    m_dismiss->setText(QStringLiteral("\u00D7"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setToolTip(JTR("Dismiss"));
    m_dismiss->setAccessibleName(JTR("Dismiss"));
    connect(m_dismiss, &QToolButton::clicked, this, &StatusNotice::clear);
    bar->addPermanentWidget(this);
    hide();
}

QStringList StatusNotice::wrapped(const QString& text, const QFont& font, int width,
                                  int mostLines) {
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A line's continuations are indented, so that each line of the notice
    // stands out where it begins.
    const QFontMetrics metrics(font);
    const QString indent(kIndent, QLatin1Char(' '));
    const int indentWidth = metrics.horizontalAdvance(indent);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(first ? width : std::max(1, width - indentWidth));
            // The blank a line breaks at ends it, unseen.
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
            lines << (first ? part : indent + part);
            first = false;
        }
        layout.endLayout();
    }
    if (lines.size() <= mostLines)
        return lines;
    // The last line says that more follows and where: an ellipsis at the end
    // of a sentence would read as one that trails off. It takes the place of
    // a line, so at least two are hidden.
    const int keep = std::max(mostLines, 1) - 1;
    const qsizetype hidden = lines.size() - keep;
    lines = lines.mid(0, keep);
    lines << metrics.elidedText(JTR("(%1 more lines: point here to read them)").arg(hidden),
                                Qt::ElideRight, width);
    return lines;
}

void StatusNotice::tell(const QStringList& lines) {
    if (lines.isEmpty()) {
        clear();
        return;
    }
    m_text = lines.join(QLatin1Char('\n'));
    m_label->setToolTip(m_text);
    fit();
    show();
}

void StatusNotice::clear() {
    m_text.clear();
    m_label->clear();
    m_label->setToolTip(QString());
    hide();
    updateGeometry();
}

QString StatusNotice::text() const {
    return m_text;
}

int StatusNotice::labelWidth(int width) const {
    return std::max(1, width - kSpacing - m_dismiss->sizeHint().width());
}

QSize StatusNotice::sizeHint() const {
    // The longest line unwrapped, measured as the wrapping measures it.
    QTextOption unwrapped;
    unwrapped.setWrapMode(QTextOption::NoWrap);
    qreal widest = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n'))) {
        QTextLayout layout(line, m_label->font());
        layout.setTextOption(unwrapped);
        layout.beginLayout();
        if (QTextLine whole = layout.createLine(); whole.isValid()) {
            whole.setLineWidth(QWIDGETSIZE_MAX);
            widest = std::max(widest, whole.naturalTextWidth());
        }
        layout.endLayout();
    }
    return {int(std::ceil(widest)) + 1 + kSpacing + m_dismiss->sizeHint().width(),
            minimumSizeHint().height()};
}

QSize StatusNotice::minimumSizeHint() const {
    // As tall as the lines shown at the present width: the status bar makes
    // itself as tall as its tallest widget asks.
    const QSize button = m_dismiss->sizeHint();
    const int text = m_label->text().isEmpty() ? 0 : m_label->sizeHint().height();
    return {m_label->fontMetrics().averageCharWidth() * kFewestChars + kSpacing + button.width(),
            std::max(text, button.height())};
}

void StatusNotice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void StatusNotice::fit() {
    const int textWidth = labelWidth(width());
    const QString shown =
        wrapped(m_text, m_label->font(), textWidth, kMostLines).join(QLatin1Char('\n'));
    if (shown != m_label->text()) {
        m_label->setText(shown);
        // Another count of lines asks the bar for another height.
        updateGeometry();
    }
    const QSize button = m_dismiss->sizeHint();
    m_label->setGeometry(0, 0, textWidth, height());
    m_dismiss->setGeometry(width() - button.width(), 0, button.width(), button.height());
}
