/*
 * Holds the batch function in a function-local static, made on first use; launchBatch() calls it
 * when set and otherwise shows an information box.
 */
#include "app/batchlauncher.h"

#include "core/jex.h"
#include "ui/guikit.h"

namespace {
BatchLauncher& current() {
    static BatchLauncher launcher;
    return launcher;
}
}  // namespace

void setBatchLauncher(BatchLauncher launcher) {
    current() = std::move(launcher);
}

void launchBatch(QWidget* parent) {
    if (current()) {
        current()(parent);
        return;
    }
    showInfoBox(parent, JTR("Batch processing is not available yet."));
}
