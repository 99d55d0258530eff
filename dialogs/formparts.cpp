/*
 * Builds small buttons and a label font for dialog forms, each button owned by the parent passed
 * in.
 */
#include "dialogs/formparts.h"

#include <QIcon>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>
#include <QWhatsThis>

#include "ui/appcontext.h"
#include "ui/jicons.h"

QToolButton* makeHelpButton(QWidget* parent, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setIcon(JIconFactory::instance().icon(QStringLiteral("help3.png")));
    b->setAutoRaise(true);
    b->setText(tip);
    b->setToolTip(tip);
    return b;
}

QToolButton* makeWhatsThisButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setDefaultAction(QWhatsThis::createAction(b));
    b->setAutoRaise(false);
    return b;
}

QPushButton* makeFormButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(true);
    // Setting a text with "&" also sets its shortcut, so the shortcut is emptied after the
    // constructor; a later setText() with a marked text would bring one back.
    b->setShortcut(QKeySequence());
    return b;
}

QFont smallFont(const QWidget* widget) {
    QFont f = widget->font();
    f.setPointSize(AppContext::fontPointSize());
    return f;
}
