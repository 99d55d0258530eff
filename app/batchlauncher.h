#pragma once
// How the File menu runs a batch: a replaceable function, so that the batch
// dialog can be plugged in where it is built. Until then the default says that
// batches are not available yet. The function may throw JEx; the caller shows it.
//
// GUI thread only.

#include <functional>

class QWidget;

using BatchLauncher = std::function<void(QWidget* parent)>;

void setBatchLauncher(BatchLauncher launcher);  // null puts the default back
void launchBatch(QWidget* parent);
