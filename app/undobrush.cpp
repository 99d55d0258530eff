/*
 * Builds a placeholder panel: a title and one wrapped label, with a stretch below that keeps the
 * label at the top.
 */
#include "app/undobrush.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/jex.h"

UndoBrush::UndoBrush(QWidget* parent) : ToolBase(parent) {
    setTitle(JTR("Fadewand"));
    auto* text = new QLabel(JTR("The Fadewand controls are not available yet."), this);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("not available"));
    toolLayout()->addWidget(text);
    toolLayout()->addStretch(1);
}
