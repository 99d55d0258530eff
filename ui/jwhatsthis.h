#pragma once
// What's This help on a widget, with links: the help text may hold links,
// and a click on one in the help popup comes back as onClicked(href), which
// panels and dialogs connect to the slot that opens the linked help page.
//
// GUI thread only. A JWhatsThis is a child of its widget and goes with it.

#include <QObject>
#include <QString>

class QWidget;

class JWhatsThis : public QObject {
    Q_OBJECT
public:
    // Attaches itself to the widget and sets its help text.
    JWhatsThis(QWidget* widget, const QString& text);

    QString text() const { return m_text; }
    void setText(const QString& text);

signals:
    void onClicked(const QString& href);

protected:
    // Takes the toolkit's link-clicked event of the widget's help popup.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    QString m_text;
};

// A new JWhatsThis on the widget with that text.
JWhatsThis* makeWhatsThis(QWidget* widget, const QString& text);

// Pops up the widget's What's This text at once, at (1, 1) of the widget, the
// way the help buttons and F2 show it. Nothing for a null widget.
void showWhatsThis(QWidget* widget);
