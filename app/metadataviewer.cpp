/*
 * Fills the panel with a single word-wrapped notice; the stretch added after it takes the spare
 * height below the text.
 */
#include "app/metadataviewer.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/jex.h"

MetadataViewer::MetadataViewer(QWidget* parent) : ToolBase(parent) {
    auto* text = new QLabel(JTR("The metadata viewer controls are not available yet."), this);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("not available"));
    toolLayout()->addWidget(text);
    toolLayout()->addStretch(1);
}
