/*
 * Pushes an override cursor on construction and pops it once, early or at destruction.
 */
#include "ui/jwaitcursor.h"

#include <QCursor>
#include <QGuiApplication>

JWaitCursor::JWaitCursor(Qt::CursorShape shape) {
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

void JWaitCursor::restore() {
    if (!m_active)
        return;
    m_active = false;
    QGuiApplication::restoreOverrideCursor();
}
