/*
 * Sets a widget's help text and filters the widget's events, turning a click on a link in its help
 * popup into a signal that carries the link's target.
 */
#include "ui/jwhatsthis.h"

#include <QEvent>
#include <QWhatsThis>
#include <QWhatsThisClickedEvent>
#include <QWidget>

JWhatsThis::JWhatsThis(QWidget* widget, const QString& text) : QObject(widget), m_widget(widget) {
    setText(text);
    widget->installEventFilter(this);
}

void JWhatsThis::setText(const QString& text) {
    m_text = text;
    m_widget->setWhatsThis(text);
}

bool JWhatsThis::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_widget || event->type() != QEvent::WhatsThisClicked)
        return false;
    const QString href = static_cast<QWhatsThisClickedEvent*>(event)->href();
    if (!href.isEmpty())
        emit onClicked(href);
    // Consumed even when the link's target is empty, so the click goes no further to the widget.
    return true;
}

JWhatsThis* makeWhatsThis(QWidget* widget, const QString& text) {
    return new JWhatsThis(widget, text);
}

void showWhatsThis(QWidget* widget) {
    if (!widget)
        return;
    QWhatsThis::showText(widget->mapToGlobal(QPoint(1, 1)), widget->whatsThis(), widget);
}
