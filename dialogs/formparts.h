#pragma once
// Small pieces the dialog forms share: help and What's This buttons, the
// small label font, push buttons without keyboard accelerators.
//
// Threads: GUI thread only. Every widget returned belongs to its parent.

#include <QFont>
#include <QString>

class QPushButton;
class QToolButton;
class QWidget;

// An auto-raised tool button with the help icon and `tip` as its tool tip.
QToolButton* makeHelpButton(QWidget* parent, const QString& tip);
// A button that enters What's This mode, not auto-raised.
QToolButton* makeWhatsThisButton(QWidget* parent);
// An auto-default push button whose "&" marks give no shortcut.
QPushButton* makeFormButton(const QString& text, QWidget* parent);
// The widget's font at the point size of the forms' small labels.
QFont smallFont(const QWidget* widget);
