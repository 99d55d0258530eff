/*
 * Fills the tool panel with one word-wrapped notice that automatic processing is unavailable, and
 * a stretch below keeps it at the top.
 */
#include "app/autoprocessor.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/jex.h"

AutoProcessor::AutoProcessor(QWidget* parent) : ToolBase(parent) {
    setTitle(JTR("Auto Processor"));
    auto* text = new QLabel(JTR("Automatic processing is not available yet."), this);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("not available"));
    toolLayout()->addWidget(text);
    toolLayout()->addStretch(1);
}
