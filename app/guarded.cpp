/*
 * Builds and shows the warning for a failed command: the failure's first step runs before the box
 * opens, and its unknown text, when set, replaces the reason of a non-JEx exception.
 */
#include "app/guarded.h"

#include <QWidget>

#include "ui/guikit.h"

void showFailure(QWidget* parent, const Failure& failure, const QString& reason, bool fromJEx) {
    if (failure.first)
        failure.first();
    QString text;
    if (!fromJEx && !failure.unknown.isEmpty())
        text = failure.unknown;
    else
        text = failure.text ? failure.text(reason) : reason;
    showWarning(parent, text);
}

Failure withPrefix(const QString& prefix) {
    return Failure{[prefix](const QString& reason) { return prefix + reason; }};
}

void giveFocus(QWidget* window) {
    window->activateWindow();
    window->setFocus();
}
